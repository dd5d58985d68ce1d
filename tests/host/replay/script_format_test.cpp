// The script and demo format: parsing, key names, errors, and writing demos back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/replay/script.h"
#include "host/values.h"
#include "support/test_support.h"

namespace {

using Kind = ScriptEvent::Kind;
using testing_support::CharKey;
using testing_support::ExtendedKey;

// Pins down the text format that scripts and demos share: text is parsed into timed events, key
// names are turned into keystrokes and back, scripts are written out again, and files are loaded
// or refused with an exact message. Script time is the running sum of the wait lines; an event
// gets the sum reached so far, and the end time is the sum after the last line. Most tests go
// through this helper, which records a failed parse as a test failure but still returns the
// script, so the caller's own checks run as well.
Script Parse(std::string_view text) {
  Script script;
  std::string error;
  EXPECT_TRUE(ParseScript(text, script, error)) << error;
  return script;
}

// The text member stays empty because only events such as Shot carry one; equality covers it, so a
// key event with stray text would not match.
ScriptEvent KeyAt(ClockMs at, Keystroke key) {
  return {Kind::Key, at, key, {}};
}

TEST(ScriptParse, EveryCommandWithTheScriptTimeItHappensAt) {
  // The clock runs 0, 1500, 1500 again after wait 0, then 1750, and the last wait makes the end
  // 1790. The text line yields four keystrokes at the same time, since typing does not advance the
  // clock.
  const Script script = Parse(
      "seed 12345\n"
      "date 1990-05-07\n"
      "key Enter\n"
      "wait 1500\n"
      "key Right\n"
      "wait 0\n"
      "text AN a\n"
      "wait 250\n"
      "shot out/play.png\n"
      "close\n"
      "wait 40\n");
  EXPECT_EQ(script.seed, 12345u);
  ASSERT_TRUE(script.date);
  EXPECT_EQ(script.date->year, 1990);
  EXPECT_EQ(script.date->month, 5);
  EXPECT_EQ(script.date->day, 7);
  // The weekday is not in the script; it is worked out from the date, and 7 May 1990 was a Monday.
  EXPECT_EQ(script.date->dayOfWeek, 1);
  const std::vector<ScriptEvent> expected = {
      KeyAt(0, CharKey(13)),       KeyAt(1500, ExtendedKey(77)),
      KeyAt(1500, CharKey('A')),   KeyAt(1500, CharKey('N')),
      KeyAt(1500, CharKey(' ')),  // the blank inside a text is a keystroke too
      KeyAt(1500, CharKey('a')),   {Kind::Shot, 1750, {}, "out/play.png"},
      {Kind::Close, 1750, {}, {}},
  };
  EXPECT_EQ(script.events, expected);
  EXPECT_EQ(script.endTime, 1790u);
}

TEST(ScriptParse, CommentsBlankLinesLineEndsAndSpacing) {
  // Blanks around a command or its argument are dropped, but the one inside the file name shots/a
  // b.png is kept. A # starts a comment even directly after the key name.
  const Script script = Parse(
      "# a demo\r\n"
      "\r\n"
      "   \t \n"
      "  wait   20   # twenty\r\n"
      "key\tEsc#no blank needed\n"
      "text ANNA   # trailing blanks are not typed\n"
      "shot  shots/a b.png  \n"
      "#key Up\n"
      "wait 5");  // no line end at the end of the file
  const std::vector<ScriptEvent> expected = {
      KeyAt(20, CharKey(27)),  KeyAt(20, CharKey('A')), KeyAt(20, CharKey('N')),
      KeyAt(20, CharKey('N')), KeyAt(20, CharKey('A')), {Kind::Shot, 20, {}, "shots/a b.png"},
  };
  EXPECT_EQ(script.events, expected);
  EXPECT_EQ(script.endTime, 25u);
  EXPECT_FALSE(script.seed);
  EXPECT_FALSE(script.date);
  // Empty input is a valid script with no events and end time 0, not an error.
  EXPECT_EQ(Parse("").events.size(), 0u);
  EXPECT_EQ(Parse("\n\n# only comments\n").endTime, 0u);
}

TEST(ScriptParse, WaitsAddUpPastThirtyTwoBitsAsTheClockDoes) {
  // A single wait may not exceed 4294967295, but the sum may: the key falls at 4294967295 + 1 =
  // 4294967296, and the second long wait ends the script at 8589934591. A 32-bit sum would wrap
  // and put the key at 0.
  const Script script = Parse("wait 4294967295\nwait 1\nkey a\nwait 4294967295\n");
  EXPECT_EQ(script.events, std::vector<ScriptEvent>{KeyAt(4294967296u, CharKey('a'))});
  EXPECT_EQ(script.endTime, 8589934591u);
}

TEST(ScriptKeys, EveryNamedKeyGivesTheKeystrokeTheGameReads) {
  const std::pair<std::string_view, Keystroke> cases[] = {
      {"Up", ExtendedKey(72)},
      {"Down", ExtendedKey(80)},
      {"Left", ExtendedKey(75)},
      {"Right", ExtendedKey(77)},
      {"Home", ExtendedKey(71)},
      {"End", ExtendedKey(79)},
      {"PgUp", ExtendedKey(73)},
      {"PgDn", ExtendedKey(81)},
      {"Ctrl-Home", ExtendedKey(119)},
      {"Ctrl-End", ExtendedKey(117)},
      {"Ctrl-PgUp", ExtendedKey(132)},
      {"Ctrl-PgDn", ExtendedKey(118)},
      {"F1", ExtendedKey(59)},
      {"F2", ExtendedKey(60)},
      {"F3", ExtendedKey(61)},
      {"F4", ExtendedKey(62)},
      {"F5", ExtendedKey(63)},
      {"F6", ExtendedKey(64)},
      {"F7", ExtendedKey(65)},
      {"F8", ExtendedKey(66)},
      {"F9", ExtendedKey(67)},
      {"F10", ExtendedKey(68)},
      {"Esc", CharKey(27)},
      {"Enter", CharKey(13)},
      {"Backspace", CharKey(8)},
      {"Space", CharKey(32)},
      {"+", CharKey('+')},
      {"-", CharKey('-')},
      {"a", CharKey('a')},
      {"A", CharKey('A')},
      {"s", CharKey('s')},
      {"S", CharKey('S')},
      {"~", CharKey('~')},
      {"!", CharKey('!')},
      {"code:9", CharKey(9)},
      {"code:255", CharKey(static_cast<char>(255))},
      {"scan:83", ExtendedKey(83)},
      {"scan:0", ExtendedKey(0)},
  };
  for (const auto& [name, key] : cases) {
    const std::optional<Keystroke> parsed = KeyFromName(name);
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(*parsed, key) << name;
    // The name is also run through a whole key line, so the line parser and KeyFromName cannot
    // disagree. at(0) throws if no event came out, which fails the test instead of reading past
    // the end.
    EXPECT_EQ(Parse("key " + std::string(name)).events.at(0).key, key) << name;
  }
  // Names are case-sensitive, and text longer than one character must be a known name. code:
  // starts at 1 while scan: starts at 0, so scan:0 is accepted above and code:0 is refused here.
  for (std::string_view bad : {"", "up", "UP", "F11", "F0", "Ctrl-Up", "ab", "code:0", "code:256",
                               "scan:", "scan:-1", "code:x", "Ctrl-home"}) {
    EXPECT_FALSE(KeyFromName(bad)) << bad;
  }
}

TEST(ScriptKeys, EveryKeystrokeHasANameThatReadsBackAsIt) {
  // Each number is tried in both members with the other at 0, so character keys and extended keys
  // are both covered, whether they have a name of their own or need the code: or scan: form.
  for (int n = 0; n < 256; ++n) {
    const auto value = static_cast<std::uint8_t>(n);
    for (const Keystroke key : {Keystroke{0, value}, Keystroke{value, 0}}) {
      if (key.code == 0 && key.scan == 0 && n != 0) continue;
      const std::string name = KeyName(key);
      const std::optional<Keystroke> back = KeyFromName(name);
      ASSERT_TRUE(back) << name;
      EXPECT_EQ(*back, key) << name;
    }
  }
  // A key with a name is written by that name, not by its number. A blank has to be spelled Space,
  // because a bare one would be trimmed and leave the key command without an argument.
  EXPECT_EQ(KeyName(ExtendedKey(119)), "Ctrl-Home");
  EXPECT_EQ(KeyName(CharKey(' ')), "Space");
  EXPECT_EQ(KeyName(CharKey('#')), "code:35");  // '#' would start a comment
  EXPECT_EQ(KeyName(CharKey('q')), "q");
}

struct Malformed {
  std::string_view script;
  std::string_view error;
};
// GoogleTest calls this to show a parameter. Printing the expected message keeps the test output
// readable, as some of the scripts hold control characters or bytes outside ASCII.
void PrintTo(const Malformed& m, std::ostream* os) {
  *os << m.error;
}

class ScriptErrors : public ::testing::TestWithParam<Malformed> {};

TEST_P(ScriptErrors, RefusedWithTheLineAndWhatIsWrong) {
  Script script;
  // The seed is a marker: a parser that stored values as it went, or reset the script before
  // finding the fault, would change it.
  script.seed = 77;  // left alone on failure
  std::string error;
  EXPECT_FALSE(ParseScript(GetParam().script, script, error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(script.seed, 77u);
  // The same file given as a demo is called one.
  EXPECT_FALSE(ParseScript(GetParam().script, script, error, ScriptKind::Demo));
  // Cuts the six letters of script and puts demo in their place, so script:2: seed given twice
  // becomes demo:2: seed given twice. Each message in the list must therefore begin with script.
  EXPECT_EQ(error, "demo" + std::string(GetParam().error.substr(6)));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptErrors,
    ::testing::Values(
        Malformed{"jump 3", "script:1: unknown command \"jump\""},
        Malformed{"wait 1\n\n# c\nKey Up", "script:4: unknown command \"Key\""},
        Malformed{"wait", "script:1: wait needs a whole number of milliseconds"},
        Malformed{"wait -5", "script:1: wait needs a whole number of milliseconds"},
        Malformed{"wait 1.5", "script:1: wait needs a whole number of milliseconds"},
        Malformed{"wait 10 20", "script:1: wait needs a whole number of milliseconds"},
        Malformed{"wait 4294967296",
                  "script:1: wait 4294967296 is out of range (0 to 4294967295 ms)"},
        Malformed{"wait 99999999999999",
                  "script:1: wait 99999999999999 is out of range (0 to 4294967295 ms)"},
        Malformed{"key", "script:1: key needs a key name"},
        Malformed{"key #", "script:1: key needs a key name"},
        Malformed{"key Up Down", "script:1: unknown key name \"Up Down\""},
        Malformed{"key Foo", "script:1: unknown key name \"Foo\""},
        Malformed{"key code:999", "script:1: key code:999 is out of range (code:1 to code:255)"},
        Malformed{"key code:0", "script:1: key code:0 is out of range (code:1 to code:255)"},
        Malformed{"key scan:256", "script:1: key scan:256 is out of range (scan:0 to scan:255)"},
        Malformed{"key code:-1", "script:1: unknown key name \"code:-1\""},
        Malformed{"text", "script:1: text needs at least one character"},
        Malformed{"text a\tb", "script:1: text cannot hold a tab"},
        Malformed{"text caf\xc3\xa9", "script:1: text can hold only printable ASCII characters"},
        Malformed{"shot", "script:1: shot needs a file name"},
        Malformed{"shot   # none", "script:1: shot needs a file name"},
        Malformed{"close now", "script:1: close takes no argument"},
        Malformed{"seed", "script:1: seed needs a whole number from 0 to 4294967295"},
        Malformed{"seed x1", "script:1: seed needs a whole number from 0 to 4294967295"},
        Malformed{"seed 4294967296", "script:1: seed 4294967296 is out of range (0 to 4294967295)"},
        Malformed{"seed 99999999999",
                  "script:1: seed 99999999999 is out of range (0 to 4294967295)"},
        Malformed{"seed -1", "script:1: seed needs a whole number from 0 to 4294967295"},
        Malformed{"seed 1\nseed 1", "script:2: seed given twice"},
        Malformed{"date 1990-5-7\ndate 1990-5-7", "script:2: date given twice"},
        Malformed{"date", "script:1: date needs a date Y-M-D from 1980-01-01 to 2099-12-31"},
        Malformed{"date 1990-02-30",
                  "script:1: date needs a date Y-M-D from 1980-01-01 to 2099-12-31"},
        Malformed{"date 1979-12-31",
                  "script:1: date needs a date Y-M-D from 1980-01-01 to 2099-12-31"},
        Malformed{"wait 1\x01", "script:1: control character in the line"},
        Malformed{std::string_view("key \0", 5), "script:1: control character in the line"},
        Malformed{"\xef\xbb\xbfwait 1", "script:1: unknown command \"\xef\xbb\xbfwait\""}));

TEST(ScriptWrite, ADemoWrittenOutReadsBackAsTheSameScript) {
  Script demo;
  demo.seed = 4000000000u;
  demo.date = ParseDate("1990-12-24");
  // Events at equal times, such as the two at 1732, must come out without a wait between them.
  // Scan 250 and the codes 200 and 35 take the numeric form.
  demo.events = {KeyAt(0, CharKey(13)),
                 KeyAt(1732, ExtendedKey(77)),
                 KeyAt(1732, CharKey('#')),
                 KeyAt(1733, CharKey(' ')),
                 KeyAt(90000, ExtendedKey(250)),
                 KeyAt(90001, CharKey(static_cast<char>(200))),
                 {Kind::Shot, 90001, {}, "x.png"},
                 {Kind::Close, 90002, {}, {}}};
  demo.endTime = 90500;
  const std::string text = FormatScript(demo);
  // Each wait is the gap to the event before it, for example 90000 - 1733 = 88267, and the closing
  // one runs from the last event to the end time: 90500 - 90002 = 498.
  EXPECT_EQ(text,
            "seed 4000000000\n"
            "date 1990-12-24\n"
            "key Enter\n"
            "wait 1732\n"
            "key Right\n"
            "key code:35\n"
            "wait 1\n"
            "key Space\n"
            "wait 88267\n"
            "key scan:250\n"
            "wait 1\n"
            "key code:200\n"
            "shot x.png\n"
            "wait 1\n"
            "close\n"
            "wait 498\n");
  EXPECT_EQ(Parse(text), demo);
  // An empty script has no seed, date, events or end time to state, so not even a wait 0 is
  // written.
  EXPECT_EQ(FormatScript(Script{}), "");

  // A pause longer than one wait line holds (a window left alone for 50 days) takes
  // several lines, and reads back as the same clock values.
  Script idle;
  // Two full waits make 8589934590, which leaves 1410065410 of the 10000000000 ms for the third
  // line. The parser refuses a larger single wait, so the writer has to split it.
  idle.events = {KeyAt(10000000000u, CharKey(13))};
  idle.endTime = 10000000005u;
  const std::string idleText = FormatScript(idle);
  EXPECT_EQ(idleText, "wait 4294967295\nwait 4294967295\nwait 1410065410\nkey Enter\nwait 5\n");
  EXPECT_EQ(Parse(idleText), idle);
}

TEST(ScriptLoad, FilesThatCannotBeReadOrAreTooLargeSayWhichAndWhy) {
  const std::string dir = testing_support::MakeTempDir();
  Script script;
  std::string error;
  EXPECT_FALSE(LoadScript(dir + "/missing.txt", ScriptKind::Script, script, error));
  EXPECT_EQ(error,
            "coilrush: cannot read the script " + dir + "/missing.txt: No such file or directory");
  // The kind passed in only changes the word in the message, here demo in place of script.
  EXPECT_FALSE(LoadScript(dir, ScriptKind::Demo, script, error));  // a folder
  EXPECT_EQ(error, "coilrush: cannot read the demo " + dir + ": Is a directory");
  // /dev/null opens and reads as empty, which would parse as a valid empty script, so it is the
  // file type that has to be checked.
  EXPECT_FALSE(LoadScript("/dev/null", ScriptKind::Script, script, error));
  EXPECT_EQ(error, "coilrush: cannot read the script /dev/null: not a regular file");

  testing_support::WriteFileBytes(dir + "/ok.txt", "seed 3\nwait 10\nkey a\n");
  ASSERT_TRUE(LoadScript(dir + "/ok.txt", ScriptKind::Script, script, error)) << error;
  EXPECT_EQ(script.seed, 3u);
  EXPECT_EQ(script.events.size(), 1u);

  // A file's faults are named by its path and line, as compilers name them.
  testing_support::WriteFileBytes(dir + "/bad.txt", "seed 3\nwait soon\n");
  EXPECT_FALSE(LoadScript(dir + "/bad.txt", ScriptKind::Demo, script, error));
  EXPECT_EQ(error, dir + "/bad.txt:2: wait needs a whole number of milliseconds");
  EXPECT_EQ(script.seed, 3u);  // left as it was

  // A huge file (of blank lines, which would parse) is refused rather than read whole.
  {
    // Seventeen blocks of 1 MB go just past the 16 MB limit. The enclosing braces matter: they
    // destroy the stream, and so flush and close the file, before LoadScript looks at its size.
    std::string blankLines(1 << 20, '\n');
    std::ofstream big(dir + "/big.txt", std::ios::binary);
    for (int i = 0; i < 17; ++i) big << blankLines;
  }
  EXPECT_FALSE(LoadScript(dir + "/big.txt", ScriptKind::Script, script, error));
  EXPECT_EQ(error, "coilrush: cannot read the script " + dir + "/big.txt: larger than 16 MB");
}

using ScriptLoadDeathTest = ::testing::Test;

// A named pipe that nobody writes to would block a reader for ever: it is refused at once.
// (The alarm ends the test if the load hangs.)
TEST_F(ScriptLoadDeathTest, APipeIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = testing_support::MakeTempDir() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The block runs in a child process, so neither the alarm nor _Exit touches the test runner. A
  // refusal exits with 0 and a load with 1; a hang ends by the alarm's signal, which is not an
  // exit with 0 either. The error goes to stderr because that is where the pattern is matched, and
  // the folder is left open in it as it differs from run to run.
  EXPECT_EXIT(
      {
        ::alarm(20);
        Script script;
        std::string error;
        const bool loaded = LoadScript(fifo, ScriptKind::Demo, script, error);
        std::fputs(error.c_str(), stderr);
        std::_Exit(loaded ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "^coilrush: cannot read the demo .*/fifo: not a regular file$");
}

}  // namespace

// A still picture in playback sleeps to the next key, to the demo's end, or at most the
// limit; a demo already over gives the next millisecond, so the host does not sleep.
TEST(ScriptPlayback, ADemoSleepsUntilItsNextEventOrItsEndAtMostTheLimit) {
  // Enter falls at 500, Esc at 1500 and the end at 1800.
  const Script demo = Parse("wait 500\nkey Enter\nwait 1000\nkey Esc\nwait 300\n");
  ASSERT_EQ(demo.endTime, 1800u);
  struct Case {
    std::size_t next;
    ClockMs now;
    ClockMs expected;
  };
  // next is the index of the first event not yet played, so 2 means that both keys are done. The
  // result is the nearer of the target and now + 200: at 1550 the end is 250 away, so 1750 is
  // given, while at 1700 the end at 1800 comes before 1900. From 1800 on the result is now + 1.
  const Case cases[] = {
      {0, 0, 200},      // the next key is further than the limit
      {0, 400, 500},    // the next key comes first
      {1, 1490, 1500},  // the second key
      {2, 1550, 1750},  // no key left: the end, not nearer than the limit
      {2, 1700, 1800},  // the end
      {2, 1800, 1801},  // the end has passed
      {2, 5000, 5001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DemoSleepUntil(demo, c.next, c.now, 200), c.expected) << c.next << " at " << c.now;
  }
}
