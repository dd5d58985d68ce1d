// The folder the game runs in (--dir, --user-dir) through the real binary: the score file,
// screenshots and relative file names land there, the XDG rules pick the player's folder,
// and a folder that cannot be made or entered stops the program before anything runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

constexpr std::string_view Quit = "seed 1\ndate 1990-05-07\nwait 300\nshot title.png\nkey Esc\n";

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

struct UserDirCase {
  const char* name;
  std::vector<std::string> environment;  // relative to the test's folder: "@" is replaced
  const char* folder;                    // where the game runs, below the test's folder
};

class UserDir : public ::testing::TestWithParam<UserDirCase> {};

TEST_P(UserDir, PicksThePlayersFolderByTheXdgRules) {
  const std::string base = MakeTempDir();
  WriteFileBytes(base + "/quit.txt", Quit);
  std::vector<std::string> environment;
  for (std::string entry : GetParam().environment) {
    if (const std::size_t at = entry.find('@'); at != std::string::npos) entry.replace(at, 1, base);
    environment.push_back(entry);
  }
  const RunResult run =
      RunCoilrush({"--user-dir", "--headless", "--script", base + "/quit.txt"}, base, environment);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string folder = base + "/" + GetParam().folder;
  EXPECT_TRUE(fs::is_regular_file(folder + "/COILRUSH.SCO")) << folder;
  EXPECT_FALSE(fs::exists(base + "/COILRUSH.SCO"));
  // Folders made for the player's data are the player's alone.
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, UserDir,
    ::testing::Values(
        UserDirCase{"XdgDataHome", {"XDG_DATA_HOME=@/data", "HOME=@/home"}, "data/coilrush"},
        UserDirCase{
            "HomeWithoutXdg", {"XDG_DATA_HOME", "HOME=@/home"}, "home/.local/share/coilrush"},
        UserDirCase{"EmptyXdg", {"XDG_DATA_HOME=", "HOME=@/home/"}, "home/.local/share/coilrush"},
        // The XDG rules: a relative XDG_DATA_HOME is invalid and ignored.
        UserDirCase{
            "RelativeXdg", {"XDG_DATA_HOME=data", "HOME=@/home"}, "home/.local/share/coilrush"}),
    [](const auto& param) { return std::string(param.param.name); });

struct BadFolderCase {
  const char* name;
  std::vector<std::string> args;  // "@" is replaced by the test's folder
  std::vector<std::string> environment;
  const char* message;  // the start of standard error, after the folder's name
};

class BadFolder : public ::testing::TestWithParam<BadFolderCase> {};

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
                          "File name too long"},
                      BadFolderCase{"UserDirBelowAFile",
                                    {"--user-dir", "--headless", "--script", "@/quit.txt"},
                                    {"XDG_DATA_HOME=@/file"},
                                    "cannot make the folder @/file/coilrush: Not a directory"},
                      BadFolderCase{"NoAbsoluteHome",
                                    {"--user-dir"},
                                    {"XDG_DATA_HOME=relative", "HOME=relative"},
                                    "--user-dir needs XDG_DATA_HOME or HOME as an absolute path"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
