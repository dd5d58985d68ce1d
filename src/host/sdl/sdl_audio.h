// The window's speaker through SDL's audio: the clock-stamped speaker events, rendered by
// the shared synthesis on SDL's audio thread. A machine without a sound card plays
// nothing, and ALSA's complaints about it stay off the terminal.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "host/media/speaker_synth.h"

// The audio device playing the speaker; none when the machine has no sound.
class SpeakerOutput {
 public:
  SpeakerOutput() = default;
  SpeakerOutput(const SpeakerOutput&) = delete;
  SpeakerOutput& operator=(const SpeakerOutput&) = delete;
  ~SpeakerOutput() { Close(); }

  // Opens the device (nothing when there is none) and starts it.
  void Open();
  void Close();
  // The speaker takes `hz` (0: off) at the game clock's `clockMs`.
  void Change(ClockMs clockMs, std::uint16_t hz);

 private:
  static void Fill(void* self, Uint8* stream, int length);

  bool subsystem_ = false;
  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<SpeakerSynth> synth_;
  double leadMs_ = 20.0;
};
