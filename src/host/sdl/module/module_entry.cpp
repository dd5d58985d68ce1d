// What the window module exports (window_module.h).
#include <type_traits>

#include "host/sdl/module/window_module.h"

#ifndef COILRUSH_VERSION
#define COILRUSH_VERSION "unknown"
#endif

extern "C" {

extern const char coilrush_window_version[];
const char coilrush_window_version[] = COILRUSH_VERSION;

void coilrush_open_window(const SdlHostOptions& options, std::unique_ptr<Host>& host,
                          std::string& error) {
  host = OpenSdlWindow(options, error);
}

}  // extern "C"

// The program calls the entry as a WindowModuleOpen.
static_assert(std::is_same_v<decltype(coilrush_open_window), WindowModuleOpen>);
