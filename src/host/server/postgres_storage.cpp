#include "host/server/postgres_storage.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/server/server_log.h"

namespace {

// Each migration takes the schema from the version before it to its own; a database of
// version N runs those after N, in order, in one transaction. The tables are those of the
// SQLite store, with PostgreSQL's types.
constexpr std::array<std::string_view, 3> Migrations = {
    // 1: sessions, their games, their demos.
    R"sql(
CREATE TABLE sessions (
  seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,  -- the order of the commits
  id text NOT NULL UNIQUE,
  demo_hash text NOT NULL UNIQUE,
  name text NOT NULL,
  date text COLLATE "C" NOT NULL,
  daily text COLLATE "C",
  submitted bigint NOT NULL,
  picture text NOT NULL
);
CREATE TABLE games (
  session bigint NOT NULL REFERENCES sessions (seq),
  game integer NOT NULL,
  points integer NOT NULL,
  level integer NOT NULL,
  rats integer NOT NULL,
  length integer NOT NULL,
  ending text NOT NULL,
  hof boolean NOT NULL,
  picture text NOT NULL,
  daily text COLLATE "C",  -- the day whose board it is on, if any
  PRIMARY KEY (session, game)
);
CREATE INDEX games_by_points ON games (points DESC, session, game) WHERE points > 0;
CREATE INDEX daily_by_points ON games (daily, points DESC, session)
  WHERE daily IS NOT NULL AND points > 0;
CREATE TABLE demos (
  session bigint PRIMARY KEY REFERENCES sessions (seq),
  text text NOT NULL
);
-- How many games of the all-time board have each number of points, and each 256 of them:
-- a rank is then a sum over at most 512 rows, however long the board.
CREATE TABLE point_counts (points integer PRIMARY KEY, games bigint NOT NULL);
CREATE TABLE point_buckets (bucket integer PRIMARY KEY, games bigint NOT NULL);
)sql",
    // 2: players' keys. A signed session keeps its key; each name held by a key is in
    // names, taken by the first signed session stored under it. The moderators' record,
    // and a count of the commits that changed anything, for the servers' caches.
    R"sql(
ALTER TABLE sessions ADD COLUMN key text;          -- base64url public key; NULL: unsigned
ALTER TABLE sessions ADD COLUMN fingerprint text;  -- its short form for the boards
CREATE TABLE names (
  name text COLLATE "C" PRIMARY KEY,
  key text NOT NULL,
  since bigint NOT NULL
);
CREATE TABLE audit (
  seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  time bigint NOT NULL,
  action text NOT NULL,
  argument text NOT NULL
);
CREATE TABLE changes (count bigint NOT NULL);
INSERT INTO changes (count) VALUES (0);
)sql",
    // 3: the counts of each day's board, as the all-time board has them, so that a daily
    // rank too is a sum over at most 512 rows however many play that day.
    R"sql(
CREATE TABLE daily_point_counts (
  day text COLLATE "C",
  points integer,
  games bigint NOT NULL,
  PRIMARY KEY (day, points)
);
CREATE TABLE daily_point_buckets (
  day text COLLATE "C",
  bucket integer,
  games bigint NOT NULL,
  PRIMARY KEY (day, bucket)
);
INSERT INTO daily_point_counts (day, points, games)
  SELECT daily, points, count(*) FROM games WHERE daily IS NOT NULL AND points > 0
  GROUP BY daily, points;
INSERT INTO daily_point_buckets (day, bucket, games)
  SELECT daily, points / 256, count(*) FROM games WHERE daily IS NOT NULL AND points > 0
  GROUP BY daily, points / 256;
)sql",
};

// Transaction-scoped advisory locks, held until the commit. The first makes one server
// migrate while the others wait; the second puts the stores of every server in one order,
// so that each session's ranks at its commit are those of a single writer, as with SQLite
// (the point counts' rows would serialize the commits all the same).
constexpr const char* MigrationLock = "SELECT pg_advisory_xact_lock(7165064449813837601)";
constexpr const char* StoreLock = "SELECT pg_advisory_xact_lock(7165064449813837602)";

