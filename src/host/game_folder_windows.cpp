// The player's folder by Windows' rules: the roaming application data, %APPDATA%.
#include <windows.h>

#include <shlobj.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/file_system.h"
#include "host/game_folder.h"
#include "pc/utf16_windows.h"

namespace {

// A path that names its drive or server: C:\... or \\server\share\...
bool IsAbsolute(std::wstring_view path) {
  if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
  return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') &&
         (path[1] == L'\\' || path[1] == L'/');
}

std::wstring RoamingAppData() {
  // The variable first, as programs commonly read it (and as a user can point it elsewhere);
  // the folder the system keeps for it when it is unset or no absolute path.
  if (const wchar_t* variable = _wgetenv(L"APPDATA"); variable != nullptr && IsAbsolute(variable)) {
    return variable;
  }
  wchar_t* known = nullptr;
  std::wstring folder;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &known) == S_OK) {
    folder = known;
  }
  CoTaskMemFree(known);
  return folder;
}

// Where the folders of a path begin: after C:\ or \\server\share\ (which are never made).
std::size_t FirstFolderStart(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return 3;
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
      (path[1] == '\\' || path[1] == '/')) {
    // The server and the share.
    std::size_t end = path.find_first_of("\\/", 2);
    if (end != std::string::npos) end = path.find_first_of("\\/", end + 1);
    return end == std::string::npos ? path.size() : end + 1;
  }
  return (path.starts_with('\\') || path.starts_with('/')) ? 1 : 0;
}

}  // namespace

std::string PlayerFolder(std::string& error) {
  std::wstring folder = RoamingAppData();
  if (folder.empty()) {
    error = "--user-dir needs the folder of the user's application data (APPDATA)";
    return {};
  }
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return Utf8(folder + L"coilrush");
}

bool MakeFolders(const std::string& folder, bool privateToUser, std::string& error) {
  // Each prefix that ends before a separator, then the whole path.
  for (std::size_t end = folder.find_first_of("\\/", FirstFolderStart(folder));;
       end = folder.find_first_of("\\/", end + 1)) {
    const std::string prefix = folder.substr(0, end);
    if (prefix.size() > FirstFolderStart(folder) && !prefix.ends_with('\\') &&
        !prefix.ends_with('/') && !MakeFolder(prefix, privateToUser) && errno != EEXIST) {
      error = std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) return true;
  }
}
