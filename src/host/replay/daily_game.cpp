/*
 * Derives a day's seed and date from the calendar day, and converts between UTC days and moments.
 * DailyGameOf hashes the text that DayText makes, so the zero padding in Digits is part of the
 * seed rule.
 */
#include "host/replay/daily_game.h"

#include <chrono>

#include "pc/host.h"

namespace {

// Pads on the left and never cuts: 7 at width 2 gives "07", 2024 at width 4 stays as it is.
std::string Digits(unsigned value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

}  // namespace

std::string DayText(const CalendarDate& day) {
  return Digits(day.year, 4) + "-" + Digits(day.month, 2) + "-" + Digits(day.day, 2);
}

DailyGame DailyGameOf(const CalendarDate& day) {
  // FNV-1a: exclusive-or first, then multiply, with the product wrapping at 32 bits. Any change
  // here or to the text gives other seeds.
  std::uint32_t hash = 2166136261u;
  for (const char c : "COILRUSH daily " + DayText(day)) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  DailyGame game;
  game.seed = hash;
  game.date = day;
  // Worked out afresh, so the weekday the caller passed does not matter.
  game.date.dayOfWeek = DayOfWeek(day.year, day.month, day.day);
  return game;
}

std::optional<CalendarDate> UtcDay(std::time_t when) {
  using namespace std::chrono;
  // Rounds down to the day's start: 315532800 is 1980-01-01, one second less is 1979-12-31 and
  // gives none.
  const year_month_day ymd{floor<days>(sys_seconds{seconds{when}})};
  const int year = static_cast<int>(ymd.year());
  if (year < 1980 || year > 2099) return std::nullopt;
  CalendarDate day{};
  day.year = static_cast<std::uint16_t>(year);
  day.month = static_cast<std::uint16_t>(static_cast<unsigned>(ymd.month()));
  day.day = static_cast<std::uint16_t>(static_cast<unsigned>(ymd.day()));
  day.dayOfWeek = DayOfWeek(day.year, day.month, day.day);
  return day;
}

std::time_t UtcDayStart(const CalendarDate& day) {
  using namespace std::chrono;
  const sys_days start{year_month_day{year{day.year}, month{day.month}, std::chrono::day{day.day}}};
  return static_cast<std::time_t>(duration_cast<seconds>(start.time_since_epoch()).count());
}
