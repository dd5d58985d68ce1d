#include "host/keys/key_file.h"

#include <string_view>

#include "host/file_system.h"
#include "host/game_folder.h"
#include "host/keys/key_store.h"
#include "host/values.h"

namespace {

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

}  // namespace

bool LoadPlayerKey(const std::string& folder, std::optional<PlayerKey>& key, std::string& error) {
  key.reset();
  const std::string path = KeyPathIn(folder, PlayerKeyFileName);
  if (!EntryExists(path)) return true;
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
  if (!WriteKeyFile(KeyPathIn(folder, PlayerKeyFileName), KeyFileText(*fresh), true, error)) {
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
      const std::string old = KeyPathIn(folder, name);
      std::optional<PlayerKey> there;
      if (EntryExists(old)) {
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
  return WriteKeyFile(KeyPathIn(folder, PlayerKeyFileName), KeyFileText(*imported), false, error);
}
