// Helpers of the Hall of Fame tests: a scratch current directory, the score-file fixtures,
// a host that types keys whenever the game waits for one, and running a check without
// root's privileges.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "halloffame/score_file.h"
#include "pc/host.h"

namespace hof_testing {

// Makes a new empty folder the current directory for as long as it lives.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& Path() const { return path_; }
  // Names of the entries of the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
  std::string previous_;
};

// The bytes of tests/fixtures/scorefiles/NAME.
std::string Fixture(const std::string& name);
// Writes the bytes as COILRUSH.SCO in the current directory.
void PutScoreFile(const std::string& bytes);
std::string ScoreFileBytes();

// What an entry should hold, in the record's field order.
struct Texts {
  std::string score, name, date, level;
};
Texts EntryTexts(int i);
inline Texts Blank(const std::string& date) {
  return {"     ", std::string(20, ' '), date, "  "};
}
inline Texts Empty() {
  return {"", "", "", ""};
}
void ExpectTable(const std::vector<Texts>& expected);  // entries 1..10

// Puts the next key into the keyboard buffer every time the game waits for one. When none
// is left it types Enter, which ends every wait of the Hall of Fame, and counts that.
class TypingHost : public Host {
 public:
  void Type(Keystroke key) { keys_.push_back(key); }
  void Type(const std::string& text);
  // A key pressed at a given clock value, whatever the game is doing then.
  void PressAt(ClockMs clockMs, Keystroke key) { timed_.push_back({clockMs, key}); }
  void ClockAdvanced(ClockMs from, ClockMs to) override;
  void WaitingForKey(ClockMs now) override;
  void SpeakerChanged(ClockMs, std::uint16_t) override {}
  void ProgramEnding(int) override {}

  // Called at every wait, before a key is typed (to look at the screen then), and after
  // every move of the clock.
  std::function<void(ClockMs now)> onWait;
  std::function<void(ClockMs from, ClockMs to)> onAdvance;
  int extraEnters = 0;
  std::size_t KeysLeft() const { return keys_.size(); }

 private:
  std::deque<Keystroke> keys_;
  std::vector<std::pair<ClockMs, Keystroke>> timed_;
};

constexpr Keystroke EnterKey{13, 0};
constexpr Keystroke BackspaceKey{8, 0};

// Runs `check` as an ordinary user: directly when the tests are not run as root, else in
// a child process that has given up root (permission bits do not stop root). The result
// of `check` is its verdict; the test is skipped when no ordinary user can be become.
void ExpectAsOrdinaryUser(const std::function<bool()>& check, const char* what);

}  // namespace hof_testing
