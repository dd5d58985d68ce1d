#include "host/web/web_keys.h"

#include <SDL.h>

#include <array>

#include "host/input/key_mapping.h"

namespace {

struct NamedKey {
  std::string_view name;
  SDL_Keycode sym;
};

// KeyboardEvent.code of the keypad: the same physical key whatever NumLock says, as SDL
// reports it.
constexpr std::array<NamedKey, 16> KeypadCodes = {{
    {"Numpad0", SDLK_KP_0},
    {"Numpad1", SDLK_KP_1},
    {"Numpad2", SDLK_KP_2},
    {"Numpad3", SDLK_KP_3},
    {"Numpad4", SDLK_KP_4},
    {"Numpad5", SDLK_KP_5},
    {"Numpad6", SDLK_KP_6},
    {"Numpad7", SDLK_KP_7},
    {"Numpad8", SDLK_KP_8},
    {"Numpad9", SDLK_KP_9},
    {"NumpadDecimal", SDLK_KP_PERIOD},
    {"NumpadAdd", SDLK_KP_PLUS},
    {"NumpadSubtract", SDLK_KP_MINUS},
    {"NumpadMultiply", SDLK_KP_MULTIPLY},
    {"NumpadDivide", SDLK_KP_DIVIDE},
    {"NumpadEnter", SDLK_KP_ENTER},
}};

// KeyboardEvent.key of the keys that type no character.
constexpr std::array<NamedKey, 27> NamedKeys = {{
    {"ArrowUp", SDLK_UP},
    {"ArrowDown", SDLK_DOWN},
    {"ArrowLeft", SDLK_LEFT},
    {"ArrowRight", SDLK_RIGHT},
    {"Home", SDLK_HOME},
    {"End", SDLK_END},
    {"PageUp", SDLK_PAGEUP},
    {"PageDown", SDLK_PAGEDOWN},
    {"Insert", SDLK_INSERT},
    {"Delete", SDLK_DELETE},
    {"Enter", SDLK_RETURN},
    {"Escape", SDLK_ESCAPE},
    {"Backspace", SDLK_BACKSPACE},
    {"Tab", SDLK_TAB},
    {"PrintScreen", SDLK_PRINTSCREEN},
    {"Pause", SDLK_PAUSE},
    {"F1", SDLK_F1},
    {"F2", SDLK_F2},
    {"F3", SDLK_F3},
    {"F4", SDLK_F4},
    {"F5", SDLK_F5},
    {"F6", SDLK_F6},
    {"F7", SDLK_F7},
    {"F8", SDLK_F8},
    {"F9", SDLK_F9},
    {"F10", SDLK_F10},
    {"F11", SDLK_F11},
}};

// The unshifted character of the main block's keys, by position (US layout), for the
// Ctrl and Alt forms: the browser reports the shifted character ("!" for Shift+1).
constexpr std::array<NamedKey, 12> PunctuationCodes = {{
    {"Minus", '-'},
    {"Equal", '='},
    {"BracketLeft", '['},
    {"BracketRight", ']'},
    {"Semicolon", ';'},
    {"Quote", '\''},
    {"Backquote", '`'},
    {"Backslash", '\\'},
    {"Comma", ','},
    {"Period", '.'},
    {"Slash", '/'},
    {"Space", ' '},
}};

template <std::size_t N>
SDL_Keycode Find(const std::array<NamedKey, N>& table, std::string_view name) {
  for (const NamedKey& entry : table) {
    if (entry.name == name) return entry.sym;
  }
  return SDLK_UNKNOWN;
}

// One Unicode character, as KeyboardEvent.key gives a typed character (UTF-8 here).
bool IsOneCharacter(std::string_view key) {
  if (key.empty()) return false;
  const auto lead = static_cast<unsigned char>(key[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return key.size() == length;
}

// The layout's key code, as SDL gives it: letters follow the layout (lower case), other
// keys of the main block their unshifted character.
SDL_Keycode SdlKeyFor(std::string_view key, std::string_view code) {
  if (const SDL_Keycode keypad = Find(KeypadCodes, code); keypad != SDLK_UNKNOWN) return keypad;
  if (key == "F12") return SDLK_F12;
  if (const SDL_Keycode named = Find(NamedKeys, key); named != SDLK_UNKNOWN) return named;
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return c;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  }
  if (code.size() == 6 && code.starts_with("Digit")) return code[5];
  if (code.size() == 4 && code.starts_with("Key")) return code[3] - 'A' + 'a';
  if (const SDL_Keycode punctuation = Find(PunctuationCodes, code); punctuation != SDLK_UNKNOWN) {
    return punctuation;
  }
  if (key.size() == 1 && key[0] >= ' ' && key[0] <= '~') return key[0];
  return SDLK_UNKNOWN;
}

}  // namespace

std::vector<Keystroke> KeystrokesForBrowserKey(std::string_view key, std::string_view code,
                                               unsigned modifiers) {
  // AltGr types the layout's third characters; some systems report it as Ctrl+Alt.
  const bool altGraph = (modifiers & BrowserAltGraph) != 0;
  Uint16 mod = 0;
  if ((modifiers & BrowserShift) != 0) mod |= KMOD_LSHIFT;
  if ((modifiers & BrowserCtrl) != 0 && !altGraph) mod |= KMOD_LCTRL;
  if ((modifiers & BrowserAlt) != 0 && !altGraph) mod |= KMOD_LALT;
  if ((modifiers & BrowserNumLock) != 0) mod |= KMOD_NUM;

  const SDL_Keycode sym = SdlKeyFor(key, code);
  // A keypad digit key says by its `key` whether it types (NumLock, inverted by Shift) or
  // moves; that is more reliable than the reported NumLock state.
  if ((sym >= SDLK_KP_1 && sym <= SDLK_KP_0) || sym == SDLK_KP_PERIOD) {
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool typesDigit = IsOneCharacter(key);
    mod = static_cast<Uint16>(mod & ~KMOD_NUM);
    if (typesDigit != shift) mod |= KMOD_NUM;
  }
  const KeyAction action = sym == SDLK_UNKNOWN ? KeyAction{} : ActionForKeyDown(sym, mod);
  if (action.kind == KeyAction::Kind::Game) return {action.key};
  // The window's own keys (full screen, screenshot, Ctrl-C) are the page's business.
  if (action.kind != KeyAction::Kind::None || action.swallowText) return {};
  // What the desktop gets as typed text: the character itself.
  if (IsOneCharacter(key)) return KeystrokesForText(key);
  return {};
}
