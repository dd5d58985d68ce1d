// The small file layer the score file goes through: names in the current directory only.
// Called by the Hall of Fame code. Every failure is reported as a result, never thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// True when the current directory holds an entry of that name, of any kind.
bool FileEntryExists(std::string_view name);

// (The reading side, a bounded byte reader, is added by the score-file work.)

// Replaces the file's content with `bytes` so that the file is always either the old
// content or the new one: written to a temporary file in the same directory, then renamed
// over it. False, with nothing changed, when it cannot be written (a read-only file, a
// read-only or full directory).
bool ReplaceFileContent(std::string_view name, std::span<const std::uint8_t> bytes);
