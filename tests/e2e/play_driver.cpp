/*
 * Plans a run of the game on a model, writes it out as a timed script of keys and screenshots, and
 * reads the resulting pictures back as cells. Step moves the model and its clock, and a key given
 * during play is stamped with the clock before the steps it causes, so calls must come in playing
 * order. Text builds the script without changing the plan, which lets Shoot replay the run so far
 * from the start as often as wanted. PathToRat searches such a picture for moves that Follow can
 * feed back into the model.
 */
#include "play_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <sstream>

#include "pc/graph.h"
#include "pc/services.h"
#include "screen/regions.h"
#include "state/game_state.h"

namespace play_e2e {

using testing_support::Picture;

void PrintTo(const Cell& cell, std::ostream* out) {
  *out << "(" << cell.x << "," << cell.y << ")";
}

// Play coordinates start at screen (4, 25), just inside the frame, so slightly negative ones read
// the frame's colour. Points off the picture give 0, the same as free ground.
int PlayPixel(const Picture& picture, int x, int y) {
  const int sx = x + 4;
  const int sy = y + 25;
  if (sx < 0 || sy < 0 || sx >= picture.width || sy >= picture.height) return 0;
  return picture.At(sx, sy);
}

std::vector<Cell> SnakeCells(const Picture& picture) {
  static constexpr int Segment[3][5] = {{1, 0, 14, 0, 1}, {14, 14, 14, 14, 14}, {1, 0, 14, 0, 1}};
  std::vector<Cell> cells;
  for (int y = 0; y <= 297; y += 3) {
    for (int x = 0; x <= 625; x += 5) {
      bool match = true;
      for (int v = 0; v < 3 && match; ++v)
        for (int u = 0; u < 5 && match; ++u)
          match = PlayPixel(picture, x + u, y + v) == Segment[v][u];
      if (match) cells.push_back({x, y});
    }
  }
  // The scan runs row by row, but Cell orders by x first. Visible sorts the same way, so the two
  // lists can be compared directly.
  std::sort(cells.begin(), cells.end());
  return cells;
}

bool FindRat(const Picture& picture, Cell& rat) {
  int minX = 10000;
  int minY = 10000;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 632; ++x) {
      const int c = PlayPixel(picture, x, y);
      if (c == 7 || c == 6) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
      }
    }
  // Without a rat pixel the caller's cell is left as it was.
  if (minX == 10000) return false;
  // The image's leftmost pixels are one column in, its nose one row down.
  rat = {minX - 1, minY - 1};
  return true;
}

// A cell is 5 pixels wide and 3 high. Any letter other than U, D or L moves right.
Cell Moved(Cell c, char d) {
  switch (d) {
    case 'U':
      return {c.x, c.y - 3};
    case 'D':
      return {c.x, c.y + 3};
    case 'L':
      return {c.x - 5, c.y};
    default:
      return {c.x + 5, c.y};
  }
}

// Gives 0 for a direction of 0, so PathToRat refuses no first move while the snake stands.
char Opposite(char d) {
  switch (d) {
    case 'U':
      return 'D';
    case 'D':
      return 'U';
    case 'L':
      return 'R';
    case 'R':
      return 'L';
    default:
      return 0;
  }
}

namespace {

std::string ArrowKey(char d) {
  switch (d) {
    case 'U':
      return "Up";
    case 'D':
      return "Down";
    case 'L':
      return "Left";
    default:
      return "Right";
  }
}

// 0 free, 1 deadly, 2 rat: the leading edge of the cell entered going d, in the game's
// reading order.
int Probe(const Picture& picture, Cell c, char d) {
  auto classify = [](int color) {
    return color == 10 || color == 14 || color == 1 ? 1 : color == 7 || color == 6 ? 2 : 0;
  };
  if (d == 'U' || d == 'D') {
    // Only the two rows farthest along the move are read. Going up from y = 0 enters y = -3, whose
    // rows -3 and -2 lie in the frame, so the step is deadly.
    const int top = d == 'U' ? c.y : c.y + 1;
    for (int i = c.x; i <= c.x + 4; ++i)
      for (int j = top; j <= top + 1; ++j)
        if (const int r = classify(PlayPixel(picture, i, j))) return r;
  } else {
    // Going left from x = 0 reads columns -5 to -3: the first is off the screen and counts as
    // free, the next meets the frame and is deadly.
    const int left = d == 'L' ? c.x : c.x + 2;
    for (int j = c.y; j <= c.y + 2; ++j)
      for (int i = left; i <= left + 2; ++i)
        if (const int r = classify(PlayPixel(picture, i, j))) return r;
  }
  return 0;
}

}  // namespace

