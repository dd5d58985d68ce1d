// Replay links: a demo carried in the fragment of a link to the page, BASE#demo=DATA.
// DATA is the demo's text compressed in the zlib format (RFC 1950: what the browser's
// CompressionStream("deflate") writes and DecompressionStream("deflate") reads), then
// written in base64url (RFC 4648, section 5) without padding. The fragment never leaves
// the browser, so no server sees or stores the demo.
//
// The same code reads links in the native program and in the page, with the same limits
// and messages; only the zlib stream is packed and unpacked by each build's own means:
// zlib natively (replay_link_zlib.cpp), the browser's streams in the page
// (host/web/web_link.cpp, which packs no links: the page does, in JavaScript).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The longest DATA taken: 2 MiB, what every browser keeps of a link.
inline constexpr std::size_t MaxLinkDataChars = 2 * 1024 * 1024;
// The longest demo a link may unpack to, as for a demo file.
inline constexpr std::size_t MaxLinkDemoBytes = 16 * 1024 * 1024;
// The base printed without --base: the page's own file, a link relative to the folder
// the page is served from.
inline constexpr std::string_view DefaultLinkBase = "index.html";

std::string Base64UrlEncode(std::span<const std::uint8_t> bytes);
// False with `error` set for a character outside the alphabet or a length no encoding
// has; '=' padding at the end is allowed.
bool Base64UrlDecode(std::string_view text, std::vector<std::uint8_t>& bytes, std::string& error);

// BASE#demo=DATA for the demo's text. False with `error` set when DATA would be longer than
// MaxLinkDataChars. (Native only.)
bool MakeReplayLink(std::string_view demoText, std::string_view base, std::string& link,
                    std::string& error);
// "makes a link of N KB, more than the 2048 KB a link may carry" for DATA of `dataChars`
// characters; empty when a link may carry that much.
std::string LinkTooLong(std::size_t dataChars);

// How unpacking the zlib stream of a link ended.
enum class LinkUnpack : std::uint8_t {
  Whole,         // one whole stream, nothing after it
  TooLarge,      // it unpacks to more than the limit
  CutShort,      // the stream ends before its end
  Damaged,       // not a zlib stream, or one with bad data
  DataAfterEnd,  // more bytes follow the stream's end
  NoMemory,
};
// Unpacks the stream into `text`, stopping as soon as more than `limit` bytes come out.
LinkUnpack UnpackLinkData(std::span<const std::uint8_t> packed, std::size_t limit,
                          std::string& text);

// The one rule of what carries a demo, which the page follows too (web/page/replays.js):
// the fragment (what follows the first '#', or a whole argument that begins with "demo="
// and has no '#') is a list of fields joined by '&', and the last field that begins with
// "demo=" carries the demo, whatever other fields (seed=1, ...) stand before or after it.
// Its DATA, possibly empty; nothing when no field carries a demo.
std::optional<std::string_view> ReplayLinkData(std::string_view argument);
// True when the argument is a link or a fragment by that rule, not a file name.
bool IsReplayLink(std::string_view argument);
// The demo's text from a link or a fragment. False with `error` set (one line for the
// player) when the link carries no demo or is damaged, truncated, too large or unpacks to
// more than MaxLinkDemoBytes.
bool DecodeReplayLink(std::string_view link, std::string& demoText, std::string& error);

// The text of a demo given on the command line: a link (above) or a file (a regular file
// of at most 16 MB). False with `error` set ("cannot read the demo PATH: REASON", or what
// is wrong with the link).
bool ReadDemoArgument(const std::string& argument, std::string& text, std::string& error);

struct DemoLimits;
struct ReplayNotes;
struct Script;
// What the messages about a demo given on the command line call it: its file's path, or
// "demo" for a link (which has no lines of its own to point at).
std::string DemoSourceName(const std::string& argument);

// A demo given on the command line (--playback, --verify, --replay-link), read as above and
// parsed, with its notes. False with the message to print: "coilrush: ..." when it cannot
// be read, "SOURCE:LINE: ..." when it is malformed or, with `limits`, beyond them.
bool LoadDemoArgument(const std::string& argument, std::string& text, Script& demo,
                      ReplayNotes& notes, std::string& error, const DemoLimits* limits = nullptr);
