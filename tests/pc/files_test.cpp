// The file layer under the score file: the presence test, the bounded reader, and the
// replacement that leaves either the old file or the new one, whatever happens meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "halloffame/score_file.h"
#include "pc/files.h"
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

// A process id that no process has: a child that has ended and been reaped.
pid_t DeadProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(FileLayerTest, ASaveRemovesOnlyTheLeftoversOfSavesWhoseProcessHasEnded) {
  const std::string dead = std::to_string(DeadProcess());
  const std::string alive = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  const std::vector<std::string> removed = {File + "." + dead + ".0.tmp",
                                            File + "." + dead + ".17.tmp"};
  // Files of running processes, names of any other form, and what is not a regular file.
  const std::vector<std::string> kept = {File + "." + alive + ".0.tmp",
                                         File + "." + self + ".3.tmp",
                                         File + ".1.0.tmp",
                                         File + "." + dead + ".tmp",
                                         File + "." + dead + ".x.tmp",
                                         File + ".0" + dead + ".1.tmp",
                                         File + "." + dead + ".01.tmp",
                                         File + ".0.1.tmp",
                                         File + "." + dead + ".1.tmp.old",
                                         File + "." + dead + ".1.TMP",
                                         "OTHER.SCO." + dead + ".1.tmp",
                                         "x" + File + "." + dead + ".1.tmp",
                                         File + "." + dead + ".2.tmp",  // a folder
                                         File + "." + dead + ".3.tmp",  // a link
                                         "precious"};
  for (const std::string& name : removed) testing_support::WriteFileBytes(name, "left over");
  for (const std::string& name : kept) {
    if (name == File + "." + dead + ".2.tmp") {
      fs::create_directory(name);
    } else if (name == File + "." + dead + ".3.tmp") {
      fs::create_symlink("precious", name);
    } else {
      testing_support::WriteFileBytes(name, "keep");
    }
  }
  ASSERT_TRUE(ReplaceFileContent(File, Bytes("table")));
  std::vector<std::string> expected = kept;
  expected.push_back(File);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir_.Entries(), expected);
  EXPECT_EQ(testing_support::ReadFileBytes("precious"), "keep");

  // Through a link the temporary files lie next to the file it points to: so do the
  // leftovers that are taken away.
  fs::create_directory("elsewhere");
  testing_support::WriteFileBytes("elsewhere/scores", "old");
  testing_support::WriteFileBytes("elsewhere/scores." + dead + ".4.tmp", "left over");
  fs::remove(File);
  fs::create_symlink("elsewhere/scores", File);
  ASSERT_TRUE(ReplaceFileContent(File, Bytes("new")));
  EXPECT_FALSE(fs::exists("elsewhere/scores." + dead + ".4.tmp"));
  EXPECT_EQ(testing_support::ReadFileBytes("elsewhere/scores"), "new");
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
    // What the killed save left behind is in the way of nothing: the next save works,
    // and takes the dead process's temporary file away.
    HallOfFame[1].nameText.Assign("SAVED");
    SaveHallOfFame();
    LoadHallOfFame();
    EXPECT_EQ(EntryTexts(1).name, "SAVED");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{File});
  }
}

}  // namespace
