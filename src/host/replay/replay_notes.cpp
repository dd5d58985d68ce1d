/*
 * Writes a demo's notes as comment lines, reads them back and compares what they claim with a
 * replay's results. On reading, NotesReader tells the kind of note by its first two words, splits
 * the rest into key=value fields and gathers the checked values in a ReplayNotes. That state
 * builds up from line to line, so lines go in by file order and Finish comes last, to check the
 * table and hand the notes over. ParseReplayNotes finds the comment lines itself, while ParseDemo
 * gives the same reader to ParseScript.
 */
#include "host/replay/replay_notes.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "host/replay/daily_game.h"
#include "host/values.h"

namespace {

// Looked for in table texts after their escapes are undone, so \x0d written as an escape is found
// just like the raw byte.
constexpr char CarriageReturn = 13;
constexpr char CtrlZ = 26;

// The carriage return counts as a blank, so a line ending in CR LF leaves nothing behind after its
// last field. The newline does not: callers pass one line at a time.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Takes the word off the front of `s` and leaves the blank after it in place: " result game=1"
// gives "result" and leaves " game=1". The word is empty when nothing but blanks is left.
std::string_view NextWord(std::string_view& s) {
  s = TrimLeft(s);
  std::size_t end = 0;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  const std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  return word;
}

// One `key=value` field after `s`'s blanks; the value is a word or a quoted text.
struct Field {
  std::string_view key;    // in the note's text
  std::string_view value;  // in the note's text, or in `quoted`
  bool isQuoted = false;
  std::string quoted;  // a quoted text with its escapes undone
};

// More than any note of this version has, with room for fields a later recorder may add.
constexpr std::size_t MostNoteFields = 64;

// Takes one field off the front of `s`. A quoted text goes to `quoted` with `value` left unset,
// which ReadFields fills in later. On failure `s` and `field` are left half-way, so the caller
// must give up on the note.
bool NextField(std::string_view& s, Field& field, std::string& what) {
  s = TrimLeft(s);
  // The first '=' ends the key and later ones belong to the value. In "a b=1" the key would come
  // out as "a b", which is why the key is searched for blanks below.
  const std::size_t equals = s.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    what = "a field must be written key=value";
    return false;
  }
  field.key = s.substr(0, equals);
  for (const char c : field.key) {
    if (IsBlank(c)) {
      what = "a field must be written key=value";
      return false;
    }
  }
  s.remove_prefix(equals + 1);
  field.quoted.clear();
  // An unquoted value runs to the next blank and may be empty, as in "key=". Escapes are not
  // undone here, and a quote further inside the word is an ordinary character.
  if (s.empty() || s.front() != '"') {
    std::size_t end = 0;
    while (end < s.size() && !IsBlank(s[end])) ++end;
    field.value = s.substr(0, end);
    s.remove_prefix(end);
    return true;
  }
  s.remove_prefix(1);
  field.isQuoted = true;
  while (!s.empty() && s.front() != '"') {
    char c = s.front();
    s.remove_prefix(1);
    if (c == '\\') {
      // A backslash as the last character leaves `s` empty, so the check after the loop reports
      // the missing closing quote.
      if (s.empty()) break;
      c = s.front();
      s.remove_prefix(1);
      if (c == 'x') {
        // The size is tested before the digits are read, so a text cut off after \x is refused
        // instead of read past its end.
        const int high = s.size() >= 2 ? HexDigitValue(s[0]) : -1;
        const int low = s.size() >= 2 ? HexDigitValue(s[1]) : -1;
        if (high < 0 || low < 0) {
          what = "\\x must be followed by two hex digits";
          return false;
        }
        // For \x1a the digits are 1 and 10, giving 1 * 16 + 10 = 26.
        c = static_cast<char>(high * 16 + low);
        s.remove_prefix(2);
      } else if (c != '"' && c != '\\') {
        what = "unknown escape \\" + std::string(1, c);
        return false;
      }
    }
    // An escaped quote is added here without ending the text, because the loop looks for the
    // closing quote only at the start of a raw character.
    field.quoted += c;
  }
  if (s.empty()) {
    what = "a quoted text has no closing quote";
    return false;
  }
  s.remove_prefix(1);
  // Without this, name="A"level="2" would pass as two fields with nothing between them.
  if (!s.empty() && !IsBlank(s.front())) {
    what = "a quoted text must be followed by a blank";
    return false;
  }
  return true;
}

