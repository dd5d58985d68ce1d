/*
 * Sends one JSON body with a blocking libcurl transfer and gathers the answer through two
 * callbacks. PostJson hands both the same Received on its stack, which they fill while
 * curl_easy_perform runs. The answer counts as answered once the transfer ends without error;
 * otherwise it carries just a text saying why.
 */
#include "host/world/world_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

struct Received {
  std::string body;
  std::string retryAfter;
  bool tooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t bytes = size * count;
  // The sum is tested before appending, so an answer of exactly 1048576 bytes still passes and one
  // byte more does not.
  if (received->body.size() + bytes > MaxAnswerBytes) {
    received->tooLarge = true;
    // libcurl takes a count other than the one it passed as a write error, so `tooLarge` has to
    // record the real reason.
    return 0;  // ends the transfer
  }
  received->body.append(data, bytes);
  return bytes;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t bytes = size * count;
  // Header lines arrive one at a time and without a NUL, hence the explicit length. The status
  // line comes here too and yields an empty value.
  const std::string_view value = HeaderValue(std::string_view(data, bytes), "retry-after");
  if (!value.empty()) received->retryAfter = value;
  return bytes;
}

// libcurl's global set-up, once, before the first use from any thread.
void StartCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpAnswer PostJson(const std::string& url, std::string_view body, std::chrono::seconds timeout) {
  HttpAnswer answer;
  StartCurl();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 curl_easy_cleanup);
  if (!curl) {
    answer.error = "libcurl could not start";
    return answer;
  }
  Received received;
  char error[CURL_ERROR_SIZE] = {};
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(curl_slist_append(nullptr, "Content-Type: application/json"),
                        "Accept: application/json"),
      curl_slist_free_all);
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so `body` must stay alive until the transfer is
  // over. The size set next lets it hold NULs.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "coilrush");
  // Without this libcurl would also take its other schemes, such as file.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(ConnectTimeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &received);
  const CURLcode code = curl_easy_perform(handle);
  // An HTTP error status such as 404 is still CURLE_OK here and goes on as an answer.
  if (code != CURLE_OK) {
    answer.error = received.tooLarge ? "the server's answer is too large to be one"
                                     : (error[0] != '\0' ? error : curl_easy_strerror(code));
    return answer;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  answer.answered = true;
  answer.status = static_cast<int>(status);
  answer.body = std::move(received.body);
  answer.retryAfter = std::move(received.retryAfter);
  return answer;
}
