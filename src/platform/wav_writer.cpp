/*
 * Turns a list of timed speaker events into a mono 16-bit PCM WAV, in memory or in a file. Both
 * public functions write the header from the Renderer's TotalSamples, then call Next until it
 * returns 0. The length is thus stated before any sample exists, and Next delivers exactly that
 * many. Tone, phase and gain carry over between chunks, so each output needs a fresh Renderer.
 */
#include "platform/wav_writer.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr std::uint32_t SamplesPerMs = WavSampleRate / 1000;
constexpr std::size_t HeaderSize = 44;
constexpr std::size_t ChunkSamples = 4800;

void PutLe16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLe32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

std::array<std::uint8_t, HeaderSize> Header(std::uint32_t samples) {
  std::array<std::uint8_t, HeaderSize> h{};
  const std::uint32_t dataBytes = samples * 2;
  std::uint8_t* p = h.data();
  const auto tag = [&p](const char* four) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(four[i]);
  };
  tag("RIFF");
  // The RIFF size leaves out the first 8 of the 44 header bytes, hence 36. Ten samples give 20
  // data bytes and a size of 56.
  PutLe32(p, 36 + dataBytes);
  p += 4;
  tag("WAVE");
  tag("fmt ");
  PutLe32(p, 16);
  PutLe16(p + 4, 1);  // PCM
  PutLe16(p + 6, 1);  // mono
  PutLe32(p + 8, WavSampleRate);
  PutLe32(p + 12, WavSampleRate * 2);
  PutLe16(p + 16, 2);
  PutLe16(p + 18, 16);
  p += 20;
  tag("data");
  PutLe32(p, dataBytes);
  return h;
}

// Interim square-wave synthesis (PolyBLEP), to be replaced by the shared speaker routine.
class Renderer {
 public:
  Renderer(std::span<const SpeakerEvent> events, std::uint32_t endMs)
      : events_(events), total_(endMs * SamplesPerMs) {}

  std::uint32_t TotalSamples() const { return total_; }

  // Fills `out` with the next samples; returns how many were written.
  std::size_t Next(std::span<std::int16_t> out) {
    std::size_t n = 0;
    while (n < out.size() && position_ < total_) {
      // Events must be in time order, since the scan stops at the first one not yet due. Of
      // several due at the same sample the last wins. The 64-bit product keeps a late clockMs from
      // wrapping.
      while (nextEvent_ < events_.size() &&
             std::uint64_t{events_[nextEvent_].clockMs} * SamplesPerMs <= position_) {
        hz_ = events_[nextEvent_].hz;
        ++nextEvent_;
      }
      out[n++] = Sample();
      ++position_;
    }
    return n;
  }

 private:
  // Softens the jump at phase 0 within one sample (dt) on either side. At t = 0 it gives -1, which
  // turns the square wave's +1 into 0; from t = dt on it adds nothing.
  static double Blep(double t, double dt) {
    if (t < dt) {
      t /= dt;
      return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
      t = (t - 1.0) / dt;
      return t * t + t + t + 1.0;
    }
    return 0.0;
  }
  std::int16_t Sample() {
    const double target = hz_ > 0 ? 1.0 : 0.0;
    // Covers 1% of the remaining way per sample, so tones fade in and out instead of clicking.
    gain_ += (target - gain_) * 0.01;
    if (hz_ == 0 && gain_ < 1e-4) {
      gain_ = 0;
      return 0;
    }
    // While a finished tone fades, lastHz_ keeps its pitch. It is not 0 here: before the first
    // tone the gain is 0 and the branch above returns.
    const double dt = (hz_ > 0 ? hz_ : lastHz_) / static_cast<double>(WavSampleRate);
    if (hz_ > 0) lastHz_ = hz_;
    double v = phase_ < 0.5 ? 1.0 : -1.0;
    v += Blep(phase_, dt);
    v -= Blep(std::fmod(phase_ + 0.5, 1.0), dt);
    phase_ += dt;
    if (phase_ >= 1.0) phase_ -= 1.0;
    return static_cast<std::int16_t>(std::lround(v * gain_ * 8000.0));
  }

  std::span<const SpeakerEvent> events_;
  std::uint32_t total_;
  std::uint32_t position_ = 0;
  std::size_t nextEvent_ = 0;
  std::uint16_t hz_ = 0;
  std::uint16_t lastHz_ = 0;
  double phase_ = 0;
  double gain_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::vector<std::uint8_t> RenderSpeakerWav(std::span<const SpeakerEvent> events,
                                           std::uint32_t endMs) {
  Renderer renderer(events, endMs);
  const auto header = Header(renderer.TotalSamples());
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  std::array<std::int16_t, ChunkSamples> chunk{};
  for (std::size_t n; (n = renderer.Next(chunk)) > 0;) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<std::uint16_t>(chunk[i]);
      bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  }
  return bytes;
}

bool WriteSpeakerWav(const std::string& path, std::span<const SpeakerEvent> events,
                     std::uint32_t endMs) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  Renderer renderer(events, endMs);
  const auto header = Header(renderer.TotalSamples());
  if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) return false;
  std::array<std::int16_t, ChunkSamples> chunk{};
  std::array<std::uint8_t, ChunkSamples * 2> raw{};
  for (std::size_t n; (n = renderer.Next(chunk)) > 0;) {
    for (std::size_t i = 0; i < n; ++i) PutLe16(&raw[2 * i], static_cast<std::uint16_t>(chunk[i]));
    if (std::fwrite(raw.data(), 1, 2 * n, file.get()) != 2 * n) return false;
  }
  // release() keeps FileCloser from closing the file a second time; the result of fclose also
  // reports a failed flush of buffered data.
  return std::fclose(file.release()) == 0;
}
