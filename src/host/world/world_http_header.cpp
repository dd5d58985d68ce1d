/*
 * Picks one header's value out of a raw line, for both the libcurl and the WinHTTP client.
 */
#include <string_view>

#include "host/world/world_http.h"

std::string_view HeaderValue(std::string_view line, std::string_view name) {
  // The size test makes the index valid, and the colon test rejects longer names that merely begin
  // with `name`.
  if (line.size() <= name.size() || line[name.size()] != ':') return {};
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = line[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const char wanted =
        name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (lower != wanted) return {};
  }
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                            value.back() == '\t')) {
    value.remove_suffix(1);
  }
  // A view into `line`: "Retry-After: 120\r\n" gives "120".
  return value;
}
