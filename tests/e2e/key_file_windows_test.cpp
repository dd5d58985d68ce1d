// The player's key on Windows, through the real program: kept in %APPDATA%\coilrush (a
// name beyond ASCII too), --export-key and --import-key between two players' folders, a
// file never written over, the key before an import kept as key.old, and a damaged key
// file refused with the kept key left exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/keys/player_key.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PathOfUtf8;
using testing_support::ReadFileBytes;
using testing_support::RunCoilrush;
using testing_support::RunResult;
using testing_support::WriteFileBytes;

// One player's machine: a roaming application data folder of its own.
struct Player {
  std::string root = testing_support::MakeTempDir();
  std::string AppData() const { return root + "/J\xc3\xb6ns/Roaming"; }
  std::string KeyPath() const { return AppData() + "/coilrush/key"; }
  RunResult Run(const std::vector<std::string>& args) const {
    return RunCoilrush(args, root, {"APPDATA=" + AppData()});
  }
};

bool Exists(const std::string& path) {
  return fs::exists(PathOfUtf8(path));
}

std::string FingerprintOf(const std::string& keyFile) {
  std::string error;
  const std::optional<PlayerKey> key = ParseKeyFile(keyFile, error);
  EXPECT_TRUE(key.has_value()) << error;
  return key ? KeyFingerprint(key->publicKey) : "";
}

TEST(KeyFilesWindows, AKeyGoesToAnotherMachineByItsFileAndTheKeyBeforeItIsKept) {
  if (!PlayerKeysBuiltIn()) GTEST_SKIP() << NoPlayerKeysMessage;
  const Player anna, other;
  const RunResult exported = anna.Run({"--export-key", "anna.key"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_NE(exported.err.find("made the player's key"), std::string::npos) << exported.err;
  const std::string annaKey = ReadFileBytes(anna.KeyPath());
  EXPECT_EQ(ReadFileBytes(anna.root + "/anna.key"), annaKey) << "written as bytes, LF kept";
  EXPECT_EQ(annaKey.find('\r'), std::string::npos);
  const std::string fingerprint = FingerprintOf(annaKey);

  // A file that exists is never written over, and no temporary file is left beside it.
  WriteFileBytes(anna.root + "/taken.txt", "mine\n");
  const RunResult over = anna.Run({"--export-key", "taken.txt"});
  EXPECT_NE(over.exitCode, 0);
  EXPECT_NE(over.err.find("exists already"), std::string::npos) << over.err;
  EXPECT_EQ(ReadFileBytes(anna.root + "/taken.txt"), "mine\n");
  for (const auto& entry : fs::directory_iterator(PathOfUtf8(anna.root))) {
    EXPECT_EQ(testing_support::Utf8Path(entry.path().filename()).find(".coilrush-key"),
              std::string::npos);
  }

  // The other machine has a key of its own: it is kept as key.old when Anna's comes.
  ASSERT_EQ(other.Run({"--export-key", "own.key"}).exitCode, 0);
  const std::string otherKey = ReadFileBytes(other.KeyPath());
  ASSERT_NE(otherKey, annaKey);
  const RunResult imported = other.Run({"--import-key", anna.root + "/anna.key"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_NE(imported.out.find(fingerprint), std::string::npos) << imported.out;
  EXPECT_EQ(ReadFileBytes(other.KeyPath()), annaKey);
  EXPECT_EQ(ReadFileBytes(other.AppData() + "/coilrush/key.old"), otherKey);

  // A damaged key file is refused; the kept key stays exactly as it was.
  WriteFileBytes(other.root + "/bad.key", "coilrush-key 1\npublic x\nsecret y\n");
  const RunResult bad = other.Run({"--import-key", "bad.key"});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("is not a player's key file"), std::string::npos) << bad.err;
  EXPECT_EQ(ReadFileBytes(other.KeyPath()), annaKey);
  EXPECT_FALSE(Exists(other.AppData() + "/coilrush/key.old.2"));
}

}  // namespace
