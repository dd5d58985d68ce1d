// The cases of score_file_test.cpp that need POSIX systems: a named pipe (mkfifo),
// permission bits that stop an ordinary user (a folder that takes no new file, a file that
// cannot be read), and a save killed with SIGKILL in a child process (fork).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "halloffame/score_file.h"
#include "halloffame/score_file_fixture.h"
#include "pc/files.h"
#include "support/hof_support.h"
#include "support/test_support.h"

namespace {

using namespace hof_testing;
namespace fs = std::filesystem;

TEST_F(ScoreFileTest, PipeOfThatNameCannotHangTheGame) {
  ASSERT_EQ(::mkfifo(File.c_str(), 0666), 0);
  LoadHallOfFame();  // a blocking open would wait here for a writer forever
  ExpectTable(Repeat(Empty(), 10));
  SaveHallOfFame();
  struct stat info {};
  ASSERT_EQ(::lstat(File.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(ScoreFileTest, UnreadableFileReadsAsEmptyFields) {
  PutScoreFile(Fixture("anna.sco"));
  ASSERT_EQ(::chmod(File.c_str(), 0), 0);
  ExpectAsOrdinaryUser(
      [] {
        ClearHallOfFame();
        CreateScoreFileIfMissing();  // present, so nothing is made
        LoadHallOfFame();
        for (int i = 1; i <= 10; ++i) {
          if (EntryTexts(i).score != "" || EntryTexts(i).name != "" || EntryTexts(i).date != "" ||
              EntryTexts(i).level != "") {
            return false;
          }
        }
        return true;
      },
      "every field of an unreadable file is empty");
}

// Start-up where no file can be made: the table still holds the default content, and the
// load that follows finds no file and keeps it, so the list shows today's date.
TEST_F(ScoreFileTest, StartUpWhereNothingCanBeWrittenStillHoldsTheDefaultTable) {
  ASSERT_EQ(::chmod(".", 0555), 0);
  ExpectAsOrdinaryUser(
      [] {
        ClearHallOfFame();
        CreateScoreFileIfMissing();
        LoadHallOfFame();
        for (int i = 1; i <= 10; ++i) {
          const Texts e = EntryTexts(i);
          const Texts want = Blank("1990/5/7");
          if (e.score != want.score || e.name != want.name || e.date != want.date ||
              e.level != want.level) {
            return false;
          }
        }
        return !fs::exists(File);
      },
      "the default table without a file");
  ::chmod(".", 0755);
  EXPECT_TRUE(dir_.Entries().empty());
}

// A folder that takes no new file but holds a writable score file: the new entry is
// saved all the same, in the file itself, as the original saved it.
TEST_F(ScoreFileTest, FolderThatTakesNoNewFileStillGetsTheEntryWrittenInPlace) {
  PutScoreFile(Fixture("anna.sco"));
  ASSERT_EQ(::chmod(File.c_str(), 0666), 0);
  struct stat before {};
  ASSERT_EQ(::stat(File.c_str(), &before), 0);
  ASSERT_EQ(::chmod(".", 0555), 0);
  ExpectAsOrdinaryUser(
      [] {
        LoadHallOfFame();
        HallOfFame[1].scoreText.Assign("9999");
        SaveHallOfFame();
        ClearHallOfFame();
        LoadHallOfFame();
        return EntryTexts(1).score == "9999" && EntryTexts(1).name == "ANNA                ";
      },
      "the new entry is in the file");
  ::chmod(".", 0755);
  // The same file, rewritten: its owner and permissions are the old ones, and nothing else
  // was left in the folder.
  struct stat after {};
  ASSERT_EQ(::stat(File.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_mode & 07777, 0666u);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{File});
}

// A game killed in the middle of a save in place, after the new table went over the old
// and before the file was cut to its length: the file reads as the new table, and the next
// save leaves exactly the table's bytes.
TEST_F(ScoreFileTest, SaveInPlaceKilledBeforeTheFileIsCutReadsAsTheNewTable) {
  // The new table is shorter than the old one (a long name's first 20 characters).
  PutScoreFile(Fixture("long_name.sco"));
  ASSERT_EQ(::chmod(File.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(".", 0555), 0);
  ExpectAsOrdinaryUser(
      [] {
        LoadHallOfFame();
        const std::string saved = ScoreFileImage();
        if (saved.size() >= Fixture("long_name.sco").size()) return false;
        const pid_t child = ::fork();
        if (child == 0) {
          SetReplaceHook([](ReplaceStage stage) {
            if (stage == ReplaceStage::InPlaceWritten) ::raise(SIGKILL);
            return true;
          });
          SaveHallOfFame();
          ::_exit(0);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) return false;
        const std::string killed = ScoreFileBytes();
        ClearHallOfFame();
        LoadHallOfFame();
        if (killed.size() != Fixture("long_name.sco").size() || ScoreFileImage() != saved) {
          return false;
        }
        SaveHallOfFame();
        return ScoreFileBytes() == saved;
      },
      "the new table, then the file cut to it");
  ::chmod(".", 0755);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{File});
}

TEST_F(ScoreFileTest, FolderThatTakesNoNewFileLeavesAReadOnlyFileAndMakesNone) {
  PutScoreFile(Fixture("anna.sco"));
  ASSERT_EQ(::chmod(File.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(".", 0555), 0);
  ExpectAsOrdinaryUser(
      [] {
        LoadHallOfFame();
        HallOfFame[1].scoreText.Assign("9999");
        SaveHallOfFame();
        return ScoreFileBytes() == Fixture("anna.sco") && EntryTexts(1).score == "9999";
      },
      "a read-only file stays as it was");
  ::chmod(".", 0755);
  ::unlink(File.c_str());
  ::chmod(".", 0555);
  ExpectAsOrdinaryUser(
      [] {
        SaveHallOfFame();
        return !fs::exists(File);
      },
      "no file is made where none can be");
  ::chmod(".", 0755);
  EXPECT_TRUE(dir_.Entries().empty());
}

}  // namespace
