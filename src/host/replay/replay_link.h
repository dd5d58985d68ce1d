// Replay links: a demo carried in the fragment of a link to the page, BASE#demo=DATA.
// DATA is the demo's text compressed in the zlib format (RFC 1950: what the browser's
// CompressionStream("deflate") writes and DecompressionStream("deflate") reads), then
// written in base64url (RFC 4648, section 5) without padding. The fragment never leaves
// the browser, so no server sees or stores the demo. Used by --replay-link and by
// --playback / --verify, which take a link as well as a file; the page does its side with
// the browser's own streams and the same limits. (Native only: zlib.)
#pragma once

#include <cstddef>
#include <cstdint>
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
// MaxLinkDataChars.
bool MakeReplayLink(std::string_view demoText, std::string_view base, std::string& link,
                    std::string& error);

// True when the argument is a link or fragment, not a file name: it holds "#demo=" or
// begins with "demo=".
bool IsReplayLink(std::string_view argument);
// The demo's text from a link, a fragment "#demo=DATA" or "demo=DATA" (other fragment
// fields after '&' are passed over). False with `error` set (one line for the player)
// when the link is damaged, truncated, too large or unpacks to more than
// MaxLinkDemoBytes.
bool DecodeReplayLink(std::string_view link, std::string& demoText, std::string& error);

// The text of a demo given on the command line: a link (above) or a file (a regular file
// of at most 16 MB). False with `error` set ("cannot read the demo PATH: REASON", or what
// is wrong with the link).
bool ReadDemoArgument(const std::string& argument, std::string& text, std::string& error);

struct ReplayNotes;
struct Script;
// A demo given on the command line (--playback, --verify, --replay-link), read as above and
// parsed, with its notes. False with the message to print: "coilrush: ..." when it cannot
// be read, "demo:LINE: ..." when it is malformed.
bool LoadDemoArgument(const std::string& argument, std::string& text, Script& demo,
                      ReplayNotes& notes, std::string& error);
