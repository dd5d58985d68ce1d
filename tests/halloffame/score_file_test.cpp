// The score file COILRUSH.SCO: the default file, the reading rule on odd files, saving,
// and what happens when the file is missing, locked or of the wrong kind.
#include "halloffame/score_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/files.h"
#include "pc/services.h"
#include "support/hof_support.h"
#include "support/test_support.h"

namespace {

using namespace hof_testing;
namespace fs = std::filesystem;

const std::string File(ScoreFileName);

class ScoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override { StartOn(1990, 5, 7); }

  void StartOn(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    ServiceOptions options;
    options.date = CalendarDate{year, month, day, DayOfWeek(year, month, day)};
    StartServices(nullptr, options);
    ClearHallOfFame();
  }

  // The table a freshly cleared start-up holds.
  static std::vector<Texts> Cleared() {
    return std::vector<Texts>(10, Blank(std::string(10, ' ')));
  }

  static std::vector<Texts> Repeat(const Texts& texts, std::size_t n) {
    return std::vector<Texts>(n, texts);
  }
  static std::vector<Texts> Join(std::vector<Texts> a, const std::vector<Texts>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  ScratchDirectory dir_;
};

const Texts Anna = {"1234", "ANNA                ", "1990/5/7", "2"};

TEST_F(ScoreFileTest, StartUpWithoutAFileWritesTheDefaultFileWithTodaysDate) {
  struct Case {
    std::uint16_t year, month, day;
    const char* fixture;
    const char* date;
    std::size_t size;
  };
  for (const Case& c : {Case{1990, 5, 7, "default_1990-05-07.sco", "1990/5/7", 430},
                        Case{1990, 12, 24, "default_1990-12-24.sco", "1990/12/24", 450}}) {
    SCOPED_TRACE(c.date);
    fs::remove(File);
    StartOn(c.year, c.month, c.day);
    CreateScoreFileIfMissing();
    const std::string bytes = ScoreFileBytes();
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes, Fixture(c.fixture));
    ExpectTable(Repeat(Blank(c.date), 10));
    LoadHallOfFame();
    ExpectTable(Repeat(Blank(c.date), 10));
  }
}

TEST_F(ScoreFileTest, PresentFileOfAnyKindIsLeftAloneAtStartUp) {
  PutScoreFile("not a score file");
  CreateScoreFileIfMissing();
  EXPECT_EQ(ScoreFileBytes(), "not a score file");
  ExpectTable(Cleared());

  fs::remove(File);
  fs::create_directory(File);
  CreateScoreFileIfMissing();
  EXPECT_TRUE(fs::is_directory(File));
  ExpectTable(Cleared());

  fs::remove(File);
  fs::create_symlink("nowhere", File);  // a link to nothing is an entry too
  CreateScoreFileIfMissing();
  EXPECT_TRUE(fs::is_symlink(File));
  EXPECT_FALSE(fs::exists("nowhere"));
}

