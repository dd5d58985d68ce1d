// The program shell through the real binary: quitting, the closing notice, the exit codes
// and the failing start-ups, and what carries over from one game to the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

using testing_support::Picture;
using testing_support::ReadPng;
using testing_support::RunResult;
using testing_support::RunScript;

const std::string Notice =
    "                         Thank you for playing COILRUSH.\n"
    "\n"
    "                     COILRUSH for today's computers: a port\n"
    "                     of the snake game for DOS and the EGA.\n"
    "                  Problems and ideas are welcome on the issue\n"
    "                    tracker of the project you got it from.\n"
    "\n"
    "                           If you have any bugreports\n"
    "                                       or\n"
    "                                    comments\n"
    "                                       or\n"
    "                                   suggestions\n"
    "                                 about COILRUSH\n"
    "                                  please write.\n"
    "                                   THANK YOU\n";

const std::string FailureLines =
    "Program aborted.\n"
    "Program requires EGA 256KB or higher.\n";

// Leaves the title at 500 ms; the first game is ready for keys from about 1 s on.
constexpr std::string_view Start =
    "seed 7\n"
    "date 1990-05-07\n"
    "wait 500\n"
    "key Enter\n"
    "wait 1500\n";

bool Exists(const std::string& dir, const std::string& name) {
  return std::filesystem::exists(std::filesystem::path(dir) / name);
}

// Rows y0..y1 of a picture, for comparing one bar of the screen.
std::vector<std::uint8_t> Rows(const Picture& picture, int y0, int y1) {
  const auto begin = picture.pixels.begin() + y0 * picture.width;
  const auto end = picture.pixels.begin() + (y1 + 1) * picture.width;
  if (picture.pixels.size() < static_cast<std::size_t>((y1 + 1) * picture.width)) return {};
  return {begin, end};
}
constexpr int TitleBarTop = 0, TitleBarBottom = 20;
constexpr int StatusBarTop = 329, StatusBarBottom = 349;

TEST(ShellQuit, EscInTheFirstGameEndsWithCodeZeroAndTheNotice) {
  const std::string dir = testing_support::MakeTempDir();
  const RunResult run = RunScript(std::string(Start) + "key Esc\n", dir);
  EXPECT_EQ(run.exitCode, 0);
  // Written by the shutdown and again by the exit handler; off a terminal the clearing
  // in between writes nothing, so both copies arrive.
  EXPECT_EQ(run.out, Notice + Notice);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Exists(dir, "COILRUSH.SCO"));  // start-up got as far as the score file
}

TEST(ShellQuit, F10AfterSeveralGamesEndsTheSameWay) {
  const std::string dir = testing_support::MakeTempDir();
  std::string script(Start);
  for (int game = 0; game < 3; ++game) {
    script +=
        "key Up\n"     // into the top wall
        "wait 4000\n"  // death, the box, the comments
        "key Enter\n"  // leaves the game-over box
        "wait 1500\n"
        "key Enter\n"  // leaves the Hall of Fame
        "wait 2500\n";
  }
  script += "key F10\n";
  const RunResult run = RunScript(script, dir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, Notice + Notice);
}

TEST(ShellQuit, OnATerminalOneCopyOfTheNoticeRemainsVisible) {
  const std::string dir = testing_support::MakeTempDir();
  testing_support::WriteFileBytes(dir + "/script.txt", std::string(Start) + "key Esc\n");
  const RunResult run =
      testing_support::RunCoilrushInTerminal({"--headless", "--script", "script.txt"}, dir);
  EXPECT_EQ(run.exitCode, 0);
  const std::string clear = "\x1b[2J\x1b[H";
  const std::size_t first = run.out.find(clear);
  const std::size_t last = run.out.rfind(clear);
  ASSERT_NE(last, std::string::npos) << run.out;
  EXPECT_NE(first, last);  // the shutdown cleared, and the exit handler cleared again
  std::string visible = run.out.substr(last + clear.size());
  std::string expected = Notice;
  for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
    expected.replace(at, 1, "\r\n");
  }
  EXPECT_EQ(visible, expected);
}

struct FailureCase {
  const char* step;
  bool twoLines;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.step;
}

class ShellStartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ShellStartupFailure, EndsWithCodeOneAndTheNotice) {
  const std::string dir = testing_support::MakeTempDir();
  const RunResult run =
      RunScript(std::string(Start) + "key Esc\n", dir, {"--simulate-failure", GetParam().step});
  EXPECT_EQ(run.exitCode, 1);
  // A refused driver or font says nothing; graphics that do not open say why. Either way
  // the exit handler leaves the notice.
  EXPECT_EQ(run.out, (GetParam().twoLines ? FailureLines : "") + Notice);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(Exists(dir, "COILRUSH.SCO"));  // stopped before the score file
}

