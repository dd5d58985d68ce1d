/*
 * Follows a run from outside the game code and records a result for each game. Look reads
 * GameState and the length of each clock step to move between phases: a fresh game's blink starts
 * Playing, and a death leads to Between, by way of EntryDue when the score earns a table entry.
 * Finish settles what is still open at the end of the run.
 */
#include "host/replay/game_watch.h"

#include "halloffame/hall_of_fame.h"
#include "host/replay/picture_hash.h"
#include "pc/graph.h"
#include "play/snake.h"
#include "state/game_state.h"

std::string_view GameEndName(GameEnd end) {
  switch (end) {
    case GameEnd::Died:
      return "died";
    case GameEnd::Quit:
      return "quit";
    case GameEnd::Closed:
      return "closed";
    case GameEnd::Unfinished:
      return "unfinished";
  }
  // Reached only by a value outside the enum.
  return "died";
}

std::uint64_t PictureHash() {
  return Fnv1aOfPixels(PagePixels(VisualPage()), static_cast<std::uint8_t>(BackgroundColor() & 15));
}

// A new game is recognized by a step of exactly HeadBlinkMs while the state still has its starting
// values.
bool GameWatcher::FreshGameBlink(std::uint64_t from, std::uint64_t to) {
  return to - from == HeadBlinkMs && !GameState.gameOver && GameState.level == 1 &&
         GameState.points == 0 && GameState.ratsEaten == 0 &&
         GameState.snakeLength == GameState.initialLength && GameState.headPos.x == FixedStart.x &&
         GameState.headPos.y == FixedStart.y;
}

void GameWatcher::BeginGame() {
  ++games_;
  phase_ = Phase::Playing;
}

// Leaves the picture out; Settle adds it.
GameResult GameWatcher::Snapshot(GameEnd end) const {
  GameResult result;
  result.game = games_;
  result.points = static_cast<std::uint16_t>(GameState.points);
  result.level = GameState.level;
  result.rats = GameState.ratsEaten;
  result.length = GameState.snakeLength;
  result.end = end;
  return result;
}

// The picture is hashed when the result settles, which for a game in EntryDue is later than the
// death.
void GameWatcher::Settle(GameResult result) {
  result.picture = PictureHash();
  results_.push_back(result);
  phase_ = Phase::Between;
}

// The game-over screen decides on the table it reads again from the file, which holds what
// the table in memory holds unless another program changed it meanwhile.
void GameWatcher::SnakeDied() {
  const GameResult result = Snapshot(GameEnd::Died);
  std::int16_t rank = 0;
  // Only the answer counts here; the rank is not used. The result waits in pending_ until the name
  // is saved or the next game begins.
  if (FindHallOfFameRank(result.points, rank)) {
    pending_ = result;
    phase_ = Phase::EntryDue;
  } else {
    Settle(result);
  }
}

void GameWatcher::Look(std::uint64_t from, std::uint64_t to) {
  switch (phase_) {
    case Phase::Title:
    case Phase::Between:
      if (FreshGameBlink(from, to)) BeginGame();
      break;
    case Phase::Playing:
      if (GameState.gameOver) SnakeDied();
      break;
    case Phase::EntryDue:
      // A step of exactly this length is the sign that the name was saved.
      if (to - from == NameSavedPauseMs) {
        pending_.hallOfFame = true;
        Settle(pending_);
      } else if (FreshGameBlink(from, to)) {
        // GameState already holds the new game, so the old numbers come from pending_. Settle must
        // come first: it sets Between, which BeginGame then turns into Playing.
        Settle(pending_);
        BeginGame();
      }
      break;
  }
}

void GameWatcher::SkippedSteps(std::uint64_t from, std::uint64_t to) {
  if (to <= from) return;
  // Only the first of such steps can settle anything; the others find the same records and
  // the new phase, where a step of 1 ms changes nothing.
  Step(from, from + 1);
  // From 100 to 110, Step gets 100 to 101 and the other 9 are only counted.
  steps_ += to - from - 1;
}

// `running` is the end given to a game that is not over yet; with no game open, nothing is added.
void GameWatcher::Finish(GameEnd running) {
  switch (phase_) {
    case Phase::Title:
    case Phase::Between:
      break;
    case Phase::Playing:
      if (GameState.gameOver && GameState.quitRequested) {
        Settle(Snapshot(GameEnd::Quit));
      } else if (GameState.gameOver) {
        Settle(Snapshot(GameEnd::Died));  // no step was left for its game-over screen
      } else {
        Settle(Snapshot(running));
      }
      break;
    case Phase::EntryDue:
      Settle(pending_);
      break;
  }
}

// Returns only the results settled since the last call; results_ keeps them all, and taken_ marks
// how far they were handed out.
std::vector<GameResult> GameWatcher::TakeSettled() {
  std::vector<GameResult> settled(results_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                  results_.end());
  taken_ = results_.size();
  return settled;
}
