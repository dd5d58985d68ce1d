/*
 * Finds a module file, loads it with dlopen and accepts it only if its version string equals the
 * program's. LoadProgramModule holds one lock over the lookup, the load and the check, so threads
 * asking for the same file share one handle. Load tries the paths of ModulePlaces in order.
 */
#include "host/modules/program_module.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#ifndef COILRUSH_VERSION
#define COILRUSH_VERSION "unknown"
#endif
// Where the modules are installed, relative to the program's folder, and as the install
// prefix gives it (for a program that cannot tell its own folder).
#ifndef COILRUSH_MODULE_DIR
#define COILRUSH_MODULE_DIR "."
#endif
#ifndef COILRUSH_MODULE_FULL_DIR
#define COILRUSH_MODULE_FULL_DIR "."
#endif

namespace {

// When /proc/self/exe cannot be read, only the install prefix's folder remains.
std::vector<std::filesystem::path> ModulePlaces(const char* file) {
  std::vector<std::filesystem::path> places;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && program.has_parent_path()) {
    places.push_back(program.parent_path() / file);
    // Normalizing removes "." and ".." parts, so the error message lists readable paths.
    places.push_back((program.parent_path() / COILRUSH_MODULE_DIR / file).lexically_normal());
  }
  places.push_back(std::filesystem::path(COILRUSH_MODULE_FULL_DIR) / file);
  return places;
}

// The first file that exists decides: if it does not load, the later places are not tried, and the
// error tells why this one failed.
void* Load(const char* file, const char* what, std::string& error) {
  const std::vector<std::filesystem::path> places = ModulePlaces(file);
  for (const std::filesystem::path& place : places) {
    std::error_code missing;
    if (!std::filesystem::exists(place, missing)) continue;
    // RTLD_NOW resolves the symbols here, so a missing one is an error now and not in the middle
    // of a later call.
    if (void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    const char* reason = ::dlerror();
    error = std::string("cannot load ") + what + ": " + (reason != nullptr ? reason : "");
    return nullptr;
  }
  error = std::string("cannot find ") + what + ", " + file + " (looked for";
  for (std::size_t i = 0; i < places.size(); ++i) {
    error += (i == 0 ? " " : ", ") + places[i].string();
  }
  error += ")";
  return nullptr;
}

}  // namespace

void* LoadProgramModule(const char* file, const char* what, const char* versionName,
                        std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;
  const std::lock_guard lock(mutex);
  if (const auto found = loaded.find(file); found != loaded.end()) return found->second;
  void* module = Load(file, what, error);
  if (module == nullptr) return nullptr;
  // dlsym gives the symbol's address, read here as the text itself: the module must export a char
  // array, not a pointer to one.
  const auto* version = static_cast<const char*>(::dlsym(module, versionName));
  if (version == nullptr || std::strcmp(version, COILRUSH_VERSION) != 0) {
    error = std::string(what) + " (" + file + ") is not of COILRUSH " + COILRUSH_VERSION;
    return nullptr;
  }
  // Only an accepted module is remembered; after a failure the next call tries again.
  loaded.emplace(file, module);
  return module;
}
