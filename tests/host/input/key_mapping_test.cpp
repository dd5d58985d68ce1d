// The window's keys as the PC keyboard gave them to the game: the key tables of play and
// name entry, the other extended keys with their BIOS scan codes, typed text, and the
// window's own keys that never reach the game.
#include "host/input/key_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

KeyAction GameKey(int code, int scan = 0) {
  return KeyAction{KeyAction::Kind::Game,
                   Keystroke{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(scan)},
                   true};
}
KeyAction Extended(int scan) {
  return GameKey(0, scan);
}
KeyAction Window(KeyAction::Kind kind) {
  return KeyAction{kind, {}, true};
}

struct KeyCase {
  const char* name;
  SDL_Keycode sym;
  Uint16 mod;
  KeyAction expected;
};

class KeyDownTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDownTest, MapsToThePcKeystroke) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(ActionForKeyDown(c.sym, c.mod), c.expected) << c.name;
}

constexpr Uint16 None = KMOD_NONE;
constexpr Uint16 Shift = KMOD_LSHIFT;
constexpr Uint16 Ctrl = KMOD_LCTRL;
constexpr Uint16 Alt = KMOD_LALT;
constexpr Uint16 NumLock = KMOD_NUM;

// The keys of play and name entry, and what they give.
INSTANTIATE_TEST_SUITE_P(
    PlayKeys, KeyDownTest,
    testing::Values(
        KeyCase{"F1", SDLK_F1, None, Extended(59)}, KeyCase{"F2", SDLK_F2, None, Extended(60)},
        KeyCase{"F3", SDLK_F3, None, Extended(61)}, KeyCase{"F4", SDLK_F4, None, Extended(62)},
        KeyCase{"F10", SDLK_F10, None, Extended(68)}, KeyCase{"Up", SDLK_UP, None, Extended(72)},
        KeyCase{"Down", SDLK_DOWN, None, Extended(80)},
        KeyCase{"Left", SDLK_LEFT, None, Extended(75)},
        KeyCase{"Right", SDLK_RIGHT, None, Extended(77)},
        KeyCase{"Home", SDLK_HOME, None, Extended(71)},
        KeyCase{"PgUp", SDLK_PAGEUP, None, Extended(73)},
        KeyCase{"End", SDLK_END, None, Extended(79)},
        KeyCase{"PgDn", SDLK_PAGEDOWN, None, Extended(81)},
        KeyCase{"Ctrl-Home", SDLK_HOME, Ctrl, Extended(119)},
        KeyCase{"Ctrl-PgUp", SDLK_PAGEUP, Ctrl, Extended(132)},
        KeyCase{"Ctrl-End", SDLK_END, Ctrl, Extended(117)},
        KeyCase{"Ctrl-PgDn", SDLK_PAGEDOWN, KMOD_RCTRL, Extended(118)},
        KeyCase{"Enter", SDLK_RETURN, None, GameKey(13)},
        KeyCase{"keypad Enter", SDLK_KP_ENTER, None, GameKey(13)},
        KeyCase{"Esc", SDLK_ESCAPE, None, GameKey(27)},
        KeyCase{"Backspace", SDLK_BACKSPACE, None, GameKey(8)},
        // Keypad with NumLock off: the cursor keys, as the U-turns need them.
        KeyCase{"keypad 8", SDLK_KP_8, None, Extended(72)},
        KeyCase{"keypad 2", SDLK_KP_2, None, Extended(80)},
        KeyCase{"keypad 4", SDLK_KP_4, None, Extended(75)},
        KeyCase{"keypad 6", SDLK_KP_6, None, Extended(77)},
        KeyCase{"keypad 7", SDLK_KP_7, None, Extended(71)},
        KeyCase{"keypad 9", SDLK_KP_9, None, Extended(73)},
        KeyCase{"keypad 1", SDLK_KP_1, None, Extended(79)},
        KeyCase{"keypad 3", SDLK_KP_3, None, Extended(81)},
        KeyCase{"Ctrl-keypad 7", SDLK_KP_7, Ctrl | NumLock, Extended(119)},
        KeyCase{"Ctrl-keypad 3", SDLK_KP_3, Ctrl, Extended(118)},
        // Shift does not change the grey cursor keys.
        KeyCase{"Shift-Up", SDLK_UP, Shift, Extended(72)},
        KeyCase{"Shift-PgDn", SDLK_PAGEDOWN, Shift, Extended(81)}));

