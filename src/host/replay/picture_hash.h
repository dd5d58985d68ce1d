// 64-bit FNV-1a over a picture of palette indices: the number the byte-by-byte hash gives,
// computed a run of equal pixels at a time.
#pragma once

#include <cstdint>
#include <span>

// FNV-1a of the bytes, each 0 byte hashed as `zeroAs`: what the player sees of a page whose
// pixels of value 0 show in the background colour.
std::uint64_t Fnv1aOfPixels(std::span<const std::uint8_t> pixels, std::uint8_t zeroAs);
