// The daily game's rule, pinned: the seed of a day is a figure anyone can compute from the
// documented text (FNV-1a of "COILRUSH daily YYYY-MM-DD", here worked out apart from the
// code), the date is the UTC day, and days begin at 00:00 UTC.
#include "host/replay/daily_game.h"

#include <gtest/gtest.h>

#include <string>

#include "host/replay/replay_notes.h"
#include "host/values.h"

namespace {

CalendarDate Day(const char* text) {
  return ParseDate(text).value();
}

TEST(DailyGame, TheSeedAndDateOfADayFollowTheDocumentedRule) {
  struct Case {
    const char* day;
    std::uint32_t seed;
  };
  for (const Case& c : {Case{"2026-12-20", 825712116u}, Case{"1980-01-01", 1842631705u},
                        Case{"2099-12-31", 1402816392u}}) {
    const DailyGame game = DailyGameOf(Day(c.day));
    EXPECT_EQ(game.seed, c.seed) << c.day;
    EXPECT_EQ(game.date, Day(c.day)) << c.day;
    EXPECT_EQ(DayText(game.date), c.day);
  }
  EXPECT_NE(DailyGameOf(Day("2026-12-21")).seed, DailyGameOf(Day("2026-12-20")).seed);
}

TEST(DailyGame, DaysAreUtcDaysFrom1980To2099) {
  EXPECT_EQ(UtcDay(1797724800), Day("2026-12-20"));
  EXPECT_EQ(UtcDay(1797724800 - 1), Day("2026-12-19"));
  EXPECT_EQ(UtcDay(1797724800 + 86399), Day("2026-12-20"));
  EXPECT_EQ(UtcDayStart(Day("2026-12-20")), 1797724800);
  EXPECT_EQ(UtcDay(315532800), Day("1980-01-01"));
  EXPECT_EQ(UtcDay(315532800 - 1), std::nullopt);
  EXPECT_EQ(UtcDay(4102444800 - 1), Day("2099-12-31"));
  EXPECT_EQ(UtcDay(4102444800), std::nullopt);
  EXPECT_EQ(UtcDay(1797724800)->dayOfWeek, 0) << "2026-12-20 is a Sunday";
}

TEST(DailyGame, TheDailyNoteRoundTripsAndAMalformedOneIsRefused) {
  ReplayNotes notes;
  std::string error;
  ASSERT_TRUE(
      ParseReplayNotes("seed 1\n" + DailyNote(Day("2026-12-20")) + "wait 5\n", notes, error))
      << error;
  EXPECT_EQ(notes.daily, Day("2026-12-20"));
  EXPECT_EQ(DailyNote(Day("2030-01-02")), "# daily day=2030-01-02\n");
  for (const std::string_view bad :
       {"# daily day=2026-13-01\n", "# daily day=2026-1-05\n", "# daily day=1979-12-31\n",
        "# daily day=\n", "# daily day=2026-12-20\n# daily day=2026-12-20\n"}) {
    EXPECT_FALSE(ParseReplayNotes(bad, notes, error)) << bad;
    EXPECT_TRUE(error.starts_with("demo:")) << error;
  }
  // A comment that only begins like the note is free text.
  ASSERT_TRUE(ParseReplayNotes("# daily practice\n", notes, error));
  EXPECT_FALSE(notes.daily.has_value());
}

}  // namespace
