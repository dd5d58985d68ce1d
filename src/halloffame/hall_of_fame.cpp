/*
 * Ranks a finished game's points against the table, takes the player's name from the keyboard and
 * shows the list. The ranking reads each stored score text back as a 16-bit number. Entering a
 * name draws the box, saves the entry, wipes the prompt and the typed name, and then shows the
 * list in that same box. The drawing steps share the current colour, font, fill style and pen
 * position, so their order matters.
 */
#include "halloffame/hall_of_fame.h"

#include <string>

#include "halloffame/score_file.h"
#include "pc/graph.h"
#include "pc/services.h"
#include "screen/number_text.h"
#include "screen/press_enter.h"
#include "state/game_state.h"

namespace {

constexpr std::string_view BoxTitle = "Welcome to COILRUSH's Hall of Fame.";
constexpr std::string_view NamePrompt = "What's your name, great snake ?";
constexpr std::int16_t BoxX = 137;
constexpr std::int16_t BoxY = 95;
constexpr int NameLength = 20;
constexpr std::uint8_t EnterKey = 13;
constexpr std::uint8_t BackspaceKey = 8;

// The range 65 to 122 also lets in the six characters between 'Z' and 'a', such as '_' and '[';
// digits and hyphens are turned down.
bool IsNameCharacter(std::uint8_t c) {
  return (c >= 65 && c <= 122) || c == 32;
}

// Gives -1 for a character that is no digit in this base: 'A' works out as 10, which base 16 takes
// and base 10 refuses.
int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

}  // namespace

// Takes leading blanks, one sign and a '$' for hexadecimal. Any other stray character, a trailing
// blank included, makes the whole text 0. Values wrap at 16 bits: "70000" gives 4464 and "-1"
// gives 65535.
std::uint16_t ScoreTextValue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == text.size()) return 0;
  std::uint16_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = DigitValue(text[at], base);
    if (digit < 0) return 0;
    value = static_cast<std::uint16_t>(value * base + digit);
  }
  return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

// Leaves colour 14 and the solid fill in 12 set; the name entry relies on both after this call.
void DrawHallOfFameBox(std::int16_t x, std::int16_t y) {
  SetColor(15);
  SetTextStyle(SmallFont, HorizDir, 6);
  const int w = TextWidth(BoxTitle);
  const int m = TextWidth("M");
  const int h = TextHeight(BoxTitle);
  const int right = x + w + 2 * m;
  const int bottom = y + 10 * h;
  for (int i = 0; i < 4; ++i) {
    Rectangle(x - 4 + i, y - 3 + i, right + 4 - i, bottom + 3 - i);
  }
  // The red field covers the innermost outline's top and bottom lines: the frame ends up
  // four pixels wide at the sides and three high above and below.
  SetFillStyle(SolidFill, 12);
  Bar(x, y, right, bottom);
  SetColor(14);
  OutTextXY(x + m, y, BoxTitle);
}

// Ranks count from 1. A tie ranks below the entry already there, and `rank` is left untouched when
// the result is false.
bool FindHallOfFameRank(std::uint16_t points, std::int16_t& rank) {
  for (int i = 1; i <= HallOfFameSize; ++i) {
    if (points > ScoreTextValue(HallOfFame[i].scoreText.View())) {
      rank = static_cast<std::int16_t>(i);
      return true;
    }
  }
  return false;
}

void ShowHallOfFame(bool boxDrawn) {
  if (!boxDrawn) DrawHallOfFameBox(BoxX, BoxY);
  SetTextStyle(SmallFont, HorizDir, 5);
  const int m = TextWidth("M");
  const int h = TextHeight("M");
  for (int i = 1; i <= HallOfFameSize; ++i) {
    const HofEntry& entry = HallOfFame[i];
    // Each row is one text height plus one pixel below the last.
    const int y = 90 + (i + 1) * h + i;
    OutTextXY(BoxX + m, y, NumberText(i, 2));
    OutTextXY(BoxX + 3 * m, y, entry.nameText.View());
    OutTextXY(BoxX + 24 * m, y, entry.scoreText.View());
    OutTextXY(BoxX + 30 * m, y, entry.levelText.View());
    OutTextXY(BoxX + 33 * m, y, entry.dateText.View());
  }
  WaitForEnter();
}

void EnterHallOfFameName(std::int16_t rank) {
  char name[NameLength];
  for (char& c : name) c = ' ';
  // The 1-based place of the next character: 1 means nothing to erase, 21 means the name is full.
  int k = 1;

  DrawHallOfFameBox(BoxX, BoxY);
  const int m = TextWidth("M");
  const int h = TextHeight(NamePrompt);
  const int x1 = BoxX + m;
  const int yn = BoxY + 3 * h;
  OutTextXY(x1, BoxY + h, NamePrompt);
  FlushKeyboard();
  MoveTo(x1, yn);

  for (;;) {
    const std::uint8_t c = ReadKeyChar();
    if (c == EnterKey) break;
    if (c == BackspaceKey) {
      if (k > 1) {
        --k;
        const std::string_view typed(&name[k - 1], 1);
        const int x = GetX() - TextWidth(typed);
        // Drawn again in the field's red, the character is gone.
        SetColor(12);
        OutTextXY(x, yn, typed);
        MoveTo(x, yn);
        name[k - 1] = ' ';
        SetColor(14);
      }
    } else if (IsNameCharacter(c) && k <= NameLength) {
      name[k - 1] = static_cast<char>(c);
      const std::string_view typed(&name[k - 1], 1);
      SetColor(14);
      OutTextXY(GetX(), yn, typed);
      // The pen marks the end of the typed text, which is where Backspace measures back from.
      MoveTo(GetX() + TextWidth(typed), yn);
      ++k;
    }
  }

  const CalendarDate today = GetCalendarDate();
  const std::string dateText =
      NumberText(today.year, 4) + "/" + NumberText(today.month, 2) + "/" + NumberText(today.day, 2);
  HofEntry entry;
  entry.nameText.Assign(std::string_view(name, NameLength));
  // Written unsigned, to match how ScoreTextValue reads it back.
  entry.scoreText.Assign(NumberText(static_cast<std::uint16_t>(GameState.points), 5));
  entry.levelText.Assign(NumberText(GameState.level, 2));
  entry.dateText.Assign(dateText);
  // Another game in this folder may have saved since the game over read the table: the
  // entry takes its rank in the table as the file holds it now, which the list then shows.
  SaveHallOfFameEntry(entry, rank);
  DelayMs(NameSavedPauseMs);

  SetColor(12);
  OutTextXY(x1, BoxY + h, NamePrompt);
  SetColor(14);
  // Clears the typed name with the box's own fill, so the list's rows start on plain red.
  Bar(x1, BoxY + 2 * h, BoxX + TextWidth(std::string(NamePrompt) + "M"), BoxY + 5 * h);

  ShowHallOfFame(true);
}
