#include "host/replay/replay_link.h"

#include <zlib.h>

#include <array>

#include "host/replay/replay_notes.h"
#include "host/replay/script.h"

namespace {

constexpr std::string_view Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view DemoField = "demo=";

int SextetOf(char c) {
  const std::size_t at = Alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The zlib stream of `text` at the best compression.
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

// Unpacks one whole zlib stream and nothing after it, to at most `limit` bytes.
bool Inflate(std::span<const std::uint8_t> packed, std::size_t limit, std::string& text,
             std::string& error) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    error = "cannot unpack it (no memory)";
    return false;
  }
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
      error = "it unpacks to more than " + std::to_string(limit / (1024 * 1024)) + " MB";
      return false;
    }
  }
  const bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  if (status == Z_BUF_ERROR) {
    error = "it is cut short (truncated)";
    return false;
  }
  if (status != Z_STREAM_END) {
    error =
        "it is damaged (" + std::string(status == Z_DATA_ERROR ? "bad data" : "unreadable") + ")";
    return false;
  }
  if (trailing) {
    error = "it is damaged (bytes after the end)";
    return false;
  }
  return true;
}

}  // namespace

std::string Base64UrlEncode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += Alphabet[(group >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    const std::uint32_t group = bytes[i] << 16;
    text += Alphabet[(group >> 18) & 63];
    text += Alphabet[(group >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
    text += Alphabet[(group >> 18) & 63];
    text += Alphabet[(group >> 12) & 63];
    text += Alphabet[(group >> 6) & 63];
  }
  return text;
}

bool Base64UrlDecode(std::string_view text, std::vector<std::uint8_t>& bytes, std::string& error) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) {
    error = "its length is that of no base64url text (truncated?)";
    return false;
  }
  bytes.clear();
  bytes.reserve(text.size() * 3 / 4);
  std::uint32_t group = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int sextet = SextetOf(text[i]);
    if (sextet < 0) {
      error = "character " + std::to_string(i + 1) + " is not base64url";
      return false;
    }
    group = (group << 6) | static_cast<std::uint32_t>(sextet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(group >> bits));
      group &= (1u << bits) - 1;
    }
  }
  return true;
}

bool MakeReplayLink(std::string_view demoText, std::string_view base, std::string& link,
                    std::string& error) {
  const std::vector<std::uint8_t> packed = Compress(demoText);
  if (packed.empty()) {
    error = "cannot compress the demo";
    return false;
  }
  const std::string data = Base64UrlEncode(packed);
  if (data.size() > MaxLinkDataChars) {
    error = "the demo makes a link of " + std::to_string(data.size() / 1024) +
            " KB, more than the " + std::to_string(MaxLinkDataChars / 1024) +
            " KB a link may carry";
    return false;
  }
  link = std::string(base) + "#" + std::string(DemoField) + data;
  return true;
}

bool IsReplayLink(std::string_view argument) {
  return argument.find("#demo=") != std::string_view::npos || argument.starts_with(DemoField);
}

bool DecodeReplayLink(std::string_view link, std::string& demoText, std::string& error) {
  std::string_view data;
  if (const std::size_t hash = link.find('#'); hash != std::string_view::npos) {
    // The fragment's fields, name=value joined by '&'.
    std::string_view fragment = link.substr(hash + 1);
    while (!fragment.empty()) {
      const std::size_t amp = fragment.find('&');
      const std::string_view field = fragment.substr(0, amp);
      if (field.starts_with(DemoField)) data = field.substr(DemoField.size());
      fragment = amp == std::string_view::npos ? std::string_view() : fragment.substr(amp + 1);
    }
  } else if (link.starts_with(DemoField)) {
    data = link.substr(DemoField.size());
    data = data.substr(0, data.find('&'));
  }
  const auto refuse = [&](const std::string& what) {
    error = "the replay link cannot be played: " + what;
    return false;
  };
  if (data.empty()) return refuse("it carries no demo (#demo=... is missing or empty)");
  if (data.size() > MaxLinkDataChars) {
    return refuse("it is too large (" + std::to_string(data.size() / 1024) + " KB, at most " +
                  std::to_string(MaxLinkDataChars / 1024) + " KB)");
  }
  std::vector<std::uint8_t> packed;
  std::string what;
  if (!Base64UrlDecode(data, packed, what)) return refuse(what);
  if (!Inflate(packed, MaxLinkDemoBytes, demoText, what)) return refuse(what);
  return true;
}

bool ReadDemoArgument(const std::string& argument, std::string& text, std::string& error) {
  if (IsReplayLink(argument)) return DecodeReplayLink(argument, text, error);
  std::string reason;
  if (ReadRegularFile(argument, text, reason)) return true;
  error = "cannot read the demo " + argument + ": " + reason;
  return false;
}

bool LoadDemoArgument(const std::string& argument, std::string& text, Script& demo,
                      ReplayNotes& notes, std::string& error) {
  if (!ReadDemoArgument(argument, text, error)) {
    error = "coilrush: " + error;
    return false;
  }
  return ParseScript(text, demo, error, ScriptKind::Demo) && ParseReplayNotes(text, notes, error);
}