// Breadth-first search, so the first rat met ends a shortest path. The picture is taken as fixed:
// segments that would be erased on the way still block.
std::string PathToRat(const Picture& picture, Cell head, char direction) {
  struct From {
    Cell cell;
    char move;
  };
  std::map<Cell, From> came;
  std::deque<Cell> queue{head};
  came[head] = {head, 0};
  while (!queue.empty()) {
    const Cell c = queue.front();
    queue.pop_front();
    for (char d : {'U', 'D', 'L', 'R'}) {
      // Needed only for the first step, as later reversals lead to a cell already in came.
      if (c == head && d == Opposite(direction)) continue;  // refused
      const Cell n = Moved(c, d);
      if (came.count(n) != 0) continue;
      const int r = Probe(picture, n, d);
      // Not recorded in came, because the same cell entered from another side is probed at another
      // edge and may be free.
      if (r == 1) continue;
      came[n] = {c, d};
      if (r == 2) {
        std::string moves;
        for (Cell at = n; !(at == head); at = came[at].cell) moves += came[at].move;
        std::reverse(moves.begin(), moves.end());
        return moves;
      }
      queue.push_back(n);
    }
  }
  return {};
}

PlayScript::PlayScript(std::uint32_t seed, int speed, bool sound)
    : seed_(seed), speed_(speed), sound_(sound), body_(50, StartCell) {}

void PlayScript::Setup(const std::vector<std::string>& keys) {
  std::uint32_t at = 700;
  for (const std::string& key : keys) {
    KeyAt(at, key);
    at += 10;
  }
  // At most 29 keys fit, the last leaving at = 990. The clock is not moved, so the first step
  // stays at StartMs.
  EXPECT_LT(at, StartMs);
}

void PlayScript::KeyAt(std::uint32_t at, const std::string& key) {
  keys_.push_back({at, key});
}

// Drawing a cell twice by XOR removes it, so Visible counts only odd entries as on screen.
void PlayScript::Toggle(Cell c) {
  for (auto& [cell, count] : shown_)
    if (cell == c) {
      ++count;
      return;
    }
  shown_.push_back({c, 1});
}

std::vector<Cell> PlayScript::Visible() const {
  std::vector<Cell> cells;
  for (const auto& [cell, count] : shown_)
    if (count % 2 == 1) cells.push_back(cell);
  std::sort(cells.begin(), cells.end());
  return cells;
}

void PlayScript::Step(char d, bool eats) {
  const Cell next = Moved(head_, d);
  // The deadly cell is recorded too, so a seed chosen from path() also keeps the rat away from it.
  path_.push_back(next);
  head_ = next;
  if (deathExpected_) {
    // The picture stays as it was and no time passes before the death effect.
    deathExpected_ = false;
    dead_ = true;
    return;
  }
  EXPECT_FALSE(dead_) << "a step after the death";
  // Looked up before the tail is erased below, so running into the last segment counts as a
  // collision.
  const auto visible = Visible();
  EXPECT_FALSE(std::binary_search(visible.begin(), visible.end(), next))
      << "the plan runs into the snake at " << next.x << "," << next.y;
  EXPECT_TRUE(next.x >= 0 && next.x <= 625 && next.y >= 0 && next.y <= 297)
      << "the plan leaves the field at " << next.x << "," << next.y;
  // At speed 5, level 1 and 70 ticks a rat is worth 5 + 10 + 2 + 72 - 10 = 79 points and lengthens
  // the snake by 25.
  if (eats) {
    // The rat's worth sees the ticks counted before this pass.
    points_ += speed_ + 10 + 2 * level_ + 72 - ticks_ / 7;
    ++rats_;
    length_ += 30 - speed_;
    body_.resize(static_cast<std::size_t>(length_), body_.back());
    clock_ += sound_ ? 60 : 50;
  }
  for (std::size_t n = body_.size() - 1; n >= 1; --n) body_[n] = body_[n - 1];
  body_[0] = next;
  Toggle(body_[0]);
  // The tail is erased only once drawn_ has caught up with length_. From 1 and 50, 49 steps draw
  // without erasing and the 50th erases the cell of the first, leaving 49 visible. Growth by 25
  // then holds the tail for 25 steps, the eating one included.
  if (drawn_ >= length_) {
    Toggle(body_.back());
  } else {
    ++drawn_;
  }
  clock_ += StepMs();
  if (eats) ticks_ = 0;
}

void PlayScript::Press(const std::string& key, const std::string& steps) {
  KeyAt(clock_, key);
  EXPECT_FALSE(dead_);
  if (steps.empty()) {
    // A pass without a step, then one idle millisecond before the next poll.
    if (direction_ != 0) ++ticks_;
    clock_ += 1;
    return;
  }
  // A U-turn key makes two steps in one pass, so EndPass runs once for both.
  for (char d : steps) Step(d);
  if (!dead_) {
    direction_ = steps.back();
    EndPass();
  }
}

void PlayScript::EndPass() {
  // The limit keeps the time part of a rat's worth above zero: 503 / 7 is 71, leaving 1 of the 72,
  // while 504 would leave 0.
  ++ticks_;
  EXPECT_LT(ticks_, 504) << "the hourglass would run out";
  // At speed 20 a step has no delay, so the poll after the pass lets 1 ms pass.
  if (StepMs() == 0) clock_ += 1;
}

