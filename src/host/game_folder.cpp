/*
 * Works out the player's data folder from the environment, with the password database as a
 * fallback for the home folder, and separately creates a folder path level by level. Working out
 * the path creates nothing on disk.
 */
#include "host/game_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/file_system.h"

std::string PlayerFolder(std::string& error) {
  const char* xdgDataHome = std::getenv("XDG_DATA_HOME");
  std::string folder = UserDataFolder(xdgDataHome != nullptr ? xdgDataHome : "", HomeFolder());
  if (folder.empty()) error = "--user-dir needs XDG_DATA_HOME or HOME as an absolute path";
  return folder;
}

std::string UserDataFolder(std::string_view xdgDataHome, std::string_view home) {
  if (xdgDataHome.starts_with('/')) return std::string(xdgDataHome) + "/coilrush";
  if (home.starts_with('/')) {
    std::string folder(home);
    // A home of "/" thus gives "/.local/share/coilrush", with no doubled slash.
    if (!folder.ends_with('/')) folder += '/';
    return folder + ".local/share/coilrush";
  }
  return {};
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit, hence the fixed size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  // pw_dir points into `buffer`, so the text is copied out before the buffer goes.
  return found->pw_dir;
}

bool MakeFolders(const std::string& folder, bool privateToUser, std::string& error) {
  // Each prefix that ends before a slash, then the whole path.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string prefix = folder.substr(0, end);
    // "/a//b" makes "/a", passes over "/a/", then makes "/a//b"; a level already there is no
    // failure.
    if (!prefix.empty() && !prefix.ends_with('/') && !MakeFolder(prefix, privateToUser) &&
        errno != EEXIST) {
      error = std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) return true;
  }
}
