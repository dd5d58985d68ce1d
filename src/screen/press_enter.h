// The "Press enter" wait that ends the game-over box and the Hall of Fame list.
#pragma once

// Where the label goes in the title bar: its top-left corner, put with XOR over the bar.
inline constexpr int PressEnterLabelX = 410;
inline constexpr int PressEnterLabelY = 0;

// Shows the label in the title bar until Enter is read, then takes it away again.
void WaitForEnter();
