// The fixture of the score file's tests: a scratch folder as the current one, and the
// services started on a fixed date with the table cleared.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halloffame/hall_of_fame.h"
#include "halloffame/score_file.h"
#include "pc/host.h"
#include "support/hof_support.h"

namespace hof_testing {

class ScoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override { StartOn(1990, 5, 7); }

  void StartOn(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    ServiceOptions options;
    options.date = CalendarDate{year, month, day, DayOfWeek(year, month, day)};
    StartServices(nullptr, options);
    ClearHallOfFame();
  }

  // The table a freshly cleared start-up holds.
  static std::vector<Texts> Cleared() {
    return std::vector<Texts>(10, Blank(std::string(10, ' ')));
  }

  static std::vector<Texts> Repeat(const Texts& texts, std::size_t n) {
    return std::vector<Texts>(n, texts);
  }
  static std::vector<Texts> Join(std::vector<Texts> a, const std::vector<Texts>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  ScratchDirectory dir_;
};

}  // namespace hof_testing