// Printable keys come as text; the key press itself gives nothing, whatever the layout.
INSTANTIATE_TEST_SUITE_P(TypedKeys, KeyDownTest,
                         testing::Values(KeyCase{"s", 's', None, {}}, KeyCase{"S", 's', Shift, {}},
                                         KeyCase{"+", '=', Shift, {}}, KeyCase{"-", '-', None, {}},
                                         KeyCase{"keypad +", SDLK_KP_PLUS, None, {}},
                                         KeyCase{"keypad -", SDLK_KP_MINUS, NumLock, {}},
                                         KeyCase{"keypad 8 with NumLock", SDLK_KP_8, NumLock, {}},
                                         KeyCase{"space", SDLK_SPACE, None, {}},
                                         // AltGr types the layout's third characters.
                                         KeyCase{"AltGr-q", 'q', KMOD_RALT, {}}));

// The other extended keys: their enhanced-keyboard BIOS codes.
INSTANTIATE_TEST_SUITE_P(
    OtherKeys, KeyDownTest,
    testing::Values(
        KeyCase{"F5", SDLK_F5, None, Extended(63)}, KeyCase{"F9", SDLK_F9, None, Extended(67)},
        KeyCase{"F11", SDLK_F11, None, Extended(133)},
        KeyCase{"F12", SDLK_F12, None, Extended(134)},
        KeyCase{"Shift-F1", SDLK_F1, Shift, Extended(84)},
        KeyCase{"Shift-F12", SDLK_F12, Shift, Extended(136)},
        KeyCase{"Ctrl-F1", SDLK_F1, Ctrl, Extended(94)},
        KeyCase{"Ctrl-F10", SDLK_F10, Ctrl, Extended(103)},
        KeyCase{"Alt-F1", SDLK_F1, Alt, Extended(104)},
        KeyCase{"Alt-F10", SDLK_F10, Alt, Extended(113)},
        KeyCase{"Alt-F12", SDLK_F12, Alt, Extended(140)},
        KeyCase{"Insert", SDLK_INSERT, None, Extended(82)},
        KeyCase{"Delete", SDLK_DELETE, None, Extended(83)},
        KeyCase{"keypad . without NumLock", SDLK_KP_PERIOD, None, Extended(83)},
        KeyCase{"Ctrl-Left", SDLK_LEFT, Ctrl, Extended(115)},
        KeyCase{"Ctrl-Right", SDLK_RIGHT, Ctrl, Extended(116)},
        KeyCase{"Ctrl-Up", SDLK_UP, Ctrl, Extended(141)},
        KeyCase{"Ctrl-Down", SDLK_DOWN, Ctrl, Extended(145)},
        KeyCase{"Ctrl-Delete", SDLK_DELETE, Ctrl, Extended(147)},
        KeyCase{"Alt-Up", SDLK_UP, Alt, Extended(152)},
        KeyCase{"Alt-PgDn", SDLK_PAGEDOWN, Alt, Extended(161)},
        KeyCase{"Ctrl-keypad 5", SDLK_KP_5, Ctrl, Extended(143)},
        KeyCase{"Ctrl-keypad +", SDLK_KP_PLUS, Ctrl, Extended(144)},
        KeyCase{"Alt-keypad -", SDLK_KP_MINUS, Alt, Extended(74)},
        KeyCase{"Shift-Tab", SDLK_TAB, Shift, Extended(15)},
        KeyCase{"Tab", SDLK_TAB, None, GameKey(9)},
        KeyCase{"Alt-Esc", SDLK_ESCAPE, Alt, Extended(1)},
        KeyCase{"Alt-Backspace", SDLK_BACKSPACE, Alt, Extended(14)},
        KeyCase{"Ctrl-Backspace", SDLK_BACKSPACE, Ctrl, GameKey(127)},
        KeyCase{"Ctrl-Enter", SDLK_RETURN, Ctrl, GameKey(10)},
        // Alt and a character key: 0 and the key's scan code (name entry takes 65..122).
        KeyCase{"Alt-A", 'a', Alt, Extended(30)}, KeyCase{"Alt-Q", 'q', Alt, Extended(16)},
        KeyCase{"Alt-Z", 'z', Alt | Shift, Extended(44)}, KeyCase{"Alt-M", 'm', Alt, Extended(50)},
        KeyCase{"Alt-1", '1', Alt, Extended(120)}, KeyCase{"Alt-0", '0', Alt, Extended(129)},
        KeyCase{"Alt-=", '=', Alt, Extended(131)},
        // Ctrl and a character key: the ASCII control characters.
        KeyCase{"Ctrl-A", 'a', Ctrl, GameKey(1)}, KeyCase{"Ctrl-H", 'h', Ctrl, GameKey(8)},
        KeyCase{"Ctrl-Z", 'z', Ctrl | Shift, GameKey(26)},
        KeyCase{"Ctrl-[", '[', Ctrl, GameKey(27)}, KeyCase{"Ctrl-2", '2', Ctrl, Extended(3)},
        KeyCase{"Ctrl-1", '1', Ctrl, Window(KeyAction::Kind::None)},
        // Keys a PC had no code for give nothing.
        KeyCase{"Pause", SDLK_PAUSE, None, {}}, KeyCase{"Menu", SDLK_APPLICATION, None, {}},
        KeyCase{"Shift alone", SDLK_LSHIFT, Shift, {}}));

