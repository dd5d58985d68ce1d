// The zlib side of replay links in the native program: packing a demo into a link, and
// unpacking the stream a link carries. The page does both with the browser's streams.
#include <zlib.h>

#include <array>

#include "host/replay/replay_link.h"

namespace {

// The zlib stream of `text` at the best compression; empty when it cannot be made.
std::vector<std::uint8_t> Compress(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<std::uint8_t> packed(size);
  if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  packed.resize(size);
  return packed;
}

}  // namespace

bool MakeReplayLink(std::string_view demoText, std::string_view base, std::string& link,
                    std::string& error) {
  const std::vector<std::uint8_t> packed = Compress(demoText);
  if (packed.empty()) {
    error = "cannot compress the demo";
    return false;
  }
  const std::string data = Base64UrlEncode(packed);
  if (const std::string tooLong = LinkTooLong(data.size()); !tooLong.empty()) {
    error = "the demo " + tooLong;
    return false;
  }
  link = std::string(base) + "#demo=" + data;
  return true;
}

LinkUnpack UnpackLinkData(std::span<const std::uint8_t> packed, std::size_t limit,
                          std::string& text) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return LinkUnpack::NoMemory;
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  std::array<char, 65536> buffer;
  int status = Z_OK;
  text.clear();
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&stream, Z_NO_FLUSH);
    text.append(buffer.data(), buffer.size() - stream.avail_out);
    if (text.size() > limit) {
      inflateEnd(&stream);
      return LinkUnpack::TooLarge;
    }
  }
  const bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  if (status == Z_BUF_ERROR) return LinkUnpack::CutShort;
  if (status != Z_STREAM_END) return LinkUnpack::Damaged;
  if (trailing) return LinkUnpack::DataAfterEnd;
  return LinkUnpack::Whole;
}
