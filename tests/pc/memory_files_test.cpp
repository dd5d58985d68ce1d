// The file layer over files held in memory: names are found, read and replaced there,
// the reader's limit holds as for a file, and no folder is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <span>
#include <string>

#include "pc/files.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The span only views the string's storage. A temporary, as in Bytes("second"), lives until the
// end of the full expression, so the view holds for that call and must not be kept longer.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Stops at the first negative result; a NUL byte reads as 0 and is still collected.
std::string ReadAll(FileReader& reader) {
  std::string out;
  for (int c; (c = reader.ReadByte()) >= 0;) out.push_back(static_cast<char>(c));
  return out;
}

class MemoryFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_support::MakeTempDir();
    SetFileFolder(folder_, false);
    SetMemoryFiles(&files_);
  }
  void TearDown() override {
    // The layer was given the address of files_, which dies with the fixture, so it is detached
    // first.
    SetMemoryFiles(nullptr);
    SetFileFolder("");
  }
  bool FolderEmpty() const { return fs::is_empty(folder_); }

  std::string folder_;
  MemoryFiles files_;
};

TEST_F(MemoryFilesTest, NamesAreFoundReadAndReplacedInMemoryOnly) {
  // The explicit length carries the string past its inner NUL: 5 + 2 + 1 + 1 + 4 characters, plus
  // the literal's own closing NUL, make 14.
  files_["COILRUSH.SCO"] = std::string("first\r\n\x1a\0tail", 14);
  EXPECT_TRUE(FileEntryExists("COILRUSH.SCO"));
  EXPECT_FALSE(FileEntryExists("OTHER"));
  {
    FileReader reader("COILRUSH.SCO");
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(ReadAll(reader), files_["COILRUSH.SCO"]) << "every byte, NUL and Ctrl-Z too";
  }
  EXPECT_FALSE(FileReader("OTHER").IsOpen());

  EXPECT_TRUE(ReplaceFileContent("COILRUSH.SCO", Bytes("second")));
  // Empty content still makes an entry, which the lookup below must find.
  EXPECT_TRUE(ReplaceFileContent("NEW", Bytes("")));
  EXPECT_EQ(files_["COILRUSH.SCO"], "second");
  EXPECT_TRUE(FileEntryExists("NEW"));
  EXPECT_TRUE(FolderEmpty());
}

TEST_F(MemoryFilesTest, TheReadersLimitHoldsAsForAFile) {
  files_["BIG"] = std::string(10000, 'x');
  FileReader reader("BIG", 5000);
  EXPECT_EQ(ReadAll(reader).size(), 5000u);
}

TEST_F(MemoryFilesTest, NamesThatCouldReachAnotherFolderAreRefusedAsOnDisk) {
  for (const char* name : {"", ".", "..", "a/b", "../COILRUSH.SCO"}) {
    EXPECT_FALSE(ReplaceFileContent(name, Bytes("x"))) << name;
    EXPECT_FALSE(FileEntryExists(name)) << name;
    EXPECT_FALSE(FileReader(name).IsOpen()) << name;
  }
  // A refused replacement must leave no entry behind, not even an empty one.
  EXPECT_TRUE(files_.empty());
}

TEST_F(MemoryFilesTest, ALockTakesNothingOnDisk) {
  // The folder's file of that name is not the run's: no lock is taken on it.
  testing_support::WriteFileBytes(folder_ + "/COILRUSH.SCO", "disk");
  files_["COILRUSH.SCO"] = "memory";
  const FileLock lock("COILRUSH.SCO");
  EXPECT_FALSE(lock.Held());
  const int fd = ::open((folder_ + "/COILRUSH.SCO").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // flock locks belong to the open file description, so this separate open would conflict with a
  // lock held through another one, even within one process. LOCK_NB turns that conflict into an
  // error instead of a hang.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "another process can still lock it";
  ::close(fd);
}

TEST_F(MemoryFilesTest, WithoutThemTheFolderIsUsedAgain) {
  files_["COILRUSH.SCO"] = "memory";
  SetMemoryFiles(nullptr);
  // The entry is still in files_, but the lookup now goes to the folder, which has no such file
  // yet.
  EXPECT_FALSE(FileEntryExists("COILRUSH.SCO"));
  EXPECT_TRUE(ReplaceFileContent("COILRUSH.SCO", Bytes("disk")));
  EXPECT_EQ(testing_support::ReadFileBytes(folder_ + "/COILRUSH.SCO"), "disk");
  EXPECT_EQ(files_["COILRUSH.SCO"], "memory");
}

}  // namespace
