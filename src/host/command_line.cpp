#include "host/command_line.h"

#include <vector>

#include "host/script.h"

namespace {

std::optional<StartupFailure> FailureFromName(std::string_view name) {
  if (name == "driver") return StartupFailure::Driver;
  if (name == "gothic") return StartupFailure::GothicFont;
  if (name == "small") return StartupFailure::SmallFont;
  if (name == "graph") return StartupFailure::InitGraph;
  return std::nullopt;
}

}  // namespace

bool ParseCommandLine(std::span<const std::string_view> args, CommandLine& commandLine,
                      std::string& error) {
  CommandLine parsed;
  std::vector<std::string_view> seen;
  bool help = false;
  bool version = false;
  bool headless = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view option = args[i];
    std::optional<std::string_view> inlineValue;
    if (option.starts_with("--")) {
      if (const std::size_t equals = option.find('='); equals != std::string_view::npos) {
        inlineValue = option.substr(equals + 1);
        option = option.substr(0, equals);
      }
    }
    const bool takesValue = option == "--record" || option == "--playback" ||
                            option == "--script" || option == "--audio-out" || option == "--seed" ||
                            option == "--date" || option == "--simulate-failure" ||
                            option == "--dir";
    const bool isFlag = option == "--fullscreen" || option == "--headless" || option == "--help" ||
                        option == "--version" || option == "--user-dir";
    if (!takesValue && !isFlag) {
      error = "unknown option " + std::string(args[i]);
      return false;
    }
    for (std::string_view earlier : seen) {
      if (earlier == option) {
        error = std::string(option) + " given twice";
        return false;
      }
    }
    seen.push_back(option);
    if (isFlag) {
      if (inlineValue) {
        error = std::string(option) + " takes no value";
        return false;
      }
      if (option == "--fullscreen") parsed.fullscreen = true;
      if (option == "--headless") headless = true;
      if (option == "--help") help = true;
      if (option == "--version") version = true;
      if (option == "--user-dir") parsed.userDir = true;
      continue;
    }
    std::string_view value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      error = std::string(option) + " needs a value";
      return false;
    }
    if (value.empty()) {
      error = std::string(option) + " needs a value";
      return false;
    }
    if (option == "--seed") {
      parsed.seed = ParseUint32(value);
      if (!parsed.seed && IsDecimalDigits(value)) {
        error = "--seed " + std::string(value) + " is out of range (0 to 4294967295)";
        return false;
      }
      if (!parsed.seed) {
        error = "--seed needs a whole number from 0 to 4294967295, not " + std::string(value);
        return false;
      }
    } else if (option == "--date") {
      parsed.date = ParseDate(value);
      if (!parsed.date) {
        error =
            "--date needs a date Y-M-D from 1980-01-01 to 2099-12-31, not " + std::string(value);
        return false;
      }
    } else if (option == "--simulate-failure") {
      const std::optional<StartupFailure> failure = FailureFromName(value);
      if (!failure) {
        error =
            "--simulate-failure needs driver, gothic, small or graph, not " + std::string(value);
        return false;
      }
      parsed.simulatedFailure = *failure;
    } else if (option == "--record") {
      parsed.recordPath = value;
    } else if (option == "--playback") {
      parsed.playbackPath = value;
    } else if (option == "--script") {
      parsed.scriptPath = value;
    } else if (option == "--audio-out") {
      parsed.audioOutPath = value;
    } else if (option == "--dir") {
      parsed.dir = value;
    }
  }

  if (help || version) {
    parsed.mode = help ? CommandLine::Mode::Help : CommandLine::Mode::Version;
    commandLine = parsed;
    return true;
  }
  if (parsed.userDir && !parsed.dir.empty()) {
    error = "--user-dir and --dir cannot be used together";
    return false;
  }
  if (headless) {
    if (parsed.scriptPath.empty()) {
      error = "--headless needs --script FILE";
      return false;
    }
    if (parsed.fullscreen || !parsed.recordPath.empty() || !parsed.playbackPath.empty()) {
      error = "--fullscreen, --record and --playback are for the window, not --headless";
      return false;
    }
    parsed.mode = CommandLine::Mode::Headless;
  } else {
    if (!parsed.scriptPath.empty() || !parsed.audioOutPath.empty()) {
      error = "--script and --audio-out go with --headless";
      return false;
    }
    if (!parsed.recordPath.empty() && !parsed.playbackPath.empty()) {
      error = "--record and --playback cannot be used together";
      return false;
    }
    parsed.mode = CommandLine::Mode::Window;
  }
  commandLine = parsed;
  return true;
}

std::string UsageText() {
  return "Usage:\n"
         "  coilrush                        play in a window\n"
         "  coilrush --fullscreen           start in full screen (Alt+Enter toggles)\n"
         "  coilrush --record FILE          play, and record the keys as a demo\n"
         "  coilrush --playback FILE        play a demo back in a window\n"
         "  coilrush --headless --script FILE [--audio-out FILE.wav]\n"
         "                                  run without a window on the game clock\n"
         "  coilrush --help | --version\n"
         "Options for any mode:\n"
         "  --seed N                        random seed, 0 to 4294967295\n"
         "  --date Y-M-D                    the date the game sees, 1980-01-01 to 2099-12-31\n"
         "  --user-dir                      run in the player's folder, made if missing:\n"
         "                                  $XDG_DATA_HOME/coilrush or ~/.local/share/coilrush\n"
         "  --dir DIR                       run in the folder DIR, made if missing\n"
         "  (Relative file names count from the folder the game runs in.)\n"
         "For testing only:\n"
         "  --simulate-failure STEP         make a start-up step fail: driver, gothic,\n"
         "                                  small or graph\n";
}
