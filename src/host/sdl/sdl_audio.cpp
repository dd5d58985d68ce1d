#include "host/sdl/sdl_audio.h"

#include <algorithm>
#include <span>

#ifdef __linux__
#include <dlfcn.h>
#endif

namespace {

constexpr int AudioRate = 48000;
constexpr int AudioBufferSamples = 256;

#ifdef __linux__
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Without a sound card ALSA prints a page of errors while SDL looks for a device; a game
// without sound is no error here. SDL loads the same library, so its messages go too.
void QuietenAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(&IgnoreAlsaMessage);
  }
  // Stays loaded: the handler must outlive SDL's use of the library.
}
#endif

}  // namespace

void SpeakerOutput::Open() {
#ifdef __linux__
  QuietenAlsa();
#endif
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  subsystem_ = true;
  SDL_AudioSpec want{};
  want.freq = AudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = AudioBufferSamples;
  want.callback = &SpeakerOutput::Fill;
  want.userdata = this;
  SDL_AudioSpec have{};
  // The synthesis object must exist before the callback can run. The buffer size is
  // kept as asked: a larger one would add to the latency.
  synth_ = std::make_unique<SpeakerSynth>(AudioRate);
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    synth_.reset();
    return;
  }
  if (have.freq != AudioRate) {
    SDL_LockAudioDevice(device_);
    synth_ = std::make_unique<SpeakerSynth>(have.freq);
    SDL_UnlockAudioDevice(device_);
  }
  // The callback renders a buffer ahead of time: events must be in before it gets there.
  leadMs_ = 1000.0 * have.samples / have.freq + synth_->LookAheadMs() + 4.0;
  SDL_PauseAudioDevice(device_, 0);
}

void SpeakerOutput::Close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  synth_.reset();
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystem_ = false;
}

void SpeakerOutput::Change(ClockMs clockMs, std::uint16_t hz) {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  if (synth_->Idle()) {
    // A sound begins after silence: place the stream so that it reaches this event one
    // lead from now. In silence the jump cannot be heard, and it keeps the sound in step
    // with the game however the audio clock drifts.
    const double startMs = std::max(0.0, clockMs - leadMs_);
    synth_->Reposition(static_cast<std::uint64_t>(startMs * synth_->SampleRate() / 1000.0));
  }
  synth_->AddEvent(SpeakerEvent{clockMs, hz});
  SDL_UnlockAudioDevice(device_);
}

void SpeakerOutput::Fill(void* self, Uint8* stream, int length) {
  auto* output = static_cast<SpeakerOutput*>(self);
  const std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(stream),
                                        static_cast<std::size_t>(length) / 2);
  if (output->synth_) {
    output->synth_->Render(samples);
  } else {
    std::fill(samples.begin(), samples.end(), std::int16_t{0});
  }
}
