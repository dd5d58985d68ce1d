#include "host/command_line.h"

#include <vector>

#include "host/replay/script.h"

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
                            option == "--dir" || option == "--verify" ||
                            option == "--replay-link" || option == "--base";
    const bool isFlag = option == "--fullscreen" || option == "--headless" || option == "--help" ||
                        option == "--version" || option == "--user-dir" || option == "--no-replays";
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
      if (option == "--no-replays") parsed.noReplays = true;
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
    } else if (option == "--verify" || option == "--replay-link") {
      parsed.demoPath = value;
    } else if (option == "--base") {
      // The page's address: the demo goes after it as the fragment.
      for (const char c : value) {
        if (c == '#' || static_cast<unsigned char>(c) <= ' ' || c == 127) {
          error = "--base needs the page's address, without '#', blanks or control characters";
          return false;
        }
      }
      parsed.linkBase = value;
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
  const auto given = [&](std::string_view name) {
    for (std::string_view earlier : seen) {
      if (earlier == name) return true;
    }
    return false;
  };
  if (given("--base") && !given("--replay-link")) {
    error = "--base goes with --replay-link";
    return false;
  }
  for (const std::string_view mode : {"--verify", "--replay-link"}) {
    if (!given(mode)) continue;
    // The demo says everything the run needs: seed, date and keys.
    for (const std::string_view other :
         {"--verify", "--replay-link", "--fullscreen", "--record", "--playback", "--no-replays",
          "--headless", "--script", "--audio-out", "--seed", "--date", "--simulate-failure"}) {
      if (other != mode && given(other)) {
        error = std::string(mode) + " cannot be used with " + std::string(other);
        return false;
      }
    }
    parsed.mode = mode == "--verify" ? CommandLine::Mode::Verify : CommandLine::Mode::ReplayLink;
    commandLine = parsed;
    return true;
  }
  if (headless) {
    if (parsed.scriptPath.empty()) {
      error = "--headless needs --script FILE";
      return false;
    }
    if (parsed.fullscreen || !parsed.recordPath.empty() || !parsed.playbackPath.empty() ||
        parsed.noReplays) {
      error =
          "--fullscreen, --record, --playback and --no-replays are for the window, not --headless";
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
         "  coilrush --record FILE          play, and record the session as a demo in FILE\n"
         "                                  (instead of the replays folder)\n"
         "  coilrush --no-replays           play without keeping the session in replays/\n"
         "  coilrush --playback DEMO        play a demo back in a window\n"
         "  coilrush --headless --script FILE [--audio-out FILE.wav]\n"
         "                                  run without a window on the game clock\n"
         "  coilrush --verify DEMO          replay a demo without a window and check its\n"
         "                                  results (exit 4 when they disagree)\n"
         "  coilrush --replay-link DEMO [--base URL]\n"
         "                                  print a link to the page that plays the demo\n"
         "                                  (default base: index.html)\n"
         "  coilrush --help | --version\n"
         "A DEMO is a demo file or a replay link (URL#demo=... or just #demo=...). The\n"
         "window keeps every session in replays/ (the last 100, and every one that entered\n"
         "the Hall of Fame); --verify and --replay-link take the seed and date from the demo.\n"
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
