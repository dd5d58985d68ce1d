// The files of replays: names, retention (100 sessions plus every Hall of Fame one, and
// nothing else), the replays folder made at the first write and a file renamed as the
// best result rises, a folder that cannot be written, the recorder going on without a
// sink that failed, the --record file written once more at the end, and the private
// folder of a replay's Hall of Fame.
#include "host/replay/replay_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pc/files.h"
#include "pc/graph.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// A time of day in 2026, one session a minute from 00:00 on.
std::string SessionName(int minute, std::uint32_t points, bool hof) {
  char started[32];
  std::snprintf(started, sizeof started, "2026-01-%02d_%02d-%02d-07", 1 + minute / 1440,
                minute / 60 % 24, minute % 60);
  return ReplayFileName(ReplayName{started, 0, points, hof});
}

TEST(ReplayFiles, NamesCarryTheStartTheBestPointsAndTheHallOfFame) {
  const ReplayName name{"2026-12-20_14-03-11", 0, 1104, false};
  EXPECT_EQ(ReplayFileName(name), "2026-12-20_14-03-11_1104pts.txt");
  EXPECT_EQ(ReplayFileName(ReplayName{"2026-12-20_14-03-11", 2, 0, true}),
            "2026-12-20_14-03-11-2_0pts_hof.txt");
  for (const std::string file :
       {"2026-12-20_14-03-11_1104pts.txt", "2026-12-20_14-03-11-2_0pts_hof.txt",
        "1990-05-07_00-00-00_65535pts.txt"}) {
    const std::optional<ReplayName> parsed = ParseReplayName(file);
    ASSERT_TRUE(parsed.has_value()) << file;
    EXPECT_EQ(ReplayFileName(*parsed), file);
  }
  for (const std::string file :
       {"2026-12-20_14-03-11_1104pts.txt~", "2026-12-20_14-03-11_1104pts.TXT", "notes.txt",
        "2026-12-20_14-03-11_pts.txt", "2026-12-20_14-03-11_01pts.txt", "2026-12-20_14-03_5pts.txt",
        "2026-12-20_14-03-11-0_5pts.txt", "2026-12-20_14-03-11_5pts_hof_hof.txt",
        "x2026-12-20_14-03-11_5pts.txt", "2026-12-2a_14-03-11_5pts.txt"}) {
    EXPECT_FALSE(ParseReplayName(file).has_value()) << file;
  }
  // Only a real date and time: a start no session can have is a file of the player's.
  for (const std::string file : {"2024-02-29_00-00-00_5pts.txt", "1970-01-01_00-00-00_5pts.txt",
                                 "2026-12-31_23-59-59_5pts.txt", "2016-12-31_23-59-60_5pts.txt"}) {
    EXPECT_TRUE(ParseReplayName(file).has_value()) << file;
  }
  for (const std::string file : {"0000-00-00_00-00-00_0pts.txt", "1999-99-99_99-99-99_7pts.txt",
                                 "2023-02-29_12-00-00_5pts.txt", "2026-04-31_12-00-00_5pts.txt",
                                 "2026-13-01_12-00-00_5pts.txt", "2026-12-00_12-00-00_5pts.txt",
                                 "2026-12-20_24-00-00_5pts.txt", "2026-12-20_12-60-00_5pts.txt",
                                 "2026-12-20_12-00-61_5pts.txt", "1969-12-31_23-59-59_5pts.txt"}) {
    EXPECT_FALSE(ParseReplayName(file).has_value()) << file;
  }
}

TEST(ReplayFiles, RetentionKeepsTheLastHundredAndEveryHallOfFameSession) {
  const std::string dir = MakeTempDir();
  std::set<std::string> kept;
  // 105 sessions, of which the 3rd, 7th and 104th entered the Hall of Fame.
  for (int session = 1; session <= 105; ++session) {
    const bool hof = session == 3 || session == 7 || session == 104;
    const std::string name = SessionName(session * 7, static_cast<std::uint32_t>(session), hof);
    WriteFileBytes(dir + "/" + name, "seed 1\n");
    if (session > 5 || hof) kept.insert(name);
  }
  // Nothing else is touched: other files, names of impossible starts, a folder and a link
  // named like replays.
  for (const std::string other : {"0000-00-00_00-00-00_0pts.txt", "1999-99-99_99-99-99_7pts.txt"}) {
    WriteFileBytes(dir + "/" + other, "mine");
    kept.insert(other);
  }
  const std::string folderLikeAReplay = SessionName(1, 0, false);
  const std::string linkLikeAReplay = SessionName(2, 0, false);
  for (const std::string other : {"notes.txt", "2026-01-01_00-00-07_5pts.txt.bak"}) {
    WriteFileBytes(dir + "/" + other, "mine");
    kept.insert(other);
  }
  fs::create_directory(dir + "/" + folderLikeAReplay);
  fs::create_symlink(dir + "/notes.txt", dir + "/" + linkLikeAReplay);
  kept.insert(folderLikeAReplay);
  kept.insert(linkLikeAReplay);

  EXPECT_EQ(PruneReplays(dir, ReplaysKept), 4u);  // sessions 1, 2, 4 and 5
  EXPECT_EQ(FilesIn(dir), kept);
  EXPECT_EQ(PruneReplays(dir, ReplaysKept), 0u);
  EXPECT_EQ(ReadFileBytes(dir + "/notes.txt"), "mine");

  // Oldest first; the newest count also when the day changes the order of the digits.
  const std::vector<std::string> removed =
      ReplaysToRemove({SessionName(1500, 1, false), SessionName(10, 2, false),
                       SessionName(20, 3, false), SessionName(20, 3, true)},
                      1);
  EXPECT_EQ(removed,
            (std::vector<std::string>{SessionName(10, 2, false), SessionName(20, 3, false)}));
}

