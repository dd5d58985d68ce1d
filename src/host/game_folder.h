// The folder the game runs in, for --user-dir and --dir. The game opens its score file in
// the current folder, so main makes the chosen folder current before any host starts.
// game_folder.cpp keeps the player's folder by POSIX systems' rules, game_folder_windows.cpp
// by Windows' own.
#pragma once

#include <string>
#include <string_view>

// The player's own folder, for --user-dir: on POSIX systems UserDataFolder of
// XDG_DATA_HOME and HomeFolder(); on Windows %APPDATA%\coilrush, in the user's roaming
// application data. Empty with `error` set (one line, no program name) when it cannot be
// told.
std::string PlayerFolder(std::string& error);

// The player's data folder by the XDG base directory rules: XDG_DATA_HOME/coilrush when
// XDG_DATA_HOME is an absolute path (a relative or empty one is ignored), else
// HOME/.local/share/coilrush. Empty when HOME is not an absolute path either.
std::string UserDataFolder(std::string_view xdgDataHome, std::string_view home);

// The home folder: HOME, or the user's entry in the password database when HOME is unset
// or empty. Empty when neither is known.
std::string HomeFolder();

// Makes `folder` and every missing folder above it, as mkdir -p does; `privateToUser`: each
// new one for the user alone (as MakeFolder in host/file_system.h). False with `error` set
// to the system's reason.
bool MakeFolders(const std::string& folder, bool privateToUser, std::string& error);
