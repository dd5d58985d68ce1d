/*
 * Posts a demo as JSON to the submissions path of a server with libcurl and turns the outcome into
 * a SubmitResult. SendSubmission builds the body and runs one blocking transfer, during which the
 * two callbacks fill a Received that lives on its stack. Only afterwards are the status and body
 * judged: a 200 or 201 goes through ReadSession, while other statuses yield a message and perhaps
 * differences. The global libcurl set-up is the one piece of state shared between calls, and it
 * must precede the first handle.
 */
#include "host/world/world_submit.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// An answer is a few kilobytes; more is no answer of a Hall of Fame server.
constexpr std::size_t MaxAnswerBytes = 1024 * 1024;

// What the callbacks gather during one transfer; tooLarge lets the caller tell its own abort from
// a network error.
struct Received {
  std::string body;
  std::string retryAfter;
  bool tooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t bytes = size * count;
  // Checked before appending, so the body never grows past the limit: with 1048000 bytes held, a
  // chunk of 1000 would make 1049000, over 1048576, and is dropped whole.
  if (received->body.size() + bytes > MaxAnswerBytes) {
    received->tooLarge = true;
    return 0;  // ends the transfer
  }
  received->body.append(data, bytes);
  return bytes;
}

// libcurl hands over one complete header line per call, not null-terminated. "Retry-After:
// 120\r\n" is stored as "120"; if the header comes twice, the last one wins.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  constexpr std::string_view Name = "retry-after:";
  if (line.size() > Name.size()) {
    std::string lower(line.substr(0, Name.size()));
    // Header names are case-insensitive, so the name is lowered by hand, whatever the locale.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == Name) {
      std::string_view value = line.substr(Name.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() &&
             (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
        value.remove_suffix(1);
      }
      received->retryAfter = value;
    }
  }
  // Any other count would make libcurl abort the transfer, so lines of no interest are reported as
  // consumed too.
  return bytes;
}

std::optional<std::int64_t> Rank(const json& ranks, const char* board) {
  // The order matters: operator[] on a const json needs the key to exist, so contains comes first.
  // A null or fractional rank counts as none.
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
  // Without a list of games the fields read above still stand and games stays empty.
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

// libcurl's global set-up, once, before the first use from any thread.
void StartCurl() {
  // Threads arriving together wait here until the first one has finished the set-up.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

SubmitResult SendSubmission(std::string_view serverUrl, std::string_view name,
                            std::string_view demoText, const SubmissionSignature* signature,
                            std::chrono::seconds timeout) {
  SubmitResult result;
  StartCurl();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 curl_easy_cleanup);
  if (!curl) {
    result.message = "libcurl could not start";
    return result;
  }
  // Not valid UTF-8 is no demo JSON can carry; the server would refuse it the same way.
  json submission = {{"name", name}, {"demo", demoText}};
  if (signature != nullptr) {
    submission["key"] = signature->key;
    submission["signature"] = signature->signature;
  }
  // Escapes to ASCII and replaces bad UTF-8 with U+FFFD, as SignedFields does before signing, so
  // the server parses the very text that was signed.
  const std::string body = submission.dump(-1, ' ', true, json::error_handler_t::replace);
  const std::string url = WorldServerRoot(serverUrl) + "api/v1/submissions";
  Received received;
  char error[CURL_ERROR_SIZE] = {};
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(curl_slist_append(nullptr, "Content-Type: application/json"),
                        "Accept: application/json"),
      curl_slist_free_all);
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer, so body must live until the transfer ends; the size is given
  // apart, so no strlen is needed.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "coilrush");
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 15L);
  // Covers the whole transfer, connecting included, so a timeout under 15 seconds cuts the connect
  // limit short as well.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &received);
  const CURLcode code = curl_easy_perform(handle);
  // An HTTP error status still gives CURLE_OK; this branch is for transfers that broke off, and
  // leaves outcome at NotSent and status at 0.
  if (code != CURLE_OK) {
    result.message = received.tooLarge ? "the server's answer is too large to be one"
                                       : (error[0] != '\0' ? error : curl_easy_strerror(code));
    return result;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  result.status = static_cast<int>(status);
  result.retryAfter = received.retryAfter;
  // With exceptions off, bad JSON gives a discarded value that is no object, so the checks below
  // simply fail.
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
  // A 404 or 429 is Refused; a 503 is NotSent, and so is a 302, since redirects are not followed.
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
