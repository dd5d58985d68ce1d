/*
 * Always fails: it sets error and returns null, ignoring the options.
 */
#include "platform/sdl/sdl_host.h"

std::unique_ptr<Host> MakeSdlHost(const SdlHostOptions&, std::string& error) {
  error = "the desktop window is not built yet";
  return nullptr;
}
