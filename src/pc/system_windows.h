// For tests of the Windows services: the handler that Windows calls, on a thread of its
// own, for an event of the console (CTRL_C_EVENT, CTRL_CLOSE_EVENT, ...), so that a test
// can give it an event no console under test can send.
#pragma once

#include <windows.h>

BOOL WINAPI OnConsoleEvent(DWORD event);
