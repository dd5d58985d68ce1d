// FNV-1a folds each byte in with h := (h ^ b) * P. For a byte below 16 the XOR changes only
// the low four bits of h, so it adds d = (s ^ b) - s, where s = h mod 16:
//   h := h * P + d * P.
// The low four bits go on from (s ^ b) * P mod 16 alone, and for every byte value below 16
// the step s -> (s ^ b) * 3 mod 16 comes back to the same s after 16 steps. A run of
// m = 16q + r equal bytes b, from low bits s, therefore turns h into
//   h * P^m + Period[b][s] * (1 + P^16 + ... + P^(16(q-1))) * P^r + Tail[b][s][r],
// and the low bits into Next[b][r](s): a few table reads and products a run, where the byte
// by byte hash waits for one product a byte. A picture has a few thousand runs. Within a
// block of n bytes, what a run ending at byte e adds is multiplied by P^(n - e) =
// P^n * P^-e (P is odd, so it has an inverse modulo 2^64): the runs' products do not wait
// for each other, only the low bits do. The tables are worked out at compile time from the
// byte-by-byte hash itself.
#include "host/replay/picture_hash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint64_t Basis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t Prime = 0x100000001b3ULL;
constexpr int Period = 16;  // of s -> (s ^ b) * 3 mod 16, for every b below 16
// The picture is hashed in blocks; a run that crosses a block's end is taken as two.
constexpr std::size_t Block = 1024;
constexpr std::size_t Chunk = 64;  // the bytes whose changes one 64-bit mask holds

constexpr std::uint64_t HashByte(std::uint64_t h, std::uint8_t b) {
  return (h ^ b) * Prime;
}

struct Tables {
  std::array<std::uint64_t, Block + 1> power{};    // P^m
  std::array<std::uint64_t, Block + 1> inverse{};  // P^-m
  // (1 + P^16 + ... + P^(16(q-1))) * P^r, for m = 16q + r
  std::array<std::uint64_t, Block + 1> periods{};
  // What one period of b adds to h * P^16 from low bits s, and what r bytes add to h * P^r.
  std::array<std::array<std::uint64_t, 16>, 16> period{};
  std::array<std::array<std::array<std::uint64_t, Period>, 16>, 16> tail{};
  // The low bits after r bytes of b: four bits for each s, s = 0 in the lowest four.
  std::array<std::array<std::uint64_t, Period>, 16> next{};
};

constexpr Tables MakeTables() {
  Tables t;
  t.power[0] = 1;
  for (std::size_t m = 1; m <= Block; ++m) t.power[m] = t.power[m - 1] * Prime;
  // Newton's iteration doubles the bits of the inverse that are right; an odd number is
  // its own inverse modulo 8.
  std::uint64_t inverse = Prime;
  for (int i = 0; i < 5; ++i) inverse *= 2 - Prime * inverse;
  t.inverse[0] = 1;
  for (std::size_t m = 1; m <= Block; ++m) t.inverse[m] = t.inverse[m - 1] * inverse;
  for (std::size_t m = 0; m <= Block; ++m) {
    std::uint64_t sum = 0;
    for (std::size_t q = 0; q < m / Period; ++q) sum = sum * t.power[Period] + 1;
    t.periods[m] = sum * t.power[m % Period];
  }
  for (std::uint8_t b = 0; b < 16; ++b) {
    for (std::uint64_t s = 0; s < 16; ++s) {
      // Hashing from h = s itself: what comes on top of s * P^n is what the bytes add.
      std::uint64_t h = s;
      for (int r = 0; r < Period; ++r) {
        t.tail[b][s][r] = h - s * t.power[r];
        t.next[b][r] |= (h & 15) << (4 * s);
        h = HashByte(h, b);
      }
      t.period[b][s] = h - s * t.power[Period];
    }
  }
  return t;
}

// The low four bits of every byte value below 16 come back after one period.
constexpr bool PeriodHolds() {
  for (std::uint8_t b = 0; b < 16; ++b) {
    for (std::uint64_t s = 0; s < 16; ++s) {
      std::uint64_t h = s;
      for (int r = 0; r < Period; ++r) h = HashByte(h, b);
      if ((h & 15) != s) return false;
    }
  }
  return true;
}
static_assert(PeriodHolds());

constexpr Tables Fnv = MakeTables();
static_assert(Fnv.power[Block] * Fnv.inverse[Block] == 1);

// The runs of one block, folded into `added` (what the block adds to h * P^n, divided by
// P^n) and the low bits of the hash.
struct Runs {
  std::array<std::uint8_t, 16> symbol{};  // what a pixel below 16 is hashed as
  std::uint64_t low = Basis & 15;
  std::uint64_t added = 0;

  // A run of m pixels that ends before byte `end` of the block.
  void Add(std::uint8_t pixel, std::size_t m, std::size_t end) {
    const std::uint8_t b = symbol[pixel & 15];
    const std::size_t r = m % Period;
    added += (Fnv.period[b][low] * Fnv.periods[m] + Fnv.tail[b][low][r]) * Fnv.inverse[end];
    low = (Fnv.next[b][r] >> (4 * low)) & 15;
  }
};

