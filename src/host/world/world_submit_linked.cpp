// SubmitDemo where the client is linked into the program.
#include "host/world/world_submit.h"

SubmitResult SubmitDemo(std::string_view serverUrl, std::string_view name,
                        std::string_view demoText, const PlayerKey* key,
                        std::chrono::seconds timeout) {
  const std::optional<SubmissionSignature> signature = SignedFields(key, name, demoText);
  return SendSubmission(serverUrl, name, demoText, signature ? &*signature : nullptr, timeout);
}
