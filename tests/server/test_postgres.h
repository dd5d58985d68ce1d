// A real PostgreSQL server for the tests, from Debian's packages: a cluster of its own in a
// temporary folder (initdb), listening on a free loopback port only, its socket in that
// folder. PostgreSQL refuses to run as root, so when the tests do, initdb and the server
// run as the unprivileged user `nobody`, the folder given to it. The server is stopped and
// its folder removed when the object ends; should the test process die first, the kernel
// stops the server with it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace server_testing {

class TestPostgres {
 public:
  // Debian's folder of the newest PostgreSQL installed (/usr/lib/postgresql/VERSION/bin);
  // empty when there is none.
  static std::string BinDir();

  // Makes the cluster and starts the server; Running() tells whether it did (the reason is
  // in Error() and Log()).
  TestPostgres();
  ~TestPostgres();
  TestPostgres(const TestPostgres&) = delete;
  TestPostgres& operator=(const TestPostgres&) = delete;

  bool Running() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }
  std::uint16_t Port() const { return port_; }
  std::string Log() const;

  // The URL of database `name` on it, made first when missing (or "" when it cannot be).
  std::string Database(const std::string& name);
  // The URL of database `name`, made or not.
  std::string Url(const std::string& name) const;
  // Runs SQL on database `name` (one statement or several); false with `error` set.
  bool Execute(const std::string& name, const std::string& sql, std::string& error) const;
  // The rows a query gives, each row's columns joined by '|'.
  std::vector<std::string> Query(const std::string& name, const std::string& sql,
                                 std::string& error) const;

  // A fast shutdown (every connection ended), and a start again on the same port.
  void Stop();
  bool Start();

 private:
  bool MakeCluster();

  std::string folder_;  // the cluster in data/, the socket, the log
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
  uid_t uid_ = 0;  // whom it runs as
  gid_t gid_ = 0;
};

// The one server the tests of this process share, started when first asked for; null with
// `why` set when PostgreSQL is not installed here, or when it could not be started.
TestPostgres* SharedPostgres(std::string& why);

}  // namespace server_testing
