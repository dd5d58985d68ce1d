/*
 * Two things play tests share: setup that draws a new game's screen, and a scripted host that
 * plays it by keystrokes. The host is driven by callbacks: each clock move compares the head with
 * its last known cell, records a step if it moved, then types the keys now due, while repeated
 * polls without a step push the next key or Esc. The pixel helpers read page 0 back, so tests
 * judge the picture itself.
 */
#include "play_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "pc/graph.h"
#include "pc/services.h"
#include "play/hourglass.h"
#include "play/levels.h"
#include "play/snake.h"
#include "screen/regions.h"
#include "screen/sprites.h"
#include "support/test_support.h"

namespace play_testing {

void StepHost::ClockAdvanced(ClockMs from, ClockMs to) {
  moves.push_back(to - from);
  const Position head = GameState.headPos;
  if (!started_) {
    // The first move is the head's blink at its start cell.
    started_ = true;
    last_ = head;
  } else if (head.x != last_.x || head.y != last_.y) {
    // Pixel (618, 2) is tested for 12, the bar's red, which shows there once the sand is gone.
    steps.push_back({head, GameState.hourglassTicks, to, ScreenPixel(618, 2) == 12});
    last_ = head;
    idleSinceStep_ = 0;
  }
  // Typing comes after the recording, so a key with afterSteps 3 enters the buffer in the same
  // clock move that records the third step.
  TypeDueKeys();
}

// Each letter comes from the difference between neighbouring records: from (315, 150) to (320,
// 150) dx is 5 and dy 0, giving R. A jump that is not exactly one cell gives '?', so it shows up
// in a comparison.
std::string StepHost::Moves(Position from) const {
  std::string letters;
  Position at = from;
  for (const StepRecord& s : steps) {
    const int dx = s.head.x - at.x;
    const int dy = s.head.y - at.y;
    letters += dx == 5 && dy == 0    ? 'R'
               : dx == -5 && dy == 0 ? 'L'
               : dx == 0 && dy == -3 ? 'U'
               : dx == 0 && dy == 3  ? 'D'
                                     : '?';
    at = s.head;
  }
  return letters;
}

void StepHost::TypeDueKeys() {
  // Keys are taken in the order they were added, so one with a high afterSteps holds back those
  // behind it.
  while (next_ < keys_.size() && keys_[next_].afterSteps <= static_cast<int>(steps.size())) {
    // On a refused push next_ stays put, and the same key is tried again at the next clock move.
    if (!PushKeystroke(keys_[next_].key)) break;
    ++next_;
  }
}

void StepHost::WaitingForKey(ClockMs) {
  // A pass without a step also polls without the clock moving; only a longer spell of
  // such polls means the game stands still and waits.
  if (++idleSinceStep_ < 20) return;
  idleSinceStep_ = 0;
  if (next_ < keys_.size()) {
    PushKeystroke(keys_[next_++].key);
    return;
  }
  // Nothing left to type: quit. Should that not end the game either (a death leads to the
  // game-over screen, which wants Enter), stop rather than hang.
  if (++escapes_ > 1000) {
    std::fputs("play test: the game keeps waiting for keys after the script ended\n", stderr);
    std::abort();
  }
  PushKeystroke(Plain(27));
}

Keystroke Plain(char c) {
  return Keystroke{static_cast<std::uint8_t>(c), 0};
}
Keystroke Extended(std::uint8_t scan) {
  return Keystroke{0, scan};
}

Keystroke KeyNamed(const std::string& name) {
  static const std::map<std::string, std::uint8_t> scans = {
      {"Up", 72},        {"Down", 80},       {"Left", 75}, {"Right", 77},      {"Home", 71},
      {"PgUp", 73},      {"End", 79},        {"PgDn", 81}, {"Ctrl-Home", 119}, {"Ctrl-PgUp", 132},
      {"Ctrl-End", 117}, {"Ctrl-PgDn", 118}, {"F1", 59},   {"F2", 60},         {"F3", 61},
      {"F4", 62},        {"F5", 63},         {"F6", 64},   {"F7", 65},         {"F8", 66},
      {"F9", 67},        {"F10", 68}};
  if (name == "Esc") return Plain(27);
  const auto it = scans.find(name);
  if (it != scans.end()) return Extended(it->second);
  EXPECT_EQ(name.size(), 1u) << "unknown key name " << name;
  return Plain(name.empty() ? ' ' : name[0]);
}

void StartPlayScreen(Host* host, std::uint8_t level, std::uint32_t seed) {
  testing_support::StartTestGraphics();
  ServiceOptions options;
  options.seed = seed;
  StartServices(host, options);
  SeedRandom();

  // Everything not set below starts from its default, so no score or hourglass count leaks in from
  // an earlier test.
  GameState = GameStateRecord{};
  GameState.MaxX = static_cast<std::int16_t>(GetMaxX());
  GameState.MaxY = static_cast<std::int16_t>(GetMaxY());
  GameState.startSpeed = TestSpeed;
  GameState.speed = TestSpeed;
  GameState.initialLength = 50;
  GameState.snakeLength = 50;
  GameState.level = level;
  GameState.soundOn = false;
  GameState.commentsOn = true;
  GameState.headPos = FixedStart;

  BuildSprites();
  SetTextJustify(LeftText, TopText);

  SelectRegion(WholeScreen);
  ClearViewPort();
  DrawFrame();
  DrawTitleBar();
  DrawStatusLabels();
  DrawObstacles(level);
  DrawFullHourglass();
  // The second argument is a change, except for the length, where it is the new value; these calls
  // therefore just show the current numbers.
  UpdatePointsField(0, 0);
  UpdateLengthField(GameState.snakeLength, GameState.snakeLength);
  UpdateLevelField(GameState.level, 0);
  UpdateSpeedField(GameState.speed, 0);
  UpdateRatsField(0, 0);
  // This counter lives outside GameState, so the reset above does not reach it.
  drawnSegments = 1;
  SelectRegion(PlayArea);
}

int ScreenPixel(int x, int y) {
  // Pixels lie row by row: (618, 2) is index 2 * 640 + 618 = 1898.
  return PagePixels(0)[static_cast<std::size_t>(y * ScreenWidth + x)];
}

int PlayPixel(int x, int y) {
  return ScreenPixel(x + 4, y + 25);
}

void FillPlay(int x1, int y1, int x2, int y2, int color) {
  SelectRegion(PlayArea);
  SetFillStyle(SolidFill, color);
  Bar(x1, y1, x2, y2);
}

std::vector<std::uint8_t> Screen() {
  const auto page = PagePixels(0);
  return {page.begin(), page.end()};
}

int CountPlayPixels(int color) {
  int n = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 632; ++x) n += PlayPixel(x, y) == color;
  return n;
}

int CountDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

}  // namespace play_testing
