// The desktop window. The game runs on this thread; SDL's audio thread only renders the
// speaker events it is handed.
//
// Pacing: the game clock maps to real time from an origin, with absolute deadlines, so a
// late step never delays the next ones. On X11 a wait is one precise sleep on the
// connection to the X server, which every input and window event comes through: SDL is
// asked for events only when the server sent something, and otherwise a few times a
// second (pads plugged in, an input method's text), or at the pads' own rate while pads
// are plugged in. Elsewhere a wait sleeps in SDL's event wait, then in a precise sleep,
// and spins the last few microseconds. While the game does nothing but wait for a key
// (the idle rule ticking with a picture that no longer changes), the host blocks until
// something happens and moves the origin on by the time it blocked: the game cannot
// tell, and the CPU rests.
//
// Presenting: the surface records what drawing changed, and only that is converted and
// pushed to the window, at most once a display refresh, inside the waits; nothing ever
// waits for a vertical retrace.
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "host/input/key_mapping.h"
#include "host/live/still_picture_watch.h"
#include "host/media/output_file.h"
#include "host/media/png_writer.h"
#include "host/media/screenshot_name.h"
#include "host/replay/script.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/sdl_gamepads.h"
#include "host/sdl/sdl_scaler.h"
#include "host/sdl/window_icon.h"
#include "host/sdl/x11_window_watch.h"
#include "pc/graph.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int DefaultWidth = 960;
constexpr int DefaultHeight = 720;
// The longest single block, so that a termination signal is noticed soon.
constexpr int LongestBlockMs = 250;
// On X11, SDL is asked for events at least this often (with pads plugged in, at their
// rate), for what does not come through the connection to the X server: a pad plugged
// in, an input method's text.
constexpr int PumpIntervalMs = 100;
// Sleeps end this much before a deadline; the rest is spun.
constexpr auto SpinTime = microseconds(50);
// A step that is late already looks at the connection to the X server at most this
// often: steps that catch up come microseconds apart.
constexpr auto LateLookInterval = milliseconds(1);
// Lateness beyond this is not made up.
constexpr auto LongestCatchUp = milliseconds(250);

struct WindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

// SDL itself, for as long as this host lives.
class SdlLibrary {
 public:
  SdlLibrary() = default;
  SdlLibrary(const SdlLibrary&) = delete;
  SdlLibrary& operator=(const SdlLibrary&) = delete;
  ~SdlLibrary() { Release(); }
  bool Start(std::string& error) {
    if (SDL_Init(0) != 0) {
      error = SDL_GetError();
      return false;
    }
    started_ = true;
    // A driver named in SDL's own variable is taken as it is (tests use the windowless
    // ones). Otherwise only a real display will do: SDL would fall back to a window that
    // nobody sees, and it tries Wayland even without a session, which makes its library
    // print an error.
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && *chosen != '\0') {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
      error = SDL_GetError();
      return false;
    }
    const bool wayland = SDL_getenv("WAYLAND_DISPLAY") != nullptr;
    error.clear();
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
      const std::string name = SDL_GetVideoDriver(i);
      if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
      if (name == "wayland" && !wayland) continue;
      SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
      if (name == "x11") error = SDL_GetError();  // the one to name when all fail
    }
    return false;
  }
  void Release() {
    if (started_) SDL_Quit();
    started_ = false;
  }

 private:
  bool started_ = false;
};

class SdlHost final : public Host {
 public:
  explicit SdlHost(SdlHostOptions options) : options_(std::move(options)) {}
  ~SdlHost() override { Release(); }
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  bool Open(std::string& error);

  void ClockAdvanced(ClockMs from, ClockMs to) override;
  void WaitingForKey(ClockMs now) override;
  void SpeakerChanged(ClockMs now, std::uint16_t hz) override { speaker_.Change(now, hz); }
  void ProgramEnding(int code) override;

 private:
  bool Playing() const { return !options_.playbackPath.empty(); }
  bool Recording() const { return options_.recorder != nullptr; }
  Clock::time_point Deadline(ClockMs clockMs) const {
    return origin_ + milliseconds(static_cast<milliseconds::rep>(clockMs));
  }

