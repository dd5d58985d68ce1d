// The boards the server sends, made once after each change and kept in memory with a
// compressed copy: the JSON of the all-time board and of each day's board, and the world
// Hall of Fame page. A request only takes a reference to what is there; only the first
// request after a change, or for a board not kept yet (another day, a longer list), reads
// the store and makes it. On a store that other servers write to as well, what is kept is
// also read again once it is older than a few seconds, and made again if it changed.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/server/storage.h"

// A response body as it is sent, with its gzip copy (empty when it would not be smaller).
struct CachedBody {
  std::string contentType;
  std::string body;
  std::string gzip;
  std::string etag;          // a strong validator, with its quotes
  std::time_t modified = 0;  // for Last-Modified
};
using CachedBodyPtr = std::shared_ptr<const CachedBody>;
// `level`: gzip's, 1 (fastest) to 9 (smallest).
CachedBodyPtr MakeCachedBody(std::string contentType, std::string body, std::time_t modified,
                             int level = 6);

// The JSON of one board row, as the API sends it.
std::string BoardRowJson(const BoardRow& row);

class Boards {
 public:
  static constexpr std::size_t DefaultLimit = 100;
  static constexpr std::size_t MaxLimit = 1000;
  // The page: the all-time board's first rows, today's board and the last days'.
  static constexpr std::size_t PageAllRows = 100;
  static constexpr std::size_t PageDayRows = 20;
  static constexpr std::size_t PageEarlierDays = 6;
  static constexpr std::size_t PageEarlierRows = 10;

  // How long a server on a store shared with other servers keeps a board or the page it
  // read before it reads them again: the longest a session stored by another server takes
  // to appear on this one.
  static constexpr std::chrono::milliseconds SharedStoreMaxAge{2000};

  // `maxAge`: how long what was read is kept; zero keeps it until this server stores a
  // change, for a store no other server writes to.
  explicit Boards(Storage& storage, std::chrono::milliseconds maxAge = {});

  // The board of all time (no day) or of a day (YYYY-MM-DD) with its first `limit` rows
  // (1 to MaxLimit), made again first when it changed.
  CachedBodyPtr Board(const std::optional<std::string>& day, std::size_t limit, std::time_t now);
  // The page for the UTC day of `now`, made again first when a board changed or the day.
  CachedBodyPtr Page(std::time_t now);
  // After a commit, before its sessions are answered: the boards of these outcomes and the
  // page are due to be made again, so that whoever was answered finds the session there.
  void Changed(const std::vector<StoreOutcome>& outcomes);

  // How often the store is asked whether something else changed it (a moderator's
  // command, another server): what is kept is at most this much older than the store.
  static constexpr std::chrono::seconds OutsideChangeLook{1};

 private:
  using Clock = std::chrono::steady_clock;
  // What is kept of one board: its first rows as read, and bodies made from them.
  struct Snapshot {
    std::vector<BoardRow> rows;
    std::vector<std::string> rowJson;
    bool complete = false;  // every row of the board is in `rows`
    std::time_t modified = 0;
    Clock::time_point read;                       // when the rows were read
    std::map<std::size_t, CachedBodyPtr> bodies;  // by limit
  };
  using Key = std::string;  // "" for all time, else the day

  std::shared_ptr<Snapshot> Read(const Key& key, std::size_t rows, std::time_t modified,
                                 Clock::time_point read);
  // True when what was read at `read` is too old to be sent at `now`.
  bool Stale(Clock::time_point read, Clock::time_point now) const;
  CachedBodyPtr BodyOf(const Key& key, Snapshot& snapshot, std::size_t limit);
  CachedBodyPtr MakePage(const std::string& today, std::time_t now);
  void RefreshPage(std::time_t now);
  // Drops what is kept when the store's change count moved since the last look.
  void NoticeOutsideChanges();

  Storage& storage_;
  std::chrono::milliseconds maxAge_;
  std::mutex mutex_;                                 // the maps and snapshots
  std::map<Key, std::shared_ptr<Snapshot>> boards_;  // "" and recent days
  std::mutex pageMutex_;  // one page is made at a time; taken before mutex_
  CachedBodyPtr page_;
  std::string pageDay_;
  std::uint64_t changes_ = 0;   // commits seen
  std::uint64_t pageMade_ = 0;  // the commits the page shows
  Clock::time_point pageRead_;  // when the page's boards were read
  Clock::time_point nextLook_{};
  std::optional<std::uint64_t> storeChanges_;  // the store's count at the last look
};