void PlayScript::Run(int steps) {
  EXPECT_NE(direction_, 0) << "Run while standing";
  for (int n = 0; n < steps && !dead_; ++n) {
    Step(direction_);
    if (!dead_) EndPass();
  }
}

void PlayScript::Go(char direction, int steps) {
  Press(ArrowKey(direction), std::string(1, direction));
  Run(steps - 1);
}

void PlayScript::Follow(const std::string& moves, bool lastEats) {
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const char d = moves[i];
    if (d != direction_) KeyAt(clock_, ArrowKey(d));
    const bool eats = lastEats && i + 1 == moves.size();
    Step(d, eats);
    if (dead_) return;
    direction_ = d;
    EndPass();
  }
  // At speed 0 each rat adds 30, so fifteen of them reach 50 + 15 * 30 = 500.
  if (length_ >= 500) ChangeLevel();
}

// With sound this takes 832 + 600 = 1432 ms. Points, rats and the recorded path carry over.
void PlayScript::ChangeLevel() {
  // The alarm twice with sound on, the head's blink; then the snake stands at the start.
  clock_ += (sound_ ? 2 * 416 : 0) + 500 + 100;
  ++level_;
  length_ = 50;
  body_.assign(50, StartCell);
  shown_.clear();
  drawn_ = 1;
  head_ = StartCell;
  direction_ = 0;
}

std::string PlayScript::Text(
    const std::vector<std::pair<std::uint32_t, std::string>>& shots,
    const std::vector<std::pair<std::uint32_t, std::string>>& extraKeys) const {
  struct Line {
    std::uint32_t at;
    int order;
    std::string text;
  };
  std::vector<Line> lines;
  int order = 0;
  lines.push_back({100, order++, "key Space"});
  for (const auto& [at, key] : keys_) lines.push_back({at, order++, "key " + key});
  for (const auto& [at, key] : extraKeys) lines.push_back({at, order++, "key " + key});
  for (const auto& [at, path] : shots) lines.push_back({at, order++, "shot " + path});
  // The sort must be stable: at equal times keys then stay in the order they were added, ahead of
  // the shots.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.at < b.at; });
  std::ostringstream text;
  text << "seed " << seed_ << "\ndate 1990-05-07\n";
  std::uint32_t now = 0;
  for (const Line& line : lines) {
    // Waits are relative: lines at 100 and 1000 give waits of 100 and 900, and lines at the same
    // time have none between them.
    if (line.at > now) text << "wait " << line.at - now << "\n";
    now = std::max(now, line.at);
    text << line.text << "\n";
  }
  return text.str();
}

Picture PlayScript::Shoot(const std::string& dir, std::uint32_t at) const {
  const std::string text = Text({{at == 0 ? clock_ : at, "shot.png"}});
  const testing_support::RunResult run = testing_support::RunScript(text, dir);
  // EXPECT is used because ASSERT works only in functions returning void.
  EXPECT_EQ(run.exitCode, 0) << run.err << "\n" << text;
  return testing_support::ReadPng(dir + "/shot.png");
}

std::uint32_t SeedWithRatClearOf(const std::vector<Cell>& cells) {
  const std::string dir = testing_support::MakeTempDir();
  for (std::uint32_t seed = 1; seed <= 100; ++seed) {
    // At 900 ms the first step is still to come, so the picture shows the first rat and no moves.
    const Picture picture = PlayScript(seed).Shoot(dir, 900);
    Cell rat{};
    if (!FindRat(picture, rat)) continue;
    // The bounds are inclusive: with the rat at x = 100, cells from x = 95 to 111 count as
    // touching if their rows meet it too.
    const bool clear = std::none_of(cells.begin(), cells.end(), [&](const Cell& c) {
      return c.x <= rat.x + 11 && c.x + 5 >= rat.x && c.y <= rat.y + 20 && c.y + 3 >= rat.y;
    });
    if (clear) return seed;
  }
  ADD_FAILURE() << "no seed puts the first rat out of the way";
  return 1;
}

// Draws in the test process itself, overwriting its graphics page and GameState.MaxX and MaxY.
std::vector<std::uint8_t> ExpectedStatusBar(int level, int speed, int points, int length,
                                            int rats) {
  testing_support::StartTestGraphics();
  GameState.MaxX = static_cast<std::int16_t>(GetMaxX());
  GameState.MaxY = static_cast<std::int16_t>(GetMaxY());
  SetTextJustify(LeftText, TopText);
  DrawStatusLabels();
  UpdatePointsField(0, static_cast<std::int16_t>(points));
  UpdateLengthField(static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(length));
  UpdateLevelField(0, static_cast<std::int8_t>(level));
  UpdateSpeedField(0, static_cast<std::int16_t>(speed));
  UpdateRatsField(0, static_cast<std::int8_t>(rats));
  const auto page = PagePixels(0);
  return {page.begin() + 329 * 640, page.end()};
}

// The offset assumes a picture 640 pixels wide.
std::vector<std::uint8_t> StatusBarOf(const Picture& picture) {
  return {picture.pixels.begin() + 329 * 640, picture.pixels.end()};
}

}  // namespace play_e2e
