// The key files' calls on the system, with POSIX calls.
#include "host/keys/key_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/game_folder.h"
#include "host/keys/key_file.h"

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

// Gives "." for "key", "/" for "/key" and "/a" for "/a/key", so the temporary file's path can be
// built for a bare name and for one in the root as well.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// write may take fewer bytes than asked, so each round drops what was taken and goes on with the
// rest. On false, errno tells the caller why.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that takes nothing sets no errno, and trying again could loop forever, so it is
    // reported as a full disk.
    if (wrote == 0) {
      errno = ENOSPC;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Syncing a file does not cover its name in the folder, so the folder is synced too. Failures are
// passed over: by then the new file is already in place.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// Written whole to `path` with mode 0600: under a temporary name in the same folder,
// synced, then renamed over `path`, or, with `keepExisting`, linked to `path` only where
// nothing is there yet.
bool WriteKeyFile(const std::string& path, std::string_view text, bool keepExisting,
                  std::string& error) {
  // The same folder means the same file system, which both link and rename need. mkstemp writes
  // the chosen name over the X's, so `temp` is the real path afterwards.
  std::string temp = FolderOf(path) + "/.coilrush-key-XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600 whatever the umask
  if (fd < 0) {
    error = "cannot write " + path + ": " + Reason(errno);
    return false;
  }
  const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  // Kept at once, because close and unlink may set errno anew.
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temp.c_str());
    error = "cannot write " + path + ": " + Reason(written ? errno : writeError);
    return false;
  }
  bool placed = false;
  if (keepExisting) {
    // link fails with EEXIST where rename would replace, so looking for an old file and placing
    // the new one are a single step that no other process can come between.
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

std::string KeyPathIn(const std::string& folder, std::string_view name) {
  return folder + "/" + std::string(name);
}
