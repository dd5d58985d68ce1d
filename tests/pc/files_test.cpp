// The file layer under the score file: the presence test, the bounded reader, and the
// replacement that leaves either the old file or the new one, whatever happens meanwhile.
#include "pc/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "halloffame/score_file.h"
#include "support/hof_support.h"
#include "support/test_support.h"

namespace {

using namespace hof_testing;
namespace fs = std::filesystem;

const std::string File(ScoreFileName);

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string ReadAll(FileReader& reader) {
  std::string out;
  for (int c; (c = reader.ReadByte()) >= 0;) out.push_back(static_cast<char>(c));
  return out;
}

class FileLayerTest : public ::testing::Test {
 protected:
  void TearDown() override { SetReplaceHook(nullptr); }
  ScratchDirectory dir_;
};

TEST_F(FileLayerTest, PresenceTestSeesEntriesOfEveryKindButOnlyInTheCurrentDirectory) {
  EXPECT_FALSE(FileEntryExists(File));
  testing_support::WriteFileBytes("plain", "");
  fs::create_directory("folder");
  fs::create_symlink("missing-target", "dangling");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  testing_support::WriteFileBytes("locked", "x");
  ::chmod("locked", 0);
  for (const char* name : {"plain", "folder", "dangling", "pipe", "locked"}) {
    EXPECT_TRUE(FileEntryExists(name)) << name;
  }
  // Names that would reach another folder are never looked up there.
  fs::create_directory("sub");
  testing_support::WriteFileBytes("sub/inner", "");
  for (const char* name : {"sub/inner", "./plain", "", ".", "..", "/"}) {
    EXPECT_FALSE(FileEntryExists(name)) << name;
  }
  EXPECT_FALSE(FileEntryExists(std::string_view("plain\0x", 7)));
}

TEST_F(FileLayerTest, ReaderReadsEveryByteAcrossItsBufferAndStopsAtItsLimit) {
  std::string content;
  for (int i = 0; i < 10000; ++i) content.push_back(static_cast<char>(i * 7));
  testing_support::WriteFileBytes("data", content);
  {
    FileReader reader("data");
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(ReadAll(reader), content);
    EXPECT_EQ(reader.ReadByte(), -1);  // and stays at the end
  }
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                            std::size_t{4097}, std::size_t{9999}, std::size_t{20000}}) {
    FileReader reader("data", limit);
    EXPECT_EQ(ReadAll(reader), content.substr(0, limit)) << "limit " << limit;
  }
}

TEST_F(FileLayerTest, ReaderOpensOnlyARegularFileOfThatName) {
  fs::create_directory("folder");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  testing_support::WriteFileBytes("real", "abc");
  fs::create_symlink("real", "link");
  for (const char* name : {"folder", "pipe", "absent", "./real", "../real"}) {
    FileReader reader(name);
    EXPECT_FALSE(reader.IsOpen()) << name;
    EXPECT_EQ(reader.ReadByte(), -1) << name;
  }
  FileReader viaLink("link");
  EXPECT_EQ(ReadAll(viaLink), "abc");
}

TEST_F(FileLayerTest, HugeFileIsReadOnlyUpToTheLimit) {
  // Several megabytes without a line end, then a line that would fill entry 2.
  std::string content(3 * FileReader::DefaultLimit, 'A');
  content += "\r\n9\r\n";
  testing_support::WriteFileBytes(File, content);
  LoadHallOfFame();
  EXPECT_EQ(EntryTexts(1).score, "AAAAA");
  EXPECT_EQ(EntryTexts(1).level, "");
  EXPECT_EQ(EntryTexts(10).date, "");
}

TEST_F(FileLayerTest, ReplaceWritesANewFileAndReplacesAnOldOneLeavingNothingElse) {
  EXPECT_TRUE(ReplaceFileContent(File, Bytes("first")));
  EXPECT_EQ(testing_support::ReadFileBytes(File), "first");
  EXPECT_TRUE(ReplaceFileContent(File, Bytes("")));
  EXPECT_EQ(testing_support::ReadFileBytes(File), "");
  EXPECT_TRUE(ReplaceFileContent(File, Bytes("second")));
  EXPECT_EQ(testing_support::ReadFileBytes(File), "second");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{File});
  for (const char* name : {"sub/x", "../x", "", ".."}) {
    EXPECT_FALSE(ReplaceFileContent(name, Bytes("no"))) << name;
  }
}