TEST(ReplayFiles, TheFolderSinkMakesItsFileAtTheFirstWriteAndRenamesIt) {
  const std::string dir = MakeTempDir();
  const std::string folder = dir + "/replays";
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 20;
  local.tm_hour = 14;
  local.tm_min = 3;
  local.tm_sec = 11;
  local.tm_isdst = -1;
  const std::time_t started = std::mktime(&local);

  std::unique_ptr<DemoSink> sink = MakeReplayFolderSink(folder, started);
  EXPECT_FALSE(fs::exists(folder));  // nothing before there is something to keep
  EXPECT_FALSE(sink->Required());
  std::string reason;
  ASSERT_TRUE(sink->Append("seed 1\n", reason)) << reason;
  ASSERT_TRUE(sink->Append("wait 5\n", reason)) << reason;
  EXPECT_EQ(FilesIn(folder), std::set<std::string>{"2026-12-20_14-03-11_0pts.txt"});
  EXPECT_EQ(sink->Describe(), "the replay " + folder + "/2026-12-20_14-03-11_0pts.txt");
  ASSERT_TRUE(sink->Summarize(1104, false, reason)) << reason;
  ASSERT_TRUE(sink->Summarize(1104, true, reason)) << reason;
  ASSERT_TRUE(sink->Append("key Up\n", reason)) << reason;
  EXPECT_EQ(FilesIn(folder), std::set<std::string>{"2026-12-20_14-03-11_1104pts_hof.txt"});
  EXPECT_EQ(ReadFileBytes(folder + "/2026-12-20_14-03-11_1104pts_hof.txt"),
            "seed 1\nwait 5\nkey Up\n");

  // Another session of the same second gets a name of its own, and a rename never goes
  // over a file that is there.
  std::unique_ptr<DemoSink> other = MakeReplayFolderSink(folder, started);
  ASSERT_TRUE(other->Append("seed 2\n", reason)) << reason;
  EXPECT_TRUE(fs::exists(folder + "/2026-12-20_14-03-11-1_0pts.txt"));
  WriteFileBytes(folder + "/2026-12-20_14-03-11-1_5pts.txt", "mine");
  EXPECT_FALSE(other->Summarize(5, false, reason));
  EXPECT_NE(reason.find("is there already"), std::string::npos) << reason;
  EXPECT_EQ(ReadFileBytes(folder + "/2026-12-20_14-03-11-1_5pts.txt"), "mine");
  EXPECT_TRUE(other->Finish("", false, reason)) << reason;
  EXPECT_TRUE(sink->Finish("", false, reason)) << reason;

  // A replays "folder" that is a file: nothing can be kept.
  WriteFileBytes(dir + "/file", "mine");
  std::unique_ptr<DemoSink> blocked = MakeReplayFolderSink(dir + "/file", started);
  EXPECT_FALSE(blocked->Append("seed 1\n", reason));
  EXPECT_EQ(reason, "it is not a folder");
  EXPECT_EQ(ReadFileBytes(dir + "/file"), "mine");
}

// A disk full from the start, or filled after the first part: the file size limit makes
// every write past `room` bytes fail, in a child process. What the replays folder holds
// then, one name and its bytes per file.
std::vector<std::string> ReplaysLeftByAFullDisk(const std::string& folder, rlim_t room) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    const rlimit limit{room, room};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    testing_support::StartTestGraphics();
    SessionRecorder recorder(MakeReplayFolderSink(folder, 1'000'000'000), 7,
                             CalendarDate{1990, 5, 7, 1});
    recorder.ClockStepped(0, 1);  // the header
    recorder.KeyGiven(Keystroke{0, 72}, 1);
    recorder.ClockStepped(1, 1500);  // the key, a second later
    recorder.Finish(0, 1500);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files.push_back(entry.path().filename().string() + ": " + ReadFileBytes(entry.path()));
  }
  return files;
}

