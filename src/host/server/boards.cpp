#include "host/server/boards.h"

#include <nlohmann/json.hpp>

#include "host/replay/daily_game.h"
#include "host/server/board_page.h"
#include "host/server/compress.h"

namespace {

// Days kept besides the page's; the ones used longest ago go first.
constexpr std::size_t KeptDays = 64;

std::string EtagOf(std::string_view body) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : body) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  static constexpr char Hex[] = "0123456789abcdef";
  std::string tag = "\"";
  for (int shift = 60; shift >= 0; shift -= 4) tag += Hex[(hash >> shift) & 15];
  return tag + "\"";
}

std::string Today(std::time_t now) {
  const std::optional<CalendarDate> day = UtcDay(now);
  return day ? DayText(*day) : std::string("2099-12-31");
}

}  // namespace

CachedBodyPtr MakeCachedBody(std::string contentType, std::string body, std::time_t modified,
                             int level) {
  auto cached = std::make_shared<CachedBody>();
  cached->contentType = std::move(contentType);
  cached->etag = EtagOf(body);
  cached->modified = modified;
  std::string gzip = Gzip(body, level);
  if (gzip.size() < body.size()) cached->gzip = std::move(gzip);
  cached->body = std::move(body);
  return cached;
}

std::string BoardRowJson(const BoardRow& row) {
  return nlohmann::ordered_json{{"rank", row.rank},
                                {"points", row.points},
                                {"level", row.level},
                                {"name", row.name},
                                {"key", row.fingerprint ? nlohmann::ordered_json(*row.fingerprint)
                                                        : nlohmann::ordered_json(nullptr)},
                                {"date", row.date},
                                {"session", row.session},
                                {"game", row.game}}
      .dump(-1, ' ', true);
}

Boards::Boards(Storage& storage, std::chrono::milliseconds maxAge)
    : storage_(storage), maxAge_(maxAge) {}

bool Boards::Stale(Clock::time_point read, Clock::time_point now) const {
  return maxAge_.count() > 0 && now - read >= maxAge_;
}

std::shared_ptr<Boards::Snapshot> Boards::Read(const Key& key, std::size_t rows,
                                               std::time_t modified, Clock::time_point read) {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->rows =
      storage_.Board(key.empty() ? std::nullopt : std::optional<std::string_view>(key), rows);
  snapshot->complete = snapshot->rows.size() < rows;
  snapshot->modified = modified;
  snapshot->read = read;
  for (const BoardRow& row : snapshot->rows) snapshot->rowJson.push_back(BoardRowJson(row));
  return snapshot;
}

CachedBodyPtr Boards::BodyOf(const Key& key, Snapshot& snapshot, std::size_t limit) {
  if (const auto found = snapshot.bodies.find(limit); found != snapshot.bodies.end()) {
    return found->second;
  }
  // Made from the rows' JSON as kept, with no JSON library and no store at work.
  std::string body = "{\"board\":";
  body += key.empty() ? "\"all\",\"day\":null" : "\"daily\",\"day\":\"" + key + "\"";
  body += ",\"limit\":" + std::to_string(limit) + ",\"rows\":[";
  const std::size_t count = std::min(limit, snapshot.rowJson.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) body += ',';
    body += snapshot.rowJson[i];
  }
  body += "]}\n";
  // A few lengths per board are kept; a request for yet another one drops them.
  if (snapshot.bodies.size() >= 8) snapshot.bodies.clear();
  CachedBodyPtr made = MakeCachedBody("application/json", std::move(body), snapshot.modified);
  snapshot.bodies.emplace(limit, made);
  return made;
}

