// Replays in the browser: the sink that keeps each session of play in the page's own
// IndexedDB store (web/page/replays.js), and what the page is told of each game's result.
//
// A session is kept under the name a replay file of the window would have
// (2026-12-20_14-03-11_1104pts_hof.txt, see replay_files.h), so the same retention rule
// picks the sessions to remove: all but the newest PageReplaysKept and those that entered
// the Hall of Fame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "halloffame/score_file.h"
#include "host/replay/game_watch.h"
#include "host/replay/session_recorder.h"

// Sessions the page keeps besides those that entered the Hall of Fame.
inline constexpr std::size_t PageReplaysKept = 20;

// The sink of a session started at `started` (local time names it). Its first part
// creates the session in the page's store and removes what retention no longer keeps.
std::unique_ptr<DemoSink> MakePageReplaySink(std::time_t started,
                                             std::size_t keep = PageReplaysKept);

// Tells the page of every game's result as it settles (window.coilrush.results, with
// whether the snake left its start: a game played), whether a game is under way, and the
// picture at the end: the page offers a replay between games once a game was played,
// and tests compare the results with those of a native replay. A game that entered the
// Hall of Fame comes with the name typed for it (the page offers it for the world Hall of
// Fame). Watches as the recorder does, so in every run mode, play or replay.
class PageGames {
 public:
  // Every clock step, before the host gives the game any input.
  void Step(std::uint64_t from, std::uint64_t to);
  // The program ends; `running` is how a game still under way ended.
  void Finish(GameEnd running);

 private:
  void Report();
  std::string NameEntered() const;

  GameWatcher watcher_;
  bool underWay_ = false;
  // The table as it was when the game under way began: the entry a game adds is the first
  // that differs from it.
  std::array<HofEntry, HallOfFameSize + 1> tableBefore_{};
};