// A game's ranks, from the row of `g` (a game) it is computed for; the same sums as the
// SQLite store's.
constexpr std::string_view AllRank =
    "CASE WHEN g.points > 0 THEN 1"
    " + (SELECT coalesce(sum(b.games), 0) FROM point_buckets b WHERE b.bucket > g.points / 256)"
    " + (SELECT coalesce(sum(c.games), 0) FROM point_counts c"
    "    WHERE c.points >= g.points AND c.points < (g.points / 256 + 1) * 256)"
    // The ties from this game on, as one range of the points index.
    " - (SELECT count(*) FROM games t WHERE t.points = g.points AND t.points > 0"
    "    AND (t.session, t.game) >= (g.session, g.game)) END";
constexpr std::string_view DailyRank =
    "CASE WHEN g.daily IS NOT NULL AND g.points > 0 THEN 1"
    " + (SELECT coalesce(sum(b.games), 0) FROM daily_point_buckets b"
    "    WHERE b.day = g.daily AND b.bucket > g.points / 256)"
    " + (SELECT coalesce(sum(c.games), 0) FROM daily_point_counts c WHERE c.day = g.daily"
    "    AND c.points >= g.points AND c.points < (g.points / 256 + 1) * 256)"
    // A day's board has one game a session: the ties from this session on.
    " - (SELECT count(*) FROM games t WHERE t.daily = g.daily AND t.points = g.points"
    "    AND t.points > 0 AND t.session >= g.session) END";

struct Prepared {
  const char* name;
  std::string sql;
};

