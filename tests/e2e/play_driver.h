// Drives the real program through the headless host: a model of the snake decides when
// each key must arrive so that it is read at a given pass, and screenshots are read back
// into snake cells and the rat's place.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace play_e2e {

struct Cell {
  int x, y;  // play-area coordinates of a cell's top left pixel
  bool operator==(const Cell&) const = default;
  auto operator<=>(const Cell&) const = default;
};

constexpr Cell StartCell{315, 150};

// Readable cells in test messages.
void PrintTo(const Cell& cell, std::ostream* out);

// What a screenshot shows of the play.
std::vector<Cell> SnakeCells(const testing_support::Picture& picture);  // sorted
bool FindRat(const testing_support::Picture& picture, Cell& rat);       // its top left
int PlayPixel(const testing_support::Picture& picture, int x, int y);

// The game from the title screen on, as a script and a model. The title screen is left at
// 100 ms; the first pass of play is at 600 ms (after the head's blink); the keys given to
// Setup are read on the first passes, standing still, and the first step is at StartMs.
class PlayScript {
 public:
  static constexpr std::uint32_t StartMs = 1000;

  explicit PlayScript(std::uint32_t seed, int speed = 5, bool sound = true);
  void SetSeed(std::uint32_t seed) { seed_ = seed; }

  // Keys typed while standing before the first step (speed, toggles); the model is told
  // what they do through the constructor's speed and sound.
  void Setup(const std::vector<std::string>& keys);

  // A key read at the next pass, which makes `steps` (letters U D L R; none for a pass
  // without a step). The direction afterwards is the last letter, unless it is empty.
  void Press(const std::string& key, const std::string& steps);
  // Passes without a key, each one step in the current direction.
  void Run(int steps);
  // The key that turns into a direction (an arrow), then `steps` steps that way.
  void Go(char direction, int steps);
  // Steps the model expects to kill the snake: the death is the next pass's step.
  void ExpectDeathOnNextStep() { deathExpected_ = true; }

  // The script so far, with shots added at the given clock values.
  std::string Text(const std::vector<std::pair<std::uint32_t, std::string>>& shots = {},
                   const std::vector<std::pair<std::uint32_t, std::string>>& extraKeys = {}) const;
  // Runs it in `dir` with one shot at `at` (default: the end of the last step), and reads
  // the picture. Fails the test when the run fails.
  testing_support::Picture Shoot(const std::string& dir, std::uint32_t at = 0) const;

  // The model's state.
  std::uint32_t clock() const { return clock_; }  // when the next pass begins
  Cell head() const { return head_; }
  char direction() const { return direction_; }
  std::vector<Cell> Visible() const;  // sorted
  int length() const { return length_; }
  int points() const { return points_; }
  int rats() const { return rats_; }
  int level() const { return level_; }
  int speed() const { return speed_; }
  std::uint32_t seed() const { return seed_; }
  // Every cell the head has entered, in order.
  const std::vector<Cell>& path() const { return path_; }

  // Steps along `moves`, one per pass, with a key wherever the direction changes; the
  // last step eats a rat when `lastEats`. A length of 500 reached this way changes the
  // level before the next pass, and the model follows.
  void Follow(const std::string& moves, bool lastEats);
  // Time passing while the snake stands still (or waits in a pause).
  void Idle(std::uint32_t ms) { clock_ += ms; }

 private:
  void Step(char d, bool eats = false);
  void ChangeLevel();
  void EndPass();
  void Toggle(Cell c);
  void KeyAt(std::uint32_t at, const std::string& key);
  std::uint32_t StepMs() const { return static_cast<std::uint32_t>(20 - speed_); }

  std::uint32_t seed_;
  int speed_;
  bool sound_;
  std::vector<std::pair<std::uint32_t, std::string>> keys_;
  std::uint32_t clock_ = StartMs;
  std::uint32_t lastStepStart_ = 0;
  Cell head_ = StartCell;
  char direction_ = 0;
  std::vector<Cell> body_;                   // SnakeBody positions, head first
  std::vector<std::pair<Cell, int>> shown_;  // how often each cell was XOR-put
  std::vector<Cell> path_;
  int length_ = 50;
  int drawn_ = 1;
  int ticks_ = 0;
  int points_ = 0;
  int rats_ = 0;
  int level_ = 1;
  bool deathExpected_ = false;
  bool dead_ = false;
};

// The first seed from 1 on whose first rat lies clear of every one of these cells, so that
// a planned run never meets it.
std::uint32_t SeedWithRatClearOf(const std::vector<Cell>& cells);

// One step in a direction.
Cell Moved(Cell c, char d);
char Opposite(char d);

// A shortest path of steps (letters) from `head`, going `direction`, to the step that
// eats the rat: the leading-edge probe of the new cell, read on `picture`, meets the
// rat's colours first. Cells whose probe meets anything else first are avoided. Empty
// when there is none.
std::string PathToRat(const testing_support::Picture& picture, Cell head, char direction);

// The status bar as the game draws it for these numbers on a fresh bar (rows 329..349).
std::vector<std::uint8_t> ExpectedStatusBar(int level, int speed, int points, int length, int rats);
std::vector<std::uint8_t> StatusBarOf(const testing_support::Picture& picture);

}  // namespace play_e2e
