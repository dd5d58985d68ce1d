// The world Hall of Fame as a page, in the game's own look: its EGA colours, the Hall of
// Fame box (a white frame round a red field, yellow text) and its stroke fonts, drawn as
// vector strokes so that they stay sharp on any screen. Plain HTML and CSS, no script:
// readable without JavaScript, laid out for a phone as well as a desktop. Every text from
// a submission is escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/server/storage.h"

struct PageBoard {
  std::string id;       // the section's anchor: all, today, YYYY-MM-DD
  std::string title;    // drawn in the game's font
  std::string caption;  // one line below it
  std::string empty;    // shown when there are no rows
  std::vector<BoardRow> rows;
};

struct PageContent {
  std::string today;  // YYYY-MM-DD, UTC
  PageBoard all;
  PageBoard daily;
  std::vector<PageBoard> earlier;  // the last days' boards, latest first
};

std::string RenderBoardPage(const PageContent& content);

// Text for HTML: & < > " ' as character references.
std::string HtmlEscape(std::string_view text);
// The text drawn with the game's Small (or Gothic) stroke font at `size`, as an inline
// SVG image in `colour`, its text given to assistive technology.
std::string StrokeText(std::string_view text, bool gothic, int size, std::string_view colour);
