// The PC BIOS keyboard: plain keys give a character code; keys without one give 0 and the
// key's scan code, with Shift, Ctrl and Alt forms of their own (the codes of an enhanced
// AT keyboard's BIOS). Alt is tested first, then Ctrl, then Shift, as the BIOS did.
#include "host/input/key_mapping.h"

#include <array>
#include <cstdint>
#include <optional>

namespace {

constexpr Keystroke Char(int code) {
  return Keystroke{static_cast<std::uint8_t>(code), 0};
}
constexpr Keystroke Ext(int scan) {
  return Keystroke{0, static_cast<std::uint8_t>(scan)};
}

KeyAction Game(Keystroke key) {
  return KeyAction{KeyAction::Kind::Game, key, true};
}

enum class Shift { None, Shift, Ctrl, Alt };

// The scan codes of the letters A..Z, which Alt+letter delivers.
constexpr std::array<std::uint8_t, 26> LetterScan = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                     36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                     31, 20, 22, 47, 17, 45, 21, 44};

// Plain, Shift, Ctrl and Alt codes of the keys that have no character.
struct ExtendedKey {
  int plain, shift, ctrl, alt;
};

std::optional<ExtendedKey> FunctionKey(SDL_Keycode sym) {
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    const int i = static_cast<int>(sym - SDLK_F1);
    return ExtendedKey{59 + i, 84 + i, 94 + i, 104 + i};
  }
  if (sym == SDLK_F11) return ExtendedKey{133, 135, 137, 139};
  if (sym == SDLK_F12) return ExtendedKey{134, 136, 138, 140};
  return std::nullopt;
}

// The grey cursor block; the keypad gives the same keys when it is not typing digits.
// 0 means the combination gives nothing.
std::optional<ExtendedKey> CursorKey(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_HOME:
      return ExtendedKey{71, 71, 119, 151};
    case SDLK_UP:
      return ExtendedKey{72, 72, 141, 152};
    case SDLK_PAGEUP:
      return ExtendedKey{73, 73, 132, 153};
    case SDLK_LEFT:
      return ExtendedKey{75, 75, 115, 155};
    case SDLK_RIGHT:
      return ExtendedKey{77, 77, 116, 157};
    case SDLK_END:
      return ExtendedKey{79, 79, 117, 159};
    case SDLK_DOWN:
      return ExtendedKey{80, 80, 145, 160};
    case SDLK_PAGEDOWN:
      return ExtendedKey{81, 81, 118, 161};
    case SDLK_INSERT:
      return ExtendedKey{82, 82, 146, 162};
    case SDLK_DELETE:
      return ExtendedKey{83, 83, 147, 163};
    default:
      return std::nullopt;
  }
}

// The keypad's digit keys as cursor keys (NumLock off).
SDL_Keycode KeypadAsCursor(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_KP_7:
      return SDLK_HOME;
    case SDLK_KP_8:
      return SDLK_UP;
    case SDLK_KP_9:
      return SDLK_PAGEUP;
    case SDLK_KP_4:
      return SDLK_LEFT;
    case SDLK_KP_6:
      return SDLK_RIGHT;
    case SDLK_KP_1:
      return SDLK_END;
    case SDLK_KP_2:
      return SDLK_DOWN;
    case SDLK_KP_3:
      return SDLK_PAGEDOWN;
    case SDLK_KP_0:
      return SDLK_INSERT;
    case SDLK_KP_PERIOD:
      return SDLK_DELETE;
    default:
      return SDLK_UNKNOWN;
  }
}

bool IsKeypadDigit(SDL_Keycode sym) {
  return (sym >= SDLK_KP_1 && sym <= SDLK_KP_0) || sym == SDLK_KP_PERIOD;
}

KeyAction FromTable(const ExtendedKey& key, Shift shift) {
  int scan = key.plain;
  if (shift == Shift::Shift) scan = key.shift;
  if (shift == Shift::Ctrl) scan = key.ctrl;
  if (shift == Shift::Alt) scan = key.alt;
  if (scan == 0) return KeyAction{KeyAction::Kind::None, {}, true};
  return Game(Ext(scan));
}

