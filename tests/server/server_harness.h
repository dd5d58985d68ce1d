// What the server's tests share: a real coilrush-server started on a free loopback port,
// on a back end of its store, an HTTP client, and demos the session bot plays.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace server_testing {

// A store the server can run on. The API's tests run on each of BackEnds(), unchanged.
struct BackEnd {
  std::string name;
  // Why this machine cannot test it (its server is not installed), or empty.
  std::string (*missing)();
  // The options that put a server's store in (or under) the scratch folder.
  std::vector<std::string> (*options)(const std::string& scratch);
  // The store's own check of its files, with no server running: true when it finds them
  // sound, else false with its report.
  bool (*integrity)(const std::string& scratch, std::string& report);
};
const std::vector<BackEnd>& BackEnds();
// The PostgreSQL back end alone.
const BackEnd& PostgresBackEnd();
// The URL of the PostgreSQL database the back end's options give a scratch folder.
std::string PostgresDatabaseOf(const std::string& scratch);
// A store named in full by the options a test gives the server (--database URL of a
// PostgreSQL of the test's own).
const BackEnd& GivenStore();

class TestPostgres;
// The PostgreSQL store's checks on `database`: PostgreSQL's check of every index against
// its table, the boards' counts against their games, every session with its games and
// demo. True when all hold, else false with the report.
bool PostgresStoreIsSound(const TestPostgres& postgres, const std::string& database,
                          std::string& report);
void PrintTo(const BackEnd& backEnd, std::ostream* out);

struct Response {
  int status = 0;                              // 0: no answer (the connection failed or closed)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& name) const;
};

struct Request {
  std::string method = "GET";
  std::string target = "/";
  std::string body;
  std::map<std::string, std::string> headers;
};

// One request on a connection of its own, answered within `timeout`.
Response Send(std::uint16_t port, const Request& request,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(60'000));
Response Get(std::uint16_t port, const std::string& target);
// POST /api/v1/submissions with {"name": name, "demo": demo}.
Response Submit(std::uint16_t port, const std::string& name, const std::string& demo);

class ServerProcess {
 public:
  // Starts the server on 127.0.0.1, port 0, with the back end's options and `extra`; its
  // standard error goes to a log file in `scratch`. Fails the test when it does not say
  // where it listens within a minute.
  ServerProcess(const BackEnd& backEnd, const std::string& scratch,
                const std::vector<std::string>& extra = {});
  ~ServerProcess();  // SIGKILL if it still runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // True while the process runs.
  bool Running();
  // Sends the signal and waits for the end: the exit code, or 128 + the signal.
  int Stop(int signal);
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string log_;
};

// A session of the bot as a demo's text: SEED (or daily:Y-M-D), speed, minutes.
std::string BotDemo(const std::string& seed, int speed, int minutes,
                    const std::string& end = "quit");
// The UTC day `offset` days from today, YYYY-MM-DD.
std::string UtcDayFromToday(int offset);
// The demo's text unpacked from a replay link.
std::string LinkDemo(const std::string& link);
std::string ReplayLinkOf(const std::string& demo);

}  // namespace server_testing