CachedBodyPtr Boards::Board(const std::optional<std::string>& day, std::size_t limit,
                            std::time_t now) {
  NoticeOutsideChanges();
  const Key key = day.value_or("");
  const Clock::time_point clock = Clock::now();
  const std::lock_guard lock(mutex_);
  std::shared_ptr<Snapshot>& slot = boards_[key];
  const std::size_t rows = std::max(limit, DefaultLimit);
  if (!slot || (!slot->complete && slot->rows.size() < limit)) {
    slot = Read(key, rows, slot ? slot->modified : now, clock);
  } else if (Stale(slot->read, clock)) {
    // Kept with its bodies and its Last-Modified when no other server changed it.
    std::shared_ptr<Snapshot> fresh = Read(key, std::max(rows, slot->rows.size()), now, clock);
    if (fresh->rows == slot->rows && fresh->complete == slot->complete) {
      slot->read = clock;
    } else {
      slot = std::move(fresh);
    }
  }
  if (boards_.size() > KeptDays + 2) {
    // Keep all time, today and this one; drop the oldest other days.
    const std::string today = Today(now);
    for (auto it = boards_.begin(); it != boards_.end() && boards_.size() > KeptDays;) {
      if (it->first.empty() || it->first == today || it->first == key) {
        ++it;
      } else {
        it = boards_.erase(it);
      }
    }
  }
  return BodyOf(key, *boards_[key], limit);
}

CachedBodyPtr Boards::MakePage(const std::string& today, std::time_t now) {
  PageContent content;
  content.today = today;
  content.all.id = "all";
  content.all.title = "Welcome to COILRUSH's world Hall of Fame.";
  content.all.caption = "The best games of all time.";
  content.all.empty = "No game has been sent yet.";
  content.all.rows = storage_.Board(std::nullopt, PageAllRows);
  content.daily.id = "today";
  content.daily.title = "The daily game of " + today;
  content.daily.caption = "The first game of each daily session of today (UTC).";
  content.daily.empty = "No daily game has been sent today yet.";
  content.daily.rows = storage_.Board(today, PageDayRows);
  for (const std::string& day : storage_.DaysBefore(today, PageEarlierDays)) {
    PageBoard board;
    board.id = day;
    board.title = "The daily game of " + day;
    board.rows = storage_.Board(day, PageEarlierRows);
    content.earlier.push_back(std::move(board));
  }
  // Made often under load, so compressed quickly: most of what level 9 would save, in a
  // quarter of its time.
  return MakeCachedBody("text/html; charset=utf-8", RenderBoardPage(content), now, 4);
}

CachedBodyPtr Boards::Page(std::time_t now) {
  NoticeOutsideChanges();
  const std::string today = Today(now);
  {
    const std::lock_guard lock(mutex_);
    if (page_ && pageDay_ == today && pageMade_ == changes_ && !Stale(pageRead_, Clock::now())) {
      return page_;
    }
  }
  // A new day is a new page, changed or not.
  RefreshPage(now);
  const std::lock_guard lock(mutex_);
  return page_;
}

void Boards::Changed(const std::vector<StoreOutcome>& outcomes) {
  // Only marked: each is made again by the first request that wants it, so that a store
  // busy with submissions nobody reads about spends nothing on boards.
  const std::lock_guard lock(mutex_);
  boards_.erase("");
  for (const StoreOutcome& outcome : outcomes) {
    if (outcome.created && outcome.session.daily) boards_.erase(*outcome.session.daily);
  }
  ++changes_;
}

void Boards::NoticeOutsideChanges() {
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(mutex_);
    if (now < nextLook_) return;
    nextLook_ = now + OutsideChangeLook;
  }
  const std::uint64_t count = storage_.ChangeCount();
  const std::lock_guard lock(mutex_);
  if (storeChanges_ == count) return;
  // The first look only learns the count: what is kept was read from the store just now.
  const bool first = !storeChanges_.has_value();
  storeChanges_ = count;
  if (first) return;
  boards_.clear();
  ++changes_;
}

void Boards::RefreshPage(std::time_t now) {
  const std::string today = Today(now);
  const std::lock_guard making(pageMutex_);
  std::uint64_t changes = 0;
  const Clock::time_point clock = Clock::now();
  {
    const std::lock_guard lock(mutex_);
    if (page_ && pageDay_ == today && pageMade_ == changes_ && !Stale(pageRead_, clock)) return;
    changes = changes_;
  }
  CachedBodyPtr page = MakePage(today, now);
  const std::lock_guard lock(mutex_);
  // The same page as before keeps its Last-Modified.
  if (!page_ || pageDay_ != today || page_->etag != page->etag) page_ = std::move(page);
  pageDay_ = today;
  pageMade_ = changes;
  pageRead_ = clock;
}