// The fields of a note, each key once. Keys this version does not know are passed over, so
// that a later recorder may add some.
bool ReadFields(std::string_view s, std::vector<Field>& fields, std::string& what) {
  // Starting from an empty list keeps the duplicate check below to this note's own keys.
  fields.clear();
  while (!TrimLeft(s).empty()) {
    // Tested before a field is added, so 64 fields pass and a 65th is refused. It also bounds the
    // pairwise key check below, to 2016 comparisons at most.
    if (fields.size() == MostNoteFields) {
      what = "a note holds at most " + std::to_string(MostNoteFields) + " fields";
      return false;
    }
    Field& field = fields.emplace_back();
    if (!NextField(s, field, what)) return false;
    // The bound i + 1 leaves out the field just added, which would otherwise match itself.
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
      if (fields[i].key == field.key) {
        what = std::string(field.key) + "= given twice";
        return false;
      }
    }
  }
  // Only now that the vector holds still may a value look into its own field's text.
  for (Field& field : fields) {
    // A short std::string may keep its characters inside the object, so a view taken earlier would
    // be left dangling when the growing vector moved its fields.
    if (field.isQuoted) field.value = field.quoted;
  }
  return true;
}

// Null means the key is absent, which is not the same as present with an empty value. The pointer
// leads into `fields` and holds only while that vector is unchanged.
const std::string_view* Find(const std::vector<Field>& fields, std::string_view key) {
  for (const Field& field : fields) {
    if (field.key == key) return &field.value;
  }
  return nullptr;
}

// Reads a required decimal field from 0 to `max`. `value` may already be overwritten when this
// returns false, so use it only after success.
bool Number(const std::vector<Field>& fields, std::string_view key, std::uint64_t max,
            std::uint64_t& value, std::string& what) {
  const std::string_view* text = Find(fields, key);
  if (text == nullptr) {
    what = "no " + std::string(key) + "=";
    return false;
  }
  const auto [end, result] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The end check refuses text after the digits, such as "12x", and `result` catches a number too
  // large for 64 bits. With max 65535, "65536" parses whole and then fails the last test.
  if (text->empty() || text->front() == '+' || result != std::errc() ||
      end != text->data() + text->size() || value > max) {
    what = std::string(key) + "= needs a whole number up to " + std::to_string(max);
    return false;
  }
  return true;
}

// Reads back what HashText writes, though upper-case digits are accepted too. Sixteen digits of 4
// bits fill the 64 bits exactly, so a text of the right length cannot overflow.
bool Hash(const std::vector<Field>& fields, std::uint64_t& hash, std::string& what) {
  const std::string_view* text = Find(fields, "picture");
  if (text == nullptr) {
    what = "no picture=";
    return false;
  }
  const auto [end, result] = std::from_chars(text->data(), text->data() + text->size(), hash, 16);
  if (text->size() != 16 || result != std::errc() || end != text->data() + text->size()) {
    what = "picture= needs 16 hex digits";
    return false;
  }
  return true;
}

// Fills `result` piece by piece, `picture` first, so it is complete only when this returns true.
bool ParseResult(std::string_view s, GameResult& result, std::string& what) {
  std::vector<Field> fields;
  if (!ReadFields(s, fields, what)) return false;
  std::uint64_t game = 0, points = 0, level = 0, rats = 0, length = 0;
  // These maxima make the casts below lossless: 65535 is the most a uint16_t holds, and
  // 1'000'000'000 fits the int that `game` becomes.
  if (!Number(fields, "game", 1'000'000'000, game, what) ||
      !Number(fields, "points", 65535, points, what) ||
      !Number(fields, "level", 255, level, what) || !Number(fields, "rats", 255, rats, what) ||
      !Number(fields, "length", 65535, length, what) || !Hash(fields, result.picture, what)) {
    return false;
  }
  result.game = static_cast<int>(game);
  result.points = static_cast<std::uint16_t>(points);
  result.level = static_cast<int>(level);
  result.rats = static_cast<int>(rats);
  result.length = static_cast<int>(length);
  const std::string_view* end = Find(fields, "end");
  bool known = false;
  // Comparing with GameEndName, which ResultFields also writes with, keeps reader and writer on
  // the same words. A missing end= matches none of them and gets the same message as an unknown
  // one.
  for (const GameEnd e : {GameEnd::Died, GameEnd::Quit, GameEnd::Closed, GameEnd::Unfinished}) {
    if (end != nullptr && *end == GameEndName(e)) {
      result.end = e;
      known = true;
    }
  }
  if (!known) {
    what = "end= needs died, quit, closed or unfinished";
    return false;
  }
  const std::string_view* hof = Find(fields, "hof");
  if (hof == nullptr || (*hof != "yes" && *hof != "no")) {
    what = "hof= needs yes or no";
    return false;
  }
  result.hallOfFame = *hof == "yes";
  return true;
}

// `entry` may be partly filled on failure. NotesReader passes a local one and copies it into the
// table only after success.
bool ParseTableEntry(std::string_view s, int& rank, TableNote& entry, std::string& what) {
  std::vector<Field> fields;
  if (!ReadFields(s, fields, what)) return false;
  std::uint64_t number = 0;
  // Number allows 0, so the lower bound is tested here. Its own message is replaced by one that
  // names the whole range.
  if (!Number(fields, "rank", HallOfFameSize, number, what) || number < 1) {
    what = "rank= needs a number from 1 to " + std::to_string(HallOfFameSize);
    return false;
  }
  rank = static_cast<int>(number);
  struct Text {
    std::string_view key;
    std::size_t max;
    std::string* out;
  };
  // The longest text each field of the table holds.
  for (const Text& text : {Text{"score", 5, &entry.score}, Text{"level", 2, &entry.level},
                           Text{"name", 20, &entry.name}, Text{"date", 10, &entry.date}}) {
    const std::string_view* value = Find(fields, text.key);
    if (value == nullptr) {
      what = "no " + std::string(text.key) + "=";
      return false;
    }
    // Counts characters after escapes are undone: \x41 is one character here, not four.
    if (value->size() > text.max) {
      what = std::string(text.key) + "= holds at most " + std::to_string(text.max) + " characters";
      return false;
    }
    // A line end or a Ctrl-Z would end the field in the score file.
    if (value->find(CarriageReturn) != std::string_view::npos ||
        value->find(CtrlZ) != std::string_view::npos) {
      what = std::string(text.key) + "= cannot hold \\x0d or \\x1a";
      return false;
    }
    *text.out = *value;
  }
  return true;
}

}  // namespace

