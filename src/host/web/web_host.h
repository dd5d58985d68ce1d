// The browser host: the picture on a canvas, keys and game pads from the page, the speaker
// through WebAudio, the game clock on the browser's timers. Built with Emscripten only; the
// page side lives in web/page/ (contract.js: what each side calls).
//
// As the window does, it converts only what changed in the picture (the page shows it at
// the next display frame), and while the game only polls for a key over a still picture it
// waits for the page's next input instead of ticking, with the clock stopped. In play it
// records the session as a replay (web_replays.h), and the page hears of every game's
// result in every mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/live/picture_changes.h"
#include "host/live/still_picture_watch.h"
#include "host/replay/script.h"
#include "host/replay/session_recorder.h"
#include "host/web/web_gamepads.h"
#include "host/web/web_replays.h"
#include "pc/host.h"

enum class WebRunMode {
  Play,    // the player's keys, in real time
  Script,  // a script's keys, as fast as the page can go; ends when the script is done
  Demo,    // a recorded demo in real time; the player watches. Ends when the demo does
};

class WebHost final : public Host {
 public:
  // `recorder`: in play, the recorder that keeps the session as a replay (null: none).
  WebHost(WebRunMode mode, Script script, std::unique_ptr<SessionRecorder> recorder);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  void ClockAdvanced(ClockMs from, ClockMs to) override;
  void WaitingForKey(ClockMs now) override;
  void SpeakerChanged(ClockMs now, std::uint16_t hz) override;
  void ProgramEnding(int code) override;
  // What the recorder holds goes to the page's store now (the page is being hidden or left).
  void KeepReplay();

 private:
  void Pace(ClockMs clock);
  void WaitUntil(double dueMs);
  void Yield();
  void TakeDueEvents(ClockMs clock);
  void TakePageKeys();
  void TakeGamepadKeys();
  void GiveKey(Keystroke stroke);
  bool ScriptDone(ClockMs clock) const;
  void BlockForInput();
  void SleepInPlayback(ClockMs now);
  void Present();
  void KeepShot(std::string_view name, ClockMs clock);

  WebRunMode mode_;
  Script script_;
  std::size_t nextEvent_ = 0;
  WebGamepads gamepads_;
  std::unique_ptr<SessionRecorder> recorder_;
  PageGames games_;
  bool waiting_ = false;  // the game waits for a key, last seen at lastWaitClock_
  bool reading_ = false;  // that wait is a blocking key read
  ClockMs lastWaitClock_ = 0;
  StillPictureWatch still_;  // as the window does: rest over a still picture
  double startMs_;           // real time (page clock) at game clock 0
  double lastYieldMs_;       // real time of the last return to the browser
  std::uint64_t presentedVersion_ = 0;
  bool presentedOnce_ = false;
  PictureChanges changes_;
  ShownChanges recorded_;
  std::unique_ptr<std::uint32_t[]> rgba_;  // the picture as the canvas takes it; the page reads it
};