INSTANTIATE_TEST_SUITE_P(Steps, ShellStartupFailure,
                         ::testing::Values(FailureCase{"driver", false},
                                           FailureCase{"gothic", false},
                                           FailureCase{"small", false}, FailureCase{"graph", true}),
                         [](const auto& param) { return std::string(param.param.step); });

TEST(ShellStartupFailure, NoWindowFailsLikeGraphicsThatDoNotOpen) {
  const std::string dir = testing_support::MakeTempDir();
  // A video driver that does not exist: the desktop host cannot open its window.
  const RunResult run = testing_support::RunCoilrush(
      {}, dir, {"SDL_VIDEODRIVER=no-such-driver", "DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, FailureLines + Notice);
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line with the reason: " << run.err;
  EXPECT_TRUE(run.err.starts_with("coilrush: no display found")) << run.err;
  // ... and with what would work instead.
  EXPECT_TRUE(run.err.ends_with(
      "; run COILRUSH on a desktop, or without a window: coilrush --headless --script FILE\n"))
      << run.err;

  // On a terminal the notice clears the screen first: the reason comes after it, or the
  // player would never see it.
  const RunResult terminal = testing_support::RunCoilrushInTerminal(
      {}, dir, {"SDL_VIDEODRIVER=no-such-driver", "DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(terminal.exitCode, 1);
  const std::size_t cleared = terminal.out.rfind("\x1b[2J");
  const std::size_t notice = terminal.out.find("THANK YOU\r\n");
  const std::size_t reason = terminal.out.find("coilrush: no display found");
  ASSERT_NE(notice, std::string::npos) << terminal.out;
  ASSERT_NE(reason, std::string::npos) << terminal.out;
  EXPECT_TRUE(cleared == std::string::npos || cleared < notice) << terminal.out;
  EXPECT_GT(reason, notice) << terminal.out;
  EXPECT_TRUE(terminal.out.ends_with("coilrush --headless --script FILE\r\n")) << terminal.out;
}

TEST(ShellTitle, TheKeyThatEndsTheTitleNeverActs) {
  // Whatever key ends the title, the snake stands still at its start afterwards.
  std::vector<Picture> pictures;
  for (const char* key : {"Enter", "Right", "Up", "F3", "+", "x"}) {
    const std::string dir = testing_support::MakeTempDir();
    const RunResult run = RunScript("seed 11\ndate 1990-05-07\nwait 500\nkey " + std::string(key) +
                                        "\nwait 2000\nshot still.png\nkey Esc\n",
                                    dir);
    ASSERT_EQ(run.exitCode, 0) << key;
    pictures.push_back(ReadPng(dir + "/still.png"));
    EXPECT_EQ(pictures.back().pixels, pictures.front().pixels) << key;
  }
  // The same key typed in the game does act (so the pictures above can show a change).
  const std::string dir = testing_support::MakeTempDir();
  const RunResult run = RunScript(
      "seed 11\ndate 1990-05-07\nwait 500\nkey Enter\nwait 1500\nkey Right\n"
      "wait 500\nshot moved.png\nkey Esc\n",
      dir);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_NE(ReadPng(dir + "/moved.png").pixels, pictures.front().pixels);
}

TEST(ShellGameLoop, SoundAndCommentsCarryOverWhileSpeedStartsAfresh) {
  const std::string dir = testing_support::MakeTempDir();
  const RunResult run = RunScript(std::string(Start) +
                                      "shot start.png\n"
                                      "key F3\n"  // sound off
                                      "key F4\n"  // comments off
                                      "key +\n"
                                      "key +\n"
                                      "wait 100\n"
                                      "shot game1.png\n"
                                      "key Up\n"
                                      "wait 3000\n"
                                      "key Enter\n"
                                      "wait 1500\n"
                                      "key Enter\n"
                                      "wait 2500\n"
                                      "shot game2.png\n"
                                      "key Esc\n",
                                  dir);
  ASSERT_EQ(run.exitCode, 0);
  const Picture start = ReadPng(dir + "/start.png");
  const Picture game1 = ReadPng(dir + "/game1.png");
  const Picture game2 = ReadPng(dir + "/game2.png");
  // The title bar of the second game has neither icon, as the first had after the keys.
  EXPECT_NE(Rows(start, TitleBarTop, TitleBarBottom), Rows(game1, TitleBarTop, TitleBarBottom));
  EXPECT_EQ(Rows(game2, TitleBarTop, TitleBarBottom), Rows(game1, TitleBarTop, TitleBarBottom));
  // The status bar starts afresh: speed 5, length 50, level 1, no points, no rats.
  EXPECT_NE(Rows(game1, StatusBarTop, StatusBarBottom), Rows(start, StatusBarTop, StatusBarBottom));
  EXPECT_EQ(Rows(game2, StatusBarTop, StatusBarBottom), Rows(start, StatusBarTop, StatusBarBottom));
}

}  // namespace
