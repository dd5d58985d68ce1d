// The program entry: picks the host from the command line, starts the services and runs
// the game.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/command_line.h"
#include "host/game_folder.h"
#include "host/headless/headless_host.h"
#include "host/headless/replay_verify.h"
#include "host/keys/key_file.h"
#include "host/keys/player_key.h"
#include "host/media/output_file.h"
#include "host/replay/daily_game.h"
#include "host/replay/replay_files.h"
#include "host/replay/replay_link.h"
#include "host/replay/replay_notes.h"
#include "host/replay/script.h"
#include "host/sdl/sdl_host.h"
#include "host/values.h"
#include "host/world/world_submit.h"
#include "pc/graph.h"
#include "pc/host.h"
#include "shell/program.h"

#ifndef COILRUSH_VERSION
#define COILRUSH_VERSION "unknown"
#endif

namespace {

constexpr int UsageExitCode = 2;

// The one line of what is wrong, and where to look, as common tools do.
int RefuseArguments(const std::string& error) {
  std::fprintf(stderr, "coilrush: %s\nTry 'coilrush --help'.\n", error.c_str());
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

// The host of a window that could not open: the game fails as graphics that do not open,
// and the reason goes out last, after the closing notice, which clears the terminal first.
class NoWindowHost final : public Host {
 public:
  explicit NoWindowHost(std::string reason) : reason_(std::move(reason)) {}
  void ClockAdvanced(ClockMs, ClockMs) override {}
  void WaitingForKey(ClockMs) override {}
  void SpeakerChanged(ClockMs, std::uint16_t) override {}
  void ProgramEnding(int) override {
    std::fflush(stdout);
    std::fprintf(stderr, "coilrush: %s\n", reason_.c_str());
  }

 private:
  std::string reason_;
};

// Seed and date from the demo or script, unless the command line fixed them.
void TakeScriptSettings(const Script& script, ServiceOptions& options) {
  if (!options.seed) options.seed = script.seed;
  if (!options.date) options.date = script.date;
}

int Refuse(const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  return UsageExitCode;
}

// --replay-link: the demo checked, packed and printed as a link.
int PrintReplayLink(const CommandLine& commandLine) {
  std::string text, error, link;
  Script demo;
  ReplayNotes notes;
  if (!LoadDemoArgument(commandLine.demoPath, text, demo, notes, error)) return Refuse(error);
  const std::string_view base =
      commandLine.linkBase.empty() ? DefaultLinkBase : std::string_view(commandLine.linkBase);
  if (!MakeReplayLink(text, base, link, error)) return Refuse("coilrush: " + error);
  std::puts(link.c_str());
  return 0;
}

// The player's key from the player's folder, made there the first time (and said so on
// standard error); false after saying why not.
bool ThePlayersKey(PlayerKey& key, std::string& folder) {
  std::string error;
  folder = PlayerKeyFolder(error);
  bool made = false;
  if (folder.empty() || !PlayerKeyOf(folder, key, made, error)) {
    std::fprintf(stderr, "coilrush: the player's key: %s\n", error.c_str());
    return false;
  }
  if (made) {
    std::fprintf(stderr,
                 "coilrush: made the player's key %s, kept in %s/%s: it holds the names you "
                 "send with it (coilrush --export-key FILE takes it to another machine)\n",
                 KeyFingerprint(key.publicKey).c_str(), folder.c_str(), PlayerKeyFileName);
  }
  return true;
}

// --export-key: the player's key written to a new key file.
int ExportKey(const CommandLine& commandLine) {
  if (!PlayerKeysBuiltIn()) return Refuse("coilrush: " + std::string(NoPlayerKeysMessage));
  PlayerKey key;
  std::string folder, error;
  if (!ThePlayersKey(key, folder)) return OutputFailureExitCode;
  if (!ExportPlayerKey(key, commandLine.keyPath, error)) {
    std::fprintf(stderr, "coilrush: the player's key is not exported: %s\n", error.c_str());
    return OutputFailureExitCode;
  }
  std::printf(
      "The player's key %s is written to %s. Keep it secret: whoever has it can send under "
      "your names.\n",
      KeyFingerprint(key.publicKey).c_str(), commandLine.keyPath.c_str());
  return 0;
}

// --import-key: a key file's key kept as the player's key.
int ImportKey(const CommandLine& commandLine) {
  if (!PlayerKeysBuiltIn()) return Refuse("coilrush: " + std::string(NoPlayerKeysMessage));
  std::string error;
  const std::string folder = PlayerKeyFolder(error);
  if (folder.empty()) return Refuse("coilrush: the player's key: " + error);
  std::optional<PlayerKey> before;
  LoadPlayerKey(folder, before, error);  // only for the message: the import says what fails
  PlayerKey key;
  std::string movedTo;
  if (!ImportPlayerKey(folder, commandLine.keyPath, key, movedTo, error)) {
    return Refuse("coilrush: the player's key is not imported: " + error);
  }
  const std::string fingerprint = KeyFingerprint(key.publicKey);
  if (before && *before == key) {
    std::printf("The player's key %s was kept in %s/%s already.\n", fingerprint.c_str(),
                folder.c_str(), PlayerKeyFileName);
    return 0;
  }
  std::printf("The player's key is now %s, from %s, kept in %s/%s.\n", fingerprint.c_str(),
              commandLine.keyPath.c_str(), folder.c_str(), PlayerKeyFileName);
  if (!movedTo.empty() && before) {
    std::printf("The key before it, %s, is kept in %s.\n",
                KeyFingerprint(before->publicKey).c_str(), movedTo.c_str());
  }
  return 0;
}

// --submit: the demo sent to the world Hall of Fame, signed with the player's key, and
// the answer printed: 0 when it is stored (now or before), 4 when the server refuses it, 3
// when it could not be sent (or the key could not be kept).
int SubmitToWorld(const CommandLine& commandLine) {
  std::string text, error;
  if (!ReadDemoArgument(commandLine.demoPath, text, error)) return Refuse("coilrush: " + error);
  const std::string_view server =
      commandLine.serverUrl.empty() ? DefaultWorldUrl : std::string_view(commandLine.serverUrl);
  PlayerKey key;
  std::string folder;
  if (PlayerKeysBuiltIn()) {
    // Never sent unsigned instead: the name would be left to whoever signs first.
    if (!ThePlayersKey(key, folder)) return OutputFailureExitCode;
  } else {
    std::fprintf(stderr,
                 "coilrush: %s: the demo is sent unsigned, and a name that a player's key "
                 "holds refuses it\n",
                 NoPlayerKeysMessage.data());
  }
  const SubmitResult result =
      SubmitDemo(server, commandLine.submitName, text, PlayerKeysBuiltIn() ? &key : nullptr);
  const std::string report = SubmitReport(result, server);
  switch (result.outcome) {
    case SubmitResult::Outcome::Stored:
    case SubmitResult::Outcome::StoredBefore:
      std::fputs(report.c_str(), stdout);
      return 0;
    case SubmitResult::Outcome::Refused:
      std::fputs(report.c_str(), stderr);
      return VerifyDisagreementExitCode;
    case SubmitResult::Outcome::NotSent:
      break;
  }
  std::fputs(report.c_str(), stderr);
  return OutputFailureExitCode;
}

// --playback: the demo from its file or link. It replays against the Hall of Fame it
// was recorded with, in a folder of its own, so the player's table stays as it is.
bool LoadPlayback(const std::string& argument, Script& demo, std::string& error) {
  std::string text;
  ReplayNotes notes;
  if (!LoadDemoArgument(argument, text, demo, notes, error)) return false;
  static PrivateScoreFolder folder;
  if (!folder.Create(notes.table, error)) {
    error = "coilrush: " + error;
    return false;
  }
  return true;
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
  if (commandLine.mode == CommandLine::Mode::ReplayLink) return PrintReplayLink(commandLine);
  if (commandLine.mode == CommandLine::Mode::Submit) return SubmitToWorld(commandLine);
  if (commandLine.mode == CommandLine::Mode::ExportKey) return ExportKey(commandLine);
  if (commandLine.mode == CommandLine::Mode::ImportKey) return ImportKey(commandLine);

  ServiceOptions options;
  options.seed = commandLine.seed;
  options.date = commandLine.date;
  if (commandLine.daily) {
    // Past 2099 the game holds no date: the last day it knows stands for them.
    const std::optional<CalendarDate> today = UtcDay(std::time(nullptr));
    const DailyGame game = DailyGameOf(today ? *today : *ParseDate("2099-12-31"));
    options.seed = game.seed;
    options.date = game.date;
  }
  // Ctrl-C must end through the exit procedures; installed before any host, so that a
  // library that only installs handlers where none exist leaves these in place.
  InstallTerminationSignals();

  if (commandLine.mode == CommandLine::Mode::Verify) return RunVerify(commandLine.demoPath);

  std::unique_ptr<Host> host;
  if (commandLine.mode == CommandLine::Mode::Headless) {
    HeadlessOptions headless;
    if (!LoadScript(commandLine.scriptPath, ScriptKind::Script, headless.script, error)) {
      return Refuse(error);
    }
    TakeScriptSettings(headless.script, options);
    headless.audioOutPath = commandLine.audioOutPath;
    host = MakeHeadlessHost(std::move(headless));
  } else {
    SdlHostOptions sdl;
    sdl.fullscreen = commandLine.fullscreen;
    if (!commandLine.playbackPath.empty()) {
      if (!LoadPlayback(commandLine.playbackPath, sdl.playback, error)) return Refuse(error);
      sdl.playbackPath = commandLine.playbackPath;
      TakeScriptSettings(sdl.playback, options);
    }
    // Every session of play is recorded: into the --record file, else the replays folder.
    const bool keepReplay = commandLine.playbackPath.empty() && !commandLine.noReplays;
    if (!commandLine.recordPath.empty() || keepReplay) {
      std::unique_ptr<DemoSink> sink;
      if (commandLine.recordPath.empty()) {
        sink = MakeReplayFolderSink(std::string(ReplaysFolder), std::time(nullptr));
      } else {
        sink = OpenDemoFile(commandLine.recordPath, error);
        if (!sink) {
          return Refuse("coilrush: cannot write the demo " + commandLine.recordPath + ": " + error);
        }
      }
      // A demo must replay the same game: fix the seed and the date it will write.
      if (!options.seed) options.seed = TimeOfDaySeed();
      if (!options.date) {
        StartServices(nullptr, ServiceOptions{});
        options.date = GetCalendarDate();
      }
      sdl.recorder = std::make_shared<SessionRecorder>(std::move(sink), *options.seed, options.date,
                                                       commandLine.daily);
    }
    host = MakeSdlHost(sdl, error);
    if (!host) {
      // No window means no screen: the start-up fails where graphics open, with the
      // original's two lines and the closing notice.
      host = std::make_unique<NoWindowHost>(error);
      commandLine.simulatedFailure = StartupFailure::InitGraph;
    }
  }

  StartServices(host.get(), options);
  SimulateStartupFailure(commandLine.simulatedFailure);
  RunProgram();
}
