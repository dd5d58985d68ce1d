// Submissions per client address: each address may send `perMinute` a minute, in bursts of
// up to `burst`. Addresses are kept in memory only, and only while they matter.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// The address a client is limited by: an IPv4 address itself (also written as an IPv6
// mapped one), an IPv6 address by its /64 network, which one subscriber gets whole.
std::string RateLimitKey(const std::string& address);

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(double perMinute, double burst) : perSecond_(perMinute / 60.0), burst_(burst) {}

  // Takes one submission for the address at `now`; when there is none left, the whole
  // seconds to wait until there is (at least 1).
  std::optional<long> Take(const std::string& address, Clock::time_point now);

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  double perSecond_;
  double burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  Clock::time_point pruned_{};
};
