/*
 * Reads untrusted or hand-written values strictly: a parser gives a value only when the whole text
 * fits its form, and otherwise an empty optional or -1. ParseDate builds on ParseUint32, which
 * builds on IsDecimalDigits, so signs and blanks are refused at the lowest step. ReadRegularFile
 * reports failure through its reason text, and no function here keeps any state.
 */
#include "host/values.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table; ParseDate tests it first.
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool ReadRegularFile(const std::string& path, std::string& text, std::string& reason) {
  // Non-blocking, so that opening a pipe without a writer cannot hang; the type is
  // checked before anything is read.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  // errno is read at once, before another call can change it.
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    reason = std::strerror(EISDIR);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
    // A signal interrupted the read before any data came, so it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
    // Tested after each piece, so text passes the limit by at most one buffer before the read is
    // given up. On failure text may hold part of the file.
    if (text.size() > MaxRegularFileBytes) {
      reason = "larger than 16 MB";
      return false;
    }
  }
}

bool IsDecimalDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> ParseUint32(std::string_view text) {
  if (!IsDecimalDigits(text)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still be too large: 4294967295 passes, 4294967296 gives an out-of-range
  // error.
  if (result != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<CalendarDate> ParseDate(std::string_view text) {
  const std::size_t dash1 = text.find('-');
  if (dash1 == std::string_view::npos) return std::nullopt;
  const std::size_t dash2 = text.find('-', dash1 + 1);
  if (dash2 == std::string_view::npos) return std::nullopt;
  const std::string_view yearText = text.substr(0, dash1);
  const std::string_view monthText = text.substr(dash1 + 1, dash2 - dash1 - 1);
  const std::string_view dayText = text.substr(dash2 + 1);
  // A third dash ends up in dayText, where ParseUint32 refuses it.
  if (yearText.size() != 4 || monthText.size() > 2 || dayText.size() > 2) return std::nullopt;
  const auto year = ParseUint32(yearText);
  const auto month = ParseUint32(monthText);
  const auto day = ParseUint32(dayText);
  if (!year || !month || !day) return std::nullopt;
  // The order matters: the month is known to be in range before DaysInMonth uses it. 2023-02-29
  // fails here, 2024-02-29 passes.
  if (*year < 1980 || *year > 2099 || *month < 1 || *month > 12 || *day < 1 ||
      static_cast<int>(*day) > DaysInMonth(static_cast<int>(*year), static_cast<int>(*month))) {
    return std::nullopt;
  }
  CalendarDate date{};
  date.year = static_cast<std::uint16_t>(*year);
  date.month = static_cast<std::uint16_t>(*month);
  date.day = static_cast<std::uint16_t>(*day);
  date.dayOfWeek = DayOfWeek(date.year, date.month, date.day);
  return date;
}

std::string QuotedText(std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 32 && byte < 127) {
      out += c;
    } else {
      out += "\\x";
      // High half first, always two digits: a newline, byte 10, becomes \x0a.
      out += Hex[byte >> 4];
      out += Hex[byte & 15];
    }
  }
  return out + '"';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
