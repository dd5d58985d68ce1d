// The folder the game runs in, for --user-dir and --dir. The game opens its score file in
// the current folder, so main makes the chosen folder current before any host starts.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// The player's data folder by the XDG base directory rules: XDG_DATA_HOME/coilrush when
// XDG_DATA_HOME is an absolute path (a relative or empty one is ignored), else
// HOME/.local/share/coilrush. Empty when HOME is not an absolute path either.
std::string UserDataFolder(std::string_view xdgDataHome, std::string_view home);

// The home folder: HOME, or the user's entry in the password database when HOME is unset
// or empty. Empty when neither is known.
std::string HomeFolder();

// Makes `folder` and every missing folder above it, each new one with `mode` (less the
// umask), as mkdir -p does. False with `error` set to the system's reason.
bool MakeFolders(const std::string& folder, mode_t mode, std::string& error);
