// The store's rules for names and keys, its moderation calls and its audit record, through
// the Storage interface itself, on each store this build has; and an SQLite database of
// the first schema brought forward.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/server/audit_log.h"
#include "host/server/postgres_storage.h"
#include "host/server/sqlite_storage.h"
#include "host/server/storage.h"
#include "server/server_harness.h"
#include "server/test_postgres.h"
#include "support/test_support.h"

namespace {

// The parameter of the StoreKeys tests, which therefore run once for each kind. The name becomes
// part of the test's name, so it has to stay within letters, digits and underscores.
struct StoreKind {
  std::string name;
  // Why this machine cannot test it, or empty.
  std::function<std::string()> missing;
  // A store in (or under) the scratch folder; a second call with the same folder opens
  // the same store again.
  std::function<std::unique_ptr<Storage>(const std::string& scratch)> open;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it the struct would
// show up as raw bytes.
void PrintTo(const StoreKind& kind, std::ostream* out) {
  *out << kind.name;
}

std::vector<StoreKind> StoreKinds() {
  return {{"sqlite", [] { return std::string(); },
           [](const std::string& scratch) {
             std::string error;
             std::unique_ptr<Storage> store = OpenSqliteStorage(scratch + "/data", error);
             // The failure is recorded here with the store's own message, and the null pointer is
             // still returned, so callers have to check it before use.
             EXPECT_NE(store, nullptr) << error;
             return store;
           }},
          {"postgresql", [] { return server_testing::PostgresBackEnd().missing(); },
           [](const std::string& scratch) {
             std::string error;
             std::unique_ptr<Storage> store =
                 OpenPostgresStorage(server_testing::PostgresDatabaseOf(scratch), 2, error);
             EXPECT_NE(store, nullptr) << error;
             return store;
           }}};
}

// A session of one game with `points`, told apart by `tag` (its demo hash and id).
StoredSession Session(const std::string& tag, const std::string& name, std::uint16_t points,
                      std::optional<std::string> key = std::nullopt) {
  StoredSession session;
  // The tag is padded on the left to 64 and 24 characters: "1" gives 63 zeros and a 1, and 23
  // letters a and a 1. A tag may have at most 24 characters, since the unsigned subtraction would
  // wrap beyond that. Two sessions with the same tag count as the same demo, whatever else
  // differs.
  session.demoHash = std::string(64 - tag.size(), '0') + tag;
  session.id = std::string(24 - tag.size(), 'a') + tag;
  session.name = name;
  session.date = "2026-12-30";
  session.submitted = 1'798'000'000;
  session.picture = 7;
  if (key) {
    session.key = *key;
    // The fingerprint is the first eight characters of the key in two groups: a key that starts
    // with AAAAaaaa gives "AAAA-aaaa".
    session.fingerprint = key->substr(0, 4) + "-" + key->substr(4, 4);
  }
  StoredGame game;
  game.game = 1;
  game.points = points;
  game.level = 1;
  game.end = "died";
  session.games.push_back(game);
  return session;
}

// Store takes a batch, with sessions and demos matched by position, and returns one outcome for
// each session. This wraps a single session, and at(0) throws instead of reading past the end
// should the result be empty.
StoreOutcome StoreOne(Storage& store, const StoredSession& session) {
  const std::vector<StoredSession> sessions = {session};
  const std::vector<std::string> demos = {"demo of " + session.id};
  std::vector<StoreOutcome> outcomes = store.Store(sessions, demos);
  EXPECT_EQ(outcomes.size(), 1u);
  return outcomes.at(0);
}

// base64url keys of 43 characters, told apart by their first letters.
const std::string KeyA = "AAAAaaaa" + std::string(35, 'A');
// Eight distinct characters and 35 of filling make 43. The two keys differ within the first eight,
// so their fingerprints differ as well.
const std::string KeyB = "BBBBbbbb" + std::string(35, 'B');

// Gives each test an empty store in a temporary folder. The folder is kept in a member so that a
// test can open a second Storage on the same data.
class StoreKeys : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    // Has to come before open, which would record a failure on a machine without PostgreSQL. A
    // skip or a failed assertion in SetUp also keeps the test body from running.
    if (const std::string why = GetParam().missing(); !why.empty()) GTEST_SKIP() << why;
    scratch_ = testing_support::MakeTempDir();
    store_ = GetParam().open(scratch_);
    ASSERT_NE(store_, nullptr);
  }
  std::string scratch_;
  std::unique_ptr<Storage> store_;
};

