/*
 * Turns audit entries into lines of text and back, and keeps them in a file that is only appended
 * to. AppendAuditLine formats an entry with AuditLine, writes it with its line end and syncs it
 * before reporting success. ReadAuditFile splits the file at line ends and passes the lines to
 * ParseAuditLine, which leaves the quoted argument to Unquoted. The line end marks a complete
 * entry, so text after the last one is ignored.
 */
#include "host/server/audit_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/values.h"

namespace {

std::optional<std::string> Unquoted(std::string_view text) {
  // The length test also stops a lone quote from counting as both the opening and the closing one.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') return std::nullopt;
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash with nothing after it had escaped what was taken for the closing quote, so the
    // text is not complete.
    if (++i == text.size()) return std::nullopt;
    if (text[i] == '"' || text[i] == '\\') {
      out += text[i];
    } else if (text[i] == 'x' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
               HexDigitValue(text[i + 2]) >= 0) {
      // Two hex digits make one byte: \x41 gives 4 * 16 + 1 = 65, the letter A.
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0) {
      // A signal before any byte was written is no failure; a short write goes round again with
      // what is left.
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

std::string AuditLine(const AuditEntry& entry) {
  const auto when = static_cast<std::time_t>(entry.time);
  std::tm utc{};
  gmtime_r(&when, &utc);
  char time[32];
  std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(time) + " " + entry.action + " " + QuotedText(entry.argument);
}

std::optional<AuditEntry> ParseAuditLine(std::string_view line) {
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  // Only the first two blanks separate fields; later ones belong to the argument.
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string time(line.substr(0, first));
  std::tm utc{};
  const char* end = ::strptime(time.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  if (end == nullptr || *end != '\0') return std::nullopt;
  AuditEntry entry;
  // Reads the fields as UTC, matching gmtime_r in AuditLine; mktime would shift them by the local
  // time zone.
  entry.time = static_cast<std::int64_t>(::timegm(&utc));
  entry.action = std::string(line.substr(first + 1, second - first - 1));
  if (entry.action.empty()) return std::nullopt;
  const std::optional<std::string> argument = Unquoted(line.substr(second + 1));
  if (!argument) return std::nullopt;
  entry.argument = *argument;
  return entry;
}

bool AppendAuditLine(const std::string& path, const AuditEntry& entry, std::string& error) {
  // O_NOFOLLOW makes the open fail when the path itself is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const bool ok = WriteAll(fd, AuditLine(entry) + "\n") && ::fsync(fd) == 0;
  // Read before the close, which may change errno.
  if (!ok) error = std::strerror(errno);
  ::close(fd);
  return ok;
}

std::vector<AuditEntry> ReadAuditFile(const std::string& path) {
  std::vector<AuditEntry> entries;
  struct stat info {};
  // Only a missing file counts as an empty log. Other lstat failures go on to ReadRegularFile, so
  // that they are reported and not taken for no entries.
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return entries;
  std::string text, reason;
  if (!ReadRegularFile(path, text, reason)) {
    throw StorageError("the audit log " + path + ": " + reason);
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // torn by a crash while it was written
    if (std::optional<AuditEntry> entry = ParseAuditLine(rest.substr(0, end))) {
      entries.push_back(std::move(*entry));
    }
    rest.remove_prefix(end + 1);
  }
  return entries;
}
