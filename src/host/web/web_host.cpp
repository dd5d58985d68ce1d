#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/media/png_writer.h"
#include "host/web/web_keys.h"
#include "host/web/web_save_folder.h"
#include "pc/graph.h"
#include "screen/press_enter.h"
#include "screen/sprites.h"

namespace {

// A step due less than this ahead runs at once: shorter waits are merged into later ones.
// Deadlines are absolute, so the pace matches on average.
constexpr double StepGrainMs = 4.0;
// Return to the page at least this often, even when behind, so it keeps drawing and
// taking keys.
constexpr double MaxBusyMs = 40.0;
// A hidden tab or a stalled page can leave the game far behind real time; it then goes
// on from where it is rather than racing to catch up.
constexpr double MaxLagMs = 250.0;
// A script run only yields to show progress and keep the page alive.
constexpr double ScriptSliceMs = 25.0;
// The longest wait for input: the game then polls once and waits again.
constexpr double LongestBlockMs = 1000.0;
// A demo sleeps this long at most over a still picture, less than the catch-up limit.
constexpr ClockMs LongestDemoSleepMs = 200;

constexpr std::size_t PixelCount = std::size_t{ScreenWidth} * ScreenHeight;

// The host of the run, for the page's calls into it (coilrush_keep_replay).
WebHost* activeHost = nullptr;

// clang-format off
EM_JS(void, PageScreenBuffer, (const std::uint32_t* rgba), { CoilrushPage.screenBuffer(rgba); });
EM_JS(void, PageChanged, (int x, int y, int w, int h), { CoilrushPage.changed(x, y, w, h); });
// The game's two waits, each an Asyncify import of the build (tools/web-build): the page
// resumes the game through CoilrushPage.resume, where the program's end (thrown out of the
// game's stack) is no error. PageWaitForInput ends at the next input the page takes (a key,
// a touch, a pad), or after `ms`; PageWaitUntil in the first display frame at which the page
// clock has reached `dueMs`, with what was presented drawn first.
EM_JS(void, PageWaitForInput, (double ms), {
  return Asyncify.handleSleep(
    (resume) => CoilrushPage.waitForInput(ms).then(() => CoilrushPage.resume(resume)));
});
EM_JS(void, PageWaitUntil, (double dueMs), {
  return Asyncify.handleSleep(
    (resume) => CoilrushPage.waitUntil(dueMs).then(() => CoilrushPage.resume(resume)));
});
// Clock values cross as doubles: a JavaScript number holds them exactly up to 2^53 ms.
EM_JS(void, PageKeepShot, (const char* name, double clock, const std::uint8_t* pixels,
                           int count), {
  CoilrushPage.keepShot(UTF8ToString(name), clock, HEAPU8.slice(pixels, pixels + count));
});
// The next keydown the page queued: its key and code, and the modifiers as the result
// (-1 when there is none).
EM_JS(int, PageNextKey, (char* key, int keySize, char* code, int codeSize), {
  const event = CoilrushPage.nextKey();
  if (event === null) return -1;
  stringToUTF8(event.key, key, keySize);
  stringToUTF8(event.code, code, codeSize);
  return event.modifiers;
});
EM_JS(void, PageKeyTaken, (int code, int scan, bool accepted), {
  CoilrushPage.keyTaken(code, scan, accepted);
});
EM_JS(void, PageRunning, (), { CoilrushPage.running(); });
// `reading`: 0 the game polls, 1 a blocking read of a name, 2 one that wants Enter.
EM_JS(void, PageWaitingForKey, (double clock, int reading), {
  CoilrushPage.waitingForKey(clock, reading);
});
EM_JS(void, PageYielding, (double clock), { CoilrushPage.yielding(clock); });
EM_JS(void, PageSpeaker, (double clock, int hz, double dueMs), {
  CoilrushPage.speakerChanged(clock, hz, dueMs);
});
EM_JS(void, PageEnded, (int code), { CoilrushPage.ended(code); });
// clang-format on

// The game does not say what a blocking key read is for; the picture does. "Press enter"
// (the game-over box, the Hall of Fame list) shows its label in the title bar, put with
// XOR over the bar's red, for as long as it reads keys; the name entry of the Hall of
// Fame shows no such label.
constexpr std::uint8_t TitleBarColour = 12;
bool PressEnterShown() {
  const ImageBuffer& label = SpriteSet.PressEnterLabel;
  const int width = ImageWidth(label);
  const int height = ImageHeight(label);
  const std::span<const std::uint8_t> page = PagePixels(VisualPage());
  if (width == 0 || label.size < 4u + static_cast<std::uint32_t>(width * height) ||
      PressEnterLabelX + width > ScreenWidth ||
      std::size_t{ScreenWidth} * (PressEnterLabelY + height) > page.size()) {
    return false;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto pixel = static_cast<std::uint8_t>(label.bytes[4 + y * width + x] ^ TitleBarColour);
      const std::size_t at =
          std::size_t{ScreenWidth} * (PressEnterLabelY + y) + PressEnterLabelX + x;
      if (page[at] != pixel) return false;
    }
  }
  return true;
}