// Alt with a key of the main block that types a character.
std::optional<Keystroke> AltCharacterKey(SDL_Keycode sym) {
  if (sym >= 'a' && sym <= 'z') return Ext(LetterScan[static_cast<std::size_t>(sym - 'a')]);
  if (sym >= '1' && sym <= '9') return Ext(120 + static_cast<int>(sym - '1'));
  switch (sym) {
    case '0':
      return Ext(129);
    case '-':
      return Ext(130);
    case '=':
      return Ext(131);
    case '[':
      return Ext(26);
    case ']':
      return Ext(27);
    case ';':
      return Ext(39);
    case '\'':
      return Ext(40);
    case '`':
      return Ext(41);
    case '\\':
      return Ext(43);
    case ',':
      return Ext(51);
    case '.':
      return Ext(52);
    case '/':
      return Ext(53);
    case ' ':
      return Char(' ');
    default:
      return std::nullopt;
  }
}

// Ctrl with a key of the main block: the ASCII control characters.
std::optional<Keystroke> CtrlCharacterKey(SDL_Keycode sym) {
  if (sym >= 'a' && sym <= 'z') return Char(static_cast<int>(sym - 'a') + 1);
  switch (sym) {
    case '[':
      return Char(27);
    case '\\':
      return Char(28);
    case ']':
      return Char(29);
    case '6':
      return Char(30);
    case '-':
      return Char(31);
    case '2':
      return Ext(3);  // Ctrl-@: the NUL character, which reads like a scan code
    case ' ':
      return Char(' ');
    default:
      return std::nullopt;
  }
}

}  // namespace

KeyAction ActionForKeyDown(SDL_Keycode sym, Uint16 mod) {
  const bool alt = (mod & KMOD_ALT) != 0;
  // Right Alt is AltGr on many layouts: with it, character keys type what the layout says.
  const bool leftAlt = (mod & KMOD_LALT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool numLock = (mod & KMOD_NUM) != 0;
  const Shift level = alt ? Shift::Alt : ctrl ? Shift::Ctrl : shift ? Shift::Shift : Shift::None;

  // The window's own keys.
  if (sym == SDLK_PRINTSCREEN) return KeyAction{KeyAction::Kind::Screenshot, {}, true};
  if (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER || sym == SDLK_RETURN2)) {
    return KeyAction{KeyAction::Kind::ToggleFullscreen, {}, true};
  }
  if (ctrl && !alt && (sym == 'c' || sym == SDLK_PAUSE)) {
    return KeyAction{KeyAction::Kind::Interrupt, {}, true};
  }

  if (const auto function = FunctionKey(sym)) return FromTable(*function, level);
  if (const auto cursor = CursorKey(sym)) return FromTable(*cursor, level);

  // The keypad: digits with NumLock (Shift inverts it), cursor keys without.
  if (IsKeypadDigit(sym)) {
    if (alt) return KeyAction{KeyAction::Kind::None, {}, true};  // Alt+digits composed a code
    const bool cursorKeys = ctrl || (numLock == shift);
    if (cursorKeys) {
      if (sym == SDLK_KP_5)
        return ctrl ? Game(Ext(143)) : KeyAction{KeyAction::Kind::None, {}, true};
      return FromTable(*CursorKey(KeypadAsCursor(sym)), ctrl ? Shift::Ctrl : Shift::None);
    }
    if (shift) {
      // Shift has turned the cursor keys into digits; SDL's text for them may lack them.
      if (sym == SDLK_KP_PERIOD) return Game(Char('.'));
      const int digit = sym == SDLK_KP_0 ? 0 : static_cast<int>(sym - SDLK_KP_1) + 1;
      return Game(Char('0' + digit));
    }
    return {};  // the digit comes as text
  }
  switch (sym) {
    case SDLK_KP_PLUS:
      if (alt) return Game(Ext(78));
      if (ctrl) return Game(Ext(144));
      return {};
    case SDLK_KP_MINUS:
      if (alt) return Game(Ext(74));
      if (ctrl) return Game(Ext(142));
      return {};
    case SDLK_KP_MULTIPLY:
      if (alt) return Game(Ext(55));
      if (ctrl) return Game(Ext(150));
      return {};
    case SDLK_KP_DIVIDE:
      if (alt) return Game(Ext(164));
      if (ctrl) return Game(Ext(149));
      return {};
    default:
      break;
  }

  switch (sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
      return Game(Char(ctrl ? 10 : 13));
    case SDLK_ESCAPE:
      if (alt) return Game(Ext(1));
      return Game(Char(27));
    case SDLK_BACKSPACE:
      if (alt) return Game(Ext(14));
      return Game(Char(ctrl ? 127 : 8));
    case SDLK_TAB:
      if (alt) return Game(Ext(165));
      if (ctrl) return Game(Ext(148));
      if (shift) return Game(Ext(15));
      return Game(Char(9));
    default:
      break;
  }

  // Keys that type a character: the character comes as text, except with Ctrl or Alt.
  if (sym >= ' ' && sym <= '~') {
    if (leftAlt) {
      if (const auto key = AltCharacterKey(sym)) return Game(*key);
      return KeyAction{KeyAction::Kind::None, {}, true};
    }
    if (ctrl && !alt) {
      if (const auto key = CtrlCharacterKey(sym)) return Game(*key);
      return KeyAction{KeyAction::Kind::None, {}, true};
    }
  }
  return {};
}