  void WaitUntil(Clock::time_point deadline);
  void WaitPolling(Clock::time_point deadline);
  bool InputWaiting() const;
  void Pump();
  [[noreturn]] void EndAsClosed();
  void Handle(const SDL_Event& event);
  void HandleKeyDown(const SDL_KeyboardEvent& key);
  void GiveKey(Keystroke key);
  void FeedDemo(ClockMs to);
  void BlockForInput();
  void SleepInPlayback(ClockMs now);

  bool PresentPending() const;
  long long FrameSlot(Clock::time_point t) const { return (t - slotOrigin_) / frameInterval_; }
  Clock::time_point PresentWake(Clock::time_point now, Clock::time_point deadline) const;
  PixelRect ShownPart() const;
  void PresentIfDue(bool evenIfEarly);
  void Present();
  void TakeScreenshot();
  void TakeDemoShot(const std::string& path);
  void ToggleFullscreen();
  void SetWindowIcon();
  void Release();

  SdlHostOptions options_;
  SdlLibrary library_;
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  X11WindowWatch x11_;
  SpeakerOutput speaker_;
  SdlGamepads gamepads_;
  bool released_ = false;

  // The clock.
  bool started_ = false;
  Clock::time_point origin_;
  ClockMs lastClock_ = 0;
  StillPictureWatch still_;

  // The picture.
  PictureScaler scaler_;
  SDL_Surface* surface_ = nullptr;  // owned by the window
  PixelRect place_;                 // where the picture goes in it
  bool surfaceStale_ = true;
  bool exposed_ = false;
  std::uint64_t presentedVersion_ = ~std::uint64_t{0};
  // Time is cut into display frames from slotOrigin_; a present happens at most once in
  // each, at the first step in it that has something to show.
  Clock::time_point slotOrigin_;
  long long lastPresentSlot_ = -1;
  Clock::duration frameInterval_ =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  ShownChanges changes_;
  std::vector<std::uint32_t> scratch_;  // for windows whose pixels are not 32-bit RGB
  std::vector<SDL_Rect> updateRects_;

  // Keys and window events.
  bool swallowText_ = false;
  bool inputSeen_ = true;       // the X server sent something since the last pump
  Clock::time_point nextPump_;  // when SDL is next asked for events in any case
  Clock::time_point lastLook_;  // when the connection was last looked at

  // Demos.
  Script demo_;
  std::size_t nextDemoEvent_ = 0;
};

bool SdlHost::Open(std::string& error) {
  // Ctrl-C and SIGTERM are the services' business: they end the program through the exit
  // procedures. SDL's own handlers would turn them into a window-close.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The screen saver may run while the game waits on its title screen, as on a PC.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A window that another program destroys must not end the process in Xlib.
  X11WindowWatch::InstallErrorHandler();
  if (!library_.Start(error)) {
    // Most often a terminal without a desktop: say what would work instead.
    error = "no display found" + (error.empty() ? std::string() : " (" + error + ")") +
            "; run COILRUSH on a desktop, or without a window: coilrush --headless --script FILE";
    return false;
  }

  // On X11 the window's pixels go to the server through shared memory: with only the
  // changed rows sent, that is cheaper than any GL path, and without a GPU (a software
  // GL under Xvfb or a remote display) it is many times cheaper. The environment may
  // still choose otherwise.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && SDL_strcmp(driver, "x11") == 0) {
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  }

  int width = DefaultWidth;
  int height = DefaultHeight;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    // A small screen gets a smaller window of the same shape, leaving room for its frame.
    while (height > 240 && (width > usable.w * 95 / 100 || height > usable.h * 90 / 100)) {
      width -= 4;
      height -= 3;
    }
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // A replay says so, so that nobody takes it for a game to play.
  const char* title = Playing() ? "COILRUSH - watching a replay" : "COILRUSH";
  window_.reset(SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                 height, flags));
  if (!window_) {
    error = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  SetWindowIcon();
  SDL_SetWindowMinimumSize(window_.get(), 160, 120);
  if (options_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  surface_ = SDL_GetWindowSurface(window_.get());
  if (surface_ == nullptr) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  x11_.Start(window_.get());
  SDL_DisplayMode mode{};
  if (SDL_GetWindowDisplayMode(window_.get(), &mode) == 0 && mode.refresh_rate > 0) {
    frameInterval_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / mode.refresh_rate));
  }
  SDL_StartTextInput();
  slotOrigin_ = Clock::now();
  RecordShownChanges(true);

  if (Playing()) demo_ = options_.playback;
  speaker_.Open();
  gamepads_.Open();

