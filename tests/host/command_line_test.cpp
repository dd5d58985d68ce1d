// The host program's command line: what each option sets, the one line that says what is
// wrong with a command line, and which of several faults it names.
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The options are views, so the text behind them must outlive the call. The tests pass string
// literals, which last for the whole run.
bool Parse(const std::vector<std::string_view>& args, CommandLine& commandLine,
           std::string& error) {
  // The vector has to be turned into a span by hand. The span borrows the vector's storage, and
  // the reference argument keeps that alive until the parse returns.
  return ParseCommandLine(std::span<const std::string_view>(args), commandLine, error);
}

// Parses a line that must be accepted and hands back the result for the caller to check field by
// field. It returns a value, so the ASSERT macros, which leave with a plain return, cannot be used
// here. After an unexpected refusal the test goes on with whatever the struct then holds.
CommandLine Accepted(const std::vector<std::string_view>& args) {
  CommandLine commandLine;
  std::string error;
  EXPECT_TRUE(Parse(args, commandLine, error)) << error;
  return commandLine;
}

// One row of a refusal table: the arguments as the shell would split them, and the complete
// message expected. The message is compared as a whole, so any change of wording in the parser
// must be made in the rows too.
struct Refused {
  std::vector<std::string_view> args;
  std::string error;
};

// Takes the table by reference to an array so that N is deduced and the loop knows where it ends.
// Rows can be added without keeping a count.
template <std::size_t N>
void ExpectRefused(const Refused (&cases)[N]) {
  for (const Refused& c : cases) {
    // Both are fresh for each row, so a message or field left by one row cannot satisfy the next.
    CommandLine commandLine;
    // A mark to be found again after the refusal. No row gives 77 as a seed, so any write shows:
    // in `--seed 1 --seed 2` a parser that stored values while reading would leave 1 here,
    // although it refuses the second option.
    commandLine.seed = 77;
    std::string error;
    std::string args;
    // Joins the arguments only to label a failure. Each gets a blank in front, so an empty
    // argument shows as a lone trailing blank.
    for (const std::string_view a : c.args) args += " " + std::string(a);
    // EXPECT rather than ASSERT, so one wrong row does not hide the results of those after it.
    EXPECT_FALSE(Parse(c.args, commandLine, error)) << args;
    EXPECT_EQ(error, c.error) << args;
    EXPECT_EQ(commandLine.seed, 77u) << args << ": a refused command line sets nothing";
  }
}

