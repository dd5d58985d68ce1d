// Speed of play: one snake step with a body of 499 segments, and whole play-loop passes
// on the headless host over a long run that keeps the snake alive.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/replay/script.h"
#include "pc/graph.h"
#include "pc/host.h"
#include "pc/services.h"
#include "play/hourglass.h"
#include "play/play_loop.h"
#include "play/snake.h"
#include "screen/regions.h"
#include "screen/sprites.h"
#include "state/game_state.h"

namespace {

// Graphics, sprites and the play screen of a new game, as the game sets them up.
void StartPlayScreen() {
  CloseGraph();
  RegisterBGIdriver(LinkedDriver::EgaVga);
  RegisterBGIfont(LinkedFont::Gothic);
  RegisterBGIfont(LinkedFont::Small);
  int driver = EGA;
  int mode = EGAHi;
  InitGraph(driver, mode, "");
  if (GraphResult() != grOk) std::abort();
  GameState = GameStateRecord{};
  GameState.MaxX = static_cast<std::int16_t>(GetMaxX());
  GameState.MaxY = static_cast<std::int16_t>(GetMaxY());
  GameState.level = 1;
  GameState.initialLength = 50;
  GameState.snakeLength = 50;
  GameState.speed = 20;
  GameState.headPos = FixedStart;
  BuildSprites();
  SetTextJustify(LeftText, TopText);
  SelectRegion(WholeScreen);
  ClearViewPort();
  DrawFrame();
  DrawTitleBar();
  DrawStatusLabels();
  DrawFullHourglass();
  SelectRegion(PlayArea);
}

// A closed path through every cell of the field: along the top row, back and forth over
// the rows below, and up the leftmost column.
std::vector<Direction> FieldCycle() {
  std::vector<Direction> moves(125, DirRight);
  for (int row = 1; row <= 99; ++row) {
    moves.push_back(DirDown);
    moves.insert(moves.end(), 124, row % 2 == 1 ? DirLeft : DirRight);
  }
  moves.push_back(DirLeft);
  moves.insert(moves.end(), 99, DirUp);
  return moves;
}

void BM_StepSnake499Segments(benchmark::State& state) {
  StartServices(nullptr, ServiceOptions{});
  StartPlayScreen();
  const std::vector<Direction> cycle = FieldCycle();
  GameState.headPos = {0, 0};
  GameState.snakeLength = 499;
  drawnSegments = 1;
  InitSnakeBody(GameState.snakeLength);
  bool gameOver = false;
  std::size_t at = 0;
  // Grow to the full 499 first, so that every timed step also erases the tail.
  for (int n = 0; n < 499; ++n) StepSnake(cycle[at++], gameOver);
  for (auto _ : state) {
    StepSnake(cycle[at], gameOver);
    if (++at == cycle.size()) at = 0;
  }
  if (gameOver) state.SkipWithError("the snake died");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StepSnake499Segments);

// A script for the headless host: at speed 20 every pass takes the 1 ms of its key poll,
// and the pass that runs the hourglass out 50 ms more (sound is off); the keys turn the
// snake up to the top and then round and round along the frame, and Esc ends the run.
Script LapsAroundTheField(int steps, Position& end) {
  Script script;
  auto key = [&](std::uint32_t at, std::uint8_t scan, std::uint8_t code = 0) {
    ScriptEvent event;
    event.kind = ScriptEvent::Kind::Key;
    event.at = at;
    event.key = Keystroke{code, scan};
    script.events.push_back(event);
  };
  constexpr std::uint8_t Up = 72, Down = 80, Left = 75, Right = 77;
  std::uint32_t passStart = 1000;
  int x = FixedStart.x;
  int y = FixedStart.y;
  std::uint8_t heading = 0;
  for (int pass = 1; pass <= steps; ++pass) {
    std::uint8_t want = heading;
    if (heading == 0) want = Up;
    if (heading == Up && y == 0) want = Right;
    if (heading == Right && x == 625) want = Down;
    if (heading == Down && y == 297) want = Left;
    if (heading == Left && x == 0) want = Up;
    if (want != heading) key(passStart, want);
    heading = want;
    x += heading == Right ? 5 : heading == Left ? -5 : 0;
    y += heading == Down ? 3 : heading == Up ? -3 : 0;
    passStart += pass % 504 == 0 ? 50 : 1;
  }
  key(passStart, 0, 27);
  end = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
  script.endTime = std::numeric_limits<std::uint32_t>::max();
  return script;
}

void BM_HeadlessPlayLoopSteps(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  Position end{};
  const Script script = LapsAroundTheField(steps, end);
  for (auto _ : state) {
    state.PauseTiming();
    HeadlessOptions options;
    options.script = script;
    const std::unique_ptr<Host> host = MakeHeadlessHost(std::move(options));
    StartServices(host.get(), ServiceOptions{1, std::nullopt});
    StartPlayScreen();
    drawnSegments = 1;
    InitSnakeBody(GameState.snakeLength);
    state.ResumeTiming();
    PlayLoop(GameState.gameOver);
    state.PauseTiming();
    if (!GameState.quitRequested || GameState.headPos.x != end.x || GameState.headPos.y != end.y) {
      state.SkipWithError("the snake did not make every step of the laps");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * steps);
}
BENCHMARK(BM_HeadlessPlayLoopSteps)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
