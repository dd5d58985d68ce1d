// MakeSdlHost where the window is a module of its own (window_module.h): the module is
// loaded when the first window opens, and stays loaded for the life of the process (the
// host's code is in it).
#include <dlfcn.h>

#include <string>

#include "host/modules/program_module.h"
#include "host/sdl/module/window_module.h"
#include "host/sdl/sdl_host.h"

std::unique_ptr<Host> MakeSdlHost(const SdlHostOptions& options, std::string& error) {
  void* module =
      LoadProgramModule(WindowModuleFile, "the window's code", WindowModuleVersionName, error);
  if (module == nullptr) return nullptr;
  auto* open = reinterpret_cast<WindowModuleOpen*>(::dlsym(module, WindowModuleOpenName));
  if (open == nullptr) {
    error =
        std::string("the window's code (") + WindowModuleFile + ") lacks " + WindowModuleOpenName;
    return nullptr;
  }
  std::unique_ptr<Host> host;
  open(options, host, error);
  return host;
}

#include "host/sdl/module/leak_suppressions.inc"