// Follows one name from free to held and checks who may still store under it. The sessions add up
// to the board at the end: 70, 60 and 50 points for "Ann" and 10 each for "ann" and " Ann".
TEST_P(StoreKeys, TheFirstKeyToStoreUnderANameHoldsIt) {
  // An unsigned session under a free name is taken and holds nothing.
  EXPECT_TRUE(StoreOne(*store_, Session("1", "Ann", 50)).created);
  EXPECT_EQ(store_->NameHolder("Ann"), std::nullopt);

  const StoreOutcome first = StoreOne(*store_, Session("2", "Ann", 60, KeyA));
  EXPECT_TRUE(first.created);
  EXPECT_FALSE(first.nameHeld);
  EXPECT_EQ(first.session.key, KeyA);
  EXPECT_EQ(first.session.fingerprint, "AAAA-aaaa");
  EXPECT_EQ(store_->NameHolder("Ann"), KeyA);

  // The holder again: stored.
  EXPECT_TRUE(StoreOne(*store_, Session("3", "Ann", 70, KeyA)).created);
  // Another key, and no key: refused, nothing stored.
  for (const std::optional<std::string>& key :
       {std::optional<std::string>(KeyB), std::optional<std::string>()}) {
    const StoredSession refused = Session("4", "Ann", 80, key);
    const StoreOutcome outcome = StoreOne(*store_, refused);
    EXPECT_TRUE(outcome.nameHeld);
    EXPECT_FALSE(outcome.created);
    // A refused session comes back unchanged, and the lookup by hash shows that none of it reached
    // the store.
    EXPECT_EQ(outcome.session, refused);
    EXPECT_EQ(store_->FindByHash(refused.demoHash), std::nullopt);
  }
  // Names are compared exactly: another case or a blank more is another name.
  EXPECT_TRUE(StoreOne(*store_, Session("5", "ann", 10, KeyB)).created);
  EXPECT_TRUE(StoreOne(*store_, Session("6", " Ann", 10, KeyB)).created);
  EXPECT_EQ(store_->NameHolder("ann"), KeyB);
  EXPECT_EQ(store_->NameHolder("Ann"), KeyA);

  // The same demo sent again is that session, whoever sends it, however it is signed.
  const StoreOutcome again = StoreOne(*store_, Session("2", "Ann", 60, KeyB));
  // The demo is recognised before the name is judged. KeyB may not store under "Ann", yet
  // resending tag 2 gives the existing session with its first key, and not a refusal.
  EXPECT_FALSE(again.created);
  EXPECT_FALSE(again.nameHeld);
  EXPECT_EQ(again.session.key, KeyA);
  EXPECT_FALSE(StoreOne(*store_, Session("2", "Ann", 60)).nameHeld);

  // The board carries each row's fingerprint, none for the unsigned one.
  const std::vector<BoardRow> board = store_->Board(std::nullopt, 10);
  // Five of the sessions were stored: points 70, 60, 50, 10, 10. Rows 3 and 4 tie, but both were
  // signed with KeyB, so the check on row 3 does not depend on how ties are ordered.
  ASSERT_EQ(board.size(), 5u);
  EXPECT_EQ(board[0].points, 70);
  EXPECT_EQ(board[0].fingerprint, "AAAA-aaaa");
  EXPECT_EQ(board[2].points, 50);
  EXPECT_EQ(board[2].fingerprint, std::nullopt);
  EXPECT_EQ(board[3].fingerprint, "BBBB-bbbb");
}

