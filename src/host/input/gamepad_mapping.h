// Game pads as the PC keyboard: what a pad's buttons and sticks become as keystrokes. One
// mapping for every host: the window reads its pads through SDL's game controller API, the
// page through the browser's Gamepad API, and both hand each pad's state to a mapper of
// its own. Pure, so it is tested without a device.
//
//   d-pad, left stick      arrows (one keystroke per new direction, no repeat)
//   left shoulder held     with a diagonal: the U-turn whose side step is horizontal
//                          (up-left Home, up-right PgUp, down-left End, down-right PgDn)
//   right shoulder held    with a diagonal: the U-turn whose side step is vertical
//                          (up-left Ctrl-Home, up-right Ctrl-PgUp, down-left Ctrl-End,
//                          down-right Ctrl-PgDn)
//   A Enter, B Esc, Start F2 (pause), Back F1 (help), Y F3 (sound), X F4 (comments)
//   right trigger +, left trigger -
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pc/host.h"

// One pad's controls at one moment, in the terms SDL's game controllers and the browser's
// standard layout share (an Xbox-style pad: A at the bottom, B on the right).
struct GamepadState {
  bool up = false, down = false, left = false, right = false;  // the d-pad
  // The left stick, -32768 to 32767 on each axis: x grows to the right, y downwards.
  std::int16_t stickX = 0, stickY = 0;
  bool a = false, b = false, x = false, y = false;
  bool back = false, start = false;
  bool leftShoulder = false, rightShoulder = false;
  // The triggers, 0 (let go) to 32767 (pulled all the way).
  std::int16_t leftTrigger = 0, rightTrigger = 0;
  bool operator==(const GamepadState&) const = default;
};

// The state of a pad in the browser's "standard" layout: button values 0 to 1 (0 A, 1 B,
// 2 X, 3 Y, 4 and 5 the shoulders, 6 and 7 the triggers, 8 Back, 9 Start, 12 to 15 the
// d-pad up, down, left, right) and axes -1 to 1 (0 and 1 the left stick, down positive).
// Missing entries count as let go.
GamepadState GamepadStateFromStandardLayout(std::span<const float> buttons,
                                            std::span<const float> axes);

// Turns one pad's successive states into keystrokes. Only changes give keystrokes: a
// button when it goes down, a trigger when it is pulled past its threshold, a direction
// when it is newly taken (holding it gives nothing more). Rules for the directions:
// - The d-pad and the stick count together; the stick takes a direction out of its dead
//   zone, in eight sectors of 45 degrees (a side direction once one axis is more than
//   2.4 times the other), and holds its sector until it is clearly in the next one.
// - A diagonal without a shoulder gives the one of its two directions that came last
//   (holding Up and adding Right gives Right; rolling over the d-pad turns as soon as
//   the new side is felt); when both come at once it gives nothing. Letting go of one
//   half of a diagonal gives nothing: what is left over was not pressed anew.
// - With exactly one shoulder held only U-turns come: a diagonal gives the U-turn of
//   that shoulder, also when the shoulder is pressed while the diagonal is held; a single
//   direction gives nothing, so the one d-pad contact felt before the other does not
//   turn the snake before its U-turn. Both shoulders held give no direction at all.
class GamepadMapper {
 public:
  // The keystrokes of the change from the previous state (a new mapper starts from a pad
  // with nothing pressed), in this order: direction, A, B, Start, Back, Y, X, right and
  // left trigger.
  std::vector<Keystroke> Update(const GamepadState& state);

 private:
  GamepadState last_;
  int stickSector_ = -1;     // 0 right, then counter-clockwise in 45-degree steps; -1 none
  unsigned directions_ = 0;  // the direction bits taken at the last update
  int uTurn_ = -1;           // the U-turn given for the shoulder and diagonal held, or -1
  bool leftTriggerOn_ = false, rightTriggerOn_ = false;
};
