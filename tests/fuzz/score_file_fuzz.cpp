// libFuzzer target: any bytes as the score file. Loading must stay within the fields'
// limits, agree between the file and the in-memory reader, and give a table that saves
// and loads back to itself; the numeric value of any text must not misbehave.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "halloffame/hall_of_fame.h"
#include "halloffame/score_file.h"
#include "pc/files.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "score file fuzz: %s\n", what);
    std::abort();
  }
}

template <std::uint8_t N>
bool Clean(const ShortText<N>& text) {
  if (text.length > N) return false;
  for (const char c : text.View()) {
    if (c == '\r' || c == '\x1a') return false;
  }
  return true;
}

std::string TableText() {
  std::string all;
  for (int i = 1; i <= HallOfFameSize; ++i) {
    const HofEntry& e = HallOfFame[i];
    for (const std::string_view part :
         {e.scoreText.View(), e.levelText.View(), e.nameText.View(), e.dateText.View()}) {
      all += std::to_string(part.size());
      all += ':';
      all += part;
    }
  }
  return all;
}

// The loader reads COILRUSH.SCO in the current folder: a folder of the fuzzer's own is made
// current for that part only, so that paths given to the fuzzer keep their meaning.
char ScratchFolder[] = "/tmp/coilrush-fuzz-XXXXXX";
bool HaveScratchFolder = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  HaveScratchFolder = ::mkdtemp(ScratchFolder) != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  ClearHallOfFame();
  LoadHallOfFameFromBytes(bytes);
  for (int i = 1; i <= HallOfFameSize; ++i) {
    const HofEntry& e = HallOfFame[i];
    Check(Clean(e.scoreText) && Clean(e.levelText) && Clean(e.nameText) && Clean(e.dateText),
          "a field holds a line end, a Ctrl-Z or too many characters");
  }
  // A result equal to an entry's score ranks below every entry it does not beat.
  for (int i = 1; i <= HallOfFameSize; ++i) {
    const std::uint16_t points = ScoreTextValue(HallOfFame[i].scoreText.View());
    std::int16_t rank = 0;
    if (!FindHallOfFameRank(points, rank)) rank = HallOfFameSize + 1;
    Check(rank >= 1 && rank <= HallOfFameSize + 1, "rank out of range");
    for (int j = 1; j < rank; ++j) {
      Check(ScoreTextValue(HallOfFame[j].scoreText.View()) >= points, "rank above a lower entry");
    }
    if (rank <= HallOfFameSize) {
      Check(ScoreTextValue(HallOfFame[rank].scoreText.View()) < points, "rank not beaten");
    }
  }
  const std::string loaded = TableText();

  // Saved and loaded again, the table is the same, and so are its bytes.
  const std::string image = ScoreFileImage();
  Check(image.size() <= 450, "the saved file is too long");
  ClearHallOfFame();
  LoadHallOfFameFromBytes({reinterpret_cast<const std::uint8_t*>(image.data()), image.size()});
  Check(TableText() == loaded, "a saved table does not load back to itself");
  Check(ScoreFileImage() == image, "saving is not stable");

  // Through a real file the reader sees the same.
  const int back = HaveScratchFolder ? ::open(".", O_RDONLY | O_DIRECTORY) : -1;
  if (back >= 0 && ::chdir(ScratchFolder) == 0) {
    if (std::FILE* f = std::fopen("COILRUSH.SCO", "wb")) {
      const bool written = std::fwrite(data, 1, size, f) == size;
      std::fclose(f);
      if (written) {
        ClearHallOfFame();
        LoadHallOfFame();
        Check(TableText() == loaded, "the file and the memory reader disagree");
      }
    }
    Check(::fchdir(back) == 0, "cannot return to the starting folder");
  }
  if (back >= 0) ::close(back);

  // The numeric value of the raw bytes, cut where a score text could end.
  const std::string_view text(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  const std::uint16_t value = ScoreTextValue(text);
  if (!text.empty() && text.front() != ' ') {
    Check(ScoreTextValue(std::string("  ") + std::string(text)) == value,
          "leading blanks change the value");
  }
  return 0;
}