#ifdef __linux__
  // Sleeps end within a few microseconds of their time instead of the default 50.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  return true;
}

// The game's own icon, for the window manager to show instead of a generic one.
void SdlHost::SetWindowIcon() {
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormat(0, WindowIconSize, WindowIconSize, 32, SDL_PIXELFORMAT_RGBA32);
  if (icon == nullptr) return;  // a window without its icon is no failure
  if (SDL_LockSurface(icon) == 0) {
    for (int y = 0; y < WindowIconSize; ++y) {
      auto* row = static_cast<Uint32*>(icon->pixels) + y * icon->pitch / 4;
      for (int x = 0; x < WindowIconSize; ++x) {
        const RgbColor c = EgaPalette[WindowIconPixels[y * WindowIconSize + x] & 15];
        row[x] = SDL_MapRGBA(icon->format, c.r, c.g, c.b, 255);
      }
    }
    SDL_UnlockSurface(icon);
    SDL_SetWindowIcon(window_.get(), icon);
  }
  SDL_FreeSurface(icon);
}

void SdlHost::Release() {
  if (released_) return;
  released_ = true;
  speaker_.Close();
  gamepads_.Close();
  RecordShownChanges(false);
  surface_ = nullptr;
  x11_.BeforeDestroy();
  window_.reset();
  x11_.Stop();
  library_.Release();
}

// --- the clock --------------------------------------------------------------------------

void SdlHost::ClockAdvanced(ClockMs from, ClockMs to) {
  if (!started_ || from < lastClock_) {
    // The first step, or the services started again: the clock counts from here.
    started_ = true;
    origin_ = Clock::now() - milliseconds(static_cast<milliseconds::rep>(from));
  }
  lastClock_ = to;
  if (Recording()) options_.recorder->ClockStepped(from, to);
  if (Playing()) FeedDemo(to);
  // Far behind real time (the process was stopped, or the machine stalled): go on from
  // now rather than race through the lost time with the snake running blind.
  const Clock::time_point now = Clock::now();
  if (now - Deadline(to) > LongestCatchUp) origin_ += now - Deadline(to);
  WaitUntil(Deadline(to));
}

void SdlHost::WaitUntil(Clock::time_point deadline) {
  if (!x11_.CanWaitForInput()) {
    WaitPolling(deadline);
    return;
  }
  for (;;) {
    EndIfSignalled();  // a delay of the game may last seconds
    // Every step takes in the input that is there, also a late step that returns at once:
    // what happened before a step reaches the game at that step, however late it runs.
    if (inputSeen_ || InputWaiting() || Clock::now() >= nextPump_) Pump();
    PresentIfDue(false);
    if (InputWaiting()) Pump();  // read along with the reply to the present
    const Clock::time_point now = Clock::now();
    const Clock::time_point wake = std::min({deadline, nextPump_, PresentWake(now, deadline)});
    if (wake <= now && now - lastLook_ < LateLookInterval) return;
    // One sleep, which the server's next message ends early; a step that is late already
    // only looks whether anything came.
    inputSeen_ = x11_.WaitForInput(std::max(wake - now, Clock::duration::zero()));
    lastLook_ = now;
    if (inputSeen_) {
      if (Clock::now() < deadline) continue;
      Pump();
      return;
    }
    if (wake == deadline) return;
  }
}

