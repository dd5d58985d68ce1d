/*
 * Runs a private PostgreSQL server as a child process and talks to it through libpq. The
 * constructor makes a temporary folder, hands it to an unprivileged user when running as root, has
 * initdb fill it and then starts the server; a step that fails leaves its reason in error_ and
 * pid_ at -1. Spawn starts both programs and WaitFor reaps them, and a pid_ above zero is what
 * marks the server as running. Stop keeps the folder and port_, so Start can bring the same
 * cluster back. Execute and Query open a connection of their own for each call.
 */
#include "server/test_postgres.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/test_support.h"

namespace server_testing {
namespace {

namespace fs = std::filesystem;

// The superuser initdb makes; the tests' servers connect as it.
constexpr const char* User = "coilrush";

// A loopback port nothing listens on now.
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel to pick a free port, which getsockname then reads back. The socket is
  // closed before the return, so another process can take the port in between; Start tries again
  // for that case.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Starts `args` as `uid`/`gid` (when this process is root), its output appended to `log`,
// ended by SIGQUIT (PostgreSQL's immediate shutdown) if this thread ends first.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log, uid_t uid, gid_t gid) {
  // execv wants writable char pointers ended by a null one. They point into `copy`, and both are
  // built before the fork because allocating in the child is not safe when the parent has other
  // threads.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Opened with the parent's rights, so the child can still write to it after giving up root.
  // O_CLOEXEC closes this descriptor at exec, while the copies dup2 puts on stdout and stderr stay
  // open.
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const bool root = ::geteuid() == 0;
  const pid_t pid = ::fork();
  // The groups change before the user, because setuid away from root also gives up the right to
  // change them. WaitFor reports a failure here as 126 and a failed exec as 127.
  if (pid == 0) {
    // Only calls safe between fork and exec from here on.
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(126);
    }
    // After the change of user, which clears it.
    ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out);
  return pid;
}

// Waits up to `limit` for the process to end: its exit status, or -1 when it still runs.
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    // An end by signal gives 128 plus its number: SIGKILL, 9, gives 137. This also reaps the
    // child, so a later call for the same pid fails with ECHILD and returns -2.
    if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (ended < 0 && errno != EINTR) return -2;
    if (std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Closes the connection on every return path. PQfinish is due even when connecting failed, since
// PQconnectdb still hands back an object that holds the error.
struct Connection {
  PGconn* conn = nullptr;
  ~Connection() {
    if (conn != nullptr) PQfinish(conn);
  }
};

}  // namespace

std::string TestPostgres::BinDir() {
  std::string best;
  int bestVersion = -1;
  std::error_code ec;
  // With `ec` passed, a missing folder gives a loop of no turns instead of an exception, and
  // `best` stays empty.
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string version = entry.path().filename().string();
    const fs::path bin = entry.path() / "bin";
    if (::access((bin / "postgres").c_str(), X_OK) != 0 ||
        ::access((bin / "initdb").c_str(), X_OK) != 0) {
      continue;
    }
    // Compared as numbers: as text, "9" would sort above "15".
    const int number = std::atoi(version.c_str());
    if (number > bestVersion) {
      bestVersion = number;
      best = bin.string();
    }
  }
  return best;
}

TestPostgres::TestPostgres() {
  if (BinDir().empty()) {
    error_ = "PostgreSQL is not installed (Debian's postgresql package)";
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "coilrush-pg-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = std::string("cannot make a folder for PostgreSQL: ") + std::strerror(errno);
    return;
  }
  // Set only once mkdtemp has made the folder, so the destructor has nothing to remove after an
  // earlier failure.
  folder_ = pattern;
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      error_ = "running as root, PostgreSQL needs an unprivileged user: there is no nobody";
      return;
    }
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    // mkdtemp makes the folder with mode 0700, so without a new owner nobody could not even enter
    // it.
    if (::chown(folder_.c_str(), uid_, gid_) != 0) {
      error_ = "cannot give " + folder_ + " to nobody: " + std::strerror(errno);
      return;
    }
  }
  if (MakeCluster()) Start();
}

