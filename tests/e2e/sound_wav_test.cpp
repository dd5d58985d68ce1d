// The speaker of a real headless run, written with --audio-out: the same run gives the
// same bytes, and a death sounds its buzz on the game clock, or nothing with sound off.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::RunResult;
using testing_support::RunScript;

// The snake goes up from its start and hits the frame; the run ends at the game-over box.
std::string DeathScript(bool soundOff) {
  // Enter ends the title after 100 ms, and the 900 ms that follow let the game get ready, so the
  // next key reaches the game.
  std::string s = "seed 7\ndate 1990-05-07\nwait 100\nkey Enter\nwait 900\n";
  if (soundOff) s += "key F3\nwait 100\n";
  return s + "key Up\nwait 3000\n";
}

struct Wav {
  // Signed 16-bit values in file order, 48 to the millisecond.
  std::vector<int> samples;
  // Stays false when the header is refused, which tells a bad file from one without samples.
  bool ok = false;
};

Wav ReadWav(const std::string& bytes) {
  Wav wav;
  // Samples are taken to start at byte 44, so the data chunk's name must stand at byte 36.
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) {
    return wav;
  }
  // Reads to the end of the bytes, ignoring the length in the header; an odd last byte is dropped.
  for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
    const auto lo = static_cast<std::uint8_t>(bytes[at]);
    const auto hi = static_cast<std::uint8_t>(bytes[at + 1]);
    // Low byte first: 0x38 0xFF joins to 0xFF38, which the cast turns into -200.
    wav.samples.push_back(static_cast<std::int16_t>(lo | (hi << 8)));
  }
  wav.ok = true;
  return wav;
}

// Largest magnitude from fromMs up to but not including toMs. Times must not be negative, as they
// become unsigned indexes: 263 ms is sample 12624. A range past the end gives 0, just like
// silence.
int PeakBetween(const Wav& wav, double fromMs, double toMs) {
  int peak = 0;
  const auto from = static_cast<std::size_t>(fromMs * 48);
  const auto to = static_cast<std::size_t>(toMs * 48);
  for (std::size_t i = from; i < to && i < wav.samples.size(); ++i) {
    peak = std::max(peak, std::abs(wav.samples[i]));
  }
  return peak;
}

TEST(SoundWav, SameRunWritesTheSameBytes) {
  const std::string a = MakeTempDir();
  const std::string b = MakeTempDir();
  const RunResult runA = RunScript(DeathScript(false), a, {"--audio-out", "run.wav"});
  const RunResult runB = RunScript(DeathScript(false), b, {"--audio-out", "run.wav"});
  ASSERT_EQ(runA.exitCode, 0) << runA.err;
  ASSERT_EQ(runB.exitCode, 0) << runB.err;
  const std::string bytes = ReadFileBytes(a + "/run.wav");
  // Two files with a header alone would also be equal, so there must be samples.
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_TRUE(bytes == ReadFileBytes(b + "/run.wav"));
}

TEST(SoundWav, DeathBuzzesFor540MsWithItsPauseAndIsFollowedBySilence) {
  const std::string dir = MakeTempDir();
  const RunResult run = RunScript(DeathScript(false), dir, {"--audio-out", "run.wav"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Wav wav = ReadWav(ReadFileBytes(dir + "/run.wav"));
  ASSERT_TRUE(wav.ok);
  constexpr int Audible = 200;  // of 32767
  std::size_t first = 0;
  while (first < wav.samples.size() && std::abs(wav.samples[first]) < Audible) ++first;
  ASSERT_LT(first, wav.samples.size()) << "no sound at all";
  // The assertion above also rules out an empty recording, where size() - 1 would wrap around.
  std::size_t last = wav.samples.size() - 1;
  while (last > first && std::abs(wav.samples[last]) < Audible) --last;
  const double start = static_cast<double>(first) / 48;
  const double length = static_cast<double>(last - first) / 48;
  // The death is the only sound of the run: 540 ms, the last tone fading out.
  EXPECT_NEAR(length, 540, 6);
  // Stops 1 ms early because samples just before the first audible one may be quiet but not zero.
  EXPECT_EQ(PeakBetween(wav, 0, start - 1), 0);
  // The windows here and below keep a few milliseconds off the edges of the pause.
  EXPECT_LT(PeakBetween(wav, start + 263, start + 277), Audible) << "the 20 ms pause";
  EXPECT_GT(PeakBetween(wav, start + 240, start + 258), 1000);
  EXPECT_GT(PeakBetween(wav, start + 282, start + 300), 1000);
  // Starts 20 ms after the nominal end, leaving the fade room to reach exact zero.
  EXPECT_EQ(PeakBetween(wav, start + 560, 1e9), 0);
  EXPECT_GT(wav.samples.size(), static_cast<std::size_t>((start + 1000) * 48))
      << "the run goes on after the buzz, to the game-over box";
}

TEST(SoundWav, WithSoundOffADeathIsSilent) {
  const std::string dir = MakeTempDir();
  const RunResult run = RunScript(DeathScript(true), dir, {"--audio-out", "run.wav"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Wav wav = ReadWav(ReadFileBytes(dir + "/run.wav"));
  ASSERT_TRUE(wav.ok);
  // At least two seconds must be recorded, or the zero peak below would prove nothing.
  EXPECT_GT(wav.samples.size(), 48u * 2000);
  EXPECT_EQ(PeakBetween(wav, 0, 1e9), 0);
}

}  // namespace
