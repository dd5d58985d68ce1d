// The Hall of Fame box, the qualification test, the list and the name entry.
#pragma once

#include <cstdint>
#include <string_view>

void DrawHallOfFameBox(std::int16_t x, std::int16_t y);
bool FindHallOfFameRank(std::uint16_t points, std::int16_t& rank);
void ShowHallOfFame(bool boxDrawn);
// Takes the name for the entry at `rank`, saves the table, pauses NameSavedPauseMs in one
// delay of its own (no other delay of the game-over screens is as long), then shows the
// list.
void EnterHallOfFameName(std::int16_t rank);
constexpr std::uint16_t NameSavedPauseMs = 1000;
// The numeric value of a score text, modulo 65536 (0 for anything but a whole number).
std::uint16_t ScoreTextValue(std::string_view text);
