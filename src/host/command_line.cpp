#include "host/command_line.h"

#include <array>
#include <bitset>
#include <tuple>
#include <utility>
#include <vector>

#include "host/values.h"
#include "host/world/world_url.h"

namespace {

// The modes an option may be given in, as bits.
using Modes = unsigned;
constexpr Modes InWindow = 1;
constexpr Modes InHeadless = 2;
constexpr Modes InVerify = 4;
constexpr Modes InReplayLink = 8;
constexpr Modes InSubmit = 16;
constexpr Modes InExportKey = 32;
constexpr Modes InImportKey = 64;
constexpr Modes InAnyMode =
    InWindow | InHeadless | InVerify | InReplayLink | InSubmit | InExportKey | InImportKey;

enum class Role {
  Chooses,  // its presence chooses the mode its `modes` name (none: --help, --version)
  Needed,   // the mode it belongs to needs it
  Option,   // may be given
  Testing,  // may be given, for testing only
};

// Sets what a value says once it has checked it. False when the value is wrong: with
// `error` set when there is more to say than that the option needs its `what`.
using Setter = bool (*)(CommandLine& commandLine, std::string_view value, std::string& error);

struct Option {
  std::string_view name = {};
  std::string_view alias = {};  // a short name that means the same (-h)
  std::string_view value = {};  // the value's name in the usage; empty: the option takes none
  std::string_view what = {};   // what the value is, in words: "--seed needs WHAT"
  // What it sets: a text, a flag, or what a setter makes of the value; none of them: only
  // its presence counts.
  std::string CommandLine::*text = nullptr;
  bool CommandLine::*flag = nullptr;
  Setter set = nullptr;
  Modes modes = 0;
  Role role = Role::Option;
  // Its own line of the usage, '\n' between lines; empty: shown on its mode's line.
  std::string_view help = {};
};

// Names are matched exactly, in lower case. Anything else gives nullopt, which the caller turns
// into an error, so no name stands for "no failure".
std::optional<StartupFailure> FailureFromName(std::string_view name) {
  if (name == "driver") return StartupFailure::Driver;
  if (name == "gothic") return StartupFailure::GothicFont;
  if (name == "small") return StartupFailure::SmallFont;
  if (name == "graph") return StartupFailure::InitGraph;
  return std::nullopt;
}

bool SetSeed(CommandLine& c, std::string_view value, std::string& error) {
  c.seed = ParseUint32(value);
  if (!c.seed && IsDecimalDigits(value)) {
    error = "--seed " + std::string(value) + " is out of range (0 to 4294967295)";
  }
  return c.seed.has_value();
}

bool SetDate(CommandLine& c, std::string_view value, std::string&) {
  c.date = ParseDate(value);
  return c.date.has_value();
}

bool SetFailure(CommandLine& c, std::string_view value, std::string&) {
  const std::optional<StartupFailure> failure = FailureFromName(value);
  if (failure) c.simulatedFailure = *failure;
  return failure.has_value();
}

// The page's address: the demo goes after it as the fragment.
bool SetBase(CommandLine& c, std::string_view value, std::string& error) {
  for (const char ch : value) {
    if (ch == '#' || static_cast<unsigned char>(ch) <= ' ' || ch == 127) {
      error = "--base needs the page's address, without '#', blanks or control characters";
      return false;
    }
  }
  c.linkBase = value;
  return true;
}

// The world Hall of Fame's address: a web address, where the API's paths go after it.
bool SetServer(CommandLine& c, std::string_view value, std::string& error) {
  const bool web = value.starts_with("http://") || value.starts_with("https://");
  for (const char ch : value) {
    if (!web || ch == '#' || ch == '?' || static_cast<unsigned char>(ch) <= ' ' || ch == 127) {
      error = "--server needs the server's address, http://... or https://..., not " +
              std::string(value);
      return false;
    }
  }
  c.serverUrl = value;
  return true;
}

constexpr std::string_view ADemo = "a demo file or a replay link";

// In this order a mode that takes nothing else names what it cannot be used with.
constexpr std::array Options = {
    Option{.name = "--verify",
           .value = "DEMO",
           .what = ADemo,
           .text = &CommandLine::demoPath,
           .modes = InVerify,
           .role = Role::Chooses},
    Option{.name = "--replay-link",
           .value = "DEMO",
           .what = ADemo,
           .text = &CommandLine::demoPath,
           .modes = InReplayLink,
           .role = Role::Chooses},
    Option{.name = "--submit",
           .value = "DEMO",
           .what = ADemo,
           .text = &CommandLine::demoPath,
           .modes = InSubmit,
           .role = Role::Chooses},
    Option{.name = "--name",
           .value = "NAME",
           .what = "the name for the world Hall of Fame",
           .text = &CommandLine::submitName,
           .modes = InSubmit,
           .role = Role::Needed},
    Option{.name = "--server",
           .value = "URL",
           .what = "the server's address",
           .set = SetServer,
           .modes = InSubmit},
    Option{.name = "--export-key",
           .value = "FILE",
           .what = "the key file to write",
           .text = &CommandLine::keyPath,
           .modes = InExportKey,
           .role = Role::Chooses},
    Option{.name = "--import-key",
           .value = "FILE",
           .what = "a key file",
           .text = &CommandLine::keyPath,
           .modes = InImportKey,
           .role = Role::Chooses},
    Option{.name = "--fullscreen",
           .flag = &CommandLine::fullscreen,
           .modes = InWindow,
           .help = "start in full screen (Alt+Enter toggles)"},
    Option{
        .name = "--record",
        .value = "FILE",
        .what = "the demo file to write",
        .text = &CommandLine::recordPath,
        .modes = InWindow,
        .help = "play, and record the session as a demo in FILE\n(instead of the replays folder)"},
    Option{.name = "--playback",
           .value = "DEMO",
           .what = ADemo,
           .text = &CommandLine::playbackPath,
           .modes = InWindow,
           .help = "play a demo back in a window"},
    Option{.name = "--no-replays",
           .flag = &CommandLine::noReplays,
           .modes = InWindow,
           .help = "play without keeping the session in replays/"},
    Option{.name = "--daily",
           .flag = &CommandLine::daily,
           .modes = InWindow,
           .help = "play the daily game: the seed and date of\ntoday (UTC), the same game "
                   "for everyone"},
    Option{.name = "--headless", .modes = InHeadless, .role = Role::Chooses},
    Option{.name = "--script",
           .value = "FILE",
           .what = "a script file",
           .text = &CommandLine::scriptPath,
           .modes = InHeadless,
           .role = Role::Needed},
    Option{.name = "--audio-out",
           .value = "FILE.wav",
           .what = "the sound file to write",
           .text = &CommandLine::audioOutPath,
           .modes = InHeadless},
    Option{.name = "--seed",
           .value = "N",
           .what = "a whole number from 0 to 4294967295",
           .set = SetSeed,
           .modes = InWindow | InHeadless,
           .help = "random seed, 0 to 4294967295"},
    Option{.name = "--date",
           .value = "Y-M-D",
           .what = "a date Y-M-D from 1980-01-01 to 2099-12-31",
           .set = SetDate,
           .modes = InWindow | InHeadless,
           .help = "the date the game sees, 1980-01-01 to\n2099-12-31"},
    Option{.name = "--simulate-failure",
           .value = "STEP",
           .what = "driver, gothic, small or graph",
           .set = SetFailure,
           .modes = InWindow | InHeadless,
           .role = Role::Testing,
           .help = "make a start-up step fail: driver, gothic,\nsmall or graph"},
    Option{.name = "--base",
           .value = "URL",
           .what = "the page's address",
           .set = SetBase,
           .modes = InReplayLink},
    Option{.name = "--user-dir",
           .flag = &CommandLine::userDir,
           .modes = InAnyMode,
           .help = "run in the player's folder, made if missing:\n$XDG_DATA_HOME/coilrush, or "
                   "else\n~/.local/share/coilrush"},
    Option{.name = "--dir",
           .value = "DIR",
           .what = "a folder",
           .text = &CommandLine::dir,
           .modes = InAnyMode,
           .help = "run in the folder DIR, made if missing"},
    Option{.name = "--help", .alias = "-h", .role = Role::Chooses},
    Option{.name = "--version", .role = Role::Chooses},
};

const Option* FindOption(std::string_view name) {
  for (const Option& option : Options) {
    if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
  }
  return nullptr;
}

// Which options a command line gave.
class GivenOptions {
 public:
  bool Has(const Option& option) const { return given_[Index(option)]; }
  bool Has(std::string_view name) const { return Has(*FindOption(name)); }
  void Add(const Option& option) { given_[Index(option)] = true; }

