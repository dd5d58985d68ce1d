// One HTTP or HTTPS POST of a JSON body and the server's answer: what sending a demo to a
// world Hall of Fame server needs of the network. world_http.cpp does it with libcurl,
// world_http_windows.cpp with Windows' own WinHTTP.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// An answer is a few kilobytes; more is no answer of a Hall of Fame server.
inline constexpr std::size_t MaxAnswerBytes = 1024 * 1024;
// How long the connection may take to open, within the whole request's time.
inline constexpr std::chrono::seconds ConnectTimeout{15};

struct HttpAnswer {
  bool answered = false;   // false: no answer; `error` says why in words
  int status = 0;          // the HTTP status of the answer
  std::string body;        // at most MaxAnswerBytes
  std::string retryAfter;  // the Retry-After header's value, blanks trimmed
  std::string error;
};

// POSTs `body` to `url` (http:// or https:// only) as application/json, accepting JSON,
// with the user agent "coilrush", and waits at most `timeout` for the whole answer. An
// answer larger than MaxAnswerBytes is no answer.
HttpAnswer PostJson(const std::string& url, std::string_view body, std::chrono::seconds timeout);

// The value of a header line "Name: value" (its end of line and the blanks around the value
// trimmed), when the line's name is `name` in any case; empty otherwise.
std::string_view HeaderValue(std::string_view line, std::string_view name);
