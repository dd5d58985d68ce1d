// Pacing of the desktop window's clock: the real length of play-loop passes at each speed
// (a pass waits 20 - speed ms, then polls the keyboard; at speed 20 the poll's idle 1 ms
// is the whole pass), and how far the clock has drifted from real time after a minute.
// A dot moves on the screen every pass, so presenting is part of what is measured.
// Needs a display (run under Xvfb without one); reports median and 99th percentile.
//   coilrush_bench --benchmark_filter=Pacing
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/sdl/sdl_host.h"
#include "pc/graph.h"
#include "pc/host.h"
#include "pc/services.h"

namespace {

using Clock = std::chrono::steady_clock;

// One window for all the pacing benchmarks.
Host* Window(std::string& error) {
  static std::unique_ptr<Host> host = MakeSdlHost(SdlHostOptions{}, error);
  return host.get();
}

bool StartWindowClock(benchmark::State& state) {
  std::string error;
  Host* host = Window(error);
  if (host == nullptr) {
    state.SkipWithError(("no window: " + error).c_str());
    return false;
  }
  StartServices(host, ServiceOptions{});
  RegisterBGIdriver(LinkedDriver::EgaVga);
  int driver = EGA;
  int mode = EGAHi;
  InitGraph(driver, mode, "");
  return GraphResult() == grOk;
}

// One pass of the play loop at this speed, with a moving dot as the snake.
void Pass(int speed, int n) {
  PutPixel(n % 640, 100 + (n / 640) % 100, 14);
  DelayMs(static_cast<std::uint16_t>(20 - speed));
  benchmark::DoNotOptimize(KeyAvailable());
}

void BM_PacingStepPeriod(benchmark::State& state) {
  const int speed = static_cast<int>(state.range(0));
  if (!StartWindowClock(state)) return;
  constexpr int Steps = 1000;
  std::vector<double> periods;
  periods.reserve(Steps);
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) Pass(speed, i);  // settle
    Clock::time_point last = Clock::now();
    for (int i = 0; i < Steps; ++i) {
      Pass(speed, i);
      const Clock::time_point now = Clock::now();
      periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
  }
  std::sort(periods.begin(), periods.end());
  state.counters["nominal_ms"] = std::max(20 - speed, 1);
  state.counters["median_ms"] = periods[periods.size() / 2];
  state.counters["p99_ms"] = periods[periods.size() * 99 / 100];
  state.counters["max_ms"] = periods.back();
}
BENCHMARK(BM_PacingStepPeriod)
    ->Arg(0)
    ->Arg(5)
    ->Arg(10)
    ->Arg(15)
    ->Arg(19)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A minute of speed-0 passes: the real time elapsed against the game clock.
void BM_PacingDriftAfterOneMinute(benchmark::State& state) {
  if (!StartWindowClock(state)) return;
  double drift = 0;
  for (auto _ : state) {
    Pass(0, 0);  // the host's clock starts here
    const Clock::time_point start = Clock::now();
    const ClockMs clockAtStart = GameClockMs();
    for (int n = 1; GameClockMs() - clockAtStart < 60000; ++n) Pass(0, n);
    const double real = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    drift = real - (GameClockMs() - clockAtStart);
  }
  state.counters["drift_ms"] = drift;
}
BENCHMARK(BM_PacingDriftAfterOneMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