TEST_F(ScoreFileTest, LoadingReadsEachFieldByTheLineRule) {
  struct Case {
    const char* fixture;
    std::vector<Texts> table;
  };
  const Texts blank = Blank("1990/5/7");
  const std::vector<Case> cases = {
      {"anna.sco", Join({Anna}, Repeat(blank, 9))},
      // Without CR the whole file is one line: the first field takes five characters,
      // the LF among them, and the rest of the "line" is the rest of the file.
      {"lf_only.sco", Join({{"1234\n", "", "", ""}}, Repeat(Empty(), 9))},
      {"twelve_lines.sco", Join({{"3100", "ZOE                 ", "1991/2/3", "3"},
                                 {"2050", "MAX                 ", "1991/2/1", "2"},
                                 {"700", "PIA                 ", "1990/12/31", "1"}},
                                Repeat(Empty(), 7))},
      // The Ctrl-Z ends the level field of entry 2; nothing after it is read.
      {"ctrl_z.sco", Join({Anna, {"900", "", "", "1"}}, Repeat(Empty(), 8))},
      // 25 characters: the first 20 are the name, and the date still comes from its line.
      {"long_name.sco",
       Join({{"1234", "ABCDEFGHIJKLMNOPQRST", "1990/5/7", "2"}}, Repeat(blank, 9))},
      {"score_120.sco",
       Join({{"  120", "LEADING BLANKS      ", "1990/5/7", "1"}}, Repeat(blank, 9))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    ClearHallOfFame();
    PutScoreFile(Fixture(c.fixture));
    LoadHallOfFame();
    ExpectTable(c.table);
  }
}

TEST_F(ScoreFileTest, LineEndsAndLimitsOfTheReadingRule) {
  struct Case {
    const char* what;
    std::string bytes;
    Texts first;  // entry 1
    Texts second;
  };
  const std::vector<Case> cases = {
      {"CR alone ends a line",
       "1\r2\rN\rD\r5\r6\r7\r8\r",
       {"1", "N", "D", "2"},
       {"5", "7", "8", "6"}},
      {"CR CR LF: the second CR is an empty line",
       "1\r\r\n2\r\nN\r\nD\r\n",
       {"1", "2", "N", ""},
       {"D", "", "", ""}},
      {"one LF after the CR is skipped, a second one is data",
       "1\r\n\n2\r\nN\r\nD\r\n",
       {"1", "N", "D", "\n2"},
       Empty()},
      {"a long score line keeps its first five characters",
       "1234567890\r\n99\r\n",
       {"12345", "", "", "99"},
       Empty()},
      {"the end of the file in the middle of a field", "12", {"12", "", "", ""}, Empty()},
      {"Ctrl-Z in a skipped line tail stops everything",
       "12345SKIP\x1aMORE\r\n7\r\n",
       {"12345", "", "", ""},
       Empty()},
      {"NUL and high bytes are ordinary characters",
       std::string("\0\xff\x80 ", 4) + "\r\n",
       {std::string("\0\xff\x80 ", 4), "", "", ""},
       Empty()},
      {"an empty file", "", Empty(), Empty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearHallOfFame();
    PutScoreFile(c.bytes);
    LoadHallOfFame();
    const Texts first = EntryTexts(1);
    const Texts second = EntryTexts(2);
    EXPECT_EQ(first.score, c.first.score);
    EXPECT_EQ(first.level, c.first.level);
    EXPECT_EQ(first.name, c.first.name);
    EXPECT_EQ(first.date, c.first.date);
    EXPECT_EQ(second.score, c.second.score);
    EXPECT_EQ(second.level, c.second.level);
    EXPECT_EQ(second.name, c.second.name);
    EXPECT_EQ(second.date, c.second.date);
    // The in-memory form must agree with the file form.
    const Texts fileFirst = first;
    ClearHallOfFame();
    LoadHallOfFameFromBytes(
        {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
    EXPECT_EQ(EntryTexts(1).score, fileFirst.score);
    EXPECT_EQ(EntryTexts(1).date, fileFirst.date);
  }
}

// A save rewriting the file in place writes the new table over the old one before it cuts
// the file to its length: what follows the fortieth line is never read.
TEST_F(ScoreFileTest, BytesAfterTheFortiethLineAreNeverRead) {
  const std::string table = Fixture("anna.sco");
  for (const std::string& tail :
       {Fixture("full_table.sco"), std::string("\n9999\r\n"), std::string("\x1a"),
        std::string(5000, 'X'), std::string("\r\n\r\n")}) {
    ClearHallOfFame();
    PutScoreFile(table + tail);
    LoadHallOfFame();
    EXPECT_EQ(ScoreFileImage(), table) << "followed by " << tail.size() << " bytes";
  }
}

TEST_F(ScoreFileTest, LoadingAndSavingAGameWrittenFileReproducesItByteForByte) {
  for (const char* fixture :
       {"full_table.sco", "anna.sco", "default_1990-12-24.sco", "score_120.sco"}) {
    SCOPED_TRACE(fixture);
    const std::string original = Fixture(fixture);
    PutScoreFile(original);
    LoadHallOfFame();
    fs::remove(File);
    SaveHallOfFame();
    EXPECT_EQ(ScoreFileBytes(), original);
  }
}

TEST_F(ScoreFileTest, ShortOrOddFilesAreSavedBackAsFortyLines) {
  PutScoreFile(Fixture("twelve_lines.sco"));
  LoadHallOfFame();
  SaveHallOfFame();
  std::string expected = Fixture("twelve_lines.sco");
  for (int line = 13; line <= 40; ++line) expected += "\r\n";
  EXPECT_EQ(ScoreFileBytes(), expected);

  PutScoreFile(Fixture("long_name.sco"));
  LoadHallOfFame();
  SaveHallOfFame();
  std::string cut = Fixture("long_name.sco");
  cut.erase(cut.find("UVWXY"), 5);
  EXPECT_EQ(ScoreFileBytes(), cut);
}

TEST_F(ScoreFileTest, FileRemovedWhileRunningKeepsTheTableAndTheNextSaveMakesItAgain) {
  PutScoreFile(Fixture("anna.sco"));
  LoadHallOfFame();
  fs::remove(File);
  HallOfFame[2].nameText.Assign("CHANGED IN MEMORY");
  LoadHallOfFame();
  EXPECT_EQ(EntryTexts(1).name, Anna.name);
  EXPECT_EQ(EntryTexts(2).name, "CHANGED IN MEMORY");
  SaveHallOfFame();
  LoadHallOfFame();
  EXPECT_EQ(EntryTexts(2).name, "CHANGED IN MEMORY");
  EXPECT_EQ(ScoreFileBytes().size(), 428u - 20u + 17u);
}

TEST_F(ScoreFileTest, DirectoryOfThatNameReadsAsEmptyFieldsAndIsNeverWritten) {
  fs::create_directory(File);
  LoadHallOfFame();
  ExpectTable(Repeat(Empty(), 10));
  HallOfFame[1].scoreText.Assign("777");
  SaveHallOfFame();
  EXPECT_TRUE(fs::is_directory(File));
  EXPECT_EQ(EntryTexts(1).score, "777");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{File});
}

TEST_F(ScoreFileTest, PipeOfThatNameCannotHangTheGame) {
  ASSERT_EQ(::mkfifo(File.c_str(), 0666), 0);
  LoadHallOfFame();  // a blocking open would wait here for a writer forever
  ExpectTable(Repeat(Empty(), 10));
  SaveHallOfFame();
  struct stat info {};
  ASSERT_EQ(::lstat(File.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(ScoreFileTest, ReadOnlyFileIsNeitherWrittenNorReplacedButTheTableKeepsTheNewEntry) {
  PutScoreFile(Fixture("anna.sco"));
  ASSERT_EQ(::chmod(File.c_str(), 0444), 0);
  LoadHallOfFame();
  HallOfFame[1].nameText.Assign("NEW NAME");
  SaveHallOfFame();
  EXPECT_EQ(ScoreFileBytes(), Fixture("anna.sco"));
  EXPECT_EQ(EntryTexts(1).name, "NEW NAME");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{File});

  // A failure in one save has no effect on the next one.
  ASSERT_EQ(::chmod(File.c_str(), 0644), 0);
  SaveHallOfFame();
  LoadHallOfFame();
  EXPECT_EQ(EntryTexts(1).name, "NEW NAME");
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
