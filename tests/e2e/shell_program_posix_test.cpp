// The cases of shell_program_test.cpp that need POSIX systems: the program on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testing_support::RunResult;

TEST(ShellQuit, OnATerminalOneCopyOfTheNoticeRemainsVisible) {
  const std::string dir = testing_support::MakeTempDir();
  // Leaves the title at 500 ms and quits the first game.
  const std::string script = "seed 7\ndate 1990-05-07\nwait 500\nkey Enter\nwait 1500\nkey Esc\n";
  // Where standard output is no terminal, nothing is cleared and both copies arrive.
  const RunResult plain = testing_support::RunScript(script, dir);
  ASSERT_EQ(plain.exitCode, 0);
  const std::string notice = plain.out.substr(0, plain.out.size() / 2);
  ASSERT_EQ(plain.out, notice + notice);

  const RunResult run =
      testing_support::RunCoilrushInTerminal({"--headless", "--script", "script.txt"}, dir);
  EXPECT_EQ(run.exitCode, 0);
  const std::string clear = "\x1b[2J\x1b[H";
  const std::size_t first = run.out.find(clear);
  const std::size_t last = run.out.rfind(clear);
  ASSERT_NE(last, std::string::npos) << run.out;
  EXPECT_NE(first, last);  // the shutdown cleared, and the exit handler cleared again
  std::string visible = run.out.substr(last + clear.size());
  std::string expected = notice;
  for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
    expected.replace(at, 1, "\r\n");
  }
  EXPECT_EQ(visible, expected);
}

TEST(ShellStartupFailure, OnATerminalTheReasonComesAfterTheNotice) {
  const std::string dir = testing_support::MakeTempDir();
  // On a terminal the notice clears the screen first: the reason comes after it, or the
  // player would never see it.
  // A video driver that does not exist: the desktop host cannot open its window.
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

}  // namespace
