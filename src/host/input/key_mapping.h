// The window's keys as the PC keyboard delivered them: what a key press or a piece of
// typed text becomes (a keystroke for the game, or one of the window's own keys). Pure
// functions of SDL's key codes and modifiers, so they are tested without a window.
#pragma once

#include <SDL.h>

#include <string_view>
#include <vector>

#include "pc/host.h"

struct KeyAction {
  enum class Kind {
    None,              // nothing for the game (a typed character comes as text instead)
    Game,              // `key` goes to the game
    ToggleFullscreen,  // Alt+Enter
    Screenshot,        // PrintScreen
    Interrupt,         // Ctrl-C, Ctrl-Break: ends the program as the signal would
  };
  Kind kind = Kind::None;
  Keystroke key;
  // The press was taken here: the text SDL may send for it next (Alt+A sends "a") must
  // not reach the game as well.
  bool swallowText = false;
  bool operator==(const KeyAction&) const = default;
};

// A key press (also a repeat of a held key). `sym` is the layout's key code, so letters
// follow the player's layout; `mod` the modifier state (Shift, Ctrl, Alt, NumLock).
KeyAction ActionForKeyDown(SDL_Keycode sym, Uint16 mod);

// Text typed (SDL's text input, UTF-8): the printable characters as PC keystrokes, in the
// PC's code page 437; characters the PC could not type are left out.
std::vector<Keystroke> KeystrokesForText(std::string_view utf8);
