#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "host/process.h"
#include "pc/utf16_windows.h"

namespace {

UINT ConsoleCodePage = 0;

// The console is shared with the program that started this one: its code page is put back.
void RestoreConsoleCodePage() {
  if (ConsoleCodePage != 0) SetConsoleOutputCP(ConsoleCodePage);
}

}  // namespace

std::vector<std::string> PrepareProcess(int, char**) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Names in messages are UTF-8; a console shows them so while the program runs.
  ConsoleCodePage = GetConsoleOutputCP();
  if (ConsoleCodePage != 0 && ConsoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(RestoreConsoleCodePage);
  }
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}
