// The player's key kept in the player's folder as the file `key` (readable by the player
// only), and moved to another machine as a key file of the same form. Every file is
// written whole under a temporary name and renamed into place, so that a crash leaves the
// old file or the new one, never a part. Messages are one line for the player.
#pragma once

#include <optional>
#include <string>

#include "host/keys/player_key.h"

inline constexpr const char* PlayerKeyFileName = "key";
inline constexpr const char* OldPlayerKeyFileName = "key.old";

// The player's folder the key lives in: $XDG_DATA_HOME/coilrush, else
// ~/.local/share/coilrush (--user-dir's folder). Empty with `error` set when neither is
// known.
std::string PlayerKeyFolder(std::string& error);

// The key kept in `folder`: false with `error` set when the file is there but cannot be
// read or is damaged; true with `key` empty when there is none.
bool LoadPlayerKey(const std::string& folder, std::optional<PlayerKey>& key, std::string& error);

// The kept key, or a new one made and kept (the folder made, 0700, when missing) when
// there is none; `made` says which.
bool PlayerKeyOf(const std::string& folder, PlayerKey& key, bool& made, std::string& error);

// Writes `key` to `path` as a key file with mode 0600; refuses a path that exists.
bool ExportPlayerKey(const PlayerKey& key, const std::string& path, std::string& error);

// Reads the key file at `path` and keeps its key in `folder`. A damaged file is refused
// and the kept key stays as it was. A different key kept before is first written beside
// it as key.old (or key.old.2, ... when that holds yet another key), whose name
// `movedTo` then gives.
bool ImportPlayerKey(const std::string& folder, const std::string& path, PlayerKey& key,
                     std::string& movedTo, std::string& error);
