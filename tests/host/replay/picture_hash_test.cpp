// The picture hash against FNV-1a a byte at a time, over pictures of every kind of run: long
// and short, across the blocks and the 64-byte words the fast hash reads, of every colour,
// with the background colour for 0, and bytes of 16 or more, which it hashes a byte at a
// time.
#include "host/replay/picture_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::uint64_t ByteByByte(const std::vector<std::uint8_t>& bytes, std::uint8_t zeroAs) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const std::uint8_t b : bytes) {
    hash ^= b == 0 ? zeroAs : b;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Runs of random values and lengths, from single bytes to many times a block.
std::vector<std::uint8_t> Runs(std::mt19937& random, std::size_t size, int highValues) {
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < size) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    const std::size_t length = kind < 6 ? std::uniform_int_distribution<std::size_t>(1, 20)(random)
                               : kind < 9
                                   ? std::uniform_int_distribution<std::size_t>(1, 200)(random)
                                   : std::uniform_int_distribution<std::size_t>(1, 5000)(random);
    int value = std::uniform_int_distribution<int>(0, 15)(random);
    if (highValues > 0 && std::uniform_int_distribution<int>(0, highValues)(random) == 0) {
      value = std::uniform_int_distribution<int>(16, 255)(random);
    }
    bytes.insert(bytes.end(), std::min(length, size - bytes.size()),
                 static_cast<std::uint8_t>(value));
  }
  return bytes;
}

TEST(PictureHash, EqualsTheByteByByteHashForPicturesOfEveryKind) {
  std::mt19937 random(1990);
  // The screen's size, sizes about the 64-byte words and 1024-byte blocks, odd ones, none.
  const std::size_t sizes[] = {640 * 350, 0, 1, 63, 64, 65, 1023, 1024, 1025, 4097, 100003};
  for (const std::size_t size : sizes) {
    for (int n = 0; n < 20; ++n) {
      for (const int highValues : {0, 30}) {
        const std::vector<std::uint8_t> bytes = Runs(random, size, highValues);
        for (const std::uint8_t zeroAs : {0, 1, 12, 15, 16, 200}) {
          ASSERT_EQ(Fnv1aOfPixels(bytes, zeroAs), ByteByByte(bytes, zeroAs))
              << "size " << size << " picture " << n << " zero as " << int(zeroAs);
        }
      }
    }
  }
  // Every colour as one run as long as the screen, and noise without runs.
  for (int value = 0; value < 16; ++value) {
    const std::vector<std::uint8_t> plain(640 * 350, static_cast<std::uint8_t>(value));
    EXPECT_EQ(Fnv1aOfPixels(plain, 0), ByteByByte(plain, 0)) << value;
    EXPECT_EQ(Fnv1aOfPixels(plain, 9), ByteByByte(plain, 9)) << value;
  }
  std::vector<std::uint8_t> noise(640 * 350);
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(random() & 15);
  EXPECT_EQ(Fnv1aOfPixels(noise, 4), ByteByByte(noise, 4));
}

}  // namespace
