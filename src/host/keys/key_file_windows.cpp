// The player's key files with Windows' own calls: the folder is %APPDATA%\coilrush, which
// is the user's alone (its rights come from the user's profile), a file is written whole
// under a temporary name, flushed to the disk and moved into place, and a key that must not
// replace another is moved only where no file of that name is.
#include <windows.h>

#include <string_view>

#include "host/file_system.h"
#include "host/game_folder.h"
#include "host/keys/key_file.h"
#include "host/values.h"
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

// A key file's key; `error` names the file.
bool ReadKeyFile(const std::string& path, std::optional<PlayerKey>& key, std::string& error) {
  std::string text, reason;
  if (!ReadRegularFile(path, text, reason)) {
    error = "cannot read " + path + ": " + reason;
    return false;
  }
  key = ParseKeyFile(text, reason);
  if (!key) {
    error = path + " is not a player's key file: " + reason;
    return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  return EntryExists(path);
}

}  // namespace

std::string PlayerKeyFolder(std::string& error) {
  return PlayerFolder(error);
}

bool LoadPlayerKey(const std::string& folder, std::optional<PlayerKey>& key, std::string& error) {
  key.reset();
  const std::string path = folder + "\\" + PlayerKeyFileName;
  if (!Exists(path)) return true;
  return ReadKeyFile(path, key, error);
}

bool PlayerKeyOf(const std::string& folder, PlayerKey& key, bool& made, std::string& error) {
  made = false;
  std::optional<PlayerKey> kept;
  if (!LoadPlayerKey(folder, kept, error)) return false;
  if (kept) {
    key = *kept;
    return true;
  }
  std::optional<PlayerKey> fresh = NewPlayerKey(error);
  if (!fresh) return false;
  std::string reason;
  if (!MakeFolders(folder, true, reason)) {
    error = "cannot make the folder " + folder + ": " + reason;
    return false;
  }
  // Another run making a key at the same time: the first one kept is everyone's.
  if (!WriteKeyFile(folder + "\\" + PlayerKeyFileName, KeyFileText(*fresh), true, error)) {
    if (!LoadPlayerKey(folder, kept, reason) || !kept) return false;
    key = *kept;
    return true;
  }
  key = *fresh;
  made = true;
  return true;
}

bool ExportPlayerKey(const PlayerKey& key, const std::string& path, std::string& error) {
  return WriteKeyFile(path, KeyFileText(key), true, error);
}

bool ImportPlayerKey(const std::string& folder, const std::string& path, PlayerKey& key,
                     std::string& movedTo, std::string& error) {
  movedTo.clear();
  std::optional<PlayerKey> imported;
  if (!ReadKeyFile(path, imported, error)) return false;
  std::optional<PlayerKey> kept;
  if (!LoadPlayerKey(folder, kept, error)) {
    error += "; it is left as it is, and the key file is not taken";
    return false;
  }
  key = *imported;
  if (kept && *kept == *imported) return true;
  std::string reason;
  if (!MakeFolders(folder, true, reason)) {
    error = "cannot make the folder " + folder + ": " + reason;
    return false;
  }
  if (kept) {
    // The key before goes beside it first, under the first name that is free or holds it.
    for (int n = 1; movedTo.empty(); ++n) {
      std::string name = OldPlayerKeyFileName;
      if (n > 1) {
        name += '.';
        name += std::to_string(n);
      }
      const std::string old = folder + "\\" + name;
      std::optional<PlayerKey> there;
      if (Exists(old)) {
        if (n == 100) {
          error = "there are too many old keys in " + folder + " to keep another";
          return false;
        }
        std::string ignored;
        if (ReadKeyFile(old, there, ignored) && there == kept) movedTo = old;
        continue;
      }
      if (!WriteKeyFile(old, KeyFileText(*kept), true, error)) return false;
      movedTo = old;
    }
  }
  return WriteKeyFile(folder + "\\" + PlayerKeyFileName, KeyFileText(*imported), false, error);
}
