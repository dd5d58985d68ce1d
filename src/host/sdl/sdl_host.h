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
// (to follow "coilrush: "); without a display it says how else to run the game. Where the
// window is a module of its own (host/sdl/module/window_module.h), it is loaded here, and
// an error says when it cannot be.
std::unique_ptr<Host> MakeSdlHost(const SdlHostOptions& options, std::string& error);
// The same, with the window's code in this process: what MakeSdlHost gives once the code
// is there.
std::unique_ptr<Host> OpenSdlWindow(const SdlHostOptions& options, std::string& error);
