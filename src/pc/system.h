// What the PC's services need from the operating system: word that the program is to end,
// the local date, and the terminal. system.cpp does it with POSIX calls, system_windows.cpp
// with Windows' own.
#pragma once

#include "pc/services.h"

// The numbers of the POSIX signals that ask a program to end: the codes of such an end
// are 128 + the number on every system, also where the request came another way.
inline constexpr int HangUpSignal = 1;      // the terminal went away (SIGHUP)
inline constexpr int InterruptSignal = 2;   // Ctrl-C (SIGINT)
inline constexpr int TerminateSignal = 15;  // a request to end (SIGTERM)

// Calls `onRequest` with one of the numbers above whenever the system asks the program to
// end: a signal (POSIX), or Ctrl-C, Ctrl-Break, the console closed, the user logging off or
// the machine shutting down (Windows). It runs in a signal handler or on another thread,
// so it may only take note. Where the system ends the program as soon as the handler
// returns (Windows, on a console closed, a log-off or a shutdown), the handler does not
// return: the program ends itself meanwhile, in the time the system allows.
using EndRequestHandler = void (*)(int signal);
void InstallEndRequestHandler(EndRequestHandler onRequest);

// The exit code of a program that aborts: what std::abort would have given.
int AbortExitCode();

// Today in the local time zone.
CalendarDate LocalDateToday();

// Clears the terminal that standard output is, after what was written before; writes
// nothing when standard output is no terminal (a file, a pipe).
void ClearTerminal();
