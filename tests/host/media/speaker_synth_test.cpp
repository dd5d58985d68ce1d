// The speaker's sound: a band-limited square wave at the events' clock times. Checked by
// measurement of the samples: the spectrum (no aliases), the timing of a 1 ms tone,
// silence after off, smooth starts and stops, and output that does not depend on how the
// stream is cut into blocks.
#include "host/media/speaker_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

std::vector<float> Render(SpeakerSynth& synth, std::size_t samples) {
  std::vector<float> out(samples);
  synth.Render(out);
  return out;
}

std::vector<float> RenderEvents(int rate, const std::vector<SpeakerEvent>& events, double ms) {
  SpeakerSynth synth(rate);
  for (const SpeakerEvent& e : events) synth.AddEvent(e);
  return Render(synth, static_cast<std::size_t>(ms * rate / 1000.0));
}

// Energy of the frequency `hz` in `x`, whose length is a whole second, so every whole
// frequency falls on a bin of its own.
double BinEnergy(const std::vector<double>& x, double hz, int rate) {
  // Goertzel.
  const double w = 2.0 * std::numbers::pi * hz / rate;
  const double c = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s = v + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  const double n = static_cast<double>(x.size());
  return (hz == 0.0 ? 1.0 : 2.0) * power / (n * n);  // mean square of that component
}

struct Spectrum {
  double fundamental = 0;  // mean square
  double other = 0;        // mean square of everything but the odd harmonics
};

// One second of a steady tone: how much lies off the square wave's own harmonics.
Spectrum MeasureSteadyTone(const std::vector<double>& second, int hz, int rate) {
  double total = 0;
  for (double v : second) total += v * v;
  total /= static_cast<double>(second.size());
  Spectrum s;
  double harmonics = 0;
  for (int k = 1; k * hz < rate / 2; k += 2) {
    const double e = BinEnergy(second, static_cast<double>(k * hz), rate);
    if (k == 1) s.fundamental = e;
    harmonics += e;
  }
  s.other = std::max(total - harmonics, 1e-30);
  return s;
}

double Db(double ratio) {
  return 10.0 * std::log10(ratio);
}

class AliasTest : public testing::TestWithParam<int> {};

