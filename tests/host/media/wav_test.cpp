// The speaker rendered to a WAV file: the container, the pitch of every tone of the eat
// chirp, silence after each effect, and a 1700 Hz tone free of aliases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "host/media/wav_writer.h"
#include "pc/host.h"
#include "pc/services.h"
#include "sound/effects.h"
#include "support/test_support.h"

namespace {

constexpr double Rate = 48000.0;
constexpr std::size_t Header = 44;

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::vector<double> Samples(const std::vector<std::uint8_t>& wav) {
  std::vector<double> out;
  for (std::size_t at = Header; at + 1 < wav.size(); at += 2) {
    out.push_back(static_cast<std::int16_t>(Le16(wav, at)) / 32768.0);
  }
  return out;
}

// The effect's speaker events, as a headless run would hand them to the writer.
class EventHost : public Host {
 public:
  void ClockAdvanced(ClockMs, ClockMs) override {}
  void WaitingForKey(ClockMs) override {}
  void SpeakerChanged(ClockMs now, std::uint16_t hz) override { events.push_back({now, hz}); }
  void ProgramEnding(int) override {}
  std::vector<SpeakerEvent> events;
};

std::vector<SpeakerEvent> EventsOf(SoundEffect effect, std::uint32_t startMs) {
  EventHost host;
  StartServices(&host, ServiceOptions{});
  DelayMs(static_cast<std::uint16_t>(startMs));
  PlayEffect(effect);
  StartServices(nullptr, ServiceOptions{});
  return host.events;
}

// Magnitude of the Hann-windowed signal at frequency f (Hz).
double Magnitude(const std::vector<double>& x, std::size_t from, std::size_t count, double f) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (count - 1));
    const double phase = 2 * std::numbers::pi * f * static_cast<double>(i) / Rate;
    re += w * x[from + i] * std::cos(phase);
    im -= w * x[from + i] * std::sin(phase);
  }
  return std::hypot(re, im);
}

double Peak(const std::vector<double>& x, std::size_t from, std::size_t count) {
  double peak = 0;
  for (std::size_t i = from; i < from + count && i < x.size(); ++i)
    peak = std::max(peak, std::abs(x[i]));
  return peak;
}

TEST(WavTest, FileIs48kHz16BitMonoPcmAsLongAsTheRun) {
  const std::vector<SpeakerEvent> events = {{10, 440}, {20, 0}};
  const auto wav = RenderSpeakerWav(events, 250);
  ASSERT_EQ(wav.size(), Header + 250 * 48 * 2);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(wav, 16), 16u);
  EXPECT_EQ(Le16(wav, 20), 1);  // PCM
  EXPECT_EQ(Le16(wav, 22), 1);  // mono
  EXPECT_EQ(Le32(wav, 24), 48000u);
  EXPECT_EQ(Le32(wav, 28), 96000u);  // bytes per second
  EXPECT_EQ(Le16(wav, 32), 2);
  EXPECT_EQ(Le16(wav, 34), 16);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(Le32(wav, 40), 250u * 96);
  // Nothing before the first tone; sound where it plays.
  const auto x = Samples(wav);
  EXPECT_EQ(Peak(x, 0, 480), 0.0);
  EXPECT_GT(Peak(x, 480, 480), 0.1);

  EXPECT_EQ(RenderSpeakerWav({}, 0).size(), Header);
}

TEST(WavTest, FileOnDiskHoldsTheSameBytesAndEveryRunTheSame) {
  const std::string dir = testing_support::MakeTempDir();
  const auto events = EventsOf(DeathEffect, 30);
  const auto inMemory = RenderSpeakerWav(events, 700);
  EXPECT_EQ(RenderSpeakerWav(events, 700), inMemory);
  std::string reason;
  ASSERT_TRUE(WriteSpeakerWav(dir + "/death.wav", events, 700, reason)) << reason;
  const std::string onDisk = testing_support::ReadFileBytes(dir + "/death.wav");
  EXPECT_EQ(onDisk, std::string(inMemory.begin(), inMemory.end()));
  EXPECT_FALSE(WriteSpeakerWav(dir + "/no-such-folder/x.wav", events, 700, reason));
  EXPECT_EQ(reason, "No such file or directory");
  // A WAV file's sizes are 32-bit: 44739242 ms of sound fit, one more does not.
  EXPECT_EQ(RenderSpeakerWav({}, 44739243).size(), 0u);
  EXPECT_FALSE(WriteSpeakerWav(dir + "/long.wav", {}, 44739243, reason));
  EXPECT_EQ(reason, "the run is longer than the 12.4 hours of sound a WAV file holds");
  EXPECT_FALSE(std::filesystem::exists(dir + "/long.wav"));
  // Asked to stop between pieces, it stops there.
  int asked = 0;
  EXPECT_FALSE(
      WriteSpeakerWav(dir + "/stopped.wav", events, 700, reason, [&] { return ++asked == 3; }));
  EXPECT_EQ(reason, "stopped before the end; the file is unfinished");
  EXPECT_LT(testing_support::ReadFileBytes(dir + "/stopped.wav").size(), onDisk.size());
}

