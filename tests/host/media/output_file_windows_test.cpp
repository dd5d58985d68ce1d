// What output_file_test.cpp checks, in what only Windows has: the read-only attribute and
// devices such as NUL.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/media/output_file.h"
#include "support/hof_support.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// Tries the probe and the write on a read-only file and on the NUL device, each in a scratch
// directory.
TEST(OutputFileWindows, AReadOnlyFileIsRefusedAndKept) {
  hof_testing::ScratchDirectory dir;
  WriteFileBytes("locked.txt", "kept");
  ASSERT_TRUE(SetFileAttributesW(L"locked.txt", FILE_ATTRIBUTE_READONLY));
  std::string reason;
  EXPECT_FALSE(ProbeWritable("locked.txt", reason));
  EXPECT_EQ(reason, "Permission denied");
  // Even a write of no bytes must fail, and must not empty the file on the way.
  EXPECT_FALSE(WriteWholeFile("locked.txt", {}, reason));
  EXPECT_EQ(reason, "Permission denied");
  EXPECT_EQ(ReadFileBytes("locked.txt"), "kept");
  // Windows does not delete a file while it is read-only, so the attribute is cleared before the
  // directory goes.
  SetFileAttributesW(L"locked.txt", FILE_ATTRIBUTE_NORMAL);
}

TEST(OutputFileWindows, TheNullDeviceTakesEverything) {
  hof_testing::ScratchDirectory dir;
  std::string reason;
  EXPECT_TRUE(ProbeWritable("NUL", reason)) << reason;
  const std::string text = "wait 5\n";
  EXPECT_TRUE(WriteWholeFile(
      "NUL", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, reason))
      << reason;
  // An empty listing shows that NUL was taken as the device and not created as a file.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

}  // namespace
