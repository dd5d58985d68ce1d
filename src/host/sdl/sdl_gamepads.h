// The window's game pads: SDL's game controllers (any number, plugged in and out while the
// game runs), each with a mapper of its own (host/input/gamepad_mapping.h). SDL recognises the
// pads from the mapping database it ships, and from SDL_GAMECONTROLLERCONFIG when the user
// sets it; a joystick it has no mapping for is left alone.
#pragma once

#include <SDL.h>

#include <memory>
#include <vector>

#include "host/input/gamepad_mapping.h"
#include "pc/host.h"

class SdlGamepads {
 public:
  SdlGamepads() = default;
  SdlGamepads(const SdlGamepads&) = delete;
  SdlGamepads& operator=(const SdlGamepads&) = delete;
  ~SdlGamepads() { Close(); }

  // Starts SDL's game controller part; pads already plugged in then arrive as events. A
  // machine where it cannot start plays on without pads.
  void Open();
  void Close();

  // Reads the pads: their changes since the last time arrive as events. SDL is told not to
  // read them itself, because with a pad plugged in its event wait would turn into a poll
  // every millisecond. Called before the events are taken.
  void Update();
  // How long an event wait may block when it is to end after `ms`: a wait does not wake
  // for a pad, so with one plugged in it is cut into short slices.
  int WaitSlice(int ms) const;

  // Takes a game controller event (others are ignored): a pad plugged in or out, or one
  // of its buttons or axes moved. Returns the keystrokes it gives, in order.
  std::vector<Keystroke> Handle(const SDL_Event& event);

 private:
  struct ControllerCloser {
    void operator()(SDL_GameController* controller) const { SDL_GameControllerClose(controller); }
  };
  struct Pad {
    SDL_JoystickID id = -1;
    std::unique_ptr<SDL_GameController, ControllerCloser> controller;
    GamepadState state;
    GamepadMapper mapper;
  };

  void Add(int deviceIndex);
  Pad* Find(SDL_JoystickID id);

  bool subsystem_ = false;
  std::vector<Pad> pads_;
};
