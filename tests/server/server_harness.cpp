/*
 * Runs the real server as a child process and talks to it over loopback HTTP, so tests see what a
 * client would. A BackEnd's function pointers say whether a store can be tested here, which
 * options place it and whether its data is consistent; ServerProcess puts those options on the
 * command line and reads the chosen port from the log, and Send and its shortcuts take that port.
 * The scratch path ties the parts together: the SQLite folder, the PostgreSQL database name and
 * the server logs all derive from it. Stop the server before asking for an integrity check.
 */
#include "server/server_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/replay/daily_game.h"
#include "host/replay/replay_link.h"
#include "server/test_postgres.h"
#include "support/test_support.h"

extern char** environ;

namespace server_testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

std::vector<std::string> SqliteOptions(const std::string& scratch) {
  return {"--data", scratch + "/data"};
}

bool SqliteIntegrity(const std::string& scratch, std::string& report) {
  sqlite3* db = nullptr;
  const std::string file = scratch + "/data/hall-of-fame.sqlite";
  // Read-only mode keeps the check from creating an empty database when the file is missing.
  // SQLite usually hands back a handle even when opening fails, so the error path closes it too.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    report = "cannot open " + file;
    sqlite3_close(db);
    return false;
  }
  report.clear();
  // Besides SQLite's own checks, the counts of the boards must be those of their games:
  // each query gives a row for every count that is not.
  for (const char* check :
       {"PRAGMA integrity_check", "PRAGMA foreign_key_check",
        "SELECT 'points ' || points FROM (SELECT points, count(*) AS n FROM games WHERE points > 0"
        " GROUP BY points) FULL JOIN point_counts USING (points)"
        " WHERE n IS NOT games",
        "SELECT 'bucket ' || bucket FROM (SELECT points / 256 AS bucket, count(*) AS n FROM games"
        " WHERE points > 0 GROUP BY points / 256) FULL JOIN point_buckets USING (bucket)"
        " WHERE n IS NOT games"}) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, check, -1, &statement, nullptr);
    // A statement that does not compile leaves the pointer null, so this loop ends at once and the
    // connection's error code below reports the failure. The count queries compare with IS NOT,
    // which treats NULL as a value: a count without games, or games without a count, also gives a
    // row.
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      const std::string line = text != nullptr ? text : "(null)";
      if (line != "ok") report += std::string(check) + ": " + line + "\n";
    }
    if (sqlite3_errcode(db) != SQLITE_OK && sqlite3_errcode(db) != SQLITE_DONE &&
        sqlite3_errcode(db) != SQLITE_ROW) {
      report += std::string(check) + ": " + sqlite3_errmsg(db) + "\n";
    }
    // Each statement must be finalized before the close below, because sqlite3_close refuses a
    // connection that still has open statements.
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return report.empty();
}

std::string NothingMissing() {
  return {};
}

std::string PostgresMissing() {
  if (!TestPostgres::BinDir().empty()) return {};
  return "PostgreSQL is not installed here (Debian's postgresql package): the PostgreSQL store "
         "is not tested";
}

// Each scratch folder has a database of its own on the process's PostgreSQL.
std::string DatabaseName(const std::string& scratch) {
  // A 64-bit FNV-1a hash of the path. It depends on nothing but the path, so the options given to
  // a server and the later integrity check arrive at the same database without sharing any state.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : scratch) {
    // The cast matters where char is signed: a byte above 0x7f would otherwise be sign-extended
    // and flip the upper bits of the hash as well.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  static constexpr char Hex[] = "0123456789abcdef";
  std::string name = "hof_";
  // Goes from the top four bits down to the lowest, so leading zeros are kept: 16 digits after
  // "hof_", 20 characters in all, in lower case, which PostgreSQL accepts as a name without
  // quotes.
  for (int shift = 60; shift >= 0; shift -= 4) name += Hex[(hash >> shift) & 15];
  return name;
}

std::vector<std::string> PostgresOptions(const std::string& scratch) {
  return {"--database", PostgresDatabaseOf(scratch)};
}

bool PostgresIntegrity(const std::string& scratch, std::string& report) {
  std::string why;
  TestPostgres* postgres = SharedPostgres(why);
  if (postgres == nullptr) {
    report = why;
    return false;
  }
  return PostgresStoreIsSound(*postgres, DatabaseName(scratch), report);
}

std::vector<std::string> NoOptions(const std::string&) {
  return {};
}

// Answers false on purpose: a test that asks this back end for a check fails with the reason
// instead of passing unchecked.
bool NoCheck(const std::string&, std::string& report) {
  report = "the test checks its own store";
  return false;
}

}  // namespace

const BackEnd& PostgresBackEnd() {
  static const BackEnd backEnd = {"postgresql", PostgresMissing, PostgresOptions,
                                  PostgresIntegrity};
  return backEnd;
}

