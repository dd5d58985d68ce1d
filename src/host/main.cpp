// The program entry: picks the host from the command line, starts the services and runs
// the game.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/command_line.h"
#include "host/game_folder.h"
#include "host/headless/headless_host.h"
#include "host/output_file.h"
#include "host/script.h"
#include "host/sdl/sdl_host.h"
#include "pc/graph.h"
#include "pc/host.h"
#include "shell/program.h"

#ifndef COILRUSH_VERSION
#define COILRUSH_VERSION "unknown"
#endif

namespace {

constexpr int UsageExitCode = 2;

int RefuseArguments(const std::string& error) {
  std::fprintf(stderr, "coilrush: %s\n%s", error.c_str(), UsageText().c_str());
  return UsageExitCode;
}

// Makes the folder of --user-dir or --dir if missing and enters it, so that the score
// file and every relative file name count from there; false after saying why.
bool EnterGameFolder(const CommandLine& commandLine) {
  std::string folder = commandLine.dir;
  // The XDG base directory rules make the player's folders private to the player.
  mode_t mode = 0777;
  if (commandLine.userDir) {
    const char* xdgDataHome = std::getenv("XDG_DATA_HOME");
    folder = UserDataFolder(xdgDataHome != nullptr ? xdgDataHome : "", HomeFolder());
    mode = 0700;
    if (folder.empty()) {
      std::fputs("coilrush: --user-dir needs XDG_DATA_HOME or HOME as an absolute path\n", stderr);
      return false;
    }
  }
  if (folder.empty()) return true;
  std::string error;
  if (!MakeFolders(folder, mode, error)) {
    std::fprintf(stderr, "coilrush: cannot make the folder %s: %s\n", folder.c_str(),
                 error.c_str());
    return false;
  }
  if (::chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "coilrush: cannot enter the folder %s: %s\n", folder.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// Seed and date from the demo or script, unless the command line fixed them.
void TakeScriptSettings(const Script& script, ServiceOptions& options) {
  if (!options.seed) options.seed = script.seed;
  if (!options.date) options.date = script.date;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CommandLine commandLine;
  std::string error;
  if (!ParseCommandLine(args, commandLine, error)) return RefuseArguments(error);
  if (commandLine.mode == CommandLine::Mode::Help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (commandLine.mode == CommandLine::Mode::Version) {
    std::puts("coilrush " COILRUSH_VERSION);
    return 0;
  }

  if (!EnterGameFolder(commandLine)) return UsageExitCode;

  ServiceOptions options;
  options.seed = commandLine.seed;
  options.date = commandLine.date;
  // Ctrl-C must end through the exit procedures; installed before any host, so that a
  // library that only installs handlers where none exist leaves these in place.
  InstallTerminationSignals();

  std::unique_ptr<Host> host;
  if (commandLine.mode == CommandLine::Mode::Headless) {
    HeadlessOptions headless;
    if (!LoadScript(commandLine.scriptPath, ScriptKind::Script, headless.script, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return UsageExitCode;
    }
    TakeScriptSettings(headless.script, options);
    headless.audioOutPath = commandLine.audioOutPath;
    host = MakeHeadlessHost(std::move(headless));
  } else {
    // The demo is written when the game ends: a path that cannot take it is refused before
    // anybody plays.
    if (!commandLine.recordPath.empty() &&
        !CheckOutputWritable(commandLine.recordPath, "the demo", error)) {
      std::fprintf(stderr, "coilrush: %s\n", error.c_str());
      return UsageExitCode;
    }
    if (!commandLine.playbackPath.empty()) {
      Script demo;
      if (!LoadScript(commandLine.playbackPath, ScriptKind::Demo, demo, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return UsageExitCode;
      }
      TakeScriptSettings(demo, options);
    }
    if (!commandLine.recordPath.empty()) {
      // A demo must replay the same game: fix the seed and the date it will write.
      if (!options.seed) options.seed = TimeOfDaySeed();
      if (!options.date) {
        StartServices(nullptr, ServiceOptions{});
        options.date = GetCalendarDate();
      }
    }
    SdlHostOptions sdl;
    sdl.fullscreen = commandLine.fullscreen;
    sdl.recordPath = commandLine.recordPath;
    sdl.playbackPath = commandLine.playbackPath;
    sdl.seed = options.seed;
    sdl.date = options.date;
    host = MakeSdlHost(sdl, error);
    if (!host) {
      // No window means no screen: the start-up fails where graphics open, with the
      // original's two lines and the closing notice.
      std::fprintf(stderr, "coilrush: %s\n", error.c_str());
      commandLine.simulatedFailure = StartupFailure::InitGraph;
    }
  }

  StartServices(host.get(), options);
  SimulateStartupFailure(commandLine.simulatedFailure);
  RunProgram();
}
