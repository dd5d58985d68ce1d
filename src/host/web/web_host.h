// The browser host: the picture on a canvas, keys from the page, the speaker through
// WebAudio, the game clock on the browser's timers. Built with Emscripten only; the page
// side lives in web/coilrush.js. Called by web_main.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/script.h"
#include "pc/host.h"

enum class WebRunMode {
  Play,    // the player's keys, in real time
  Script,  // a script's keys, as fast as the page can go; ends when the script is done
  Demo,    // a recorded demo in real time; the player watches. Ends when the demo does
};

class WebHost final : public Host {
 public:
  WebHost(WebRunMode mode, Script script);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  void ClockAdvanced(std::uint32_t from, std::uint32_t to) override;
  void WaitingForKey(std::uint32_t now) override;
  void SpeakerChanged(std::uint32_t now, std::uint16_t hz) override;
  void ProgramEnding(int code) override;

 private:
  void Pace(std::uint32_t clock);
  void Yield(double ms);
  void TakeDueEvents(std::uint32_t clock);
  void TakePageKeys();
  bool ScriptDone(std::uint32_t clock) const;
  void Present();
  void KeepShot(std::string_view name, std::uint32_t clock);

  WebRunMode mode_;
  Script script_;
  std::size_t nextEvent_ = 0;
  bool waiting_ = false;  // the game waits for a key, last seen at lastWaitClock_
  bool reading_ = false;  // that wait is a blocking key read
  std::uint32_t lastWaitClock_ = 0;
  double startMs_;      // real time (page clock) at game clock 0
  double lastYieldMs_;  // real time of the last return to the browser
  std::uint64_t presentedVersion_ = 0;
  bool presentedOnce_ = false;
  std::unique_ptr<std::uint32_t[]> rgba_;  // the picture as the canvas takes it
};
