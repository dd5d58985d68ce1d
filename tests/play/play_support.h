// In-process helpers for the play tests: a fresh play screen, and a host that types keys
// after a given number of snake steps and records where the head was at every step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/host.h"
#include "state/game_state.h"

namespace play_testing {

// The step delay at the speed the tests play at (speed 5).
constexpr int TestSpeed = 5;
constexpr std::uint32_t StepMs = 20 - TestSpeed;

struct StepRecord {
  Position head;  // headPos when the step's delay began
  std::uint16_t hourglassTicks;
  ClockMs clock;        // clock value at the end of the step's delay
  bool firstGrainGone;  // the hourglass's first grain has left the upper bulb
};

// Keys fall due once the snake has made `afterSteps` steps; keys due together enter the
// buffer together and are read one per pass. When the game waits for a key (it stands
// still, or pauses) the next key is typed after 20 ms, due or not. Once every key is typed
// and the game waits for one, the host types Esc, so a PlayLoop that has not ended by
// itself quits.
class StepHost : public Host {
 public:
  struct DueKey {
    int afterSteps;
    Keystroke key;
  };
  void Type(int afterSteps, Keystroke key) { keys_.push_back({afterSteps, key}); }

  void ClockAdvanced(ClockMs from, ClockMs to) override;
  void WaitingForKey(ClockMs now) override;
  void SpeakerChanged(ClockMs, std::uint16_t) override {}
  void ProgramEnding(int) override {}

  // A move of the clock that finds the head somewhere new ends a snake step (every step
  // below speed 20 waits; a rat eaten waits too, inside its step, and is one record).
  std::vector<StepRecord> steps;
  std::vector<ClockMs> moves;  // every move of the clock, in ms
  // The step directions as letters U, D, L, R from `from` on.
  std::string Moves(Position from = FixedStart) const;

 private:
  void TypeDueKeys();
  std::vector<DueKey> keys_;
  std::size_t next_ = 0;
  int escapes_ = 0;
  int idleSinceStep_ = 0;
  bool started_ = false;
  Position last_{};
};

// Keystroke helpers: a plain character, or an extended key by scan code.
Keystroke Plain(char c);
Keystroke Extended(std::uint8_t scan);
Keystroke KeyNamed(const std::string& name);  // Up, Down, Left, Right, Home, ... F10, Esc

// Services on `host` (or none), graphics opened, sprites built, and the play screen of a
// new game laid out as the game loop does it: frame, bars, status numbers, the level's
// layout, the full hourglass. The snake and the rat are not placed. Sound is off and
// the speed is TestSpeed.
void StartPlayScreen(Host* host, std::uint8_t level = 1, std::uint32_t seed = 1);

// The screen pixel of page 0.
int ScreenPixel(int x, int y);
// Play-area coordinates.
int PlayPixel(int x, int y);
// Fills a play-area rectangle, corners included, in a colour.
void FillPlay(int x1, int y1, int x2, int y2, int color);
// A copy of page 0.
std::vector<std::uint8_t> Screen();
// Pixels of the play area in a colour.
int CountPlayPixels(int color);
// Pixels that differ between two copies of a page.
int CountDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace play_testing
