// Replay links in the page: the link is read by the native program's own code
// (host/replay/replay_link.h), with its limits and messages; only the zlib stream is unpacked by
// the browser's DecompressionStream (web/page/replays.js), for which the page needs no
// zlib of its own.
#include <emscripten.h>

#include <string>

#include "host/replay/replay_link.h"

namespace {

// clang-format off
// Unpacks the stream (at most `limit` bytes out) and keeps the result in the page: how it
// ended, as a LinkUnpack value (the page knows the first four), and in `size` the bytes
// kept.
EM_ASYNC_JS(int, PageUnpackLink, (const std::uint8_t* packed, int count, double limit,
                                  double* size), {
  const result = await CoilrushPage.unpackLink(HEAPU8.slice(packed, packed + count), limit);
  HEAPF64[size >> 3] = result.size;
  return result.kind;
});
// The bytes the last unpacking kept, into `out`.
EM_JS(void, PageTakeUnpacked, (char* out), { CoilrushPage.takeUnpacked(out); });
// clang-format on

static_assert(static_cast<int>(LinkUnpack::Whole) == 0 &&
                  static_cast<int>(LinkUnpack::TooLarge) == 1 &&
                  static_cast<int>(LinkUnpack::CutShort) == 2 &&
                  static_cast<int>(LinkUnpack::Damaged) == 3,
              "the page answers with these values");

}  // namespace

LinkUnpack UnpackLinkData(std::span<const std::uint8_t> packed, std::size_t limit,
                          std::string& text) {
  double size = 0;
  const int kind = PageUnpackLink(packed.data(), static_cast<int>(packed.size()),
                                  static_cast<double>(limit), &size);
  if (kind < 0 || kind > static_cast<int>(LinkUnpack::NoMemory)) return LinkUnpack::Damaged;
  const auto result = static_cast<LinkUnpack>(kind);
  if (result != LinkUnpack::Whole) return result;
  text.assign(static_cast<std::size_t>(size), '\0');
  PageTakeUnpacked(text.data());
  return result;
}

// Called by the page before it makes a link of `dataChars` characters: empty when a link
// may carry that much, else what is wrong ("makes a link of N KB, more than ..."). The
// text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* coilrush_link_too_long(double dataChars) {
  static std::string text;
  text = LinkTooLong(static_cast<std::size_t>(dataChars));
  return text.c_str();
}
