/*
 * Builds the Hall of Fame as one HTML string from board data the caller has already read.
 * RenderBoardPage writes the head with the stylesheet, then hands each board to Section, which
 * draws the title through StrokeText and lets Table turn the rows into markup. Strings from the
 * data pass through HtmlEscape on their way into the markup, while numbers go in as they are. No
 * state is kept here and no clock is read, so equal content is meant to give equal bytes: Boards
 * compares the ETags of two pages to decide whether Last-Modified may stay.
 */
#include "host/server/board_page.h"

#include <algorithm>

#include "pc/fonts.h"

namespace {

// The EGA colours the page uses, as the game's palette shows them.
constexpr std::string_view Black = "#000000";
constexpr std::string_view LightGreen = "#55ff55";  // 10: the frame of the field
constexpr std::string_view LightCyan = "#55ffff";   // 11
constexpr std::string_view LightRed = "#ff5555";    // 12: the title bar, the box's field
constexpr std::string_view Yellow = "#ffff55";      // 14: the box's text
constexpr std::string_view White = "#ffffff";       // 15: the box's frame

// The stylesheet is written with colour names in capitals as placeholders, filled in at the end:
// `background: RED` becomes `background: #ff5555`. The search is case-sensitive and covers the
// whole text, CSS comments included, so a colour word in capitals is replaced wherever it stands.
std::string Style() {
  std::string css = R"css(
:root { color-scheme: dark; }
* { box-sizing: border-box; }
html { background: BLACK; }
body { margin: 0 auto; max-width: 60rem; min-height: 100vh; padding: 0.5rem;
       border: 4px solid GREEN; background: BLACK; color: YELLOW;
       font: 700 1rem/1.35 "DejaVu Sans", Verdana, system-ui, sans-serif; }
a { color: CYAN; }
a:focus-visible { outline: 2px solid WHITE; outline-offset: 2px; }
.bar { display: flex; flex-wrap: wrap; align-items: center; gap: 0.25rem 1rem;
       background: RED; color: YELLOW; padding: 0.4rem 0.75rem; margin-bottom: 0.75rem; }
.bar svg { height: 2.6rem; width: auto; }
.bar .what { flex: 1 1 auto; font-size: 1.1rem; text-shadow: 1px 1px 0 BLACK; }
.bar a { color: YELLOW; text-shadow: 1px 1px 0 BLACK; }
.box { border: 4px solid WHITE; background: RED; margin: 0 0 1rem; padding: 0.5rem 0.75rem 0.75rem; }
.box h2, .box h3 { margin: 0.1rem 0 0.3rem; line-height: 0; }
.box h2 svg { height: 1.6rem; width: auto; max-width: 100%; }
.box h3 svg { height: 1.25rem; width: auto; max-width: 100%; }
.caption, .empty { margin: 0 0 0.5rem; color: YELLOW; text-shadow: 1px 1px 0 BLACK; }
.box table { width: 100%; border-collapse: collapse; }
.box th, .box td { padding: 0.15rem 0.35rem; text-align: left; vertical-align: baseline;
                   text-shadow: 1px 1px 0 BLACK, -1px 0 0 BLACK; }
.box th { font-weight: 400; border-bottom: 2px solid YELLOW; }
/* A name keeps its blanks, and breaks over two lines only where the row has no room. */
.box td.name { white-space: pre-wrap; overflow-wrap: anywhere; }
/* The fingerprint of the player's key that holds the name, small beside it. */
.box td.name .key { white-space: nowrap; font-weight: 400; font-size: 0.75em;
                    font-family: "DejaVu Sans Mono", monospace; color: WHITE; margin-left: 0.4em; }
.box .num { text-align: right; font-variant-numeric: tabular-nums; }
.box td a { color: WHITE; }
.box tbody tr:nth-child(odd) { background: rgba(0, 0, 0, 0.18); }
footer { color: #aaaaaa; font-weight: 400; font-size: 0.9rem; padding: 0 0.25rem; }
footer a { color: CYAN; }
@media (max-width: 34rem) {
  body { border-width: 3px; padding: 0.3rem; font-size: 0.95rem; }
  .box { padding: 0.4rem 0.4rem 0.6rem; border-width: 3px; }
  .box table { font-size: 0.875rem; }
  .box th, .box td { padding: 0.15rem 0.2rem; }
  .box .date, .box .level { display: none; }
}
)css";
  const auto put = [&](std::string_view name, std::string_view colour) {
    // Each search starts from the beginning again. That ends only because no colour value contains
    // a placeholder; a value holding its own name would be found for ever.
    for (std::size_t at; (at = css.find(name)) != std::string::npos;) {
      css.replace(at, name.size(), colour);
    }
  };
  // No placeholder may be part of another one. With a name such as DARKRED, the call for RED would
  // replace its last three letters if it ran first.
  put("BLACK", Black);
  put("GREEN", LightGreen);
  put("CYAN", LightCyan);
  put("RED", LightRed);
  put("YELLOW", Yellow);
  put("WHITE", White);
  return css;
}

// The row's key fingerprint, or nothing for an unsigned session.
std::string KeyMark(const BoardRow& row) {
  if (!row.fingerprint) return {};
  // Escaped once for both uses, the quoted title attribute and the visible text.
  const std::string key = HtmlEscape(*row.fingerprint);
  return "<span class=\"key\" title=\"the player's key " + key + "\">" + key + "</span>";
}

std::string Table(const PageBoard& board) {
  if (board.rows.empty()) return "<p class=\"empty\">" + HtmlEscape(board.empty) + "</p>\n";
  // The classes of the head cells must match those of the row cells below: on a narrow screen the
  // stylesheet hides the level and date columns by class, and a cell without its class would stay
  // and shift its row against the head.
  std::string html =
      "<table>\n<thead><tr><th class=\"num\">#</th><th>Name</th><th class=\"num\">Points</th>"
      "<th class=\"num level\">Level</th><th class=\"date\">Date</th><th>Replay</th></tr></thead>"
      "\n<tbody>\n";
  for (const BoardRow& row : board.rows) {
    // The rank is the row's own value, not its place in this loop.
    html += "<tr><td class=\"num\">" + std::to_string(row.rank) + "</td><td class=\"name\">" +
            HtmlEscape(row.name) + KeyMark(row) + "</td><td class=\"num\">" +
            std::to_string(row.points) + "</td><td class=\"num level\">" +
            std::to_string(row.level) + "</td><td class=\"date\">" + HtmlEscape(row.date) +
            "</td><td><a href=\"/watch/" + HtmlEscape(row.session) + "\">Watch</a></td></tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

// `main` picks the heading level: h2 for the all-time board and today's, h3 for an earlier day,
// whose title the stylesheet draws smaller.
std::string Section(const PageBoard& board, bool main) {
  const char* heading = main ? "h2" : "h3";
  // The title is passed on unescaped, because StrokeText draws the characters themselves and
  // escapes its label on its own. Escaped here, an ampersand would be drawn as `&amp;`.
  std::string html = "<section class=\"box\" id=\"" + HtmlEscape(board.id) + "\">\n<" + heading +
                     ">" + StrokeText(board.title, false, 6, Yellow) + "</" + heading + ">\n";
  if (!board.caption.empty()) {
    html += "<p class=\"caption\">" + HtmlEscape(board.caption) + "</p>\n";
  }
  return html + Table(board) + "</section>\n";
}

}  // namespace

// Goes over the input once, so the ampersand of a reference just written is not escaped again:
// `a<b&c` gives `a&lt;b&amp;c`. Both quote marks are covered, so the result fits an attribute
// quoted either way. The bytes of a multi-byte UTF-8 character match none of the cases and pass
// unchanged.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string StrokeText(std::string_view text, bool gothic, int size, std::string_view colour) {
  const fonts::Face face = gothic ? fonts::Face::Gothic : fonts::Face::Small;
  // A measure below 1 counts as 1, so the drawing keeps an area of its own inside the margin.
  const int width = std::max(1, fonts::TextWidth(face, size, text));
  const int height = std::max(1, fonts::TextHeight(face, size));
  std::string path;
  fonts::ForEachSegment(face, size, text, [&](const fonts::Segment& s) {
    // Pixel centres: a stroke of the surface covers the pixels it passes through. (Appended
    // piece by piece: GCC 12 in Release reports a false -Wrestrict for a chain of + here,
    // GCC bug 105329.)
    for (const auto& [mark, value] :
         {std::pair{'M', s.x1}, std::pair{' ', s.y1}, std::pair{'L', s.x2}, std::pair{' ', s.y2}}) {
      // A segment from (3, 0) to (3, 7) becomes `M3.5 0.5L3.5 7.5`. Each segment begins with its
      // own M, so it need not start where the last one ended.
      path.push_back(mark);
      path.append(std::to_string(value));
      path.append(".5");
    }
  });
  const std::string label = HtmlEscape(text);
  // The view box leaves one unit free on every side, so that the 1.3 wide strokes at the edge are
  // not cut off: a text of 40 by 10 gets `-1 -1 42 12`. `colour` goes into the attribute as it is
  // given.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-1 -1 " + std::to_string(width + 2) +
         " " + std::to_string(height + 2) + "\" width=\"" + std::to_string(width + 2) +
         "\" height=\"" + std::to_string(height + 2) + "\" role=\"img\" aria-label=\"" + label +
         "\"><title>" + label + "</title><path d=\"" + path + "\" fill=\"none\" stroke=\"" +
         std::string(colour) +
         "\" stroke-width=\"1.3\" stroke-linecap=\"square\" stroke-linejoin=\"round\"/></svg>";
}

std::string RenderBoardPage(const PageContent& content) {
  std::string html =
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>COILRUSH: the world Hall of Fame</title>\n"
      "<meta name=\"description\" content=\"The best games of COILRUSH, each one replayed and "
      "proved by the server.\">\n"
      "<link rel=\"icon\" href=\"/play/icon.svg\" type=\"image/svg+xml\">\n<style>" +
      Style() + "</style>\n</head>\n<body>\n";
  html += "<header class=\"bar\">" + StrokeText("COILRUSH", true, 6, Yellow) +
          "<span class=\"what\">The world Hall of Fame</span><a href=\"/play/\">Play</a>"
          "</header>\n<main>\n";
  html += Section(content.all, true);
  html += Section(content.daily, true);
  // Earlier days appear in the order the caller put them in; nothing is sorted here.
  for (const PageBoard& day : content.earlier) html += Section(day, false);
  html +=
      "</main>\n<footer><p>Every game on these boards was sent as its demo and replayed here, "
      "key by key, before it was ranked: what counts is what the replay shows. Ties go to the "
      "earlier submission. Days are UTC days; a daily game is taken until a day after its day "
      "ends. The small code beside a name is the fingerprint of the player's key that sent "
      "it: a name belongs to the first key that sent a game under it.</p>\n<p>The boards as JSON: "
      "<a href=\"/api/v1/boards/all\">/api/v1/boards/all</a>, "
      "<a href=\"/api/v1/boards/daily/" +
      HtmlEscape(content.today) + "\">/api/v1/boards/daily/" + HtmlEscape(content.today) +
      "</a>.</p></footer>\n</body>\n</html>\n";
  return html;
}
