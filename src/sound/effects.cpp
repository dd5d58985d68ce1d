#include "sound/effects.h"

#include <cstddef>

#include "pc/services.h"

namespace {

// clang-format off
constexpr std::int16_t DeathWords[] = {
    33, 7, 20, 13,
    -1, 0, 20, 1,
    62, -3, 20, 13,
    0};
constexpr std::int16_t EatWords[] = {
    300, 150, 6, 10,
    0};
constexpr std::int16_t AlarmWords[] = {
    1700, -4, 1, 416,
    0};
// clang-format on

constexpr std::size_t RecordWords = 4;

}  // namespace

const SoundEffect DeathEffect{DeathWords};
const SoundEffect EatEffect{EatWords};
const SoundEffect AlarmEffect{AlarmWords};

void PlayEffect(SoundEffect effect) {
  std::size_t at = 0;
  // The first record is always played: the end mark is only looked for after a record.
  while (at + RecordWords <= effect.size()) {
    const ToneRecord record{effect[at], effect[at + 1], effect[at + 2], effect[at + 3]};
    std::int16_t hz = record.startHz;
    for (std::int16_t tone = 0; tone < record.tones; ++tone) {
      // The sign is tested on every tone, so a sweep through zero falls silent midway.
      if (hz < 0) {
        SpeakerOff();
      } else {
        SpeakerTone(static_cast<std::uint16_t>(hz));
      }
      DelayMs(static_cast<std::uint16_t>(record.durationMs));
      hz = static_cast<std::int16_t>(hz + record.stepHz);
    }
    at += RecordWords;
    if (at < effect.size() && effect[at] == 0) break;
  }
  SpeakerOff();
}
