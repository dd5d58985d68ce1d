// The file layer over files held in memory, as another process sees the folder: a lock
// on a file in memory takes no lock of the system on the folder's file of that name.
// POSIX only: the check is flock(2)'s.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "pc/files.h"
#include "support/test_support.h"

namespace {

class MemoryFilesPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_support::MakeTempDir();
    SetFileFolder(folder_, false);
    SetMemoryFiles(&files_);
  }
  void TearDown() override {
    SetMemoryFiles(nullptr);
    SetFileFolder("");
  }

  std::string folder_;
  MemoryFiles files_;
};

TEST_F(MemoryFilesPosixTest, ALockTakesNothingOnDisk) {
  // The folder's file of that name is not the run's: no lock is taken on it.
  testing_support::WriteFileBytes(folder_ + "/COILRUSH.SCO", "disk");
  files_["COILRUSH.SCO"] = "memory";
  const FileLock lock("COILRUSH.SCO");
  EXPECT_FALSE(lock.Held());
  const int fd = ::open((folder_ + "/COILRUSH.SCO").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "another process can still lock it";
  ::close(fd);
}

}  // namespace
