// MakeSdlHost where the window's code is linked into the program (the tests and
// benchmarks that run the window in their own process, and systems without the module).
#include "host/sdl/sdl_host.h"

std::unique_ptr<Host> MakeSdlHost(const SdlHostOptions& options, std::string& error) {
  return OpenSdlWindow(options, error);
}

#include "host/sdl/module/leak_suppressions.inc"
