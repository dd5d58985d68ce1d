// Screenshots: 8-bit indexed PNG files with the 16-colour EGA palette, so that a picture
// keeps the palette indices the game drew.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct RgbColor {
  std::uint8_t r, g, b;
};

// The EGA default palette, indices 0..15.
inline constexpr std::array<RgbColor, 16> EgaPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The PNG file of a width x height picture of palette indices (row by row, each 0..15),
// or an empty vector when the sizes do not match or the encoder fails.
std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> pixels);

// Writes the picture to `path` (its folders must exist). False with `reason` set (the
// system's reason, or why the picture cannot be encoded) when it cannot be written.
bool WriteIndexedPng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> pixels, std::string& reason);

// The visible page as the player sees it: pixel value 0 becomes the background colour,
// every other value stays.
std::vector<std::uint8_t> VisiblePicture();

// WriteIndexedPng of VisiblePicture (640 x 350).
bool WriteScreenshot(const std::string& path, std::string& reason);
