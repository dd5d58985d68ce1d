// The cases of output_file_test.cpp that need POSIX systems: a named pipe (mkfifo),
// permission bits that stop a user who is not root, and /dev/full.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "host/media/output_file.h"
#include "support/hof_support.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

TEST(OutputFilePosix, APipeThatNobodyReadsIsRefusedAtOnce) {
  hof_testing::ScratchDirectory dir;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  // Waiting for a reader would stop the program for ever.
  std::string reason;
  EXPECT_FALSE(ProbeWritable("pipe", reason));
  EXPECT_EQ(reason, "No such device or address");
}

TEST(OutputFilePosix, AReadOnlyFileOrFolderIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "as root every file and folder may be written";
  hof_testing::ScratchDirectory dir;
  WriteFileBytes("locked.txt", "kept");
  ::chmod("locked.txt", 0444);
  std::filesystem::create_directory("locked");
  ::chmod("locked", 0555);
  for (const char* path : {"locked.txt", "locked/demo.txt"}) {
    std::string reason;
    EXPECT_FALSE(ProbeWritable(path, reason)) << path;
    EXPECT_EQ(reason, "Permission denied") << path;
  }
  EXPECT_EQ(ReadFileBytes("locked.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists("locked/demo.txt"));
  ::chmod("locked", 0755);
}

TEST(OutputFilePosix, AFullDiskSaysSo) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::string text = "wait 5\n";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  // Opened, but the disk is full.
  std::string reason;
  EXPECT_FALSE(WriteWholeFile("/dev/full", bytes, reason));
  EXPECT_EQ(reason, "No space left on device");
}

}  // namespace
