// libFuzzer target: any bytes as the score file. The table that the memory reader and the
// file reader load must equal a plain second reading of the same bytes, written here on
// its own; a save must write that table as 40 lines and load back to it; the rank of a
// result and the numeric value of a score text must follow the same plain reading.
//
// Each input is also read behind a long first line, so that its bytes cross the end of the
// file reader's 4096-byte buffer and the refill is exercised on every run.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halloffame/hall_of_fame.h"
#include "halloffame/score_file.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "score file fuzz: %s\n", what);
    std::abort();
  }
}

// --- the plain reading --------------------------------------------------------------------

constexpr int LineCount = 4 * HallOfFameSize;
// An entry's lines are score, level, name and date, each kept to its field's length.
constexpr std::array<std::size_t, 4> LineMaxima = {5, 2, 20, 10};

// The 40 fields of the file, in line order. A Ctrl-Z ends the content; a line ends at CR,
// and one LF right after that CR belongs to the line end; a lone LF is an ordinary
// character; each field is the first characters of its line, up to the field's length;
// lines past the content's end are empty.
std::array<std::string, LineCount> FieldsByRule(std::string_view bytes) {
  std::string_view rest = bytes.substr(0, bytes.find('\x1a'));
  std::array<std::string, LineCount> fields;
  for (int line = 0; line < LineCount && !rest.empty(); ++line) {
    const std::size_t cr = rest.find('\r');
    fields[line] = std::string(rest.substr(0, cr).substr(0, LineMaxima[line % 4]));
    if (cr == std::string_view::npos) break;
    rest.remove_prefix(cr + 1);
    if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
  }
  return fields;
}

// The same fields as the game holds them after a load.
std::array<std::string, LineCount> TableFields() {
  std::array<std::string, LineCount> fields;
  for (int i = 1; i <= HallOfFameSize; ++i) {
    const HofEntry& e = HallOfFame[i];
    const int first = 4 * (i - 1);
    fields[first] = e.scoreText.View();
    fields[first + 1] = e.levelText.View();
    fields[first + 2] = e.nameText.View();
    fields[first + 3] = e.dateText.View();
  }
  return fields;
}

// What a save writes: every field as held, then CR LF.
std::string FileByRule(const std::array<std::string, LineCount>& fields) {
  std::string file;
  for (const std::string& field : fields) file += field + "\r\n";
  return file;
}

int DigitByRule(char c) {
  const std::string_view digits = "0123456789abcdef";
  const std::string_view capitals = "0123456789ABCDEF";
  if (digits.find(c) != std::string_view::npos) return static_cast<int>(digits.find(c));
  if (capitals.find(c) != std::string_view::npos) return static_cast<int>(capitals.find(c));
  return 99;
}

// Leading blanks, an optional sign, an optional "$" for hexadecimal, then digits to the
// end; anything else is 0. Taken modulo 65536.
std::uint16_t ValueByRule(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  long value = 0;
  for (const char c : text) {
    if (DigitByRule(c) >= base) return 0;
    value = (value * base + DigitByRule(c)) % 65536;
  }
  if (negative) value = (65536 - value) % 65536;
  return static_cast<std::uint16_t>(value);
}

// The first entry whose score the points beat (unsigned, strictly); 11 when none.
int RankByRule(const std::array<std::string, LineCount>& fields, std::uint16_t points) {
  for (int i = 1; i <= HallOfFameSize; ++i) {
    if (points > ValueByRule(fields[4 * (i - 1)])) return i;
  }
  return HallOfFameSize + 1;
}

// A field as C would write it, so that line ends and other control bytes show.
std::string Escaped(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127 && c != '"' && c != '\\') {
      out += c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      out += code;
    }
  }
  return out + "\"";
}

// The table loaded now must hold the expected fields; else the first field that differs
// is shown.
void CheckTable(const std::array<std::string, LineCount>& expected, const char* what) {
  const std::array<std::string, LineCount> loaded = TableFields();
  for (int line = 0; line < LineCount; ++line) {
    if (loaded[line] != expected[line]) {
      std::fprintf(stderr, "score file fuzz: line %d: loaded %s, the file holds %s\n", line + 1,
                   Escaped(loaded[line]).c_str(), Escaped(expected[line]).c_str());
      Check(false, what);
    }
  }
}

