// The cases of shell_headless_test.cpp that need POSIX systems: named pipes (mkfifo) and
// the devices of /dev.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

using testing_support::RunCoilrush;
using testing_support::RunResult;
using testing_support::RunScript;

TEST(HeadlessErrors, ASoundFileOnAPipeThatNobodyReadsFailsAtOnce) {
  const std::string dir = testing_support::MakeTempDir();
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  // Instead of holding the end of the run until somebody reads.
  const RunResult run = RunScript("wait 500\n", dir, {"--audio-out", "pipe"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err, "coilrush: cannot write the sound file pipe: No such device or address\n");
}

TEST(HeadlessErrors, APipeOrADeviceIsRefusedAsAScriptOrDemoAtOnce) {
  const std::string dir = testing_support::MakeTempDir();
  // A named pipe with nobody writing to it, or a device: refused at once, nothing runs.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  RunResult run = RunCoilrush({"--headless", "--script", "fifo"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "coilrush: cannot read the script fifo: not a regular file\n");
  EXPECT_EQ(run.out, "");
  run = RunCoilrush({"--playback", "fifo"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "coilrush: cannot read the demo fifo: not a regular file\n");
  run = RunCoilrush({"--headless", "--script", "/dev/zero"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "coilrush: cannot read the script /dev/zero: not a regular file\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/COILRUSH.SCO"));
}

}  // namespace
