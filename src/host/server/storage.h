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
  std::string id;                    // the public id, taken from the demo's hash
  std::string demoHash;              // SHA-256 of the demo's text, hex: one session per demo
  std::string name;                  // as the first submission gave it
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
  bool operator==(const BoardRow&) const = default;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Stores the sessions, each one unless a session of the same demo (demoHash) is stored
  // already, in one transaction that is committed before this returns. Every game with
  // points goes on the all-time board, a daily session's first game also on its day's
  // board. The outcomes, in the order given, carry each game's ranks at the commit.
  // `demos[i]` is the demo text of `sessions[i]`.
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
};
