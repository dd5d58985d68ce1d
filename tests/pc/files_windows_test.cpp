// The file layer on Windows, in what only Windows has: device names and names Windows
// changes, the hidden attribute, leftovers of killed saves that Windows keeps open for their
// writer, the lock between games of one folder (a named mutex: Windows' own locks of a file
// would keep other games from reading it), and a save killed half-way.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "halloffame/hall_of_fame.h"
#include "halloffame/score_file.h"
#include "pc/files.h"
#include "pc/files_fixture.h"
#include "support/hof_support.h"
#include "support/test_support.h"

namespace {

using namespace hof_testing;
namespace fs = std::filesystem;

// Makes a file or a folder look as if it was last written long ago.
void AgeFile(const std::string& name, std::chrono::seconds age) {
  const std::wstring wide(name.begin(), name.end());
  const HANDLE file = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER then{};
  then.LowPart = now.dwLowDateTime;
  then.HighPart = now.dwHighDateTime;
  then.QuadPart -= static_cast<ULONGLONG>(age.count()) * 10'000'000;
  const FILETIME written{then.LowPart, then.HighPart};
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written)) << name;
  CloseHandle(file);
}

TEST_F(FileLayerTest, DevicesAndNamesWindowsWouldChangeAreNoFilesOfTheFolder) {
  testing_support::WriteFileBytes("plain", "abc");
  // NUL is a device in every folder; NAME:STREAM a part of the file NAME; a last dot or
  // blank Windows drops, and a backslash leads into a folder.
  for (const char* name : {"NUL", "CON", "plain:stream", "plain.", "plain ", "sub\\x", "a<b"}) {
    FileReader reader(name);
    EXPECT_FALSE(reader.IsOpen()) << name;
    EXPECT_FALSE(ReplaceFileContent(name, Bytes("no"))) << name;
    EXPECT_FALSE(FileLock(name, std::chrono::milliseconds(0)).Held()) << name;
  }
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"plain"});
  EXPECT_EQ(testing_support::ReadFileBytes("plain"), "abc");
}

TEST_F(FileLayerTest, AReplacementKeepsTheHiddenAttributeAndTheReadOnlyFileStays) {
  ASSERT_TRUE(ReplaceFileContent(File, Bytes("old")));
  const std::wstring name(File.begin(), File.end());
  ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(ReplaceFileContent(File, Bytes("new")));
  EXPECT_EQ(testing_support::ReadFileBytes(File), "new");
  EXPECT_NE(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(ReplaceFileContent(File, Bytes("newer")));
  EXPECT_FALSE(FileLock(File, std::chrono::milliseconds(0)).Held());
  EXPECT_EQ(testing_support::ReadFileBytes(File), "new");
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{File});
}

TEST_F(FileLayerTest, ASaveRemovesOnlyLeftoversThatNobodyHasOpenAndThatAreOld) {
  const auto old = StaleTemporaryAge + std::chrono::seconds(60);
  const std::string stale = File + ".4242.0.tmp";
  const std::string young = File + ".4242.1.tmp";
  const std::string open = File + ".4242.2.tmp";
  const std::string folder = File + ".4242.3.tmp";
  const std::string other = File + ".4242.x.tmp";
  for (const std::string& name : {stale, young, open, other}) {
    testing_support::WriteFileBytes(name, "left over");
  }
  fs::create_directory(folder);
  for (const std::string& name : {stale, open, folder, other}) AgeFile(name, old);
  // A save in progress holds its file open for itself alone.
  const std::wstring wide(open.begin(), open.end());
  const HANDLE writer =
      CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ReplaceFileContent(File, Bytes("table")));
  CloseHandle(writer);
  std::vector<std::string> expected = {File, young, open, folder, other};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir_.Entries(), expected);
}

TEST_F(FileLayerTest, ALockHeldElsewhereIsWaitedForOnlyAsLongAsThePatience) {
  testing_support::WriteFileBytes(File, "table");
  // Another game holds the lock: here a thread, which owns it as a process would.
  std::promise<void> taken, done;
  std::thread other([&] {
    const FileLock lock(File);
    EXPECT_TRUE(lock.Held());
    taken.set_value();
    done.get_future().wait();
  });
  taken.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  const FileLock waited(File, std::chrono::milliseconds(200));
  const auto waitedFor = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(waited.Held());
  EXPECT_GE(waitedFor, std::chrono::milliseconds(190));
  EXPECT_LT(waitedFor, std::chrono::seconds(5)) << "gave up well after its patience";
  done.set_value();
  other.join();
  EXPECT_TRUE(FileLock(File, std::chrono::milliseconds(0)).Held()) << "given back";
}

TEST_F(FileLayerTest, AHolderSavesUnderItsLockAndOneThatEndsWithoutGivingItBackFreesIt) {
  PutScoreFile(Fixture("anna.sco"));
  {
    // The lock is no lock on the file: the save's rename over it goes through, and a
    // reader reads while the lock is held.
    const FileLock lock(File);
    ASSERT_TRUE(lock.Held());
    LoadHallOfFame();
    HallOfFame[1].nameText.Assign("UNDER THE LOCK");
    ASSERT_TRUE(ReplaceFileContent(File, Bytes(ScoreFileImage())));
    LoadHallOfFame();
    EXPECT_EQ(EntryTexts(1).name, "UNDER THE LOCK");
  }
  // A holder that ends without a word (its lock object never destroyed), as a killed game.
  std::thread([] { new FileLock(File); }).join();
  EXPECT_TRUE(FileLock(File, std::chrono::milliseconds(0)).Held());
}

// What a save killed half-way leaves on Windows: the old file as it was (the save wrote
// only its temporary file, as WriteFailingAtAnyPoint... shows for every stage) and the
// temporary file, closed with the process. It is in the way of nothing: the next saves go
// through, and once it is old enough take it away.
TEST_F(FileLayerTest, TheLeftoverOfAKilledSaveGoesOnceItIsOld) {
  PutScoreFile(Fixture("full_table.sco"));
  const std::string leftover = File + ".4711.0.tmp";
  testing_support::WriteFileBytes(leftover, Fixture("full_table.sco").substr(0, 200));
  LoadHallOfFame();
  EXPECT_EQ(EntryTexts(1).name, "ANNA                ");
  HallOfFame[1].nameText.Assign("SAVED");
  SaveHallOfFame();
  LoadHallOfFame();
  EXPECT_EQ(EntryTexts(1).name, "SAVED");
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{File, leftover}));
  AgeFile(leftover, StaleTemporaryAge + std::chrono::seconds(1));
  SaveHallOfFame();
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{File});
}

}  // namespace
