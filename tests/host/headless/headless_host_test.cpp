// The headless host in process: when its screenshots are taken, when its keys become
// available, and when a run that has used up its script ends.
#include "host/headless/headless_host.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "host/replay/script.h"
#include "pc/graph.h"
#include "pc/services.h"
#include "support/test_support.h"

namespace {

std::unique_ptr<Host> HostFor(const std::string& text) {
  HeadlessOptions options;
  std::string error;
  EXPECT_TRUE(ParseScript(text, options.script, error)) << error;
  return MakeHeadlessHost(std::move(options));
}

void Fill(int color) {
  SetFillStyle(SolidFill, color);
  Bar(0, 0, GetMaxX(), GetMaxY());
}

TEST(HeadlessHost, AShotShowsThePictureThatStandsWhenTheClockReachesItsTime) {
  const std::string dir = testing_support::MakeTempDir();
  const auto host = HostFor("wait 10\nshot " + dir + "/in-delay.png\n" + "wait 2\nshot " + dir +
                            "/delay-end.png\n" + "wait 1\nshot " + dir + "/next.png\n" +
                            "wait 10\nshot " + dir + "/page1.png\n" + "wait 1000\n");
  testing_support::StartTestGraphics(host.get());
  Fill(1);
  DelayMs(12);  // passes 10 and ends on 12: both shots see what stood during the delay
  Fill(3);
  DelayMs(5);
  // Page 1 shown, value 0 in the background colour the player sees.
  SetActivePage(1);
  Fill(0);
  SetVisualPage(1);
  SetBkColor(4);
  DelayMs(10);
  for (const auto& [name, color] : {std::pair{"in-delay", 1}, std::pair{"delay-end", 1},
                                    std::pair{"next", 3}, std::pair{"page1", 4}}) {
    const testing_support::Picture shot = testing_support::ReadPng(dir + "/" + name + ".png");
    ASSERT_EQ(shot.width, 640) << name;
    EXPECT_EQ(shot.At(0, 0), color) << name;
    EXPECT_EQ(shot.At(639, 349), color) << name;
  }
}

TEST(HeadlessHost, KeysBecomeAvailableAtTheFirstClockStepThatReachesTheirTime) {
  const auto host = HostFor("wait 10\nkey Up\nwait 5\ntext ab\nwait 1000\n");
  testing_support::StartTestGraphics(host.get());
  DelayMs(9);
  EXPECT_FALSE(KeyAvailable());
  DelayMs(30);  // the key's time lies inside the delay: it is there afterwards
  EXPECT_EQ(GameClockMs(), 39u);
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(ReadKeyChar(), 0);
  EXPECT_EQ(ReadKeyChar(), 72);
  EXPECT_EQ(ReadKeyChar(), 'a');  // its time has passed as well
  EXPECT_EQ(ReadKeyChar(), 'b');
  EXPECT_EQ(GameClockMs(), 39u);
}

TEST(HeadlessHost, TheClockGoesOnPastThirtyTwoBitsAndKeysComeOnTime) {
  // A key due at the last millisecond a 32-bit clock holds, and a step that passes it:
  // the key is there after that step, not a clock cycle (49.7 days) later.
  const auto host = HostFor("wait 4294967295\nkey a\nwait 4294967295\nkey b\nwait 10\n");
  testing_support::StartTestGraphics(host.get());
  while (GameClockMs() < 4294967294u - 65535u) DelayMs(65535);
  DelayMs(static_cast<std::uint16_t>(4294967294u - GameClockMs()));
  EXPECT_FALSE(KeyAvailable());
  DelayMs(2);
  EXPECT_EQ(GameClockMs(), 4294967296u);
  ASSERT_TRUE(KeyAvailable());
  EXPECT_EQ(ReadKeyChar(), 'a');
  // The second key, 2 x (2^32 - 1) ms from the start, comes at its own time too.
  while (GameClockMs() < 8589934589u)
    DelayMs(
        static_cast<std::uint16_t>(std::min<std::uint64_t>(65535u, 8589934589u - GameClockMs())));
  EXPECT_FALSE(KeyAvailable());
  DelayMs(1);
  EXPECT_EQ(ReadKeyChar(), 'b');
}

// Reports the clock when the run ends, through the exit procedures as every end does.
void ReportClock() {
  std::fprintf(stderr, "ended at %llu", static_cast<unsigned long long>(GameClockMs()));
}

using HeadlessHostDeathTest = ::testing::Test;

TEST_F(HeadlessHostDeathTest, AUsedUpScriptEndsTheRunAtTheNextWaitForAKeyNotBefore) {
  EXPECT_EXIT(
      {
        const auto host = HostFor("wait 5\nkey a\nwait 20\n");
        testing_support::StartTestGraphics(host.get());
        SetExitProc(ReportClock);
        EXPECT_EQ(ReadKeyChar(), 'a');
        DelayMs(100);  // the script's last wait ends inside: the game goes on regardless
        KeyAvailable();
        KeyAvailable();  // the idle rule: the game waits for a key, and the run ends
        std::fprintf(stderr, "not reached");
      },
      ::testing::ExitedWithCode(0), "^ended at 105$");
}

TEST_F(HeadlessHostDeathTest, AScriptThatIsNotUsedUpKeepsTheGameWaiting) {
  EXPECT_EXIT(
      {
        const auto host = HostFor("wait 5\nkey a\nwait 20\n");
        testing_support::StartTestGraphics(host.get());
        SetExitProc(ReportClock);
        EXPECT_EQ(ReadKeyChar(), 'a');
        ReadKeyChar();  // waits out the script's last 20 ms, then the run ends
        std::fprintf(stderr, "not reached");
      },
      ::testing::ExitedWithCode(0), "^ended at 25$");
}

TEST_F(HeadlessHostDeathTest, CloseEndsTheRunInTheClockStepThatReachesIt) {
  EXPECT_EXIT(
      {
        const auto host = HostFor("wait 10\nclose\nkey a\n");
        testing_support::StartTestGraphics(host.get());
        SetExitProc(ReportClock);
        DelayMs(50);
        std::fprintf(stderr, "not reached");
      },
      ::testing::ExitedWithCode(0), "^ended at 50$");
}

std::string ShotFolder;

// How many screenshots were written when the run ended (said before the folder goes
// with the ending test process).
void ReportShots() {
  const auto entries = std::filesystem::directory_iterator(ShotFolder);
  std::fprintf(stderr, "shots: %d", static_cast<int>(std::distance(entries, {})));
}

// Thousands of screenshots may fall due at one moment; a signal must not wait for them.
TEST_F(HeadlessHostDeathTest, ASignalIsHandledBetweenScreenshotsDueAtOneMoment) {
  ShotFolder = testing_support::MakeTempDir();
  std::string script = "wait 10\n";
  for (int i = 0; i < 50; ++i) script += "shot " + ShotFolder + "/" + std::to_string(i) + ".png\n";
  EXPECT_EXIT(
      {
        const auto host = HostFor(script);
        testing_support::StartTestGraphics(host.get());
        InstallTerminationSignals();
        SetExitProc(ReportShots);
        DelayMs(5);
        ::raise(SIGTERM);  // arrives just before the step that reaches the shots' moment
        DelayMs(10);
        std::fprintf(stderr, "not reached");
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^shots: 0$");
}

// Writing hours of sound at the end takes seconds; a signal then stops it, and the exit
// code says so.
TEST_F(HeadlessHostDeathTest, ASignalStopsTheSoundFileBeingWrittenAtTheEnd) {
  const std::string dir = testing_support::MakeTempDir();
  EXPECT_EXIT(
      {
        HeadlessOptions options;
        options.audioOutPath = dir + "/run.wav";
        const auto host = MakeHeadlessHost(std::move(options));
        testing_support::StartTestGraphics(host.get());
        InstallTerminationSignals();
        DelayMs(1000);
        // The signal comes while the program ends, after the last clock step.
        SetExitProc([] { ::raise(SIGTERM); });
        ExitProgram(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM),
      "^coilrush: cannot write the sound file .*/run.wav: stopped before the end; the file is "
      "unfinished\n$");
}

}  // namespace
