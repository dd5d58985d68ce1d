// The folder the game runs in (--dir, --user-dir) through the real binary: the score file,
// screenshots and relative file names land there, and a folder that cannot be made or
// entered stops the program before anything runs. How each system picks the player's
// folder: shell_folder_posix_test.cpp, shell_folder_windows_test.cpp.
#include "e2e/shell_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MakeTempDir;
using testing_support::RunCoilrush;
using testing_support::RunResult;
using testing_support::WriteFileBytes;

TEST(GameFolder, DirIsMadeAndTheGameAndItsRelativeFilesLiveThere) {
  const std::string start = MakeTempDir();
  const std::string game = start + "/saves/new/game";
  fs::create_directories(start + "/saves");  // an existing folder on the way
  // The script path counts from the game's folder too, as the shot and the WAV file do.
  fs::create_directories(game + "/../scripts");
  WriteFileBytes(game + "/../scripts/quit.txt", Quit);
  const RunResult run = RunCoilrush(
      {"--dir", game, "--headless", "--script", "../scripts/quit.txt", "--audio-out", "a.wav"},
      start);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* name : {"COILRUSH.SCO", "title.png", "a.wav"}) {
    EXPECT_TRUE(fs::is_regular_file(game + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(start + "/" + name)) << name;
  }
  // A second run in the same folder finds it and keeps its Hall of Fame.
  const std::string table = testing_support::ReadFileBytes(game + "/COILRUSH.SCO");
  const RunResult again =
      RunCoilrush({"--headless", "--script", "../scripts/quit.txt", "--dir=" + game}, start);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(testing_support::ReadFileBytes(game + "/COILRUSH.SCO"), table);
}

}  // namespace

// Also for the window: exit code 2 before any window opens (no display here, which would
// otherwise end with code 1), and no score file anywhere.
TEST_P(BadFolder, SaysWhichFolderAndWhyAndEndsWithCodeTwo) {
  const std::string base = MakeTempDir();
  WriteFileBytes(base + "/file", "not a folder");
  WriteFileBytes(base + "/quit.txt", Quit);
  std::vector<std::string> args;
  for (std::string arg : GetParam().args) {
    if (const std::size_t at = arg.find('@'); at != std::string::npos) arg.replace(at, 1, base);
    args.push_back(arg);
  }
  // Never the real home, unless a case sets its own: a case that fails to refuse must not
  // make the player's folder there.
  std::vector<std::string> environment{"HOME=" + base + "/home"};
  for (std::string entry : GetParam().environment) {
    if (const std::size_t at = entry.find('@'); at != std::string::npos) entry.replace(at, 1, base);
    environment.push_back(entry);
  }
  environment.push_back("DISPLAY");
  environment.push_back("WAYLAND_DISPLAY");
  const RunResult run = RunCoilrush(args, base, environment);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("coilrush: ")) << run.err;
  std::string message = GetParam().message;
  if (const std::size_t at = message.find('@'); at != std::string::npos)
    message.replace(at, 1, base);
  EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Usage:"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(base + "/COILRUSH.SCO"));
  EXPECT_FALSE(fs::exists(base + "/title.png"));
}

namespace {

const std::string LongName(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Folders, BadFolder,
    ::testing::Values(BadFolderCase{"IsAFile",
                                    {"--dir", "@/file", "--headless", "--script", "@/quit.txt"},
                                    {},
                                    "cannot enter the folder @/file: Not a directory"},
                      BadFolderCase{"BelowAFile",
                                    {"--dir", "@/file/game"},
                                    {},
                                    "cannot make the folder @/file/game: Not a directory"},
                      BadFolderCase{
                          "NameTooLong",
                          {"--dir", "@/" + LongName, "--headless", "--script", "@/quit.txt"},
                          {},
                          "File name too long"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
