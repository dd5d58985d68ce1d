// The signed fields of a submission, made where the player's key is: in the program, so
// that the client that sends them (a module of its own, perhaps) needs no key code.
#include <nlohmann/json.hpp>

#include "host/world/world_submit.h"

std::optional<SubmissionSignature> SignedFields(const PlayerKey* key, std::string_view name,
                                                std::string_view demoText) {
  if (key == nullptr) return std::nullopt;
  using nlohmann::json;
  // Signed as the server will read them.
  const auto sent = [](std::string_view text) {
    return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace))
        .get<std::string>();
  };
  return SubmissionSignature{Base64Url(key->publicKey),
                             SignSubmission(*key, sent(name), sent(demoText))};
}
