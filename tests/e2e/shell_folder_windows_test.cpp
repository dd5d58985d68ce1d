// How Windows picks the player's folder for --user-dir: coilrush in the roaming
// application data, %APPDATA%, with names beyond ASCII.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/shell_folder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PathOfUtf8;
using testing_support::RunCoilrush;
using testing_support::RunResult;

TEST(UserDir, IsCoilrushInTheRoamingApplicationData) {
  // Jöns Ärger 雪: a name with letters from several scripts.
  const std::string appData =
      testing_support::MakeTempDir() + "/J\xc3\xb6ns \xc3\x84rger \xe9\x9b\xaa/Roaming";
  const std::string dir = testing_support::MakeTempDir();
  testing_support::WriteFileBytes(dir + "/quit.txt", Quit);
  const RunResult run = RunCoilrush({"--user-dir", "--headless", "--script", dir + "/quit.txt"},
                                    dir, {"APPDATA=" + appData});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Made where missing, the folders above it too; relative names count from there.
  EXPECT_TRUE(fs::is_regular_file(PathOfUtf8(appData + "/coilrush/COILRUSH.SCO")));
  EXPECT_TRUE(fs::is_regular_file(PathOfUtf8(appData + "/coilrush/title.png")));
  EXPECT_FALSE(fs::exists(PathOfUtf8(dir + "/COILRUSH.SCO")));
}

INSTANTIATE_TEST_SUITE_P(AppDataFolders, BadFolder,
                         ::testing::Values(BadFolderCase{
                             "UserDirBelowAFile",
                             {"--user-dir", "--headless", "--script", "@/quit.txt"},
                             {"APPDATA=@/file"},
                             "cannot make the folder @/file\\coilrush: Not a directory"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