const std::vector<Prepared>& Statements() {
  static const std::vector<Prepared> statements = {
      // A session with its games and demo, and the boards' counts of them, in one round
      // trip. It is taken unless the same demo is stored before, or its name is held by
      // another key (by any key, for an unsigned session); a signed session takes a name
      // no key holds. The row says which: stored before, stored now (neither: the name).
      {"store",
       "WITH held AS (SELECT key FROM names WHERE name = $3),"
       "before AS (SELECT 1 FROM sessions WHERE demo_hash = $2),"
       "ok AS (SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM before) AND NOT EXISTS"
       " (SELECT 1 FROM held WHERE $17::text IS NULL OR held.key <> $17::text)),"
       "claim AS (INSERT INTO names (name, key, since)"
       " SELECT $3, $17::text, $6 FROM ok WHERE $17::text IS NOT NULL"
       " AND NOT EXISTS (SELECT 1 FROM held) ON CONFLICT (name) DO NOTHING),"
       "s AS ("
       " INSERT INTO sessions (id, demo_hash, name, date, daily, submitted, picture, key,"
       " fingerprint)"
       " SELECT $1, $2, $3, $4, $5::text, $6, $7, $17::text, $18::text FROM ok"
       " ON CONFLICT (demo_hash) DO NOTHING RETURNING seq),"
       "g AS ("
       " INSERT INTO games (session, game, points, level, rats, length, ending, hof, picture,"
       " daily)"
       " SELECT s.seq, x.game, x.points, x.level, x.rats, x.length, x.ending, x.hof, x.picture,"
       " CASE WHEN x.game = 1 THEN $5::text END"  // a daily session's first game is the day's
       " FROM s, unnest($9::integer[], $10::integer[], $11::integer[], $12::integer[],"
       " $13::integer[], $14::text[], $15::boolean[], $16::text[])"
       " AS x (game, points, level, rats, length, ending, hof, picture)"
       " RETURNING points, daily),"
       "d AS (INSERT INTO demos (session, text) SELECT seq, $8 FROM s),"
       "dc AS (INSERT INTO daily_point_counts (day, points, games)"
       " SELECT daily, points, count(*) FROM g WHERE daily IS NOT NULL AND points > 0"
       " GROUP BY daily, points ON CONFLICT (day, points)"
       " DO UPDATE SET games = daily_point_counts.games + excluded.games),"
       "db AS (INSERT INTO daily_point_buckets (day, bucket, games)"
       " SELECT daily, points / 256, count(*) FROM g WHERE daily IS NOT NULL AND points > 0"
       " GROUP BY daily, points / 256 ON CONFLICT (day, bucket)"
       " DO UPDATE SET games = daily_point_buckets.games + excluded.games),"
       "c AS (INSERT INTO point_counts (points, games)"
       " SELECT points, count(*) FROM g WHERE points > 0 GROUP BY points"
       " ON CONFLICT (points) DO UPDATE SET games = point_counts.games + excluded.games),"
       "b AS (INSERT INTO point_buckets (bucket, games)"
       " SELECT points / 256, count(*) FROM g WHERE points > 0 GROUP BY points / 256"
       " ON CONFLICT (bucket) DO UPDATE SET games = point_buckets.games + excluded.games)"
       "SELECT EXISTS (SELECT 1 FROM before), EXISTS (SELECT 1 FROM s)"},
      // A session and its games with their ranks now, one row a game.
      {"session",
       "SELECT s.id, s.demo_hash, s.name, s.date, s.daily, s.submitted, s.picture, g.game,"
       " g.points, g.level, g.rats, g.length, g.ending, g.hof, g.picture, " +
           std::string(AllRank) + ", " + std::string(DailyRank) + ", s.key, s.fingerprint" +
           " FROM sessions s LEFT JOIN games g ON g.session = s.seq WHERE s.demo_hash = $1"
           " ORDER BY g.game"},
      {"demo", "SELECT d.text FROM sessions s JOIN demos d ON d.session = s.seq WHERE s.id = $1"},
      {"all_board",
       "SELECT g.points, g.level, s.name, s.date, s.id, g.game, s.fingerprint FROM games g"
       " JOIN sessions s ON s.seq = g.session WHERE g.points > 0"
       " ORDER BY g.points DESC, g.session, g.game LIMIT $1"},
      {"daily_board",
       "SELECT g.points, g.level, s.name, s.date, s.id, g.game, s.fingerprint FROM games g"
       " JOIN sessions s ON s.seq = g.session WHERE g.daily = $1 AND g.points > 0"
       " ORDER BY g.points DESC, g.session LIMIT $2"},
      // From the days' counts, a few rows a day, not from their games.
      {"days_before",
       "SELECT DISTINCT day FROM daily_point_buckets WHERE games > 0 AND day < $1"
       " ORDER BY day DESC LIMIT $2"},
      {"name_holder", "SELECT key FROM names WHERE name = $1"},
      // A session's games off the boards' counts, then the session gone; its seq, or no
      // row when there is no such session.
      {"remove",
       "WITH s AS (SELECT seq FROM sessions WHERE id = $1),"
       "g AS (DELETE FROM games WHERE session IN (SELECT seq FROM s) RETURNING points, daily),"
       "dc AS (UPDATE daily_point_counts p SET games = p.games - x.n FROM"
       " (SELECT daily, points, count(*) AS n FROM g WHERE daily IS NOT NULL AND points > 0"
       " GROUP BY daily, points) x WHERE p.day = x.daily AND p.points = x.points),"
       "db AS (UPDATE daily_point_buckets p SET games = p.games - x.n FROM"
       " (SELECT daily, points / 256 AS bucket, count(*) AS n FROM g"
       " WHERE daily IS NOT NULL AND points > 0 GROUP BY daily, points / 256) x"
       " WHERE p.day = x.daily AND p.bucket = x.bucket),"
       "c AS (UPDATE point_counts p SET games = p.games - x.n FROM"
       " (SELECT points, count(*) AS n FROM g WHERE points > 0 GROUP BY points) x"
       " WHERE p.points = x.points),"
       "b AS (UPDATE point_buckets p SET games = p.games - x.n FROM"
       " (SELECT points / 256 AS bucket, count(*) AS n FROM g WHERE points > 0"
       " GROUP BY points / 256) x WHERE p.bucket = x.bucket),"
       "d AS (DELETE FROM demos WHERE session IN (SELECT seq FROM s))"
       "SELECT seq FROM s"},
      {"remove_session", "DELETE FROM sessions WHERE seq = $1"},
      {"release", "DELETE FROM names WHERE name = $1 RETURNING name"},
      {"audit", "INSERT INTO audit (time, action, argument) VALUES ($1, $2, $3)"},
      {"audit_log", "SELECT time, action, argument FROM audit ORDER BY seq"},
      {"changed", "UPDATE changes SET count = count + 1"},
      {"change_count", "SELECT count FROM changes"},
  };
  return statements;
}

