#include "host/input/gamepad_mapping.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace {

constexpr Keystroke Char(int code) {
  return Keystroke{static_cast<std::uint8_t>(code), 0};
}
constexpr Keystroke Ext(int scan) {
  return Keystroke{0, static_cast<std::uint8_t>(scan)};
}

enum DirectionBit : unsigned { Up = 1, Down = 2, Left = 4, Right = 8 };
constexpr unsigned Vertical = Up | Down;
constexpr unsigned Horizontal = Left | Right;

// The stick's dead zone: it takes a direction beyond half its travel and lets go of it
// below 40%, so a stick resting near the edge does not flicker.
constexpr double StickOn = 0.5 * 32767;
constexpr double StickOff = 0.4 * 32767;
// A sector is held until the stick is this far (degrees) into the next one.
constexpr double SectorHysteresis = 5.0;
// Triggers are analogue: pulled past half, let go below a quarter.
constexpr int TriggerOn = 16384;
constexpr int TriggerOff = 8192;

// The direction bits of the stick's eight sectors, counter-clockwise from the right.
constexpr std::array<unsigned, 8> SectorDirections = {
    Right, Up | Right, Up, Up | Left, Left, Down | Left, Down, Down | Right,
};

Keystroke ArrowKey(unsigned direction) {
  switch (direction) {
    case Up:
      return Ext(72);
    case Down:
      return Ext(80);
    case Left:
      return Ext(75);
    default:
      return Ext(77);
  }
}

// The U-turns of the key table, by shoulder and diagonal. The left shoulder's side step
// is horizontal (Home: side step left, then up); the right shoulder's is vertical
// (Ctrl-Home: side step up, then left).
constexpr std::array<Keystroke, 4> LeftShoulderTurns = {Ext(71), Ext(73), Ext(79), Ext(81)};
constexpr std::array<Keystroke, 4> RightShoulderTurns = {Ext(119), Ext(132), Ext(117), Ext(118)};

// 0 up-left, 1 up-right, 2 down-left, 3 down-right.
int DiagonalIndex(unsigned directions) {
  return ((directions & Down) != 0 ? 2 : 0) + ((directions & Right) != 0 ? 1 : 0);
}

bool IsDiagonal(unsigned directions) {
  return (directions & Vertical) != 0 && (directions & Horizontal) != 0;
}

// The sector the stick points into, or -1 inside the dead zone. `held` is the sector taken
// before, which the stick keeps near its edges.
int StickSector(int x, int y, int held) {
  const double length = std::hypot(static_cast<double>(x), static_cast<double>(y));
  if (length < (held < 0 ? StickOn : StickOff)) return -1;
  // Degrees counter-clockwise from the right; the stick's y grows downwards.
  double angle =
      std::atan2(-static_cast<double>(y), static_cast<double>(x)) * 180.0 / std::numbers::pi;
  if (angle < 0) angle += 360.0;
  if (held >= 0) {
    const double off = std::fabs(std::remainder(angle - held * 45.0, 360.0));
    if (off <= 22.5 + SectorHysteresis) return held;
  }
  return static_cast<int>(std::lround(angle / 45.0)) % 8;
}

// The d-pad and the stick together; opposite directions held at once cancel.
unsigned Directions(const GamepadState& state, int stickSector) {
  unsigned bits = (state.up ? Up : 0u) | (state.down ? Down : 0u) | (state.left ? Left : 0u) |
                  (state.right ? Right : 0u);
  if (stickSector >= 0) bits |= SectorDirections[static_cast<std::size_t>(stickSector)];
  if ((bits & Vertical) == Vertical) bits &= ~Vertical;
  if ((bits & Horizontal) == Horizontal) bits &= ~Horizontal;
  return bits;
}

bool Pulled(int value, bool wasOn) {
  return wasOn ? value >= TriggerOff : value > TriggerOn;
}

float At(std::span<const float> values, std::size_t i) {
  return i < values.size() && std::isfinite(values[i]) ? values[i] : 0.0f;
}

std::int16_t AxisValue(float value) {
  return static_cast<std::int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, value)) * 32767));
}

std::int16_t TriggerValue(float value) {
  return static_cast<std::int16_t>(std::lround(std::fmax(0.0f, std::fmin(1.0f, value)) * 32767));
}

}  // namespace

GamepadState GamepadStateFromStandardLayout(std::span<const float> buttons,
                                            std::span<const float> axes) {
  // A digital button reads 0 or 1; an analogue one counts as pressed from half its travel.
  const auto pressed = [&](std::size_t i) { return At(buttons, i) >= 0.5f; };
  GamepadState state;
  state.a = pressed(0);
  state.b = pressed(1);
  state.x = pressed(2);
  state.y = pressed(3);
  state.leftShoulder = pressed(4);
  state.rightShoulder = pressed(5);
  state.leftTrigger = TriggerValue(At(buttons, 6));
  state.rightTrigger = TriggerValue(At(buttons, 7));
  state.back = pressed(8);
  state.start = pressed(9);
  state.up = pressed(12);
  state.down = pressed(13);
  state.left = pressed(14);
  state.right = pressed(15);
  state.stickX = AxisValue(At(axes, 0));
  state.stickY = AxisValue(At(axes, 1));
  return state;
}

std::vector<Keystroke> GamepadMapper::Update(const GamepadState& state) {
  std::vector<Keystroke> keys;

  stickSector_ = StickSector(state.stickX, state.stickY, stickSector_);
  const unsigned directions = Directions(state, stickSector_);
  const unsigned fresh = directions & ~directions_;
  const int shoulders = (state.leftShoulder ? 1 : 0) + (state.rightShoulder ? 1 : 0);
  int uTurn = -1;
  if (shoulders == 1 && IsDiagonal(directions)) {
    uTurn = DiagonalIndex(directions) + (state.rightShoulder ? 4 : 0);
    if (uTurn != uTurn_) {
      keys.push_back(uTurn < 4 ? LeftShoulderTurns[static_cast<std::size_t>(uTurn)]
                               : RightShoulderTurns[static_cast<std::size_t>(uTurn - 4)]);
    }
  } else if (shoulders == 0 && fresh != 0 && (fresh & (fresh - 1)) == 0) {
    // One direction is new: alone, or added to one that was held.
    keys.push_back(ArrowKey(fresh));
  }
  uTurn_ = uTurn;
  directions_ = directions;

  const auto press = [&](bool now, bool before, Keystroke key) {
    if (now && !before) keys.push_back(key);
  };
  press(state.a, last_.a, Char(13));
  press(state.b, last_.b, Char(27));
  press(state.start, last_.start, Ext(60));
  press(state.back, last_.back, Ext(59));
  press(state.y, last_.y, Ext(61));
  press(state.x, last_.x, Ext(62));
  const bool faster = Pulled(state.rightTrigger, rightTriggerOn_);
  const bool slower = Pulled(state.leftTrigger, leftTriggerOn_);
  press(faster, rightTriggerOn_, Char('+'));
  press(slower, leftTriggerOn_, Char('-'));
  rightTriggerOn_ = faster;
  leftTriggerOn_ = slower;
  last_ = state;
  return keys;
}
