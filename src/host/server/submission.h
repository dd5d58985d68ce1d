// The rules a submission to the world Hall of Fame is held to, apart from its transport:
// the name, the demo's text and its hash, and the window in which a daily session is
// taken. Every message is one line for the player.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "host/headless/replay_verify.h"

// A name for the board, by the Hall of Fame's rule: 1 to 20 printable ASCII characters
// (blanks included), no control characters. Blanks at the end are dropped first, as the
// game pads its names with them. The name to store, or `error` set.
inline constexpr std::size_t MaxNameLength = 20;
std::optional<std::string> BoardName(std::string_view given, std::string& error);

// The demo's text from what was sent: the text itself, or a replay link or its fragment
// (#demo=... or demo=...). False with `error` set when the link cannot be unpacked or the
// text is longer than `maxBytes` (`tooLarge` set then).
bool DemoText(std::string_view sent, std::size_t maxBytes, std::string& text, bool& tooLarge,
              std::string& error);

// SHA-256 of the demo's text, 64 lower-case hex digits; the session's id is its first 24.
std::string DemoHash(std::string_view text);
std::string SessionId(std::string_view demoHash);
// True for text that could be a session id (24 lower-case hex digits).
bool IsSessionId(std::string_view text);

// A daily session is taken from the start of its day (UTC) until a day after the day
// ends. Empty when the checked demo is no daily session or is one taken at `now`; else
// why it is refused.
std::optional<std::string> DailyProblem(const ReplayCheck& check, std::time_t now);