std::string HexText(std::uint64_t value) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = Hex[value & 15];
  return text;
}

std::uint64_t HexValue(std::string_view text) {
  std::uint64_t value = 0;
  for (const char c : text)
    value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  return value;
}

// The first line of one of libpq's messages.
std::string FirstLine(const char* message) {
  std::string line = message != nullptr ? message : "";
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line.empty() ? "no reason given" : line;
}

// An array of PostgreSQL's text form: {1,2} or {"a","b"}.
template <typename T, typename Text>
std::string ArrayText(const std::vector<T>& items, Text text) {
  std::string array = "{";
  for (const T& item : items) {
    if (array.size() > 1) array += ',';
    array += text(item);
  }
  return array + "}";
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

void Notice(void*, const char* message) {
  LogLine("the database says: " + FirstLine(message));
}

struct ResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

using Param = std::optional<std::string>;

std::int64_t Int(const PGresult* result, int row, int column) {
  const char* text = PQgetvalue(result, row, column);
  const std::string_view view(text);
  std::int64_t value = 0;
  if (std::from_chars(view.data(), view.data() + view.size(), value).ec != std::errc()) {
    throw StorageError("the database gave \"" + std::string(view) + "\" for a number");
  }
  return value;
}

std::string Text(const PGresult* result, int row, int column) {
  return std::string(PQgetvalue(result, row, column),
                     static_cast<std::size_t>(PQgetlength(result, row, column)));
}

bool IsNull(const PGresult* result, int row, int column) {
  return PQgetisnull(result, row, column) != 0;
}

// The settings of a connection: the URL's, with a time limit on connecting and the
// server's name for PostgreSQL's views unless the URL gives them.
using Settings = std::vector<std::pair<std::string, std::string>>;

bool ParseUrl(std::string_view url, Settings& settings, std::string& error) {
  if (!url.starts_with("postgresql://") && !url.starts_with("postgres://")) {
    error = "a PostgreSQL URL begins with postgresql://";
    return false;
  }
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(std::string(url).c_str(), &message);
  if (options == nullptr) {
    error = message != nullptr ? FirstLine(message) : "out of memory";
    PQfreemem(message);
    return false;
  }
  settings = {{"connect_timeout", "5"}, {"application_name", "coilrush-server"}};
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val == nullptr) continue;
    bool replaced = false;
    for (auto& [keyword, value] : settings) {
      if (keyword == option->keyword) {
        value = option->val;
        replaced = true;
      }
    }
    if (!replaced) settings.emplace_back(option->keyword, option->val);
  }
  PQconninfoFree(options);
  return true;
}

