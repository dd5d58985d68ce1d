#include "screen/regions.h"

#include <string_view>

#include "pc/graph.h"
#include "screen/number_text.h"
#include "screen/sprites.h"
#include "state/game_state.h"

namespace {

constexpr std::string_view StatusLabelLine = "Level:   Speed:   Points:     Snakelength:    Rats: ";
constexpr std::string_view TitleCaption = "COILRUSH 1.0 by the COILRUSH team";

// A status number is drawn right after its label; the label's part of the line fixes x.
struct StatusField {
  std::string_view labelPrefix;
  std::size_t maxLength;
};
constexpr StatusField LevelField{"Level:", 2};
constexpr StatusField SpeedField{"Level:   Speed:", 2};
constexpr StatusField PointsField{"Level:   Speed:   Points:", 5};
constexpr StatusField LengthField{"Level:   Speed:   Points:     Snakelength:", 3};
constexpr StatusField RatsField{"Level:   Speed:   Points:     Snakelength:    Rats:", 3};

static_assert(StatusLabelLine.size() == 52);
static_assert(StatusLabelLine.starts_with(RatsField.labelPrefix) &&
              RatsField.labelPrefix.starts_with(LengthField.labelPrefix) &&
              LengthField.labelPrefix.starts_with(PointsField.labelPrefix) &&
              PointsField.labelPrefix.starts_with(SpeedField.labelPrefix) &&
              SpeedField.labelPrefix.starts_with(LevelField.labelPrefix));

// The label line is drawn from x = 5, so each field's x is its prefix's width plus 5.
void UpdateField(const StatusField& field, std::int64_t oldValue, std::int64_t newValue) {
  SelectRegion(StatusBar);
  SetTextStyle(SmallFont, HorizDir, 7);
  const int x = TextWidth(field.labelPrefix) + 5;
  // Retracing the old digits in the bar colour erases them without redrawing the bar.
  SetColor(12);
  OutTextXY(x, 0, NumberText(oldValue, field.maxLength));
  SetColor(11);
  OutTextXY(x, 0, NumberText(newValue, field.maxLength));
  SelectRegion(PlayArea);
}

}  // namespace

void SelectRegion(ScreenRegion region) {
  const int maxX = GameState.MaxX;
  const int maxY = GameState.MaxY;
  switch (region) {
    case WholeScreen:
      SetViewPort(0, 0, maxX, maxY, true);
      break;
    case TitleBar:
      SetViewPort(0, 0, maxX, 20, true);
      break;
    case StatusBar:
      SetViewPort(0, maxY - 20, maxX, maxY, true);
      break;
    case PlayArea:
      SetViewPort(4, 25, maxX - 4, maxY - 25, true);
      break;
    default:
      break;
  }
}

void DrawFrame() {
  SelectRegion(WholeScreen);
  SetColor(10);
  for (int i = 0; i <= 3; ++i) {
    Rectangle(i, 21 + i, GameState.MaxX - i, GameState.MaxY - 21 - i);
  }
}

// The text justification is left and top here: the help page, drawn at start-up before
// the bars, leaves it so.
void DrawTitleBar() {
  SelectRegion(TitleBar);
  SetFillStyle(SolidFill, 12);
  Bar(0, 0, GameState.MaxX, 20);
  SetColor(14);
  SetTextStyle(SmallFont, HorizDir, 5);
  OutTextXY(114, 5, TitleCaption);
  PutImage(5, 2, SpriteSet.SoundIcon, XORPut);
  PutImage(50, 2, SpriteSet.CommentsIcon, XORPut);
  PutImage(615, 1, SpriteSet.HourglassIcon, XORPut);
}

void DrawStatusLabels() {
  SelectRegion(StatusBar);
  SetFillStyle(SolidFill, 12);
  Bar(0, 0, GameState.MaxX, 20);
  SetColor(14);
  SetTextStyle(SmallFont, HorizDir, 7);
  OutTextXY(5, 0, StatusLabelLine);
  SelectRegion(PlayArea);
}

void UpdateLevelField(std::uint8_t old, std::int8_t delta) {
  UpdateField(LevelField, old, std::int64_t{old} + delta);
}

void UpdateSpeedField(std::uint8_t old, std::int16_t delta) {
  UpdateField(SpeedField, old, std::int64_t{old} + delta);
}

void UpdatePointsField(std::uint16_t old, std::int16_t delta) {
  UpdateField(PointsField, old, std::int64_t{old} + delta);
}

void UpdateLengthField(std::uint16_t old, std::uint16_t newLength) {
  UpdateField(LengthField, old, newLength);
}

void UpdateRatsField(std::uint8_t old, std::int8_t delta) {
  UpdateField(RatsField, old, std::int64_t{old} + delta);
}
