/*
 * Gives a test its own current directory, so that the score file, opened by its bare name, lands
 * there and not among the sources. Keys reach the game from a queue when it waits, or from a timed
 * list as the clock moves. Permission checks fork when the tests run as root, because a process
 * that has given up root cannot take it back for the next test.
 */
#include "support/hof_support.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "pc/files.h"
#include "support/test_support.h"

namespace hof_testing {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() : path_(testing_support::MakeTempDir()) {
  previous_ = fs::current_path().string();
  fs::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  fs::current_path(previous_);
  // Tests take permissions away; give them back so that the folder can be removed.
  std::error_code ignored;
  // A subfolder gets its permissions back in the loop body, before the iterator's next step has to
  // open it.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    // Setting permissions follows a link, which could change a file outside the folder.
    if (!entry.is_symlink())
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
}

std::vector<std::string> ScratchDirectory::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // The directory iterator promises no order; sorting lets a test compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Fixture(const std::string& name) {
  return testing_support::ReadFileBytes(std::string(COILRUSH_FIXTURES) + "/scorefiles/" + name);
}

void PutScoreFile(const std::string& bytes) {
  testing_support::WriteFileBytes(std::string(ScoreFileName), bytes);
}

std::string ScoreFileBytes() {
  return testing_support::ReadFileBytes(std::string(ScoreFileName));
}

Texts EntryTexts(int i) {
  const HofEntry& e = HallOfFame[i];
  return {std::string(e.scoreText.View()), std::string(e.nameText.View()),
          std::string(e.dateText.View()), std::string(e.levelText.View())};
}

void ExpectTable(const std::vector<Texts>& expected) {
  // A wrong size returns here, before expected is indexed. Entries count from 1 and the vector
  // from 0, so entry 10 is compared with expected[9].
  ASSERT_EQ(expected.size(), 10u);
  for (int i = 1; i <= 10; ++i) {
    const Texts actual = EntryTexts(i);
    const Texts& want = expected[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(actual.score, want.score) << "score of entry " << i;
    EXPECT_EQ(actual.name, want.name) << "name of entry " << i;
    EXPECT_EQ(actual.date, want.date) << "date of entry " << i;
    EXPECT_EQ(actual.level, want.level) << "level of entry " << i;
  }
}

void TypingHost::Type(const std::string& text) {
  for (const char c : text) Type(Keystroke{static_cast<std::uint8_t>(c), 0});
}

void TypingHost::ClockAdvanced(ClockMs from, ClockMs to) {
  if (onAdvance) onAdvance(from, to);
  for (const auto& [at, key] : timed_) {
    // The start is left out and the end included, so adjoining steps type a key once: one set for
    // 100 comes in the step 50 to 100, not in 100 to 150.
    if (at > from && at <= to) PushKeystroke(key);
  }
}

void TypingHost::WaitingForKey(ClockMs now) {
  // This runs before the queue is looked at, so a key the callback adds with Type can still answer
  // this wait.
  if (onWait) onWait(now);
  if (keys_.empty()) {
    ++extraEnters;
    PushKeystroke(EnterKey);
    return;
  }
  PushKeystroke(keys_.front());
  keys_.pop_front();
}

void ExpectAsOrdinaryUser(const std::function<bool()>& check, const char* what) {
  if (::geteuid() != 0) {
    EXPECT_TRUE(check()) << what;
    return;
  }
  // The child must be able to look into the scratch folder as "nobody"; whether it may
  // write there stays as the test set it.
  struct stat folder {};
  // The present mode is needed because only bits for others are added to it: 0700 becomes 0705.
  ASSERT_EQ(::stat(".", &folder), 0);
  ::chmod(".", (folder.st_mode & 07777) | S_IROTH | S_IXOTH);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t Nobody = 65534;
    // The groups go before the user: after setuid the process no longer has the right to change
    // them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) {
      ::_exit(77);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << what << ": the unprivileged child did not end normally";
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become an ordinary user here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << what << " (checked as an ordinary user)";
}

}  // namespace hof_testing
