// hershey_convert, the build-time program that turns two .jhf fonts into glyph tables:
// records are read by their pair count, whatever the line breaks, and a malformed file
// stops the build with a message that names the file and line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// The converter is built next to the game.
std::string ConverterPath() {
  return (fs::path(COILRUSH_BINARY).parent_path() / "hershey_convert").string();
}

struct ConvertResult {
  int exitCode = -1;
  std::string err;
};

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

ConvertResult Convert(const std::vector<std::string>& args, const std::string& dir) {
  std::string command = Quoted(ConverterPath());
  // Appended piece by piece: GCC 12 in Release reports a false -Wrestrict for " " + a
  // temporary string (GCC bug 105329).
  for (const std::string& a : args) {
    command += ' ';
    command += Quoted(a);
  }
  const std::string errPath = dir + "/stderr.txt";
  command += " 2> " + Quoted(errPath);
  const int status = std::system(command.c_str());
  ConvertResult run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFileBytes(errPath);
  return run;
}

// A font of 95 records, one glyph per line: glyph i is a vertical stroke at x = i - 47
// (i below 90).
std::vector<std::string> ValidRecords() {
  std::vector<std::string> records;
  for (int i = 0; i < 95; ++i) {
    const char x = static_cast<char>('#' + i % 90);
    records.push_back(std::string("12345  3JZ") + x + "F" + x + "[");
  }
  return records;
}

std::string Join(const std::vector<std::string>& records, const std::string& lineEnd = "\n") {
  std::string text;
  for (const std::string& r : records) text += r + lineEnd;
  return text;
}

class HersheyConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ConverterPath())) << ConverterPath();
    dir_ = testing_support::MakeTempDir();
  }

  // Converts `small` (and a valid gothic file) and returns the table written, or "".
  ConvertResult ConvertText(const std::string& small, std::string& table) {
    WriteFileBytes(dir_ + "/small.jhf", small);
    WriteFileBytes(dir_ + "/gothic.jhf", Join(ValidRecords()));
    fs::remove(dir_ + "/out.cpp");
    ConvertResult run =
        Convert({dir_ + "/small.jhf", dir_ + "/gothic.jhf", dir_ + "/out.cpp"}, dir_);
    table = fs::exists(dir_ + "/out.cpp") ? ReadFileBytes(dir_ + "/out.cpp") : "";
    return run;
  }

  std::string dir_;
};

TEST_F(HersheyConvert, ReadsRecordsByTheirCountWhateverTheLineBreaks) {
  std::string plain;
  ASSERT_EQ(ConvertText(Join(ValidRecords()), plain).exitCode, 0);
  // Glyph '!' (the second record) is the stroke from (-46, -12) to (-46, 9).
  EXPECT_NE(plain.find("{-46, -12}, {-46, 9},"), std::string::npos);
  EXPECT_NE(plain.find("kSimplex"), std::string::npos);
  EXPECT_NE(plain.find("kGothic"), std::string::npos);

  // A long record wrapped over three lines, one break falling inside a pair; a file with
  // CR LF line ends; a last line without its line end; a 96th record (DEL) that is unused.
  std::vector<std::string> wrapped = ValidRecords();
  wrapped[10] = "12345  3JZ";
  wrapped.insert(wrapped.begin() + 11,
                 std::string(1, static_cast<char>('R' - 37)) + "F" + static_cast<char>('R' - 37));
  wrapped.insert(wrapped.begin() + 12, "[");
  std::string noFinalBreak = Join(ValidRecords());
  noFinalBreak.pop_back();
  for (const std::string& text : {Join(wrapped), Join(ValidRecords(), "\r\n"), noFinalBreak,
                                  Join(ValidRecords()) + "12345  1JZ\n"}) {
    std::string table;
    EXPECT_EQ(ConvertText(text, table).exitCode, 0);
    EXPECT_EQ(table, plain);
  }
}

TEST_F(HersheyConvert, MalformedFilesStopTheBuildWithAMessage) {
  struct Case {
    const char* what;
    int record;        // the record replaced (or -1: the records are cut after `cut`)
    std::string text;  // its new text
    const char* message;
  };
  const Case cases[] = {
      {"a count that is no number", 5, "12345  xJZRFR[", "bad character in the pair count"},
      {"an empty count", 5, "12345   JZRFR[", "empty pair count"},
      {"a count without the extent pair", 5, "12345  0", "must include the extent pair"},
      {"a glyph number with a letter", 5, "1234x  3JZRFR[", "glyph number"},
      {"a line that ends inside the header", 5, "1234", "ends inside its glyph number"},
      {"left extent right of the right", 5, "12345  3ZJRFR[", "left extent"},
      {"a control character as coordinate", 5, "12345  3JZR\tR[", "not a printable"},
      {"more pairs than counted", 5, "12345  3JZRFR[RF", "longer than its pair count"},
      {"the last record cut short", 94, "12345  9JZRFR[", "file ends inside a record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> records = ValidRecords();
    records[static_cast<std::size_t>(c.record)] = c.text;
    std::string table;
    const ConvertResult run = ConvertText(Join(records), table);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("small.jhf:"), std::string::npos) << run.err;
    // Nothing half-written is left for the build to compile.
    EXPECT_EQ(table, "");
  }

  std::vector<std::string> short94 = ValidRecords();
  short94.pop_back();
  std::string table;
  for (const std::string& text : {Join(short94), std::string()}) {
    const ConvertResult run = ConvertText(text, table);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("glyphs, 95 needed"), std::string::npos) << run.err;
  }
}

TEST_F(HersheyConvert, RefusesBadArgumentsMissingFilesAndAnUnwritableOutput) {
  EXPECT_EQ(Convert({"only-one.jhf"}, dir_).exitCode, 2);

  const ConvertResult missing =
      Convert({dir_ + "/none.jhf", dir_ + "/none.jhf", dir_ + "/o.cpp"}, dir_);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;

  WriteFileBytes(dir_ + "/ok.jhf", Join(ValidRecords()));
  const ConvertResult unwritable =
      Convert({dir_ + "/ok.jhf", dir_ + "/ok.jhf", dir_ + "/no/such/dir/o.cpp"}, dir_);
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

}  // namespace
