#include "halloffame/score_file.h"

#include <array>
#include <cstddef>
#include <string>

#include "halloffame/hall_of_fame.h"
#include "pc/files.h"
#include "pc/services.h"
#include "screen/number_text.h"

constinit thread_local HofEntry HallOfFame[HallOfFameSize + 1]{};

namespace {

constexpr int CarriageReturn = 13;
constexpr int LineFeed = 10;
constexpr int CtrlZ = 26;
constexpr int EndOfFile = -1;

// Ten entries of at most 5 + 2 + 20 + 10 characters and four line ends each.
constexpr std::size_t MaxFileSize = HallOfFameSize * (5 + 2 + 20 + 10 + 4 * 2);

// The reading position in the score file: the byte under it, read ahead by one. The file
// is read once, byte by byte, so any content takes bounded time and memory; a Ctrl-Z or
// the end is never read past.
template <typename Source>
struct FieldCursor {
  Source* source;
  int current;
};

template <typename Source>
bool Stopped(const FieldCursor<Source>& cursor) {
  return cursor.current == EndOfFile || cursor.current == CtrlZ;
}

template <typename Source>
void Advance(FieldCursor<Source>& cursor) {
  if (cursor.current != CtrlZ) cursor.current = cursor.source->ReadByte();
}

// The field takes the characters up to the first CR, Ctrl-Z or the end, at most N of
// them; then the rest of the line goes, up to and including its CR, and one LF right
// after that CR. A lone LF is an ordinary character.
template <typename Source, std::uint8_t N>
void ReadField(FieldCursor<Source>& cursor, ShortText<N>& field) {
  char chars[N];
  std::uint8_t length = 0;
  while (length < N && cursor.current != CarriageReturn && !Stopped(cursor)) {
    chars[length++] = static_cast<char>(cursor.current);
    Advance(cursor);
  }
  field.Assign(std::string_view(chars, length));
  while (cursor.current != CarriageReturn && !Stopped(cursor)) Advance(cursor);
  if (cursor.current == CarriageReturn) {
    Advance(cursor);
    if (cursor.current == LineFeed) Advance(cursor);
  }
}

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
  FieldCursor<Source> cursor{&source, source.ReadByte()};
  for (int i = 1; i <= HallOfFameSize; ++i) {
    HofEntry& entry = HallOfFame[i];
    ReadField(cursor, entry.scoreText);
    ReadField(cursor, entry.levelText);
    ReadField(cursor, entry.nameText);
    ReadField(cursor, entry.dateText);
  }
}

// The file's bytes as they are put together for writing.
struct FileImage {
  std::array<std::uint8_t, MaxFileSize> bytes{};
  std::size_t size = 0;
};

void AddLine(FileImage& image, std::string_view text) {
  for (const char c : text) image.bytes[image.size++] = static_cast<std::uint8_t>(c);
  image.bytes[image.size++] = CarriageReturn;
  image.bytes[image.size++] = LineFeed;
}

// Score, level, name, date: the line order of an entry differs from its field order.
void AddEntry(FileImage& image, const HofEntry& entry) {
  AddLine(image, entry.scoreText.View());
  AddLine(image, entry.levelText.View());
  AddLine(image, entry.nameText.View());
  AddLine(image, entry.dateText.View());
}

std::span<const std::uint8_t> ImageBytes(const FileImage& image) {
  return {image.bytes.data(), image.size};
}

FileImage TableImage() {
  FileImage image;
  for (int i = 1; i <= HallOfFameSize; ++i) AddEntry(image, HallOfFame[i]);
  return image;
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
  ReplaceFileContent(ScoreFileName, ImageBytes(image));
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

std::string ScoreFileImage() {
  const FileImage image = TableImage();
  return {reinterpret_cast<const char*>(image.bytes.data()), image.size};
}

void SaveHallOfFame() {
  ReplaceFileContent(ScoreFileName, ImageBytes(TableImage()));
}

bool SaveHallOfFameEntry(const HofEntry& entry, std::int16_t& rank) {
  // Held from the read to the end of the save: another game saving at the same moment
  // waits, and then reads this entry too.
  const FileLock lock(ScoreFileName);
  LoadHallOfFame();
  if (!FindHallOfFameRank(ScoreTextValue(entry.scoreText.View()), rank)) return false;
  for (int j = HallOfFameSize; j >= rank + 1; --j) HallOfFame[j] = HallOfFame[j - 1];
  HallOfFame[rank] = entry;
  SaveHallOfFame();
  return true;
}
