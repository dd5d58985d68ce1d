// What the player's key files need of the system: key_store.cpp does it with POSIX calls,
// key_store_windows.cpp with Windows' own. (PlayerKeyFolder, in key_file.h, is made here
// too: the player's folder is the system's.)
#pragma once

#include <string>
#include <string_view>

// Writes `text` whole to `path`, for the player alone: under a temporary name in the same
// folder, flushed to the disk, then moved over `path`, or, with `keepExisting`, only where
// nothing of that name is there yet ("PATH exists already; it is left as it is"). False
// with `error` set, one line for the player; no temporary file stays behind.
bool WriteKeyFile(const std::string& path, std::string_view text, bool keepExisting,
                  std::string& error);

// The path of the file `name` in `folder`, with the system's separator.
std::string KeyPathIn(const std::string& folder, std::string_view name);
