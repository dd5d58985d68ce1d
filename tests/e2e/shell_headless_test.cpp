// The headless host and the command line through the real binary: scripts, screenshots,
// the end of a run, refused scripts and options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::ReadPng;
using testing_support::RunCoilrush;
using testing_support::RunResult;
using testing_support::RunScript;

// True for a folder as well as for a file. The tests mostly use it the other way round: a missing
// COILRUSH.SCO shows that a refused command line or script never got as far as the game's
// start-up.
bool Exists(const std::string& dir, const std::string& name) {
  return std::filesystem::exists(std::filesystem::path(dir) / name);
}

// Milliseconds of sound in a 48 kHz, 16-bit mono WAV file, or -1.
long WavMilliseconds(const std::string& bytes) {
  // 44 bytes are the 12 of the RIFF header, 24 of a plain format chunk and 8 of the data chunk's
  // header. The size is checked first, so the compares at 0 and 4's neighbour 8 stay inside the
  // string.
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return -1;
  std::size_t at = 12;
  // Walks the chunks behind the RIFF header: four bytes of name, four of size, then the content.
  // The condition keeps the whole chunk header inside the string before it is read.
  while (at + 8 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    // The length comes from the size the header states, not from counting bytes. Two bytes a
    // sample and 48 samples a millisecond: 336000 / 2 / 48 = 3500 ms.
    if (bytes.compare(at, 4, "data") == 0) return static_cast<long>(size / 2 / 48);
    at += 8 + size;
  }
  // No data chunk was found. As -1 is below every lower bound in the tests, a broken file fails
  // them without a check of its own.
  return -1;
}

// Carries a date but no seed, so that each run can add its seed in its own way. By the waits alone
// the shots fall at 500, 2700, 3400 and 4000 ms. Their names must match the list in the test that
// compares them.
constexpr std::string_view Game =
    "date 1990-05-07\n"
    "wait 500\n"
    "shot title.png\n"
    "key Enter\n"
    "wait 1500\n"
    "key Right\n"
    "wait 700\n"
    "shot right.png\n"
    "key Down\n"
    "wait 400\n"
    "key F2\n"  // pause
    "wait 300\n"
    "shot paused.png\n"
    "key Left\n"
    "wait 600\n"
    "shot left.png\n"
    "key Esc\n";

TEST(HeadlessRun, SameSeedAndScriptGiveByteIdenticalScreenshots) {
  const char* shots[] = {"title.png", "right.png", "paused.png", "left.png"};
  const std::string a = testing_support::MakeTempDir();
  const std::string b = testing_support::MakeTempDir();
  const std::string c = testing_support::MakeTempDir();
  // The first run takes its seed from the script, the second the same seed from the option, so
  // equal pictures also show that both ways mean the same. The third differs by one in the seed
  // only.
  const RunResult runA = RunScript("seed 424242\n" + std::string(Game), a);
  const RunResult runB = RunScript(std::string(Game), b, {"--seed", "424242"});
  const RunResult runC = RunScript("seed 424243\n" + std::string(Game), c);
  ASSERT_EQ(runA.exitCode, 0) << runA.err;
  ASSERT_EQ(runB.exitCode, 0) << runB.err;
  ASSERT_EQ(runC.exitCode, 0) << runC.err;
  EXPECT_EQ(runA.out, runB.out);
  int differentFromOtherSeed = 0;
  for (const char* shot : shots) {
    const std::string bytesA = ReadFileBytes(a + "/" + shot);
    // Without this, two empty results would pass as equal pictures in the next comparison.
    ASSERT_FALSE(bytesA.empty()) << shot;
    EXPECT_EQ(bytesA, ReadFileBytes(b + "/" + shot)) << shot;
    if (bytesA != ReadFileBytes(c + "/" + shot)) ++differentFromOtherSeed;
  }
  // The stars of the title and the rat's place come from the seed.
  EXPECT_GE(differentFromOtherSeed, 3);
}