// Without a connection to watch (a video driver other than X11): SDL is asked for events
// at every step and every wake, and waits in its event wait, which input wakes.
void SdlHost::WaitPolling(Clock::time_point deadline) {
  for (;;) {
    EndIfSignalled();
    Pump();
    PresentIfDue(false);
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;

    const Clock::time_point wake = PresentWake(now, deadline);
    const auto remaining = wake - now;
    if (remaining > milliseconds(3)) {
      // Coarse part: any event wakes it, so input and the window are served at once. It
      // ends early: the event wait counts in whole milliseconds and wakes late.
      const auto ms = std::chrono::duration_cast<milliseconds>(remaining - milliseconds(2));
      SDL_WaitEventTimeout(
          nullptr,
          gamepads_.WaitSlice(static_cast<int>(std::min<long long>(ms.count(), LongestBlockMs))));
      continue;
    }
    if (wake < deadline) {
      std::this_thread::sleep_until(wake);
      continue;
    }
    if (remaining > SpinTime) std::this_thread::sleep_until(deadline - SpinTime);
    while (Clock::now() < deadline) {
    }
    return;
  }
}

// Events that SDL or Xlib have read already: no system call.
bool SdlHost::InputWaiting() const {
  return x11_.InputQueued() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
}

void SdlHost::WaitingForKey(ClockMs now) {
  if (Playing() && nextDemoEvent_ == demo_.events.size() && now >= demo_.endTime) {
    ExitProgram(0);  // the demo is over: end as a script run ends
  }
  if (!still_.Poll(now, PictureVersion(), SpeakerFrequency() == 0) || !started_) return;

  PresentIfDue(true);
  if (Playing()) {
    SleepInPlayback(now);
  } else {
    BlockForInput();
  }
}

// Nothing moves on the screen and the game polls for a key: wait for anything to happen.
// The game clock stands still meanwhile, so the time spent here is taken out of the
// mapping to real time.
void SdlHost::BlockForInput() {
  // A session killed while it waits loses no key.
  if (Recording()) options_.recorder->Pause(lastClock_);
  const Clock::time_point blockedAt = Clock::now();
  if (!x11_.CanWaitForInput()) {
    SDL_WaitEventTimeout(nullptr, gamepads_.WaitSlice(LongestBlockMs));
  } else if (!inputSeen_ && !InputWaiting()) {
    // The step after it asks SDL for events in any case.
    inputSeen_ = x11_.WaitForInput(milliseconds(gamepads_.WaitSlice(LongestBlockMs)));
  }
  const auto blocked = Clock::now() - blockedAt;
  origin_ += blocked;
}

// In a demo the next key comes at a known clock: sleep until just before it. The game
// clock catches up afterwards without waiting, as it only polls meanwhile.
void SdlHost::SleepInPlayback(ClockMs now) {
  // Less than the catch-up limit, or the clock would be moved on instead of caught up.
  const ClockMs until = DemoSleepUntil(demo_, nextDemoEvent_, now, 200);
  if (until <= now + 1) return;
  WaitUntil(Deadline(until - 1));
}

// --- input ------------------------------------------------------------------------------

void SdlHost::Pump() {
  inputSeen_ = false;
  nextPump_ = Clock::now() + milliseconds(gamepads_.WaitSlice(PumpIntervalMs));
  gamepads_.Update();
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) Handle(event);
  // The text of a key press comes right after it; later text is typed anew.
  swallowText_ = false;
  // Another program destroyed the window: that ends the game as closing it does.
  if (x11_.WindowGone()) EndAsClosed();
}

void SdlHost::EndAsClosed() {
  if (Recording()) options_.recorder->WindowClosed(GameClockMs());
  ExitProgram(0);
}

void SdlHost::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      EndAsClosed();
    case SDL_SYSWMEVENT:
      if (x11_.Take(*event.syswm.msg)) surfaceStale_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          surfaceStale_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          exposed_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
      HandleKeyDown(event.key);
      break;
    case SDL_TEXTINPUT:
      if (swallowText_) {
        swallowText_ = false;
        break;
      }
      for (const Keystroke key : KeystrokesForText(event.text.text)) GiveKey(key);
      break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
      // A pad's buttons are keys as well, recorded in a demo like any other.
      for (const Keystroke key : gamepads_.Handle(event)) GiveKey(key);
      break;
    default:
      break;
  }
}