// One connection, connected when first used and again after it was lost, with the
// statements above prepared on it (unless it is for the migration, which runs first).
class Connection {
 public:
  Connection(Settings settings, bool prepare) : settings_(std::move(settings)), prepare_(prepare) {}
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connected, idle and prepared, or StorageError.
  void Ready() {
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK &&
        PQtransactionStatus(conn_) == PQTRANS_IDLE) {
      return;
    }
    Close();
    std::vector<const char*> keywords, values;
    for (const auto& [keyword, value] : settings_) {
      keywords.push_back(keyword.c_str());
      values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 0);
    if (conn_ == nullptr) throw StorageError("the database: out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
      const std::string why = FirstLine(PQerrorMessage(conn_));
      Close();
      throw StorageError("cannot reach the database: " + why);
    }
    PQsetNoticeProcessor(conn_, Notice, nullptr);
    if (!prepare_) return;
    for (const Prepared& statement : Statements()) {
      const Result result(PQprepare(conn_, statement.name, statement.sql.c_str(), 0, nullptr));
      if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        const std::string why = FirstLine(PQresultErrorMessage(result.get()));
        Close();
        throw StorageError("the database, preparing " + std::string(statement.name) + ": " + why);
      }
    }
  }
  // True when there is no connection, or it was lost.
  bool Lost() const { return conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK; }

  Result Exec(const char* sql) { return Check(PQexec(Get(), sql), sql); }

  Result Run(const char* statement, std::span<const Param> params) {
    std::vector<const char*> values;
    for (const Param& param : params) values.push_back(param ? param->c_str() : nullptr);
    return Check(PQexecPrepared(Get(), statement, static_cast<int>(values.size()), values.data(),
                                nullptr, nullptr, 0),
                 statement);
  }

  // Ends a transaction that failed, when the connection is still there to take it.
  void RollBack() {
    if (Lost() || PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
    const Result result(PQexec(conn_, "ROLLBACK"));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) Close();
  }

 private:
  PGconn* Get() {
    if (conn_ == nullptr) throw StorageError("the database: not connected");
    return conn_;
  }
  Result Check(PGresult* raw, std::string_view doing) {
    Result result(raw);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    // The server's own words, without its "ERROR:" before them, when it gave any.
    const char* primary =
        result ? PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const std::string why = FirstLine(primary != nullptr ? primary
                                      : result           ? PQresultErrorMessage(result.get())
                                                         : PQerrorMessage(conn_));
    throw StorageError("the database, " + std::string(doing.substr(0, doing.find(' '))) + ": " +
                       why);
  }
  void Close() {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
  }

  Settings settings_;
  bool prepare_;
  PGconn* conn_ = nullptr;
};

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& connection) : connection_(connection) {
    connection_.Exec("BEGIN");
  }
  ~Transaction() {
    if (!done_) connection_.RollBack();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    done_ = true;
    connection_.Exec("COMMIT");
  }

 private:
  Connection& connection_;
  bool done_ = false;
};

std::optional<StoredSession> FindSession(Connection& connection, std::string_view hash) {
  const std::array<Param, 1> params = {std::string(hash)};
  const Result result = connection.Run("session", params);
  const PGresult* r = result.get();
  if (PQntuples(r) == 0) return std::nullopt;
  StoredSession session;
  session.id = Text(r, 0, 0);
  session.demoHash = Text(r, 0, 1);
  session.name = Text(r, 0, 2);
  session.date = Text(r, 0, 3);
  if (!IsNull(r, 0, 4)) session.daily = Text(r, 0, 4);
  session.submitted = Int(r, 0, 5);
  session.picture = HexValue(Text(r, 0, 6));
  if (!IsNull(r, 0, 17)) session.key = Text(r, 0, 17);
  if (!IsNull(r, 0, 18)) session.fingerprint = Text(r, 0, 18);
  for (int row = 0; row < PQntuples(r); ++row) {
    if (IsNull(r, row, 7)) continue;  // a session without games
    StoredGame game;
    game.game = static_cast<int>(Int(r, row, 7));
    game.points = static_cast<std::uint16_t>(Int(r, row, 8));
    game.level = static_cast<int>(Int(r, row, 9));
    game.rats = static_cast<int>(Int(r, row, 10));
    game.length = static_cast<int>(Int(r, row, 11));
    game.end = Text(r, row, 12);
    game.hallOfFame = Text(r, row, 13) == "t";
    game.picture = HexValue(Text(r, row, 14));
    if (!IsNull(r, row, 15)) game.allRank = Int(r, row, 15);
    if (!IsNull(r, row, 16)) game.dailyRank = Int(r, row, 16);
    session.games.push_back(std::move(game));
  }
  return session;
}

