// What a host sees of each game of a session: read from the game's own records (GameState,
// the Hall of Fame table) on the clock steps the host gets anyway, never changing them,
// so that watching changes nothing in the game. The recorder of a session and the replay
// check of --verify watch with the same code, at the same clock steps, so a faithful
// replay settles the same results as the session did.
//
// How the steps show a game's course:
// - a game begins with the head's blink, a single step of HeadBlinkMs (play/snake.h), on a
//   fresh record (level 1, no points, no rats, the first length, the head at its start);
//   the blink of a new level comes at level 2 or later;
// - the snake died at the first step with the game over (the death sound before it runs
//   with the game still on);
// - a name entered in the Hall of Fame is followed by its pause, the only step of
//   NameSavedPauseMs (halloffame/hall_of_fame.h) in the game-over screens;
// - quitting (Esc, F10) ends the program without another step, so the end shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/game_state.h"

enum class GameEnd : std::uint8_t {
  Died,        // the snake ran into something
  Quit,        // the player quit the game
  Closed,      // the program ended during the game (window closed, Ctrl-C, a signal)
  Unfinished,  // a replay: its demo ended during the game (a session that was killed)
};
// "died", "quit", "closed", "unfinished".
std::string_view GameEndName(GameEnd end);

struct GameResult {
  int game = 0;              // 1 for the session's first game
  std::uint16_t points = 0;  // as the status bar and the Hall of Fame show them
  int level = 0;
  int rats = 0;
  int length = 0;  // the snake's length at the end
  GameEnd end = GameEnd::Died;
  bool hallOfFame = false;    // a name was entered in the table for this game
  std::uint64_t picture = 0;  // PictureHash when the result was settled
  bool operator==(const GameResult&) const = default;
};

// 64-bit FNV-1a of the visible page as the player sees it (pixel value 0 in the background
// colour), the bytes a screenshot stores.
std::uint64_t PictureHash();

class GameWatcher {
 public:
  // Every clock step of the run, before the host hands the game any input. Inline: it runs
  // every millisecond of a replay, and only a long step (the blink, the pause after a name)
  // or a step of a game that is over can begin or settle anything.
  void Step(std::uint64_t from, std::uint64_t to) {
    ++steps_;
    if (to - from >= LongStepMs || (phase_ == Phase::Playing && GameState.gameOver)) {
      Look(from, to);
    }
  }
  // Steps it was not shown, which no step needs it to see: shorter than LongStepMs, with
  // the game not over. They count as steps.
  void CountUnseenSteps(std::uint64_t n) { steps_ += n; }
  static constexpr std::uint64_t LongStepMs = 500;  // the shortest step it looks at
  // The steps of 1 ms from `from` to `to` all at once, taken while the game was blocked in
  // a key read: as many steps as one by one, and the same results, since nothing changed.
  void SkippedSteps(std::uint64_t from, std::uint64_t to);
  // The program ends: a game still under way ends as quit when the player quit it, else
  // with `running`; a game over that was still before its name entry gets no entry.
  void Finish(GameEnd running);

  // The results settled since the last call, in game order.
  std::vector<GameResult> TakeSettled();
  const std::vector<GameResult>& Results() const { return results_; }
  std::uint64_t Steps() const { return steps_; }
  int Games() const { return games_; }  // begun so far
  // A game has begun and its result is not settled yet (the page offers its replay only
  // between games).
  bool GameUnderWay() const { return phase_ == Phase::Playing || phase_ == Phase::EntryDue; }

 private:
  enum class Phase { Title, Playing, EntryDue, Between };
  static constexpr std::uint64_t BlinkMs = 500;        // InitSnakeBody
  static constexpr std::uint64_t EntryPauseMs = 1000;  // EnterHallOfFameName, after the save
  static_assert(LongStepMs <= BlinkMs && LongStepMs <= EntryPauseMs);

  void Look(std::uint64_t from, std::uint64_t to);

  static bool FreshGameBlink(std::uint64_t from, std::uint64_t to);
  void BeginGame();
  GameResult Snapshot(GameEnd end) const;
  void Settle(GameResult result);
  void SnakeDied();

  Phase phase_ = Phase::Title;
  int games_ = 0;
  GameResult pending_;  // EntryDue: the game that waits for its name entry
  std::vector<GameResult> results_;
  std::size_t taken_ = 0;
  std::uint64_t steps_ = 0;
};
