// SubmitDemo where the client is a module of its own (world_module.h): the module is loaded
// at the first submission and stays loaded for the life of the process.
#include <dlfcn.h>

#include <string>

#include "host/modules/program_module.h"
#include "host/world/module/world_module.h"

SubmitResult SubmitDemo(std::string_view serverUrl, std::string_view name,
                        std::string_view demoText, const PlayerKey* key,
                        std::chrono::seconds timeout) {
  SubmitResult result;
  constexpr char What[] = "the world Hall of Fame's client";
  void* module = LoadProgramModule(WorldModuleFile, What, WorldModuleVersionName, result.message);
  if (module == nullptr) return result;  // not sent: `message` says why
  auto* submit = reinterpret_cast<WorldModuleSubmit*>(::dlsym(module, WorldModuleSubmitName));
  if (submit == nullptr) {
    result.message =
        std::string(What) + " (" + WorldModuleFile + ") lacks " + WorldModuleSubmitName;
    return result;
  }
  const std::optional<SubmissionSignature> signature = SignedFields(key, name, demoText);
  submit(serverUrl, name, demoText, signature ? &*signature : nullptr, timeout, result);
  return result;
}