TEST_P(AliasTest, HighToneHasNoEnergyOffItsOddHarmonics) {
  const int rate = GetParam();
  const int hz = 1700;
  const auto samples = RenderEvents(rate, {{0, hz}}, 1200.0);
  // One second of the steady tone, after the fade in.
  const std::vector<double> second(samples.begin() + rate / 10, samples.begin() + rate / 10 + rate);
  const Spectrum s = MeasureSteadyTone(second, hz, rate);
  EXPECT_LT(Db(s.other / s.fundamental), -40.0) << "aliases or noise at " << rate << " Hz";
  // The fundamental of a square of peak A has amplitude 4A/pi.
  const double amplitude = std::sqrt(2.0 * s.fundamental);
  EXPECT_NEAR(amplitude, 4.0 / std::numbers::pi * SpeakerSynth::DefaultVolume, 0.01);

  // The measurement itself finds the aliases of a naive square, so it can fail.
  std::vector<double> naive(second.size());
  for (std::size_t n = 0; n < naive.size(); ++n) {
    const double phase = std::fmod(static_cast<double>(n) * hz / rate, 1.0);
    naive[n] = phase < 0.5 ? 0.2 : -0.2;
  }
  const Spectrum bad = MeasureSteadyTone(naive, hz, rate);
  EXPECT_GT(Db(bad.other / bad.fundamental), -40.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, AliasTest, testing::Values(48000, 44100));

TEST(SpeakerSynthTest, OneMillisecondToneSoundsForOneMillisecond) {
  const int rate = 48000;
  const auto x = RenderEvents(rate, {{1000, 1700}, {1001, 0}}, 1100.0);
  const auto loud = [](float v) { return std::abs(v) > 1e-4f; };
  const auto first = std::find_if(x.begin(), x.end(), loud) - x.begin();
  const auto last = std::find_if(x.rbegin(), x.rend(), loud).base() - x.begin();
  EXPECT_GE(first, 48000);  // nothing before its time
  EXPECT_LE(first, 48001);
  // The fade out follows the off event by the ramp; after that, exact silence.
  const double spanMs = static_cast<double>(last - first) * 1000.0 / rate;
  EXPECT_GE(spanMs, 1.0);
  EXPECT_LE(spanMs, 1.0 + SpeakerSynth(rate).RampMs() + 0.05);
  for (auto i = last; i < static_cast<std::ptrdiff_t>(x.size()); ++i)
    ASSERT_EQ(x[static_cast<std::size_t>(i)], 0.0f);
  // Heard as 1 ms: the energy of 1 ms of the steady tone, give or take the fades.
  double energy = 0;
  for (float v : x) energy += double{v} * v;
  const double a = SpeakerSynth::DefaultVolume;
  const double equivalentMs = energy / (a * a * 0.97) * 1000.0 / rate;
  EXPECT_GT(equivalentMs, 0.75);
  EXPECT_LT(equivalentMs, 1.25);
}

TEST(SpeakerSynthTest, SilentBeforeAnyToneAndAfterOff) {
  const int rate = 48000;
  SpeakerSynth synth(rate);
  EXPECT_TRUE(synth.Idle());
  synth.AddEvent({100, 440});
  synth.AddEvent({300, 0});
  const auto x = Render(synth, rate);  // one second
  for (std::size_t n = 0; n < 4800; ++n) ASSERT_EQ(x[n], 0.0f) << n;
  double loudest = 0;
  for (std::size_t n = 4800 + 48; n < 14400; ++n)
    loudest = std::max(loudest, double{std::abs(x[n])});
  EXPECT_GT(loudest, 0.15);
  const std::size_t quiet = 14400 + static_cast<std::size_t>(synth.RampMs() * rate / 1000.0) + 1;
  for (std::size_t n = quiet; n < x.size(); ++n) ASSERT_EQ(x[n], 0.0f) << n;
  EXPECT_TRUE(synth.Idle());
}

// A click is a jump of the level where the square itself has none: at the start of its
// first half wave and at a stop in the middle of one. Within a half wave the steady tone
// is flat, so there the sample-to-sample change must stay small.
TEST(SpeakerSynthTest, StartAndStopWithoutClicks) {
  const int rate = 48000;
  // 100 Hz: half waves of 5 ms; on at 10 ms, off at 32.5 ms, in the middle of a half wave.
  SpeakerSynth synth(rate);
  synth.AddEvent({10, 100});
  const auto before = Render(synth, static_cast<std::size_t>(rate) * 325 / 10000);
  synth.AddEvent({32, 0});  // too late for 32 ms: look-ahead lets it sound from 32.5 ms on
  const auto after = Render(synth, static_cast<std::size_t>(rate) / 10);
  std::vector<float> x = before;
  x.insert(x.end(), after.begin(), after.end());

  const auto steepest = [&](std::size_t from, std::size_t to) {
    double step = 0;
    for (std::size_t n = from + 1; n < to; ++n)
      step = std::max(step, double{std::abs(x[n] - x[n - 1])});
    return step;
  };
  const double a = SpeakerSynth::DefaultVolume;
  const std::size_t on = 480;
  EXPECT_LT(steepest(on - 10, on + 2 * 48), 0.15 * a) << "click at the start";
  const std::size_t off = before.size();
  EXPECT_LT(steepest(off - 10, off + 2 * 48), 0.15 * a) << "click at the stop";
  // A hard start would show as one jump of the full level.
  EXPECT_GT(steepest(on + 480 - 30, on + 480 + 30), 0.5 * a) << "the square's own edge";
}

TEST(SpeakerSynthTest, FrequencyChangesKeepThePhase) {
  const int rate = 48000;
  // The alarm: 1700 Hz falling by 4 Hz every millisecond, without the speaker going off.
  std::vector<SpeakerEvent> sweep;
  for (int i = 0; i < 416; ++i)
    sweep.push_back({static_cast<std::uint32_t>(10 + i), static_cast<std::uint16_t>(1700 - 4 * i)});
  sweep.push_back({426, 0});
  const auto x = RenderEvents(rate, sweep, 500.0);
  const auto steady = RenderEvents(rate, {{10, 1700}}, 100.0);
  double steadyStep = 0, sweepStep = 0, sweepPeak = 0;
  for (std::size_t n = 2000; n < steady.size(); ++n)
    steadyStep = std::max(steadyStep, double{std::abs(steady[n] - steady[n - 1])});
  for (std::size_t n = 1; n < x.size(); ++n) {
    sweepStep = std::max(sweepStep, double{std::abs(x[n] - x[n - 1])});
    sweepPeak = std::max(sweepPeak, double{std::abs(x[n])});
  }
  // A restart of the wave at a change would put an edge where none belongs, or a spike.
  EXPECT_LE(sweepStep, steadyStep * 1.05);
  EXPECT_LT(sweepPeak, SpeakerSynth::DefaultVolume * 1.2);
  // Every millisecond of the sweep sounds.
  for (int ms = 11; ms < 425; ++ms) {
    double peak = 0;
    for (int n = ms * 48; n < (ms + 1) * 48; ++n)
      peak = std::max(peak, double{std::abs(x[static_cast<std::size_t>(n)])});
    ASSERT_GT(peak, 0.1) << "at " << ms << " ms";
  }
}

TEST(SpeakerSynthTest, BlocksOfAnySizeGiveTheSameSamples) {
  const int rate = 48000;
  // The death effect's shape: low buzzes, a silence, then the buzz again.
  std::vector<SpeakerEvent> events;
  std::uint32_t t = 5;
  for (int i = 0; i < 13; ++i, t += 20)
    events.push_back({t, static_cast<std::uint16_t>(33 + 7 * i)});
  events.push_back({t, 0});
  t += 20;
  for (int i = 0; i < 13; ++i, t += 20)
    events.push_back({t, static_cast<std::uint16_t>(62 - 3 * i)});
  events.push_back({t, 0});
  const auto whole = RenderEvents(rate, events, 700.0);

  SpeakerSynth synth(rate);
  for (const SpeakerEvent& e : events) synth.AddEvent(e);
  std::vector<float> pieces;
  const std::size_t sizes[] = {1, 7, 256, 33, 1024, 2, 500};
  for (std::size_t i = 0; pieces.size() < whole.size(); ++i) {
    const std::size_t n = std::min(sizes[i % 7], whole.size() - pieces.size());
    const auto block = Render(synth, n);
    pieces.insert(pieces.end(), block.begin(), block.end());
  }
  ASSERT_EQ(pieces.size(), whole.size());
  EXPECT_TRUE(pieces == whole);
}

TEST(SpeakerSynthTest, SameClockOffThenOnKeepsSounding) {
  // An effect played twice in a row: off and on again at the same clock value.
  const int rate = 48000;
  const auto x = RenderEvents(rate, {{10, 1700}, {20, 0}, {20, 1700}, {30, 0}}, 40.0);
  for (int n = 19 * 48; n < 21 * 48; n += 48 / 4) {
    double peak = 0;
    for (int i = 0; i < 24; ++i)
      peak = std::max(peak, double{std::abs(x[static_cast<std::size_t>(n + i)])});
    EXPECT_GT(peak, 0.15) << "dip at sample " << n;
  }
}

TEST(SpeakerSynthTest, TonesAboveHalfTheRateAreSilentAndLowOnesSound) {
  const int rate = 48000;
  for (const std::uint16_t hz :
       {std::uint16_t{24000}, std::uint16_t{30000}, std::uint16_t{65535}}) {
    const auto x = RenderEvents(rate, {{0, hz}}, 50.0);
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; })) << hz;
  }
  const auto low = RenderEvents(rate, {{0, 19}}, 200.0);
  int crossings = 0;
  for (std::size_t n = 1; n < low.size(); ++n) crossings += (low[n - 1] > 0) != (low[n] > 0);
  EXPECT_GE(crossings, 6);  // 19 Hz for 0.2 s: about 7 sign changes
  EXPECT_LE(crossings, 9);
}