// Fills the text from the right, 4 bits at a time: for the value 47 the last character is 'f'
// (15), the one before it '2', and the other fourteen stay '0'.
std::string HashText(std::uint64_t hash) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = Hex[hash & 15];
    hash >>= 4;
  }
  return text;
}

// Serves both the note line and the messages of CompareResults. game= must stay first, because
// NotesReader takes a line as a result note only when its second word begins with that.
std::string ResultFields(const GameResult& result) {
  return "game=" + std::to_string(result.game) + " points=" + std::to_string(result.points) +
         " level=" + std::to_string(result.level) + " rats=" + std::to_string(result.rats) +
         " length=" + std::to_string(result.length) +
         " end=" + std::string(GameEndName(result.end)) +
         " hof=" + (result.hallOfFame ? "yes" : "no") + " picture=" + HashText(result.picture);
}

std::string ResultNote(const GameResult& result) {
  return "# result " + ResultFields(result) + "\n";
}

// HallOfFame is indexed by rank from 1 here, while ReplayNotes::table starts at 0. rank= must come
// first for the reader to know the line as a note.
std::string TableNotes() {
  std::string out;
  for (int i = 1; i <= HallOfFameSize; ++i) {
    const HofEntry& entry = HallOfFame[i];
    out += "# table rank=" + std::to_string(i) + " score=" + QuotedText(entry.scoreText.View()) +
           " level=" + QuotedText(entry.levelText.View()) +
           " name=" + QuotedText(entry.nameText.View()) +
           " date=" + QuotedText(entry.dateText.View()) + "\n";
  }
  return out;
}

std::string EndNote(const SessionEnd& end) {
  return "# end games=" + std::to_string(end.games) + " picture=" + HashText(end.picture) + "\n";
}

// The day is written with DayText, the same form the reader insists on when it checks a daily
// note.
std::string DailyNote(const CalendarDate& day) {
  return "# daily day=" + DayText(day) + "\n";
}

std::string ScoreFileOfTable(const std::array<TableNote, HallOfFameSize>& table) {
  std::string out;
  for (const TableNote& entry : table) {
    // Score, level, name, date: the line order of the score file.
    for (const std::string* text : {&entry.score, &entry.level, &entry.name, &entry.date}) {
      out += *text;
      out += "\r\n";
    }
  }
  return out;
}

namespace {

// The notes of a demo, read one comment line at a time in the order of the lines.
class NotesReader final : public CommentReader {
 public:
  // Keeps the pointer, so the limits must outlive the reader. Null turns off the check on the
  // number of games.
  explicit NotesReader(const DemoLimits* limits) : limits_(limits) {}

