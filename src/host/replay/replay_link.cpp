/*
 * Turns a replay link into demo text, and lets one argument be either such a link or a file's
 * path. The data after demo= is cut out of the argument, decoded from base64url and unpacked under
 * a size limit; the first stage that fails ends the work, and its message is joined to a common
 * opening. LoadDemoArgument then parses the text the same way for both sources. The encoder and
 * the length check serve the making of links.
 */
#include "host/replay/replay_link.h"

#include "host/replay/replay_notes.h"
#include "host/replay/script.h"
#include "host/values.h"

namespace {

// A character's place is its six-bit value. Encoder and SextetOf share this string, so the order
// must stay; - and _ need no escaping in a URL.
constexpr std::string_view Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view DemoField = "demo=";

int SextetOf(char c) {
  const std::size_t at = Alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// What went wrong in unpacking, in the player's words; empty when nothing did.
std::string UnpackProblem(LinkUnpack result, std::size_t limit) {
  switch (result) {
    case LinkUnpack::Whole:
      return {};
    case LinkUnpack::TooLarge:
      return "it unpacks to more than " + std::to_string(limit / (1024 * 1024)) +
             " MB, more than a replay may hold";
    case LinkUnpack::CutShort:
      return "it is cut short (the end of the replay is missing)";
    case LinkUnpack::Damaged:
      return "it is damaged (its data does not unpack)";
    case LinkUnpack::DataAfterEnd:
      return "it is damaged (more data follows the end of the replay)";
    case LinkUnpack::NoMemory:
      return "cannot unpack it (no memory)";
  }
  return "it is damaged";
}

}  // namespace

std::string Base64UrlEncode(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Four characters for three bytes, rounded up, as no = is added: 1 byte gives 2, 2 give 3, 3
  // give 4.
  text.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += Alphabet[(group >> shift) & 63];
  }
  // The last byte's 8 bits are filled up with four zero bits: 0xff gives the values 63 and 48, so
  // "_w".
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
    // A length no base64url text has: characters are missing at the end.
    error = "it is damaged or cut short (its last characters are missing)";
    return false;
  }
  bytes.clear();
  bytes.reserve(text.size() * 3 / 4);
  std::uint32_t group = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int sextet = SextetOf(text[i]);
    if (sextet < 0) {
      // The position counts from 1 within the data, not within the whole link.
      error = "it is damaged (character " + std::to_string(i + 1) + " cannot be part of a link)";
      return false;
    }
    group = (group << 6) | static_cast<std::uint32_t>(sextet);
    bits += 6;
    // At most 6 bits wait here, so group never holds more than 12. Over four characters the
    // waiting bits go 6, 4, 2, 0, giving three bytes; those left at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(group >> bits));
      group &= (1u << bits) - 1;
    }
  }
  return true;
}

std::string LinkTooLong(std::size_t dataChars) {
  if (dataChars <= MaxLinkDataChars) return {};
  return "makes a link of " + std::to_string(dataChars / 1024) + " KB, more than the " +
         std::to_string(MaxLinkDataChars / 1024) + " KB a link may carry";
}

// Nothing returned means the argument is no link; an empty view means a link without data. The
// view points into `argument`, which must outlive it.
std::optional<std::string_view> ReplayLinkData(std::string_view argument) {
  std::string_view fragment;
  if (const std::size_t hash = argument.find('#'); hash != std::string_view::npos) {
    fragment = argument.substr(hash + 1);
  } else if (argument.starts_with(DemoField)) {
    fragment = argument;
  } else {
    return std::nullopt;
  }
  std::optional<std::string_view> data;
  for (;;) {
    const std::size_t amp = fragment.find('&');
    const std::string_view field = fragment.substr(0, amp);
    // No early return: of several demo= fields the last one counts.
    if (field.starts_with(DemoField)) data = field.substr(DemoField.size());
    if (amp == std::string_view::npos) return data;
    fragment.remove_prefix(amp + 1);
  }
}

bool IsReplayLink(std::string_view argument) {
  return ReplayLinkData(argument).has_value();
}

bool DecodeReplayLink(std::string_view link, std::string& demoText, std::string& error) {
  const std::string_view data = ReplayLinkData(link).value_or(std::string_view());
  const auto refuse = [&](const std::string& what) {
    error = "the replay link cannot be played: " + what;
    return false;
  };
  if (data.empty()) return refuse("it carries no replay (nothing follows #demo=)");
  // Checked before decoding, so oversized data costs no memory; the unpacked size needs its own
  // limit, since packed data can grow.
  if (data.size() > MaxLinkDataChars) {
    return refuse("it is too large (" + std::to_string((data.size() + 1023) / 1024) +
                  " KB; a link carries at most " + std::to_string(MaxLinkDataChars / 1024) +
                  " KB)");
  }
  std::vector<std::uint8_t> packed;
  std::string what;
  if (!Base64UrlDecode(data, packed, what)) return refuse(what);
  what = UnpackProblem(UnpackLinkData(packed, MaxLinkDemoBytes, demoText), MaxLinkDemoBytes);
  if (!what.empty()) return refuse(what);
  return true;
}

bool ReadDemoArgument(const std::string& argument, std::string& text, std::string& error) {
  // The link test comes first: a file whose name starts with demo= has to be given as ./demo=...
  if (IsReplayLink(argument)) return DecodeReplayLink(argument, text, error);
  std::string reason;
  if (ReadRegularFile(argument, text, reason)) return true;
  error = "cannot read the demo " + argument + ": " + reason;
  return false;
}

std::string DemoSourceName(const std::string& argument) {
  return IsReplayLink(argument) ? "demo" : argument;
}

bool LoadDemoArgument(const std::string& argument, std::string& text, Script& demo,
                      ReplayNotes& notes, std::string& error, const DemoLimits* limits) {
  if (!ReadDemoArgument(argument, text, error)) {
    // Only a reading error gets the program's name here; what ParseDemo reports is passed on
    // untouched.
    error = "coilrush: " + error;
    return false;
  }
  return ParseDemo(text, demo, notes, error, limits, DemoSourceName(argument));
}