TEST(SpeakerSynthTest, RepositionMovesAnIdleStreamInTime) {
  const int rate = 48000;
  SpeakerSynth synth(rate);
  Render(synth, 480);
  ASSERT_TRUE(synth.Idle());
  synth.Reposition(48000 * 5);  // now at clock 5000 ms
  EXPECT_DOUBLE_EQ(synth.PositionMs(), 5000.0);
  synth.AddEvent({5010, 1000});
  const auto x = Render(synth, 960);
  for (std::size_t n = 0; n < 480; ++n) ASSERT_EQ(x[n], 0.0f);
  EXPECT_NE(x[481], 0.0f);
  // Not while something sounds.
  synth.Reposition(0);
  EXPECT_EQ(synth.Position(), 48000u * 5 + 960);
}

TEST(SpeakerSynthTest, SixteenBitOutputIsTheRoundedFloatOutput) {
  const int rate = 48000;
  const std::vector<SpeakerEvent> events = {{1, 300}, {7, 450}, {13, 0}};
  const auto f = RenderEvents(rate, events, 20.0);
  SpeakerSynth synth(rate);
  for (const SpeakerEvent& e : events) synth.AddEvent(e);
  std::vector<std::int16_t> s(f.size());
  synth.Render(s);
  for (std::size_t n = 0; n < f.size(); ++n) {
    ASSERT_EQ(s[n], static_cast<std::int16_t>(std::lround(f[n] * 32767.0f))) << n;
  }
  // Moderate: the peak stays well inside the range, with room for the band-limit's ripple.
  const auto peak = *std::max_element(s.begin(), s.end());
  EXPECT_GT(peak, 5000);
  EXPECT_LT(peak, 9000);
}

}  // namespace
