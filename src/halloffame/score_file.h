// The Hall of Fame table and its file COILRUSH.SCO in the current directory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A length-prefixed text of at most N 8-bit characters.
template <std::uint8_t N>
struct ShortText {
  std::uint8_t length = 0;
  char chars[N] = {};
  void Assign(std::string_view text) {  // keeps the first N characters
    length = static_cast<std::uint8_t>(text.size() < N ? text.size() : N);
    for (std::uint8_t i = 0; i < length; ++i) chars[i] = text[i];
  }
  std::string_view View() const { return {chars, length}; }
};

struct HofEntry {
  ShortText<5> scoreText;
  ShortText<20> nameText;
  ShortText<10> dateText;
  ShortText<2> levelText;
};

constexpr int HallOfFameSize = 10;
// Entries 1..10 (element 0 unused); entry 1 is the best.
// One table per thread, as GameState.
extern constinit thread_local HofEntry HallOfFame[HallOfFameSize + 1];

constexpr std::string_view ScoreFileName = "COILRUSH.SCO";

void ClearHallOfFame();
void CreateScoreFileIfMissing();
void LoadHallOfFame();
void SaveHallOfFame();
// Saves a new entry into the table as the file holds it now, which another game in the
// same folder may have changed since this one read it: under the file's lock, the table is
// read again, the entry goes in at the rank its score takes there (the entries below move
// down one, the last one drops out) and the table is saved. True, with `rank` the entry's
// rank in the saved table, when it still earned a place; false, with the table read again
// and not written, when it did not.
bool SaveHallOfFameEntry(const HofEntry& entry, std::int16_t& rank);

// The reading rule of LoadHallOfFame applied to bytes held in memory, and the bytes that
// SaveHallOfFame writes (for tests and the fuzzer, which work without a file).
void LoadHallOfFameFromBytes(std::span<const std::uint8_t> bytes);
std::string ScoreFileImage();
