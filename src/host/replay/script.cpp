/*
 * Turns the text of a script or demo into a Script of timed events, and turns a Script back into
 * text. LoadScript reads the file and hands its text to ParseScript, which cuts it into lines and
 * feeds them in order to one Parser. The Parser carries the running script time from line to line,
 * so waits move it on and each event is stamped with its current value. KeyFromName and KeyName
 * share one table, so that the names FormatScript writes can be read again. The caller's Script is
 * replaced only once the whole text has parsed.
 */
#include "host/replay/script.h"

#include <algorithm>
#include <array>
#include <limits>

#include "host/values.h"

namespace {

struct NamedKey {
  std::string_view name;
  Keystroke key;
};

// A character code of 0 marks an extended key, which the scan code then tells apart; KeyName
// relies on this.
constexpr Keystroke Extended(std::uint8_t scan) {
  return Keystroke{0, scan};
}
constexpr Keystroke Plain(std::uint8_t code) {
  return Keystroke{code, 0};
}

// Scan codes of the PC keyboard for the extended keys the game knows.
constexpr std::array<NamedKey, 26> NamedKeys = {{
    {"Up", Extended(72)},        {"Down", Extended(80)},       {"Left", Extended(75)},
    {"Right", Extended(77)},     {"Home", Extended(71)},       {"End", Extended(79)},
    {"PgUp", Extended(73)},      {"PgDn", Extended(81)},       {"Ctrl-Home", Extended(119)},
    {"Ctrl-End", Extended(117)}, {"Ctrl-PgUp", Extended(132)}, {"Ctrl-PgDn", Extended(118)},
    {"F1", Extended(59)},        {"F2", Extended(60)},         {"F3", Extended(61)},
    {"F4", Extended(62)},        {"F5", Extended(63)},         {"F6", Extended(64)},
    {"F7", Extended(65)},        {"F8", Extended(66)},         {"F9", Extended(67)},
    {"F10", Extended(68)},       {"Esc", Plain(27)},           {"Enter", Plain(13)},
    {"Backspace", Plain(8)},     {"Space", Plain(32)},
}};

constexpr std::size_t MaxScriptBytes = MaxRegularFileBytes;
// So no file that may be loaded can take the script's time past the clock's range (a wait
// line is at least 7 bytes); ParseScript still checks, for text from anywhere.
static_assert(MaxScriptBytes / 7 * MaxWaitMs < std::numeric_limits<ClockMs>::max());

// '\r' counts as a blank so that lines ending in CR LF parse like the others. '\n' is left out
// because ParseScript has already split on it.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
// Characters a `key` or `text` line can carry as themselves ('#' starts a comment).
bool IsPrintable(char c) {
  // Bytes above 127 fail whether char is signed (they are negative) or unsigned (they are not
  // below 127). The space fails too, as trimming would lose it as a key's name.
  return c > ' ' && c < 127 && c != '#';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Gives nullopt both for text that is no number and for a number above `max`; Parser::Key tells
// the two apart for its message.
std::optional<std::uint32_t> ParseNumberOfCode(std::string_view text, std::uint32_t max) {
  const std::optional<std::uint32_t> value = ParseUint32(text);
  if (!value || *value > max) return std::nullopt;
  return value;
}

// "36 hours", "7 days", "90 minutes": a limit as a player reads it.
std::string DurationText(ClockMs ms) {
  // Takes the largest unit that divides the time evenly: 129,600,000 ms is no whole number of
  // days, so it reads "36 hours", while 604,800,000 ms reads "7 days".
  constexpr ClockMs Minute = 60'000, Hour = 60 * Minute, Day = 24 * Hour;
  if (ms % Day == 0) return std::to_string(ms / Day) + (ms == Day ? " day" : " days");
  if (ms % Hour == 0) return std::to_string(ms / Hour) + (ms == Hour ? " hour" : " hours");
  return std::to_string(ms / Minute) + " minutes";
}

// Writes straight into the Script it is given and keeps only a view of the source name, so both
// must outlive it. After a failure that Script may be half filled.
class Parser {
 public:
  Parser(Script& script, std::string_view source, const DemoLimits* limits)
      : script_(script), source_(source), limits_(limits) {}

  // False with `error` set when the line is malformed.
  bool Line(std::size_t number, std::string_view line, std::string& error) {
    // The cut comes before the command is known, so it also applies inside arguments: "text a#b"
    // types only "a", and the '#' key has to be written code:35.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    line = Trim(line);
    if (line.empty()) return true;
    for (char c : line) {
      // The cast keeps bytes from 128 up from looking negative and being refused here; a shot's
      // path may hold them. A '\r' at the end is already trimmed, but one inside the line is
      // refused.
      if (static_cast<unsigned char>(c) < ' ' && c != '\t') {
        return Fail(number, "control character in the line", error);
      }
    }
    std::size_t split = 0;
    while (split < line.size() && !IsBlank(line[split])) ++split;
    const std::string_view command = line.substr(0, split);
    const std::string_view argument = Trim(line.substr(split));

    if (command == "seed") return Seed(number, argument, error);
    if (command == "date") return Date(number, argument, error);
    if (command == "wait") return Wait(number, argument, error);
    if (command == "key") return Key(number, argument, error);
    if (command == "text") return Text(number, argument, error);
    if (command == "shot") return Shot(number, argument, error);
    if (command == "close") {
      if (!argument.empty()) return Fail(number, "close takes no argument", error);
      return Add(number, {ScriptEvent::Kind::Close, time_, {}, {}}, error);
    }
    return Fail(number, "unknown command \"" + std::string(command) + "\"", error);
  }

  bool Fail(std::size_t number, const std::string& what, std::string& error) const {
    error = std::string(source_) + ":" + std::to_string(number) + ": " + what;
    return false;
  }

  // Keeps the waits after the last event, which no event's time would show.
  void Finish() { script_.endTime = time_; }

 private:
  bool Add(std::size_t number, ScriptEvent event, std::string& error) {
    // Checked before the event is added, so exactly `mostKeys` events pass and the next one fails.
    // Each character of a text line counts as one.
    if (limits_ != nullptr && script_.events.size() >= limits_->mostKeys) {
      return Fail(number,
                  "the demo holds more than " + std::to_string(limits_->mostKeys) +
                      " keystrokes, more than --verify replays",
                  error);
    }
    script_.events.push_back(std::move(event));
    return true;
  }

  bool Seed(std::size_t number, std::string_view argument, std::string& error) {
    if (script_.seed) return Fail(number, "seed given twice", error);
    script_.seed = ParseUint32(argument);
    if (!script_.seed) {
      // Digits that did not parse are a number too large, such as 4294967296; anything else, such
      // as "abc", gets the general message.
      if (IsDecimalDigits(argument)) {
        return Fail(number, "seed " + std::string(argument) + " is out of range (0 to 4294967295)",
                    error);
      }
      return Fail(number, "seed needs a whole number from 0 to 4294967295", error);
    }
    return true;
  }

  bool Date(std::size_t number, std::string_view argument, std::string& error) {
    if (script_.date) return Fail(number, "date given twice", error);
    script_.date = ParseDate(argument);
    if (!script_.date) {
      return Fail(number, "date needs a date Y-M-D from 1980-01-01 to 2099-12-31", error);
    }
    return true;
  }

  bool Wait(std::size_t number, std::string_view argument, std::string& error) {
    const std::optional<std::uint32_t> ms = ParseUint32(argument);
    if (!ms && IsDecimalDigits(argument)) {
      return Fail(number,
                  "wait " + std::string(argument) + " is out of range (0 to " +
                      std::to_string(MaxWaitMs) + " ms)",
                  error);
    }
    if (!ms) return Fail(number, "wait needs a whole number of milliseconds", error);
    // Compares with the room left instead of adding first, as the sum could wrap round and slip
    // past the check.
    if (*ms > std::numeric_limits<ClockMs>::max() - time_) {
      return Fail(number,
                  "the script's time goes past the clock's range, " +
                      std::to_string(std::numeric_limits<ClockMs>::max()) + " ms",
                  error);
    }
    // Waits add up: after "wait 100", "key a", "wait 50", "key b" the keys stand at 100 and 150
    // ms.
    time_ += *ms;
    // A demo that lasts exactly `longestMs` still passes. Checking at each wait covers the time
    // after the last key as well.
    if (limits_ != nullptr && time_ > limits_->longestMs) {
      return Fail(number,
                  "the demo lasts longer than " + DurationText(limits_->longestMs) +
                      ", more than --verify replays",
                  error);
    }
    return true;
  }

  bool Key(std::size_t number, std::string_view argument, std::string& error) {
    if (argument.empty()) return Fail(number, "key needs a key name", error);
    const std::optional<Keystroke> key = KeyFromName(argument);
    if (!key) {
      // code:N and scan:N with a number that is no key: say which numbers are.
      for (const auto& [prefix, first] : {std::pair{"code:", 1}, std::pair{"scan:", 0}}) {
        const std::string_view name(prefix);
        if (argument.starts_with(name) && IsDecimalDigits(argument.substr(name.size()))) {
          return Fail(number,
                      "key " + std::string(argument) + " is out of range (" + std::string(name) +
                          std::to_string(first) + " to " + std::string(name) + "255)",
                      error);
        }
      }
      return Fail(number, "unknown key name \"" + std::string(argument) + "\"", error);
    }
    return Add(number, {ScriptEvent::Kind::Key, time_, *key, {}}, error);
  }

  bool Text(std::size_t number, std::string_view argument, std::string& error) {
    if (argument.empty()) return Fail(number, "text needs at least one character", error);
    for (char c : argument) {
      if (c == '\t') return Fail(number, "text cannot hold a tab", error);
      // Refuses 127 and all bytes above it; Line has already refused control characters other than
      // the tab.
      if (static_cast<unsigned char>(c) > 126) {
        return Fail(number, "text can hold only printable ASCII characters", error);
      }
    }
    // All the characters get the same script time. Blanks inside the argument are kept, so "text a
    // b" gives the codes 97, 32 and 98.
    for (char c : argument) {
      if (!Add(number, {ScriptEvent::Kind::Key, time_, Plain(static_cast<std::uint8_t>(c)), {}},
               error)) {
        return false;
      }
    }
    return true;
  }

  bool Shot(std::size_t number, std::string_view argument, std::string& error) {
    if (argument.empty()) return Fail(number, "shot needs a file name", error);
    // The path is the whole rest of the line, inner blanks included, and is copied because the
    // text may go away before the Script does.
    return Add(number, {ScriptEvent::Kind::Shot, time_, {}, std::string(argument)}, error);
  }

  Script& script_;
  std::string_view source_;
  const DemoLimits* limits_;
  ClockMs time_ = 0;
};

// The first character after the blanks of a line is '#': a line of comment only.
bool IsCommentLine(std::string_view line) {
  for (const char c : line) {
    if (!IsBlank(c)) return c == '#';
  }
  // A line of blanks alone is no comment; Parser::Line passes over it.
  return false;
}

}  // namespace

std::string_view ScriptKindName(ScriptKind kind) {
  return kind == ScriptKind::Demo ? "demo" : "script";
}

std::optional<Keystroke> KeyFromName(std::string_view name) {
  for (const NamedKey& named : NamedKeys) {
    if (named.name == name) return named.key;
  }
  // A single digit is the character, not a code: "5" gives code 53, and code 5 has to be written
  // code:5.
  if (name.size() == 1 && IsPrintable(name[0])) {
    return Plain(static_cast<std::uint8_t>(name[0]));
  }
  if (name.starts_with("code:")) {
    const auto code = ParseNumberOfCode(name.substr(5), 255);
    if (code && *code != 0) return Plain(static_cast<std::uint8_t>(*code));
  }
  if (name.starts_with("scan:")) {
    const auto scan = ParseNumberOfCode(name.substr(5), 255);
    if (scan) return Extended(static_cast<std::uint8_t>(*scan));
  }
  return std::nullopt;
}

std::string KeyName(Keystroke key) {
  // The table goes first, so code 13 is written Enter rather than code:13, and the space gets its
  // name.
  for (const NamedKey& named : NamedKeys) {
    if (named.key == key) return std::string(named.name);
  }
  if (key.code == 0) return "scan:" + std::to_string(key.scan);
  const char c = static_cast<char>(key.code);
  if (IsPrintable(c)) return std::string(1, c);
  return "code:" + std::to_string(key.code);
}

bool ParseScript(std::string_view text, Script& script, std::string& error,
                 const ScriptReading& reading) {
  // Parsed into a local Script, so a failure part way leaves the caller's as it was.
  Script parsed;
  Parser parser(parsed, reading.source.empty() ? ScriptKindName(reading.kind) : reading.source,
                reading.limits);
  std::size_t number = 0;
  const char* next = text.data();
  const char* const end = next + text.size();
  std::string what;
  while (next != end) {
    // Counted before empty lines are skipped, so that messages give the line an editor shows.
    ++number;
    // A plain loop: most lines are short, and runs of empty lines are common.
    const char* lineEnd = next;
    while (lineEnd != end && *lineEnd != '\n') ++lineEnd;
    const std::string_view line(next, static_cast<std::size_t>(lineEnd - next));
    // The last line needs no '\n' at its end, and a final '\n' does not start another line.
    next = lineEnd == end ? end : lineEnd + 1;
    if (line.empty()) continue;
    // Only whole-line comments reach the reader; one that follows a command is dropped by
    // Parser::Line. The reader gets a view into `text`, with the '\r' of a CR LF line still on it.
    if (reading.comments != nullptr && IsCommentLine(line)) {
      const std::string_view comment = line.substr(line.find('#') + 1);
      if (!reading.comments->Comment(number, comment, what))
        return parser.Fail(number, what, error);
      continue;
    }
    if (!parser.Line(number, line, error)) return false;
  }
  parser.Finish();
  script = std::move(parsed);
  return true;
}

bool ParseScript(std::string_view text, Script& script, std::string& error, ScriptKind kind,
                 std::string_view source) {
  ScriptReading reading;
  reading.kind = kind;
  reading.source = source;
  return ParseScript(text, script, error, reading);
}

bool LoadScript(const std::string& path, ScriptKind kind, Script& script, std::string& error,
                std::string_view source) {
  std::string text;
  std::string reason;
  if (!ReadRegularFile(path, text, reason)) {
    error = "coilrush: cannot read the " + std::string(ScriptKindName(kind)) + " " + path + ": " +
            reason;
    return false;
  }
  // The text may be freed on return, as the Script holds its own copies of the paths.
  return ParseScript(text, script, error, kind, source.empty() ? std::string_view(path) : source);
}

ClockMs DemoSleepUntil(const Script& demo, std::size_t nextEvent, ClockMs now, ClockMs longest) {
  const ClockMs until = now + longest;
  // With `now` 1000 and `longest` 500, an event at 1200 gives 1200 and one at 9000 gives 1500.
  if (nextEvent < demo.events.size()) return std::min(until, demo.events[nextEvent].at);
  // Once the events are used up and the end has passed, the result is still 1 ms after `now` if
  // `longest` allows it, so the clock moves on.
  return std::min(until, std::max(demo.endTime, now + 1));
}

std::string FormatScript(const Script& script) {
  std::string out;
  if (script.seed) out += "seed " + std::to_string(*script.seed) + "\n";
  if (script.date) {
    out += "date " + std::to_string(script.date->year) + "-" + std::to_string(script.date->month) +
           "-" + std::to_string(script.date->day) + "\n";
  }
  ClockMs time = 0;
  const auto waitUntil = [&out, &time](ClockMs until) {
    // A pause of 5,000,000,000 ms becomes "wait 4294967295" and "wait 705032705". A time at or
    // before the current one writes nothing, so the events must be in time order.
    while (until > time) {
      const ClockMs step = std::min<ClockMs>(until - time, MaxWaitMs);
      out += "wait " + std::to_string(step) + "\n";
      time += step;
    }
  };
  for (const ScriptEvent& event : script.events) {
    waitUntil(event.at);
    switch (event.kind) {
      case ScriptEvent::Kind::Key:
        // Text lines come back as one key line per character, which parse to the same events.
        out += "key " + KeyName(event.key) + "\n";
        break;
      case ScriptEvent::Kind::Shot:
        out += "shot " + event.path + "\n";
        break;
      case ScriptEvent::Kind::Close:
        out += "close\n";
        break;
    }
  }
  // Writes the pause after the last event, without which endTime would be lost on reading back.
  waitUntil(script.endTime);
  return out;
}