void SdlHost::HandleKeyDown(const SDL_KeyboardEvent& key) {
  const KeyAction action = ActionForKeyDown(key.keysym.sym, key.keysym.mod);
  swallowText_ = action.swallowText;
  switch (action.kind) {
    case KeyAction::Kind::None:
      break;
    case KeyAction::Kind::Game:
      GiveKey(action.key);
      break;
    case KeyAction::Kind::ToggleFullscreen:
      if (key.repeat == 0) ToggleFullscreen();
      break;
    case KeyAction::Kind::Screenshot:
      if (key.repeat == 0) TakeScreenshot();
      break;
    case KeyAction::Kind::Interrupt:
      ExitProgram(128 + SIGINT);
  }
}

void SdlHost::GiveKey(Keystroke key) {
  if (Playing()) return;  // the demo types; the player only watches
  if (Recording()) options_.recorder->KeyGiven(key, GameClockMs());
  PushKeystroke(key);  // a full buffer drops it, as the BIOS did
}

void SdlHost::FeedDemo(ClockMs to) {
  while (nextDemoEvent_ < demo_.events.size() && demo_.events[nextDemoEvent_].at <= to) {
    EndIfSignalled();  // a demo may hold many shots at one moment
    const ScriptEvent& event = demo_.events[nextDemoEvent_++];
    switch (event.kind) {
      case ScriptEvent::Kind::Key:
        PushKeystroke(event.key);
        break;
      case ScriptEvent::Kind::Shot:
        TakeDemoShot(event.path);
        break;
      case ScriptEvent::Kind::Close:
        ExitProgram(0);
    }
  }
}

void SdlHost::TakeDemoShot(const std::string& path) {
  const std::string name = DemoScreenshotName(path);
  if (name != path) {
    std::fprintf(stderr, "coilrush: the demo's screenshot %s is saved as %s\n", path.c_str(),
                 name.c_str());
  }
  std::string reason;
  if (!WriteScreenshot(name, reason)) {
    std::fprintf(stderr, "coilrush: cannot write the screenshot %s: %s\n", name.c_str(),
                 reason.c_str());
  }
}

// --- the picture ------------------------------------------------------------------------

bool SdlHost::PresentPending() const {
  return PictureVersion() != presentedVersion_ || surfaceStale_ || exposed_;
}

void SdlHost::PresentIfDue(bool evenIfEarly) {
  if (!PresentPending()) return;
  if (!evenIfEarly && FrameSlot(Clock::now()) == lastPresentSlot_) return;
  Present();
}

// When a wait until `deadline` is to wake for a present that is not allowed yet: not for
// one that the step at the deadline can make at most a frame later.
Clock::time_point SdlHost::PresentWake(Clock::time_point now, Clock::time_point deadline) const {
  if (!PresentPending()) return deadline;
  const long long slot = FrameSlot(now);
  if (slot != lastPresentSlot_) return now;
  const Clock::time_point next = slotOrigin_ + (slot + 1) * frameInterval_;
  return deadline > next + frameInterval_ ? next : deadline;
}

// The part of the window's surface that the window shows. SDL sizes the surface as it
// believes the window to be; where the window system did not do what SDL asked (full
// screen with no window manager to carry it out, or a window manager that has not yet),
// the window is smaller and shows the surface's top left corner only.
PixelRect SdlHost::ShownPart() const {
  PixelRect part{0, 0, surface_->w, surface_->h};
  if (const std::optional<WindowSize> real = x11_.Size()) {
    part.w = std::min(part.w, real->w);
    part.h = std::min(part.h, real->h);
  }
  return part;
}