// The rows also fix how a value is found. An empty value counts as missing for `--seed=` and for
// `--seed ""`, so neither message has a "not ..." part. The argument after `--seed` is taken as
// its value even if it looks like an option, as with `--seed --date`. A switch refuses even an
// empty value, as `--headless=` shows.
TEST(CommandLineParse, EachFaultHasItsOwnLine) {
  const Refused cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus=3"}, "unknown option --bogus=3"},
      {{"play"}, "unknown option play"},
      {{"--seed"}, "--seed needs a whole number from 0 to 4294967295"},
      {{"--seed="}, "--seed needs a whole number from 0 to 4294967295"},
      {{"--seed", ""}, "--seed needs a whole number from 0 to 4294967295"},
      {{"--seed", "x"}, "--seed needs a whole number from 0 to 4294967295, not x"},
      {{"--seed", "-1"}, "--seed needs a whole number from 0 to 4294967295, not -1"},
      {{"--seed", "--date"}, "--seed needs a whole number from 0 to 4294967295, not --date"},
      {{"--seed", "4294967296"}, "--seed 4294967296 is out of range (0 to 4294967295)"},
      {{"--seed", "1", "--seed", "2"}, "--seed given twice"},
      {{"--seed=1", "--seed", "1"}, "--seed given twice"},
      {{"--date", "1990-02-30"},
       "--date needs a date Y-M-D from 1980-01-01 to 2099-12-31, not 1990-02-30"},
      {{"--date=today"}, "--date needs a date Y-M-D from 1980-01-01 to 2099-12-31, not today"},
      {{"--simulate-failure", "disk"},
       "--simulate-failure needs driver, gothic, small or graph, not disk"},
      {{"--record"}, "--record needs the demo file to write"},
      {{"--playback="}, "--playback needs a demo file or a replay link"},
      {{"--script"}, "--script needs a script file"},
      {{"--audio-out"}, "--audio-out needs the sound file to write"},
      {{"--dir"}, "--dir needs a folder"},
      {{"--dir", "a", "--dir", "b"}, "--dir given twice"},
      {{"--verify"}, "--verify needs a demo file or a replay link"},
      {{"--replay-link"}, "--replay-link needs a demo file or a replay link"},
      {{"--base"}, "--base needs the page's address"},
      {{"--date"}, "--date needs a date Y-M-D from 1980-01-01 to 2099-12-31"},
      {{"--simulate-failure="}, "--simulate-failure needs driver, gothic, small or graph"},
      {{"-h", "--help"}, "--help given twice"},
      {{"-h=1"}, "unknown option -h=1"},
      {{"-x"}, "unknown option -x"},
      {{"--no-replays=yes"}, "--no-replays takes no value"},
      {{"--fullscreen=1"}, "--fullscreen takes no value"},
      {{"--headless="}, "--headless takes no value"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--version=1"}, "--version takes no value"},
      {{"--user-dir=yes"}, "--user-dir takes no value"},
      {{"--help", "--bogus"}, "unknown option --bogus"},
      {{"--user-dir", "--dir", "d"}, "--user-dir and --dir cannot be used together"},
      {{"--base", "https://example.org/"}, "--base goes with --replay-link"},
      {{"--verify", "d.txt", "--base", "https://example.org/"}, "--base goes with --replay-link"},
      {{"--replay-link", "d.txt", "--base", "page.html#x"},
       "--base needs the page's address, without '#', blanks or control characters"},
      {{"--replay-link", "d.txt", "--base", "my page.html"},
       "--base needs the page's address, without '#', blanks or control characters"},
      {{"--replay-link", "d.txt", "--base", "page\x7f"},
       "--base needs the page's address, without '#', blanks or control characters"},
      {{"--verify", "d.txt", "--seed", "1"}, "--verify cannot be used with --seed"},
      {{"--verify", "d.txt", "--date", "1990-5-7"}, "--verify cannot be used with --date"},
      {{"--verify", "d.txt", "--headless"}, "--verify cannot be used with --headless"},
      {{"--verify", "d.txt", "--replay-link", "d.txt"},
       "--verify cannot be used with --replay-link"},
      {{"--replay-link", "d.txt", "--verify", "d.txt"},
       "--verify cannot be used with --replay-link"},
      {{"--replay-link", "d.txt", "--record", "r.txt"},
       "--replay-link cannot be used with --record"},
      {{"--replay-link", "d.txt", "--simulate-failure", "graph"},
       "--replay-link cannot be used with --simulate-failure"},
      {{"--verify", "d.txt", "--no-replays"}, "--verify cannot be used with --no-replays"},
      {{"--verify", "d.txt", "--audio-out", "a.wav"}, "--verify cannot be used with --audio-out"},
      {{"--headless"}, "--headless needs --script FILE"},
      {{"--headless", "--audio-out", "a.wav"}, "--headless needs --script FILE"},
      {{"--headless", "--script", "s.txt", "--fullscreen"},
       "--fullscreen, --record, --playback, --no-replays and --daily are for the window, not "
       "--headless"},
      {{"--headless", "--script", "s.txt", "--no-replays"},
       "--fullscreen, --record, --playback, --no-replays and --daily are for the window, not "
       "--headless"},
      {{"--headless", "--script", "s.txt", "--playback", "d.txt"},
       "--fullscreen, --record, --playback, --no-replays and --daily are for the window, not "
       "--headless"},
      {{"--script", "s.txt"}, "--script and --audio-out go with --headless"},
      {{"--audio-out", "a.wav"}, "--script and --audio-out go with --headless"},
      {{"--record", "a.txt", "--playback", "d.txt"},
       "--record and --playback cannot be used together"},
      {{"--export-key"}, "--export-key needs the key file to write"},
      {{"--import-key", ""}, "--import-key needs a key file"},
      {{"--export-key", "k", "--import-key", "k"}, "--export-key cannot be used with --import-key"},
      {{"--import-key", "k", "--submit", "d.txt", "--name", "A"},
       "--submit cannot be used with --import-key"},
      {{"--export-key", "k", "--seed", "1"}, "--export-key cannot be used with --seed"},
      {{"--import-key", "k", "--fullscreen"}, "--import-key cannot be used with --fullscreen"},
      {{"--export-key", "k", "--name", "A"}, "--export-key cannot be used with --name"},
      {{"--submit"}, "--submit needs a demo file or a replay link"},
      {{"--submit", "d.txt"}, "--submit needs --name NAME"},
      {{"--submit", "d.txt", "--name"}, "--name needs the name for the world Hall of Fame"},
      {{"--name", "ANNA"}, "--name goes with --submit"},
      {{"--server", "http://127.0.0.1:8080/"}, "--server goes with --submit"},
      {{"--submit", "d.txt", "--name", "A", "--seed", "1"}, "--submit cannot be used with --seed"},
      {{"--submit", "d.txt", "--name", "A", "--headless"},
       "--submit cannot be used with --headless"},
      {{"--verify", "d.txt", "--name", "A"}, "--verify cannot be used with --name"},
      {{"--submit", "d.txt", "--name", "A", "--server", "ftp://example.org/"},
       "--server needs the server's address, http://... or https://..., not ftp://example.org/"},
      {{"--submit", "d.txt", "--name", "A", "--server", "https://example.org/#top"},
       "--server needs the server's address, http://... or https://..., not "
       "https://example.org/#top"},
      {{"--daily", "--seed", "1"}, "--daily cannot be used with --seed"},
      {{"--daily", "--date", "1990-5-7"}, "--daily cannot be used with --date"},
      {{"--daily", "--playback", "d.txt"}, "--daily cannot be used with --playback"},
      {{"--daily=1"}, "--daily takes no value"},
  };
  ExpectRefused(cases);
}

