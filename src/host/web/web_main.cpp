// The program entry of the browser build. The page (web/coilrush.js) turns its parameters
// into a command line: --script FILE or --playback FILE (the fetched ?script= or ?demo=),
// --seed N, --date Y-M-D. Anything wrong is shown in the page instead of a blank canvas.
#include <emscripten.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "host/script.h"
#include "host/web/web_host.h"
#include "pc/host.h"
#include "shell/program.h"

namespace {

// clang-format off
EM_JS(void, PageFail, (const char* text), { CoilrushPage.fail(UTF8ToString(text)); });
// clang-format on

struct WebOptions {
  WebRunMode mode = WebRunMode::Play;
  std::string runFile;
  std::optional<std::uint32_t> seed;
  std::optional<CalendarDate> date;
};

bool ParseOptions(int argc, char** argv, WebOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) {
      error = "missing value after " + std::string(option);
      return false;
    }
    const std::string_view value = argv[++i];
    if (option == "--script" || option == "--playback") {
      options.mode = option == "--script" ? WebRunMode::Script : WebRunMode::Demo;
      options.runFile = value;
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
  return true;
}

void Refuse(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  PageFail(text.c_str());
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
  if (options.mode != WebRunMode::Play && !LoadScript(options.runFile, kind, script, error)) {
    Refuse("The " + std::string(ScriptKindName(kind)) + " cannot be run, nothing was started.\n" +
           error);
    return 2;
  }
  // The page's ?seed= and ?date= win over the script's own lines.
  ServiceOptions services;
  services.seed = options.seed ? options.seed : script.seed;
  services.date = options.date ? options.date : script.date;
  // Lives until the program ends: RunProgram never returns.
  static WebHost host(options.mode, std::move(script));
  StartServices(&host, services);
  RunProgram();
}
