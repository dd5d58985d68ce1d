// Speed of --verify: the real program replays an hour-long session that the session bot
// played (tests/support/session_bot.cpp), at speed 20, where nearly every millisecond is
// a clock step, and at the starting speed 5. Each iteration is one whole run of
// `coilrush --verify`, start-up included; the counters give clock steps per second and
// milliseconds of replay per hour of session.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["steps_per_s"] = static_cast<double>(steps) / perRun;
  state.counters["ms_per_session_hour"] =
      perRun * 1000.0 * 3'600'000.0 / static_cast<double>(clock);
}
BENCHMARK(BM_VerifyOneHourSession)->Arg(20)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
