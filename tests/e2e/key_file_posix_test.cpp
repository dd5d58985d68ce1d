// The player's key through the real program: --export-key and --import-key between two
// players' folders, the files readable by the player only whatever the umask, a file never
// written over, a key before an import kept as key.old, and damaged key files refused with
// the kept key left exactly as it was. (POSIX file modes: not built for Windows.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/keys/player_key.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::RunCoilrush;
using testing_support::RunResult;
using testing_support::WriteFileBytes;

// One player's machine: a home and a data folder of its own.
struct Player {
  std::string root = testing_support::MakeTempDir();
  std::string Folder() const { return root + "/data/coilrush"; }
  std::string KeyPath() const { return Folder() + "/key"; }
  RunResult Run(const std::vector<std::string>& args) const {
    return RunCoilrush(args, root, {"XDG_DATA_HOME=" + root + "/data", "HOME=" + root + "/home"});
  }
};

unsigned ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string FingerprintOf(const std::string& keyFile) {
  std::string error;
  const std::optional<PlayerKey> key = ParseKeyFile(keyFile, error);
  EXPECT_TRUE(key.has_value()) << error;
  return key ? KeyFingerprint(key->publicKey) : "";
}

// Files the player makes are private even where the umask would let others read them.
class KeyFiles : public testing::Test {
 protected:
  void SetUp() override {
    if (!PlayerKeysBuiltIn()) GTEST_SKIP() << NoPlayerKeysMessage;
    umask_ = ::umask(0);
  }
  void TearDown() override {
    if (PlayerKeysBuiltIn()) ::umask(umask_);
  }
  mode_t umask_ = 0;
};

