// The case of replay_files_test.cpp that needs POSIX systems: a disk that fills up, made
// with the file size limit (setrlimit) in a child process (fork).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/replay/replay_files.h"
#include "host/replay/session_recorder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;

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

}  // namespace
