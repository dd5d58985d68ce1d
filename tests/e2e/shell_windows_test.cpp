// The program on Windows, through the real binary: devices, names beyond ASCII (the
// system's UTF-16 on one side, the program's UTF-8 on the other), and output that is the
// same bytes as on any system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PathOfUtf8;
using testing_support::ReadFileBytes;
using testing_support::RunCoilrush;
using testing_support::RunResult;
using testing_support::WriteFileBytes;

constexpr std::string_view Script =
    "seed 7\n"
    "date 1990-05-07\n"
    "wait 500\n"
    "shot Bild-\xc3\xa4\xc3\xb6\xc3\xbc.png\n"  // Bild-äöü.png
    "key Esc\n";

// A name with letters from several scripts: Jöns, Ärger, 雪.
const std::string Unusual = "J\xc3\xb6ns \xc3\x84rger \xe9\x9b\xaa";

TEST(WindowsRun, ADeviceIsNoScriptButTakesTheSound) {
  const std::string dir = testing_support::MakeTempDir();
  RunResult run = RunCoilrush({"--headless", "--script", "NUL"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "coilrush: cannot read the script NUL: not a regular file\n");
  WriteFileBytes(dir + "/script.txt", "wait 500\n");
  run = RunCoilrush({"--headless", "--script", "script.txt", "--audio-out", "NUL"}, dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(WindowsRun, NamesBeyondAsciiWorkForTheFolderTheScriptAndTheScreenshots) {
  const std::string dir = testing_support::MakeTempDir() + "/" + Unusual;
  ASSERT_TRUE(fs::create_directory(PathOfUtf8(dir)));
  const std::string script = dir + "/Skript " + Unusual + ".txt";
  WriteFileBytes(script, Script);
  const RunResult run =
      RunCoilrush({"--dir", dir + "/game " + Unusual, "--headless", "--script", script},
                  testing_support::MakeTempDir());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string game = dir + "/game " + Unusual;
  EXPECT_TRUE(fs::is_regular_file(PathOfUtf8(game + "/COILRUSH.SCO")));
  EXPECT_EQ(testing_support::ReadPng(game + "/Bild-\xc3\xa4\xc3\xb6\xc3\xbc.png").width, 640);
}

TEST(WindowsRun, MessagesNameAFileAsUtf8) {
  const std::string dir = testing_support::MakeTempDir();
  const RunResult run = RunCoilrush({"--headless", "--script", "fehlt-" + Unusual + ".txt"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "coilrush: cannot read the script fehlt-" + Unusual +
                         ".txt: No such file or directory\n");
}

TEST(WindowsRun, OutputEndsItsLinesAsOnEverySystem) {
  const std::string dir = testing_support::MakeTempDir();
  WriteFileBytes(dir + "/script.txt", Script);
  const RunResult run = RunCoilrush({"--headless", "--script", "script.txt"}, dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Thank you for playing COILRUSH.\n"), std::string::npos);
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  // The score file is the original's bytes: CR LF where it has them, and no more.
  const std::string scores = ReadFileBytes(dir + "/COILRUSH.SCO");
  EXPECT_EQ(scores.size(), 430u);
  EXPECT_EQ(scores.find("\r\r"), std::string::npos);
}

}  // namespace
