// The services' part of the operating system on Windows: console events and the C
// library's signals, the local date, the console.
#include <windows.h>

#include "pc/system_windows.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "pc/system.h"

namespace {

// Read on the threads of console events.
std::atomic<EndRequestHandler> Handler = nullptr;

// The C library's SIGTERM (raise, or another library's request to end) and SIGBREAK.
// The library resets a handler before it calls it, so it is put back each time.
void OnSignal(int signal) {
  std::signal(signal, OnSignal);
  if (const EndRequestHandler handler = Handler) {
    handler(signal == SIGTERM ? TerminateSignal : InterruptSignal);
  }
}

}  // namespace

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const EndRequestHandler handler = Handler;
  if (handler == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      handler(InterruptSignal);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as this returns, and waits some seconds for
      // it (five for a closed console): the game ends itself meanwhile, through its exit
      // procedures, and this thread ends with the process.
      handler(event == CTRL_CLOSE_EVENT ? HangUpSignal : TerminateSignal);
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

void InstallEndRequestHandler(EndRequestHandler onRequest) {
  Handler = onRequest;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGBREAK, OnSignal);
}

int AbortExitCode() {
  return 3;  // what abort() ends a Windows program with
}

CalendarDate LocalDateToday() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  CalendarDate date{};
  date.year = local.wYear;
  date.month = local.wMonth;
  date.day = local.wDay;
  date.dayOfWeek = local.wDayOfWeek;  // 0 Sunday, as the services count
  return date;
}

void ClearTerminal() {
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (console == nullptr || console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
    return;  // a file or a pipe, or no standard output at all
  }
  std::fflush(stdout);
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!GetConsoleScreenBufferInfo(console, &screen)) return;
  const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  DWORD written = 0;
  FillConsoleOutputCharacterW(console, L' ', cells, COORD{0, 0}, &written);
  FillConsoleOutputAttribute(console, screen.wAttributes, cells, COORD{0, 0}, &written);
  SetConsoleCursorPosition(console, COORD{0, 0});
}