// A failure is recorded in the running test, but a string is still returned. Without a PostgreSQL
// that is a well-formed URL on loopback port 1, so the caller can go on building its command line.
std::string PostgresDatabaseOf(const std::string& scratch) {
  std::string why;
  TestPostgres* postgres = SharedPostgres(why);
  if (postgres == nullptr) {
    ADD_FAILURE() << why;
    return "postgresql://127.0.0.1:1/unavailable";
  }
  const std::string url = postgres->Database(DatabaseName(scratch));
  if (url.empty()) ADD_FAILURE() << "cannot make a database for " << scratch;
  return url;
}

bool PostgresStoreIsSound(const TestPostgres& postgres, const std::string& database,
                          std::string& report) {
  report.clear();
  std::string error;
  // PostgreSQL's own check of every B-tree index against its table, then the boards'
  // counts against their games, and each session whole: each query gives a row for
  // whatever is not so.
  if (!postgres.Execute(database,
                        "CREATE EXTENSION IF NOT EXISTS amcheck;"
                        " SELECT bt_index_check(c.oid, true) FROM pg_index i"
                        " JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_am a ON a.oid = c.relam"
                        " WHERE a.amname = 'btree' AND c.relnamespace = 'public'::regnamespace",
                        error)) {
    report += "the indexes' check: " + error;
  }
  // A side missing from the FULL JOIN counts as zero here, so a leftover counter row of 0 without
  // games is accepted, whereas the SQLite queries would report it. Two games of 300 points need a
  // count of 2 for 300 and add 2 to bucket 1, since 300 / 256 is 1.
  for (const char* check :
       {"SELECT 'points ' || coalesce(points, -1) FROM (SELECT points, count(*) AS n FROM games"
        " WHERE points > 0 GROUP BY points) x FULL JOIN point_counts USING (points)"
        " WHERE coalesce(n, 0) <> coalesce(games, 0)",
        "SELECT 'bucket ' || coalesce(bucket, -1) FROM (SELECT points / 256 AS bucket,"
        " count(*) AS n FROM games WHERE points > 0 GROUP BY points / 256) x FULL JOIN "
        "point_buckets"
        " USING (bucket) WHERE coalesce(n, 0) <> coalesce(games, 0)",
        "SELECT 'daily points ' || day || ' ' || points FROM"
        " (SELECT daily AS day, points, count(*) AS n FROM games WHERE daily IS NOT NULL"
        " AND points > 0 GROUP BY daily, points) x FULL JOIN daily_point_counts USING (day, points)"
        " WHERE coalesce(n, 0) <> coalesce(games, 0)",
        "SELECT 'daily bucket ' || day || ' ' || bucket FROM (SELECT daily AS day,"
        " points / 256 AS bucket, count(*) AS n FROM games WHERE daily IS NOT NULL AND points > 0"
        " GROUP BY daily, points / 256) x FULL JOIN daily_point_buckets USING (day, bucket)"
        " WHERE coalesce(n, 0) <> coalesce(games, 0)",
        "SELECT 'no demo for ' || s.id FROM sessions s LEFT JOIN demos d ON d.session = s.seq"
        " WHERE d.session IS NULL",
        "SELECT 'no games for ' || s.id FROM sessions s"
        " WHERE NOT EXISTS (SELECT 1 FROM games g WHERE g.session = s.seq)"}) {
    for (const std::string& row : postgres.Query(database, check, error)) {
      report += std::string(check) + ": " + row + "\n";
    }
    if (!error.empty()) report += std::string(check) + ": " + error + "\n";
  }
  return report.empty();
}

const BackEnd& GivenStore() {
  static const BackEnd backEnd = {"given", NothingMissing, NoOptions, NoCheck};
  return backEnd;
}

const std::vector<BackEnd>& BackEnds() {
  static const std::vector<BackEnd> backEnds = {
      {"sqlite", NothingMissing, SqliteOptions, SqliteIntegrity}, PostgresBackEnd()};
  return backEnds;
}

void PrintTo(const BackEnd& backEnd, std::ostream* out) {
  *out << backEnd.name;
}

