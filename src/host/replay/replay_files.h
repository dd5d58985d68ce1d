// The files replays live in: the replays folder the window keeps every session in, the
// --record file, and the private folder a replay's Hall of Fame is kept in.
//
// A session's file in the replays folder is named by the local date and time the session
// started and its best points so far, with _hof once one of its games entered the Hall of
// Fame: 2026-12-20_14-03-11_1104pts_hof.txt (-2, -3 ... after the time when another
// session started in the same second). It is made as 0pts when the session starts and
// renamed whenever a game settles a better result, so its name is right at every point,
// also after a crash. Only files named so are ever removed from the folder.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/replay/replay_notes.h"
#include "host/replay/session_recorder.h"

// The replays folder of the folder the game runs in.
inline constexpr std::string_view ReplaysFolder = "replays";
// Sessions kept besides those that entered the Hall of Fame.
inline constexpr std::size_t ReplaysKept = 100;

struct ReplayName {
  std::string started;  // "2026-12-20_14-03-11"
  unsigned serial = 0;  // the N of -N; 0 without
  std::uint32_t points = 0;
  bool hallOfFame = false;
};
std::optional<ReplayName> ParseReplayName(std::string_view fileName);
std::string ReplayFileName(const ReplayName& name);
// The local date and time of `started` as a replay's name holds it: "2026-12-20_14-03-11".
std::string StartTimeText(std::time_t started);

// Of these file names, the replays that retention removes, oldest first: every replay
// but the newest `keep` (by the time in the name) and those that entered the Hall of
// Fame. Names of other files are never chosen.
std::vector<std::string> ReplaysToRemove(const std::vector<std::string>& fileNames,
                                         std::size_t keep);
// Removes them from `folder` (regular files only; links and folders stay). Returns how
// many it removed.
std::size_t PruneReplays(const std::string& folder, std::size_t keep);

// The sink that keeps a session in `folder`: made with the folder (if missing) at the
// first part of the demo, then pruned to `keep`. `started` names the file.
std::unique_ptr<DemoSink> MakeReplayFolderSink(std::string folder, std::time_t started,
                                               std::size_t keep = ReplaysKept);
// The --record file: tried now without changing it, so that one that cannot be written
// is refused before the game starts; opened and emptied when the demo's first part comes.
// Null with `reason` set when it cannot be written.
std::unique_ptr<DemoSink> OpenDemoFile(const std::string& path, std::string& reason);

// A new folder of its own under the system's temporary folder for the score file of a
// replay, holding the table the demo starts from (none: the game makes its fresh table),
// and the file layer pointed there; removed again, with the file layer pointed back, when
// the object goes (at the end of the program when it is static).
class PrivateScoreFolder {
 public:
  PrivateScoreFolder() = default;
  ~PrivateScoreFolder();
  PrivateScoreFolder(const PrivateScoreFolder&) = delete;
  PrivateScoreFolder& operator=(const PrivateScoreFolder&) = delete;

  bool Create(const std::optional<std::array<TableNote, HallOfFameSize>>& table,
              std::string& reason);

 private:
  std::string path_;
};
