// The program entry of the browser build. The page (web/page/contract.js) turns its
// parameters into a command line: --script FILE or --playback FILE (the fetched ?script=
// or ?demo=), --link FILE (a file holding the fragment of a replay link), --seed N, --date
// Y-M-D, --daily (the day's daily game, ?daily). Anything wrong is shown in the page
// instead of a blank canvas. Play is recorded as a replay in the page's storage.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "halloffame/score_file.h"
#include "host/replay/daily_game.h"
#include "host/replay/replay_link.h"
#include "host/replay/replay_notes.h"
#include "host/replay/script.h"
#include "host/replay/session_recorder.h"
#include "host/values.h"
#include "host/web/web_host.h"
#include "host/web/web_replays.h"
#include "pc/files.h"
#include "pc/host.h"
#include "shell/program.h"

namespace {

// clang-format off
EM_JS(void, PageFail, (const char* text), { CoilrushPage.fail(UTF8ToString(text)); });
EM_JS(void, PageDaily, (const char* day), { CoilrushPage.daily(UTF8ToString(day)); });
// clang-format on

struct WebOptions {
  WebRunMode mode = WebRunMode::Play;
  std::string runFile;
  bool runFileIsLink = false;  // it holds a replay link, not a demo
  std::optional<std::uint32_t> seed;
  std::optional<CalendarDate> date;
  bool daily = false;
};

bool ParseOptions(int argc, char** argv, WebOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--daily") {
      options.daily = true;
      continue;
    }
    if (i + 1 >= argc) {
      error = "missing value after " + std::string(option);
      return false;
    }
    const std::string_view value = argv[++i];
    if (option == "--script" || option == "--playback" || option == "--link") {
      options.mode = option == "--script" ? WebRunMode::Script : WebRunMode::Demo;
      options.runFile = value;
      options.runFileIsLink = option == "--link";
    } else if (option == "--seed") {
      options.seed = ParseUint32(value);
      if (!options.seed) {
        error = "seed=" + std::string(value) +
                (IsDecimalDigits(value) ? ": the seed is out of range (0 to 4294967295)"
                                        : ": the seed must be a number from 0 to 4294967295");
        return false;
      }
    } else if (option == "--date") {
      options.date = ParseDate(value);
      if (!options.date) {
        error = "date=" + std::string(value) +
                ": the date must be written Y-M-D, from 1980-01-01 to 2099-12-31";
        return false;
      }
    } else {
      error = "unknown option " + std::string(option);
      return false;
    }
  }
  // The daily game is the day's seed and date, and it is played, not replayed.
  if (options.daily && (options.seed || options.date)) {
    error = std::string("daily cannot be used with ") + (options.seed ? "seed" : "date");
    return false;
  }
  if (options.daily && options.mode != WebRunMode::Play) {
    error = std::string("daily cannot be used with ") +
            (options.mode == WebRunMode::Script ? "script" : "a replay");
    return false;
  }
  return true;
}

void Refuse(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  PageFail(text.c_str());
}

// A demo replays against the Hall of Fame it was recorded with (its table notes; none:
// the fresh table). The page runs a demo in a folder of its own in memory, so the
// player's table is neither read nor written. `isLink`: the file holds a replay link.
bool LoadDemo(const std::string& path, bool isLink, Script& demo, std::string& error) {
  std::string text, reason;
  if (!ReadRegularFile(path, text, reason)) {
    error = "coilrush: cannot read the demo " + path + ": " + reason;
    return false;
  }
  if (isLink) {
    std::string link = std::move(text);
    if (!DecodeReplayLink(link, text, error)) return false;
  }
  ReplayNotes notes;
  if (!ParseDemo(text, demo, notes, error)) {
    return false;
  }
  if (!notes.table) return true;
  const std::string table = ScoreFileOfTable(*notes.table);
  if (!ReplaceFileContent(ScoreFileName,
                          {reinterpret_cast<const std::uint8_t*>(table.data()), table.size()})) {
    error = "coilrush: cannot write the demo's Hall of Fame";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  WebOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    Refuse("COILRUSH cannot start: " + error + ".");
    return 2;
  }
  Script script;
  const ScriptKind kind = options.mode == WebRunMode::Demo ? ScriptKind::Demo : ScriptKind::Script;
  // The file is the page's own copy of the ?script= address: its lines are the script's.
  const bool loaded =
      options.mode == WebRunMode::Play ||
      (options.mode == WebRunMode::Demo
           ? LoadDemo(options.runFile, options.runFileIsLink, script, error)
           : LoadScript(options.runFile, kind, script, error, ScriptKindName(kind)));
  if (!loaded && options.runFileIsLink && error.starts_with("the replay link")) {
    // What is wrong with the link itself, as a sentence.
    error[0] = 'T';
    Refuse(error + ".");
    return 2;
  }
  if (!loaded) {
    Refuse("The " + std::string(ScriptKindName(kind)) + " cannot be run, nothing was started.\n" +
           error);
    return 2;
  }
  // The page's ?seed= and ?date= win over the script's own lines.
  ServiceOptions services;
  services.seed = options.seed ? options.seed : script.seed;
  services.date = options.date ? options.date : script.date;
  // Every session of play is kept as a replay. A replay must play the same game: the seed
  // and the date it writes are fixed for the session.
  std::unique_ptr<SessionRecorder> recorder;
  if (options.daily) {
    // The browser's clock gives the day (UTC), as the window's --daily takes it; past
    // 2099 the game holds no date, and the last day it knows stands for them.
    const std::optional<CalendarDate> today = UtcDay(std::time(nullptr));
    const DailyGame game = DailyGameOf(today ? *today : *ParseDate("2099-12-31"));
    services.seed = game.seed;
    services.date = game.date;
    PageDaily(DayText(game.date).c_str());
  }
  if (options.mode == WebRunMode::Play) {
    if (!services.seed) services.seed = TimeOfDaySeed();
    if (!services.date) {
      StartServices(nullptr, ServiceOptions{});
      services.date = GetCalendarDate();
    }
    recorder = std::make_unique<SessionRecorder>(MakePageReplaySink(std::time(nullptr)),
                                                 *services.seed, services.date, options.daily);
  }
  // Lives until the program ends: RunProgram never returns.
  static WebHost host(options.mode, std::move(script), std::move(recorder));
  StartServices(&host, services);
  RunProgram();
}
