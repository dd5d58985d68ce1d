// A demo's POST with WinHTTP, Windows' own HTTP client: it takes the system's proxy
// settings and its certificate store, as the system's other programs do.
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/world/world_http.h"
#include "pc/utf16_windows.h"

namespace {

// Lets unique_ptr own WinHTTP handles, which are plain void pointers. In PostJson they close in
// reverse order of creation: request, connection, session.
struct InternetHandleClose {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleClose>;

// What went wrong, in words: WinHTTP's own errors have no text in the system's table.
std::string WinHttpError(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection to the server was broken";
    case ERROR_WINHTTP_TIMEOUT:
      return "the server did not answer in time";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server's name is not known";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "only http:// and https:// addresses are taken";
    case ERROR_WINHTTP_INVALID_URL:
      return "the server's address is not one";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's answer is not HTTP";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "the secure connection failed: the server's certificate is not one to trust";
    // Also takes codes that are not WinHTTP's own, such as the one for a body that is too long.
    default:
      return "WinHTTP error " + std::to_string(error) + " (" + SystemMessage(error) + ")";
  }
}

// The milliseconds WinHTTP takes as a time-out, at least 1 (0 would mean no limit).
int Milliseconds(std::chrono::milliseconds time) {
  if (time.count() <= 0) return 1;
  // WinHTTP takes an int, so longer times are capped: 30 days is 2592000000 ms and becomes
  // 2147483647.
  if (time.count() > 0x7fffffff) return 0x7fffffff;
  return static_cast<int>(time.count());
}

}  // namespace

HttpAnswer PostJson(const std::string& url, std::string_view body, std::chrono::seconds timeout) {
  HttpAnswer answer;
  // Fills in the error and returns a copy with `answered` still false. GetLastError is read as the
  // argument, before the handles close on return and could change it. Callers must test `answered`
  // before they use the other fields.
  const auto fail = [&answer](DWORD error) {
    answer.error = WinHttpError(error);
    return answer;
  };
  const std::wstring wideUrl = Utf16(url);
  // Must come before the call below, which takes a length of 0 to mean that it should measure the
  // string itself.
  if (wideUrl.empty()) return fail(ERROR_WINHTTP_INVALID_URL);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for a pointer into `wideUrl` and the part's length,
  // with nothing copied. The parts therefore have no NUL of their own, and `wideUrl` must outlive
  // them.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts)) {
    return fail(GetLastError());
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra part is the query with its question mark: "/demos" and "?x=1" become "/demos?x=1".
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";
  // WinHTTP counts the body in a DWORD; this bound keeps the cast of its size below exact.
  if (body.size() > 0x7fffffff) return fail(ERROR_NOT_ENOUGH_MEMORY);

  const InternetHandle session(WinHttpOpen(L"coilrush", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return fail(GetLastError());
  // Each step has its own time-out; the read below keeps the whole within `timeout`.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The order below is resolve, connect, send, receive. A `timeout` of 60 s gives 15000, 15000,
  // 60000 and 60000 ms; one of 5 s gives 5000 for all four.
  const int connect = Milliseconds(std::min<std::chrono::milliseconds>(ConnectTimeout, timeout));
  const int whole = Milliseconds(timeout);
  WinHttpSetTimeouts(session.get(), connect, connect, whole, whole);
  // This just names the host and port; the network is first used when the request is sent.
  const InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return fail(GetLastError());
  // The secure flag is what turns on TLS; the port alone would not.
  const InternetHandle request(
      WinHttpOpenRequest(connection.get(), L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return fail(GetLastError());
  // The answer of the address asked, as libcurl gives it: a redirect is the server's answer.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  const wchar_t headers[] = L"Content-Type: application/json\r\nAccept: application/json\r\n";
  const DWORD size = static_cast<DWORD>(body.size());
  // The -1 lets WinHTTP measure the headers. Passing `size` both as the data given here and as the
  // total means the whole body goes with this call. The session is synchronous, so the body is
  // needed no longer than this function runs.
  if (!WinHttpSendRequest(request.get(), headers, static_cast<DWORD>(-1),
                          const_cast<char*>(body.data()), size, size, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return fail(GetLastError());
  }

  DWORD status = 0;
  DWORD statusSize = sizeof status;
  // The number flag has WinHTTP convert the status to a DWORD. An error status is no failure here:
  // its body is read like any other.
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                           WINHTTP_NO_HEADER_INDEX)) {
    return fail(GetLastError());
  }
  // The header lines as they came, read as the libcurl version reads them.
  DWORD headerBytes = 0;
  // Called without a buffer, this is expected to fail and leave the needed size in `headerBytes`,
  // so its result is not tested.
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &headerBytes, WINHTTP_NO_HEADER_INDEX);
  // Headers that are missing or too large cost just the retry time, not the answer.
  if (headerBytes > 0 && headerBytes <= MaxAnswerBytes) {
    // The size is in bytes and a wchar_t takes two: 300 bytes make 150 characters, plus one spare
    // for a NUL.
    std::vector<wchar_t> raw(headerBytes / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF,
                            WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &headerBytes,
                            WINHTTP_NO_HEADER_INDEX)) {
      const std::string lines = Utf8(std::wstring_view(raw.data(), headerBytes / sizeof(wchar_t)));
      std::size_t start = 0;
      while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        // A last line without a line feed ends with the text; `start` then passes the end and the
        // loop stops.
        if (end == std::string::npos) end = lines.size();
        const std::string_view value =
            HeaderValue(std::string_view(lines).substr(start, end - start), "retry-after");
        if (!value.empty()) answer.retryAfter = value;
        start = end + 1;
      }
    }
  }

  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &available)) return fail(GetLastError());
    // Nothing available after a successful call means the body is complete.
    if (available == 0) break;
    // Tested before the body grows, so it stays within the limit.
    if (answer.body.size() + available > MaxAnswerBytes) {
      answer.body.clear();
      answer.retryAfter.clear();
      answer.error = "the server's answer is too large to be one";
      return answer;
    }
    // The body grows by what is announced, then shrinks to what came: at 8192 with 4096 available
    // and 1000 read, it ends at 9192.
    const std::size_t at = answer.body.size();
    answer.body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), answer.body.data() + at, available, &read)) {
      return fail(GetLastError());
    }
    answer.body.resize(at + read);
    // A server that sends a little at a time would restart the receive time-out with every read;
    // this check stops it.
    if (std::chrono::steady_clock::now() > deadline) return fail(ERROR_WINHTTP_TIMEOUT);
  }
  answer.answered = true;
  answer.status = static_cast<int>(status);
  return answer;
}
