// The names of the temporary files a save makes beside the file it replaces:
// NAME.<process>.<n>.tmp, the numbers as std::to_string writes them.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace temporary_name {

// A number as std::to_string writes it: digits, no leading zero (but "0" itself).
inline std::optional<unsigned long> CanonicalNumber(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  unsigned long value = 0;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// True for a name of that form next to the file `name`, with a process number from 1 to
// `largestProcess` (the largest the system gives).
inline bool IsTemporaryName(std::string_view entry, std::string_view name,
                            unsigned long largestProcess) {
  constexpr std::string_view Suffix = ".tmp";
  if (entry.size() <= name.size() + 1 + Suffix.size() || !entry.starts_with(name) ||
      entry[name.size()] != '.' || !entry.ends_with(Suffix)) {
    return false;
  }
  const std::string_view middle =
      entry.substr(name.size() + 1, entry.size() - name.size() - 1 - Suffix.size());
  const std::size_t dot = middle.find('.');
  if (dot == std::string_view::npos) return false;
  const auto process = CanonicalNumber(middle.substr(0, dot));
  const auto count = CanonicalNumber(middle.substr(dot + 1));
  return process && count && *process != 0 && *process <= largestProcess;
}

}  // namespace temporary_name
