// The PC speaker as sound: a band-limited square wave rendered from the clock-stamped
// speaker events. One routine for every output: the desktop host's audio callback and the
// headless WAV writer render through it, so both sound the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/services.h"

// The speaker changed at `clockMs` on the game clock: `hz` > 0 a tone, 0 silence.
struct SpeakerEvent {
  ClockMs clockMs = 0;
  std::uint16_t hz = 0;
  bool operator==(const SpeakerEvent&) const = default;
};

// Renders a stream of samples, block after block, from events given in time order.
// Sample n of the stream is the sound at game time n * 1000 / rate ms. The filter looks
// ahead: an event must be added before the stream is rendered up to its time minus
// `LookAheadMs()`; a later one sounds from the next sample on. Tones fade in and out over
// `RampMs()`, starting at their event, so a tone of n ms sounds for n ms at half level or
// more. How the stream is cut into blocks never changes the samples.
class SpeakerSynth {
 public:
  explicit SpeakerSynth(int sampleRate, float volume = DefaultVolume);

  static constexpr float DefaultVolume = 0.2f;  // peak of the square, full scale 1

  int SampleRate() const { return rate_; }
  double LookAheadMs() const;
  double RampMs() const;
  // Samples rendered so far; the next sample rendered is the sound at this position.
  std::uint64_t Position() const { return position_; }
  // Game time of the next sample to render, in ms.
  double PositionMs() const;

  void AddEvent(SpeakerEvent event);
  // True when nothing sounds now and no event is waiting: the stream may be moved.
  bool Idle() const;
  // Moves the stream to `sample` without rendering what lies between. Only while Idle
  // (the host keeps its stream in step with the real clock this way, in silence).
  void Reposition(std::uint64_t sample);

  void Render(std::span<float> out);
  void Render(std::span<std::int16_t> out);

 private:
  struct Edge {
    double time;   // in samples
    float height;  // the jump of the naive square at `time`
  };
  struct GainChange {
    std::uint64_t sample;
    bool on;
  };

  float NextSample();
  void GenerateUntil(double limit);
  void ApplyEvent(double time, std::uint16_t hz);
  void AddEdge(double time, float height);
  void AddGainChange(std::uint64_t sample, bool on);
  double EventSample(ClockMs timeMs) const;

  int rate_;
  float volume_;
  int halfWidth_;            // the band-limited step rises over +- halfWidth_ samples
  int rampSamples_;          // length of the fade in and out
  std::vector<float> step_;  // the band-limited unit step, Oversampling points a sample

  std::vector<SpeakerEvent> events_;  // waiting, in time order; consumed from eventHead_
  std::size_t eventHead_ = 0;

  // The oscillator runs ahead of the output by halfWidth_ samples.
  double head_ = 0;        // edges before this time are generated
  bool running_ = false;   // the oscillator is producing edges
  bool toneOn_ = false;    // the speaker is on (at the head)
  double halfPeriod_ = 0;  // in samples
  double nextEdge_ = 0;
  float level_ = 0;    // the naive square's level after the last edge
  double stopAt_ = 0;  // while off: the oscillator stops here

  static constexpr std::size_t EdgeCapacity = 256;
  Edge edges_[EdgeCapacity] = {};
  std::size_t edgeFirst_ = 0;
  std::size_t edgeCount_ = 0;
  float settled_ = 0;  // the sum of the edges that lie fully behind the output

  static constexpr std::size_t GainCapacity = 64;
  GainChange gains_[GainCapacity] = {};
  std::size_t gainFirst_ = 0;
  std::size_t gainCount_ = 0;
  bool gainOn_ = false;
  int rampStep_ = 0;  // 0 silent .. rampSamples_ full

  std::uint64_t position_ = 0;
};
