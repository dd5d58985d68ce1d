/*
 * Keeps a player's key as a file in the player's data folder and brings keys in and out of it.
 * Reads go through ReadKeyFile, which parses the text and puts the path into the error; writes go
 * through WriteKeyFile, which fills a temporary file and only then gives it the final name.
 * PlayerKeyOf loads the kept key or makes one, and ImportPlayerKey stores the current key under an
 * old name before replacing it. Functions that return bool report failure as false with a message
 * in `error`.
 */
#include "host/keys/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/game_folder.h"
#include "host/values.h"

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

// "/a/b/key" gives "/a/b", "/key" gives "/", and a bare "key" gives ".", the current folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0) {
      // A signal arrived before anything was written; the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // No progress and no errno: the loop would spin forever, so it ends with a reason the caller
    // can print.
    if (wrote == 0) {
      errno = ENOSPC;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Makes the new directory entry itself last through a crash, which syncing the file alone does not
// promise. Best effort: a failure here is not reported.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes `text` whole to `path` with mode 0600: under a temporary name in the same folder,
// synced, then renamed over `path`, or, with `keepExisting`, linked to `path` only where
// nothing is there yet.
bool WriteKeyFile(const std::string& path, std::string_view text, bool keepExisting,
                  std::string& error) {
  // The same folder means the same file system, which both link and rename need. mkstemp
  // overwrites the X's in place, so `temp` then holds the real name.
  std::string temp = FolderOf(path) + "/.coilrush-key-XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600 whatever the umask
  if (fd < 0) {
    error = "cannot write " + path + ": " + Reason(errno);
    return false;
  }
  // The data is synced before the file gets its final name, so a crash cannot leave that name on a
  // half-written key.
  const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temp.c_str());
    error = "cannot write " + path + ": " + Reason(written ? errno : writeError);
    return false;
  }
  bool placed = false;
  if (keepExisting) {
    // link fails with EEXIST when the name is taken, so check and placement are one step; rename
    // would silently replace the file.
    placed = ::link(temp.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (!placed) {
      error = linkError == EEXIST ? path + " exists already; it is left as it is"
                                  : "cannot write " + path + ": " + Reason(linkError);
      return false;
    }
  } else {
    placed = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!placed) {
      error = "cannot write " + path + ": " + Reason(errno);
      ::unlink(temp.c_str());
      return false;
    }
  }
  SyncFolder(FolderOf(path));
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

// lstat does not follow links, so a dangling symbolic link counts as existing, just as it does for
// link().
bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string PlayerKeyFolder(std::string& error) {
  const char* xdgDataHome = std::getenv("XDG_DATA_HOME");
  std::string folder = UserDataFolder(xdgDataHome != nullptr ? xdgDataHome : "", HomeFolder());
  if (folder.empty()) {
    error =
        "the player's key lives in the player's folder, which needs XDG_DATA_HOME or HOME "
        "as an absolute path";
  }
  return folder;
}

// True with an empty `key` means no key is kept yet; false means a file is there but could not be
// read or parsed. Callers must tell these apart.
bool LoadPlayerKey(const std::string& folder, std::optional<PlayerKey>& key, std::string& error) {
  key.reset();
  const std::string path = folder + "/" + PlayerKeyFileName;
  if (!Exists(path)) return true;
  return ReadKeyFile(path, key, error);
}

bool PlayerKeyOf(const std::string& folder, PlayerKey& key, bool& made, std::string& error) {
  made = false;
  std::optional<PlayerKey> kept;
  // An unreadable key file ends here, so a new key never takes its place.
  if (!LoadPlayerKey(folder, kept, error)) return false;
  if (kept) {
    key = *kept;
    return true;
  }
  std::optional<PlayerKey> fresh = NewPlayerKey(error);
  if (!fresh) return false;
  std::string reason;
  if (!MakeFolders(folder, 0700, reason)) {
    error = "cannot make the folder " + folder + ": " + reason;
    return false;
  }
  // Another run making a key at the same time: the first one kept is everyone's.
  if (!WriteKeyFile(folder + "/" + PlayerKeyFileName, KeyFileText(*fresh), true, error)) {
    // The reload writes its message to `reason`, so if no key turns up, `error` still tells why
    // the write failed.
    if (!LoadPlayerKey(folder, kept, reason) || !kept) return false;
    key = *kept;
    return true;
  }
  key = *fresh;
  made = true;
  return true;
}

// An existing file at `path` is never overwritten; the export fails instead.
bool ExportPlayerKey(const PlayerKey& key, const std::string& path, std::string& error) {
  return WriteKeyFile(path, KeyFileText(key), true, error);
}

bool ImportPlayerKey(const std::string& folder, const std::string& path, PlayerKey& key,
                     std::string& movedTo, std::string& error) {
  movedTo.clear();
  std::optional<PlayerKey> imported;
  // The new key is read before anything is touched, so a bad file changes nothing.
  if (!ReadKeyFile(path, imported, error)) return false;
  std::optional<PlayerKey> kept;
  if (!LoadPlayerKey(folder, kept, error)) {
    error += "; it is left as it is, and the key file is not taken";
    return false;
  }
  key = *imported;
  // The same key again: nothing is written and `movedTo` stays empty.
  if (kept && *kept == *imported) return true;
  std::string reason;
  if (!MakeFolders(folder, 0700, reason)) {
    error = "cannot make the folder " + folder + ": " + reason;
    return false;
  }
  if (kept) {
    // The key before goes beside it first, under the first name that is free or holds it.
    for (int n = 1; movedTo.empty(); ++n) {
      const std::string name =
          std::string(OldPlayerKeyFileName) + (n == 1 ? "" : "." + std::to_string(n));
      const std::string old = folder + "/" + name;
      std::optional<PlayerKey> there;
      if (Exists(old)) {
        // The names run NAME, NAME.2, up to NAME.100; if the last is taken too, the import stops
        // with the current key still in place.
        if (n == 100) {
          error = "there are too many old keys in " + folder + " to keep another";
          return false;
        }
        std::string ignored;
        // A copy left by an earlier import is reused, so repeating an import adds no duplicates. A
        // file that cannot be read counts as taken and is passed over.
        if (ReadKeyFile(old, there, ignored) && there == kept) movedTo = old;
        continue;
      }
      if (!WriteKeyFile(old, KeyFileText(*kept), true, error)) return false;
      movedTo = old;
    }
  }
  // Reached only once the previous key, if any, has its copy; this write may therefore replace the
  // file.
  return WriteKeyFile(folder + "/" + PlayerKeyFileName, KeyFileText(*imported), false, error);
}