// Where several things are wrong, the line names the same one whatever else is there.
TEST(CommandLineParse, OfSeveralFaultsTheFirstRuleNamesOne) {
  // The rows pin an order of checks. Faults in single options come first, in the order of the
  // arguments: swapping `--bogus` and `--seed x` swaps the message. Only then come the rules of
  // combination, whose order is fixed and not that of the arguments: `--verify v --fullscreen
  // --replay-link r` names `--replay-link`, although `--fullscreen` stands before it. Moving a
  // check in the parser can therefore change these messages while each line is still refused.
  const Refused cases[] = {
      {{"--bogus", "--seed", "x"}, "unknown option --bogus"},
      {{"--seed", "x", "--bogus"}, "--seed needs a whole number from 0 to 4294967295, not x"},
      {{"--help", "--seed", "1", "--seed", "2"}, "--seed given twice"},
      {{"--user-dir", "--dir", "d", "--base", "u", "--verify", "v", "--seed", "1"},
       "--user-dir and --dir cannot be used together"},
      {{"--verify", "v", "--base", "u", "--seed", "1"}, "--base goes with --replay-link"},
      {{"--verify", "v", "--fullscreen", "--replay-link", "r"},
       "--verify cannot be used with --replay-link"},
      {{"--verify", "v", "--no-replays", "--playback", "p"},
       "--verify cannot be used with --playback"},
      {{"--verify", "v", "--simulate-failure", "graph", "--headless"},
       "--verify cannot be used with --headless"},
      {{"--replay-link", "r", "--seed", "1", "--audio-out", "a.wav"},
       "--replay-link cannot be used with --audio-out"},
      {{"--headless", "--record", "d.txt"}, "--headless needs --script FILE"},
      {{"--record", "a.txt", "--playback", "d.txt", "--script", "s.txt"},
       "--script and --audio-out go with --headless"},
  };
  ExpectRefused(cases);
}

// An empty line is valid and must leave each field checked here at its default, which later code
// can then read as "not given".
TEST(CommandLineParse, NothingIsTheGameInAWindow) {
  const CommandLine c = Accepted({});
  EXPECT_EQ(c.mode, CommandLine::Mode::Window);
  EXPECT_FALSE(c.fullscreen);
  EXPECT_FALSE(c.noReplays);
  EXPECT_FALSE(c.userDir);
  EXPECT_FALSE(c.seed);
  EXPECT_FALSE(c.date);
  // An empty path can stand for an option that was not given, since the parser refuses a missing
  // file name instead of storing an empty one.
  EXPECT_TRUE(c.recordPath.empty());
  EXPECT_TRUE(c.playbackPath.empty());
  EXPECT_TRUE(c.dir.empty());
  EXPECT_EQ(c.simulatedFailure, StartupFailure::None);
}

