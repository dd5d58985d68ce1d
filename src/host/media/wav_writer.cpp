/*
 * Turns speaker events into WAV bytes, gathered in memory or written to a file piece by piece.
 * Both entry points build a WavStream, ask Fits first, emit FileHeader, then call Next until it
 * returns an empty span. The header can go out before any sound is rendered, because the sample
 * count follows from endMs alone.
 */
#include "host/media/wav_writer.h"

#include <algorithm>
#include <array>
#include <memory>

#include "host/media/output_file.h"

namespace {

constexpr std::uint32_t SamplesPerMs = WavSampleRate / 1000;
constexpr std::size_t HeaderSize = 44;
// 4800 / 48 = 100 ms of sound. WriteSpeakerWav asks `stop` once per chunk, so a larger chunk also
// makes it slower to stop.
constexpr std::size_t ChunkSamples = 4800;
// A WAV file's sizes are 32-bit: this much sound fits (about 12.4 hours).
constexpr ClockMs MaxMs = (0xFFFFFFFFull - (HeaderSize - 8)) / (2 * SamplesPerMs);

void PutLe16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// RIFF header of a 16-bit mono PCM file of `samples` samples.
std::array<std::uint8_t, HeaderSize> Header(std::uint32_t samples) {
  std::array<std::uint8_t, HeaderSize> h{};
  const std::uint32_t dataBytes = samples * 2;
  const auto tag = [&h](std::size_t at, const char* four) {
    for (std::size_t i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(four[i]);
  };
  tag(0, "RIFF");
  // The RIFF size leaves out the tag and this field itself: 44 - 8 = 36. At MaxMs, 44739242 ms,
  // dataBytes is 4294967232 and the sum 4294967268 still fits in 32 bits.
  PutLe32(&h[4], 36 + dataBytes);
  tag(8, "WAVE");
  tag(12, "fmt ");
  PutLe32(&h[16], 16);
  PutLe16(&h[20], 1);  // PCM
  PutLe16(&h[22], 1);  // mono
  PutLe32(&h[24], WavSampleRate);
  // Bytes per second; the next two fields are the bytes of one sample and its bits.
  PutLe32(&h[28], WavSampleRate * 2);
  PutLe16(&h[32], 2);
  PutLe16(&h[34], 16);
  tag(36, "data");
  PutLe32(&h[40], dataBytes);
  return h;
}

// The whole run's sound, handed out chunk by chunk as little-endian bytes. Every event
// is known before the first sample, so the synthesis's look-ahead is always satisfied.
class WavStream {
 public:
  // A run that is too long is cut to MaxMs + 1, one millisecond past the limit: the product stays
  // small, and Fits still refuses it.
  WavStream(std::span<const SpeakerEvent> events, ClockMs endMs)
      : synth_(static_cast<int>(WavSampleRate)),
        total_(std::min<ClockMs>(endMs, MaxMs + 1) * SamplesPerMs) {
    for (const SpeakerEvent& event : events) synth_.AddEvent(event);
  }

  bool Fits() const { return total_ <= MaxMs * SamplesPerMs; }
  // Call only when Fits holds; the 32-bit sizes would wrap for a larger total_.
  std::array<std::uint8_t, HeaderSize> FileHeader() const {
    return Header(static_cast<std::uint32_t>(total_));
  }

  // The next chunk's bytes; empty at the end.
  std::span<const std::uint8_t> Next() {
    const std::uint64_t left = total_ - done_;
    const std::size_t n = left < ChunkSamples ? static_cast<std::size_t>(left) : ChunkSamples;
    if (n == 0) return {};
    synth_.Render(std::span(samples_.data(), n));
    for (std::size_t i = 0; i < n; ++i)
      PutLe16(&bytes_[2 * i], static_cast<std::uint16_t>(samples_[i]));
    done_ += n;
    // The span points into bytes_, which the next call overwrites, so each chunk must be used
    // before asking for another.
    return {bytes_.data(), 2 * n};
  }

 private:
  SpeakerSynth synth_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::array<std::int16_t, ChunkSamples> samples_{};
  std::array<std::uint8_t, 2 * ChunkSamples> bytes_{};
};

}  // namespace

std::vector<std::uint8_t> RenderSpeakerWav(std::span<const SpeakerEvent> events, ClockMs endMs) {
  // On the heap, which keeps the two chunk buffers, 19200 bytes together, off the stack.
  auto stream = std::make_unique<WavStream>(events, endMs);
  if (!stream->Fits()) return {};
  const auto header = stream->FileHeader();
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  for (auto chunk = stream->Next(); !chunk.empty(); chunk = stream->Next()) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  }
  return bytes;
}

bool WriteSpeakerWav(const std::string& path, std::span<const SpeakerEvent> events, ClockMs endMs,
                     std::string& reason, const std::function<bool()>& stop) {
  auto stream = std::make_unique<WavStream>(events, endMs);
  if (!stream->Fits()) {
    reason = "the run is longer than the 12.4 hours of sound a WAV file holds";
    return false;
  }
  OutputFile file(path);
  bool written = file.Write(stream->FileHeader());
  for (auto chunk = stream->Next(); written && !chunk.empty(); chunk = stream->Next()) {
    if (stop && stop()) {
      reason = "stopped before the end; the file is unfinished";
      return false;
    }
    written = file.Write(chunk);
  }
  // Close is tried only when each write succeeded; either failure is reported through Reason.
  if (!written || !file.Close()) {
    reason = file.Reason();
    return false;
  }
  return true;
}