namespace {

// Code page 437 characters 128..175 and a few more that a keyboard can type, with their
// Unicode code points.
struct Cp437Char {
  std::uint16_t unicode;
  std::uint8_t code;
};
constexpr Cp437Char Cp437[] = {
    {0x00C7, 128}, {0x00FC, 129}, {0x00E9, 130}, {0x00E2, 131}, {0x00E4, 132}, {0x00E0, 133},
    {0x00E5, 134}, {0x00E7, 135}, {0x00EA, 136}, {0x00EB, 137}, {0x00E8, 138}, {0x00EF, 139},
    {0x00EE, 140}, {0x00EC, 141}, {0x00C4, 142}, {0x00C5, 143}, {0x00C9, 144}, {0x00E6, 145},
    {0x00C6, 146}, {0x00F4, 147}, {0x00F6, 148}, {0x00F2, 149}, {0x00FB, 150}, {0x00F9, 151},
    {0x00FF, 152}, {0x00D6, 153}, {0x00DC, 154}, {0x00A2, 155}, {0x00A3, 156}, {0x00A5, 157},
    {0x20A7, 158}, {0x0192, 159}, {0x00E1, 160}, {0x00ED, 161}, {0x00F3, 162}, {0x00FA, 163},
    {0x00F1, 164}, {0x00D1, 165}, {0x00AA, 166}, {0x00BA, 167}, {0x00BF, 168}, {0x2310, 169},
    {0x00AC, 170}, {0x00BD, 171}, {0x00BC, 172}, {0x00A1, 173}, {0x00AB, 174}, {0x00BB, 175},
    {0x00DF, 225}, {0x00B5, 230}, {0x00B1, 241}, {0x00F7, 246}, {0x00B0, 248}, {0x00B7, 250},
    {0x00B2, 253}, {0x00A0, 255},
};

// Decodes one UTF-8 sequence at `at`; a malformed one gives U+FFFD and moves one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    ++at;
    return 0xFFFD;
  }
  if (at + static_cast<std::size_t>(length) > text.size()) {
    ++at;
    return 0xFFFD;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(at + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    value = (value << 6) | (next & 0x3F);
  }
  at += static_cast<std::size_t>(length);
  return value;
}

}  // namespace

std::vector<Keystroke> KeystrokesForText(std::string_view utf8) {
  std::vector<Keystroke> keys;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const char32_t c = NextCodePoint(utf8, at);
    if (c >= 0x20 && c <= 0x7E) {
      keys.push_back(Char(static_cast<int>(c)));
      continue;
    }
    for (const Cp437Char& entry : Cp437) {
      if (entry.unicode == c) {
        keys.push_back(Char(entry.code));
        break;
      }
    }
  }
  return keys;
}
