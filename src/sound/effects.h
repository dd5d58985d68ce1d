// The three speaker effects and their player.
#pragma once

#include <cstdint>
#include <span>

// An effect is a run of tone records (start Hz, step Hz, ms per tone, tones), each four
// signed 16-bit words, followed by the end mark 0.
struct ToneRecord {
  std::int16_t startHz;
  std::int16_t stepHz;
  std::int16_t durationMs;
  std::int16_t tones;
};
using SoundEffect = std::span<const std::int16_t>;

extern const SoundEffect DeathEffect;
extern const SoundEffect EatEffect;
extern const SoundEffect AlarmEffect;

void PlayEffect(SoundEffect effect);
