/*
 * Turns the server's command line into a ServerOptions value and prints the usage text. Both jobs
 * work from one static table, in which an entry holds an option's name, value form, help and a
 * function that checks the value and stores it. ParseServerOptions looks up each argument's entry,
 * finds its value, lets that function fill a local copy, and hands the copy to the caller only if
 * everything passed. The mode is the one field that several options compete for, so the parser
 * settles their precedence itself. ServerUsageText lays the same entries out in two columns.
 */
#include "host/server/server_options.h"

#include <charconv>
#include <functional>
#include <optional>
#include <vector>

#include "host/server/postgres_storage.h"
#include "host/server/submission.h"
#include "host/values.h"

namespace {

// A whole number from `low` to `high`.
bool Number(std::string_view text, std::uint64_t low, std::uint64_t high, std::uint64_t& value) {
  // The emptiness test has to come first, as front() needs a character to look at.
  if (text.empty() || text.front() == '+') return false;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "80x" stops at the x and is refused. A number too large for 64
  // bits gives an error code, and one outside the bounds fails here although `value` has already
  // been written, so callers use `value` only after true.
  return result == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// ADDRESS:PORT, [IPV6]:PORT or PORT alone (on the loopback address).
bool ListenAddress(std::string_view text, ServerOptions& options) {
  // Both fields of `options` are written only after the port has passed, so a refused text changes
  // neither.
  std::string_view host;
  std::string_view port = text;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    // For "[::1]:8080" the bracket closes at index 4, so the host is the three characters from
    // index 1, "::1", and the port starts at index 6, after the bracket and its colon.
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // The split was at the last colon, so a colon left in the host means an IPv6 address without
    // brackets. "::1:8080" is refused, because where the address ends and the port begins would be
    // ambiguous.
    if (host.find(':') != std::string_view::npos) return false;
  }
  std::uint64_t number = 0;
  if (!Number(port, 0, 65535, number)) return false;
  // With no host, as in "8080" or ":8080", the address already in `options` stays, which is the
  // loopback default.
  if (!host.empty()) options.listenAddress = std::string(host);
  options.listenPort = static_cast<std::uint16_t>(number);
  return true;
}

// One row of the table. `value` decides how the parser treats the option: when it is empty the
// option is a flag, and `take` is not called, which is why the flags' rows can hold a null
// function there.
struct Option {
  std::string_view name;
  std::string_view value;  // what it takes, as the usage shows it; empty for a flag
  std::string_view help;
  // Takes the value; false when it is not one this option takes.
  std::function<bool(std::string_view, ServerOptions&)> take;
};

// Makes the `take` function for a whole-number field. `high` must fit in T, since the number is
// narrowed by a plain cast after the range check.
template <typename T>
std::function<bool(std::string_view, ServerOptions&)> Whole(T ServerOptions::*field,
                                                            std::uint64_t low, std::uint64_t high) {
  // Captures by copy, because the function is kept in the table long after this call's parameters
  // are gone.
  return [=](std::string_view text, ServerOptions& options) {
    std::uint64_t value = 0;
    if (!Number(text, low, high, value)) return false;
    options.*field = static_cast<T>(value);
    return true;
  };
}

// The same as Whole for a duration field; the bounds are in milliseconds, so 3'600'000 allows up
// to an hour.
std::function<bool(std::string_view, ServerOptions&)> Millis(
    std::chrono::milliseconds ServerOptions::*field, std::uint64_t low, std::uint64_t high) {
  return [=](std::string_view text, ServerOptions& options) {
    std::uint64_t value = 0;
    if (!Number(text, low, high, value)) return false;
    options.*field = std::chrono::milliseconds(static_cast<long long>(value));
    return true;
  };
}

const std::vector<Option>& Options() {
  // Built on the first call and kept until the program ends, so the parser can hold pointers to
  // its rows. The order of the rows is the order of the usage text. The row for --config makes the
  // name known and documents it, while its function stores nothing.
  static const std::vector<Option> options = {
      {"--config", "FILE",
       "read options from FILE, one \"name = value\" a line; the command line's win",
       [](std::string_view, ServerOptions&) { return true; }},
      {"--data", "DIR", "the folder of the SQLite database, made if missing",
       [](std::string_view text, ServerOptions& o) {
         o.dataDir = text;
         return true;
       }},
      {"--database", "URL",
       "a PostgreSQL database that several servers may share instead: "
       "postgresql://[USER@]HOST[:PORT]/DATABASE",
       [](std::string_view text, ServerOptions& o) {
         std::string error;
         // The specific reason is dropped here: the parser words its own message from the option's
         // help.
         if (!CheckPostgresUrl(text, error)) return false;
         o.database = text;
         return true;
       }},
      {"--listen", "[ADDRESS:]PORT",
       "where to take connections (default 127.0.0.1:8080; [::1]:PORT for IPv6, port 0 for "
       "any free one)",
       ListenAddress},
      {"--web", "DIR", "the game's web bundle, served under /play/ (default: the build's)",
       [](std::string_view text, ServerOptions& o) {
         o.webDir = text;
         return true;
       }},
      {"--workers", "N", "threads that replay submissions (default: one per processor)",
       Whole(&ServerOptions::workers, 1, 256)},
      {"--io-threads", "N", "threads that serve connections (default 1)",
       Whole(&ServerOptions::ioThreads, 1, 64)},
      {"--queue", "N", "submissions waiting to be replayed at most; more get 503 (default 64)",
       Whole(&ServerOptions::queueLength, 1, 100000)},
      {"--max-body", "BYTES", "the largest request body; a larger one gets 413 (default 1048576)",
       Whole(&ServerOptions::maxBodyBytes, 1024, 64u * 1024 * 1024)},
      {"--max-demo", "BYTES",
       "the largest demo, once a replay link is unpacked; a larger one gets 413 (default 2097152)",
       Whole(&ServerOptions::maxDemoBytes, 1024, 16u * 1024 * 1024)},
      {"--max-header", "BYTES", "the largest request header; a larger one gets 431 (default 8192)",
       Whole(&ServerOptions::maxHeaderBytes, 1024, 1024 * 1024)},
      {"--request-time", "MS",
       "the time a request may take to arrive, and a connection may stay idle (default 10000)",
       Millis(&ServerOptions::requestTime, 100, 3'600'000)},
      {"--max-connections", "N", "connections open at once; more get 503 (default 1000)",
       Whole(&ServerOptions::maxConnections, 1, 1'000'000)},
      {"--max-uploads", "N",
       "submissions arriving at once (their bodies in memory); more get 503 (default 64)",
       Whole(&ServerOptions::maxUploads, 1, 100000)},
      {"--submissions-per-minute", "N",
       "submissions taken from one client address a minute; more get 429 (default 6)",
       Whole(&ServerOptions::submissionsPerMinute, 1, 1'000'000)},
      {"--burst", "N", "submissions one address may send at once before that (default 10)",
       Whole(&ServerOptions::submissionBurst, 1, 1'000'000)},
      {"--max-replay-steps", "N",
       "clock steps a replay may take; a demo that needs more is refused (default 100000000)",
       Whole(&ServerOptions::maxReplaySteps, 1000, 4'000'000'000ULL)},
      {"--max-replay-ms", "MS", "time a replay may take on this machine (default 5000)",
       Millis(&ServerOptions::maxReplayTime, 10, 600'000)},
      {"--cors-origin", "ORIGIN",
       "a site whose pages may use the API, such as https://coilrush.github.io (default none)",
       [](std::string_view text, ServerOptions& o) {
         for (const char c : text) {
           // The cast matters where char is signed: without it a byte above 127 would be negative
           // and count as less than a space. Control characters, spaces, DEL and commas are
           // refused, so the value cannot be a list.
           if (static_cast<unsigned char>(c) <= ' ' || c == 127 || c == ',') return false;
         }
         if (!text.starts_with("http://") && !text.starts_with("https://")) return false;
         o.corsOrigin = text;
         return true;
       }},
      {"--trusted-proxy", "ADDRESS[/BITS],...",
       "reverse proxies in front of the server: a submission that comes through one is limited "
       "by the client address the proxy gives in X-Forwarded-For (default none)",
       [](std::string_view text, ServerOptions& o) { return o.trustedProxies.Parse(text); }},
      {"--pretend-today", "Y-M-D",
       "for testing only: the server takes noon UTC of that day for the time",
       [](std::string_view text, ServerOptions& o) {
         if (!ParseDate(text)) return false;
         o.pretendToday = text;
         return true;
       }},
      {"--remove", "ID",
       "remove the session ID (24 hex digits) from every board, record it in the audit log, "
       "and end",
       [](std::string_view text, ServerOptions& o) {
         if (!IsSessionId(text)) return false;
         // The mode is set together with the ID it applies to; the parser reads the mode
         // afterwards to notice a second moderation option.
         o.mode = ServerOptions::Mode::RemoveSession;
         o.moderated = text;
         return true;
       }},
      {"--release-name", "NAME",
       "free the name from the player's key that holds it (its sessions stay), record it in "
       "the audit log, and end",
       [](std::string_view text, ServerOptions& o) {
         std::string error;
         const std::optional<std::string> name = BoardName(text, error);
         if (!name) return false;
         o.mode = ServerOptions::Mode::ReleaseName;
         // Stores the form BoardName returned, not the text as typed, so that it can match the
         // name as the store holds it.
         o.moderated = *name;
         return true;
       }},
      {"--help", "", "print this help", nullptr},
      {"--version", "", "print the version", nullptr},
  };
  return options;
}

}  // namespace

bool ParseServerOptions(std::span<const std::string_view> args, ServerOptions& options,
                        std::string& error) {
  // Filled apart from `options`, so a failure at any argument leaves the caller's value as it was.
  // It starts from the defaults, so whatever `options` held before is replaced on success, not
  // merged.
  ServerOptions parsed;
  std::vector<std::string_view> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string_view> inlineValue;
    if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != name.npos) {
      inlineValue = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const Option* option = nullptr;
    for (const Option& candidate : Options()) {
      if (candidate.name == name) option = &candidate;
    }
    if (option == nullptr) {
      error = "unknown option " + std::string(args[i]);
      return false;
    }
    // Compares names with any "=value" already cut off, so "--workers 2 --workers=4" is caught as
    // a repeat.
    for (const std::string_view earlier : seen) {
      if (earlier == name) {
        error = std::string(name) + " given twice";
        return false;
      }
    }
    seen.push_back(name);
    if (option->value.empty()) {
      if (inlineValue) {
        error = std::string(name) + " takes no value";
        return false;
      }
      // Help beats version in either order: "--version --help" overwrites the mode here, and
      // "--help --version" fails the test below. Either one also replaces a moderation mode set
      // earlier.
      if (name == "--help") parsed.mode = ServerOptions::Mode::Help;
      if (name == "--version" && parsed.mode != ServerOptions::Mode::Help) {
        parsed.mode = ServerOptions::Mode::Version;
      }
      continue;
    }
    std::string_view value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value whatever it looks like, and the index moves past
      // it so that it is not read as an option: "--data --web" names a folder "--web".
      value = args[++i];
    } else {
      error = std::string(name) + " needs " + std::string(option->value);
      return false;
    }
    const bool moderation = name == "--remove" || name == "--release-name";
    // Any mode other than these three was set by an earlier --remove or --release-name, and one
    // run makes one moderator's change.
    if (moderation && parsed.mode != ServerOptions::Mode::Serve &&
        parsed.mode != ServerOptions::Mode::Help && parsed.mode != ServerOptions::Mode::Version) {
      error = "--remove and --release-name cannot be used together";
      return false;
    }
    // The moderation options overwrite the mode when they take their value, so the earlier one is
    // kept to be put back below.
    const ServerOptions::Mode before = parsed.mode;
    if (moderation) parsed.mode = ServerOptions::Mode::Serve;
    // An empty value, as in "--data=", is refused before `take` sees it. The test for a missing
    // store below relies on this: an empty dataDir or database there means the option was not
    // given.
    if (value.empty() || !option->take(value, parsed)) {
      error = std::string(name) + " needs " + std::string(option->value) + " (" +
              std::string(option->help) + ")";
      // A database's URL may hold its password: it is not repeated into a log.
      if (name != "--database") error += ", not \"" + std::string(value) + "\"";
      return false;
    }
    // Help or version asked for before a moderation option still wins, so "--help --remove ID"
    // prints the help and removes nothing, though the ID is still checked.
    if (moderation &&
        (before == ServerOptions::Mode::Help || before == ServerOptions::Mode::Version)) {
      parsed.mode = before;
    }
  }
  // Help and version touch no store, so only the other modes need one.
  if ((parsed.mode == ServerOptions::Mode::Serve ||
       parsed.mode == ServerOptions::Mode::RemoveSession ||
       parsed.mode == ServerOptions::Mode::ReleaseName) &&
      parsed.dataDir.empty() && parsed.database.empty()) {
    error = "--data DIR or --database URL is needed: where the boards are kept";
    return false;
  }
  options = parsed;
  return true;
}

std::string ServerUsageText() {
  std::string text =
      "Usage:\n"
      "  coilrush-server --data DIR | --database URL [OPTION...]\n"
      "                                  serve the world Hall of Fame: submitted demos are\n"
      "                                  replayed and ranked, the boards and the game's page\n"
      "                                  are served over HTTP\n"
      "  coilrush-server --data DIR | --database URL --remove ID | --release-name NAME\n"
      "                                  a moderator's change to the store, recorded in its\n"
      "                                  audit log (DIR/audit.log, or the database's audit\n"
      "                                  table)\n"
      "  coilrush-server --help | --version\n"
      "Options:\n";
  for (const Option& option : Options()) {
    std::string left = "  ";
    left += option.name;
    if (!option.value.empty()) {
      left += ' ';
      left += option.value;
    }
    // Help starts at column 34 and lines aim to end by column 86, which leaves 52 characters of
    // help on each line.
    constexpr std::size_t Column = 34;
    constexpr std::size_t Width = 86;
    std::string help(option.help);
    // "  --submissions-per-minute N" has 28 characters and gets 6 spaces. The fallback of 1 keeps
    // the unsigned subtraction from wrapping when the left part is too wide.
    std::size_t pad = left.size() < Column ? Column - left.size() : 1;
    std::string line = left + std::string(pad, ' ');
    // A left part that reaches the help column stands on a line of its own: "  --trusted-proxy
    // ADDRESS[/BITS],..." has 36 characters.
    if (left.size() >= Column) {
      text += left + "\n";
      line = std::string(Column, ' ');
    }
    // The help wrapped at word ends.
    std::size_t at = 0;
    while (at < help.size()) {
      std::size_t room = Width - line.size();
      // Takes the rest if it fits, or else breaks at the last space within reach. A space exactly
      // at `at + room` counts, since the text before it fills the line without the space.
      std::size_t end = help.size() - at <= room ? help.size() : help.rfind(' ', at + room);
      // No space after `at` within reach means a single word wider than the room. It is left whole
      // and runs past the width up to the next space, or to the end of the help.
      if (end == std::string::npos || end <= at) end = help.find(' ', at + room);
      if (end == std::string::npos) end = help.size();
      line += help.substr(at, end - at);
      text += line + "\n";
      line = std::string(Column, ' ');
      // Skips the space the line was broken at. `at` grows on each pass, so the loop ends.
      at = end < help.size() ? end + 1 : end;
    }
  }
  return text;
}
