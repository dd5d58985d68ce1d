// The window's own icon, drawn from the game's sprites at build time (the same picture as
// the installed icons): WindowIconSize x WindowIconSize palette indices, row by row, in
// the EGA palette.
#pragma once

#include <cstdint>

extern const int WindowIconSize;
extern const std::uint8_t WindowIconPixels[];