std::vector<BoardRow> ReadBoard(const PGresult* r) {
  std::vector<BoardRow> rows;
  for (int i = 0; i < PQntuples(r); ++i) {
    BoardRow row;
    row.rank = i + 1;
    row.points = static_cast<std::uint16_t>(Int(r, i, 0));
    row.level = static_cast<int>(Int(r, i, 1));
    row.name = Text(r, i, 2);
    row.date = Text(r, i, 3);
    row.session = Text(r, i, 4);
    row.game = static_cast<int>(Int(r, i, 5));
    if (!IsNull(r, i, 6)) row.fingerprint = Text(r, i, 6);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Brings the schema forward to the last migration, under the migration lock; false with
// `error` when the database is newer than this server.
bool Migrate(Connection& connection, std::string& error) {
  connection.Ready();
  Transaction transaction(connection);
  connection.Exec(MigrationLock);
  const Result exists = connection.Exec("SELECT to_regclass('schema_info') IS NOT NULL");
  if (Text(exists.get(), 0, 0) != "t") {
    connection.Exec("CREATE TABLE schema_info (version integer NOT NULL)");
  }
  const Result read = connection.Exec("SELECT version FROM schema_info");
  const bool known = PQntuples(read.get()) > 0;
  const std::int64_t version = known ? Int(read.get(), 0, 0) : 0;
  if (version > static_cast<std::int64_t>(Migrations.size())) {
    error = "the database has schema version " + std::to_string(version) +
            ", newer than this server's " + std::to_string(Migrations.size());
    return false;
  }
  for (std::size_t next = static_cast<std::size_t>(version); next < Migrations.size(); ++next) {
    connection.Exec(std::string(Migrations[next]).c_str());
  }
  const std::string last = std::to_string(Migrations.size());
  connection.Exec((known ? "UPDATE schema_info SET version = " + last
                         : "INSERT INTO schema_info (version) VALUES (" + last + ")")
                      .c_str());
  transaction.Commit();
  return true;
}

// Connections for the reads, each used by one thread at a time.
class Pool {
 public:
  Pool(const Settings& settings, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      all_.push_back(std::make_unique<Connection>(settings, true));
      free_.push_back(all_.back().get());
    }
  }

  class Lease {
   public:
    Lease(Pool& pool, Connection* connection) : pool_(pool), connection_(connection) {}
    ~Lease() { pool_.Give(connection_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_; }

   private:
    Pool& pool_;
    Connection* connection_;
  };

  // Each connection connected once.
  void ReadyAll() {
    const std::lock_guard lock(mutex_);
    for (const auto& connection : all_) connection->Ready();
  }

  Lease Take() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return !free_.empty(); });
    Connection* connection = free_.back();
    free_.pop_back();
    return Lease(*this, connection);
  }

 private:
  void Give(Connection* connection) {
    {
      const std::lock_guard lock(mutex_);
      free_.push_back(connection);
    }
    available_.notify_one();
  }

  std::vector<std::unique_ptr<Connection>> all_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<Connection*> free_;
};

class PostgresStorage final : public Storage {
 public:
  PostgresStorage(const Settings& settings, std::size_t readers)
      : writer_(settings, true), readers_(settings, readers) {}

  // Every connection made once, so that a database that cannot be used is found at the
  // start.
  void Connect() {
    writer_.Ready();
    readers_.ReadyAll();
  }

  std::vector<StoreOutcome> Store(std::span<const StoredSession> sessions,
                                  std::span<const std::string> demos) override {
    const std::lock_guard lock(writeMutex_);
    // A connection the database ended while it was idle (a restart) fails at once, before
    // anything is sent that could commit: then once more on a new one.
    const bool wasUp = !writer_.Lost();
    bool sent = false;
    try {
      return StoreOnce(sessions, demos, sent);
    } catch (const StorageError&) {
      if (!wasUp || sent || !writer_.Lost()) throw;
    }
    return StoreOnce(sessions, demos, sent);
  }

  std::optional<StoredSession> FindByHash(std::string_view demoHash) override {
    return Read([&](Connection& connection) { return FindSession(connection, demoHash); });
  }

  std::optional<std::string> Demo(std::string_view id) override {
    return Read([&](Connection& connection) -> std::optional<std::string> {
      const std::array<Param, 1> params = {std::string(id)};
      const Result result = connection.Run("demo", params);
      if (PQntuples(result.get()) == 0) return std::nullopt;
      return Text(result.get(), 0, 0);
    });
  }

