// The page's game pads: the browser's Gamepad API, read at the game clock's steps, each
// pad (by its place in navigator.getGamepads()) with a mapper of its own
// (host/input/gamepad_mapping.h). Only pads in the browser's "standard" layout are read; the
// page side lives in web/page/gamepad.js.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "host/input/gamepad_mapping.h"
#include "pc/host.h"

class WebGamepads {
 public:
  // What the pads did since the last call, as keystrokes, pad after pad. A pad that is
  // gone loses its state; one that comes (back) starts with nothing pressed.
  std::vector<Keystroke> Poll();

  // As many pads as the browsers offer.
  static constexpr int MaxPads = 8;

 private:
  std::array<std::optional<GamepadMapper>, MaxPads> pads_;
};
