// Recording a demo through the real binary: a path that cannot take the demo is refused
// before the window opens, and the check leaves the disk as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::RunCoilrush;
using testing_support::RunResult;
using testing_support::WriteFileBytes;

// No window can open here: what happens before the window is all there is to see.
const std::vector<std::string> NoWindow = {"SDL_VIDEODRIVER=no-such-driver", "DISPLAY",
                                           "WAYLAND_DISPLAY"};

TEST(DemoRecord, APathThatCannotTakeTheDemoIsRefusedBeforeAnythingRuns) {
  const std::string dir = MakeTempDir();
  std::filesystem::create_directory(dir + "/folder");
  for (const char* path : {"out/demo.txt", "folder"}) {
    const RunResult run = RunCoilrush({"--record", path}, dir, NoWindow);
    EXPECT_EQ(run.exitCode, 2) << path;
    const std::string reason =
        std::string(path) == "folder" ? "Is a directory" : "No such file or directory";
    EXPECT_EQ(run.err,
              "coilrush: cannot write the demo " + std::string(path) + ": " + reason + "\n");
    EXPECT_EQ(run.out, "") << "nothing ran, so no closing notice";
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
}

TEST(DemoRecord, AGoodPathPassesTheCheckWithoutAFileLeftBehind) {
  // The check passes, and then the window does not open: the game fails as graphics that
  // do not open, and no demo is written, nor anything left by the check.
  const std::string dir = MakeTempDir();
  WriteFileBytes(dir + "/old.txt", "the old demo");
  for (const char* path : {"new.txt", "old.txt"}) {
    const RunResult run = RunCoilrush({"--record", path}, dir, NoWindow);
    EXPECT_EQ(run.exitCode, 1) << path << ": " << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/new.txt"));
  EXPECT_EQ(ReadFileBytes(dir + "/old.txt"), "the old demo");
}

}  // namespace
