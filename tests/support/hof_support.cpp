#include "support/hof_support.h"

#include <algorithm>
#include <filesystem>

#include "pc/files.h"
#include "support/test_support.h"

namespace hof_testing {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() : path_(testing_support::MakeTempDir()) {
  previous_ = testing_support::Utf8Path(fs::current_path());
  fs::current_path(testing_support::PathOfUtf8(path_));
}

ScratchDirectory::~ScratchDirectory() {
  fs::current_path(testing_support::PathOfUtf8(previous_));
  // Tests take permissions away; give them back so that the folder can be removed.
  std::error_code ignored;
  for (const auto& entry :
       fs::recursive_directory_iterator(testing_support::PathOfUtf8(path_), ignored)) {
    if (!entry.is_symlink())
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(testing_support::PathOfUtf8(path_), fs::perms::owner_all, fs::perm_options::add,
                  ignored);
}

std::vector<std::string> ScratchDirectory::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(testing_support::PathOfUtf8(path_))) {
    names.push_back(testing_support::Utf8Path(entry.path().filename()));
  }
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
    if (at > from && at <= to) PushKeystroke(key);
  }
}

void TypingHost::WaitingForKey(ClockMs now) {
  if (onWait) onWait(now);
  if (keys_.empty()) {
    ++extraEnters;
    PushKeystroke(EnterKey);
    return;
  }
  PushKeystroke(keys_.front());
  keys_.pop_front();
}

}  // namespace hof_testing