  std::vector<BoardRow> Board(std::optional<std::string_view> day, std::size_t limit) override {
    return Read([&](Connection& connection) {
      const std::string rows = std::to_string(limit);
      if (day) {
        const std::array<Param, 2> params = {std::string(*day), rows};
        return ReadBoard(connection.Run("daily_board", params).get());
      }
      const std::array<Param, 1> params = {rows};
      return ReadBoard(connection.Run("all_board", params).get());
    });
  }

  std::optional<std::string> NameHolder(std::string_view name) override {
    return Read([&](Connection& connection) -> std::optional<std::string> {
      const std::array<Param, 1> params = {std::string(name)};
      const Result result = connection.Run("name_holder", params);
      if (PQntuples(result.get()) == 0) return std::nullopt;
      return Text(result.get(), 0, 0);
    });
  }

  bool RemoveSession(std::string_view id, const AuditEntry& audit) override {
    return Moderate(audit, [&] {
      const std::array<Param, 1> params = {std::string(id)};
      const Result removed = writer_.Run("remove", params);
      if (PQntuples(removed.get()) == 0) return false;
      // Apart, after its games and demo: the statement above sees the table as it began.
      const std::array<Param, 1> seq = {Text(removed.get(), 0, 0)};
      writer_.Run("remove_session", seq);
      return true;
    });
  }

  bool ReleaseName(std::string_view name, const AuditEntry& audit) override {
    return Moderate(audit, [&] {
      const std::array<Param, 1> params = {std::string(name)};
      return PQntuples(writer_.Run("release", params).get()) > 0;
    });
  }

  std::vector<AuditEntry> AuditLog() override {
    return Read([&](Connection& connection) {
      const Result result = connection.Run("audit_log", {});
      std::vector<AuditEntry> entries;
      for (int i = 0; i < PQntuples(result.get()); ++i) {
        entries.push_back(
            {Int(result.get(), i, 0), Text(result.get(), i, 1), Text(result.get(), i, 2)});
      }
      return entries;
    });
  }

  std::uint64_t ChangeCount() override {
    return Read([&](Connection& connection) {
      return static_cast<std::uint64_t>(Int(connection.Run("change_count", {}).get(), 0, 0));
    });
  }

  std::vector<std::string> DaysBefore(std::string_view day, std::size_t count) override {
    return Read([&](Connection& connection) {
      const std::array<Param, 2> params = {std::string(day), std::to_string(count)};
      const Result result = connection.Run("days_before", params);
      std::vector<std::string> days;
      for (int i = 0; i < PQntuples(result.get()); ++i) days.push_back(Text(result.get(), i, 0));
      return days;
    });
  }