// The picture as the player sees it: pixel value 0 shows the background colour.
std::uint8_t ShownIndex(std::uint8_t pixel, std::uint8_t background) {
  return pixel == 0 ? background : static_cast<std::uint8_t>(pixel & 15);
}

constexpr std::uint32_t CanvasWord(RgbColor c) {
  // ImageData bytes are R, G, B, A; a little-endian word puts R lowest.
  return 0xFF000000u | (std::uint32_t{c.b} << 16) | (std::uint32_t{c.g} << 8) | c.r;
}

}  // namespace

WebHost::WebHost(WebRunMode mode, Script script, std::unique_ptr<SessionRecorder> recorder)
    : mode_(mode),
      script_(std::move(script)),
      recorder_(std::move(recorder)),
      startMs_(emscripten_get_now()),
      lastYieldMs_(startMs_),
      rgba_(std::make_unique<std::uint32_t[]>(PixelCount)) {
  activeHost = this;
  // The surface records what it changes as it draws, so a present needs no comparison of
  // the whole picture with the last one.
  RecordShownChanges(true);
  PageScreenBuffer(rgba_.get());
  PageRunning();
}

WebHost::~WebHost() {
  RecordShownChanges(false);
  if (activeHost == this) activeHost = nullptr;
}

void WebHost::ClockAdvanced(ClockMs from, ClockMs to) {
  EndSaveFolderUse();
  // Both watch the game before this step's input reaches it, as in the window.
  if (recorder_) recorder_->ClockStepped(from, to);
  games_.Step(from, to);
  if (mode_ == WebRunMode::Script) {
    const double now = emscripten_get_now();
    if (now - lastYieldMs_ >= ScriptSliceMs) Yield();
  } else {
    Pace(to);
  }
  TakeDueEvents(to);
  if (mode_ == WebRunMode::Play) {
    TakePageKeys();
    TakeGamepadKeys();
  }
}

void WebHost::Pace(ClockMs clock) {
  const double now = emscripten_get_now();
  double due = startMs_ + static_cast<double>(clock);
  if (now - due > MaxLagMs) {
    startMs_ += now - due;
    due = now;
  }
  if (due - now >= StepGrainMs) {
    WaitUntil(due);
  } else if (now - lastYieldMs_ >= MaxBusyMs) {
    Yield();
  }
}

// The steps of the game run in display frames: a frame runs those due by then (or less than
// StepGrainMs later), shows their picture and waits for the frame of the next one. So the
// page wakes once a frame at most, and never between two frames for a step whose picture
// would show only at the next.
void WebHost::WaitUntil(double dueMs) {
  Present();
  PageYielding(static_cast<double>(GameClockMs()));
  PageWaitUntil(dueMs - StepGrainMs);
  lastYieldMs_ = emscripten_get_now();
}

void WebHost::Yield() {
  Present();
  PageYielding(static_cast<double>(GameClockMs()));
  emscripten_sleep(0);
  lastYieldMs_ = emscripten_get_now();
}

void WebHost::TakeDueEvents(ClockMs clock) {
  while (nextEvent_ < script_.events.size() && script_.events[nextEvent_].at <= clock) {
    const ScriptEvent& event = script_.events[nextEvent_++];
    switch (event.kind) {
      case ScriptEvent::Kind::Key:
        PushKeystroke(event.key);
        waiting_ = false;
        break;
      case ScriptEvent::Kind::Shot:
        KeepShot(event.path, clock);
        break;
      case ScriptEvent::Kind::Close:
        ExitProgram(0);
    }
  }
}

void WebHost::TakePageKeys() {
  char key[64];
  char code[64];
  for (int modifiers; (modifiers = PageNextKey(key, sizeof key, code, sizeof code)) >= 0;) {
    for (const Keystroke stroke :
         KeystrokesForBrowserKey(key, code, static_cast<unsigned>(modifiers))) {
      GiveKey(stroke);
    }
  }
}

// Game pads have no events for their buttons: they are read at every step.
void WebHost::TakeGamepadKeys() {
  for (const Keystroke stroke : gamepads_.Poll()) GiveKey(stroke);
}

// A key the player gave, recorded as it enters the game: a replay pushes it at the same
// clock, and a key the full buffer dropped is dropped there too.
void WebHost::GiveKey(Keystroke stroke) {
  if (recorder_) recorder_->KeyGiven(stroke, GameClockMs());
  // A full keyboard buffer drops the key, as the BIOS did.
  const bool accepted = PushKeystroke(stroke);
  PageKeyTaken(stroke.code, stroke.scan, accepted);
  waiting_ = false;
}

bool WebHost::ScriptDone(ClockMs clock) const {
  return nextEvent_ == script_.events.size() && clock >= script_.endTime;
}