// Values come both as `--name=value` and as the next argument, mixed within one line. Each call
// assigns a whole new CommandLine to c, so nothing from an earlier block can make a later check
// pass.
TEST(CommandLineParse, EveryOptionSetsItsOwnFieldInEitherForm) {
  // The blank in `--dir=x y` is part of a single argument and must survive, and the date is given
  // without leading zeros.
  CommandLine c = Accepted({"--fullscreen", "--record", "d.txt", "--seed=5", "--date", "1990-5-7",
                            "--dir=x y", "--simulate-failure", "small"});
  EXPECT_EQ(c.mode, CommandLine::Mode::Window);
  EXPECT_TRUE(c.fullscreen);
  EXPECT_EQ(c.recordPath, "d.txt");
  EXPECT_EQ(c.seed, 5u);
  // ASSERT, because the lines below reach through the date and must not run when there is none.
  ASSERT_TRUE(c.date);
  EXPECT_EQ(c.date->year, 1990);
  EXPECT_EQ(c.date->month, 5);
  EXPECT_EQ(c.date->day, 7);
  // The weekday is not in the argument, so the parser has to supply it. 1 January 1990 was a
  // Monday, and 7 May is 126 days later, exactly 18 weeks.
  EXPECT_EQ(c.date->dayOfWeek, 1);  // a Monday
  EXPECT_EQ(c.dir, "x y");
  EXPECT_EQ(c.simulatedFailure, StartupFailure::SmallFont);

  // A demo can be given as link text, and its own `=` and `#` must arrive unchanged. The seed is
  // the largest accepted one; the refusal table has the next number, 4294967296.
  c = Accepted({"--playback", "#demo=abc", "--no-replays", "--user-dir", "--seed", "4294967295"});
  EXPECT_EQ(c.mode, CommandLine::Mode::Window);
  EXPECT_EQ(c.playbackPath, "#demo=abc");
  EXPECT_TRUE(c.noReplays);
  EXPECT_TRUE(c.userDir);
  EXPECT_EQ(c.seed, 4294967295u);

  // `--headless` comes last, after two options that are refused without it. The rules of
  // combination can therefore be applied only once the whole line has been read.
  c = Accepted(
      {"--audio-out=a.wav", "--script", "s.txt", "--headless", "--simulate-failure=graph"});
  EXPECT_EQ(c.mode, CommandLine::Mode::Headless);
  EXPECT_EQ(c.scriptPath, "s.txt");
  EXPECT_EQ(c.audioOutPath, "a.wav");
  EXPECT_EQ(c.simulatedFailure, StartupFailure::InitGraph);

  // The folder options are still allowed with `--verify`, unlike the seed, the date and the
  // window's options.
  c = Accepted({"--verify", "d.txt", "--dir", "here"});
  EXPECT_EQ(c.mode, CommandLine::Mode::Verify);
  EXPECT_EQ(c.demoPath, "d.txt");
  EXPECT_EQ(c.dir, "here");

  // `--base` may stand before the `--replay-link` it belongs to. The demo goes into the same field
  // as for `--verify` and `--submit`, so only the mode tells what is to be done with it.
  c = Accepted({"--base=https://example.org/coilrush/", "--replay-link", "x#demo=1", "--user-dir"});
  EXPECT_EQ(c.mode, CommandLine::Mode::ReplayLink);
  EXPECT_EQ(c.demoPath, "x#demo=1");
  EXPECT_EQ(c.linkBase, "https://example.org/coilrush/");
  EXPECT_TRUE(c.userDir);

  // `--name` and `--server` are accepted on either side of `--submit`, and the blank inside the
  // name is kept.
  c = Accepted({"--name", "ANNA B", "--submit", "x#demo=1", "--server=https://example.org/hof/",
                "--user-dir"});
  EXPECT_EQ(c.mode, CommandLine::Mode::Submit);
  EXPECT_EQ(c.demoPath, "x#demo=1");
  EXPECT_EQ(c.submitName, "ANNA B");
  EXPECT_EQ(c.serverUrl, "https://example.org/hof/");
  EXPECT_TRUE(c.userDir);
  // The server is optional. Without it the field stays empty, and the parser fills in no address
  // of its own.
  EXPECT_TRUE(Accepted({"--submit", "d.txt", "--name", "A"}).serverUrl.empty());

  // Export and import share keyPath, so the mode alone decides whether that file is written or
  // read.
  c = Accepted({"--export-key", "my key", "--user-dir"});
  EXPECT_EQ(c.mode, CommandLine::Mode::ExportKey);
  EXPECT_EQ(c.keyPath, "my key");
  EXPECT_TRUE(c.userDir);
  c = Accepted({"--dir", "d", "--import-key=k.txt"});
  EXPECT_EQ(c.mode, CommandLine::Mode::ImportKey);
  EXPECT_EQ(c.keyPath, "k.txt");
  EXPECT_EQ(c.dir, "d");

  // `--daily` is a flag on the window mode and not a mode of its own, so recording and full screen
  // still go with it.
  c = Accepted({"--daily", "--record", "d.txt", "--fullscreen"});
  EXPECT_EQ(c.mode, CommandLine::Mode::Window);
  EXPECT_TRUE(c.daily);
  // The parser must leave the seed unset here, and it refuses an explicit `--seed` beside
  // `--daily`, so the two can never compete.
  EXPECT_FALSE(c.seed) << "main takes the day's";
  EXPECT_FALSE(Accepted({}).daily);

  // The words on the command line differ from the names of the enumerators, so each pair is
  // checked. std::pair turns the literals into plain pointers, which gives all four pairs one
  // type, as the braced list needs.
  for (const auto& [name, failure] : {std::pair{"driver", StartupFailure::Driver},
                                      std::pair{"gothic", StartupFailure::GothicFont},
                                      std::pair{"small", StartupFailure::SmallFont},
                                      std::pair{"graph", StartupFailure::InitGraph}}) {
    EXPECT_EQ(Accepted({"--simulate-failure", name}).simulatedFailure, failure) << name;
  }
}