// Expects the name in lower case, as Send stores it. An absent header and an empty one both give
// the empty string.
std::string Response::Header(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

// Uses blocking calls throughout, so the io_context is never run. Whatever throws inside the try,
// from a refused connection to a reply cut short, comes back as status 0, so callers compare
// statuses and need no handler.
Response Send(std::uint16_t port, const Request& request, std::chrono::milliseconds timeout) {
  Response response;
  try {
    asio::io_context context;
    beast::tcp_stream stream(context);
    stream.expires_after(timeout);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> message{http::string_to_verb(request.method), request.target,
                                             11};
    message.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : request.headers) message.set(name, value);
    message.body() = request.body;
    // Sets Content-Length from the body, so it has to follow the assignment above. An empty POST
    // gets it too, as an explicit length of 0.
    if (!request.body.empty() || request.method == "POST") message.prepare_payload();
    http::write(stream, message);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises Beast's default limit, which would turn a larger reply into an exception and so into
    // status 0.
    parser.body_limit(64 * 1024 * 1024);
    // A reply to HEAD may announce a Content-Length but carries no body; without this the parser
    // would wait for bytes that never come.
    parser.skip(request.method == "HEAD");
    http::read(stream, buffer, parser);
    const auto& got = parser.get();
    response.status = static_cast<int>(got.result_int());
    for (const auto& field : got) {
      std::string name(field.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // When a header is repeated, the last value replaces the earlier ones.
      response.headers[name] = std::string(field.value());
    }
    response.body = got.body();
  } catch (const std::exception&) {
    response.status = 0;
  }
  return response;
}

Response Get(std::uint16_t port, const std::string& target) {
  Request request;
  request.target = target;
  return Send(port, request);
}

Response Submit(std::uint16_t port, const std::string& name, const std::string& demo) {
  Request request;
  request.method = "POST";
  request.target = "/api/v1/submissions";
  request.headers["Content-Type"] = "application/json";
  // Each inner pair starts with a string, so the braces build an object and not an array. dump()
  // escapes the text but throws on invalid UTF-8, and it does so outside Send's try block.
  request.body = nlohmann::json{{"name", name}, {"demo", demo}}.dump();
  return Send(port, request);
}

ServerProcess::ServerProcess(const BackEnd& backEnd, const std::string& scratch,
                             const std::vector<std::string>& extra) {
  // Numbers the logs across the whole test process. A server restarted in the same folder thus
  // gets a fresh log, and the wait below cannot find the port line of its predecessor. It is a
  // plain int, so construct servers from one thread at a time.
  static int serial = 0;
  std::filesystem::create_directories(scratch);
  log_ = scratch + "/server-" + std::to_string(++serial) + ".log";
  std::vector<std::string> args = {COILRUSH_SERVER_BINARY, "--listen", "127.0.0.1:0"};
  for (const std::string& option : backEnd.options(scratch)) args.push_back(option);
  for (const std::string& option : extra) args.push_back(option);
  // These pointers refer into the strings of args, which must not change from here until the
  // spawn. The closing null ends the list, as exec requires.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << COILRUSH_SERVER_BINARY;
    pid_ = -1;
    return;
  }
  // The line that says where it listens.
  const std::string marker = " on http://127.0.0.1:";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    const std::string log = Log();
    if (const std::size_t at = log.find(marker); at != std::string::npos) {
      // The server was asked for port 0 and reports the one it got. stoi stops at the first
      // character that is not a digit, so text after the port does no harm.
      port_ = static_cast<std::uint16_t>(std::stoi(log.substr(at + marker.size())));
      return;
    }
    int status = 0;
    // WNOHANG gives 0 while the child runs and its pid once it has ended. That call also reaps it,
    // so pid_ is cleared: the number may soon belong to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ADD_FAILURE() << "the server ended at its start:\n" << log;
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Here pid_ stays set and port_ stays 0: the caller can recognise the failed start, and the
  // destructor still kills the process.
  ADD_FAILURE() << "the server did not start within a minute:\n" << Log();
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Stop(SIGKILL);
}

// Finding the process ended also reaps it, which discards its exit status; a later Stop then
// returns -1.
bool ServerProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  return false;
}

int ServerProcess::Stop(int signal) {
  // Also keeps -1 away from kill(), where it would address every process the user may signal.
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  // Waits without a limit, so the signal has to be one that ends the server. An interrupted wait
  // is simply repeated.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell's convention: a server ended by SIGKILL, signal 9, gives 137.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string ServerProcess::Log() const {
  return testing_support::ReadFileBytes(log_);
}

std::string BotDemo(const std::string& seed, int speed, int minutes, const std::string& end) {
  const std::string dir = testing_support::MakeTempDir();
  // The bot writes demo.txt into a temporary folder of this call. A failing bot marks the test as
  // failed, but the function still goes on to read the file.
  const testing_support::RunResult run = testing_support::RunProgramFile(
      COILRUSH_SESSION_BOT, {"demo.txt", seed, std::to_string(speed), std::to_string(minutes), end},
      dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return testing_support::ReadFileBytes(dir + "/demo.txt");
}

std::string UtcDayFromToday(int offset) {
  // Widening the offset before multiplying keeps distant days from overflowing int. UTC has no
  // clock changes, so 86400 seconds always lead to the same time on another day.
  return DayText(*UtcDay(std::time(nullptr) + static_cast<std::time_t>(offset) * 86400));
}

std::string LinkDemo(const std::string& link) {
  std::string text, error;
  EXPECT_TRUE(DecodeReplayLink(link, text, error)) << error;
  return text;
}

std::string ReplayLinkOf(const std::string& demo) {
  std::string link, error;
  EXPECT_TRUE(MakeReplayLink(demo, "https://example.org/play/", link, error)) << error;
  return link;
}

}  // namespace server_testing
