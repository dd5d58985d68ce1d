#include "halloffame/score_file.h"

#include <array>
#include <cstddef>
#include <string>

#include "platform/files.h"
#include "platform/services.h"
#include "screen/number_text.h"

HofEntry HallOfFame[HallOfFameSize + 1];

namespace {

constexpr int CarriageReturn = 13;
constexpr int LineFeed = 10;
constexpr int CtrlZ = 26;
constexpr int EndOfFile = -1;

// Ten entries of at most 5 + 2 + 20 + 10 characters and four line ends each.
constexpr std::size_t MaxFileSize = HallOfFameSize * (5 + 2 + 20 + 10 + 4 * 2);

// Reads the fields of the table one after another from a byte source. The source is read
// once, byte by byte, with one byte of look-ahead, so any content is read in bounded time
// and memory; a Ctrl-Z or the end is never read past.
template <typename Source>
class FieldReader {
 public:
  explicit FieldReader(Source& source) : source_(source) { Advance(); }

  template <std::uint8_t N>
  void Read(ShortText<N>& field) {
    char chars[N];
    std::uint8_t length = 0;
    while (length < N && !AtLineEnd()) {
      chars[length++] = static_cast<char>(current_);
      Advance();
    }
    field.Assign(std::string_view(chars, length));
    // The rest of the line goes, up to and including its CR, and one LF right after it.
    while (current_ != CarriageReturn && !Stopped()) Advance();
    if (current_ == CarriageReturn) {
      Advance();
      if (current_ == LineFeed) Advance();
    }
  }

 private:
  bool Stopped() const { return current_ == EndOfFile || current_ == CtrlZ; }
  bool AtLineEnd() const { return current_ == CarriageReturn || Stopped(); }
  void Advance() {
    if (current_ != CtrlZ) current_ = source_.ReadByte();
  }

  Source& source_;
  int current_ = 0;
};

// A reader that has nothing to give: every field reads as the empty text.
struct EmptySource {
  int ReadByte() { return EndOfFile; }
};

struct MemorySource {
  std::span<const std::uint8_t> bytes;
  std::size_t next = 0;
  int ReadByte() { return next < bytes.size() ? bytes[next++] : EndOfFile; }
};

template <typename Source>
void ReadTable(Source& source) {
  FieldReader<Source> reader(source);
  for (int i = 1; i <= HallOfFameSize; ++i) {
    HofEntry& entry = HallOfFame[i];
    reader.Read(entry.scoreText);
    reader.Read(entry.levelText);
    reader.Read(entry.nameText);
    reader.Read(entry.dateText);
  }
}

struct FileImage {
  std::array<std::uint8_t, MaxFileSize> bytes{};
  std::size_t size = 0;
  void AddLine(std::string_view text) {
    for (const char c : text) bytes[size++] = static_cast<std::uint8_t>(c);
    bytes[size++] = CarriageReturn;
    bytes[size++] = LineFeed;
  }
  std::span<const std::uint8_t> View() const { return {bytes.data(), size}; }
};

// Score, level, name, date: the line order of an entry differs from its field order.
void AddEntry(FileImage& image, const HofEntry& entry) {
  image.AddLine(entry.scoreText.View());
  image.AddLine(entry.levelText.View());
  image.AddLine(entry.nameText.View());
  image.AddLine(entry.dateText.View());
}

}  // namespace

void ClearHallOfFame() {
  for (int i = 1; i <= HallOfFameSize; ++i) {
    HallOfFame[i].scoreText.Assign("     ");
    HallOfFame[i].levelText.Assign("  ");
    HallOfFame[i].nameText.Assign("                    ");
    HallOfFame[i].dateText.Assign("          ");
  }
}

void CreateScoreFileIfMissing() {
  if (FileEntryExists(ScoreFileName)) return;
  const CalendarDate today = GetCalendarDate();
  std::string dateText = NumberText(today.year, 10) + "/" + NumberText(today.month, 10) + "/" +
                         NumberText(today.day, 10);
  if (dateText.size() > 10) dateText.resize(10);
  FileImage image;
  for (int i = 1; i <= HallOfFameSize; ++i) {
    HofEntry& entry = HallOfFame[i];
    entry.scoreText.Assign("     ");
    entry.levelText.Assign("  ");
    entry.nameText.Assign("                    ");
    entry.dateText.Assign(dateText);
    AddEntry(image, entry);
  }
  ReplaceFileContent(ScoreFileName, image.View());
}

void LoadHallOfFame() {
  if (!FileEntryExists(ScoreFileName)) return;
  FileReader file(ScoreFileName);
  if (file.IsOpen()) {
    ReadTable(file);
  } else {
    EmptySource nothing;
    ReadTable(nothing);
  }
}

void LoadHallOfFameFromBytes(std::span<const std::uint8_t> bytes) {
  MemorySource source{bytes};
  ReadTable(source);
}

void SaveHallOfFame() {
  FileImage image;
  for (int i = 1; i <= HallOfFameSize; ++i) AddEntry(image, HallOfFame[i]);
  ReplaceFileContent(ScoreFileName, image.View());
}
