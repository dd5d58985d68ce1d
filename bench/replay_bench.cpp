// Speed of --verify: the real program replays an hour-long session that the session bot
// played (tests/support/session_bot.cpp), at speed 20, where nearly every millisecond is
// a clock step, and at the starting speed 5. Each iteration is one whole run of
// `coilrush --verify`, start-up included; the counters give clock steps per second,
// milliseconds of replay per hour of session, and the CPU time a run takes (user and
// system, which the machine's other work does not add to as it adds to the real time).
//
// Then the demos hardest to verify, which a stranger might send: those that
// tests/support/worst_player.cpp plays up to the limits --verify takes (VerifyLimits), and
// links that unpack to the most a demo may hold; and the longest waits of a script, which
// a headless run skips. These are the times the limits are set by: each must stay within
// a few seconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/headless/replay_verify.h"
#include "host/replay/replay_link.h"

extern char** environ;

namespace {

struct Run {
  int status = -1;
  std::string out;
};

// Runs a program in `dir` with standard output read back and standard error dropped.
Run Spawn(const std::vector<std::string>& args, const std::string& dir) {
  Run run;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
    ::waitpid(pid, &run.status, 0);
  }
  ::close(pipeFds[0]);
  return run;
}

// The hour-long demo the bot plays at `speed`, made once per process.
const std::string& SessionAtSpeed(int speed) {
  static std::map<int, std::string> demos;
  if (auto found = demos.find(speed); found != demos.end()) return found->second;
  std::string dir = (std::filesystem::temp_directory_path() / "coilrush-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  const std::string demo = dir + "/session.txt";
  const Run bot =
      Spawn({COILRUSH_SESSION_BOT, demo, "7", std::to_string(speed), "60", "quit"}, dir);
  if (bot.status != 0) std::abort();
  return demos[speed] = demo;
}

// The CPU time of the children that have ended, user and system.
double ChildrenCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uint64_t Field(const std::string& out, const std::string& name) {
  const std::size_t at = out.rfind(" " + name + "=");
  return at == std::string::npos ? 0 : std::stoull(out.substr(at + name.size() + 2));
}

void BM_VerifyOneHourSession(benchmark::State& state) {
  const std::string& demo = SessionAtSpeed(static_cast<int>(state.range(0)));
  const std::string dir = std::filesystem::path(demo).parent_path();
  std::uint64_t steps = 0;
  std::uint64_t clock = 0;
  double seconds = 0;
  const double cpuBefore = ChildrenCpuSeconds();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const Run run = Spawn({COILRUSH_BINARY, "--verify", demo}, dir);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
      state.SkipWithError("the session did not verify");
      return;
    }
    steps = Field(run.out, "steps");
    clock = Field(run.out, "clock");
  }
  const double perRun = seconds / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] =
      (ChildrenCpuSeconds() - cpuBefore) * 1000.0 / static_cast<double>(state.iterations());
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["steps_per_s"] = static_cast<double>(steps) / perRun;
  state.counters["ms_per_session_hour"] =
      perRun * 1000.0 * 3'600'000.0 / static_cast<double>(clock);
}
BENCHMARK(BM_VerifyOneHourSession)->Arg(20)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string NewFolder() {
  std::string dir = (std::filesystem::temp_directory_path() / "coilrush-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  return dir;
}

// The demo the worst player plays in `style` up to the limits of --verify, made once.
const std::string& HardestDemo(const std::string& style) {
  static std::map<std::string, std::string> demos;
  if (auto found = demos.find(style); found != demos.end()) return found->second;
  const std::string dir = NewFolder();
  const std::string demo = dir + "/demo.txt";
  const Run played =
      Spawn({COILRUSH_WORST_PLAYER, demo, style, std::to_string(VerifyLimits.longestMs),
             std::to_string(VerifyLimits.mostKeys), std::to_string(VerifyLimits.mostGames)},
            dir);
  if (played.status != 0) std::abort();
  return demos[style] = demo;
}

// One run of the program per iteration; `expected` its exit code.
void TimeRuns(benchmark::State& state, const std::vector<std::string>& args, const std::string& dir,
              int expected) {
  for (auto _ : state) {
    const Run run = Spawn(args, dir);
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != expected) {
      state.SkipWithError("the run did not end as it should");
      return;
    }
  }
}

void BM_VerifyHardestDemo(benchmark::State& state, const std::string& style) {
  const std::string& demo = HardestDemo(style);
  TimeRuns(state, {COILRUSH_BINARY, "--verify", demo}, std::filesystem::path(demo).parent_path(),
           0);
}
BENCHMARK_CAPTURE(BM_VerifyHardestDemo, title, std::string("title"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VerifyHardestDemo, pause, std::string("pause"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VerifyHardestDemo, idle, std::string("idle"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VerifyHardestDemo, blocked, std::string("blocked"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VerifyHardestDemo, dieloop, std::string("dieloop"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VerifyHardestDemo, hofloop, std::string("hofloop"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VerifyHardestDemo, zigzag, std::string("zigzag"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VerifyHardestDemo, typing, std::string("typing"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VerifyHardestDemo, all, std::string("all"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A link that unpacks to the most a demo may hold, all of one line.
void BM_VerifyLargestLink(benchmark::State& state, const std::string& line) {
  const std::string start = "seed 1\ndate 1990-05-07\n";
  std::string demo = start;
  while (demo.size() + line.size() <= MaxLinkDemoBytes) demo += line;
  std::string link, error;
  if (!MakeReplayLink(demo, DefaultLinkBase, link, error)) std::abort();
  TimeRuns(state, {COILRUSH_BINARY, "--verify", link}, NewFolder(), 0);
}
BENCHMARK_CAPTURE(BM_VerifyLargestLink, newlines, std::string("\n"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VerifyLargestLink, comments, std::string("#\n"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VerifyLargestLink, waits, std::string("wait 0\n"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A script's longest wait after a death, which the game spends waiting for Enter: about a
// minute when every millisecond was a clock step.
void BM_HeadlessLongestWaitForAKey(benchmark::State& state) {
  const std::string dir = NewFolder();
  const std::string script = dir + "/script.txt";
  std::FILE* file = std::fopen(script.c_str(), "w");
  if (file == nullptr) std::abort();
  std::fputs(
      "seed 1\ndate 1990-05-07\nwait 100\nkey Space\nwait 700\nkey Up\nwait 2000\n"
      "wait 4294967295\nkey Enter\nwait 10\nkey Enter\nwait 1000\nkey Esc\n",
      file);
  std::fclose(file);
  TimeRuns(state, {COILRUSH_BINARY, "--headless", "--script", script}, dir, 0);
}
BENCHMARK(BM_HeadlessLongestWaitForAKey)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
