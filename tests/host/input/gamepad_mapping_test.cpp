// Game pads as the PC keyboard: sequences of pad states and the keystrokes each step gives
// (buttons, triggers, the d-pad and stick, diagonals, the U-turn gestures), and the
// browser's standard layout read into a pad state.
#include "host/input/gamepad_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "host/replay/script.h"

namespace {

// A pad state written as words: d-pad "up down left right", buttons "a b x y back start
// lb rb", triggers "lt=N rt=N", the stick as "stick=DEGREES" (counter-clockwise from the
// right, all the way out) or "stick=DEGREES/FRACTION" (that far out).
GamepadState Pad(const std::string& words) {
  GamepadState s;
  std::istringstream in(words);
  for (std::string word; in >> word;) {
    const std::size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (name == "up")
      s.up = true;
    else if (name == "down")
      s.down = true;
    else if (name == "left")
      s.left = true;
    else if (name == "right")
      s.right = true;
    else if (name == "a")
      s.a = true;
    else if (name == "b")
      s.b = true;
    else if (name == "x")
      s.x = true;
    else if (name == "y")
      s.y = true;
    else if (name == "back")
      s.back = true;
    else if (name == "start")
      s.start = true;
    else if (name == "lb")
      s.leftShoulder = true;
    else if (name == "rb")
      s.rightShoulder = true;
    else if (name == "lt")
      s.leftTrigger = static_cast<std::int16_t>(std::stoi(value));
    else if (name == "rt")
      s.rightTrigger = static_cast<std::int16_t>(std::stoi(value));
    else if (name == "stick") {
      const std::size_t slash = value.find('/');
      const double degrees = std::stod(value.substr(0, slash));
      const double length = slash == std::string::npos ? 1.0 : std::stod(value.substr(slash + 1));
      const double radians = degrees * std::numbers::pi / 180.0;
      s.stickX = static_cast<std::int16_t>(std::lround(std::cos(radians) * length * 32767));
      s.stickY = static_cast<std::int16_t>(std::lround(-std::sin(radians) * length * 32767));
    } else {
      ADD_FAILURE() << "unknown word " << word;
    }
  }
  return s;
}

// The keystrokes by their script names ("Up", "Ctrl-Home", "Enter", "+"), blank-separated.
std::string Names(const std::vector<Keystroke>& keys) {
  std::string text;
  for (const Keystroke key : keys) {
    // Appended piece by piece: GCC 12 in Release reports a false -Wrestrict for " " + a
    // temporary string (GCC bug 105329).
    if (!text.empty()) text += ' ';
    text += KeyName(key);
  }
  return text;
}

struct Step {
  std::string pad;   // the state, as Pad() reads it
  std::string keys;  // what the change to it gives, as Names() writes it
};

struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const SequenceCase& c, std::ostream* out) {
  *out << c.name;
}

class GamepadSequenceTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(GamepadSequenceTest, GivesTheKeystrokesOfEachChange) {
  GamepadMapper mapper;
  const std::vector<Step>& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(Names(mapper.Update(Pad(steps[i].pad))), steps[i].keys)
        << "step " << i << ": \"" << steps[i].pad << "\"";
  }
}

