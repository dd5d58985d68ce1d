/*
 * Puts the global game state, the graphics and the services into one known start before each test,
 * then lets the test read page 0 back as colour bytes. Count works on the copy Rect makes.
 */
#include "support/hof_screen.h"

#include "halloffame/score_file.h"
#include "pc/graph.h"
#include "pc/services.h"
#include "screen/regions.h"
#include "screen/sprites.h"
#include "state/game_state.h"
#include "support/test_support.h"

namespace hof_testing {

void HofScreenTest::SetUp() {
  testing_support::StartTestGraphics();
  // The record is global, so a fresh value drops what an earlier test in this process left in it.
  GameState = GameStateRecord{};
  GameState.MaxX = 639;
  GameState.MaxY = 349;
  GameState.level = 1;
  GameState.speed = 5;
  GameState.startSpeed = 5;
  GameState.soundOn = true;
  GameState.commentsOn = true;
  BuildGameOverBox();
  BuildPressEnterLabel();
  SetDate(1990, 5, 7);
  SetTextJustify(LeftText, TopText);
  SelectRegion(PlayArea);
  ClearHallOfFame();
}

void HofScreenTest::TearDown() {
  // host_ dies with the fixture, so the services are started again without its address.
  StartServices(nullptr, ServiceOptions{});
}

void HofScreenTest::SetDate(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  ServiceOptions options;
  options.date = CalendarDate{year, month, day, DayOfWeek(year, month, day)};
  StartServices(&host_, options);
}

std::vector<std::uint8_t> HofScreenTest::Screen() {
  const auto page = PagePixels(0);
  return {page.begin(), page.end()};
}

std::vector<std::uint8_t> HofScreenTest::Rect(int x1, int y1, int x2, int y2) {
  const auto page = PagePixels(0);
  std::vector<std::uint8_t> out;
  for (int y = y1; y <= y2; ++y) {
    // Both corners belong to the rectangle. With 640 pixels to a row, (3, 2) is index 2 * 640 + 3
    // = 1283.
    for (int x = x1; x <= x2; ++x) out.push_back(page[static_cast<std::size_t>(y * 640 + x)]);
  }
  return out;
}

int HofScreenTest::Count(int x1, int y1, int x2, int y2, int color) {
  int n = 0;
  for (const std::uint8_t p : Rect(x1, y1, x2, y2)) n += p == color;
  return n;
}

}  // namespace hof_testing
