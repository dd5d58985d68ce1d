// The desktop host: an SDL2 window, keyboard and game pads, speaker sound and real-time
// pacing.
// Called by main.cpp only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pc/host.h"

struct SdlHostOptions {
  bool fullscreen = false;
  std::string recordPath;    // --record: write the keys as a demo
  std::string playbackPath;  // --playback: play a demo back
  // The seed and date the run uses, written into a recorded demo.
  std::optional<std::uint32_t> seed;
  std::optional<CalendarDate> date;
};

// The host, or null with `error` set when no window can be opened: one line for the player
// (to follow "coilrush: "); without a display it says how else to run the game.
std::unique_ptr<Host> MakeSdlHost(const SdlHostOptions& options, std::string& error);