std::string CaseName(const testing::TestParamInfo<SequenceCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, GamepadSequenceTest,
    testing::Values(
        // Each button once per press, however long it is held.
        SequenceCase{"A_is_Enter", {{"a", "Enter"}, {"a", ""}, {"", ""}, {"a", "Enter"}}},
        SequenceCase{"B_is_Esc", {{"b", "Esc"}, {"b", ""}, {"", ""}, {"b", "Esc"}}},
        SequenceCase{"Start_is_pause_F2", {{"start", "F2"}, {"start", ""}, {"", ""}}},
        SequenceCase{"Back_is_help_F1", {{"back", "F1"}, {"back", ""}, {"", ""}}},
        SequenceCase{"Y_is_sound_F3", {{"y", "F3"}, {"y", ""}, {"", ""}}},
        SequenceCase{"X_is_comments_F4", {{"x", "F4"}, {"x", ""}, {"", ""}}},
        // Triggers: pulled past half gives the key; let go below a quarter arms it again.
        SequenceCase{"RightTriggerIsFaster",
                     {{"rt=10000", ""},
                      {"rt=20000", "+"},
                      {"rt=32767", ""},
                      {"rt=12000", ""},  // between the thresholds: still pulled
                      {"rt=20000", ""},
                      {"rt=7000", ""},
                      {"rt=20000", "+"}}},
        SequenceCase{
            "LeftTriggerIsSlower",
            {{"lt=32767", "-"}, {"lt=9000", ""}, {"lt=32767", ""}, {"", ""}, {"lt=17000", "-"}}},
        // Several changes at once come in a fixed order.
        SequenceCase{"SeveralAtOnce",
                     {{"up a start rt=32767 lt=32767", "Up Enter F2 + -"}, {"", ""}}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Directions, GamepadSequenceTest,
    testing::Values(SequenceCase{"DpadArrowsOncePerPress",
                                 {{"up", "Up"},
                                  {"up", ""},
                                  {"right", "Right"},  // a new direction at once
                                  {"", ""},
                                  {"right", "Right"},  // pressed again: given again
                                  {"down", "Down"},
                                  {"left", "Left"}}},
                    // Holding one direction and adding another gives the new one; what is left over
                    // when half of a diagonal is let go gives nothing.
                    SequenceCase{"DiagonalGivesTheDirectionThatCameLast",
                                 {{"up", "Up"},
                                  {"up right", "Right"},
                                  {"right", ""},
                                  {"right down", "Down"},
                                  {"down", ""},
                                  {"", ""}}},
                    SequenceCase{"DiagonalPressedAtOnceGivesNothing",
                                 {{"up left", ""}, {"up", ""}, {"", ""}, {"up", "Up"}}},
                    SequenceCase{
                        "OppositeDirectionsCancel",
                        {{"up down", ""}, {"up", "Up"}, {"up down", ""}, {"down", "Down"}}},
                    // The stick: out of its dead zone (half its travel), held down to 40%.
                    SequenceCase{"StickDeadZone",
                                 {{"stick=90/0.45", ""},
                                  {"stick=90/0.55", "Up"},
                                  {"stick=90/0.45", ""},
                                  {"stick=90", ""},
                                  {"stick=90/0.35", ""},
                                  {"stick=90/0.45", ""},
                                  {"stick=90/0.55", "Up"}}},
                    // Eight sectors of 45 degrees; the one taken is held 5 degrees into the next.
                    SequenceCase{"StickSectorsHoldNearTheirEdges",
                                 {{"stick=0", "Right"},
                                  {"stick=25", ""},  // still right
                                  {"stick=20", ""},
                                  {"stick=30", "Up"},  // up-right: Up came last
                                  {"stick=20", ""},    // held as up-right
                                  {"stick=15", ""},    // right again: left over
                                  {"stick=90", "Up"},
                                  {"stick=180", "Left"},
                                  {"stick=270", "Down"},
                                  {"stick=-1", "Right"}}},
                    SequenceCase{"StickAndDpadTogether",
                                 {{"stick=90", "Up"}, {"stick=90 right", "Right"}, {"right", ""}}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    UTurns, GamepadSequenceTest,
    testing::Values(
        // The left shoulder: side step left or right, then up or down.
        SequenceCase{"LB_UpLeft_Home", {{"lb", ""}, {"lb up left", "Home"}}},
        SequenceCase{"LB_UpRight_PgUp", {{"lb", ""}, {"lb up right", "PgUp"}}},
        SequenceCase{"LB_DownLeft_End", {{"lb", ""}, {"lb down left", "End"}}},
        SequenceCase{"LB_DownRight_PgDn", {{"lb", ""}, {"lb down right", "PgDn"}}},
        // The right shoulder: side step up or down, then left or right.
        SequenceCase{"RB_UpLeft_CtrlHome", {{"rb", ""}, {"rb up left", "Ctrl-Home"}}},
        SequenceCase{"RB_UpRight_CtrlPgUp", {{"rb", ""}, {"rb up right", "Ctrl-PgUp"}}},
        SequenceCase{"RB_DownLeft_CtrlEnd", {{"rb", ""}, {"rb down left", "Ctrl-End"}}},
        SequenceCase{"RB_DownRight_CtrlPgDn", {{"rb", ""}, {"rb down right", "Ctrl-PgDn"}}},
        // A d-pad is felt one contact at a time: with a shoulder held, the first contact
        // gives nothing, the diagonal its U-turn, and letting go (in either order) nothing.
        SequenceCase{"GestureContactByContact",
                     {{"lb", ""},
                      {"lb up", ""},
                      {"lb up left", "Home"},
                      {"lb up left", ""},
                      {"lb left", ""},
                      {"left", ""},
                      {"", ""},
                      {"rb down", ""},
                      {"rb down right", "Ctrl-PgDn"},
                      {"down right", ""},  // the shoulder let go first
                      {"down", ""},
                      {"", ""}}},
        // The shoulder may come last; another shoulder on the same diagonal is another
        // U-turn; both shoulders together are no gesture.
        SequenceCase{"ShoulderPressedOnAHeldDiagonal",
                     {{"up", "Up"},
                      {"up left", "Left"},
                      {"up left rb", "Ctrl-Home"},
                      {"up left rb lb", ""},
                      {"up left lb", "Home"},
                      {"up left", ""},
                      {"up left lb", "Home"}}},
        SequenceCase{"BothShouldersGiveNoDirection",
                     {{"lb rb", ""}, {"lb rb up", ""}, {"lb rb up right", ""}, {"", ""}}},
        SequenceCase{"StickDiagonalWithAShoulder",
                     {{"lb stick=135", "Home"},
                      {"lb stick=90", ""},
                      {"lb", ""},
                      {"rb stick=-45", "Ctrl-PgDn"}}},
        // The other buttons still work while a shoulder is held.
        SequenceCase{"ButtonsWithAShoulder", {{"lb a", "Enter"}, {"lb up right a", "PgUp"}}}),
    CaseName);

TEST(GamepadStandardLayoutTest, ReadsTheBrowsersStandardButtonsAndAxes) {
  // 0 A, 1 B, 2 X, 3 Y, 4 LB, 5 RB, 6 LT, 7 RT, 8 Back, 9 Start, 10 and 11 the stick
  // buttons, 12 to 15 the d-pad up, down, left, right, 16 the guide button.
  std::vector<float> buttons(17, 0.0f);
  const std::vector<float> axes = {-1.0f, 0.5f, 0.25f, 0.25f};
  EXPECT_EQ(GamepadStateFromStandardLayout(buttons, {}), GamepadState{});

  GamepadState expected;
  expected.stickX = -32767;
  expected.stickY = 16384;
  EXPECT_EQ(GamepadStateFromStandardLayout(buttons, axes), expected);

  buttons[0] = buttons[3] = buttons[5] = buttons[9] = buttons[13] = buttons[14] = 1.0f;
  buttons[6] = 0.5f;  // an analogue trigger half pulled
  buttons[7] = 1.0f;
  expected.a = expected.y = expected.rightShoulder = expected.start = true;
  expected.down = expected.left = true;
  expected.leftTrigger = 16384;
  expected.rightTrigger = 32767;
  EXPECT_EQ(GamepadStateFromStandardLayout(buttons, axes), expected);

  std::vector<float> others(17, 0.0f);
  others[1] = others[2] = others[4] = others[8] = others[12] = others[15] = 1.0f;
  GamepadState second;
  second.b = second.x = second.leftShoulder = second.back = second.up = second.right = true;
  EXPECT_EQ(GamepadStateFromStandardLayout(others, {}), second);
}

TEST(GamepadStandardLayoutTest, ShortListsAndOddValuesCountAsLetGo) {
  // A pad with fewer buttons than the layout names, values out of range or not numbers,
  // and an analogue face button only lightly pressed.
  const std::vector<float> buttons = {0.3f, NAN, 2.0f, -1.0f, 1.0f, 0.0f, INFINITY};
  const std::vector<float> axes = {3.0f, NAN};
  GamepadState expected;
  expected.x = true;  // 2.0 is past half
  expected.leftShoulder = true;
  expected.stickX = 32767;  // clamped
  EXPECT_EQ(GamepadStateFromStandardLayout(buttons, axes), expected);
}

}  // namespace