// --- the game's readers -------------------------------------------------------------------

// The loader reads COILRUSH.SCO in the current folder: a folder of the fuzzer's own is made
// current for that part only, so that paths given to the fuzzer keep their meaning.
char ScratchFolder[] = "/tmp/coilrush-fuzz-XXXXXX";
bool HaveScratchFolder = false;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Loads the bytes as the file COILRUSH.SCO; false when the file could not be written.
bool LoadThroughFile(std::string_view bytes) {
  if (!HaveScratchFolder) return false;
  const int back = ::open(".", O_RDONLY | O_DIRECTORY);
  if (back < 0) return false;
  bool loaded = false;
  if (::chdir(ScratchFolder) == 0) {
    if (std::FILE* f = std::fopen("COILRUSH.SCO", "wb")) {
      const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      if (std::fclose(f) == 0 && written) {
        ClearHallOfFame();
        LoadHallOfFame();
        loaded = true;
      }
    }
    // Made anew each time: truncating a file costs a flush to disk on some file systems.
    std::remove("COILRUSH.SCO");
    Check(::fchdir(back) == 0, "cannot return to the starting folder");
  }
  ::close(back);
  return loaded;
}

void CheckRanks(const std::array<std::string, LineCount>& fields, std::uint16_t extra) {
  // Every entry's score, one below and one above it, the ends of the range and a value of
  // the input's own.
  std::vector<std::uint16_t> points = {0, 1, 32767, 32768, 65534, 65535, extra};
  for (int i = 1; i <= HallOfFameSize; ++i) {
    const std::uint16_t v = ValueByRule(fields[4 * (i - 1)]);
    points.insert(points.end(),
                  {static_cast<std::uint16_t>(v - 1), v, static_cast<std::uint16_t>(v + 1)});
  }
  for (const std::uint16_t p : points) {
    std::int16_t rank = 0;
    if (!FindHallOfFameRank(p, rank)) rank = HallOfFameSize + 1;
    Check(rank == RankByRule(fields, p), "a result ranks elsewhere than it should");
  }
}

void CheckLoads(std::string_view bytes, std::uint16_t extraPoints) {
  const std::array<std::string, LineCount> expected = FieldsByRule(bytes);

  ClearHallOfFame();
  LoadHallOfFameFromBytes(Bytes(bytes));
  CheckTable(expected, "the memory reader loads another table");
  for (int i = 1; i <= HallOfFameSize; ++i) {
    const std::string_view score = HallOfFame[i].scoreText.View();
    Check(ScoreTextValue(score) == ValueByRule(score), "a score text has another value");
  }
  CheckRanks(expected, extraPoints);

  // Saved, the table is 40 lines of its fields, and loads back to itself.
  const std::string image = ScoreFileImage();
  Check(image == FileByRule(expected), "a save writes other bytes");
  ClearHallOfFame();
  LoadHallOfFameFromBytes(Bytes(image));
  CheckTable(expected, "a saved table does not load back to itself");

  if (LoadThroughFile(bytes)) CheckTable(expected, "the file reader loads another table");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  HaveScratchFolder = ::mkdtemp(ScratchFolder) != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint16_t extraPoints =
      size >= 2 ? static_cast<std::uint16_t>(data[size - 2] | data[size - 1] << 8) : 0;
  CheckLoads(bytes, extraPoints);

  // Behind a first line that fills the buffer all but `before` bytes, the input's first
  // `before` bytes come from one read of the file and the rest from the next.
  const std::size_t before = size > 0 ? data[0] % (size + 1) : 0;
  std::string shifted(4096 - before - 2, 'x');
  shifted += "\r\n";
  shifted += bytes;
  CheckLoads(shifted, extraPoints);

  // Any text's value, cut where a score text could end.
  const std::string_view text = bytes.substr(0, 64);
  Check(ScoreTextValue(text) == ValueByRule(text), "a text has another value");
  return 0;
}
