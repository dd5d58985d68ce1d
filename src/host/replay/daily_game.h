// The daily game: everyone who plays on the same day gets the same game. Its seed and
// date come from the day, in UTC, by one rule, the same for the game's --daily, the page's
// Daily game button and the world Hall of Fame server:
//
//   date  the day itself, the date the game sees (so a Hall of Fame entry carries it)
//   seed  the 32-bit FNV-1a hash of the ASCII text "COILRUSH daily YYYY-MM-DD"
//
// A daily session's demo says so in a note, "# daily day=YYYY-MM-DD" (replay_notes.h): the
// server puts its first game on that day's board.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "pc/services.h"

struct DailyGame {
  std::uint32_t seed = 0;
  CalendarDate date{};  // dayOfWeek filled in
  bool operator==(const DailyGame&) const = default;
};

// The daily game of `day` (a date of 1980-01-01 to 2099-12-31, as the game holds them).
DailyGame DailyGameOf(const CalendarDate& day);

// The UTC day of a moment; none outside 1980-01-01 to 2099-12-31.
std::optional<CalendarDate> UtcDay(std::time_t when);
// The moment a UTC day begins (00:00:00 UTC), in seconds since 1970.
std::time_t UtcDayStart(const CalendarDate& day);

// "YYYY-MM-DD".
std::string DayText(const CalendarDate& day);
