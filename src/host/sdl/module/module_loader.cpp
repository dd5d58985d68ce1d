// MakeSdlHost where the window is a module of its own (window_module.h): the module is
// loaded when the first window opens, and stays loaded for the life of the process (the
// host's code is in it).
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/sdl/module/window_module.h"
#include "host/sdl/sdl_host.h"

#ifndef COILRUSH_VERSION
#define COILRUSH_VERSION "unknown"
#endif
// Where the module is installed, relative to the program's folder, and as the install
// prefix gives it (for a program that cannot tell its own folder).
#ifndef COILRUSH_WINDOW_MODULE_DIR
#define COILRUSH_WINDOW_MODULE_DIR "."
#endif
#ifndef COILRUSH_WINDOW_MODULE_FULL_DIR
#define COILRUSH_WINDOW_MODULE_FULL_DIR "."
#endif

namespace {

// The places the module may be, in the order they are tried: next to the program (the
// build tree), in the install's folder for it relative to the program, and where the
// install prefix puts it.
std::vector<std::filesystem::path> ModulePlaces() {
  std::vector<std::filesystem::path> places;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && program.has_parent_path()) {
    places.push_back(program.parent_path() / WindowModuleFile);
    places.push_back(
        (program.parent_path() / COILRUSH_WINDOW_MODULE_DIR / WindowModuleFile).lexically_normal());
  }
  places.push_back(std::filesystem::path(COILRUSH_WINDOW_MODULE_FULL_DIR) / WindowModuleFile);
  return places;
}

// The module, loaded once; null with `error` set when it cannot be.
void* LoadModule(std::string& error) {
  static void* module = nullptr;
  if (module != nullptr) return module;
  const std::vector<std::filesystem::path> places = ModulePlaces();
  for (const std::filesystem::path& place : places) {
    std::error_code missing;
    if (!std::filesystem::exists(place, missing)) continue;
    module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) return module;
    // Most often a library it needs (SDL) is not installed.
    const char* reason = ::dlerror();
    error = "cannot load the window's code: " + std::string(reason != nullptr ? reason : "");
    return nullptr;
  }
  error = std::string("cannot find the window's code, ") + WindowModuleFile + " (looked for";
  for (std::size_t i = 0; i < places.size(); ++i) {
    error += (i == 0 ? " " : ", ") + places[i].string();
  }
  error += ")";
  return nullptr;
}

}  // namespace

std::unique_ptr<Host> MakeSdlHost(const SdlHostOptions& options, std::string& error) {
  void* module = LoadModule(error);
  if (module == nullptr) return nullptr;
  const auto* version = static_cast<const char*>(::dlsym(module, WindowModuleVersionName));
  auto* open = reinterpret_cast<WindowModuleOpen*>(::dlsym(module, WindowModuleOpenName));
  if (version == nullptr || open == nullptr || std::strcmp(version, COILRUSH_VERSION) != 0) {
    error = std::string("the window's code (") + WindowModuleFile + ") is not of COILRUSH " +
            COILRUSH_VERSION;
    return nullptr;
  }
  std::unique_ptr<Host> host;
  open(options, host, error);
  return host;
}

#include "host/sdl/module/leak_suppressions.inc"