// Bit k set where p[k] differs from p[k - 1], for the 64 bytes from p; p[-1] is read unless
// `first`, where bit 0 stays clear. Sets `wide` when a byte is 16 or more.
std::uint64_t Changes(const std::uint8_t* p, bool first, bool& wide) {
#if defined(__SSE2__)
  std::uint64_t mask = 0;
  __m128i bits = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i before = first && k == 0
                               ? _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(p[0]))
                               : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k - 1));
    bits = _mm_or_si128(bits, v);
    const auto same = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, before)));
    mask |= std::uint64_t{static_cast<std::uint16_t>(~same)} << (16 * k);
  }
  const __m128i high = _mm_and_si128(bits, _mm_set1_epi8(static_cast<char>(0xf0)));
  wide = wide || _mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) != 0xffff;
  return mask;
#else
  // Eight bytes a word: a byte of `differ` is not 0 where the byte changes; its top bit is
  // set for that, then the eight top bits are gathered into one byte.
  constexpr std::uint64_t Low7 = 0x7f7f7f7f7f7f7f7fULL;
  constexpr std::uint64_t Top = 0x8080808080808080ULL;
  std::uint64_t mask = 0;
  std::uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) {
    const std::uint8_t* q = p + 8 * k;
    std::uint64_t word = 0;
    std::uint64_t before = 0;
    for (int j = 7; j >= 0; --j) {  // byte j of the word is q[j], whatever the byte order
      word = word << 8 | q[j];
      before = before << 8 | (j == 0 ? (first && k == 0 ? q[0] : q[-1]) : q[j - 1]);
    }
    bits |= word;
    const std::uint64_t differ = word ^ before;
    const std::uint64_t top = (((differ & Low7) + Low7) | differ) & Top;
    mask |= ((top >> 7) * 0x0102040810204080ULL) >> 56 << (8 * k);
  }
  wide = wide || (bits & 0xf0f0f0f0f0f0f0f0ULL) != 0;
  return mask;
#endif
}

// Whether the 64 bytes from p are all `value`: the run goes on through them. Most of a
// picture is such stretches.
bool AllSame(const std::uint8_t* p, std::uint8_t value) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  const auto at = [&](int k) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), v);
  };
  const __m128i same = _mm_and_si128(_mm_and_si128(at(0), at(1)), _mm_and_si128(at(2), at(3)));
  return _mm_movemask_epi8(same) == 0xffff;
#else
  const std::uint64_t word = value * 0x0101010101010101ULL;
  std::uint64_t differ = 0;
  for (int k = 0; k < 8; ++k) {
    std::uint64_t w;
    std::memcpy(&w, p + 8 * k, sizeof w);
    differ |= w ^ word;
  }
  return differ == 0;
#endif
}

// Folds one block into `runs`; false when a byte of it is 16 or more, which the runs do not
// cover.
bool HashBlock(const std::uint8_t* p, std::size_t n, bool first, Runs& runs) {
  runs.added = 0;
  bool wide = false;
  std::size_t start = 0;
  std::size_t i = 0;
  for (; i + Chunk <= n; i += Chunk) {
    // Bytes that all go on the run before them change nothing; p[-1] of a block that is not
    // the first was looked at in the block before, but a byte of 16 or more must be seen
    // again here.
    if ((i > 0 || !first) && p[i - 1] < 16 && AllSame(p + i, p[i - 1])) continue;
    for (std::uint64_t mask = Changes(p + i, first && i == 0, wide); mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
      runs.Add(p[start], at - start, at);
      start = at;
    }
  }
  for (; i < n; ++i) {
    wide = wide || p[i] >= 16;
    if (i > 0 && p[i] != p[i - 1]) {
      runs.Add(p[start], i - start, i);
      start = i;
    }
  }
  runs.Add(p[start], n - start, n);
  return !wide;
}

}  // namespace

std::uint64_t Fnv1aOfPixels(std::span<const std::uint8_t> pixels, std::uint8_t zeroAs) {
  std::uint64_t h = Basis;
  Runs runs;
  for (std::size_t c = 0; c < 16; ++c)
    runs.symbol[c] = c == 0 ? zeroAs : static_cast<std::uint8_t>(c);
  for (std::size_t at = 0; at < pixels.size(); at += Block) {
    const std::size_t n = std::min(Block, pixels.size() - at);
    const std::uint8_t* p = pixels.data() + at;
    if (zeroAs < 16 && HashBlock(p, n, at == 0, runs)) {
      h = (h + runs.added) * Fnv.power[n];
    } else {
      for (std::size_t i = 0; i < n; ++i) h = HashByte(h, p[i] == 0 ? zeroAs : p[i]);
      runs.low = h & 15;
    }
  }
  return h;
}
