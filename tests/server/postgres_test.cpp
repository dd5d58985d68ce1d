// What the PostgreSQL store adds to what every store does (the API's table runs on it
// too): servers that start together on a new database make its schema once; a database
// newer than the server, or one it cannot reach, is refused at the start without showing
// its password; while the database is away the server answers 503 with Retry-After, and
// once it is back the server connects again by itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host/server/postgres_storage.h"
#include "host/server/storage.h"
#include "server/server_harness.h"
#include "server/test_postgres.h"
#include "support/test_support.h"

namespace server_testing {
namespace {

using nlohmann::json;

constexpr const char* Today = "2026-12-31";

std::vector<std::string> Options(const std::string& url) {
  return {"--database", url,       "--pretend-today", Today,       "--submissions-per-minute",
          "100000",     "--burst", "100000",          "--workers", "2"};
}

class Postgres : public testing::Test {
 protected:
  void SetUp() override {
    if (TestPostgres::BinDir().empty()) {
      GTEST_SKIP() << "PostgreSQL is not installed here (Debian's postgresql package): the "
                      "PostgreSQL store is not tested";
    }
    postgres_ = std::make_unique<TestPostgres>();
    ASSERT_TRUE(postgres_->Running()) << postgres_->Error();
  }

  std::string scratch_ = testing_support::MakeTempDir();
  std::unique_ptr<TestPostgres> postgres_;
};

TEST_F(Postgres, ServersStartingTogetherOnANewDatabaseMakeItsSchemaOnce) {
  const std::string url = postgres_->Database("together");
  ASSERT_FALSE(url.empty());
  // Started at the same moment, each one migrates unless another holds the lock.
  constexpr int Count = 6;
  std::vector<std::unique_ptr<ServerProcess>> servers(Count);
  std::vector<std::thread> starting;
  for (int i = 0; i < Count; ++i) {
    starting.emplace_back([&, i] {
      servers[static_cast<std::size_t>(i)] = std::make_unique<ServerProcess>(
          GivenStore(), scratch_ + "/" + std::to_string(i), Options(url));
    });
  }
  for (std::thread& thread : starting) thread.join();
  for (const auto& server : servers) ASSERT_NE(server->Port(), 0) << server->Log();

  std::string error;
  EXPECT_EQ(postgres_->Query("together", "SELECT version FROM schema_info", error),
            std::vector<std::string>{std::to_string(PostgresSchemaVersion())})
      << error;
  // One store for all: a session sent to one is on every other's board once theirs is read
  // again.
  const std::string demo = BotDemo(std::string("daily:") + Today, 20, 1);
  const Response stored = Submit(servers[0]->Port(), "Together", demo);
  ASSERT_EQ(stored.status, 201) << stored.body;
  const std::string id = json::parse(stored.body)["id"];
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  for (const auto& server : servers) {
    const json board =
        json::parse(Get(server->Port(), std::string("/api/v1/boards/daily/") + Today).body);
    ASSERT_EQ(board["rows"].size(), 1u) << board;
    EXPECT_EQ(board["rows"][0]["session"], id);
    EXPECT_EQ(Submit(server->Port(), "Again", demo).status, 200);
  }
}

TEST_F(Postgres, BesideADatabaseAFolderIsLeftAlone) {
  // As a service starts it: its state folder named, its database in its settings.
  const std::string url = postgres_->Database("beside");
  std::vector<std::string> options = Options(url);
  options.insert(options.end(), {"--data", scratch_ + "/state"});
  ServerProcess server(GivenStore(), scratch_, options);
  ASSERT_NE(server.Port(), 0) << server.Log();
  const std::string demo = BotDemo(std::string("daily:") + Today, 20, 1);
  EXPECT_EQ(Submit(server.Port(), "Beside", demo).status, 201);
  EXPECT_NE(
      server.Log().find("--data " + scratch_ + "/state is not used: the store is the database"),
      std::string::npos)
      << server.Log();
  EXPECT_FALSE(std::filesystem::exists(scratch_ + "/state"));
  std::string error;
  EXPECT_EQ(postgres_->Query("beside", "SELECT name FROM sessions", error),
            std::vector<std::string>{"Beside"})
      << error;
}

TEST_F(Postgres, ANewerSchemaOrADatabaseOutOfReachIsRefusedAtTheStart) {
  const std::string url = postgres_->Database("newer");
  {
    ServerProcess server(GivenStore(), scratch_, Options(url));
    ASSERT_NE(server.Port(), 0) << server.Log();
  }
  std::string error;
  const int version = PostgresSchemaVersion();
  ASSERT_TRUE(postgres_->Execute(
      "newer", "UPDATE schema_info SET version = " + std::to_string(version + 1), error))
      << error;
  const auto run = [&](const std::string& database) {
    return testing_support::RunProgramFile(
        COILRUSH_SERVER_BINARY, {"--database", database, "--listen", "127.0.0.1:0"}, scratch_);
  };
  const testing_support::RunResult newer = run(url);
  EXPECT_EQ(newer.exitCode, 1);
  EXPECT_NE(newer.err.find("the database has schema version " + std::to_string(version + 1) +
                           ", newer than this server's " + std::to_string(version)),
            std::string::npos)
      << newer.err;

  // Nothing listens there now; the password is not shown.
  const std::string port = std::to_string(postgres_->Port());
  postgres_->Stop();
  const testing_support::RunResult away =
      run("postgresql://coilrush:s3cret-word@127.0.0.1:" + port + "/newer");
  EXPECT_EQ(away.exitCode, 1);
  EXPECT_TRUE(
      away.err.starts_with("coilrush-server: cannot use the database "
                           "postgresql://coilrush@127.0.0.1:" +
                           port + "/newer: cannot reach the database: "))
      << away.err;
  EXPECT_EQ(away.err.find("s3cret"), std::string::npos) << away.err;
}

TEST_F(Postgres, WhileTheDatabaseIsAwayTheServerAnswers503AndThenConnectsAgain) {
  const std::string url = postgres_->Database("away");
  ServerProcess server(GivenStore(), scratch_, Options(url));
  ASSERT_NE(server.Port(), 0) << server.Log();
  const std::string demo = BotDemo(std::string("daily:") + Today, 20, 1);
  ASSERT_EQ(Submit(server.Port(), "Before", demo).status, 201);
  const std::string board = std::string("/api/v1/boards/daily/") + Today;
  ASSERT_EQ(Get(server.Port(), board).status, 200);

  postgres_->Stop();
  // What the server read is sent until it is due to be read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  for (const std::string& target : {board, std::string("/"), std::string("/api/v1/boards/all")}) {
    const Response away = Get(server.Port(), target);
    EXPECT_EQ(away.status, 503) << target << " " << away.body;
    EXPECT_EQ(away.Header("retry-after"), "5") << target;
    EXPECT_NE(away.body.find("the database cannot answer now"), std::string::npos) << away.body;
  }
  for (const std::string& text : {demo, demo + "# another\n"}) {
    const Response away = Submit(server.Port(), "During", text);
    EXPECT_EQ(away.status, 503) << away.body;
    EXPECT_FALSE(away.Header("retry-after").empty());
  }
  EXPECT_TRUE(server.Running());

