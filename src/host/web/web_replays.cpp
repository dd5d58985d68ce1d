#include "host/web/web_replays.h"

#include <emscripten.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "host/replay/replay_files.h"
#include "host/replay/replay_notes.h"
#include "state/game_state.h"

namespace {

// clang-format off
// The names of the sessions the page's store holds, one a line: the needed size with the
// terminating NUL, copied into `out` when `size` is that large.
EM_JS(int, PageReplayNames, (char* out, int size), {
  const text = CoilrushPage.replays.names().join('\n');
  const needed = lengthBytesUTF8(text) + 1;
  if (size >= needed) stringToUTF8(text, out, size);
  return needed;
});
EM_JS(void, PageReplayBegin, (const char* name), {
  CoilrushPage.replays.begin(UTF8ToString(name));
});
EM_JS(void, PageReplayAppend, (const char* text, int size), {
  CoilrushPage.replays.append(UTF8ToString(text, size));
});
EM_JS(void, PageReplayRename, (const char* name), {
  CoilrushPage.replays.rename(UTF8ToString(name));
});
EM_JS(void, PageReplayRemove, (const char* name), {
  CoilrushPage.replays.remove(UTF8ToString(name));
});
EM_JS(void, PageReplayFinish, (const char* text, int size), {
  CoilrushPage.replays.finish(UTF8ToString(text, size));
});
EM_JS(void, PageGameSettled, (int game, int points, int level, int rats, int length,
                              const char* end, bool hallOfFame, const char* picture,
                              bool played, const char* name), {
  CoilrushPage.replays.settled({ game, points, level, rats, length, end: UTF8ToString(end),
                                 hof: !!hallOfFame, picture: UTF8ToString(picture),
                                 played: !!played, name: UTF8ToString(name) });
});
EM_JS(void, PageGameUnderWay, (bool underWay), { CoilrushPage.replays.underWay(!!underWay); });
EM_JS(void, PageGamesEnded, (const char* picture), {
  CoilrushPage.replays.ended(UTF8ToString(picture));
});
// clang-format on

std::vector<std::string> StoredNames() {
  std::string text(static_cast<std::size_t>(PageReplayNames(nullptr, 0)), '\0');
  PageReplayNames(text.data(), static_cast<int>(text.size()));
  text.resize(text.find('\0'));
  std::vector<std::string> names;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The page keeps the text in memory whatever its store does, so a session can be shared
// even where the browser refuses storage (some private windows); a store that fails says
// so once on the console and keeps nothing more of the session. So nothing here fails.
class PageReplaySink final : public DemoSink {
 public:
  PageReplaySink(std::time_t started, std::size_t keep) : keep_(keep) {
    name_.started = StartTimeText(started);
  }

  bool Append(std::string_view text, std::string&) override {
    if (!begun_) Begin();
    PageReplayAppend(text.data(), static_cast<int>(text.size()));
    return true;
  }

  bool Summarize(std::uint16_t bestPoints, bool hallOfFame, std::string&) override {
    if (!begun_ || (bestPoints == name_.points && hallOfFame == name_.hallOfFame)) return true;
    name_.points = bestPoints;
    name_.hallOfFame = hallOfFame;
    PageReplayRename(ReplayFileName(name_).c_str());
    return true;
  }

  bool Finish(std::string_view whole, bool, std::string&) override {
    if (begun_) PageReplayFinish(whole.data(), static_cast<int>(whole.size()));
    return true;
  }

  std::string Describe() const override {
    return "the replay " + ReplayFileName(name_) + " in the page's storage";
  }
  bool Required() const override { return false; }

 private:
  // Named as the window names its files: the first serial no stored session of the same
  // second has. Then the store is pruned with this session counted in.
  void Begin() {
    begun_ = true;
    std::vector<std::string> names = StoredNames();
    for (unsigned serial = 0; serial < 1000; ++serial) {
      std::string stem = name_.started;
      if (serial != 0) stem.append("-").append(std::to_string(serial));
      bool taken = false;
      for (const std::string& other : names) taken = taken || other.starts_with(stem + "_");
      name_.serial = serial;
      if (!taken) break;
    }
    const std::string file = ReplayFileName(name_);
    PageReplayBegin(file.c_str());
    names.push_back(file);
    for (const std::string& old : ReplaysToRemove(names, keep_)) PageReplayRemove(old.c_str());
  }

  std::size_t keep_;
  ReplayName name_;
  bool begun_ = false;
};

}  // namespace

std::unique_ptr<DemoSink> MakePageReplaySink(std::time_t started, std::size_t keep) {
  return std::make_unique<PageReplaySink>(started, keep);
}

void PageGames::Step(std::uint64_t from, std::uint64_t to) {
  watcher_.Step(from, to);
  Report();
}

void PageGames::Finish(GameEnd running) {
  watcher_.Finish(running);
  Report();
  PageGamesEnded(HashText(PictureHash()).c_str());
}

void PageGames::Report() {
  for (const GameResult& result : watcher_.TakeSettled()) {
    const std::string end(GameEndName(result.end));
    // A game the player quit before the snake left its start was never played: nothing
    // in it to share. A result settles with the game's record still as it ended.
    const bool played = result.end == GameEnd::Died || GameState.headPos.x != FixedStart.x ||
                        GameState.headPos.y != FixedStart.y;
    const std::string name = result.hallOfFame ? NameEntered() : std::string();
    PageGameSettled(result.game, result.points, result.level, result.rats, result.length,
                    end.c_str(), result.hallOfFame, HashText(result.picture).c_str(), played,
                    name.c_str());
  }
  const bool underWay = watcher_.GameUnderWay();
  if (underWay != underWay_) {
    underWay_ = underWay;
    if (underWay) std::copy(std::begin(HallOfFame), std::end(HallOfFame), tableBefore_.begin());
    PageGameUnderWay(underWay);
  }
}

// The entry saved moved those below it down one: the first entry that is not the one the
// table had there before is the new one. Its name without the blanks the game pads it with.
std::string PageGames::NameEntered() const {
  const auto same = [](const HofEntry& a, const HofEntry& b) {
    return a.scoreText.View() == b.scoreText.View() && a.nameText.View() == b.nameText.View() &&
           a.dateText.View() == b.dateText.View() && a.levelText.View() == b.levelText.View();
  };
  for (int rank = 1; rank <= HallOfFameSize; ++rank) {
    if (same(HallOfFame[rank], tableBefore_[static_cast<std::size_t>(rank)])) continue;
    std::string name(HallOfFame[rank].nameText.View());
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
  }
  return {};
}