// The window's own keys: the game never sees them.
INSTANTIATE_TEST_SUITE_P(
    WindowKeys, KeyDownTest,
    testing::Values(
        KeyCase{"Alt+Enter", SDLK_RETURN, Alt, Window(KeyAction::Kind::ToggleFullscreen)},
        KeyCase{"AltGr+Enter", SDLK_RETURN, KMOD_RALT, Window(KeyAction::Kind::ToggleFullscreen)},
        KeyCase{"Alt+keypad Enter", SDLK_KP_ENTER, Alt, Window(KeyAction::Kind::ToggleFullscreen)},
        KeyCase{"PrintScreen", SDLK_PRINTSCREEN, None, Window(KeyAction::Kind::Screenshot)},
        KeyCase{"Shift+PrintScreen", SDLK_PRINTSCREEN, Shift, Window(KeyAction::Kind::Screenshot)},
        KeyCase{"Ctrl-C", 'c', Ctrl, Window(KeyAction::Kind::Interrupt)},
        KeyCase{"Ctrl-Break", SDLK_PAUSE, Ctrl, Window(KeyAction::Kind::Interrupt)}));

std::vector<int> Codes(const std::string& utf8) {
  std::vector<int> codes;
  for (const Keystroke& k : KeystrokesForText(utf8)) {
    EXPECT_EQ(k.scan, 0);
    codes.push_back(k.code);
  }
  return codes;
}

TEST(TextInputTest, PrintableCharactersAsTyped) {
  // Capital S steers up, small s toggles the sound; + and - from either block come as
  // text, so they are the same characters.
  EXPECT_EQ(Codes("S"), std::vector<int>{'S'});
  EXPECT_EQ(Codes("s"), std::vector<int>{'s'});
  EXPECT_EQ(Codes("+-"), (std::vector<int>{'+', '-'}));
  EXPECT_EQ(Codes("hP aZ"), (std::vector<int>{'h', 'P', ' ', 'a', 'Z'}));
  EXPECT_EQ(Codes("[\\]^_`"), (std::vector<int>{91, 92, 93, 94, 95, 96}));
  EXPECT_EQ(Codes("~"), std::vector<int>{126});
}

TEST(TextInputTest, OtherCharactersInThePcCodePage) {
  EXPECT_EQ(Codes("\xC3\xA9"), std::vector<int>{130});                 // é
  EXPECT_EQ(Codes("\xC3\xBC\xC3\x84"), (std::vector<int>{129, 142}));  // ü Ä
  EXPECT_EQ(Codes("\xC3\x9F"), std::vector<int>{225});                 // ß
  EXPECT_EQ(Codes("\xC2\xA3"), std::vector<int>{156});                 // £
  // Characters the PC could not type, and broken UTF-8, give nothing; the rest stays.
  EXPECT_EQ(Codes("a\xE2\x82\xAC"
                  "b"),
            (std::vector<int>{'a', 'b'}));                   // € between
  EXPECT_EQ(Codes("\xF0\x9F\x90\x8D"), std::vector<int>{});  // a snake emoji
  EXPECT_EQ(Codes("x\xC3"), std::vector<int>{'x'});          // cut short
  EXPECT_EQ(Codes("\xBFy\xFF"), std::vector<int>{'y'});
  EXPECT_EQ(Codes(std::string("\t\r\x7F", 3)), std::vector<int>{});
}

}  // namespace
