// Band-limited square wave by band-limited steps: the naive square jumps at each edge; each
// jump is replaced by a windowed-sinc step that rises over a few samples around the exact
// (fractional) edge time. Cost grows with the number of edges, not with the number of
// harmonics, so the 26 Hz buzz costs no more than the 1700 Hz whistle.
#include "host/media/speaker_synth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr int HalfWidth = 24;      // samples each side of an edge
constexpr int Oversampling = 128;  // table points per sample
// Low-pass of the steps, in cycles per sample: passes the audible harmonics, and with the
// Kaiser window stops everything from about 0.487 of the rate on, so no harmonic above
// half the rate folds back as an alias.
constexpr double Cutoff = 0.43;
constexpr double KaiserBeta = 8.6;
// Tones at or above this fraction of the rate have no harmonic left below half the rate.
constexpr double HighestTone = 0.47;
constexpr double RampSeconds = 0.0005;

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

std::vector<float> BuildStep() {
  const int points = 2 * HalfWidth * Oversampling + 1;
  std::vector<double> kernel(static_cast<std::size_t>(points));
  const double norm = BesselI0(KaiserBeta);
  for (int i = 0; i < points; ++i) {
    const double x = -HalfWidth + static_cast<double>(i) / Oversampling;
    const double r = x / HalfWidth;
    const double window = BesselI0(KaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
    const double arg = 2.0 * Cutoff * x;
    const double sinc =
        x == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
    kernel[static_cast<std::size_t>(i)] = 2.0 * Cutoff * sinc * window;
  }
  // Integrate (trapezoids), then scale so the step ends at exactly 1.
  std::vector<double> integral(kernel.size(), 0.0);
  for (std::size_t i = 1; i < kernel.size(); ++i) {
    integral[i] = integral[i - 1] + 0.5 * (kernel[i - 1] + kernel[i]) / Oversampling;
  }
  const double total = integral.back();
  std::vector<float> step(kernel.size());
  for (std::size_t i = 0; i < kernel.size(); ++i) {
    step[i] = static_cast<float>(integral[i] / total);
  }
  step.front() = 0.0f;
  step.back() = 1.0f;
  return step;
}

float Smoothstep(float x) {
  return x * x * (3.0f - 2.0f * x);
}

}  // namespace

SpeakerSynth::SpeakerSynth(int sampleRate, float volume)
    : rate_(std::max(sampleRate, 1000)),
      volume_(volume),
      halfWidth_(HalfWidth),
      rampSamples_(std::max(1, static_cast<int>(std::lround(RampSeconds * rate_)))),
      step_(BuildStep()) {}

double SpeakerSynth::LookAheadMs() const {
  return 1000.0 * halfWidth_ / rate_;
}
double SpeakerSynth::RampMs() const {
  return 1000.0 * rampSamples_ / rate_;
}
double SpeakerSynth::PositionMs() const {
  return 1000.0 * static_cast<double>(position_) / rate_;
}

double SpeakerSynth::EventSample(ClockMs timeMs) const {
  return static_cast<double>(timeMs) * rate_ / 1000.0;
}

void SpeakerSynth::AddEvent(SpeakerEvent event) {
  // Reclaim the consumed front now and then; no allocation once the vector has grown.
  if (eventHead_ > 0 && eventHead_ == events_.size()) {
    events_.clear();
    eventHead_ = 0;
  } else if (eventHead_ > 1024 && eventHead_ * 2 > events_.size()) {
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(eventHead_));
    eventHead_ = 0;
  }
  events_.push_back(event);
}

bool SpeakerSynth::Idle() const {
  return !running_ && rampStep_ == 0 && gainCount_ == 0 && edgeCount_ == 0 && !gainOn_ &&
         eventHead_ == events_.size();
}

void SpeakerSynth::Reposition(std::uint64_t sample) {
  if (!Idle()) return;
  position_ = sample;
  head_ = static_cast<double>(sample);
  settled_ = 0.0f;
}

void SpeakerSynth::AddEdge(double time, float height) {
  if (edgeCount_ == EdgeCapacity) {
    // Cannot happen below HighestTone; keep the level right if it ever does.
    settled_ += edges_[edgeFirst_].height;
    edgeFirst_ = (edgeFirst_ + 1) % EdgeCapacity;
    --edgeCount_;
  }
  edges_[(edgeFirst_ + edgeCount_) % EdgeCapacity] = Edge{time, height};
  ++edgeCount_;
}

