// SendSubmission over PostJson (world_http.h): libcurl on Linux, WinHTTP on Windows.
#include "host/world/world_submit.h"

#include <nlohmann/json.hpp>

#include "host/world/world_http.h"

namespace {

using nlohmann::json;

std::optional<std::int64_t> Rank(const json& ranks, const char* board) {
  if (!ranks.is_object() || !ranks.contains(board) || !ranks[board].is_number_integer()) {
    return std::nullopt;
  }
  return ranks[board].get<std::int64_t>();
}

void ReadSession(const json& body, SubmitResult& result) {
  result.id = body.value("id", "");
  result.name = body.value("name", "");
  if (body.contains("key") && body["key"].is_string()) result.fingerprint = body["key"];
  if (body.contains("daily") && body["daily"].is_string()) result.daily = body["daily"];
  result.replayUrl = body.value("replay", "");
  result.watchUrl = body.value("watch", "");
  if (!body.contains("games") || !body["games"].is_array()) return;
  for (const json& game : body["games"]) {
    if (!game.is_object()) continue;
    SubmittedGame g;
    g.game = game.value("game", 0);
    g.points = game.value("points", 0);
    g.level = game.value("level", 0);
    g.rats = game.value("rats", 0);
    g.end = game.value("end", "");
    if (game.contains("rank")) {
      g.allRank = Rank(game["rank"], "all");
      g.dailyRank = Rank(game["rank"], "daily");
    }
    result.games.push_back(g);
  }
}

}  // namespace

SubmitResult SendSubmission(std::string_view serverUrl, std::string_view name,
                            std::string_view demoText, const SubmissionSignature* signature,
                            std::chrono::seconds timeout) {
  SubmitResult result;
  // Not valid UTF-8 is no demo JSON can carry; the server would refuse it the same way.
  json submission = {{"name", name}, {"demo", demoText}};
  if (signature != nullptr) {
    submission["key"] = signature->key;
    submission["signature"] = signature->signature;
  }
  const std::string body = submission.dump(-1, ' ', true, json::error_handler_t::replace);
  const HttpAnswer received =
      PostJson(WorldServerRoot(serverUrl) + "api/v1/submissions", body, timeout);
  if (!received.answered) {
    result.message = received.error;
    return result;
  }
  const int status = received.status;
  result.status = status;
  result.retryAfter = received.retryAfter;
  const json answer = json::parse(received.body, nullptr, false);
  if (status == 200 || status == 201) {
    if (!answer.is_object()) {
      result.message = "the server's answer is not the JSON of a session";
      return result;
    }
    result.outcome =
        status == 201 ? SubmitResult::Outcome::Stored : SubmitResult::Outcome::StoredBefore;
    ReadSession(answer, result);
    return result;
  }
  result.outcome = status >= 400 && status < 500 ? SubmitResult::Outcome::Refused
                                                 : SubmitResult::Outcome::NotSent;
  if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
    result.message = answer["error"];
  } else {
    result.message = "the server answered " + std::to_string(status);
  }
  if (answer.is_object() && answer.contains("differences") && answer["differences"].is_array()) {
    for (const json& difference : answer["differences"]) {
      if (difference.is_string()) result.differences.push_back(difference);
    }
  }
  return result;
}