  ASSERT_TRUE(postgres_->Start()) << postgres_->Error();
  const Response again = Get(server.Port(), board);
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(Submit(server.Port(), "Before", demo).status, 200);
  const Response after = Submit(server.Port(), "After", demo + "# another\n");
  EXPECT_EQ(after.status, 201) << after.body;
  const json rows = json::parse(Get(server.Port(), board).body)["rows"];
  EXPECT_EQ(rows.size(), 2u) << rows;
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  std::string report;
  EXPECT_TRUE(PostgresStoreIsSound(*postgres_, "away", report)) << report;
}

// The first schema, as servers before players' keys wrote it, with one session.
constexpr const char* FirstSchema = R"sql(
CREATE TABLE schema_info (version integer NOT NULL);
INSERT INTO schema_info (version) VALUES (1);
CREATE TABLE sessions (seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  id text NOT NULL UNIQUE, demo_hash text NOT NULL UNIQUE, name text NOT NULL,
  date text COLLATE "C" NOT NULL, daily text COLLATE "C", submitted bigint NOT NULL,
  picture text NOT NULL);
CREATE TABLE games (session bigint NOT NULL REFERENCES sessions (seq), game integer NOT NULL,
  points integer NOT NULL, level integer NOT NULL, rats integer NOT NULL,
  length integer NOT NULL, ending text NOT NULL, hof boolean NOT NULL, picture text NOT NULL,
  daily text COLLATE "C", PRIMARY KEY (session, game));
CREATE INDEX games_by_points ON games (points DESC, session, game) WHERE points > 0;
CREATE INDEX daily_by_points ON games (daily, points DESC, session)
  WHERE daily IS NOT NULL AND points > 0;
CREATE TABLE demos (session bigint PRIMARY KEY REFERENCES sessions (seq), text text NOT NULL);
CREATE TABLE point_counts (points integer PRIMARY KEY, games bigint NOT NULL);
CREATE TABLE point_buckets (bucket integer PRIMARY KEY, games bigint NOT NULL);
INSERT INTO sessions (id, demo_hash, name, date, daily, submitted, picture) VALUES
  ('aaaaaaaaaaaaaaaaaaaaaaa1', '0000000000000000000000000000000000000000000000000000000000000001',
   'Old', '2026-12-01', NULL, 1798000000, '0000000000000007');
INSERT INTO sessions (id, demo_hash, name, date, daily, submitted, picture) VALUES
  ('aaaaaaaaaaaaaaaaaaaaaaa3', '0000000000000000000000000000000000000000000000000000000000000003',
   'Daily', '2026-12-01', '2026-12-01', 1798000001, '0000000000000007');
INSERT INTO games VALUES (1, 1, 40, 1, 3, 5, 'died', false, '0000000000000007', NULL);
INSERT INTO games VALUES (2, 1, 30, 1, 3, 5, 'died', false, '0000000000000007', '2026-12-01');
INSERT INTO demos VALUES (1, 'the old demo'), (2, 'the old daily demo');
INSERT INTO point_counts VALUES (40, 1), (30, 1);
INSERT INTO point_buckets VALUES (0, 2);
)sql";

