// The Hall of Fame in the real program: a game that scores, dies, enters a name and
// saves it; the score file made at start-up; a file that must not be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "play_driver.h"
#include "support/test_support.h"

namespace {

using namespace play_e2e;
using testing_support::MakeTempDir;
using testing_support::Picture;
using testing_support::ReadFileBytes;
using testing_support::RunResult;
using testing_support::RunScript;

std::string Fixture(const std::string& name) {
  return ReadFileBytes(std::string(COILRUSH_FIXTURES) + "/scorefiles/" + name);
}

int EdgeSteps(Cell head, char d) {
  switch (d) {
    case 'U':
      return head.y / 3;
    case 'D':
      return (297 - head.y) / 3;
    case 'L':
      return head.x / 5;
    default:
      return (625 - head.x) / 5;
  }
}

// A game that eats one rat and then runs straight into the frame: the plan, and the
// script up to the death, found for the first seed whose run goes as planned.
struct ScoringGame {
  PlayScript plan{1};
  bool found = false;
};

ScoringGame PlanScoringGame() {
  const std::string dir = MakeTempDir();
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    ScoringGame game;
    game.plan = PlayScript(seed);
    PlayScript& plan = game.plan;
    plan.Go('R', 1);
    const std::string toRat = PathToRat(plan.Shoot(dir), plan.head(), plan.direction());
    if (toRat.empty()) continue;
    plan.Follow(toRat, true);
    const char d = plan.direction();
    plan.Run(EdgeSteps(plan.head(), d));
    // The next rat must not lie on the way to the frame.
    const Picture before = plan.Shoot(dir);
    if (StatusBarOf(before) !=
        ExpectedStatusBar(plan.level(), plan.speed(), plan.points(), plan.length(), plan.rats())) {
      continue;
    }
    plan.ExpectDeathOnNextStep();
    plan.Run(1);
    game.found = true;
    return game;
  }
  return {};
}

TEST(HofGame, ScoringGameEntersTheNameAndSavesTheFileByteForByte) {
  const ScoringGame game = PlanScoringGame();
  ASSERT_TRUE(game.found) << "no seed gave a game that eats a rat and reaches the frame";
  const PlayScript& plan = game.plan;
  ASSERT_GT(plan.points(), 0);

  // After the death sound and the comment: Enter, the name, Enter, the list, Enter.
  const std::uint32_t over = plan.clock() + 3000;
  std::vector<std::pair<std::uint32_t, std::string>> keys = {{over, "Enter"}};
  std::uint32_t t = over + 100;
  for (const char* key : {"A", "N", "N", "X", "Backspace", "A"}) keys.push_back({t += 10, key});
  keys.push_back({t += 100, "Enter"});
  const std::uint32_t listShown = t + 1000 + 200;
  keys.push_back({listShown + 100, "Enter"});
  const std::string dir = MakeTempDir();
  const std::string script =
      plan.Text({{over - 200, "over.png"}, {t - 50, "typing.png"}, {listShown, "list.png"}}, keys);
  const RunResult run = RunScript(script, dir);
  ASSERT_EQ(run.exitCode, 0) << run.err << "\n" << script;

  std::string expected = Fixture("default_1990-05-07.sco");
  const std::size_t firstEntry = std::string("     \r\n  \r\n").size() + 22 + 10;
  expected.replace(0, firstEntry,
                   std::to_string(plan.points()) + "\r\n1\r\nANNA                \r\n1990/5/7\r\n");
  EXPECT_EQ(ReadFileBytes(dir + "/COILRUSH.SCO"), expected);

  const Picture list = testing_support::ReadPng(dir + "/list.png");
  const Picture typing = testing_support::ReadPng(dir + "/typing.png");
  // Yellow text on the red field of the Hall of Fame box, and the Press enter label.
  int yellow = 0;
  for (int y = 120; y < 300; ++y)
    for (int x = 141; x < 600; ++x) yellow += list.At(x, y) == 14;
  EXPECT_GT(yellow, 1000);
  EXPECT_NE(list.pixels, typing.pixels);
  testing_support::ExpectMatchesGolden(typing, "hof_name_entry");
  testing_support::ExpectMatchesGolden(list, "hof_list_after_entry");

  // The same game with a read-only score file: nothing is written, and the list still
  // shows the new entry from the table in memory.
  const std::string locked = MakeTempDir();
  testing_support::WriteFileBytes(locked + "/COILRUSH.SCO", Fixture("default_1990-05-07.sco"));
  ASSERT_EQ(::chmod((locked + "/COILRUSH.SCO").c_str(), 0444), 0);
  const RunResult lockedRun = RunScript(script, locked);
  ASSERT_EQ(lockedRun.exitCode, 0) << lockedRun.err;
  EXPECT_EQ(ReadFileBytes(locked + "/COILRUSH.SCO"), Fixture("default_1990-05-07.sco"));
  EXPECT_EQ(testing_support::ReadPng(locked + "/list.png").pixels, list.pixels);
  for (const auto& entry : std::filesystem::directory_iterator(locked)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
  }
}

TEST(HofGame, StartUpWritesTheDefaultFileOfTheGivenDate) {
  struct Case {
    const char* date;
    const char* fixture;
  };
  for (const Case& c : {Case{"1990-05-07", "default_1990-05-07.sco"},
                        Case{"1990-12-24", "default_1990-12-24.sco"}}) {
    const std::string dir = MakeTempDir();
    const RunResult run = RunScript("wait 100\nkey Enter\nwait 1000\n", dir, {"--date", c.date});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(dir + "/COILRUSH.SCO"), Fixture(c.fixture)) << c.date;
  }
}

TEST(HofGame, ListShowsTheTableOfTheFileAndLeavesTheFileAlone) {
  // A death without points goes straight to the list: it shows the file's table, which
  // stays as it is; a folder of that name is neither read nor replaced.
  PlayScript plan(1);
  plan.Go('U', EdgeSteps(plan.head(), 'U'));
  plan.ExpectDeathOnNextStep();
  plan.Run(1);
  const std::uint32_t over = plan.clock() + 3000;
  const std::string script =
      plan.Text({{over + 500, "list.png"}}, {{over, "Enter"}, {over + 600, "Enter"}});

  const std::string withFile = MakeTempDir();
  testing_support::WriteFileBytes(withFile + "/COILRUSH.SCO", Fixture("full_table.sco"));
  ASSERT_EQ(::chmod((withFile + "/COILRUSH.SCO").c_str(), 0444), 0);
  const RunResult run = RunScript(script, withFile);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(withFile + "/COILRUSH.SCO"), Fixture("full_table.sco"));
  testing_support::ExpectMatchesGolden(testing_support::ReadPng(withFile + "/list.png"),
                                       "hof_list_full_table");

  const std::string withFolder = MakeTempDir();
  std::filesystem::create_directory(withFolder + "/COILRUSH.SCO");
  const RunResult folderRun = RunScript(script, withFolder);
  ASSERT_EQ(folderRun.exitCode, 0) << folderRun.err;
  EXPECT_TRUE(std::filesystem::is_directory(withFolder + "/COILRUSH.SCO"));
  const Picture empty = testing_support::ReadPng(withFolder + "/list.png");
  const Picture full = testing_support::ReadPng(withFile + "/list.png");
  EXPECT_NE(empty.pixels, full.pixels);
}

}  // namespace