// Puts four claims to one free name into a single Store call. The name must be taken as the batch
// proceeds: the first session gains it for KeyA, the second and third are refused, and the fourth
// passes because it has the same key.
TEST_P(StoreKeys, OneCommitGivesANameToTheFirstOfItsSessionsOnly) {
  const std::vector<StoredSession> sessions = {Session("1", "Bo", 10, KeyA),
                                               Session("2", "Bo", 20, KeyB), Session("3", "Bo", 30),
                                               Session("4", "Bo", 40, KeyA)};
  const std::vector<std::string> demos = {"a", "b", "c", "d"};
  const std::vector<StoreOutcome> outcomes = store_->Store(sessions, demos);
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_TRUE(outcomes[0].created);
  EXPECT_TRUE(outcomes[1].nameHeld);
  EXPECT_TRUE(outcomes[2].nameHeld);
  EXPECT_TRUE(outcomes[3].created);
  // 40 points beat the 10 of the first session. The refused sessions of 20 and 30 are on no board,
  // so two rows remain.
  EXPECT_EQ(outcomes[3].session.games.at(0).allRank, 1);
  EXPECT_EQ(store_->Board(std::nullopt, 10).size(), 2u);
}

TEST_P(StoreKeys, TwoStoresOnOneDatabaseNeverGiveANameToTwoKeys) {
  std::unique_ptr<Storage> other = GetParam().open(scratch_);
  ASSERT_NE(other, nullptr);
  // Read before the other store commits, because the test compares for a difference and does not
  // rely on a particular number.
  const std::uint64_t seen = store_->ChangeCount();
  EXPECT_TRUE(StoreOne(*other, Session("1", "Cy", 10, KeyB)).created);
  EXPECT_NE(store_->ChangeCount(), seen) << "a commit of another store went unnoticed";
  // The name was taken through the other connection, so this store has to consult the database and
  // not just what it stored itself.
  EXPECT_TRUE(StoreOne(*store_, Session("2", "Cy", 20, KeyA)).nameHeld);
  EXPECT_EQ(store_->NameHolder("Cy"), KeyB);
}