  // Takes the line without its '#'. Returns true for free text as well as for a good note; false
  // means the whole demo is to be refused for the reason in `what`.
  bool Comment(std::size_t number, std::string_view line, std::string& what) override {
    std::string_view rest = line;
    const std::string_view kind = NextWord(rest);
    // Only a look ahead: `rest` keeps the first field, so ReadFields still sees it. A comment like
    // "result was close" fails this second test and stays free text.
    const std::string_view first = TrimLeft(rest);
    std::string why;
    if (kind == "result" && first.starts_with("game=")) {
      if (parsed_.end) return Refuse("a result after the end note", what);
      GameResult result;
      if (!ParseResult(rest, result, why)) return Refuse("result note: " + why, what);
      // Games must run 1, 2, 3 without gap or repeat. After two results only game=3 is taken.
      // CompareResults relies on the number being at least 1 when it subtracts 1 for an index.
      if (result.game != static_cast<int>(parsed_.results.size()) + 1) {
        return Refuse("result note: game=" + std::to_string(result.game) +
                          " where game=" + std::to_string(parsed_.results.size() + 1) + " is due",
                      what);
      }
      if (limits_ != nullptr && result.game > limits_->mostGames) {
        return Refuse("result note: game=" + std::to_string(result.game) + ", more than the " +
                          std::to_string(limits_->mostGames) + " games --verify replays",
                      what);
      }
      parsed_.results.push_back(result);
    } else if (kind == "table" && first.starts_with("rank=")) {
      int rank = 0;
      TableNote entry;
      if (!ParseTableEntry(rest, rank, entry, why)) return Refuse("table note: " + why, what);
      // ParseTableEntry has held the rank to 1..HallOfFameSize, so rank - 1 is a valid index.
      // Entries are placed by rank, so the table lines may come in any order.
      if (ranks_[static_cast<std::size_t>(rank - 1)]) {
        return Refuse("table note: rank=" + std::to_string(rank) + " given twice", what);
      }
      ranks_[static_cast<std::size_t>(rank - 1)] = true;
      if (!parsed_.table) parsed_.table.emplace();
      (*parsed_.table)[static_cast<std::size_t>(rank - 1)] = entry;
      // Remembers where the table began, the line Finish points at when entries are missing.
      if (tableLines_++ == 0) firstTableLine_ = number;
    } else if (kind == "end" && first.starts_with("games=")) {
      if (parsed_.end) return Refuse("end note given twice", what);
      std::vector<Field> fields;
      SessionEnd end;
      std::uint64_t games = 0;
      if (!ReadFields(rest, fields, why) || !Number(fields, "games", 1'000'000'000, games, why) ||
          !Hash(fields, end.picture, why)) {
        return Refuse("end note: " + why, what);
      }
      end.games = static_cast<int>(games);
      parsed_.end = end;
    } else if (kind == "daily" && first.starts_with("day=")) {
      if (parsed_.daily) return Refuse("daily note given twice", what);
      std::vector<Field> fields;
      if (!ReadFields(rest, fields, why)) return Refuse("daily note: " + why, what);
      const std::string_view* dayText = Find(fields, "day");
      // `dayText` cannot be null: the note's second word begins with day=, so once ReadFields
      // succeeds the first field has that key.
      const std::optional<CalendarDate> day = ParseDate(*dayText);
      // The date is written out again and compared, so a spelling that DayText would not produce
      // is refused.
      if (!day || DayText(*day) != *dayText) {
        return Refuse("daily note: day= needs a date YYYY-MM-DD from 1980-01-01 to 2099-12-31",
                      what);
      }
      parsed_.daily = day;
    }
    return true;
  }

  // After the last line. False with the line and what is wrong when the table notes are
  // incomplete.
  bool Finish(ReplayNotes& notes, std::size_t& number, std::string& what) {
    // Ranks cannot repeat, so a full count means every rank was given. No table lines at all is
    // fine and leaves `table` empty.
    if (tableLines_ != 0 && tableLines_ != HallOfFameSize) {
      number = firstTableLine_;
      what = "the table notes hold " + std::to_string(tableLines_) + " of the " +
             std::to_string(HallOfFameSize) + " entries";
      return false;
    }
    // The notes are moved out, so the reader is spent after this. On failure `notes` is left
    // untouched.
    notes = std::move(parsed_);
    return true;
  }

 private:
  static bool Refuse(const std::string& why, std::string& what) {
    what = why;
    return false;
  }

  const DemoLimits* limits_;
  ReplayNotes parsed_;
  // Which ranks have been seen, rank 1 at index 0.
  std::array<bool, HallOfFameSize> ranks_{};
  int tableLines_ = 0;
  std::size_t firstTableLine_ = 0;
};

std::string DemoLineError(std::string_view source, std::size_t number, const std::string& what) {
  return std::string(source) + ":" + std::to_string(number) + ": " + what;
}

bool FinishNotes(NotesReader& reader, ReplayNotes& notes, std::string& error,
                 std::string_view source) {
  std::size_t number = 0;
  std::string what;
  if (reader.Finish(notes, number, what)) return true;
  error = DemoLineError(source, number, what);
  return false;
}

}  // namespace

bool ParseReplayNotes(std::string_view text, ReplayNotes& notes, std::string& error,
                      std::string_view source) {
  NotesReader reader(nullptr);
  std::size_t number = 0;
  std::string what;
  while (!text.empty()) {
    // Counted before any line is skipped, so blank lines and key lines count too and messages give
    // the line's true place in the text.
    ++number;
    const std::size_t newline = text.find('\n');
    const std::string_view line = TrimLeft(text.substr(0, newline));
    // A last line without a newline leaves `text` empty, which ends the loop.
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.empty() || line.front() != '#') continue;
    if (!reader.Comment(number, line.substr(1), what)) {
      error = DemoLineError(source, number, what);
      return false;
    }
  }
  return FinishNotes(reader, notes, error, source);
}