TestPostgres::~TestPostgres() {
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

bool TestPostgres::MakeCluster() {
  const std::string bin = BinDir();
  const pid_t initdb =
      Spawn({bin + "/initdb", "--pgdata", folder_ + "/data", "--username", User, "--auth", "trust",
             "--locale", "C", "--encoding", "UTF8", "--no-sync", "--no-instructions"},
            folder_ + "/initdb.log", uid_, gid_);
  const int status = WaitFor(initdb, std::chrono::minutes(2));
  if (status != 0) {
    // -1 means initdb still runs after two minutes: it is killed and reaped before its log is
    // read. With other values it has already ended.
    if (status == -1) {
      ::kill(initdb, SIGKILL);
      WaitFor(initdb, std::chrono::seconds(10));
    }
    error_ = "initdb failed (" + std::to_string(status) +
             "): " + testing_support::ReadFileBytes(folder_ + "/initdb.log");
    return false;
  }
  return true;
}

bool TestPostgres::Start() {
  if (pid_ > 0) return true;
  const std::string bin = BinDir();
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The first attempt keeps a port chosen earlier, so URLs handed out before a Stop stay valid
    // after the restart; later attempts take a new port.
    if (port_ == 0 || attempt > 0) port_ = FreePort();
    // Loopback only; the socket in the folder; no waiting for the disk, which tests of the
    // servers above it do not need.
    pid_ = Spawn({bin + "/postgres", "-D", folder_ + "/data", "-p", std::to_string(port_), "-k",
                  folder_, "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c",
                  "full_page_writes=off", "-c", "shared_buffers=32MB", "-c", "max_connections=200"},
                 folder_ + "/postgres.log", uid_, gid_);
    const std::string ping = "host=127.0.0.1 port=" + std::to_string(port_) +
                             " dbname=postgres connect_timeout=2 user=" + User;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      // A started process is not yet a usable server: PQPING_OK comes only once it accepts
      // connections.
      if (PQping(ping.c_str()) == PQPING_OK) {
        error_.clear();
        return true;
      }
      if (WaitFor(pid_, std::chrono::milliseconds(0)) != -1) break;  // it ended
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // If the loop saw the server end, it is already reaped and this gives -2, so the kill reaches
    // only a process that is still running at the deadline.
    if (WaitFor(pid_, std::chrono::milliseconds(0)) == -1) {
      ::kill(pid_, SIGKILL);
      WaitFor(pid_, std::chrono::seconds(10));
    }
    pid_ = -1;
    error_ = "PostgreSQL did not start:\n" + Log();
    // Another attempt on another port only when this one was taken meanwhile.
    if (Log().find("could not bind") == std::string::npos) break;
  }
  return false;
}

void TestPostgres::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGINT);  // fast shutdown
  // Each harsher signal follows only when the gentler one had no effect in time; SIGKILL leaves
  // the server no chance to clean up.
  if (WaitFor(pid_, std::chrono::seconds(60)) == -1) {
    ::kill(pid_, SIGQUIT);
    if (WaitFor(pid_, std::chrono::seconds(10)) == -1) {
      ::kill(pid_, SIGKILL);
      WaitFor(pid_, std::chrono::seconds(10));
    }
  }
  pid_ = -1;
}

std::string TestPostgres::Log() const {
  return folder_.empty() ? std::string()
                         : testing_support::ReadFileBytes(folder_ + "/postgres.log");
}

std::string TestPostgres::Url(const std::string& name) const {
  return "postgresql://" + std::string(User) + "@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

bool TestPostgres::Execute(const std::string& name, const std::string& sql,
                           std::string& error) const {
  Connection c;
  c.conn = PQconnectdb(Url(name).c_str());
  if (PQstatus(c.conn) != CONNECTION_OK) {
    error = PQerrorMessage(c.conn);
    return false;
  }
  PGresult* result = PQexec(c.conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  // The message belongs to `result`, so it is copied out before PQclear.
  if (!ok) error = PQresultErrorMessage(result);
  PQclear(result);
  return ok;
}

std::vector<std::string> TestPostgres::Query(const std::string& name, const std::string& sql,
                                             std::string& error) const {
  std::vector<std::string> rows;
  Connection c;
  c.conn = PQconnectdb(Url(name).c_str());
  if (PQstatus(c.conn) != CONNECTION_OK) {
    error = PQerrorMessage(c.conn);
    return rows;
  }
  PGresult* result = PQexec(c.conn, sql.c_str());
  if (PQresultStatus(result) != PGRES_TUPLES_OK) {
    error = PQresultErrorMessage(result);
  } else {
    error.clear();
    for (int row = 0; row < PQntuples(result); ++row) {
      std::string line;
      for (int column = 0; column < PQnfields(result); ++column) {
        if (column != 0) line += '|';
        // PQgetvalue gives an empty string for NULL too, so NULL is told apart first: the values
        // 1, NULL and a become "1|(null)|a".
        line += PQgetisnull(result, row, column) ? "(null)" : PQgetvalue(result, row, column);
      }
      rows.push_back(line);
    }
  }
  PQclear(result);
  return rows;
}

std::string TestPostgres::Database(const std::string& name) {
  std::string error;
  const std::vector<std::string> found =
      Query("postgres", "SELECT 1 FROM pg_database WHERE datname = '" + name + "'", error);
  // No rows can mean a missing database or a failed query; Query clears `error` on success, so its
  // text tells the two apart.
  if (!error.empty()) return {};
  if (found.empty() && !Execute("postgres", "CREATE DATABASE \"" + name + "\"", error)) return {};
  return Url(name);
}

TestPostgres* SharedPostgres(std::string& why) {
  static std::unique_ptr<TestPostgres> shared;
  static std::string reason;
  // A kept reason stops later calls from trying again, so a failed start costs its waiting time
  // once per process.
  if (!shared && reason.empty()) {
    if (TestPostgres::BinDir().empty()) {
      reason =
          "PostgreSQL is not installed here (Debian's postgresql package), so the "
          "PostgreSQL store is not tested";
    } else {
      shared = std::make_unique<TestPostgres>();
      if (!shared->Running()) {
        reason = "the tests' PostgreSQL could not be started: " + shared->Error();
        shared.reset();
      }
    }
  }
  why = reason;
  return shared.get();
}

}  // namespace server_testing
