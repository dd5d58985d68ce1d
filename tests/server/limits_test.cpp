// The server's limits on what clients send, against a real server: a body past its limit
// is answered 413 from its length alone, a header past its limit 431, a request that
// takes too long to arrive 408, an idle connection is closed, connections past the limit
// get 503, and slow clients hold neither a worker nor the I/O thread. Also the command
// line and the database's schema version.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/server_harness.h"
#include "support/test_support.h"

namespace server_testing {
namespace {

// A plain connection to the server, to send requests byte by byte.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval wait{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  bool Send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Everything until the server closes (or 30 s pass).
  std::string ReadToEnd() {
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, n);
    return got;
  }
  // True when the server has closed (or answered) without waiting.
  bool Answered() {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n >= 0;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class Limits : public testing::TestWithParam<BackEnd> {
 protected:
  void SetUp() override {
    if (const std::string why = GetParam().missing(); !why.empty()) GTEST_SKIP() << why;
  }
  std::string scratch_ = testing_support::MakeTempDir();
};

int StatusOf(const std::string& response) {
  return response.starts_with("HTTP/1.1 ") ? std::stoi(response.substr(9, 3)) : 0;
}

TEST_P(Limits, ABodyPastItsLimitIs413BeforeItIsSent) {
  ServerProcess server(GetParam(), scratch_, {"--max-body", "4096"});
  RawClient client(server.Port());
  ASSERT_TRUE(client.Connected());
  // The header says 50 MB are coming; none is sent, and the answer comes all the same.
  ASSERT_TRUE(
      client.Send("POST /api/v1/submissions HTTP/1.1\r\nHost: x\r\n"
                  "Content-Type: application/json\r\nContent-Length: 50000000\r\n\r\n"));
  const std::string answer = client.ReadToEnd();
  EXPECT_EQ(StatusOf(answer), 413) << answer;
  EXPECT_NE(answer.find("larger than the 4096 bytes"), std::string::npos);
  // A chunked body that grows past the limit.
  RawClient chunked(server.Port());
  ASSERT_TRUE(
      chunked.Send("POST /api/v1/submissions HTTP/1.1\r\nHost: x\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n1000\r\n" +
                   std::string(4096, 'x') + "\r\n10\r\n"));
  EXPECT_EQ(StatusOf(chunked.ReadToEnd()), 413);
}

TEST_P(Limits, OnlySubmissionsHaveLargeBodiesAndFewArriveAtOnce) {
  ServerProcess server(GetParam(), scratch_, {"--max-uploads", "2"});
  // A body on a read is refused from its length.
  RawClient read(server.Port());
  ASSERT_TRUE(
      read.Send("GET /api/v1/boards/all HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n"));
  const std::string refused = read.ReadToEnd();
  EXPECT_EQ(StatusOf(refused), 413) << refused;
  // Two submissions arriving slowly take the two places; a third is told to come back.
  std::vector<std::unique_ptr<RawClient>> arriving;
  for (int i = 0; i < 2; ++i) {
    arriving.push_back(std::make_unique<RawClient>(server.Port()));
    ASSERT_TRUE(
        arriving.back()->Send("POST /api/v1/submissions HTTP/1.1\r\nHost: x\r\n"
                              "Content-Length: 100000\r\n\r\n{\"name\""));
  }
  Response busy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    busy = Submit(server.Port(), "ANNA", "seed 1\ndate 1990-05-07\n" + std::string(8000, '#'));
    if (busy.status == 503) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(busy.status, 503) << busy.body;
  EXPECT_NE(busy.body.find("too many requests are arriving at once"), std::string::npos);
  EXPECT_EQ(busy.Header("retry-after"), "1");
  // Reads go on; once the slow ones are gone, submissions are taken again.
  EXPECT_EQ(Get(server.Port(), "/api/v1/boards/all").status, 200);
  arriving.clear();
  Response taken;
  for (int attempt = 0; attempt < 100; ++attempt) {
    taken = Submit(server.Port(), "ANNA", "seed 1\ndate 1990-05-07\n" + std::string(8000, '#'));
    if (taken.status != 503) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(taken.status, 422) << taken.body << " (a demo with no game, taken and replayed)";
}

TEST_P(Limits, AHeaderPastItsLimitIs431AndGarbageIs400) {
  ServerProcess server(GetParam(), scratch_, {"--max-header", "2048"});
  RawClient big(server.Port());
  ASSERT_TRUE(
      big.Send("GET / HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(4000, 'a') + "\r\n\r\n"));
  EXPECT_EQ(StatusOf(big.ReadToEnd()), 431);
  RawClient garbage(server.Port());
  ASSERT_TRUE(garbage.Send("HELLO THERE\r\n\r\n"));
  EXPECT_EQ(StatusOf(garbage.ReadToEnd()), 400);
  // The server goes on.
  EXPECT_EQ(Get(server.Port(), "/api/v1/boards/all").status, 200);
}

TEST_P(Limits, SlowClientsHoldNoWorkerAndAreCutAtTheRequestTime) {
  ServerProcess server(GetParam(), scratch_,
                       {"--workers", "1", "--io-threads", "1", "--request-time", "4000",
                        "--submissions-per-minute", "1000", "--burst", "1000"});
  // Twenty clients each send a submission one byte a second.
  constexpr int Slow = 20;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < Slow; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.Port()));
    ASSERT_TRUE(
        clients.back()->Send("POST /api/v1/submissions HTTP/1.1\r\nHost: x\r\n"
                             "Content-Length: 1000\r\n\r\n{"));
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (auto& client : clients) client->Send("\"");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  // Meanwhile a submission is replayed and stored, and the board read.
  const Response stored = Submit(server.Port(), "ANNA", BotDemo("2", 15, 2));
  const Response board = Get(server.Port(), "/api/v1/boards/all");
  int stillOpen = 0;
  for (auto& client : clients) stillOpen += !client->Answered();
  EXPECT_EQ(stored.status, 201) << stored.body;
  EXPECT_EQ(board.status, 200);
  EXPECT_EQ(stillOpen, Slow) << "the slow requests were still arriving";
  // At the request time each one is cut with 408.
  for (auto& client : clients) {
    const std::string answer = client->ReadToEnd();
    EXPECT_EQ(StatusOf(answer), 408) << answer;
  }
  done = true;
  trickle.join();
}

TEST_P(Limits, AnIdleConnectionIsClosedAndKeptAliveOnesServeManyRequests) {
  ServerProcess server(GetParam(), scratch_, {"--request-time", "500"});
  RawClient idle(server.Port());
  EXPECT_EQ(idle.ReadToEnd(), "") << "closed without a word";
  RawClient alive(server.Port());
  ASSERT_TRUE(
      alive.Send("GET /api/v1/boards/all HTTP/1.1\r\nHost: x\r\n\r\n"
                 "GET /api/v1/boards/all?limit=5 HTTP/1.1\r\nHost: x\r\n\r\n"
                 "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const std::string answers = alive.ReadToEnd();
  std::size_t count = 0;
  for (std::size_t at = 0; (at = answers.find("HTTP/1.1 ", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 3u) << answers;
  EXPECT_NE(answers.find("HTTP/1.1 404"), std::string::npos);
}

TEST_P(Limits, ConnectionsPastTheLimitGet503) {
  ServerProcess server(GetParam(), scratch_, {"--max-connections", "4"});
  std::vector<std::unique_ptr<RawClient>> open;
  for (int i = 0; i < 4; ++i) open.push_back(std::make_unique<RawClient>(server.Port()));
  // The server has taken them all once a request on another one is refused.
  Response refused;
  for (int attempt = 0; attempt < 100; ++attempt) {
    refused = Get(server.Port(), "/api/v1/boards/all");
    if (refused.status == 503) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.Header("retry-after"), "1");
  open.clear();
  Response served;
  for (int attempt = 0; attempt < 100; ++attempt) {
    served = Get(server.Port(), "/api/v1/boards/all");
    if (served.status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(served.status, 200);
}

std::string BackEndName(const testing::TestParamInfo<BackEnd>& backEnd) {
  return backEnd.param.name;
}

INSTANTIATE_TEST_SUITE_P(BackEnds, Limits, testing::ValuesIn(BackEnds()), BackEndName);

testing_support::RunResult RunServer(const std::vector<std::string>& args) {
  return testing_support::RunProgramFile(COILRUSH_SERVER_BINARY, args,
                                         testing_support::MakeTempDir());
}

TEST(ServerCommandLine, HelpVersionAndRefusalsInTheGamesForm) {
  const testing_support::RunResult help = RunServer({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("Usage:\n  coilrush-server --data DIR | --database URL"))
      << help.out;
  for (const char* option : {"--database", "--listen", "--workers", "--max-body", "--request-time",
                             "--max-connections", "--submissions-per-minute", "--cors-origin"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const testing_support::RunResult version = RunServer({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.starts_with("coilrush-server ")) << version.out;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{"--frobnicate"}, "coilrush-server: unknown option --frobnicate\n"},
           {{},
            "coilrush-server: --data DIR or --database URL is needed: where the boards are kept\n"},
           {{"--database", "mysql://localhost/hof"}, "coilrush-server: --database needs URL ("},
           {{"--database", "postgresql://localhost/hof?nonsense=1"},
            "coilrush-server: --database needs URL ("},
           {{"--database", "postgresql://ann:s3cret@localhost/hof?nonsense=1"},
            "coilrush-server: --database needs URL (a PostgreSQL database that several servers "
            "may share instead: postgresql://[USER@]HOST[:PORT]/DATABASE)\n"},
           {{"--data", "d", "--workers", "0"}, "coilrush-server: --workers needs N ("},
           {{"--data", "d", "--workers", "x"}, "coilrush-server: --workers needs N ("},
           {{"--data", "d", "--listen", "127.0.0.1:99999"}, "coilrush-server: --listen needs"},
           {{"--data", "d", "--listen", "nowhere:80"},
            "coilrush-server: --listen needs an IP address, not \"nowhere\"\n"},
           {{"--data", "d", "--data", "e"}, "coilrush-server: --data given twice\n"},
           {{"--data", "d", "--help=yes"}, "coilrush-server: --help takes no value\n"},
           {{"--data", "d", "--cors-origin", "*"}, "coilrush-server: --cors-origin needs ORIGIN"},
           {{"--data"}, "coilrush-server: --data needs DIR\n"},
           {{"--data", "d", "--trusted-proxy", "localhost"},
            "coilrush-server: --trusted-proxy needs ADDRESS[/BITS],... ("},
           {{"--data", "d", "--config"}, "coilrush-server: --config needs FILE\n"},
       }) {
    const testing_support::RunResult run = RunServer(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
    EXPECT_NE(run.err.find("\nUsage:\n"), std::string::npos) << c.message;
  }
}

TEST(ServerStore, AFolderThatCannotBeMadeOrANewerSchemaIsRefused) {
  const std::string dir = testing_support::MakeTempDir();
  testing_support::WriteFileBytes(dir + "/file", "x");
  const testing_support::RunResult below = RunServer({"--data", dir + "/file/data"});
  EXPECT_EQ(below.exitCode, 1);
  EXPECT_TRUE(below.err.starts_with("coilrush-server: cannot make the data folder " + dir +
                                    "/file/data: Not a directory"))
      << below.err;

  // A server starts a store at its version; one of a later version is not opened.
  {
    ServerProcess server(BackEnds().front(), dir);
    EXPECT_EQ(Get(server.Port(), "/api/v1/boards/all").status, 200);
  }
  const std::string file = dir + "/data/hall-of-fame.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* read = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT version FROM schema_info", -1, &read, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
  const int version = sqlite3_column_int(read, 0);
  sqlite3_finalize(read);
  EXPECT_GE(version, 1);
  ASSERT_EQ(
      sqlite3_exec(db, ("UPDATE schema_info SET version = " + std::to_string(version + 1)).c_str(),
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  const testing_support::RunResult newer = RunServer({"--data", dir + "/data"});
  EXPECT_EQ(newer.exitCode, 1);
  EXPECT_NE(newer.err.find("the database has schema version " + std::to_string(version + 1) +
                           ", newer than this server's " + std::to_string(version)),
            std::string::npos)
      << newer.err;
}

}  // namespace
}  // namespace server_testing
