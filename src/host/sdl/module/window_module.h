// The window as a module of its own, which the program loads only when a window opens:
// SDL and the fifty libraries it needs take a process about 9 ms to load and relocate,
// which a headless run, --verify or --help has no use for. The module holds the window
// host and links SDL and Xlib; everything it calls of the game and the other hosts' code
// it finds in the program, which exports its C++ symbols for it. Program and module are
// built together, so the module names the version it was built with, and a module of
// another version is refused.
#pragma once

#include <memory>
#include <string>

#include "host/sdl/sdl_host.h"

// The module's file, found as LoadProgramModule finds modules (host/modules/program_module.h).
inline constexpr char WindowModuleFile[] = "coilrush-window.so";

// What the module exports, by these names: the version it was built with, and the call
// that opens the window, as OpenSdlWindow does.
inline constexpr char WindowModuleVersionName[] = "coilrush_window_version";
inline constexpr char WindowModuleOpenName[] = "coilrush_open_window";
using WindowModuleOpen = void(const SdlHostOptions& options, std::unique_ptr<Host>& host,
                              std::string& error);