TEST(ReplayFiles, AReplayWhoseFirstWriteFailedIsRemoved) {
  const std::string dir = MakeTempDir();
  EXPECT_EQ(ReplaysLeftByAFullDisk(dir + "/full", 0), std::vector<std::string>{})
      << "an empty file would be refused as a demo";
  // Filled after the first part, the seed, date and table: what went in is a demo up to
  // there, and stays.
  const std::vector<std::string> whole = ReplaysLeftByAFullDisk(dir + "/room", RLIM_INFINITY);
  ASSERT_EQ(whole.size(), 1u);
  const std::string header = whole[0].substr(0, whole[0].find("\nwait ") + 1);
  const rlim_t headerBytes = header.size() - (header.find(": ") + 2);
  EXPECT_EQ(ReplaysLeftByAFullDisk(dir + "/filled", headerBytes), std::vector<std::string>{header});
}

// A sink that takes `parts` appends and then fails, as a disk that fills up.
class FillingSink final : public DemoSink {
 public:
  FillingSink(int parts, bool required, std::string& kept, int& appends)
      : parts_(parts), required_(required), kept_(kept), appends_(appends) {}
  bool Append(std::string_view text, std::string& reason) override {
    ++appends_;
    if (parts_-- <= 0) {
      reason = "No space left on device";
      return false;
    }
    kept_ += text;
    return true;
  }
  bool Summarize(std::uint16_t, bool, std::string&) override { return true; }
  bool Finish(std::string_view whole, bool appendsFailed, std::string& reason) override {
    if (appendsFailed) kept_ = std::string(whole);
    reason = "No space left on device";
    return !appendsFailed || required_;
  }
  std::string Describe() const override { return "the demo test.txt"; }
  bool Required() const override { return required_; }

 private:
  int parts_;
  bool required_;
  std::string& kept_;
  int& appends_;
};

TEST(ReplayFiles, ASinkThatFailsStopsTheRecordingWithOneLineAndTheGameGoesOn) {
  testing_support::StartTestGraphics();
  std::string kept;
  int appends = 0;
  SessionRecorder recorder(std::make_unique<FillingSink>(1, false, kept, appends), 7,
                           CalendarDate{1990, 5, 7, 1});
  testing::internal::CaptureStderr();
  recorder.ClockStepped(0, 1);  // the header goes in whole
  recorder.KeyGiven(Keystroke{0, 72}, 1);
  recorder.ClockStepped(1, 1500);  // due: fails
  recorder.KeyGiven(Keystroke{0, 80}, 1500);
  recorder.ClockStepped(1500, 3000);
  EXPECT_TRUE(recorder.Finish(0, 3000));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "coilrush: cannot write the demo test.txt: No space left on device; this session is "
            "not being recorded from here on (what was written before stays)\n");
  EXPECT_EQ(appends, 2);
  EXPECT_FALSE(recorder.Active());
  EXPECT_TRUE(kept.starts_with("seed 7\ndate 1990-05-07\n")) << kept;
  EXPECT_EQ(kept.find("key"), std::string::npos);
}

// The replays folder cannot be made: the message names it by its whole path, whatever
// folder the game runs in, and says that the session is not recorded.
TEST(ReplayFiles, AReplaysFolderThatCannotBeMadeIsNamedByItsPathAndTheSessionIsNotRecorded) {
  testing_support::StartTestGraphics();
  const std::string dir = MakeTempDir();
  WriteFileBytes(dir + "/replays", "mine");
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  SessionRecorder recorder(MakeReplayFolderSink("replays", 0), 7, CalendarDate{1990, 5, 7, 1});
  testing::internal::CaptureStderr();
  recorder.ClockStepped(0, 1);
  recorder.KeyGiven(Keystroke{0, 72}, 1);
  recorder.ClockStepped(1, 1500);
  EXPECT_TRUE(recorder.Finish(0, 1500));
  const std::string err = testing::internal::GetCapturedStderr();
  fs::current_path(previous);
  EXPECT_EQ(err, "coilrush: cannot write the replays folder " +
                     fs::path(dir).lexically_normal().string() +
                     "/replays: it is not a folder; this session is not being recorded\n");
  EXPECT_EQ(ReadFileBytes(dir + "/replays"), "mine");
}

