// The player's key files with Windows' own calls: the folder is %APPDATA%\coilrush, which
// is the user's alone (its rights come from the user's profile), a file is written whole
// under a temporary name, flushed to the disk and moved into place, and a key that must not
// replace another is moved only where no file of that name is.
#include <windows.h>

#include <string_view>

#include "host/file_system.h"
#include "host/game_folder.h"
#include "host/keys/key_file.h"
#include "host/keys/key_store.h"
#include "pc/utf16_windows.h"

namespace {

struct HandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 || (slash == 2 && path[1] == ':') ? slash + 1 : slash);
}

// A new file `temp` in the folder of `path`, written whole and flushed; false with `error`.
bool WriteTemporary(const std::string& path, std::string_view text, std::wstring& temp,
                    std::string& error) {
  const std::wstring folder = Utf16(FolderOf(path));
  for (unsigned n = 0;; ++n) {
    temp = folder + L"\\.coilrush-key-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(n);
    const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD reason = GetLastError();
      if (reason == ERROR_FILE_EXISTS && n < 1000) continue;
      error = "cannot write " + path + ": " + SystemMessage(reason);
      return false;
    }
    DWORD wrote = 0;
    const bool written =
        text.size() < 0x7fffffff &&
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
        wrote == text.size() && FlushFileBuffers(file);
    const DWORD reason = GetLastError();
    CloseHandle(file);
    if (!written) {
      DeleteFileW(temp.c_str());
      error = "cannot write " + path + ": " + SystemMessage(reason);
      return false;
    }
    return true;
  }
}

}  // namespace

// Writes `text` whole to `path`: under a temporary name in the same folder, flushed, then
// moved over `path`, or, with `keepExisting`, only where nothing is there yet.
bool WriteKeyFile(const std::string& path, std::string_view text, bool keepExisting,
                  std::string& error) {
  std::wstring temp;
  if (!WriteTemporary(path, text, temp, error)) return false;
  const std::wstring target = Utf16(path);
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (keepExisting ? 0 : MOVEFILE_REPLACE_EXISTING);
  if (target.empty() || !MoveFileExW(temp.c_str(), target.c_str(), flags)) {
    const DWORD reason = GetLastError();
    DeleteFileW(temp.c_str());
    error = keepExisting && (reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS)
                ? path + " exists already; it is left as it is"
                : "cannot write " + path + ": " + SystemMessage(reason);
    return false;
  }
  return true;
}

std::string PlayerKeyFolder(std::string& error) {
  return PlayerFolder(error);
}

std::string KeyPathIn(const std::string& folder, std::string_view name) {
  return folder + "\\" + std::string(name);
}
