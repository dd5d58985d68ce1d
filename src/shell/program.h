// The program: start-up, the game loop, shutdown and the closing notice.
#pragma once

[[noreturn]] void RunProgram();
void InitGame();
void ExitHandler();
void ShowClosingNotice();
void ShutdownGame();
