/*
 * Writes log lines to standard error and escapes text for them; LogLine itself escapes nothing, so
 * callers pass foreign text through LogSafe first.
 */
#include "host/server/server_log.h"

#include <cstdio>
#include <mutex>

void LogLine(std::string_view text) {
  static std::mutex mutex;
  std::string line = "coilrush-server: ";
  line += text;
  line += '\n';
  const std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string LogSafe(std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5c, so an escape can't be confused with literal text.
    if (byte >= 32 && byte < 127 && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += Hex[byte >> 4];
      out += Hex[byte & 15];
    }
  }
  return out;
}
