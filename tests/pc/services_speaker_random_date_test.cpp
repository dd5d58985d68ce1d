// The speaker events, the random generator, the calendar and the text screen.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "pc/host.h"
#include "pc/services.h"
#include "support/test_support.h"

namespace {

using testing_support::TestHost;
using Tone = TestHost::Tone;

TEST(Speaker, EventsAreStampedWithTheClockAndLowTonesChangeNothing) {
  TestHost host;
  StartServices(&host, ServiceOptions{});
  SpeakerTone(440);
  DelayMs(3);
  SpeakerTone(18);  // too low for the speaker's timer: the 440 Hz tone goes on
  SpeakerTone(0);
  EXPECT_EQ(SpeakerFrequency(), 440);
  SpeakerTone(19);
  DelayMs(1);
  SpeakerTone(19);  // the same tone again is no change
  SpeakerOff();
  SpeakerOff();
  DelayMs(2);
  SpeakerTone(65535);
  const std::vector<Tone> expected = {{0, 440}, {3, 19}, {4, 0}, {6, 65535}};
  EXPECT_EQ(host.Tones(), expected);
  EXPECT_EQ(SpeakerFrequency(), 65535);
}

std::vector<std::uint16_t> Draws(std::uint32_t seed, std::uint16_t n, int count) {
  ServiceOptions options;
  options.seed = seed;
  StartServices(nullptr, options);
  SeedRandom();
  std::vector<std::uint16_t> out;
  for (int i = 0; i < count; ++i) out.push_back(RandomBelow(n));
  return out;
}

TEST(Random, SameSeedSameSequenceAndReseedingStartsOver) {
  EXPECT_EQ(Draws(12345, 1000, 50), Draws(12345, 1000, 50));
  EXPECT_NE(Draws(12345, 1000, 50), Draws(12346, 1000, 50));
  ServiceOptions options;
  options.seed = 7;
  StartServices(nullptr, options);
  SeedRandom();
  const std::uint16_t first = RandomBelow(60000);
  RandomBelow(60000);
  SeedRandom();
  EXPECT_EQ(RandomBelow(60000), first);
}

TEST(Random, SequenceIsPinnedSoDemosReplayOnEveryBuild) {
  // Recorded demos and golden pictures depend on these numbers; a change of generator
  // breaks every one of them. (PCG32 XSH-RR, stream 0x2c9277b5, checked against an
  // independent implementation.)
  const std::vector<std::uint16_t> expected = {41243, 34609, 47935, 12204,
                                               61879, 7620,  27573, 15730};
  EXPECT_EQ(Draws(1990, 65535, 8), expected);
}

TEST(Random, DegenerateRanges) {
  ServiceOptions options;
  options.seed = 99;
  StartServices(nullptr, options);
  SeedRandom();
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(RandomBelow(0), 0);
    EXPECT_EQ(RandomBelow(1), 0);
    EXPECT_LT(RandomBelow(2), 2);
  }
}

// Chi-square test of uniformity; the bound is about p = 0.001 for each case, and every
// seed is fixed, so the test gives the same answer on every run.
struct UniformCase {
  std::uint16_t n;
  int draws;
};
class RandomUniform : public ::testing::TestWithParam<UniformCase> {};

TEST_P(RandomUniform, EveryValueEquallyLikelyAndNoneOutside) {
  const auto [n, draws] = GetParam();
  const std::vector<std::uint16_t> values = Draws(4242 + n, n, draws);
  std::vector<int> counts(n, 0);
  for (std::uint16_t v : values) {
    ASSERT_LT(v, n);
    ++counts[v];
  }
  const double expected = static_cast<double>(draws) / n;
  double chi2 = 0;
  for (int c : counts) chi2 += (c - expected) * (c - expected) / expected;
  const double k = n - 1;
  // Wilson-Hilferty: the 0.999 quantile of chi-square with k degrees of freedom.
  const double z = 3.09;
  const double bound = k * std::pow(1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k)), 3);
  EXPECT_LT(chi2, bound) << "n = " << n;
}

INSTANTIATE_TEST_SUITE_P(Ranges, RandomUniform,
                         ::testing::Values(UniformCase{2, 20000}, UniformCase{3, 30000},
                                           UniformCase{10, 50000}, UniformCase{126, 126000},
                                           UniformCase{1000, 200000}));

TEST(Random, LargeRangesReachBothEnds) {
  // 40000 and 65535 do not divide 2^32: a plain modulo would favour the low values.
  for (const std::uint16_t n : {std::uint16_t{40000}, std::uint16_t{65535}}) {
    const std::vector<std::uint16_t> values = Draws(5, n, 400000);
    std::uint16_t low = n;
    std::uint16_t high = 0;
    std::uint64_t lowHalf = 0;
    for (std::uint16_t v : values) {
      low = std::min(low, v);
      high = std::max(high, v);
      if (v < n / 2) ++lowHalf;
    }
    EXPECT_LT(low, 5) << n;
    EXPECT_GT(high, n - 6) << n;
    EXPECT_NEAR(static_cast<double>(lowHalf) / values.size(), 0.5, 0.005) << n;
  }
}

TEST(Random, TimeOfDaySeedDiffersFromRunToRun) {
  StartServices(nullptr, ServiceOptions{});
  SeedRandom();
  std::vector<std::uint16_t> first;
  for (int i = 0; i < 4; ++i) first.push_back(RandomBelow(65535));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  SeedRandom();
  std::vector<std::uint16_t> second;
  for (int i = 0; i < 4; ++i) second.push_back(RandomBelow(65535));
  EXPECT_NE(first, second);
}

TEST(Calendar, GivenDateWithItsDayOfWeek) {
  struct Case {
    CalendarDate date;
    std::uint16_t dayOfWeek;
  };
  const Case cases[] = {
      {{1990, 5, 7, 0}, 1},  {{1980, 1, 1, 0}, 2},   {{2000, 1, 1, 0}, 6},   {{2000, 2, 29, 0}, 2},
      {{2024, 2, 29, 0}, 4}, {{1990, 12, 24, 0}, 1}, {{2099, 12, 31, 0}, 4}, {{2021, 3, 1, 0}, 1},
  };
  for (const Case& c : cases) {
    ServiceOptions options;
    options.date = c.date;
    StartServices(nullptr, options);
    const CalendarDate date = GetCalendarDate();
    EXPECT_EQ(date.year, c.date.year);
    EXPECT_EQ(date.month, c.date.month);
    EXPECT_EQ(date.day, c.date.day);
    EXPECT_EQ(date.dayOfWeek, c.dayOfWeek) << c.date.year << "-" << c.date.month;
  }
}

TEST(Calendar, TodayWhenNoDateIsGiven) {
  StartServices(nullptr, ServiceOptions{});
  const CalendarDate date = GetCalendarDate();
  const std::time_t now = std::time(nullptr);
  const std::tm local = *std::localtime(&now);
  // Around midnight the two readings may straddle a day; compare with some slack.
  EXPECT_EQ(date.year, local.tm_year + 1900);
  EXPECT_NEAR(date.month, local.tm_mon + 1, 1);
  EXPECT_EQ(date.dayOfWeek, DayOfWeek(date.year, date.month, date.day));
}

TEST(TextScreen, LinesGoToStandardOutputAndClearingAFileWritesNothing) {
  testing::internal::CaptureStdout();
  WriteTextLine("Program aborted.");
  ClearTextScreen();  // standard output is not a terminal now
  WriteTextLine("");
  WriteTextLine("  two blanks");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Program aborted.\n\n  two blanks\n");
}

}  // namespace
