/*
 * Limits how often an address may submit, with one token bucket per address. RateLimitKey turns a
 * client address into the string that Take counts by. Take refills the bucket for the time passed,
 * then takes a token or tells how long to wait, all under one mutex.
 */
#include "host/server/rate_limiter.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cmath>

namespace {

// Past this many addresses, those whose buckets have filled up again are forgotten.
constexpr std::size_t ForgetAbove = 10000;

}  // namespace

std::string RateLimitKey(const std::string& address) {
  boost::system::error_code ec;
  const boost::asio::ip::address parsed = boost::asio::ip::make_address(address, ec);
  if (ec) return address;
  if (parsed.is_v4()) return parsed.to_string();
  const boost::asio::ip::address_v6 v6 = parsed.to_v6();
  if (v6.is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
  }
  boost::asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  // Clears the low 8 of 16 bytes, so 2001:db8::1 and 2001:db8::2 share the key 2001:db8::/64.
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

std::optional<long> RateLimiter::Take(const std::string& address, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  const auto refill = [&](Bucket& bucket) {
    const double seconds = std::chrono::duration<double>(now - bucket.at).count();
    bucket.tokens = std::min(burst_, bucket.tokens + std::max(0.0, seconds) * perSecond_);
    bucket.at = now;
  };
  // At most once a second: many addresses must not make every submission slow.
  if (buckets_.size() > ForgetAbove && now - pruned_ >= std::chrono::seconds(1)) {
    pruned_ = now;
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      refill(it->second);
      // A full bucket equals the new one try_emplace would make, so forgetting it changes no
      // answer.
      it = it->second.tokens >= burst_ ? buckets_.erase(it) : std::next(it);
    }
  }
  auto [entry, added] = buckets_.try_emplace(address, Bucket{burst_, now});
  Bucket& bucket = entry->second;
  if (!added) refill(bucket);
  if (bucket.tokens >= 1.0) {
    bucket.tokens -= 1.0;
    return std::nullopt;
  }
  if (perSecond_ <= 0) return 3600;
  // At 6 a minute (0.1 a second) with 0.5 tokens left, the wait is 5 seconds.
  return std::max(1L, static_cast<long>(std::ceil((1.0 - bucket.tokens) / perSecond_)));
}
