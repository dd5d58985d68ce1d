// The desktop host: an SDL2 window, keyboard and game pads, speaker sound and real-time
// pacing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/replay/script.h"
#include "host/replay/session_recorder.h"
#include "pc/host.h"

struct SdlHostOptions {
  bool fullscreen = false;
  // Records the session (--record FILE, or the replays folder); none when not recorded.
  std::shared_ptr<SessionRecorder> recorder;
  std::string playbackPath;  // --playback: the demo's file or link; empty when playing
  Script playback;           // the demo itself, read by main
};

// The host, or null with `error` set when no window can be opened: one line for the player
// (to follow "coilrush: "); without a display it says how else to run the game.
std::unique_ptr<Host> MakeSdlHost(const SdlHostOptions& options, std::string& error);
