// How POSIX systems pick the player's folder for --user-dir: the XDG base directory rules,
// and folders for the player alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/shell_folder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MakeTempDir;
using testing_support::RunCoilrush;
using testing_support::RunResult;
using testing_support::WriteFileBytes;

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

INSTANTIATE_TEST_SUITE_P(
    XdgFolders, BadFolder,
    ::testing::Values(BadFolderCase{"UserDirBelowAFile",
                                    {"--user-dir", "--headless", "--script", "@/quit.txt"},
                                    {"XDG_DATA_HOME=@/file"},
                                    "cannot make the folder @/file/coilrush: Not a directory"},
                      BadFolderCase{"NoAbsoluteHome",
                                    {"--user-dir"},
                                    {"XDG_DATA_HOME=relative", "HOME=relative"},
                                    "--user-dir needs XDG_DATA_HOME or HOME as an absolute path"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
