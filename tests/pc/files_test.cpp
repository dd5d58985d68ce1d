// The file layer under the score file: the bounded reader, and the replacement that leaves
// either the old file or the new one, whatever happens meanwhile. What needs POSIX systems
// is in files_posix_test.cpp, what only Windows has in files_windows_test.cpp.
#include "pc/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "halloffame/score_file.h"
#include "pc/files_fixture.h"
#include "support/hof_support.h"
#include "support/test_support.h"

namespace {

using namespace hof_testing;
namespace fs = std::filesystem;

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
}  // namespace