 private:
  static std::size_t Index(const Option& option) {
    return static_cast<std::size_t>(&option - Options.data());
  }
  std::bitset<Options.size()> given_;
};

// "--a", "--a and --b", "--a, --b and --c": the names of the options that `pick` picks.
template <typename Pick>
std::string NamesOf(Pick pick) {
  std::vector<std::string_view> names;
  for (const Option& option : Options) {
    if (pick(option)) names.push_back(option.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string Spelled(const Option& option);

bool Refuse(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// The rules of combination, once every option has been read: which mode the options
// choose, and what does not go together. The first rule broken is the one named.
bool ChooseMode(const GivenOptions& given, CommandLine& c, std::string& error) {
  if (given.Has("--help") || given.Has("--version")) {
    c.mode = given.Has("--help") ? CommandLine::Mode::Help : CommandLine::Mode::Version;
    return true;
  }
  if (given.Has("--user-dir") && given.Has("--dir")) {
    return Refuse(error, "--user-dir and --dir cannot be used together");
  }
  if (given.Has("--base") && !given.Has("--replay-link")) {
    return Refuse(error, "--base goes with --replay-link");
  }
  // The demo says everything these modes need: seed, date and keys; the key modes need
  // nothing else.
  for (const auto& [name, mode, bit] :
       {std::tuple{"--verify", CommandLine::Mode::Verify, InVerify},
        std::tuple{"--replay-link", CommandLine::Mode::ReplayLink, InReplayLink},
        std::tuple{"--submit", CommandLine::Mode::Submit, InSubmit},
        std::tuple{"--export-key", CommandLine::Mode::ExportKey, InExportKey},
        std::tuple{"--import-key", CommandLine::Mode::ImportKey, InImportKey}}) {
    if (!given.Has(name)) continue;
    for (const Option& other : Options) {
      if (given.Has(other) && (other.modes & bit) == 0) {
        return Refuse(error, std::string(name) + " cannot be used with " + std::string(other.name));
      }
    }
    for (const Option& option : Options) {
      if (option.role == Role::Needed && option.modes == bit && !given.Has(option)) {
        return Refuse(error, std::string(name) + " needs " + Spelled(option));
      }
    }
    c.mode = mode;
    return true;
  }
  for (const Option& option : Options) {
    if (given.Has(option) && option.modes == InSubmit) {
      return Refuse(error, std::string(option.name) + " goes with --submit");
    }
  }
  // The day gives them both.
  for (const std::string_view other : {"--seed", "--date", "--playback"}) {
    if (given.Has("--daily") && given.Has(other)) {
      return Refuse(error, "--daily cannot be used with " + std::string(other));
    }
  }
  if (given.Has("--headless")) {
    for (const Option& option : Options) {
      if (option.role == Role::Needed && option.modes == InHeadless && !given.Has(option)) {
        return Refuse(error, "--headless needs " + std::string(option.name) + " " +
                                 std::string(option.value));
      }
    }
    for (const Option& option : Options) {
      if (given.Has(option) && (option.modes & InHeadless) == 0) {
        return Refuse(error, NamesOf([](const Option& o) { return o.modes == InWindow; }) +
                                 " are for the window, not --headless");
      }
    }
    c.mode = CommandLine::Mode::Headless;
    return true;
  }
  for (const Option& option : Options) {
    if (given.Has(option) && (option.modes & InWindow) == 0) {
      return Refuse(error, NamesOf([](const Option& o) {
                             return o.modes == InHeadless && o.role != Role::Chooses;
                           }) + " go with --headless");
    }
  }
  if (given.Has("--record") && given.Has("--playback")) {
    return Refuse(error, "--record and --playback cannot be used together");
  }
  c.mode = CommandLine::Mode::Window;
  return true;
}

// The column where the usage's explanations begin.
constexpr std::size_t HelpColumn = 34;

// One entry of the usage: `words` and its help, line by line in the help column.
void AddUsage(std::string& out, std::string words, std::string_view help) {
  out += "  " + words;
  std::size_t at = 2 + words.size();
  while (!help.empty()) {
    const std::size_t end = help.find('\n');
    const std::string_view line = help.substr(0, end);
    if (at >= HelpColumn) {
      out += '\n';
      at = 0;
    }
    out += std::string(HelpColumn - at, ' ');
    out += line;
    at = HelpColumn + line.size();
    help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
  }
  out += '\n';
}

std::string Spelled(const Option& option) {
  return option.value.empty() ? std::string(option.name)
                              : std::string(option.name) + " " + std::string(option.value);
}

}  // namespace

bool ParseCommandLine(std::span<const std::string_view> args, CommandLine& commandLine,
                      std::string& error) {
  CommandLine parsed;
  GivenOptions given;
  error.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string_view> inlineValue;
    if (name.starts_with("--")) {
      if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
        inlineValue = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
    }
    const Option* option = FindOption(name);
    if (option == nullptr) return Refuse(error, "unknown option " + std::string(args[i]));
    // Messages call an option by its full name, whichever name was typed.
    const std::string full(option->name);
    if (given.Has(*option)) return Refuse(error, full + " given twice");
    given.Add(*option);

    std::string_view value;
    if (option->value.empty()) {
      if (inlineValue) return Refuse(error, full + " takes no value");
    } else {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      if (value.empty()) return Refuse(error, full + " needs " + std::string(option->what));
    }
    if (option->text != nullptr) parsed.*option->text = value;
    if (option->flag != nullptr) parsed.*option->flag = true;
    if (option->set != nullptr && !option->set(parsed, value, error)) {
      if (error.empty())
        error = full + " needs " + std::string(option->what) + ", not " + std::string(value);
      return false;
    }
  }
  if (!ChooseMode(given, parsed, error)) return false;
  commandLine = parsed;
  return true;
}

std::string UsageText() {
  struct ModeLine {
    Modes mode;
    std::string_view help;
  };
  constexpr ModeLine ModeLines[] = {
      {InWindow, "play in a window"},
      {InHeadless, "run without a window on the game clock"},
      {InVerify,
       "replay a demo without a window and check its\nresults (exit 4 when they disagree)"},
      {InReplayLink, "print a link to the page that plays the demo\n(default base: index.html)"},
      {InSubmit,
       "send a demo to the world Hall of Fame, signed\nwith the player's key (made the "
       "first time),\nand print its verified results and ranks\n(server by "
       "default: " COILRUSH_WORLD_URL ")"},
      {InExportKey, "write the player's key to FILE, to take it to\nanother machine"},
      {InImportKey,
       "keep the key in FILE as the player's key (the\nkey before it goes to key.old)"},
  };
  std::string out = "Usage:\n";
  // A mode's line: what chooses it, what it needs, and its other options that have no line
  // of their own; then its options that have one.
  for (const ModeLine& mode : ModeLines) {
    std::string words = "coilrush";
    for (const Role role : {Role::Chooses, Role::Needed}) {
      for (const Option& option : Options) {
        // Appended in two parts: GCC 12 at -O3 takes " " + a temporary string for an
        // overlapping copy (-Wrestrict) and fails the Release build.
        if (option.role == role && option.modes == mode.mode) {
          words += ' ';
          words += Spelled(option);
        }
      }
    }
    for (const Option& option : Options) {
      if (option.role == Role::Option && option.modes == mode.mode && option.help.empty()) {
        words += " [" + Spelled(option) + "]";
      }
    }
    AddUsage(out, words, mode.help);
    for (const Option& option : Options) {
      if (option.modes == mode.mode && !option.help.empty()) {
        AddUsage(out, "coilrush " + Spelled(option), option.help);
      }
    }
  }
  std::string others = "coilrush";
  for (const Option& option : Options) {
    if (option.role == Role::Chooses && option.modes == 0) {
      for (const std::string_view name : {option.alias, option.name}) {
        if (!name.empty()) others += (others == "coilrush" ? " " : " | ") + std::string(name);
      }
    }
  }
  AddUsage(out, others, "");
  out +=
      "A DEMO is a demo file or a replay link (URL#demo=... or just #demo=...). The\n"
      "window keeps every session in replays/ (the last 100, and every one that entered\n"
      "the Hall of Fame); --verify and --replay-link take the seed and date from the\n"
      "demo.\n"
      "Options for any mode:\n";
  for (const Option& option : Options) {
    if (option.role == Role::Option && (option.modes & (option.modes - 1)) != 0) {
      AddUsage(out, Spelled(option), option.help);
    }
  }
  out +=
      "  (Relative file names count from the folder the game runs in.)\n"
      "For testing only:\n";
  for (const Option& option : Options) {
    if (option.role == Role::Testing) AddUsage(out, Spelled(option), option.help);
  }
  return out;
}
