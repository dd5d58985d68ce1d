// Files the host writes: the check before a run refuses every path a later write would
// fail on, with the system's reason, and changes nothing on the disk; a whole-file write
// replaces the file or says why it could not.
#include "host/media/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// Runs ProbeWritable and WriteWholeFile against real files and compares both the result and the
// system's error text. SetUp makes a temporary folder the working directory, so the relative names
// in the tests land there, and TearDown returns to the earlier one. The working directory belongs
// to the whole process, so tests on parallel threads would disturb each other. Entries shows
// whether a probe left anything behind.
class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override { std::filesystem::current_path(old_); }

  // Directory iteration has no fixed order, hence the sort. Names keep the "./" of the starting
  // point, and folders are listed too.
  static std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
      names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
  std::filesystem::path old_;
};

struct Refusal {
  const char* path;
  const char* reason;
};

TEST_F(OutputFileTest, ThePathsAWriteWouldFailOnAreRefusedWithTheSystemsReason) {
  std::filesystem::create_directory("folder");
  WriteFileBytes("file.txt", "a file");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const std::vector<std::string> before = Entries();
  for (const Refusal& refusal : {
           Refusal{"missing/demo.txt", "No such file or directory"},
           Refusal{"folder", "Is a directory"},
           Refusal{"file.txt/demo.txt", "Not a directory"},
           // Nobody reads the pipe: waiting for a reader would stop the program for ever.
           Refusal{"pipe", "No such device or address"},
       }) {
    std::string reason;
    EXPECT_FALSE(ProbeWritable(refusal.path, reason)) << refusal.path;
    EXPECT_EQ(reason, refusal.reason) << refusal.path;
  }
  EXPECT_EQ(Entries(), before);
  // Entries compares names only, so a probe that emptied the file would show up only here.
  EXPECT_EQ(ReadFileBytes("file.txt"), "a file");
}

TEST_F(OutputFileTest, AReadOnlyFileOrFolderIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "as root every file and folder may be written";
  WriteFileBytes("locked.txt", "kept");
  ::chmod("locked.txt", 0444);
  std::filesystem::create_directory("locked");
  ::chmod("locked", 0555);
  // An existing file needs write permission itself; a new one needs it on its folder.
  for (const char* path : {"locked.txt", "locked/demo.txt"}) {
    std::string reason;
    EXPECT_FALSE(ProbeWritable(path, reason)) << path;
    EXPECT_EQ(reason, "Permission denied") << path;
  }
  EXPECT_EQ(ReadFileBytes("locked.txt"), "kept");
  // Mode 0555 still lets the folder be searched, so this lookup can give an answer.
  EXPECT_FALSE(std::filesystem::exists("locked/demo.txt"));
  ::chmod("locked", 0755);
}

TEST_F(OutputFileTest, TheCheckLeavesNoFileBehindAndAnExistingOneAsItIs) {
  WriteFileBytes("old.txt", "the old demo");
  std::filesystem::create_directory("sub");
  for (const char* path : {"new.txt", "sub/new.txt", "old.txt"}) {
    std::string reason;
    EXPECT_TRUE(ProbeWritable(path, reason)) << path << ": " << reason;
  }
  // A leftover from the second probe would be listed as "./sub/new.txt", since Entries goes into
  // subfolders.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"./old.txt", "./sub"}));
  EXPECT_EQ(ReadFileBytes("old.txt"), "the old demo");
}

TEST_F(OutputFileTest, TheWriteReplacesTheFileOrSaysWhyItCannot) {
  // The old text has 23 bytes and the new one 7, so a write that did not truncate would leave 16
  // old bytes at the end.
  WriteFileBytes("demo.txt", "a much longer old demo\n");
  const std::string text = "wait 5\n";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  std::string reason;
  ASSERT_TRUE(WriteWholeFile("demo.txt", bytes, reason)) << reason;
  EXPECT_EQ(ReadFileBytes("demo.txt"), "wait 5\n");

  // The folder went away after the check.
  EXPECT_FALSE(WriteWholeFile("gone/demo.txt", bytes, reason));
  EXPECT_EQ(reason, "No such file or directory");
  // Opened, but the disk is full.
  if (std::filesystem::exists("/dev/full")) {
    // The device opens normally and fails on writing. Seven bytes could sit in a stream's buffer
    // until it is flushed, so an error at that point has to reach the result as well.
    EXPECT_FALSE(WriteWholeFile("/dev/full", bytes, reason));
    EXPECT_EQ(reason, "No space left on device");
  }
}

}  // namespace