 private:
  std::vector<StoreOutcome> StoreOnce(std::span<const StoredSession> sessions,
                                      std::span<const std::string> demos, bool& sent) {
    writer_.Ready();
    Transaction transaction(writer_);
    sent = true;
    writer_.Exec(StoreLock);
    enum class Taken { Created, Before, NameHeld };
    std::vector<Taken> taken;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      const StoredSession& s = sessions[i];
      std::vector<int> game, points, level, rats, length;
      std::vector<std::string> ending, picture;
      std::vector<bool> hof;
      for (const StoredGame& g : s.games) {
        game.push_back(g.game);
        points.push_back(g.points);
        level.push_back(g.level);
        rats.push_back(g.rats);
        length.push_back(g.length);
        ending.push_back(g.end);
        hof.push_back(g.hallOfFame);
        picture.push_back(HexText(g.picture));
      }
      const auto number = [](int value) { return std::to_string(value); };
      const std::array<Param, 18> params = {
          s.id,
          s.demoHash,
          s.name,
          s.date,
          s.daily,
          std::to_string(s.submitted),
          HexText(s.picture),
          demos[i],
          ArrayText(game, number),
          ArrayText(points, number),
          ArrayText(level, number),
          ArrayText(rats, number),
          ArrayText(length, number),
          ArrayText(ending, Quoted),
          ArrayText(hof, [](bool value) { return std::string(value ? "t" : "f"); }),
          ArrayText(picture, Quoted),
          s.key,
          s.fingerprint};
      const Result result = writer_.Run("store", params);
      const bool before = Text(result.get(), 0, 0) == "t";
      const bool created = Text(result.get(), 0, 1) == "t";
      taken.push_back(created ? Taken::Created : before ? Taken::Before : Taken::NameHeld);
    }
    std::vector<StoreOutcome> outcomes;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      if (taken[i] == Taken::NameHeld) {
        outcomes.push_back({sessions[i], false, true});
        continue;
      }
      std::optional<StoredSession> stored = FindSession(writer_, sessions[i].demoHash);
      if (!stored) throw StorageError("the database lost a session it had just stored");
      outcomes.push_back({std::move(*stored), taken[i] == Taken::Created, false});
    }
    if (std::find(taken.begin(), taken.end(), Taken::Created) != taken.end()) {
      writer_.Run("changed", {});
    }
    transaction.Commit();
    return outcomes;
  }

  // A moderator's change with its line in the audit table, in one transaction, in the
  // order of the stores; `change` says whether there was anything to do.
  template <typename Change>
  bool Moderate(const AuditEntry& audit, Change change) {
    const std::lock_guard lock(writeMutex_);
    writer_.Ready();
    Transaction transaction(writer_);
    writer_.Exec(StoreLock);
    if (!change()) return false;
    const std::array<Param, 3> params = {std::to_string(audit.time), audit.action, audit.argument};
    writer_.Run("audit", params);
    writer_.Run("changed", {});
    transaction.Commit();
    return true;
  }

  // A read on a connection of the pool; a connection found lost (the database was
  // restarted since it was last used) is made again and the read sent once more.
  template <typename Query>
  std::invoke_result_t<Query&, Connection&> Read(Query query) {
    const Pool::Lease lease = readers_.Take();
    const bool wasUp = !lease->Lost();
    try {
      lease->Ready();
      return query(*lease);
    } catch (const StorageError&) {
      if (!wasUp || !lease->Lost()) throw;
    }
    lease->Ready();
    return query(*lease);
  }

  Connection writer_;
  std::mutex writeMutex_;
  Pool readers_;
};

}  // namespace

bool CheckPostgresUrl(std::string_view url, std::string& error) {
  Settings settings;
  return ParseUrl(url, settings, error);
}

std::string PostgresUrlForLog(std::string_view url) {
  Settings settings;
  std::string error;
  if (!ParseUrl(url, settings, error)) return "(a URL libpq does not take)";
  std::string user, host, port, database;
  for (const auto& [keyword, value] : settings) {
    if (keyword == "user") user = value;
    if (keyword == "host" || (keyword == "hostaddr" && host.empty())) host = value;
    if (keyword == "port") port = value;
    if (keyword == "dbname") database = value;
  }
  std::string text = "postgresql://";
  if (!user.empty()) text += user + "@";
  text += host.empty() ? "localhost" : host;
  if (!port.empty()) text += ":" + port;
  return text + "/" + database;
}

int PostgresSchemaVersion() {
  return static_cast<int>(Migrations.size());
}

std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url, std::size_t readers,
                                             std::string& error) {
  Settings settings;
  std::string reason;
  if (!ParseUrl(url, settings, reason)) {
    error = "--database: " + reason;
    return nullptr;
  }
  const std::string where = PostgresUrlForLog(url);
  try {
    Connection migration(settings, false);
    if (!Migrate(migration, reason)) {
      error = "cannot use the database " + where + ": " + reason;
      return nullptr;
    }
    readers = std::max<std::size_t>(readers, 1);
    auto storage = std::make_unique<PostgresStorage>(settings, readers);
    storage->Connect();
    return storage;
  } catch (const StorageError& failure) {
    error = "cannot use the database " + where + ": " + failure.what();
    return nullptr;
  }
}