// The precedence covers combinations only. A fault in a single option is still reported, as the
// refusal rows `--help --bogus` and `--help --seed 1 --seed 2` show.
TEST(CommandLineParse, HelpAndVersionWinOverEveryRuleOfCombination) {
  EXPECT_EQ(Accepted({"--version"}).mode, CommandLine::Mode::Version);
  EXPECT_EQ(Accepted({"--help"}).mode, CommandLine::Mode::Help);
  EXPECT_EQ(Accepted({"-h"}).mode, CommandLine::Mode::Help);
  // Help also wins over version, here although `--version` comes first.
  EXPECT_EQ(Accepted({"--version", "--help"}).mode, CommandLine::Mode::Help);
  // Without `--help` this pair of folder options would be refused.
  EXPECT_EQ(Accepted({"--help", "--user-dir", "--dir", "d"}).mode, CommandLine::Mode::Help);
  EXPECT_EQ(Accepted({"--version", "--headless", "--verify", "v"}).mode,
            CommandLine::Mode::Version);
}

TEST(CommandLineUsage, NamesEveryOptionWithItsValue) {
  const std::string usage = UsageText();
  EXPECT_TRUE(usage.starts_with("Usage:\n")) << usage;
  // Each entry is looked for as one unbroken piece of text, so the blanks, brackets and grouping
  // count: splitting the `--headless` entry over two lines would fail the test, while the
  // explanations around it may change freely.
  for (const char* option :
       {"--fullscreen", "--record FILE", "--no-replays", "--playback DEMO",
        "--headless --script FILE [--audio-out FILE.wav]", "--verify DEMO",
        "--replay-link DEMO [--base URL]", "-h | --help | --version", "--seed N", "--date Y-M-D",
        "--user-dir", "--dir DIR", "--simulate-failure STEP", "--daily",
        "--submit DEMO --name NAME [--server URL]", "--export-key FILE", "--import-key FILE"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // Lines fit a terminal of 80 columns.
  std::size_t start = 0;
  // Walks the text line by line, with start on the first character of the current line. For
  // "Usage:\n" end is 6, the length is 6 and the next start is 7. After the final line end start
  // equals the size, and the loop stops.
  while (start < usage.size()) {
    const std::size_t end = usage.find('\n', start);
    // This must be an ASSERT. If no line end were found, end + 1 would wrap round to 0 and the
    // loop would start again from the top for ever.
    ASSERT_NE(end, std::string::npos) << "the usage ends with a line end";
    // The line end itself is not counted, so a line of exactly 80 characters passes.
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
