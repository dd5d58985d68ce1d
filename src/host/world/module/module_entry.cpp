// What the world Hall of Fame's module exports (world_module.h). The module is linked to
// bind its own symbols to itself: the program has a SubmitDemo of its own, the one that
// signs, loads the module and calls this.
#include <type_traits>

#include "host/world/module/world_module.h"

#ifndef COILRUSH_VERSION
#define COILRUSH_VERSION "unknown"
#endif

extern "C" {

extern const char coilrush_world_version[];
const char coilrush_world_version[] = COILRUSH_VERSION;

void coilrush_submit_demo(std::string_view serverUrl, std::string_view name,
                          std::string_view demoText, const SubmissionSignature* signature,
                          std::chrono::seconds timeout, SubmitResult& result) {
  result = SendSubmission(serverUrl, name, demoText, signature, timeout);
}

}  // extern "C"

// The program calls the entry as a WorldModuleSubmit.
static_assert(std::is_same_v<decltype(coilrush_submit_demo), WorldModuleSubmit>);
