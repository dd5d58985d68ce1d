/*
 * Keeps sessions, their games, demos and name holders in an SQLite database, works out ranks from
 * it, and notes moderators' changes in a log file beside it. OpenSqliteStorage opens two
 * connections, migrates the schema through the first, then prepares the queries on both. Changes
 * go through the writer connection under writeMutex_, each call in one Transaction; board and
 * session reads use the reader connection under readMutex_, so they need not wait for a commit.
 * The tables point_counts and point_buckets must change in step with the scored games, or the
 * all-time ranks go wrong.
 */
#include "host/server/sqlite_storage.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "host/game_folder.h"
#include "host/server/audit_log.h"

namespace {

// Each migration takes the schema from the version before it to its own; a database of
// version N runs those after N, in order, in one transaction.
constexpr std::array<std::string_view, 2> Migrations = {
    // 1: sessions, their games, their demos.
    R"sql(
CREATE TABLE sessions (
  seq INTEGER PRIMARY KEY,           -- the order of submission: ties go to the earlier
  id TEXT NOT NULL UNIQUE,
  demo_hash TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  date TEXT NOT NULL,
  daily TEXT,
  submitted INTEGER NOT NULL,
  picture TEXT NOT NULL
);
CREATE TABLE games (
  session INTEGER NOT NULL REFERENCES sessions (seq),
  game INTEGER NOT NULL,
  points INTEGER NOT NULL,
  level INTEGER NOT NULL,
  rats INTEGER NOT NULL,
  length INTEGER NOT NULL,
  ending TEXT NOT NULL,
  hof INTEGER NOT NULL,
  picture TEXT NOT NULL,
  daily TEXT,                        -- the day whose board it is on, if any
  PRIMARY KEY (session, game)
) WITHOUT ROWID;
CREATE INDEX games_by_points ON games (points DESC, session, game) WHERE points > 0;
CREATE INDEX daily_by_points ON games (daily, points DESC, session)
  WHERE daily IS NOT NULL AND points > 0;
CREATE TABLE demos (
  session INTEGER PRIMARY KEY REFERENCES sessions (seq),
  text TEXT NOT NULL
);
-- How many games of the all-time board have each number of points, and each 256 of them:
-- a rank is then a sum over at most 512 rows, however long the board.
CREATE TABLE point_counts (points INTEGER PRIMARY KEY, games INTEGER NOT NULL);
CREATE TABLE point_buckets (bucket INTEGER PRIMARY KEY, games INTEGER NOT NULL);
)sql",
    // 2: players' keys. A signed session keeps its key; each name held by a key is in
    // names, taken by the first signed session stored under it.
    R"sql(
ALTER TABLE sessions ADD COLUMN key TEXT;          -- base64url public key; NULL: unsigned
ALTER TABLE sessions ADD COLUMN fingerprint TEXT;  -- its short form for the boards
CREATE TABLE names (
  name TEXT PRIMARY KEY,
  key TEXT NOT NULL,
  since INTEGER NOT NULL
) WITHOUT ROWID;
)sql",
};

// The moderators' record beside the database, one line an action:
// 2026-12-31T09:00:00Z release-name "the name"
constexpr const char* AuditFileName = "audit.log";

// Writes the number as 16 lowercase hex digits, filled from the right with leading zeros: 26 gives
// 'a' from its low four bits, then '1', so the text ends in "1a".
std::string HexText(std::uint64_t value) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = Hex[value & 15];
  return text;
}

// The inverse of HexText, and as narrow: it expects digits and lowercase a to f and checks
// nothing. "1a" goes 1, then 1 * 16 + 10 = 26.
std::uint64_t HexValue(std::string_view text) {
  std::uint64_t value = 0;
  for (const char c : text)
    value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  return value;
}

// Owns one SQLite connection and turns its errors into StorageError. Statements and transactions
// keep a reference to it, so it must outlive them and stay where it is.
class Database {
 public:
  Database() = default;
  ~Database() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool Open(const std::string& path, std::string& error) {
    // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use it at
    // once; SqliteStorage's two mutexes see to that.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // A failed open can still leave a handle, which holds the message and which the destructor
      // closes. With no handle at all, memory ran out.
      error = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Waits up to ten seconds for a lock held by another connection or process before giving up
    // with a busy error.
    sqlite3_busy_timeout(db_, 10000);
    return true;
  }
  sqlite3* Get() const { return db_; }

