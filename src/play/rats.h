// Rats on free ground, eating them, and their points.
#pragma once

#include <cstdint>

void PlaceRat(std::int16_t oldX, std::int16_t oldY, std::int16_t& x, std::int16_t& y);
void PlaceFirstRat();
void EatRat();
std::uint16_t RatPoints();