TEST(WavTest, EatChirpPlaysItsTenTonesAtTheirPitch) {
  constexpr std::uint32_t Start = 20;
  const auto x = Samples(RenderSpeakerWav(EventsOf(EatEffect, Start), 200));
  for (int tone = 0; tone < 10; ++tone) {
    const double expected = 300 + 150 * tone;
    // The middle 4 ms of each 6 ms tone.
    const std::size_t from = static_cast<std::size_t>((Start + 6 * tone + 1) * 48);
    const std::size_t count = 4 * 48;
    double best = 0, bestF = 0;
    for (double f = 150; f <= 2000; f += 5) {
      const double m = Magnitude(x, from, count, f);
      if (m > best) best = m, bestF = f;
    }
    EXPECT_NEAR(bestF, expected, 40) << "tone " << tone + 1;
  }
}

TEST(WavTest, SpeakerIsSilentSoonAfterEveryEffect) {
  struct Case {
    const char* name;
    SoundEffect effect;
    std::uint32_t length;
  };
  for (const Case& c : {Case{"death", DeathEffect, 540}, Case{"eat", EatEffect, 60},
                        Case{"alarm", AlarmEffect, 416}}) {
    SCOPED_TRACE(c.name);
    constexpr std::uint32_t Start = 50;
    const auto x = Samples(RenderSpeakerWav(EventsOf(c.effect, Start), Start + c.length + 200));
    // Sound through the effect's last tone, nothing once it has faded out.
    EXPECT_GT(Peak(x, (Start + c.length - 5) * 48, 5 * 48), 0.05);
    const std::size_t quiet = (Start + c.length + 10) * 48;
    EXPECT_EQ(Peak(x, quiet, x.size() - quiet), 0.0);
  }
  // The silence in the middle of the death buzz is heard too.
  const auto x = Samples(RenderSpeakerWav(EventsOf(DeathEffect, 0), 600));
  EXPECT_LT(Peak(x, 270 * 48, 10 * 48), 0.01);
  EXPECT_GT(Peak(x, 250 * 48, 10 * 48), 0.05);
  EXPECT_GT(Peak(x, 285 * 48, 10 * 48), 0.05);
}

// Share of a one-second tone's energy that lies away from f's odd harmonics, against the
// energy at f itself, in dB.
double ImpurityDb(const std::vector<double>& x, std::size_t from, double f) {
  constexpr std::size_t N = 48000;
  std::vector<double> w(N);
  double total = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / N);
    w[i] = hann * x[from + i];
    total += w[i] * w[i];
  }
  total *= N;  // Parseval: the sum of |X_k|^2 over all N bins
  auto binEnergy = [&](int k) {
    // Goertzel at bin k
    const double coeff = 2 * std::cos(2 * std::numbers::pi * k / N);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < N; ++i) {
      const double s = w[i] + coeff * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
  };
  double fundamental = 0, harmonics = 0;
  for (int h = 1; h * f < Rate / 2; h += 2) {
    for (int k = static_cast<int>(h * f) - 3; k <= static_cast<int>(h * f) + 3; ++k) {
      const double e = 2 * binEnergy(k);  // this bin and its mirror
      harmonics += e;
      if (h == 1) fundamental += e;
    }
  }
  return 10 * std::log10((total - harmonics) / fundamental);
}

TEST(WavTest, Tone1700HzHasNoAliasesOfItsHarmonics) {
  const auto x = Samples(RenderSpeakerWav(std::vector<SpeakerEvent>{{0, 1700}}, 1200));
  const double impurity = ImpurityDb(x, 100 * 48, 1700);
  RecordProperty("impurity_db", std::to_string(impurity));
  EXPECT_LT(impurity, -40.0);

  // A square wave switched at the nearest sample, as a naive speaker would be, fails.
  std::vector<double> naive(48000 + 4800);
  for (std::size_t i = 0; i < naive.size(); ++i) {
    naive[i] = std::fmod(i * 1700.0 / Rate, 1.0) < 0.5 ? 0.25 : -0.25;
  }
  EXPECT_GT(ImpurityDb(naive, 0, 1700), -40.0);
}

}  // namespace