  // Runs one or several statements, as a migration needs, and ignores any rows. The text is copied
  // because sqlite3_exec wants a terminating zero, which a string_view does not promise.
  void Exec(std::string_view sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string what = message != nullptr ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw StorageError("the database: " + what);
    }
  }
  // sqlite3_errmsg describes the connection's latest failed call, so this has to run before any
  // other call on it.
  [[noreturn]] void Fail(std::string_view doing) const {
    throw StorageError("the database, " + std::string(doing) + ": " + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement, reset after each use.
class Statement {
 public:
  Statement(Database& db, std::string_view sql) : db_(db) {
    // PERSISTENT tells SQLite that the statement will be kept and reused. The tables it names must
    // exist by now, so the queries are prepared after the migration.
    if (sqlite3_prepare_v3(db.Get(), sql.data(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      db.Fail("preparing a statement");
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the values from the first parameter on; the statement is reset first.
  template <typename... Values>
  Statement& Bind(const Values&... values) {
    sqlite3_reset(stmt_);
    // A reset keeps the old values, so they are cleared too: a parameter left out of this call is
    // then NULL, not a leftover. The fold below runs left to right and numbers the parameters from
    // 1.
    sqlite3_clear_bindings(stmt_);
    int index = 0;
    (BindOne(++index, values), ...);
    return *this;
  }
  // True while there is a row.
  bool Step() {
    const int result = sqlite3_step(stmt_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    // Fail does not return, so no value is needed here.
    db_.Fail("stepping a statement");
  }
  // A change takes effect by being stepped to its end. Run leaves the statement unreset, which is
  // fine because Bind resets it before the next use.
  void Run() {
    while (Step()) {
    }
  }
  // The one number the query gives; the statement is reset again, so that it holds no
  // read transaction open.
  std::int64_t Single() {
    // A query without a row counts as 0.
    const std::int64_t value = Step() ? Int(0) : 0;
    Reset();
    return value;
  }
  void Reset() { sqlite3_reset(stmt_); }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    // The text is fetched before its length, since fetching may convert the value and change the
    // byte count. The result is a copy, because SQLite's pointer ends with the next step or reset.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text != nullptr
               ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
               : std::string();
  }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  void BindOne(int index, std::int64_t value) { Check(sqlite3_bind_int64(stmt_, index, value)); }
  void BindOne(int index, int value) { Check(sqlite3_bind_int64(stmt_, index, value)); }
  // TRANSIENT makes SQLite copy the text during the call, so a temporary such as HexText's result
  // may be gone by the time the statement runs.
  void BindOne(int index, std::string_view text) {
    Check(
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  // Needed as an overload of its own: a std::string converts equally well to a string_view and to
  // an optional, so the call would be ambiguous without it.
  void BindOne(int index, const std::string& text) { BindOne(index, std::string_view(text)); }
  void BindOne(int index, const std::optional<std::string>& text) {
    if (text) {
      BindOne(index, std::string_view(*text));
    } else {
      Check(sqlite3_bind_null(stmt_, index));
    }
  }
  void Check(int result) {
    if (result != SQLITE_OK) db_.Fail("binding a value");
  }

  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so what a transaction reads, such as a name's
  // holder, cannot be changed by another process before it writes.
  explicit Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }
  ~Transaction() {
    // Calls SQLite directly, because Exec would throw on failure and a destructor may run while
    // another exception is on its way.
    if (!done_) sqlite3_exec(db_.Get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    db_.Exec("COMMIT");
    // Set only after COMMIT has succeeded, so a failed commit is still rolled back.
    done_ = true;
  }

 private:
  Database& db_;
  bool done_ = false;
};

// ReadSession reads these columns by position, from 0 for seq to 9 for fingerprint, so the two
// must change together.
constexpr std::string_view SessionColumns =
    "seq, id, demo_hash, name, date, daily, submitted, picture, key, fingerprint";

// The queries one connection makes, prepared once.
struct Queries {
  explicit Queries(Database& db)
      : insertSession(db,
                      "INSERT INTO sessions (id, demo_hash, name, date, daily, submitted, picture, "
                      "key, fingerprint) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                      "ON CONFLICT (demo_hash) DO NOTHING"),
        insertGame(db,
                   "INSERT INTO games (session, game, points, level, rats, length, ending, hof, "
                   "picture, daily) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        insertDemo(db, "INSERT INTO demos (session, text) VALUES (?, ?)"),
        sessionByHash(
            db, "SELECT " + std::string(SessionColumns) + " FROM sessions WHERE demo_hash = ?"),
        hashStored(db, "SELECT count(*) FROM sessions WHERE demo_hash = ?"),
        nameHolder(db, "SELECT key FROM names WHERE name = ?"),
        claimName(db,
                  "INSERT INTO names (name, key, since) VALUES (?, ?, ?) "
                  "ON CONFLICT (name) DO NOTHING"),
        releaseName(db, "DELETE FROM names WHERE name = ?"),
        sessionById(db, "SELECT seq FROM sessions WHERE id = ?"),
        pointsOf(db, "SELECT points FROM games WHERE session = ? AND points > 0"),
        uncountPoints(db, "UPDATE point_counts SET games = games - 1 WHERE points = ?1"),
        uncountBucket(db, "UPDATE point_buckets SET games = games - 1 WHERE bucket = ?1 / 256"),
        deleteGames(db, "DELETE FROM games WHERE session = ?"),
        deleteDemo(db, "DELETE FROM demos WHERE session = ?"),
        deleteSession(db, "DELETE FROM sessions WHERE seq = ?"),
        dataVersion(db, "PRAGMA data_version"),
        gamesOf(db,
                "SELECT game, points, level, rats, length, ending, hof, picture, daily "
                "FROM games WHERE session = ? ORDER BY game"),
        countPoints(db,
                    "INSERT INTO point_counts (points, games) VALUES (?1, 1) "
                    "ON CONFLICT (points) DO UPDATE SET games = games + 1"),
        countBucket(db,
                    "INSERT INTO point_buckets (bucket, games) VALUES (?1 / 256, 1) "
                    "ON CONFLICT (bucket) DO UPDATE SET games = games + 1"),
        // The games before this one: every one with more points, and those with as many
        // but for the ties that come after it (later sessions, or later in this one), which
        // are few for a session just stored.
        allRank(db,
                "SELECT (SELECT coalesce(sum(games), 0) FROM point_buckets WHERE bucket > ?1 / 256)"
                " + (SELECT coalesce(sum(games), 0) FROM point_counts"
                "    WHERE points >= ?1 AND points < (?1 / 256 + 1) * 256)"
                " - (SELECT count(*) FROM games WHERE points = ?1 AND"
                "    (session > ?2 OR (session = ?2 AND game >= ?3)))"),
        dailyRank(db,
                  "SELECT count(*) FROM games WHERE daily = ?1 AND points > 0 AND points >= ?2 "
                  "AND (points > ?2 OR session < ?3)"),
        demo(db, "SELECT d.text FROM sessions s JOIN demos d ON d.session = s.seq WHERE s.id = ?"),
        allBoard(db,
                 "SELECT g.points, g.level, s.name, s.date, s.id, g.game, s.fingerprint "
                 "FROM games g JOIN sessions s ON s.seq = g.session WHERE g.points > 0 "
                 "ORDER BY g.points DESC, g.session, g.game LIMIT ?"),
        dailyBoard(db,
                   "SELECT g.points, g.level, s.name, s.date, s.id, g.game, s.fingerprint "
                   "FROM games g JOIN sessions s ON s.seq = g.session "
                   "WHERE g.daily = ? AND g.points > 0 "
                   "ORDER BY g.points DESC, g.session LIMIT ?"),
        daysBefore(db,
                   "SELECT DISTINCT daily FROM games WHERE daily IS NOT NULL AND points > 0 "
                   "AND daily < ? ORDER BY daily DESC LIMIT ?") {}

  // insertSession passes over only a repeated demo_hash; a repeated id still fails as an error.
  // countBucket and uncountBucket use whole-number division: 300 points belong to bucket 300 / 256
  // = 1, which covers 256 to 511.
  Statement insertSession, insertGame, insertDemo, sessionByHash, hashStored, nameHolder, claimName,
      releaseName, sessionById, pointsOf, uncountPoints, uncountBucket, deleteGames, deleteDemo,
      deleteSession, dataVersion, gamesOf, countPoints, countBucket, allRank, dailyRank, demo,
      allBoard, dailyBoard, daysBefore;
};

// A session row and its games with their ranks now; the statement is on the row.
StoredSession ReadSession(Statement& row, Queries& q, std::int64_t& seq) {
  StoredSession session;
  seq = row.Int(0);
  session.id = row.Text(1);
  session.demoHash = row.Text(2);
  session.name = row.Text(3);
  session.date = row.Text(4);
  if (!row.IsNull(5)) session.daily = row.Text(5);
  session.submitted = row.Int(6);
  session.picture = HexValue(row.Text(7));
  if (!row.IsNull(8)) session.key = row.Text(8);
  if (!row.IsNull(9)) session.fingerprint = row.Text(9);
  // Other statements run while `row` stays on its row, so `row` must not be one of the queries
  // used here.
  q.gamesOf.Bind(seq);
  while (q.gamesOf.Step()) {
    StoredGame game;
    game.game = static_cast<int>(q.gamesOf.Int(0));
    game.points = static_cast<std::uint16_t>(q.gamesOf.Int(1));
    game.level = static_cast<int>(q.gamesOf.Int(2));
    game.rats = static_cast<int>(q.gamesOf.Int(3));
    game.length = static_cast<int>(q.gamesOf.Int(4));
    game.end = q.gamesOf.Text(5);
    game.hallOfFame = q.gamesOf.Int(6) != 0;
    game.picture = HexValue(q.gamesOf.Text(7));
    // A game without points is on no board, so its ranks keep their initial values. dailyRank
    // counts the games ahead, with ties going to the earlier session: for 300 points in session 7,
    // a 500 and a 300 from session 4 are ahead, so the rank is 2 + 1 = 3.
    if (!q.gamesOf.IsNull(8) && game.points > 0) {
      game.dailyRank =
          q.dailyRank.Bind(q.gamesOf.Text(8), static_cast<std::int64_t>(game.points), seq)
              .Single() +
          1;
    }
    session.games.push_back(game);
  }
  for (StoredGame& game : session.games) {
    if (game.points == 0) continue;
    // For 300 points allRank adds the buckets above 1 (512 points and up) to the counts for 300 to
    // 511, then takes off this game and the ties after it. With games of 600 and 400 and an
    // earlier 300 that is 1 + 3 - 1 = 3 ahead, so rank 4.
    game.allRank =
        q.allRank.Bind(static_cast<std::int64_t>(game.points), seq, game.game).Single() + 1;
  }
  return session;
}

std::optional<StoredSession> FindSession(Queries& q, std::string_view hash) {
  q.sessionByHash.Bind(hash);
  if (!q.sessionByHash.Step()) return std::nullopt;
  std::int64_t seq = 0;
  StoredSession session = ReadSession(q.sessionByHash, q, seq);
  // Reset only now: the open row keeps one read transaction going, so the session, its games and
  // all the ranks come from the same state of the database.
  q.sessionByHash.Reset();
  return session;
}

// Returns the key that holds the name, or nothing. The reset on the found path ends the read; on
// the other path the statement has already run to its end.
std::optional<std::string> HolderOf(Queries& q, std::string_view name) {
  q.nameHolder.Bind(name);
  if (!q.nameHolder.Step()) return std::nullopt;
  std::string key = q.nameHolder.Text(0);
  q.nameHolder.Reset();
  return key;
}

std::vector<BoardRow> ReadBoard(Statement& query) {
  std::vector<BoardRow> rows;
  while (query.Step()) {
    BoardRow row;
    // The rank is the row's place in the result, so the query must sort best first and start at
    // the top. Ties get different ranks, in the query's order.
    row.rank = static_cast<std::int64_t>(rows.size()) + 1;
    row.points = static_cast<std::uint16_t>(query.Int(0));
    row.level = static_cast<int>(query.Int(1));
    row.name = query.Text(2);
    row.date = query.Text(3);
    row.session = query.Text(4);
    row.game = static_cast<int>(query.Int(5));
    if (!query.IsNull(6)) row.fingerprint = query.Text(6);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Brings the schema forward to the last migration; false with `error` when the database
// is newer than this server.
bool Migrate(Database& db, std::string& error) {
  // The version is read under the write lock. Of two servers starting at once, the second waits,
  // then finds the schema already brought forward. A failure part way rolls every step back.
  Transaction transaction(db);
  db.Exec("CREATE TABLE IF NOT EXISTS schema_info (version INTEGER NOT NULL)");
  Statement read(db, "SELECT version FROM schema_info");
  std::int64_t version = 0;
  const bool known = read.Bind().Step();
  // A new database has no version row and counts as version 0, so it runs all the migrations.
  if (known) version = read.Int(0);
  read.Reset();  // done with it before the schema changes
  if (version > static_cast<std::int64_t>(Migrations.size())) {
    error = "the database has schema version " + std::to_string(version) +
            ", newer than this server's " + std::to_string(Migrations.size());
    return false;
  }
  // Migrations[N] leads from version N to N + 1: a database at version 1 starts with
  // Migrations[1], and one at version 2 runs none.
  for (std::size_t next = static_cast<std::size_t>(version); next < Migrations.size(); ++next) {
    db.Exec(Migrations[next]);
  }
  // The table holds a single row: inserted the first time, updated afterwards.
  db.Exec(known ? "UPDATE schema_info SET version = " + std::to_string(Migrations.size())
                : "INSERT INTO schema_info (version) VALUES (" + std::to_string(Migrations.size()) +
                      ")");
  transaction.Commit();
  return true;
}

class SqliteStorage final : public Storage {
 public:
  bool Open(const std::string& path, std::string& error) {
    // Both connections are opened before anything is set up, but the reader's queries are prepared
    // only after the writer has migrated the schema they name.
    if (!writer_.Open(path, error) || !reader_.Open(path, error)) return false;
    try {
      // With a write-ahead log, readers go on seeing the last committed state while the writer
      // works, which is what makes the second connection worthwhile.
      writer_.Exec("PRAGMA journal_mode = WAL");
      // A commit in the log is synced before it returns: "stored" means on the disk.
      writer_.Exec("PRAGMA synchronous = FULL");
      // SQLite sets this for each connection, not in the database file, so the reader gets it as
      // well.
      writer_.Exec("PRAGMA foreign_keys = ON");
      if (!Migrate(writer_, error)) return false;
      reader_.Exec("PRAGMA foreign_keys = ON");
      write_ = std::make_unique<Queries>(writer_);
      read_ = std::make_unique<Queries>(reader_);
    } catch (const StorageError& failure) {
      error = failure.what();
      return false;
    }
    return true;
  }

  // Stores a batch in one transaction: either all its new sessions are kept or, on any exception,
  // none. The results are in the order of `sessions`, and demos[i] must belong to sessions[i].
  std::vector<StoreOutcome> Store(std::span<const StoredSession> sessions,
                                  std::span<const std::string> demos) override {
    const std::lock_guard lock(writeMutex_);
    Queries& q = *write_;
    Transaction transaction(writer_);
    enum class Taken { Created, Before, NameHeld };
    std::vector<Taken> taken;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      const StoredSession& s = sessions[i];
      // Also sees sessions inserted earlier in this batch, so the second of two equal demos counts
      // as stored before. This test precedes the name test, so sending a stored demo again finds
      // its session whoever holds the name now.
      if (q.hashStored.Bind(s.demoHash).Single() != 0) {
        taken.push_back(Taken::Before);
        continue;
      }
      std::optional<std::string> holder = HolderOf(q, s.name);
      // A held name is open only to its own key: an unsigned session or one with another key is
      // turned away. Nobody holding it, an unsigned session may use the name but does not claim
      // it.
      if (holder && (!s.key || *holder != *s.key)) {
        taken.push_back(Taken::NameHeld);
        continue;
      }
      // Claimed at once, so a later session of this batch with the same name is checked against
      // this key.
      if (s.key && !holder) q.claimName.Bind(s.name, *s.key, s.submitted).Run();
      q.insertSession
          .Bind(s.id, s.demoHash, s.name, s.date, s.daily, s.submitted, HexText(s.picture), s.key,
                s.fingerprint)
          .Run();
      // The hash was looked up under the same write lock, so a conflict should be impossible. If
      // the insert did nothing all the same, stopping here keeps the games from being attached to
      // another session's row id.
      if (sqlite3_changes(writer_.Get()) != 1) {
        throw StorageError("the database refused a session it did not hold");
      }
      taken.push_back(Taken::Created);
      // seq is the table's integer primary key and so its row id. It is read straight after the
      // insert, before the inserts below can change the last row id.
      const std::int64_t seq = sqlite3_last_insert_rowid(writer_.Get());
      for (const StoredGame& game : s.games) {
        // A daily session's first game is the day's entry.
        const std::optional<std::string> day =
            game.game == 1 ? s.daily : std::optional<std::string>();
        const auto points = static_cast<std::int64_t>(game.points);
        q.insertGame
            .Bind(seq, game.game, points, game.level, game.rats, game.length, game.end,
                  game.hallOfFame ? 1 : 0, HexText(game.picture), day)
            .Run();
        // Only scored games are counted, the same condition as in pointsOf, so RemoveSession takes
        // off exactly what was added here.
        if (points > 0) {
          q.countPoints.Bind(points).Run();
          q.countBucket.Bind(points).Run();
        }
      }
      q.insertDemo.Bind(seq, demos[i]).Run();
    }
    std::vector<StoreOutcome> outcomes;
    // A second pass, so that the ranks reflect the whole batch and not just the sessions inserted
    // up to that point.
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      if (taken[i] == Taken::NameHeld) {
        // Nothing was stored, so the session goes back as it was handed in.
        outcomes.push_back({sessions[i], false, true});
        continue;
      }
      // For a demo stored before, this gives the session already held, which may differ from the
      // one handed in, for example in name.
      std::optional<StoredSession> stored = FindSession(q, sessions[i].demoHash);
      if (!stored) throw StorageError("the database lost a session it had just stored");
      outcomes.push_back({std::move(*stored), taken[i] == Taken::Created, false});
    }
    // The outcomes are read before the commit but returned only after it, so a failed commit
    // throws and no caller sees them.
    transaction.Commit();
    return outcomes;
  }

  std::optional<StoredSession> FindByHash(std::string_view demoHash) override {
    const std::lock_guard lock(readMutex_);
    return FindSession(*read_, demoHash);
  }

  std::optional<std::string> Demo(std::string_view id) override {
    const std::lock_guard lock(readMutex_);
    read_->demo.Bind(id);
    if (!read_->demo.Step()) return std::nullopt;
    std::string text = read_->demo.Text(0);
    read_->demo.Reset();
    return text;
  }

  std::vector<BoardRow> Board(std::optional<std::string_view> day, std::size_t limit) override {
    const std::lock_guard lock(readMutex_);
    const auto rows = static_cast<std::int64_t>(limit);
    // Both board queries give the same seven columns in the same order, which ReadBoard depends
    // on.
    if (day) return ReadBoard(read_->dailyBoard.Bind(*day, rows));
    return ReadBoard(read_->allBoard.Bind(rows));
  }

  std::vector<std::string> DaysBefore(std::string_view day, std::size_t count) override {
    const std::lock_guard lock(readMutex_);
    // Gives the latest days first and leaves out `day` itself. The text comparison is a date
    // comparison as long as days are written at a fixed width, year first.
    Statement& query = read_->daysBefore.Bind(day, static_cast<std::int64_t>(count));
    std::vector<std::string> days;
    while (query.Step()) days.push_back(query.Text(0));
    return days;
  }

  std::optional<std::string> NameHolder(std::string_view name) override {
    const std::lock_guard lock(readMutex_);
    return HolderOf(*read_, name);
  }

  // Returns false, with nothing changed or logged, if no session has the ID. The names table is
  // left alone, so a key keeps its name even when its session goes.
  bool RemoveSession(std::string_view id, const AuditEntry& audit) override {
    const std::lock_guard lock(writeMutex_);
    Queries& q = *write_;
    Transaction transaction(writer_);
    q.sessionById.Bind(id);
    if (!q.sessionById.Step()) {
      q.sessionById.Reset();
      return false;
    }
    const std::int64_t seq = q.sessionById.Int(0);
    q.sessionById.Reset();
    // The points are collected before the games are deleted, as the counts cannot be corrected
    // afterwards. Two games with equal points are listed twice and taken off twice.
    std::vector<std::int64_t> points;
    q.pointsOf.Bind(seq);
    while (q.pointsOf.Step()) points.push_back(q.pointsOf.Int(0));
    for (const std::int64_t p : points) {
      q.uncountPoints.Bind(p).Run();
      q.uncountBucket.Bind(p).Run();
    }
    // Games and demo go before the session, because they refer to it and foreign keys are enforced
    // on this connection.
    q.deleteGames.Bind(seq).Run();
    q.deleteDemo.Bind(seq).Run();
    q.deleteSession.Bind(seq).Run();
    // A log that cannot be written throws here, before the commit, so the removal is rolled back
    // and does not go unrecorded.
    Record(audit);
    transaction.Commit();
    return true;
  }

  bool ReleaseName(std::string_view name, const AuditEntry& audit) override {
    const std::lock_guard lock(writeMutex_);
    Queries& q = *write_;
    Transaction transaction(writer_);
    q.releaseName.Bind(name).Run();
    // No row deleted means that no key held the name; the empty transaction is rolled back and
    // nothing is logged.
    if (sqlite3_changes(writer_.Get()) == 0) return false;
    Record(audit);
    transaction.Commit();
    return true;
  }

  std::vector<AuditEntry> AuditLog() override {
    // The log is written under this same mutex, so this process does not read it in the middle of
    // an append.
    const std::lock_guard lock(writeMutex_);
    return ReadAuditFile(auditPath_);
  }

  // Only a comparison with an earlier answer means anything; the number is not a count of
  // sessions. It is asked on the reader connection because SQLite leaves a connection's own
  // commits out of it.
  std::uint64_t ChangeCount() override {
    const std::lock_guard lock(readMutex_);
    // Differs from the last answer whenever another connection (the writer here, or
    // another process) committed since.
    return static_cast<std::uint64_t>(read_->dataVersion.Bind().Single());
  }

  void SetAuditPath(std::string path) { auditPath_ = std::move(path); }

 private:
  // Members end in reverse: the statements before their connections.
  Database writer_;
  Database reader_;
  std::unique_ptr<Queries> write_;
  std::unique_ptr<Queries> read_;
  // Guards writer_, write_ and the audit file; readMutex_ guards reader_ and read_. No method
  // takes both, so they cannot deadlock.
  std::mutex writeMutex_;
  std::mutex readMutex_;
  std::string auditPath_;

  // Written and synced inside the transaction, before its commit.
  void Record(const AuditEntry& audit) {
    std::string error;
    if (!AppendAuditLine(auditPath_, audit, error)) {
      throw StorageError("the audit log " + auditPath_ + ": " + error);
    }
  }
};

}  // namespace

// The number of migrations is the schema version, so adding one at the end of the list raises it.
int SqliteSchemaVersion() {
  return static_cast<int>(Migrations.size());
}

std::unique_ptr<Storage> OpenSqliteStorage(const std::string& folder, std::string& error) {
  std::string reason;
  // SQLite creates a missing database file but not its folder, so the folder has to be there
  // first.
  if (!MakeFolders(folder, 0700, reason)) {
    error = "cannot make the data folder " + folder + ": " + reason;
    return nullptr;
  }
  auto storage = std::make_unique<SqliteStorage>();
  storage->SetAuditPath(folder + "/" + AuditFileName);
  const std::string path = folder + "/" + SqliteFileName;
  // On failure the half-opened storage is destroyed on return, which closes whichever connections
  // it had.
  if (!storage->Open(path, reason)) {
    error = "cannot open the database " + path + ": " + reason;
    return nullptr;
  }
  return storage;
}