TEST(HeadlessRun, ScreenshotsAreIndexedPicturesOfTheVisiblePage) {
  const std::string dir = testing_support::MakeTempDir();
  const RunResult run = RunScript(
      "seed 5\nwait 500\nshot deep/er/title.png\nkey Enter\nwait 1500\nshot play.png\n", dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const testing_support::Picture play = ReadPng(dir + "/play.png");
  ASSERT_EQ(play.width, 640);
  ASSERT_EQ(play.height, 350);
  // Stops the test here on a wrong size, because the lines below index the palette up to 14.
  ASSERT_EQ(play.palette.size(), 16u);
  EXPECT_EQ(play.palette[0], (testing_support::Picture::Rgb{0, 0, 0}));
  // Entry 6 is the brown of the EGA: its green is 0x55 where the plain bit pattern of the other
  // dark colours would give 0xAA. A palette computed without that exception fails here.
  EXPECT_EQ(play.palette[6], (testing_support::Picture::Rgb{0xAA, 0x55, 0x00}));
  EXPECT_EQ(play.palette[12], (testing_support::Picture::Rgb{0xFF, 0x55, 0x55}));
  EXPECT_EQ(play.palette[14], (testing_support::Picture::Rgb{0xFF, 0xFF, 0x55}));
  // The palette indices the game drew: the bars' 12, the frame's 10, the empty field 0.
  EXPECT_EQ(play.At(0, 0), 12);
  EXPECT_EQ(play.At(0, 22), 10);
  EXPECT_EQ(play.At(100, 300), 0);
  // The last pixel of the 640 by 350 picture, so a picture cut short or shifted shows up here.
  EXPECT_EQ(play.At(639, 349), 12);
  // Folders of a shot's path are made as needed.
  EXPECT_EQ(ReadPng(dir + "/deep/er/title.png").width, 640);
}

TEST(HeadlessRun, EndsWhenTheGameWaitsAfterTheScriptIncludingItsLastWait) {
  const std::string dir = testing_support::MakeTempDir();
  // Nothing to do after the title key but a wait: the run lasts until that wait is over,
  // then ends through the exit handler at the game's next wait for a key.
  const RunResult run =
      RunScript("seed 3\nwait 500\nkey Enter\nwait 3000\n", dir, {"--audio-out", "run.wav"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const long ms = WavMilliseconds(ReadFileBytes(dir + "/run.wav"));
  // The script's waits add up to 500 + 3000 = 3500 ms. A shorter file means the last wait was cut
  // off; the upper bound allows only 2 ms beyond it.
  EXPECT_GE(ms, 3500);
  EXPECT_LE(ms, 3502);
  std::string notice = run.out.substr(0, run.out.size() / 2);
  EXPECT_TRUE(notice.starts_with("                         Thank you for playing COILRUSH.\n"));
  // Ended by the exit handler alone: one copy of the notice.
  EXPECT_EQ(run.out.find("Thank you", 30), std::string::npos) << run.out;
}

TEST(HeadlessRun, AnEmptyScriptEndsAtTheTitle) {
  const std::string dir = testing_support::MakeTempDir();
  const RunResult run = RunScript("", dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("                         Thank you for playing COILRUSH.\n"));
  // The score file shows that the game really started up, although the script gave it nothing to
  // do.
  EXPECT_TRUE(Exists(dir, "COILRUSH.SCO"));
}

TEST(HeadlessRun, CloseEndsAtOnceWithCodeZeroAndNothingAfterItHappens) {
  const std::string dir = testing_support::MakeTempDir();
  const RunResult run = RunScript(
      "seed 3\nwait 500\nkey Enter\nwait 1500\nkey Right\nwait 200\nclose\nwait 100\n"
      "shot after.png\n",
      dir);
  EXPECT_EQ(run.exitCode, 0);
  // The wait and the shot stand behind the close in the script, so a picture here would mean that
  // the script went on running.
  EXPECT_FALSE(Exists(dir, "after.png"));
  EXPECT_TRUE(run.out.starts_with("                         Thank you for playing COILRUSH.\n"));
  EXPECT_EQ(run.out.find("Thank you", 30), std::string::npos) << run.out;
}

TEST(HeadlessRun, AudioOutHoldsTheSpeakerOfTheRun) {
  const std::string dir = testing_support::MakeTempDir();
  // Death into the top wall plays the death effect.
  const RunResult run = RunScript("seed 7\nwait 500\nkey Enter\nwait 1500\nkey Up\nwait 3000\n",
                                  dir, {"--audio-out", "death.wav"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string wav = ReadFileBytes(dir + "/death.wav");
  ASSERT_GT(WavMilliseconds(wav), 4000);
  // Somewhere in it the speaker sounds: not every sample is silence.
  bool sound = false;
  // Starts behind a 44-byte header and steps by whole 16-bit samples; one byte that is not zero
  // makes a sample not silent. The length checked above would be just as right for a silent file,
  // hence this search.
  for (std::size_t i = 44; i + 1 < wav.size() && !sound; i += 2) {
    sound = wav[i] != 0 || wav[i + 1] != 0;
  }
  EXPECT_TRUE(sound);
  EXPECT_FALSE(Exists(dir, "death.png"));
}

TEST(HeadlessErrors, UnwritableOutputSaysWhichFileAndWhyAndEndsWithCodeThree) {
  const std::string dir = testing_support::MakeTempDir();
  // The cases share these obstacles: a folder standing where a file should be written, and a plain
  // file standing where a path needs a folder.
  std::filesystem::create_directory(dir + "/taken");
  testing_support::WriteFileBytes(dir + "/file", "x");
  // Opening a pipe for writing without blocking fails with ENXIO while it has no reader, and "No
  // such device or address" is the system's text for that. A blocking open would hang the test
  // instead.
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  // The message is kept without its line end, which the comparison adds. The args come on top of
  // what RunScript passes itself.
  struct Case {
    std::string script;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"wait 500\nshot taken\n", {}, "coilrush: cannot write the screenshot taken: Is a directory"},
      {"wait 500\nshot file/inside.png\n",
       {},
       "coilrush: cannot write the screenshot file/inside.png: cannot make the folder file: Not "
       "a directory"},
      {"wait 500\n",
       {"--audio-out", "taken"},
       "coilrush: cannot write the sound file taken: Is a directory"},
      {"wait 500\n",
       {"--audio-out", "file/x.wav"},
       "coilrush: cannot write the sound file file/x.wav: cannot make the folder file: Not a "
       "directory"},
      // A pipe that nobody reads fails at once instead of holding the end of the run.
      {"wait 500\n",
       {"--audio-out", "pipe"},
       "coilrush: cannot write the sound file pipe: No such device or address"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunScript(c.script, dir, c.args);
    EXPECT_EQ(run.exitCode, 3) << c.message;
    EXPECT_EQ(run.err, c.message + "\n");
    // The notice is there in spite of code 3: output that cannot be written does not keep the game
    // from ending in its usual way.
    EXPECT_TRUE(run.out.starts_with("                         Thank you for playing COILRUSH.\n"))
        << c.message;
  }
}

TEST(HeadlessRun, AudioOutMakesTheMissingFoldersAsShotsDo) {
  const std::string dir = testing_support::MakeTempDir();
  const RunResult run =
      RunScript("wait 500\nshot a/b/title.png\n", dir, {"--audio-out", "sound/of/the/run.wav"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Only a lower bound, from the script's single wait of 500 ms; the exact length is checked in
  // the test of the last wait.
  EXPECT_GE(WavMilliseconds(ReadFileBytes(dir + "/sound/of/the/run.wav")), 500);
  EXPECT_EQ(ReadPng(dir + "/a/b/title.png").width, 640);
}

TEST(HeadlessErrors, MalformedScriptIsRefusedBeforeAnythingRuns) {
  const std::string dir = testing_support::MakeTempDir();
  const RunResult run = RunScript("seed 1\nwait 500\nshot early.png\nkey Enter\n\njump 3\n", dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "script.txt:6: unknown command \"jump\"\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(Exists(dir, "early.png"));
  EXPECT_FALSE(Exists(dir, "COILRUSH.SCO"));

  // The length is given because the text ends in a zero byte: 7 bytes of "wait 1" with its line
  // end, 7 of the start of an ELF program, and the literal's own terminator make 15. The E is
  // written \x45 because an E straight after \x7f would be read as another hex digit.
  const RunResult binary = RunScript(std::string("wait 1\n\x7f\x45LF\x02\x01\x01", 15), dir);
  EXPECT_EQ(binary.exitCode, 2);
  EXPECT_EQ(binary.err, "script.txt:2: control character in the line\n");
}

TEST(HeadlessErrors, AScriptOrDemoThatCannotBeReadIsRefusedSayingWhichAndWhy) {
  const std::string dir = testing_support::MakeTempDir();
  // Calls RunCoilrush directly, as these cases name their own script or demo.
  RunResult run = RunCoilrush({"--headless", "--script", "none.txt"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "coilrush: cannot read the script none.txt: No such file or directory\n");
  EXPECT_FALSE(Exists(dir, "COILRUSH.SCO"));

  // A named pipe with nobody writing to it, or a device: refused at once, nothing runs.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  run = RunCoilrush({"--headless", "--script", "fifo"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "coilrush: cannot read the script fifo: not a regular file\n");
  EXPECT_EQ(run.out, "");
  run = RunCoilrush({"--playback", "fifo"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "coilrush: cannot read the demo fifo: not a regular file\n");
  // /dev/zero never comes to an end, so a program that tried to read it whole would not return.
  run = RunCoilrush({"--headless", "--script", "/dev/zero"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "coilrush: cannot read the script /dev/zero: not a regular file\n");
  EXPECT_FALSE(Exists(dir, "COILRUSH.SCO"));

  // A demo's faults are named by its file and line, as compilers name them.
  testing_support::WriteFileBytes(dir + "/demo.txt", "seed 1\nkey Upp\n");
  run = RunCoilrush({"--playback", "demo.txt"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "demo.txt:2: unknown key name \"Upp\"\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(Exists(dir, "COILRUSH.SCO"));
}

// The parameter is the complete list of arguments for one run.
class BadOptions : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadOptions, WhatIsWrongOnStandardErrorCodeTwoAndNothingRun) {
  const std::string dir = testing_support::MakeTempDir();
  // Many of the command lines name s.txt. It exists and is a valid script, so they are refused for
  // their options and not for a missing file.
  testing_support::WriteFileBytes(dir + "/s.txt", "wait 10\n");
  const RunResult run = RunCoilrush(GetParam(), dir);
  EXPECT_EQ(run.exitCode, 2);
  // Not even the closing notice, which a game that had started would leave.
  EXPECT_EQ(run.out, "");
  // One line of what is wrong, and where to look; not the whole usage.
  EXPECT_TRUE(run.err.starts_with("coilrush: ")) << run.err;
  EXPECT_TRUE(run.err.ends_with("\nTry 'coilrush --help'.\n")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  EXPECT_FALSE(Exists(dir, "COILRUSH.SCO"));
}

// Some cases sit just past a limit: 4294967296 is 2^32, one more than a seed can be, and
// 1990-02-30 has the right form but is no day. Others are fine alone and wrong together, such as
// --record with --playback, or lack a partner, such as --headless without --script. An option
// given twice is refused too, and --help does not excuse an unknown option beside it.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadOptions,
    ::testing::Values(
        std::vector<std::string>{"--bogus"}, std::vector<std::string>{"-x"},
        std::vector<std::string>{"play"}, std::vector<std::string>{"--seed"},
        std::vector<std::string>{"--seed", "x"}, std::vector<std::string>{"--seed", "-1"},
        std::vector<std::string>{"--seed", "4294967296"},
        std::vector<std::string>{"--seed", "99999999999"}, std::vector<std::string>{"--seed=", "1"},
        std::vector<std::string>{"--seed", "1", "--seed", "2"},
        std::vector<std::string>{"--date", "1990-02-30"},
        std::vector<std::string>{"--date", "today"}, std::vector<std::string>{"--headless"},
        std::vector<std::string>{"--script", "s.txt"},
        std::vector<std::string>{"--audio-out", "a.wav"},
        std::vector<std::string>{"--headless", "--script", "s.txt", "--fullscreen"},
        std::vector<std::string>{"--headless", "--script", "s.txt", "--record", "d.txt"},
        std::vector<std::string>{"--record", "a.txt", "--playback", "s.txt"},
        std::vector<std::string>{"--simulate-failure", "disk"},
        std::vector<std::string>{"--headless", "--script", "s.txt", "--no-replays"},
        std::vector<std::string>{"--no-replays=yes"}, std::vector<std::string>{"--verify"},
        std::vector<std::string>{"--verify", "s.txt", "--seed", "1"},
        std::vector<std::string>{"--verify", "s.txt", "--headless"},
        std::vector<std::string>{"--verify", "s.txt", "--replay-link", "s.txt"},
        std::vector<std::string>{"--replay-link", "s.txt", "--record", "d.txt"},
        std::vector<std::string>{"--base", "https://example.org/"},
        std::vector<std::string>{"--verify", "s.txt", "--base", "https://example.org/"},
        std::vector<std::string>{"--replay-link", "s.txt", "--base", "page.html#x"},
        std::vector<std::string>{"--replay-link", "s.txt", "--base", "my page.html"},
        std::vector<std::string>{"--help=yes"}, std::vector<std::string>{"--help", "--bogus"},
        std::vector<std::string>{"--dir"}, std::vector<std::string>{"--dir="},
        std::vector<std::string>{"--user-dir=yes"},
        std::vector<std::string>{"--user-dir", "--dir", "d"},
        std::vector<std::string>{"--dir", "a", "--dir", "b"}));

TEST(CommandLine, ANumberOutOfRangeSaysSoWithTheRange) {
  const std::string dir = testing_support::MakeTempDir();
  RunResult run = RunCoilrush({"--seed", "99999999999"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(
      run.err ==
      "coilrush: --seed 99999999999 is out of range (0 to 4294967295)\nTry 'coilrush --help'.\n")
      << run.err;
  // A fault inside a script is reported by file and line, without the hint to --help that a wrong
  // option gets.
  run = RunScript("wait 10\nkey code:999\n", dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "script.txt:2: key code:999 is out of range (code:1 to code:255)\n");
  EXPECT_FALSE(Exists(dir, "COILRUSH.SCO"));
}

TEST(CommandLine, HelpAndVersion) {
  const std::string dir = testing_support::MakeTempDir();
  EXPECT_EQ(RunCoilrush({"-h"}, dir).out, RunCoilrush({"--help"}, dir).out);
  RunResult run = RunCoilrush({"--help"}, dir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.out.starts_with("Usage:\n")) << run.out;
  // Looks for each text anywhere in the help, in no set order. An option missing from this list is
  // not checked, so a new one has to be added here.
  for (const char* option :
       {"--fullscreen", "--record FILE", "--no-replays", "--playback DEMO", "--headless",
        "--script FILE", "--audio-out", "--verify DEMO", "--replay-link DEMO [--base URL]",
        "--seed N", "--date Y-M-D", "--user-dir", "--dir DIR", "--simulate-failure", "testing"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(run.err, "");
  run = RunCoilrush({"--version"}, dir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.out.starts_with("coilrush ")) << run.out;
  // Neither asking for help nor for the version starts the game.
  EXPECT_FALSE(Exists(dir, "COILRUSH.SCO"));
}

TEST(CommandLine, OptionValuesInEitherFormAndTheDateTheGameSees) {
  const std::string script = "wait 500\nkey Enter\nwait 1500\nshot s.png\nkey Esc\n";
  const std::string a = testing_support::MakeTempDir();
  const std::string b = testing_support::MakeTempDir();
  // One run joins values with an equals sign, the other gives them as separate arguments and in
  // the other order. The script sets neither seed nor date, so both can only come from the
  // options.
  const RunResult runA = RunScript(script, a, {"--seed=9", "--date=1991-12-24"});
  const RunResult runB = RunScript(script, b, {"--date", "1991-12-24", "--seed", "9"});
  ASSERT_EQ(runA.exitCode, 0) << runA.err;
  ASSERT_EQ(runB.exitCode, 0) << runB.err;
  EXPECT_EQ(ReadFileBytes(a + "/s.png"), ReadFileBytes(b + "/s.png"));
  // The new score file's blank entries carry the date the game saw.
  EXPECT_NE(ReadFileBytes(a + "/COILRUSH.SCO").find("1991/12/24\r\n"), std::string::npos);
}

}  // namespace
