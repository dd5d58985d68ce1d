// The real program killed at every system call it makes on the score file, through strace's
// fault injection: whatever the moment, the file holds the old table or the new one, in a
// folder that takes new files (the save renames a new file over the old) and in one that
// refuses them (the save rewrites the file in place).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "halloffame/score_file.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::RunProgramFile;
using testing_support::RunResult;
using testing_support::WriteFileBytes;

const std::string Strace = "/usr/bin/strace";
const std::string File(ScoreFileName);
// A recorded session whose first game enters ANNA with 86 points.
const std::string Session = std::string(COILRUSH_FIXTURES) + "/demos/window_complete.txt";

bool StraceWorks() {
  return ::access(Strace.c_str(), X_OK) == 0 &&
         std::system((Strace + " -o /dev/null /bin/true >/dev/null 2>&1").c_str()) == 0;
}

// The table the bytes hold, as the game reads it, in the form it writes.
std::string TableOf(const std::string& bytes) {
  ClearHallOfFame();
  LoadHallOfFameFromBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return ScoreFileImage();
}

// Nine entries from 9000 down, the tenth blank: the session's 86 points go in last.
std::string NineEntries() {
  std::string table;
  for (int i = 1; i <= 10; ++i) {
    const bool blank = i == 10;
    table += (blank ? std::string("     ") : std::to_string(10000 - 1000 * i)) + "\r\n";
    table += (blank ? std::string("  ") : std::to_string(11 - i)) + "\r\n";
    std::string name = blank ? "" : "PLAYER " + std::to_string(i);
    name.resize(20, ' ');
    table += name + "\r\n1990/5/" + std::to_string(i) + "\r\n";
  }
  return table;
}

struct KillPoint {
  std::string syscall;
  int nth = 0;  // its n-th call on the file
};

// The program's run in `dir`, as an ordinary user where the tests run as root (permissions
// would not stop root), under strace with `straceArgs`.
RunResult RunTraced(const std::string& dir, const std::vector<std::string>& straceArgs) {
  std::vector<std::string> args;
  if (::geteuid() == 0) args.insert(args.end(), {"-u", "nobody"});
  args.insert(args.end(), {"-P", File});
  args.insert(args.end(), straceArgs.begin(), straceArgs.end());
  args.insert(args.end(), {COILRUSH_BINARY, "--headless", "--script", Session});
  // LeakSanitizer cannot run under a tracer (a sanitizer build would fail at its end).
  return RunProgramFile(Strace, args, dir, {"ASAN_OPTIONS=detect_leaks=0"});
}

// Every call the program makes on the file, in order, from a whole run.
std::vector<KillPoint> CallsOnTheFile(const std::string& dir) {
  const std::string trace = dir + "/../trace.txt";
  const RunResult run = RunTraced(dir, {"-o", trace});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<KillPoint> points;
  std::map<std::string, int> seen;
  std::istringstream lines(ReadFileBytes(trace));
  for (std::string line; std::getline(lines, line);) {
    const auto paren = line.find('(');
    if (line.empty() || line[0] == '+' || line[0] == '-' || paren == std::string::npos) continue;
    const std::string name = line.substr(0, paren);
    points.push_back({name, ++seen[name]});
  }
  fs::remove(trace);
  return points;
}

struct Folder {
  const char* what;
  fs::perms mode;  // of the folder, for the ordinary user that runs the program
};

TEST(HofKill, AKillAtAnyCallOnTheScoreFileLeavesTheOldTableOrTheNewOne) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace programs here";
  const bool root = ::geteuid() == 0;
  const std::string old = NineEntries();
  const std::vector<Folder> folders = {
      {"a folder that takes new files", root ? fs::perms::all : fs::perms::owner_all},
      {"a folder that refuses new files", root ? fs::perms::owner_all | fs::perms::group_read |
                                                     fs::perms::group_exec |
                                                     fs::perms::others_read | fs::perms::others_exec
                                               : fs::perms::owner_read | fs::perms::owner_exec}};
  for (const Folder& folder : folders) {
    SCOPED_TRACE(folder.what);
    const std::string parent = testing_support::MakeTempDir();
    fs::permissions(parent, fs::perms::all);
    const std::string dir = parent + "/game";
    fs::create_directory(dir);
    auto reset = [&] {
      fs::permissions(dir, fs::perms::owner_all);
      for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
      WriteFileBytes(dir + "/" + File, old);
      fs::permissions(dir + "/" + File, fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::group_write |
                                            fs::perms::others_read | fs::perms::others_write);
      fs::permissions(dir, folder.mode);
    };

    reset();
    const std::vector<KillPoint> calls = CallsOnTheFile(dir);
    const std::string saved = ReadFileBytes(dir + "/" + File);
    ASSERT_NE(TableOf(saved), TableOf(old)) << "the session's entry was saved";
    ASSERT_GT(calls.size(), 10u);

    // The reproduction first: the first write on the file.
    std::vector<KillPoint> points = {{"write", 1}};
    points.insert(points.end(), calls.begin(), calls.end());
    int killed = 0;
    for (const KillPoint& point : points) {
      reset();
      const std::string inject =
          "inject=" + point.syscall + ":signal=KILL:when=" + std::to_string(point.nth);
      const RunResult run = RunTraced(dir, {"-o", "/dev/null", "-e", inject});
      killed += run.exitCode == 128 + SIGKILL;
      const std::string after = TableOf(ReadFileBytes(dir + "/" + File));
      EXPECT_TRUE(after == TableOf(old) || after == TableOf(saved))
          << "killed at call " << point.nth << " of " << point.syscall << " (exit " << run.exitCode
          << ")";
    }
    EXPECT_GE(killed, static_cast<int>(calls.size())) << "every call on the file was a kill";
    fs::permissions(dir, fs::perms::owner_all);
  }
}

}  // namespace