TEST_F(KeyFiles, AKeyGoesToAnotherMachineByItsFileAndTheKeyBeforeItIsKept) {
  const Player anna, other;
  // No key yet: exporting makes it first.
  const RunResult exported = anna.Run({"--export-key", "anna.key"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_NE(exported.err.find("made the player's key"), std::string::npos) << exported.err;
  const std::string annaKey = ReadFileBytes(anna.KeyPath());
  const std::string fingerprint = FingerprintOf(annaKey);
  EXPECT_EQ(ReadFileBytes(anna.root + "/anna.key"), annaKey);
  EXPECT_EQ(ModeOf(anna.KeyPath()), 0600u);
  EXPECT_EQ(ModeOf(anna.Folder()), 0700u);
  EXPECT_EQ(ModeOf(anna.root + "/anna.key"), 0600u);
  EXPECT_EQ(exported.out, "The player's key " + fingerprint +
                              " is written to anna.key. Keep it "
                              "secret: whoever has it can send under your names.\n");

  // A file that exists is never written over.
  WriteFileBytes(anna.root + "/taken.txt", "mine\n");
  const RunResult over = anna.Run({"--export-key", "taken.txt"});
  EXPECT_EQ(over.exitCode, 3);
  EXPECT_NE(over.err.find("taken.txt exists already; it is left as it is"), std::string::npos)
      << over.err;
  EXPECT_EQ(ReadFileBytes(anna.root + "/taken.txt"), "mine\n");
  EXPECT_EQ(anna.Run({"--export-key", "anna.key"}).exitCode, 3);

  // The other machine has a key of its own: it goes to key.old, then Anna's is the key.
  ASSERT_EQ(other.Run({"--export-key", "own.key"}).exitCode, 0);
  const std::string ownKey = ReadFileBytes(other.KeyPath());
  WriteFileBytes(other.root + "/anna.key", annaKey);
  const RunResult imported = other.Run({"--import-key", "anna.key"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(ReadFileBytes(other.KeyPath()), annaKey);
  EXPECT_EQ(ReadFileBytes(other.Folder() + "/key.old"), ownKey);
  EXPECT_EQ(ModeOf(other.KeyPath()), 0600u);
  EXPECT_EQ(ModeOf(other.Folder() + "/key.old"), 0600u);
  EXPECT_NE(imported.out.find("The player's key is now " + fingerprint), std::string::npos)
      << imported.out;
  EXPECT_NE(imported.out.find("The key before it, " + FingerprintOf(ownKey) + ", is kept in " +
                              other.Folder() + "/key.old."),
            std::string::npos)
      << imported.out;

  // The same key again changes nothing.
  const RunResult again = other.Run({"--import-key", "anna.key"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("was kept in"), std::string::npos) << again.out;
  EXPECT_EQ(ReadFileBytes(other.Folder() + "/key.old"), ownKey);

  // A third key: key.old holds another one, so the one it replaces goes to key.old.2.
  const Player third;
  ASSERT_EQ(third.Run({"--export-key", "third.key"}).exitCode, 0);
  WriteFileBytes(other.root + "/third.key", ReadFileBytes(third.KeyPath()));
  ASSERT_EQ(other.Run({"--import-key", "third.key"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(other.Folder() + "/key.old"), ownKey);
  EXPECT_EQ(ReadFileBytes(other.Folder() + "/key.old.2"), annaKey);
  EXPECT_EQ(ReadFileBytes(other.KeyPath()), ReadFileBytes(third.KeyPath()));

  // Into a machine with no key at all: nothing to keep aside.
  const Player fresh;
  WriteFileBytes(fresh.root + "/anna.key", annaKey);
  ASSERT_EQ(fresh.Run({"--import-key", "anna.key"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(fresh.KeyPath()), annaKey);
  EXPECT_FALSE(Exists(fresh.Folder() + "/key.old"));
}

TEST_F(KeyFiles, ADamagedKeyFileIsRefusedAndTheKeptKeyStaysAsItWas) {
  const Player player, source;
  ASSERT_EQ(player.Run({"--export-key", "mine.key"}).exitCode, 0);
  ASSERT_EQ(source.Run({"--export-key", "good.key"}).exitCode, 0);
  const std::string kept = ReadFileBytes(player.KeyPath());
  const std::string good = ReadFileBytes(source.root + "/good.key");
  const std::size_t secret = good.find("secret ");
  std::string otherSecret = good;
  otherSecret.replace(secret + 7, 43, kept.substr(kept.find("secret ") + 7, 43));
  ::mkdir((player.root + "/a folder").c_str(), 0700);
  const struct {
    const char* what;
    std::string file;  // empty: no file
    const char* says;
  } cases[] = {
      {"no such file", "", "cannot read missing.key"},
      {"an empty file", "\x01", "is not a player's key file: it does not begin with the line"},
      {"another kind of file", "seed 1\ndate 1990-05-07\n", "does not begin with the line"},
      {"CR LF line ends",
       good.substr(0, good.find('\n')) + "\r\n" + good.substr(good.find('\n') + 1),
       "does not begin with the line"},
      {"cut short", good.substr(0, good.size() / 2), "exactly three lines"},
      {"a line more", good + "more\n", "exactly three lines"},
      {"a secret of another key", otherSecret, "its secret key does not give its public key"},
      {"a character changed", good.substr(0, 25) + "!" + good.substr(26),
       "the public key is not 32 bytes"},
      {"a folder", "", "cannot read a folder"},
  };
  for (const auto& c : cases) {
    std::string name = "missing.key";
    if (std::string(c.what) == "a folder") {
      name = "a folder";
    } else if (!c.file.empty()) {
      name = "bad.key";
      WriteFileBytes(player.root + "/" + name, c.file == "\x01" ? "" : c.file);
    }
    const RunResult run = player.Run({"--import-key", name});
    EXPECT_EQ(run.exitCode, 2) << c.what << ": " << run.err;
    EXPECT_TRUE(run.err.starts_with("coilrush: the player's key is not imported: ")) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(ReadFileBytes(player.KeyPath()), kept) << c.what;
    EXPECT_EQ(ModeOf(player.KeyPath()), 0600u) << c.what;
    EXPECT_FALSE(Exists(player.Folder() + "/key.old")) << c.what;
  }

  // A damaged kept key is not replaced either: the player may still mend it.
  WriteFileBytes(player.KeyPath(), "coilrush-key 1\npublic broken\n");
  const RunResult onDamagedAbsolute = player.Run({"--import-key", source.root + "/good.key"});
  EXPECT_EQ(onDamagedAbsolute.exitCode, 2) << onDamagedAbsolute.err;
  EXPECT_NE(onDamagedAbsolute.err.find(player.KeyPath() + " is not a player's key file"),
            std::string::npos)
      << onDamagedAbsolute.err;
  EXPECT_EQ(ReadFileBytes(player.KeyPath()), "coilrush-key 1\npublic broken\n");
  // Nor is it exported, or used to sign.
  const RunResult exportDamaged = player.Run({"--export-key", "out.key"});
  EXPECT_EQ(exportDamaged.exitCode, 3);
  EXPECT_NE(exportDamaged.err.find("is not a player's key file"), std::string::npos)
      << exportDamaged.err;
  EXPECT_FALSE(Exists(player.root + "/out.key"));
}

TEST_F(KeyFiles, WithoutAPlayersFolderThereIsNoKeyAndTheProgramSaysWhy) {
  const std::string root = testing_support::MakeTempDir();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--export-key", "k"},
                                               std::vector<std::string>{"--import-key", "k"}}) {
    const RunResult run = RunCoilrush(args, root, {"XDG_DATA_HOME", "HOME=relative"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("needs XDG_DATA_HOME or HOME as an absolute path"), std::string::npos)
        << run.err;
  }
}

}  // namespace
