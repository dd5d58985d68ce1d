// The sixteen captured images, built once at start-up on page 1 and only put afterwards.
#pragma once

#include "pc/graph.h"

constexpr int BuildPage = 1;

struct SpriteSetRecord {
  ImageBuffer ObstacleBlock1, ObstacleBlock2, ObstacleBlock3, ObstacleBlock4;
  ImageBuffer ObstacleBlock5, ObstacleBlock6, ObstacleBlock7, ObstacleBlock8;
  ImageBuffer RatSprite;
  ImageBuffer GameOverBox;
  ImageBuffer SoundIcon;
  ImageBuffer CommentsIcon;
  ImageBuffer HourglassIcon;
  ImageBuffer PauseLabel;
  ImageBuffer PressEnterLabel;
  ImageBuffer SegmentSprite;
};

// One per thread, as GameState.
extern constinit thread_local SpriteSetRecord SpriteSet;

// Called once at start-up in this order; each leaves page 0 active.
void BuildObstacleBlocks();
void BuildRatSprite();
void BuildGameOverBox();
void BuildSoundIcon();
void BuildCommentsIcon();
void BuildHourglassIcon();
void BuildPauseLabel();
void BuildPressEnterLabel();
void BuildSegmentSprite();
// All nine, in that order.
void BuildSprites();