void SpeakerSynth::AddGainChange(std::uint64_t sample, bool on) {
  if (gainCount_ == GainCapacity) {
    // A full queue lets its oldest change take effect at once.
    gainOn_ = gains_[gainFirst_].on;
    gainFirst_ = (gainFirst_ + 1) % GainCapacity;
    --gainCount_;
  }
  gains_[(gainFirst_ + gainCount_) % GainCapacity] = GainChange{sample, on};
  ++gainCount_;
}

void SpeakerSynth::ApplyEvent(double time, std::uint16_t hz) {
  const bool tone = hz > 0 && hz < HighestTone * rate_;
  const auto gainSample = static_cast<std::uint64_t>(std::ceil(time));
  if (tone) {
    const double halfPeriod = rate_ / (2.0 * hz);
    if (!running_) {
      running_ = true;
      level_ = 1.0f;
      AddEdge(time, 1.0f);
      halfPeriod_ = halfPeriod;
      nextEdge_ = time + halfPeriod_;
    } else {
      // Keep the phase: the part of the half period still to run scales to the new one.
      const double remaining = std::clamp((nextEdge_ - time) / halfPeriod_, 0.0, 1.0);
      halfPeriod_ = halfPeriod;
      nextEdge_ = time + remaining * halfPeriod_;
    }
    if (!toneOn_) {
      toneOn_ = true;
      AddGainChange(gainSample, true);
    }
  } else if (toneOn_) {
    toneOn_ = false;
    AddGainChange(gainSample, false);
    // Run on until the fade has reached silence and the last step has settled there.
    stopAt_ = static_cast<double>(gainSample + static_cast<std::uint64_t>(rampSamples_) +
                                  static_cast<std::uint64_t>(halfWidth_));
  }
}

void SpeakerSynth::GenerateUntil(double limit) {
  constexpr double never = std::numeric_limits<double>::infinity();
  for (;;) {
    double eventTime = never;
    if (eventHead_ < events_.size()) {
      eventTime = std::max(EventSample(events_[eventHead_].clockMs), head_);
    }
    const double edgeTime = running_ ? nextEdge_ : never;
    const double stopTime = (running_ && !toneOn_) ? std::max(stopAt_, head_) : never;
    const double t = std::min({eventTime, edgeTime, stopTime});
    if (t >= limit) break;
    head_ = t;
    if (t == eventTime) {
      ApplyEvent(t, events_[eventHead_].hz);
      ++eventHead_;
    } else if (t == stopTime) {
      AddEdge(t, -level_);
      level_ = 0.0f;
      running_ = false;
    } else {
      AddEdge(t, -2.0f * level_);
      level_ = -level_;
      nextEdge_ += halfPeriod_;
    }
  }
  head_ = std::max(head_, limit);
}

float SpeakerSynth::NextSample() {
  const auto n = static_cast<double>(position_);
  GenerateUntil(n + halfWidth_);

  while (edgeCount_ > 0 && n - edges_[edgeFirst_].time >= halfWidth_) {
    settled_ += edges_[edgeFirst_].height;
    edgeFirst_ = (edgeFirst_ + 1) % EdgeCapacity;
    --edgeCount_;
  }
  float value = settled_;
  for (std::size_t i = 0; i < edgeCount_; ++i) {
    const Edge& edge = edges_[(edgeFirst_ + i) % EdgeCapacity];
    const double x = (n - edge.time + halfWidth_) * Oversampling;
    if (x <= 0.0) continue;
    const auto index = static_cast<std::size_t>(x);
    const auto frac = static_cast<float>(x - static_cast<double>(index));
    const float s =
        index + 1 < step_.size() ? step_[index] + frac * (step_[index + 1] - step_[index]) : 1.0f;
    value += edge.height * s;
  }

  while (gainCount_ > 0 && gains_[gainFirst_].sample <= position_) {
    gainOn_ = gains_[gainFirst_].on;
    gainFirst_ = (gainFirst_ + 1) % GainCapacity;
    --gainCount_;
  }
  if (gainOn_ && rampStep_ < rampSamples_) ++rampStep_;
  if (!gainOn_ && rampStep_ > 0) --rampStep_;
  ++position_;
  if (rampStep_ == 0) return 0.0f;
  const float gain = Smoothstep(static_cast<float>(rampStep_) / static_cast<float>(rampSamples_));
  return value * gain * volume_;
}

void SpeakerSynth::Render(std::span<float> out) {
  for (float& sample : out) sample = NextSample();
}

void SpeakerSynth::Render(std::span<std::int16_t> out) {
  for (std::int16_t& sample : out) {
    const float v = std::clamp(NextSample(), -1.0f, 1.0f) * 32767.0f;
    sample = static_cast<std::int16_t>(std::lround(v));
  }
}