TEST(ReplayFiles, ARequiredDemoIsWrittenWholeAtTheEndAndItsLossFailsTheRun) {
  testing_support::StartTestGraphics();
  for (const bool whole : {true, false}) {
    std::string kept;
    int appends = 0;
    auto sink = std::make_unique<FillingSink>(1, true, kept, appends);
    SessionRecorder recorder(std::move(sink), 7, CalendarDate{1990, 5, 7, 1});
    testing::internal::CaptureStderr();
    recorder.ClockStepped(0, 1);
    recorder.KeyGiven(Keystroke{0, 72}, 1);
    recorder.Pause(1);  // fails, and the keys are kept on
    recorder.KeyGiven(Keystroke{0, 80}, 20);
    const bool ok = recorder.Finish(whole ? 0 : 143, 30);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(
        err.starts_with("coilrush: cannot write the demo test.txt: No space left on "
                        "device; it is tried once more at the end\n"))
        << err;
    EXPECT_TRUE(ok);  // the sink wrote it whole
    EXPECT_EQ(kept, recorder.Text());
    EXPECT_NE(kept.find("key Up\nwait 19\nkey Down\n"), std::string::npos) << kept;
    // Ended by a signal: the demo ends there too.
    EXPECT_EQ(kept.find("close\n") != std::string::npos, !whole) << kept;
  }
  // --record into a full disk: the last write fails too, and Finish says so.
  const std::string dir = MakeTempDir();
  std::string reason;
  std::unique_ptr<DemoSink> full = OpenDemoFile("/dev/full", reason);
  ASSERT_TRUE(full) << reason;
  SessionRecorder recorder(std::move(full), 7, CalendarDate{1990, 5, 7, 1});
  testing::internal::CaptureStderr();
  recorder.ClockStepped(0, 1);
  EXPECT_FALSE(recorder.Finish(0, 5));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      err,
      "coilrush: cannot write the demo /dev/full: No space left on device; it is tried once "
      "more at the end\ncoilrush: cannot write the demo /dev/full: No space left on device\n");
  EXPECT_FALSE(OpenDemoFile(dir, reason));
  EXPECT_FALSE(OpenDemoFile(dir + "/no/such/folder.txt", reason));
  EXPECT_EQ(reason, "No such file or directory");

  // The file keeps what it held until the demo's first part comes.
  WriteFileBytes(dir + "/demo.txt", "an older and longer demo\n");
  std::unique_ptr<DemoSink> file = OpenDemoFile(dir + "/demo.txt", reason);
  ASSERT_TRUE(file) << reason;
  EXPECT_EQ(ReadFileBytes(dir + "/demo.txt"), "an older and longer demo\n");
  ASSERT_TRUE(file->Append("seed 1\n", reason)) << reason;
  ASSERT_TRUE(file->Finish("seed 1\n", false, reason)) << reason;
  EXPECT_EQ(ReadFileBytes(dir + "/demo.txt"), "seed 1\n");
}

TEST(ReplayFiles, AProgramThatEndsBeforeTheGamesFirstStepKeepsNoReplay) {
  std::string kept;
  int appends = 0;
  SessionRecorder recorder(std::make_unique<FillingSink>(5, false, kept, appends), 7,
                           CalendarDate{1990, 5, 7, 1});
  EXPECT_TRUE(recorder.Finish(1, 0));
  EXPECT_EQ(appends, 0);
  EXPECT_FALSE(recorder.Active());
}

TEST(ReplayFiles, AReplaysHallOfFameLivesInAFolderOfItsOwn) {
  const std::string dir = MakeTempDir();
  const std::string old = fs::current_path();
  fs::current_path(dir);
  WriteFileBytes("COILRUSH.SCO", "the player's");
  std::array<TableNote, HallOfFameSize> table{};
  table[0] = TableNote{" 1104", " 2", "ANNA", "2026/12/20"};
  std::string folder;
  {
    PrivateScoreFolder score;
    std::string reason;
    ASSERT_TRUE(score.Create(table, reason)) << reason;
    EXPECT_TRUE(FileEntryExists(ScoreFileName));
    FileReader reader(ScoreFileName);
    std::string read;
    for (int c = reader.ReadByte(); c >= 0; c = reader.ReadByte()) read += static_cast<char>(c);
    EXPECT_EQ(read, ScoreFileOfTable(table));
    const std::uint8_t saved[] = {'x'};
    EXPECT_TRUE(ReplaceFileContent(ScoreFileName, saved));
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
      if (fs::exists(entry.path() / "COILRUSH.SCO") &&
          entry.path().filename().string().starts_with("coilrush-replay-") &&
          ReadFileBytes(entry.path() / "COILRUSH.SCO") == "x") {
        folder = entry.path();
      }
    }
  }
  EXPECT_FALSE(folder.empty());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(ReadFileBytes("COILRUSH.SCO"), "the player's");
  EXPECT_TRUE(FileEntryExists(ScoreFileName));  // the current folder's again
  fs::current_path(old);
}

}  // namespace
