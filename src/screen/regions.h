// The four drawing regions, the frame, the title bar and the status bar with its numbers.
#pragma once

#include <cstdint>

using ScreenRegion = std::uint8_t;
constexpr ScreenRegion WholeScreen = 0;
constexpr ScreenRegion TitleBar = 1;
constexpr ScreenRegion StatusBar = 2;
constexpr ScreenRegion PlayArea = 3;

void SelectRegion(ScreenRegion region);  // codes outside 0..3 change nothing
void DrawFrame();
void DrawTitleBar();
void DrawStatusLabels();

// Each takes the number the field shows now and erases it before drawing the new one.
void UpdateLevelField(std::uint8_t old, std::int8_t delta);
void UpdateSpeedField(std::uint8_t old, std::int16_t delta);
void UpdatePointsField(std::uint16_t old, std::int16_t delta);
void UpdateLengthField(std::uint16_t old, std::uint16_t newLength);
void UpdateRatsField(std::uint8_t old, std::int8_t delta);
