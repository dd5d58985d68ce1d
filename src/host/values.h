// What the command line, scripts and demos, and the page's parameters read alike: decimal
// numbers, dates, and the whole text of a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/host.h"

// The largest file ReadRegularFile reads.
inline constexpr std::size_t MaxRegularFileBytes = 16 * 1024 * 1024;

// The whole of a regular file of at most MaxRegularFileBytes, or false with `reason` set
// (the system's words, or what is wrong with the file). A pipe or a device is refused
// without waiting.
bool ReadRegularFile(const std::string& path, std::string& text, std::string& reason);

// "Y-M-D", a real date from 1980-01-01 to 2099-12-31 (the dates a PC clock could hold).
std::optional<CalendarDate> ParseDate(std::string_view text);
// A decimal number that fits 32 bits, digits only.
std::optional<std::uint32_t> ParseUint32(std::string_view text);
// True when the text is one or more decimal digits: a number, though maybe too large.
bool IsDecimalDigits(std::string_view text);

// The text in double quotes, with '"' and '\\' escaped and every byte outside printable
// ASCII as \xHH: one line whatever it holds, read back by hand or by program.
std::string QuotedText(std::string_view text);
// The value of a hex digit of either case, or -1.
int HexDigitValue(char c);