TEST_P(StoreKeys, ARemovedSessionLeavesEveryBoardAndIsAudited) {
  // The session gets a day as well, so it stands on the daily board and the all-time one, and its
  // removal has to clear both.
  StoredSession daily = Session("1", "Di", 90, KeyA);
  daily.daily = "2026-12-30";
  StoreOne(*store_, daily);
  StoreOne(*store_, Session("2", "Ed", 50));
  StoreOne(*store_, Session("3", "Fay", 40));
  const AuditEntry audit{1'798'000'100, "remove-session", daily.id};
  // An id that matches no session: the call returns false and must leave the audit record empty.
  EXPECT_FALSE(store_->RemoveSession("ffffffffffffffffffffffff", audit));
  EXPECT_TRUE(store_->AuditLog().empty()) << "nothing was removed, nothing is recorded";

  EXPECT_TRUE(store_->RemoveSession(daily.id, audit));
  EXPECT_EQ(store_->FindByHash(daily.demoHash), std::nullopt);
  EXPECT_EQ(store_->Demo(daily.id), std::nullopt);
  EXPECT_TRUE(store_->Board("2026-12-30", 10).empty());
  // The removed session was the only one of its day, so the day itself disappears from the list.
  EXPECT_TRUE(store_->DaysBefore("2026-12-31", 5).empty());
  const std::vector<BoardRow> board = store_->Board(std::nullopt, 10);
  ASSERT_EQ(board.size(), 2u);
  EXPECT_EQ(board[0].name, "Ed");
  // Ranks count what is left.
  EXPECT_EQ(store_->FindByHash(Session("3", "", 0).demoHash)->games.at(0).allRank, 2);
  // 45 points fall between the 50 and the 40 that remain, which again gives rank 2.
  EXPECT_EQ(StoreOne(*store_, Session("4", "Gus", 45)).session.games.at(0).allRank, 2);
  // The name keeps its key.
  EXPECT_EQ(store_->NameHolder("Di"), KeyA);
  EXPECT_EQ(store_->AuditLog(), std::vector<AuditEntry>{audit});
  // Removing the same session a second time finds nothing and adds no second entry.
  EXPECT_FALSE(store_->RemoveSession(daily.id, audit));
  EXPECT_EQ(store_->AuditLog().size(), 1u);
}

// The name holds a quote, an apostrophe and angle brackets, so the test also shows that such
// characters pass unchanged through the store and its audit record.
TEST_P(StoreKeys, AReleasedNameGoesToTheNextKeyAndKeepsItsSessions) {
  StoreOne(*store_, Session("1", "Hal \"<b>'", 30, KeyA));
  const AuditEntry audit{1'798'000'200, "release-name", "Hal \"<b>'"};
  // The beginning of a held name is not that name, so nothing is released.
  EXPECT_FALSE(store_->ReleaseName("Hal", audit));
  EXPECT_TRUE(store_->ReleaseName("Hal \"<b>'", audit));
  EXPECT_FALSE(store_->ReleaseName("Hal \"<b>'", audit));
  EXPECT_EQ(store_->NameHolder("Hal \"<b>'"), std::nullopt);
  // Releasing affects who may store under the name from now on. The session already there keeps
  // its row and the fingerprint of its old key.
  EXPECT_EQ(store_->Board(std::nullopt, 10).size(), 1u);
  EXPECT_EQ(store_->Board(std::nullopt, 10)[0].fingerprint, "AAAA-aaaa");
  // A free name again: it takes an unsigned session and is held by nothing.
  EXPECT_TRUE(StoreOne(*store_, Session("2", "Hal \"<b>'", 20)).created);
  EXPECT_TRUE(StoreOne(*store_, Session("3", "Hal \"<b>'", 10, KeyB)).created);
  EXPECT_EQ(store_->NameHolder("Hal \"<b>'"), KeyB);
  // Of the three calls to ReleaseName one succeeded, and that one alone is recorded.
  EXPECT_EQ(store_->AuditLog(), std::vector<AuditEntry>{audit});
}

// Building the list opens no store; it merely collects the functions that SetUp calls later. The
// last argument names the tests after the store instead of numbering them.
INSTANTIATE_TEST_SUITE_P(Stores, StoreKeys, testing::ValuesIn(StoreKinds()),
                         [](const auto& param) { return param.param.name; });

TEST(AuditLog, LinesReadBackAsWrittenWhateverTheArgument) {
  // The arguments are chosen to strain the quoting: outer blanks, a quote and a backslash, line
  // breaks, control bytes, a byte that is not valid UTF-8, and nothing at all.
  for (const std::string& argument :
       {std::string("plain"), std::string("  blanks  "), std::string("q\"uote\\s"),
        std::string("line\nbreak\r\x01\x7f\xff"), std::string()}) {
    const AuditEntry entry{1'798'000'000, "release-name", argument};
    const std::string line = AuditLine(entry);
    // The record keeps one entry to a line, so a raw line break inside an argument would split the
    // entry when it is read back.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(ParseAuditLine(line), entry) << line;
  }
  // 1798000000 seconds are 20810 whole days, which lead to 2026-12-23, and 16000 seconds more,
  // which are 04:26:40.
  EXPECT_EQ(AuditLine({1'798'000'000, "remove-session", "abc"}),
            "2026-12-23T04:26:40Z remove-session \"abc\"");
  // In order: an empty line, a time with nothing after it, a missing closing quote, a word in
  // place of the time, and an unknown escape. Each must be refused as a whole.
  for (const char* bad : {"", "2026-12-23T05:33:20Z", "2026-12-23T05:33:20Z remove \"a",
                          "yesterday remove \"a\"", "2026-12-23T05:33:20Z remove \"a\\q\""}) {
    EXPECT_EQ(ParseAuditLine(bad), std::nullopt) << bad;
  }
}

TEST(AuditLog, TheFileIsThePlayersOwnAndATornLineIsLeftOut) {
  const std::string path = testing_support::MakeTempDir() + "/audit.log";
  // A file that does not exist yet reads as an empty record, not as an error.
  EXPECT_TRUE(ReadAuditFile(path).empty());
  std::string error;
  const AuditEntry entry{1'798'000'000, "remove-session", "abc"};
  ASSERT_TRUE(AppendAuditLine(path, entry, error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type from st_mode; what is left must be read and write for the owner
  // and nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  FILE* file = std::fopen(path.c_str(), "a");
  // Imitates a write that broke off: no argument and no line end. Reading must drop this piece and
  // still return the complete entry before it.
  std::fputs("2026-12-23T05:33:21Z release-na", file);
  std::fclose(file);
  EXPECT_EQ(ReadAuditFile(path), std::vector<AuditEntry>{entry});
}

// The first schema, as servers before players' keys wrote it.
constexpr const char* FirstSchema = R"sql(
CREATE TABLE schema_info (version INTEGER NOT NULL);
INSERT INTO schema_info (version) VALUES (1);
CREATE TABLE sessions (seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,
  demo_hash TEXT NOT NULL UNIQUE, name TEXT NOT NULL, date TEXT NOT NULL, daily TEXT,
  submitted INTEGER NOT NULL, picture TEXT NOT NULL);
CREATE TABLE games (session INTEGER NOT NULL REFERENCES sessions (seq), game INTEGER NOT NULL,
  points INTEGER NOT NULL, level INTEGER NOT NULL, rats INTEGER NOT NULL,
  length INTEGER NOT NULL, ending TEXT NOT NULL, hof INTEGER NOT NULL, picture TEXT NOT NULL,
  daily TEXT, PRIMARY KEY (session, game)) WITHOUT ROWID;
CREATE INDEX games_by_points ON games (points DESC, session, game) WHERE points > 0;
CREATE INDEX daily_by_points ON games (daily, points DESC, session)
  WHERE daily IS NOT NULL AND points > 0;
CREATE TABLE demos (session INTEGER PRIMARY KEY REFERENCES sessions (seq), text TEXT NOT NULL);
CREATE TABLE point_counts (points INTEGER PRIMARY KEY, games INTEGER NOT NULL);
CREATE TABLE point_buckets (bucket INTEGER PRIMARY KEY, games INTEGER NOT NULL);
INSERT INTO sessions VALUES (1, 'aaaaaaaaaaaaaaaaaaaaaaa1',
  '0000000000000000000000000000000000000000000000000000000000000001', 'Old', '2026-12-01',
  NULL, 1798000000, '0000000000000007');
INSERT INTO games VALUES (1, 1, 40, 1, 3, 5, 'died', 0, '0000000000000007', NULL);
INSERT INTO demos VALUES (1, 'the old demo');
INSERT INTO point_counts VALUES (40, 1);
INSERT INTO point_buckets VALUES (0, 1);
)sql";

TEST(SqliteSchema, AFirstSchemaDatabaseIsBroughtForwardWithItsSessions) {
  const std::string folder = testing_support::MakeTempDir() + "/data";
  // The folder is made by hand because the old database has to exist in it before the store opens
  // it for the first time.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder + "/" + SqliteFileName).c_str(), &db), SQLITE_OK);
  // Runs the whole script at once. Its rows agree with each other as the store expects: one game
  // of 40 points, counted once under 40 and once in bucket 0, since 40 / 256 is 0.
  ASSERT_EQ(sqlite3_exec(db, FirstSchema, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);

  std::string error;
  std::unique_ptr<Storage> store = OpenSqliteStorage(folder, error);
  ASSERT_NE(store, nullptr) << error;
  const std::optional<StoredSession> old =
      store->FindByHash("0000000000000000000000000000000000000000000000000000000000000001");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->name, "Old");
  EXPECT_EQ(old->key, std::nullopt);
  EXPECT_EQ(old->games.at(0).allRank, 1);
  EXPECT_EQ(store->Board(std::nullopt, 10).at(0).fingerprint, std::nullopt);
  // An old name is held by no key: the first signed session takes it.
  EXPECT_TRUE(StoreOne(*store, Session("2", "Old", 50, KeyA)).created);
  EXPECT_EQ(store->NameHolder("Old"), KeyA);
  // Closes the store before a plain connection reads what the upgrade left in the file.
  store.reset();

  ASSERT_EQ(sqlite3_open((folder + "/" + SqliteFileName).c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT version FROM schema_info", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), SqliteSchemaVersion());
  // Pins the version itself, so a further schema change fails here until this test is brought up
  // to date.
  EXPECT_EQ(SqliteSchemaVersion(), 2);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // Opened again, nothing runs twice.
  store = OpenSqliteStorage(folder, error);
  ASSERT_NE(store, nullptr) << error;
  // The old session and the one stored after the upgrade are both still there, neither lost nor
  // doubled by the second opening.
  EXPECT_EQ(store->Board(std::nullopt, 10).size(), 2u);
}

}  // namespace
