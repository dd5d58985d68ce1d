// Scripts and demos, one text format: one command per line, `#` starts a comment.
//   seed N | date Y-M-D | wait MS | key NAME | text CHARS | shot PATH | close
// Read by the headless host (--script) and the desktop host (--playback); written by the
// desktop host's --record. Every key carries the script time at which it becomes
// available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.h"

// One wait line holds a 32-bit number of milliseconds; a longer pause is several waits.
inline constexpr ClockMs MaxWaitMs = UINT32_MAX;

struct ScriptEvent {
  enum class Kind { Key, Shot, Close };
  Kind kind = Kind::Key;
  ClockMs at = 0;    // script time, ms
  Keystroke key;     // Kind::Key
  std::string path;  // Kind::Shot
  bool operator==(const ScriptEvent&) const = default;
};

struct Script {
  std::optional<std::uint32_t> seed;
  std::optional<CalendarDate> date;  // dayOfWeek filled in
  std::vector<ScriptEvent> events;   // in the order of the lines, so in time order
  ClockMs endTime = 0;               // the script's time after its last line
  bool operator==(const Script&) const = default;
};

// What a file of this format is given as: a script (--script, ?script=) or a demo
// (--playback, ?demo=). Messages call it so.
enum class ScriptKind { Script, Demo };
std::string_view ScriptKindName(ScriptKind kind);  // "script" or "demo"

// Takes the comment lines of a text as it is parsed: those whose first character after
// blanks is '#', with what follows the '#'.
class CommentReader {
 public:
  virtual ~CommentReader() = default;
  // False with `what` set refuses the text at that line.
  virtual bool Comment(std::size_t line, std::string_view text, std::string& what) = 0;
};

// The most a demo may hold for --verify, which replays as fast as the machine goes: no
// demo within them keeps it busy for more than a few seconds (see the README).
struct DemoLimits {
  ClockMs longestMs;     // the demo's time, its end included
  std::size_t mostKeys;  // keystrokes, and the screenshots and close lines with them
  int mostGames;         // games replayed (the reader of the notes takes as many results)
};

struct ScriptReading {
  ScriptKind kind = ScriptKind::Script;
  CommentReader* comments = nullptr;  // not owned; null when comments are passed over
  const DemoLimits* limits = nullptr;
  // Where the text came from (a file's path), which messages name; empty: "script" or
  // "demo", by the kind.
  std::string_view source = {};
};

// Parses a script in one pass over its lines, without copying them. On a malformed line:
// false, and `error` is "SOURCE:LINE: what is wrong", as compilers name a line, also for a
// demo beyond its limits and a comment its reader refuses.
bool ParseScript(std::string_view text, Script& script, std::string& error,
                 const ScriptReading& reading);
bool ParseScript(std::string_view text, Script& script, std::string& error,
                 ScriptKind kind = ScriptKind::Script, std::string_view source = {});
// Reads and parses a file; its faults are named by `source`, by default its path. Only a
// regular file is read: a pipe or a device is refused, as it could make the program wait
// for ever. A file that cannot be read gives false with "coilrush: cannot read the script
// PATH: REASON" ("the demo" for a demo).
bool LoadScript(const std::string& path, ScriptKind kind, Script& script, std::string& error,
                std::string_view source = {});

// A still picture in a demo may sleep until this clock: the next event's, or the demo's
// end, at most `longest` after `now`. The window and the page call it in playback.
ClockMs DemoSleepUntil(const Script& demo, std::size_t nextEvent, ClockMs now, ClockMs longest);

// The script text of `script` (seed, date, then wait/key/text/shot/close lines); parsing
// it gives the same Script back. A pause longer than one wait line holds is written as
// several waits.
std::string FormatScript(const Script& script);

// Key names as scripts write them: the names of the key tables (Up, Ctrl-Home, F1, Esc,
// Enter, ...), one printable character, or code:N (a character code 1..255) and scan:N
// (an extended key with scan code N) for any other keystroke.
std::optional<Keystroke> KeyFromName(std::string_view name);
std::string KeyName(Keystroke key);
