// Where the world Hall of Fame keeps its sessions: one narrow interface, so that the
// embedded SQLite store and a shared database server stand behind the same calls. Every
// call may come from any thread. A failure of the store itself (a full disk, a broken
// file, a lost connection) is thrown as StorageError; nothing else is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One game of a session as its replay showed it.
struct StoredGame {
  int game = 0;  // 1 for the session's first
  std::uint16_t points = 0;
  int level = 0;
  int rats = 0;
  int length = 0;
  std::string end;  // died, quit, closed, unfinished
  bool hallOfFame = false;
  std::uint64_t picture = 0;
  // Places on the boards when the session was stored or looked up: none for a game that
  // is on no board (no points; the daily board takes only a daily session's first game).
  std::optional<std::int64_t> allRank;
  std::optional<std::int64_t> dailyRank;
  bool operator==(const StoredGame&) const = default;
};

// A verified session, as stored.
struct StoredSession {
  std::string id;        // the public id, taken from the demo's hash
  std::string demoHash;  // SHA-256 of the demo's text, hex: one session per demo
  std::string name;      // as the first submission gave it
  // The player's key that signed the submission: its public key (base64url, no padding)
  // and that key's short fingerprint for the boards (xxxx-xxxx). Both or neither: an
  // unsigned session has none.
  std::optional<std::string> key;
  std::optional<std::string> fingerprint;
  std::string date;                  // the date the game saw, YYYY-MM-DD
  std::optional<std::string> daily;  // YYYY-MM-DD for a daily session
  std::int64_t submitted = 0;        // seconds since 1970, UTC
  std::uint64_t picture = 0;         // the final picture
  std::vector<StoredGame> games;
  bool operator==(const StoredSession&) const = default;
};

struct StoreOutcome {
  StoredSession session;  // ranks filled in
  bool created = false;   // false: the same demo was stored before, as `session`
  // Nothing was stored: the session's name is held by a key other than the session's, or,
  // for an unsigned session, by any key. `session` is then the session as given.
  bool nameHeld = false;
};

// One row of a board, best first; ties go to the earlier submission, then the earlier game.
struct BoardRow {
  std::int64_t rank = 0;
  std::uint16_t points = 0;
  int level = 0;
  std::string name;
  std::string date;     // the date the game saw
  std::string session;  // its id
  int game = 0;
  std::optional<std::string> fingerprint;  // of the key that signed the session, if one did
  bool operator==(const BoardRow&) const = default;
};

// One line of the moderators' record: what was done to the store, when, and to what.
struct AuditEntry {
  std::int64_t time = 0;  // seconds since 1970, UTC
  std::string action;     // remove-session, release-name
  std::string argument;   // the session id or the name, as given
  bool operator==(const AuditEntry&) const = default;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Stores the sessions, each one unless a session of the same demo (demoHash) is stored
  // already, in one transaction that is committed before this returns. Every game with
  // points goes on the all-time board, a daily session's first game also on its day's
  // board. The outcomes, in the order given, carry each game's ranks at the commit.
  // `demos[i]` is the demo text of `sessions[i]`.
  //
  // Names: a name (compared exactly) belongs to the first key that stores a session under
  // it. Within the same transaction, so that two stores on one database can never give a
  // name to two keys, each session is taken in this order: the same demo stored before
  // is that session again (whoever signs it now); else a name held by another key, or by
  // any key for an unsigned session, refuses it (nameHeld, nothing stored); else it is
  // stored, and a signed session's key takes the name when no key holds it. Sessions
  // earlier in the same call count as stored before later ones.
  virtual std::vector<StoreOutcome> Store(std::span<const StoredSession> sessions,
                                          std::span<const std::string> demos) = 0;

  // The session of this demo hash, with its games' ranks now.
  virtual std::optional<StoredSession> FindByHash(std::string_view demoHash) = 0;
  // The stored demo text of a session id.
  virtual std::optional<std::string> Demo(std::string_view id) = 0;

  // The first `limit` rows of the all-time board (day empty) or of a day's board.
  virtual std::vector<BoardRow> Board(std::optional<std::string_view> day, std::size_t limit) = 0;
  // The latest days before `day` (YYYY-MM-DD) whose boards have rows, latest first.
  virtual std::vector<std::string> DaysBefore(std::string_view day, std::size_t count) = 0;

  // The public key (base64url) holding a name, if any.
  virtual std::optional<std::string> NameHolder(std::string_view name) = 0;

  // Moderation. Each call does its change and records `audit` in the store's audit record
  // together (in one transaction where the record is a table; for a record in a file, the
  // line is written and synced before the change is committed, so that no change goes
  // unrecorded). Each returns false, changing and recording nothing, when there was
  // nothing to do.
  //
  // Removes the session of this id with its games and demo from every board; the name it
  // was stored under keeps its holder.
  virtual bool RemoveSession(std::string_view id, const AuditEntry& audit) = 0;
  // Frees a name from its key: the sessions stay as they are, and the next signed session
  // under the name takes it.
  virtual bool ReleaseName(std::string_view name, const AuditEntry& audit) = 0;
  // The audit record, oldest first.
  virtual std::vector<AuditEntry> AuditLog() = 0;

  // A number that changes whenever anything (this process or another on the same store)
  // committed a change since it was last read, for caches that must notice a moderator's
  // change made from outside; a store may answer with a new number each time.
  virtual std::uint64_t ChangeCount() = 0;
};