void WebHost::WaitingForKey(ClockMs now) {
  EndSaveFolderUse();
  // A wait goes on in 1 ms idle steps; a key or any other step in between ends it. The
  // page hears of each wait once, and whether the game polls or is blocked in a key read.
  const bool reading = InBlockingKeyRead();
  if (!waiting_ || now != lastWaitClock_ + 1 || reading != reading_) {
    Present();
    PageWaitingForKey(static_cast<double>(now), reading ? (PressEnterShown() ? 2 : 1) : 0);
  }
  const bool still = still_.Poll(now, PictureVersion(), SpeakerFrequency() == 0, waiting_);
  waiting_ = true;
  reading_ = reading;
  lastWaitClock_ = now;
  // A script or demo that is over ends the run here, as on the desktop.
  if (mode_ != WebRunMode::Play && ScriptDone(now)) ExitProgram(0);
  if (!still) return;
  if (mode_ == WebRunMode::Play) {
    BlockForInput();
  } else if (mode_ == WebRunMode::Demo) {
    SleepInPlayback(now);
  }
}

// Nothing moves and the game polls for a key: the page rests until input comes. The game
// clock stands still meanwhile, so the time spent here is taken out of its mapping to
// real time.
void WebHost::BlockForInput() {
  // A rest may be the page's last: what the recorder holds is kept first, as the window
  // does before it waits for events.
  if (recorder_) recorder_->Pause(GameClockMs());
  Present();
  PageYielding(static_cast<double>(GameClockMs()));
  const double blockedAt = emscripten_get_now();
  PageWaitForInput(LongestBlockMs);
  lastYieldMs_ = emscripten_get_now();
  startMs_ += lastYieldMs_ - blockedAt;
}

// In a demo the next key comes at a known clock: one sleep until just before it. The game
// clock catches up afterwards without waiting, as it only polls meanwhile.
void WebHost::SleepInPlayback(ClockMs now) {
  const ClockMs until = DemoSleepUntil(script_, nextEvent_, now, LongestDemoSleepMs);
  if (until <= now + 1) return;
  const double due = startMs_ + static_cast<double>(until - 1);
  if (due - emscripten_get_now() >= StepGrainMs) WaitUntil(due);
}

void WebHost::SpeakerChanged(ClockMs now, std::uint16_t hz) {
  const auto clock = static_cast<double>(now);
  PageSpeaker(clock, hz, startMs_ + clock);
}

void WebHost::ProgramEnding(int code) {
  EndSaveFolderUse();
  // The demo is complete before the page offers to share it.
  if (recorder_) recorder_->Finish(code, GameClockMs());
  games_.Finish(mode_ == WebRunMode::Play ? GameEnd::Closed : GameEnd::Unfinished);
  Present();
  PageEnded(code);
}

void WebHost::KeepReplay() {
  if (recorder_) recorder_->Pause(GameClockMs());
}

void WebHost::Present() {
  const std::uint64_t version = PictureVersion();
  if (presentedOnce_ && version == presentedVersion_) return;
  presentedOnce_ = true;
  presentedVersion_ = version;
  const std::span<const std::uint8_t> page = PagePixels(VisualPage());
  const auto background = static_cast<std::uint8_t>(BackgroundColor() & 15);
  std::array<std::uint32_t, 16> words{};
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = CanvasWord(EgaPalette[i]);
  // Only what changed is converted; the page uploads those rectangles once a frame.
  TakeShownChanges(recorded_);
  for (const ChangedRect& rect : changes_.TakeRecorded(recorded_)) {
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * ScreenWidth;
      for (std::size_t i = row + rect.x; i < row + rect.x + rect.w; ++i) {
        rgba_[i] = i < page.size() ? words[ShownIndex(page[i], background)] : words[background];
      }
    }
    PageChanged(rect.x, rect.y, rect.w, rect.h);
  }
}

void WebHost::KeepShot(std::string_view name, ClockMs clock) {
  const std::span<const std::uint8_t> page = PagePixels(VisualPage());
  const auto background = static_cast<std::uint8_t>(BackgroundColor() & 15);
  std::vector<std::uint8_t> shown(PixelCount, 0);
  const std::size_t count = std::min(page.size(), PixelCount);
  for (std::size_t i = 0; i < count; ++i) shown[i] = ShownIndex(page[i], background);
  const std::string text(name);
  PageKeepShot(text.c_str(), static_cast<double>(clock), shown.data(),
               static_cast<int>(shown.size()));
}

// Called by the page when it is hidden or left (pagehide, visibilitychange), and before it
// shares the session: what the recorder holds goes to the page now, not a second later.
// The game may be suspended in a wait meanwhile; this runs no wait of its own.
extern "C" EMSCRIPTEN_KEEPALIVE void coilrush_keep_replay() {
  if (activeHost != nullptr) activeHost->KeepReplay();
}
