// Speed of play: one snake step with a body of 499 segments, and whole play-loop passes
// on the headless host over a long run that keeps the snake alive, beside a bare program
// that does the same work per step.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/replay/game_watch.h"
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

constexpr std::size_t PageBytes = static_cast<std::size_t>(ScreenWidth) * ScreenHeight;

// The CPU time of this thread: time the machine spends on other work while a half of the
// pair runs does not count against it.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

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

// The picture's hash, which --verify works out at every game's end: the play screen with
// a snake of 499 segments on it.
void BM_PictureHashOfAPlayScreen(benchmark::State& state) {
  StartServices(nullptr, ServiceOptions{});
  StartPlayScreen();
  const std::vector<Direction> cycle = FieldCycle();
  GameState.headPos = {0, 0};
  GameState.snakeLength = 499;
  drawnSegments = 1;
  InitSnakeBody(GameState.snakeLength);
  bool gameOver = false;
  for (std::size_t at = 0; at < 700; ++at) StepSnake(cycle[at], gameOver);
  if (gameOver) state.SkipWithError("the snake died");
  for (auto _ : state) benchmark::DoNotOptimize(PictureHash());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(PageBytes));
}
BENCHMARK(BM_PictureHashOfAPlayScreen);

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

// The reference for the headless steps: the work of a snake step written plainly in one
// loop, with nothing of the game's layers: the head moves in the grid, the probe reads the
// leading pixels of its new cell and tells free from deadly, the body is a ring of
// positions, and the head's and the tail's 5 x 3 cells are XORed into a 640 x 350 byte
// picture that holds the frame. It takes the same path as the headless game below.
class BareSnake {
 public:
  explicit BareSnake(const Script& script) {
    // The frame around the play area, in the frame's colour.
    for (int y = 21; y <= 328; ++y) {
      for (int x = 0; x < ScreenWidth; ++x) {
        const bool inside = x >= 4 && x <= 635 && y >= 25 && y <= 324;
        if (!inside) picture_[static_cast<std::size_t>(y * ScreenWidth + x)] = 10;
      }
    }
    for (const ScriptEvent& event : script.events) {
      if (event.key.scan != 0) turns_.push_back({event.at, event.key.scan});
    }
  }

  // Steps once a millisecond from the script's first key on, as the game does at speed 20.
  // False when the snake ran into something.
  bool Run(int steps) {
    ClockMs clock = turns_.empty() ? 0 : turns_.front().at;
    std::size_t nextTurn = 0;
    int heading = 0;
    for (int i = 0; i < steps; ++i) {
      while (nextTurn < turns_.size() && turns_[nextTurn].at <= clock) {
        heading = turns_[nextTurn++].scan;
      }
      if (!Step(heading)) return false;
      clock += (i + 1) % 504 == 0 ? 50 : 1;
    }
    return true;
  }

  Position Head() const { return {static_cast<std::int16_t>(x_), static_cast<std::int16_t>(y_)}; }

 private:
  static constexpr std::uint8_t Up = 72, Down = 80, Left = 75, Right = 77;
  static constexpr std::size_t RingSize = 1024;
  static constexpr std::uint8_t Cell[3][5] = {
      {1, 0, 14, 0, 1}, {14, 14, 14, 14, 14}, {1, 0, 14, 0, 1}};

  std::uint8_t* At(int x, int y) {
    return &picture_[static_cast<std::size_t>((y + 25) * ScreenWidth + x + 4)];
  }

  void XorCell(Position p) {
    for (int row = 0; row < 3; ++row) {
      std::uint8_t* to = At(p.x, p.y + row);
      for (int col = 0; col < 5; ++col) to[col] ^= Cell[row][col];
    }
  }

  bool Deadly(int x, int y) {
    const std::uint8_t c = *At(x, y);
    return c == 10 || c == 14 || c == 1;
  }

  bool Step(int heading) {
    bool dead = false;
    switch (heading) {
      case Up:
      case Down: {
        y_ += heading == Up ? -3 : 3;
        const int top = heading == Up ? y_ : y_ + 1;
        for (int i = x_; i <= x_ + 4; ++i) dead = dead || Deadly(i, top) || Deadly(i, top + 1);
        break;
      }
      default: {
        x_ += heading == Left ? -5 : 5;
        const int left = heading == Left ? x_ : x_ + 2;
        for (int j = y_; j <= y_ + 2; ++j) {
          for (int i = left; i <= left + 2; ++i) dead = dead || Deadly(i, j);
        }
        break;
      }
    }
    if (dead) return false;
    head_ = (head_ + RingSize - 1) % RingSize;
    ring_[head_] = Head();
    XorCell(ring_[head_]);
    if (drawn_ >= length_) {
      XorCell(ring_[(head_ + length_ - 1) % RingSize]);
    } else {
      ++drawn_;
    }
    return true;
  }

  struct Turn {
    ClockMs at;
    std::uint8_t scan;
  };
  std::vector<Turn> turns_;
  std::vector<std::uint8_t> picture_ = std::vector<std::uint8_t>(PageBytes, 0);
  std::array<Position, RingSize> ring_{};
  std::size_t head_ = 0;
  std::size_t length_ = 50;
  std::size_t drawn_ = 1;
  int x_ = FixedStart.x;
  int y_ = FixedStart.y;
};

// Whole play-loop passes on the headless host, with the bare reference timed beside them
// in each iteration, so that their ratio holds while the machine's speed drifts.
void BM_HeadlessPlayLoopSteps(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  Position end{};
  const Script script = LapsAroundTheField(steps, end);
  double gameSeconds = 0;
  double bareSeconds = 0;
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
    const double gameStart = ThreadSeconds();
    PlayLoop(GameState.gameOver);
    gameSeconds += ThreadSeconds() - gameStart;
    state.PauseTiming();
    if (!GameState.quitRequested || GameState.headPos.x != end.x || GameState.headPos.y != end.y) {
      state.SkipWithError("the snake did not make every step of the laps");
      return;
    }
    BareSnake bare(script);
    const double bareStart = ThreadSeconds();
    const bool alive = bare.Run(steps);
    bareSeconds += ThreadSeconds() - bareStart;
    benchmark::DoNotOptimize(bare);
    if (!alive || bare.Head().x != end.x || bare.Head().y != end.y) {
      state.SkipWithError("the bare reference did not make every step of the laps");
      return;
    }
    state.ResumeTiming();
  }
  const double total = static_cast<double>(state.iterations()) * steps;
  state.SetItemsProcessed(static_cast<std::int64_t>(total));
  state.counters["bare_steps_per_s"] = total / bareSeconds;
  state.counters["of_bare"] = bareSeconds / gameSeconds;
}
BENCHMARK(BM_HeadlessPlayLoopSteps)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
