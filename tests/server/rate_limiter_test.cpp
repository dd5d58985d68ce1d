// The limit per client address: a burst, then one more each time its share of a minute has
// passed, with the seconds to wait; each address apart, an IPv6 client by its /64.
#include "host/server/rate_limiter.h"

#include <gtest/gtest.h>

namespace {

using Clock = RateLimiter::Clock;

TEST(RateLimiter, ABurstThenOneAtEachShareOfAMinuteForEachAddressApart) {
  RateLimiter limiter(6, 3);  // one every 10 s, three at once
  const Clock::time_point start{};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.Take("192.0.2.1", start), std::nullopt) << i;
  EXPECT_EQ(limiter.Take("192.0.2.1", start), 10);
  EXPECT_EQ(limiter.Take("192.0.2.2", start), std::nullopt) << "another address";
  EXPECT_EQ(limiter.Take("192.0.2.1", start + std::chrono::seconds(4)), 6);
  EXPECT_EQ(limiter.Take("192.0.2.1", start + std::chrono::seconds(10)), std::nullopt);
  EXPECT_EQ(limiter.Take("192.0.2.1", start + std::chrono::seconds(10)), 10);
  // Long after, the burst again, and no more than it.
  const Clock::time_point later = start + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.Take("192.0.2.1", later), std::nullopt) << i;
  EXPECT_NE(limiter.Take("192.0.2.1", later), std::nullopt);
}

TEST(RateLimiter, ManyAddressesAreForgottenOnceTheirBurstIsBack) {
  RateLimiter limiter(60, 1);
  const Clock::time_point start{};
  for (int i = 0; i < 20000; ++i) {
    EXPECT_EQ(
        limiter.Take("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), start),
        std::nullopt);
  }
  // A minute on, all of them may send again, and the limit still holds for one.
  const Clock::time_point later = start + std::chrono::minutes(1);
  EXPECT_EQ(limiter.Take("10.0.0.0", later), std::nullopt);
  EXPECT_EQ(limiter.Take("10.0.0.0", later), 1);
}

TEST(RateLimiter, AnIpv6ClientIsLimitedByItsNetwork) {
  EXPECT_EQ(RateLimitKey("192.0.2.7"), "192.0.2.7");
  EXPECT_EQ(RateLimitKey("::ffff:192.0.2.7"), "192.0.2.7");
  EXPECT_EQ(RateLimitKey("2001:db8:1:2:aaaa:bbbb:cccc:dddd"), "2001:db8:1:2::/64");
  EXPECT_EQ(RateLimitKey("2001:db8:1:2::1"), RateLimitKey("2001:db8:1:2:ffff::9"));
  EXPECT_NE(RateLimitKey("2001:db8:1:2::1"), RateLimitKey("2001:db8:1:3::1"));
  EXPECT_EQ(RateLimitKey("not an address"), "not an address");
}

}  // namespace