TEST_F(Postgres, AFirstSchemaDatabaseIsBroughtForwardWithItsSessions) {
  const std::string url = postgres_->Database("first");
  std::string error;
  ASSERT_TRUE(postgres_->Execute("first", FirstSchema, error)) << error;
  std::unique_ptr<Storage> store = OpenPostgresStorage(url, 1, error);
  ASSERT_NE(store, nullptr) << error;
  const std::optional<StoredSession> old =
      store->FindByHash("0000000000000000000000000000000000000000000000000000000000000001");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->name, "Old");
  EXPECT_EQ(old->key, std::nullopt);
  EXPECT_EQ(old->games.at(0).allRank, 1);
  EXPECT_EQ(store->Demo(old->id), "the old demo");
  EXPECT_EQ(store->Board(std::nullopt, 10).at(0).fingerprint, std::nullopt);
  // The day's board, counted anew.
  const std::optional<StoredSession> daily =
      store->FindByHash("0000000000000000000000000000000000000000000000000000000000000003");
  ASSERT_TRUE(daily.has_value());
  EXPECT_EQ(daily->games.at(0).allRank, 2);
  EXPECT_EQ(daily->games.at(0).dailyRank, 1);
  EXPECT_EQ(store->Board("2026-12-01", 10).size(), 1u);
  EXPECT_EQ(postgres_->Query("first", "SELECT version FROM schema_info", error),
            std::vector<std::string>{std::to_string(PostgresSchemaVersion())});
  EXPECT_EQ(PostgresSchemaVersion(), 3);

  // An old name is held by no key: the first signed session takes it, ranked with the old.
  StoredSession signed_;
  signed_.demoHash = std::string(63, '0') + "2";
  signed_.id = std::string(23, 'a') + "2";
  signed_.name = "Old";
  signed_.key = std::string(43, 'A');
  signed_.fingerprint = "0000-0000";
  signed_.date = "2026-12-30";
  StoredGame game;
  game.game = 1;
  game.points = 50;
  game.end = "died";
  signed_.games.push_back(game);
  const std::vector<StoredSession> sessions = {signed_};
  const std::vector<std::string> demos = {"a new demo"};
  const std::vector<StoreOutcome> outcomes = store->Store(sessions, demos);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].created);
  EXPECT_EQ(outcomes[0].session.games.at(0).allRank, 1);
  EXPECT_EQ(store->NameHolder("Old"), signed_.key);
  store.reset();
  // Opened again, nothing runs twice.
  store = OpenPostgresStorage(url, 1, error);
  ASSERT_NE(store, nullptr) << error;
  EXPECT_EQ(store->Board(std::nullopt, 10).size(), 3u);
  std::string report;
  EXPECT_TRUE(PostgresStoreIsSound(*postgres_, "first", report)) << report;
}

}  // namespace
}  // namespace server_testing