TEST_F(FileLayerTest, ReplaceKeepsTheFilesPermissions) {
  ASSERT_TRUE(ReplaceFileContent(File, Bytes("old")));
  ASSERT_EQ(::chmod(File.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFileContent(File, Bytes("new")));
  struct stat info {};
  ASSERT_EQ(::stat(File.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileLayerTest, ReplaceWritesThroughALinkAndKeepsTheLink) {
  fs::create_directory("elsewhere");
  testing_support::WriteFileBytes("elsewhere/scores", "old");
  fs::create_symlink("elsewhere/scores", File);
  ASSERT_TRUE(ReplaceFileContent(File, Bytes("new")));
  EXPECT_TRUE(fs::is_symlink(File));
  EXPECT_EQ(testing_support::ReadFileBytes("elsewhere/scores"), "new");
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{File, "elsewhere"}));
}

// A child process that holds the lock of a file until the test goes.
class LockHolder {
 public:
  explicit LockHolder(const std::string& name) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = ::open(name.c_str(), O_RDONLY);
      ::flock(fd, LOCK_EX);
      const char byte = 1;
      (void)!::write(ready[1], &byte, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
  }
  ~LockHolder() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t child_ = -1;
};

TEST_F(FileLayerTest, ALockWaitsForAnotherHolderOnlyAsLongAsItsPatience) {
  testing_support::WriteFileBytes(File, "table");
  {
    const FileLock mine(File);
    EXPECT_TRUE(mine.Held());
  }
  const LockHolder other(File);
  const auto start = std::chrono::steady_clock::now();
  const FileLock waited(File, std::chrono::milliseconds(200));
  const auto waitedFor = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(waited.Held());
  EXPECT_GE(waitedFor, std::chrono::milliseconds(200));
  EXPECT_LT(waitedFor, std::chrono::seconds(5)) << "gave up well after its patience";
}

// A holder that renamed a new file over the one it locked leaves a lock on a file that is
// gone: the next one to take the lock locks the new file, which a third one then finds
// locked.
TEST_F(FileLayerTest, ALockTakenAfterAReplacementLocksTheNewFile) {
  testing_support::WriteFileBytes(File, "old");
  auto lock = std::make_unique<FileLock>(File);
  ASSERT_TRUE(lock->Held());
  ASSERT_TRUE(ReplaceFileContent(File, Bytes("new")));
  lock.reset();
  const FileLock next(File, std::chrono::milliseconds(0));
  EXPECT_TRUE(next.Held());
  const pid_t child = ::fork();
  if (child == 0) {
    const FileLock third(File, std::chrono::milliseconds(0));
    ::_exit(third.Held() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the new file was not locked";
}

TEST_F(FileLayerTest, NothingButAWritableRegularFileIsLocked) {
  EXPECT_FALSE(FileLock(File).Held()) << "no such file";
  fs::create_directory("folder");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  for (const char* name : {"folder", "pipe", "../x", ""}) {
    EXPECT_FALSE(FileLock(name, std::chrono::milliseconds(0)).Held()) << name;
  }
  testing_support::WriteFileBytes(File, "table");
  ::chmod(File.c_str(), 0444);
  ExpectAsOrdinaryUser([] { return !FileLock(File, std::chrono::milliseconds(0)).Held(); },
                       "a read-only file is not locked");
}

// A process id that no process has: a child that has ended and been reaped.
pid_t DeadProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Makes a file look as if it was last written long ago.
void AgeFile(const std::string& name, std::chrono::seconds age) {
  fs::last_write_time(name, fs::file_time_type::clock::now() - age);
}

TEST_F(FileLayerTest, ASaveRemovesOnlyTheLeftoversThatAreProvablyStale) {
  const auto old = StaleTemporaryAge + std::chrono::seconds(60);
  const std::string dead = std::to_string(DeadProcess());
  const std::string alive = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  // Unlocked and unchanged for long enough, whatever process id their name has: a process
  // of another pid namespace may have any id.
  const std::vector<std::string> removed = {
      File + "." + dead + ".0.tmp", File + "." + dead + ".17.tmp", File + "." + alive + ".0.tmp",
      File + "." + self + ".3.tmp", File + ".1.0.tmp"};
  const std::string young = File + "." + dead + ".5.tmp";
  const std::string locked = File + "." + dead + ".6.tmp";
  // Names of any other form, and what is not a regular file, however old.
  const std::vector<std::string> otherNames = {File + "." + dead + ".tmp",
                                               File + "." + dead + ".x.tmp",
                                               File + ".0" + dead + ".1.tmp",
                                               File + "." + dead + ".01.tmp",
                                               File + ".0.1.tmp",
                                               File + "." + dead + ".1.tmp.old",
                                               File + "." + dead + ".1.TMP",
                                               "OTHER.SCO." + dead + ".1.tmp",
                                               "x" + File + "." + dead + ".1.tmp",
                                               "precious"};
  const std::string folder = File + "." + dead + ".2.tmp";
  const std::string link = File + "." + dead + ".3.tmp";
  for (const std::string& name : removed) testing_support::WriteFileBytes(name, "left over");
  for (const std::string& name : otherNames) testing_support::WriteFileBytes(name, "keep");
  testing_support::WriteFileBytes(young, "a save in progress");
  testing_support::WriteFileBytes(locked, "a save in progress, held up");
  fs::create_directory(folder);
  fs::create_symlink("precious", link);
  for (const std::string& name : removed) AgeFile(name, old);
  for (const std::string& name : otherNames) AgeFile(name, old);
  AgeFile(locked, old);
  AgeFile(folder, old);
  AgeFile(young, StaleTemporaryAge - std::chrono::seconds(60));

  {
    const LockHolder holder(locked);
    ASSERT_TRUE(ReplaceFileContent(File, Bytes("table")));
  }
  std::vector<std::string> expected = otherNames;
  expected.insert(expected.end(), {young, locked, folder, link, File});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir_.Entries(), expected);
  EXPECT_EQ(testing_support::ReadFileBytes("precious"), "keep");

  // Through a link the temporary files lie next to the file it points to: so do the
  // leftovers that are taken away.
  fs::create_directory("elsewhere");
  testing_support::WriteFileBytes("elsewhere/scores", "old");
  testing_support::WriteFileBytes("elsewhere/scores." + dead + ".4.tmp", "left over");
  AgeFile("elsewhere/scores." + dead + ".4.tmp", old);
  fs::remove(File);
  fs::create_symlink("elsewhere/scores", File);
  ASSERT_TRUE(ReplaceFileContent(File, Bytes("new")));
  EXPECT_FALSE(fs::exists("elsewhere/scores." + dead + ".4.tmp"));
  EXPECT_EQ(testing_support::ReadFileBytes("elsewhere/scores"), "new");
}

// A save in progress in another pid namespace (a container, a sandboxed app) has a process
// id in its temporary file's name that means nothing here. The real program saving its
// entry there at the same moment must leave that file alone, and both saves succeed.
TEST_F(FileLayerTest, ASaveInAnotherPidNamespaceLeavesTheTemporaryOfASaveInProgress) {
  // As root a pid namespace alone; otherwise in a user namespace of its own, as a
  // sandbox makes them.
  std::vector<std::string> unshare = {"--pid", "--fork"};
  if (::geteuid() != 0) unshare.insert(unshare.begin(), {"--user", "--map-root-user"});
  std::string probe = "/usr/bin/unshare";
  for (const std::string& option : unshare) probe += " " + option;
  if (std::system((probe + " true 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "new pid namespaces are not allowed here (" << probe << " failed)";
  }
  PutScoreFile(Fixture("anna.sco"));
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  static int readyFd, goFd;
  readyFd = ready[1];
  goFd = go[0];
  const pid_t saver = ::fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    SetReplaceHook([](ReplaceStage stage) {
      if (stage == ReplaceStage::HalfWritten) {
        const char byte = 1;
        (void)!::write(readyFd, &byte, 1);
        char answer = 0;
        (void)!::read(goFd, &answer, 1);
      }
      return true;
    });
    ::_exit(ReplaceFileContent(File, Bytes("the table of the save in progress")) ? 0 : 1);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  std::vector<std::string> during = dir_.Entries();
  ASSERT_EQ(during.size(), 2u) << "the save in progress has its temporary file";

  // A game that enters a name and saves, in a pid namespace of its own, where the other
  // save's process id is not in use.
  // The recorded session enters ANNA with 86 points, below the file's own ANNA.
  unshare.insert(unshare.end(), {COILRUSH_BINARY, "--headless", "--script",
                                 std::string(COILRUSH_FIXTURES) + "/demos/window_complete.txt"});
  const testing_support::RunResult run =
      testing_support::RunProgramFile("/usr/bin/unshare", unshare, dir_.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(ScoreFileBytes(), Fixture("anna.sco")) << "the other game saved its entry";
  EXPECT_EQ(dir_.Entries(), during) << "the temporary file of the save in progress is left";

  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(saver, &status, 0), saver);
  ::close(ready[0]);
  ::close(go[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save in progress succeeded";
  EXPECT_EQ(ScoreFileBytes(), "the table of the save in progress");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{File});
}

TEST_F(FileLayerTest, ARenameThatFailsIsSaidOnStandardError) {
  ASSERT_TRUE(ReplaceFileContent(File, Bytes("the old table")));
  // Something takes the temporary file away just before the rename.
  SetReplaceHook([](ReplaceStage stage) {
    if (stage == ReplaceStage::BeforeRename) {
      for (const auto& entry : fs::directory_iterator(".")) {
        if (entry.path().filename().string().ends_with(".tmp")) fs::remove(entry.path());
      }
    }
    return true;
  });
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ReplaceFileContent(File, Bytes("the new table")));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("COILRUSH.SCO could not be saved"), std::string::npos) << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(testing_support::ReadFileBytes(File), "the old table");
  // The failures a save expects (a read-only file) stay silent.
  SetReplaceHook(nullptr);
  ::chmod(File.c_str(), 0444);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ReplaceFileContent(File, Bytes("the new table")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(FileLayerTest, WriteFailingAtAnyPointLeavesTheOldFileAndNoTemporaryFile) {
  for (const ReplaceStage failAt :
       {ReplaceStage::TemporaryOpened, ReplaceStage::HalfWritten, ReplaceStage::BeforeRename}) {
    static ReplaceStage stage;
    stage = failAt;
    ASSERT_TRUE(ReplaceFileContent(File, Bytes("the old table")));
    SetReplaceHook([](ReplaceStage now) { return now != stage; });
    EXPECT_FALSE(ReplaceFileContent(File, Bytes("the new table, only half of it written")));
    SetReplaceHook(nullptr);
    EXPECT_EQ(testing_support::ReadFileBytes(File), "the old table");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{File});
  }
}

// The save of a game killed at the worst moments: the file is still the whole old table.
TEST_F(FileLayerTest, SaveKilledHalfWayLeavesTheCompleteOldFile) {
  const std::string old = Fixture("full_table.sco");
  for (const ReplaceStage killAt : {ReplaceStage::HalfWritten, ReplaceStage::BeforeRename}) {
    PutScoreFile(old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    static ReplaceStage stage;
    stage = killAt;
    if (child == 0) {
      LoadHallOfFame();
      HallOfFame[1].nameText.Assign("NEVER SAVED");
      SetReplaceHook([](ReplaceStage now) {
        if (now == stage) ::raise(SIGKILL);
        return true;
      });
      SaveHallOfFame();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ScoreFileBytes(), old);
    LoadHallOfFame();
    EXPECT_EQ(EntryTexts(1).name, "ANNA                ");
    // What the killed save left behind is in the way of nothing: the next save works.
    // Its lock went with the process, so once the file is old enough a save takes it away.
    HallOfFame[1].nameText.Assign("SAVED");
    SaveHallOfFame();
    LoadHallOfFame();
    EXPECT_EQ(EntryTexts(1).name, "SAVED");
    std::vector<std::string> entries = dir_.Entries();
    ASSERT_EQ(entries.size(), 2u);
    AgeFile(entries[0] == File ? entries[1] : entries[0],
            StaleTemporaryAge + std::chrono::seconds(1));
    SaveHallOfFame();
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{File});
  }
}

}  // namespace