bool ParseDemo(std::string_view text, Script& demo, ReplayNotes& notes, std::string& error,
               const DemoLimits* limits, std::string_view source) {
  NotesReader reader(limits);
  ScriptReading reading;
  reading.kind = ScriptKind::Demo;
  // ParseScript hands comment lines to the reader through this pointer, which is to a local and so
  // good only during this call.
  reading.comments = &reader;
  reading.limits = limits;
  reading.source = source;
  // The order matters: the table can be judged incomplete only after the last line has been read.
  // If that check fails, `demo` has already been parsed into, so the return value decides whether
  // to use it.
  return ParseScript(text, demo, error, reading) &&
         FinishNotes(reader, notes, error, source.empty() ? "demo" : source);
}

std::vector<std::string> CompareResults(const ReplayNotes& demo,
                                        const std::vector<GameResult>& replay,
                                        std::uint64_t finalPicture) {
  std::vector<std::string> differences;
  for (const GameResult& claimed : demo.results) {
    const std::string game = "game " + std::to_string(claimed.game);
    // Must come before the indexing below: with 2 games replayed, a claimed game 3 would read past
    // the end.
    if (static_cast<std::size_t>(claimed.game) > replay.size()) {
      differences.push_back(game + ": in the demo (" + ResultFields(claimed) +
                            "), not in the replay");
      continue;
    }
    const GameResult& got = replay[static_cast<std::size_t>(claimed.game - 1)];
    std::string what;
    const auto differ = [&](std::string_view name, const std::string& mine,
                            const std::string& theirs) {
      if (mine == theirs) return;
      // The first difference follows the game's name after a colon and later ones after a
      // semicolon, so one game gives one message however many values differ.
      what += what.empty() ? ": " : "; ";
      what += std::string(name) + " " + mine + " in the demo, " + theirs + " in the replay";
    };
    differ("points", std::to_string(claimed.points), std::to_string(got.points));
    differ("level", std::to_string(claimed.level), std::to_string(got.level));
    differ("rats", std::to_string(claimed.rats), std::to_string(got.rats));
    differ("length", std::to_string(claimed.length), std::to_string(got.length));
    differ("end", std::string(GameEndName(claimed.end)), std::string(GameEndName(got.end)));
    differ("hof", claimed.hallOfFame ? "yes" : "no", got.hallOfFame ? "yes" : "no");
    differ("picture", HashText(claimed.picture), HashText(got.picture));
    if (!what.empty()) differences.push_back(game + what);
  }
  // Without an end note the demo may stop short of the replay, so extra games and the final
  // picture are not compared.
  if (demo.end) {
    // A session that ended wrote every game's line.
    for (std::size_t i = demo.results.size(); i < replay.size(); ++i) {
      differences.push_back("game " + std::to_string(replay[i].game) + ": in the replay (" +
                            ResultFields(replay[i]) + "), not in the demo");
    }
    // Checked apart from the result lines, since the end note states its own count: two matching
    // results with games=3 still differ from a replay of 2.
    if (static_cast<std::size_t>(demo.end->games) != replay.size()) {
      differences.push_back("the session: " + std::to_string(demo.end->games) +
                            " games in the demo, " + std::to_string(replay.size()) +
                            " in the replay");
    }
    if (demo.end->picture != finalPicture) {
      differences.push_back("the final picture: " + HashText(demo.end->picture) + " in the demo, " +
                            HashText(finalPicture) + " in the replay");
    }
  }
  return differences;
}
