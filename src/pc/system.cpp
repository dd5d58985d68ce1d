/*
 * Passes the signals that ask a program to end to one stored handler, reads the local date with
 * the C library, and clears the terminal with escape sequences.
 */
#include "pc/system.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

static_assert(SIGHUP == HangUpSignal && SIGINT == InterruptSignal && SIGTERM == TerminateSignal);

namespace {

EndRequestHandler Handler = nullptr;

void OnSignal(int signal) {
  if (Handler != nullptr) Handler(signal);
}

}  // namespace

void InstallEndRequestHandler(EndRequestHandler onRequest) {
  // Stored before the signals are hooked up, so one arriving at once already finds it.
  Handler = onRequest;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int AbortExitCode() {
  return 128 + SIGABRT;
}

CalendarDate LocalDateToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  CalendarDate date{};
  // The C library counts years from 1900 and months from 0: 124 and 0 mean January 2024.
  date.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  date.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  date.day = static_cast<std::uint16_t>(local.tm_mday);
  date.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  return date;
}

void ClearTerminal() {
  if (isatty(STDOUT_FILENO) == 0) return;
  std::fputs("\x1b[2J\x1b[H", stdout);
  std::fflush(stdout);
}
