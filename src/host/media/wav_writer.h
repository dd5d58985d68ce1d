// The speaker of a headless run as a sound file: a 48 kHz, 16-bit mono WAV rendered by
// the same synthesis the desktop host plays through. Called by the headless host for
// --audio-out; the run gives the events with the clock values they were stamped with.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/media/speaker_synth.h"

constexpr std::uint32_t WavSampleRate = 48000;

// The whole file in memory: the speaker from clock 0 to `endMs`, events in clock order
// (later events at the same clock replace earlier ones).
std::vector<std::uint8_t> RenderSpeakerWav(std::span<const SpeakerEvent> events, ClockMs endMs);

// Writes the same bytes to `path` (its folders must exist), rendering piece by piece so a
// long run needs little memory. False with `reason` set when the file cannot be written
// (the system's reason), when the sound is longer than a WAV file holds, or when `stop`
// (asked between pieces) says to stop; the file is then left unfinished.
bool WriteSpeakerWav(const std::string& path, std::span<const SpeakerEvent> events, ClockMs endMs,
                     std::string& reason, const std::function<bool()>& stop = nullptr);
