// The title screen, the help page (kept on page 1) and the pause state.
#pragma once

void DrawTitleScreen();  // on the active page
void DrawHelpPage();     // on page 1; page 0 active afterwards
// Both return as soon as a key is available and leave it unread.
void PauseGame();
void ShowHelp();
