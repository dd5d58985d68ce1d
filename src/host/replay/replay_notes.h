// The notes a recorded demo carries in comment lines, besides its keys. Being comments,
// they change nothing for a reader that does not know them.
//
//   # table rank=1 score=" 1104" level=" 2" name="ANNA                " date="2026/12/20"
//       ten lines: the Hall of Fame the session started from (a replay starts from it too)
//   # result game=1 points=1104 level=2 rats=23 length=380 end=died hof=yes picture=HEX
//       one line per game, written when the game's result is settled
//   # end games=2 picture=HEX
//       the session ended (the program ended, not killed): every game has its line, and
//       the final picture
//   # daily day=2026-12-20
//       the session is the daily game of that day (daily_game.h)
//
// A comment is a note when its first word is table, result, end or daily and its second
// begins with rank=, game=, games= or day=; any other comment is free text. A note that is not well
// formed makes the demo malformed. Texts are in double quotes, with \" \\ and \xHH for
// anything that is not printable ASCII.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halloffame/score_file.h"
#include "host/replay/game_watch.h"
#include "host/replay/script.h"
#include "pc/services.h"

struct TableNote {
  std::string score, level, name, date;  // the entry's four texts
  bool operator==(const TableNote&) const = default;
};

struct SessionEnd {
  int games = 0;
  std::uint64_t picture = 0;
  bool operator==(const SessionEnd&) const = default;
};

struct ReplayNotes {
  // Entries 1..10 at 0..9; none when the demo has no table lines.
  std::optional<std::array<TableNote, HallOfFameSize>> table;
  std::vector<GameResult> results;  // in game order
  std::optional<SessionEnd> end;
  std::optional<CalendarDate> daily;  // the day, when it is a daily session
  bool operator==(const ReplayNotes&) const = default;
};

// The notes of a demo's text. False with `error` ("SOURCE:LINE: what is wrong", SOURCE
// being where the text came from) when a note is malformed, repeated or out of order.
bool ParseReplayNotes(std::string_view text, ReplayNotes& notes, std::string& error,
                      std::string_view source = "demo");
// A demo's script and its notes, in one pass over its text; with `limits`, a demo beyond
// them is refused too. False with `error` ("SOURCE:LINE: what is wrong"; by default
// "demo:LINE: ...").
bool ParseDemo(std::string_view text, Script& demo, ReplayNotes& notes, std::string& error,
               const DemoLimits* limits = nullptr, std::string_view source = {});

// "game=1 points=1104 level=2 rats=23 length=380 end=died hof=yes picture=..." (no newline).
std::string ResultFields(const GameResult& result);
// The note lines, each ending in a newline.
std::string ResultNote(const GameResult& result);
std::string TableNotes();  // of the Hall of Fame table as the game holds it now
std::string EndNote(const SessionEnd& end);
std::string DailyNote(const CalendarDate& day);

// The score file a replay starts from: the table's lines as the game writes them.
std::string ScoreFileOfTable(const std::array<TableNote, HallOfFameSize>& table);

// Where a replay's results differ from the demo's notes, one message per game ("game 2:
// points 1104 in the demo, 1094 in the replay"); empty when they agree. A demo with an
// end note must have exactly the replay's games; one without (a session that was killed)
// is checked as far as its results go.
std::vector<std::string> CompareResults(const ReplayNotes& demo,
                                        const std::vector<GameResult>& replay,
                                        std::uint64_t finalPicture);

std::string HashText(std::uint64_t hash);  // 16 lower-case hex digits
