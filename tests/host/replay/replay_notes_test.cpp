// The notes of a recorded demo: the table it started from comes back byte for byte as the
// game reads it, results and the end note round-trip, malformed notes are refused with
// their line, free comments stay comments, and the comparison names each difference.
#include "host/replay/replay_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halloffame/score_file.h"
#include "support/test_support.h"

namespace {

// Checks the notes a recorded demo carries in its comment lines: they are written as text, parsed
// back and compared as values, and the results are then held against those of a replay. Notes
// share one text with the script's commands, so several tests mix the two. Each sample result gets
// a picture made of a fixed base plus its game number, so game 1 ends in cdf0 and no two games
// share a picture. The table test edits the global HallOfFame directly, then clears and reloads
// it, so its steps depend on their order.
GameResult Result(int game, std::uint16_t points, GameEnd end, bool hof) {
  GameResult result;
  result.game = game;
  result.points = points;
  result.level = 3;
  result.rats = 41;
  result.length = 212;
  result.end = end;
  result.hallOfFame = hof;
  result.picture = 0x0123456789abcdefULL + static_cast<std::uint64_t>(game);
  return result;
}

TEST(ReplayNotes, TheTableComesBackAsTheGameReadsIt) {
  // Odd texts a score file can hold: quotes, a backslash, a lone LF, 8-bit characters,
  // empty and full-length fields.
  const std::string file =
      testing_support::ReadFileBytes(std::string(COILRUSH_FIXTURES) + "/scorefiles/full_table.sco");
  LoadHallOfFameFromBytes({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
  // HallOfFame counts its entries from 1 and the parsed table from 0, so this name is looked up
  // below as (*notes.table)[1].
  HallOfFame[2].nameText.Assign("say \"hi\" \\ \n\xe9t\xe9");
  HallOfFame[3].scoreText.Assign("");
  HallOfFame[4].nameText.Assign("ABCDEFGHIJKLMNOPQRST");
  // Taken after the edits and before any parsing, this image is the reference for both comparisons
  // below.
  const std::string image = ScoreFileImage();

  ReplayNotes notes;
  std::string error;
  // The table notes stand between two commands, as in a real demo; the notes parser has to pass
  // over seed and wait without complaint.
  ASSERT_TRUE(ParseReplayNotes("seed 1\n" + TableNotes() + "wait 5\n", notes, error)) << error;
  ASSERT_TRUE(notes.table.has_value());
  EXPECT_EQ((*notes.table)[1].name, "say \"hi\" \\ \n\xe9t\xe9");
  EXPECT_EQ(ScoreFileOfTable(*notes.table), image);
  // Emptying the global table makes the last comparison depend on what is rebuilt from the notes;
  // without it, entries left over from the setup could satisfy it.
  ClearHallOfFame();
  const std::string again = ScoreFileOfTable(*notes.table);
  LoadHallOfFameFromBytes({reinterpret_cast<const std::uint8_t*>(again.data()), again.size()});
  EXPECT_EQ(ScoreFileImage(), image);
}

TEST(ReplayNotes, ResultsAndTheEndRoundTrip) {
  // The games are numbered 1 to 5 without a gap because the parser refuses a result out of
  // sequence. Together they cover the four ways a game can end, both hall-of-fame answers and the
  // points limits 0 and 65535.
  const std::vector<GameResult> results = {
      Result(1, 1104, GameEnd::Died, true), Result(2, 65535, GameEnd::Died, false),
      Result(3, 0, GameEnd::Quit, false), Result(4, 7, GameEnd::Closed, false),
      Result(5, 8, GameEnd::Unfinished, false)};
  std::string text = "seed 1\n# free text\n";
  for (const GameResult& result : results) text += "wait 10\nkey Up\n" + ResultNote(result);
  // The end note states the number of games, which has to fit the five results above, and a
  // picture with its top bit set, so all 16 hex digits are exercised.
  text += EndNote({5, 0xfedcba9876543210ULL});
  EXPECT_NE(text.find("# result game=1 points=1104 level=3 rats=41 length=212 end=died hof=yes "
                      "picture=0123456789abcdf0\n"),
            std::string::npos);
  ReplayNotes notes;
  std::string error;
  ASSERT_TRUE(ParseReplayNotes(text, notes, error)) << error;
  EXPECT_EQ(notes.results, results);
  ASSERT_TRUE(notes.end.has_value());
  EXPECT_EQ(*notes.end, (SessionEnd{5, 0xfedcba9876543210ULL}));
  // A demo without table notes leaves the table unset, which is different from a table of empty
  // entries.
  EXPECT_FALSE(notes.table.has_value());
}

TEST(ReplayNotes, MalformedNotesAreRefusedWithTheirLine) {
  // The text begins with the six characters game=1, so good.substr(6) leaves the other fields and
  // lets a case put another game number in front.
  const std::string good =
      "game=1 points=5 level=1 rats=0 length=50 end=died hof=no "
      "picture=0000000000000000";
  // The score fills the five characters the field may hold, and its leading blanks must survive
  // parsing.
  const std::string entry = "score=\"  100\" level=\" 1\" name=\"A\" date=\"1990/05/07\"";
  std::string table;
  for (int rank = 1; rank <= 10; ++rank) {
    table += "# table rank=" + std::to_string(rank) + " " + entry + "\n";
  }
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"seed 1\n# result game=1 points=5\n", "demo:2: result note: no level="},
      {"# result " + good + " points=6\n", "demo:1: result note: points= given twice"},
      {"# result game=1 points=x level=1 rats=0 length=50 end=died hof=no picture=0\n",
       "demo:1: result note: points= needs a whole number up to 65535"},
      {"# result game=1 points=70000 level=1 rats=0 length=50 end=died hof=no picture=0\n",
       "needs a whole number up to 65535"},
      {"# result game=1 points=5 level=1 rats=0 length=50 end=won hof=no "
       "picture=0000000000000000\n",
       "end= needs died, quit, closed or unfinished"},
      {"# result game=1 points=5 level=1 rats=0 length=50 end=died hof=maybe "
       "picture=0000000000000000\n",
       "hof= needs yes or no"},
      {"# result game=1 points=5 level=1 rats=0 length=50 end=died hof=no picture=12\n",
       "picture= needs 16 hex digits"},
      {"\n# result game=2" + good.substr(6) + "\n", "demo:2: result note: game=2 where game=1"},
      {"# end games=0 picture=0000000000000000\n# result " + good + "\n",
       "demo:2: a result after the end note"},
      {"# end games=0 picture=0000000000000000\n# end games=0 picture=0000000000000000\n",
       "demo:2: end note given twice"},
      {"# table rank=1 " + entry + "\n# table rank=1 " + entry + "\n",
       "demo:2: table note: rank=1 given twice"},
      {"seed 1\n# table rank=1 " + entry + "\n# table rank=2 " + entry + "\n",
       "demo:2: the table notes hold 2 of the 10 entries"},
      {"# table rank=11 " + entry + "\n", "rank= needs a number from 1 to 10"},
      {"# table rank=1 score=\"123456\" level=\"\" name=\"\" date=\"\"\n",
       "score= holds at most 5 characters"},
      {"# table rank=1 score=\"1\" level=\"\" name=\"a\\x0db\" date=\"\"\n",
       "name= cannot hold \\x0d or \\x1a"},
      {"# table rank=1 score=\"1\" level=\"\" name=\"a\\qb\" date=\"\"\n", "unknown escape \\q"},
      {"# table rank=1 score=\"1\" level=\"\" name=\"ab date=\"\"\n",
       "a quoted text must be followed by a blank"},
      {"# table rank=1 score=\"1\" level=\"\" name=\"ab\n", "a quoted text has no closing quote"},
      {"# table rank=1 score=\"1\" level=\"\" name=\"\\x4\" date=\"\"\n",
       "\\x must be followed by two hex digits"},
      {"# result game=1 points", "a field must be written key=value"},
  };
  for (const Case& c : cases) {
    ReplayNotes notes;
    std::string error;
    EXPECT_FALSE(ParseReplayNotes(c.text, notes, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n -> " << error;
  }
  // Comments that only begin like notes are free text; a well-formed table is taken.
  ReplayNotes notes;
  std::string error;
  // The last look-alike has a malformed points field, but it follows a command on the same line,
  // so it is not taken as a note and cannot fail the parse.
  ASSERT_TRUE(
      ParseReplayNotes("# result of my best try\n# end of level 1\n# table of the scores\n"
                       "key Up # result game=1 points=x\n" +
                           table,
                       notes, error))
      << error;
  EXPECT_TRUE(notes.results.empty());
  EXPECT_FALSE(notes.end.has_value());
  ASSERT_TRUE(notes.table.has_value());
  EXPECT_EQ((*notes.table)[9].score, "  100");
}

TEST(ReplayNotes, TheComparisonNamesEachDifference) {
  ReplayNotes demo;
  demo.results = {Result(1, 1104, GameEnd::Died, true), Result(2, 40, GameEnd::Died, false)};
  std::vector<GameResult> replay = demo.results;
  // Without an end note the demo states no final picture, so the 0 passed here has nothing to be
  // compared with.
  EXPECT_TRUE(CompareResults(demo, replay, 0).empty());

  replay[1].points = 30;
  replay[1].end = GameEnd::Unfinished;
  std::vector<std::string> differences = CompareResults(demo, replay, 0);
  // Two fields differ, but they belong to one game, so they are joined with a semicolon into a
  // single entry.
  ASSERT_EQ(differences.size(), 1u);
  EXPECT_EQ(differences[0],
            "game 2: points 40 in the demo, 30 in the replay; end died in the demo, unfinished in "
            "the replay");

  // A killed session's demo is checked as far as its results go; a replay that ends
  // before one of them disagrees.
  replay = demo.results;
  replay.push_back(Result(3, 0, GameEnd::Unfinished, false));
  EXPECT_TRUE(CompareResults(demo, replay, 0).empty());
  // Only game 1 is left, so game 2 of the demo has no counterpart and is quoted from the demo's
  // side.
  replay.resize(1);
  differences = CompareResults(demo, replay, 0);
  ASSERT_EQ(differences.size(), 1u);
  EXPECT_TRUE(differences[0].starts_with("game 2: in the demo (game=2 points=40"))
      << differences[0];

  // With the end note: exactly its games, and its final picture.
  demo.end = SessionEnd{2, 77};
  replay = demo.results;
  EXPECT_TRUE(CompareResults(demo, replay, 77).empty());
  replay.push_back(Result(3, 0, GameEnd::Quit, false));
  differences = CompareResults(demo, replay, 78);
  // The extra game counts twice, once by itself and once in the number of games; the picture comes
  // last. 77 and 78 are 4d and 4e in hex, padded to 16 digits in the message.
  ASSERT_EQ(differences.size(), 3u);
  EXPECT_TRUE(differences[0].starts_with("game 3: in the replay (")) << differences[0];
  EXPECT_EQ(differences[1], "the session: 2 games in the demo, 3 in the replay");
  EXPECT_EQ(differences[2],
            "the final picture: 000000000000004d in the demo, 000000000000004e in the replay");
}

}  // namespace