void SdlHost::Present() {
  lastPresentSlot_ = FrameSlot(Clock::now());
  bool whole = exposed_;
  exposed_ = false;
  if (surfaceStale_ || surface_ == nullptr) {
    surface_ = SDL_GetWindowSurface(window_.get());
    if (surface_ == nullptr) return;  // minimised or in the middle of a change: try later
    surfaceStale_ = false;
    const PixelRect shown = ShownPart();
    place_ = PictureRect(shown.w, shown.h);
    scaler_.SetSize(place_.w, place_.h);
    SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    whole = true;
  }
  presentedVersion_ = PictureVersion();

  const SDL_PixelFormat* format = surface_->format;
  const auto channel = [](Uint32 mask) {
    return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u;
  };
  const bool direct = format->BytesPerPixel == 4 && channel(format->Rmask) &&
                      channel(format->Gmask) && channel(format->Bmask);
  OutputFormat output;
  const int background = BackgroundColor();
  for (int i = 0; i < 16; ++i) {
    const RgbColor c = EgaPalette[static_cast<std::size_t>(i == 0 ? (background & 15) : i)];
    output.colors[static_cast<std::size_t>(i)] =
        direct ? SDL_MapRGB(format, c.r, c.g, c.b)
               : (Uint32{c.r} << 16) | (Uint32{c.g} << 8) | Uint32{c.b};
  }
  output.opaque = direct ? format->Amask : 0;

  const PixelRect& place = place_;
  const std::span<const std::uint8_t> picture = PagePixels(VisualPage());
  if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return;
  TakeShownChanges(changes_);
  std::span<const PixelRect> drawn;
  if (direct) {
    auto* pixels = static_cast<std::uint32_t*>(surface_->pixels);
    const int pitch = surface_->pitch / 4;
    drawn =
        scaler_.DrawChanges(picture, output, changes_, pixels + place.y * pitch + place.x, pitch);
  } else {
    scratch_.resize(static_cast<std::size_t>(place.w) * static_cast<std::size_t>(place.h));
    drawn = scaler_.DrawChanges(picture, output, changes_, scratch_.data(), place.w);
    for (const PixelRect& r : drawn) {
      auto* target = static_cast<Uint8*>(surface_->pixels) + (place.y + r.y) * surface_->pitch +
                     (place.x + r.x) * format->BytesPerPixel;
      SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888,
                        scratch_.data() + static_cast<std::ptrdiff_t>(r.y) * place.w + r.x,
                        place.w * 4, format->format, target, surface_->pitch);
    }
  }
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);

  if (whole) {
    SDL_UpdateWindowSurface(window_.get());
    return;
  }
  if (drawn.empty()) return;
  updateRects_.clear();
  for (const PixelRect& r : drawn) {
    updateRects_.push_back(SDL_Rect{place.x + r.x, place.y + r.y, r.w, r.h});
  }
  SDL_UpdateWindowSurfaceRects(window_.get(), updateRects_.data(),
                               static_cast<int>(updateRects_.size()));
}

void SdlHost::TakeScreenshot() {
  const std::string name = FreeScreenshotName();
  std::string reason;
  if (!WriteScreenshot(name, reason)) {
    std::fprintf(stderr, "coilrush: cannot write the screenshot %s: %s\n", name.c_str(),
                 reason.c_str());
    return;
  }
  std::fprintf(stderr, "coilrush: screenshot saved as %s\n", name.c_str());
  // A recorded demo takes the same screenshot at the same clock when played back.
  if (Recording()) options_.recorder->ShotTaken(name, GameClockMs());
}

void SdlHost::ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
  surfaceStale_ = true;
}

// --- the end ----------------------------------------------------------------------------

void SdlHost::ProgramEnding(int code) {
  const bool written = !Recording() || options_.recorder->Finish(code, GameClockMs());
  Release();
  if (!written) {
    // The exit procedures have run already; only the exit code is left to say it.
    std::fflush(stdout);
    std::exit(OutputFailureExitCode);
  }
}

}  // namespace

std::unique_ptr<Host> OpenSdlWindow(const SdlHostOptions& options, std::string& error) {
  auto host = std::make_unique<SdlHost>(options);
  if (!host->Open(error)) return nullptr;
  return host;
}
