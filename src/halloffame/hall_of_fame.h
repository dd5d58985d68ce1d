// The Hall of Fame box, the qualification test, the list and the name entry.
#pragma once

#include <cstdint>
#include <string_view>

void DrawHallOfFameBox(std::int16_t x, std::int16_t y);
bool FindHallOfFameRank(std::uint16_t points, std::int16_t& rank);
void ShowHallOfFame(bool boxDrawn);
void EnterHallOfFameName(std::int16_t rank);
// The numeric value of a score text, modulo 65536 (0 for anything but a whole number).
std::uint16_t ScoreTextValue(std::string_view text);
