// The command line of the host program. The game itself reads no options; these choose
// the host and fix the seed and date, and change nothing in the game's rules.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/graph.h"
#include "pc/services.h"

struct CommandLine {
  enum class Mode {
    Window,
    Headless,
    Verify,
    ReplayLink,
    Submit,
    ExportKey,
    ImportKey,
    Help,
    Version
  };
  Mode mode = Mode::Window;
  bool fullscreen = false;
  bool noReplays = false;  // the window keeps no replay of the session
  std::string recordPath;
  std::string playbackPath;  // a file or a replay link
  std::string demoPath;      // --verify, --replay-link, --submit: a file or a replay link
  std::string linkBase;      // --base; empty for the default
  std::string scriptPath;
  std::string audioOutPath;
  std::string submitName;  // --name: the name for the world Hall of Fame
  std::string serverUrl;   // --server; empty for the default
  std::string keyPath;     // --export-key, --import-key: the key file
  std::optional<std::uint32_t> seed;
  std::optional<CalendarDate> date;
  bool daily = false;  // --daily: the seed and date of the day's daily game
  // The folder to run the game in (--dir), or the player's own (--user-dir); neither: the
  // current folder.
  std::string dir;
  bool userDir = false;
  StartupFailure simulatedFailure = StartupFailure::None;
};

// The arguments after the program name. False with `error` set (one line, no usage) when
// an option is unknown, malformed, repeated or does not go with the others.
bool ParseCommandLine(std::span<const std::string_view> args, CommandLine& commandLine,
                      std::string& error);

// The usage text of --help, also shown after an error.
std::string UsageText();
