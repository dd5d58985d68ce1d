// A whole level in the real program: rats eaten one after the other at speed 0 until the
// snake reaches 500 segments, then the start of level 2. The driver finds each new rat
// on a screenshot of the run so far and steers to it, re-running the same script.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "play_driver.h"
#include "support/test_support.h"

using namespace play_e2e;
using testing_support::Picture;

namespace {

// Level 2's blocks from the layout fixture, as play-area rectangles.
std::vector<std::vector<int>> LevelTwoBlocks() {
  std::ifstream in(std::string(COILRUSH_FIXTURES) + "/layouts/level2.txt");
  std::vector<std::vector<int>> blocks;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int block = 0, x = 0, y = 0;
    fields >> block >> x >> y;
    blocks.push_back({x, y, x + 80, y + 50});  // ObstacleBlock4 is 81 x 51
  }
  return blocks;
}

}  // namespace

TEST(PlayLevel, FifteenRatsAtSpeedZeroCompleteLevelOne) {
  const std::string dir = testing_support::MakeTempDir();
  PlayScript plan(3, 0);
  plan.Setup({"-", "-", "-", "-", "-"});
  plan.Go('U', 1);
  for (int rat = 1; rat <= 15; ++rat) {
    const Picture now = plan.Shoot(dir);
    ASSERT_EQ(SnakeCells(now), plan.Visible()) << "before rat " << rat;
    if (rat > 1) {
      ASSERT_EQ(StatusBarOf(now), ExpectedStatusBar(1, 0, plan.points(), plan.length(), rat - 1))
          << "after rat " << rat - 1;
    }
    const std::string moves = PathToRat(now, plan.head(), plan.direction());
    ASSERT_FALSE(moves.empty()) << "no way to rat " << rat;
    plan.Follow(moves, true);
    ASSERT_EQ(plan.rats(), rat);
  }
  // The fifteenth rat made the snake 500 long: the level changed.
  EXPECT_EQ(plan.level(), 2);
  EXPECT_EQ(plan.rats(), 15);

  const Picture level2 = plan.Shoot(dir);
  EXPECT_EQ(StatusBarOf(level2), ExpectedStatusBar(2, 0, plan.points(), 50, 15));
  EXPECT_TRUE(SnakeCells(level2).empty()) << "the snake stands unseen at its start";
  // The play area holds the level-2 layout and one rat, nothing else.
  Cell rat{};
  ASSERT_TRUE(FindRat(level2, rat));
  const auto blocks = LevelTwoBlocks();
  ASSERT_EQ(blocks.size(), 6u);
  int others = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 632; ++x) {
      bool inBlock = false;
      for (const auto& b : blocks) inBlock |= x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3];
      const bool inRat = x >= rat.x && x < rat.x + 10 && y >= rat.y && y < rat.y + 19;
      const int c = PlayPixel(level2, x, y);
      if (inBlock) {
        EXPECT_EQ(c, inRat ? c : 10) << x << "," << y;
      } else if (!inRat) {
        others += c != 0;
      }
    }
  EXPECT_EQ(others, 0);

  // The snake moves on level 2 from the start cell.
  plan.Go('L', 6);
  const Picture moved = plan.Shoot(dir);
  EXPECT_EQ(SnakeCells(moved), plan.Visible());
}
