// The browser's keys as the PC keyboard delivered them. A KeyboardEvent is turned into the
// desktop window's terms (an SDL key code and modifiers) and goes through the desktop's
// own mapping (host/input/key_mapping.h), so both hosts give the game the same keystrokes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/host.h"

// Modifier bits the page sends with each key.
enum BrowserModifier : std::uint8_t {
  BrowserShift = 1,
  BrowserCtrl = 2,
  BrowserAlt = 4,
  BrowserAltGraph = 8,
  BrowserNumLock = 16,
};

// The keystrokes of one keydown (also a repeat): `key` and `code` as KeyboardEvent gives
// them, `modifiers` a set of BrowserModifier bits. Empty when the key gives the game
// nothing (a lone modifier, a key the PC did not have).
std::vector<Keystroke> KeystrokesForBrowserKey(std::string_view key, std::string_view code,
                                               unsigned modifiers);
