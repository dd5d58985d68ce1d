#include "pc/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "pc/temporary_name.h"

namespace {

ReplaceHook activeHook = nullptr;
bool syncWrites = true;
// The memory files of the run on this thread.
constinit thread_local MemoryFiles* memoryFiles = nullptr;

// Never destroyed: a static object's destructor may still set it at the program's end.
std::string& Folder() {
  static std::string* folder = new std::string;
  return *folder;
}

// Where a plain name of the file layer lies.
std::string PathOf(std::string_view name) {
  if (Folder().empty()) return std::string(name);
  return Folder() + "/" + std::string(name);
}

bool HookAllows(ReplaceStage stage) {
  return activeHook == nullptr || activeHook(stage);
}

// A plain name in the current directory: nothing that could reach another folder.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and tells whether the close (which may report a late write error) worked.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Removes the temporary file unless the rename took it.
class TemporaryName {
 public:
  explicit TemporaryName(std::string name) : name_(std::move(name)) {}
  ~TemporaryName() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  const std::string& Get() const { return name_; }
  void Release() { name_.clear(); }

 private:
  std::string name_;
};

// Writes at `offset`, in one write unless the system takes less.
bool WriteAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

// The directory part of a path, "." when it has none.
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The last part of a path.
std::string_view NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
}

// Removes a leftover that is provably stale: nobody holds its lock (every save holds the
// lock of its temporary file from its creation until the rename) and it has not changed for
// StaleTemporaryAge, which covers a save that has just made its file and not yet locked
// it, and file systems whose locks other machines do not see. The process id in the name
// proves nothing: a save in another pid namespace (a container, a sandbox, another machine
// on a network file system) has ids this process cannot see.
void RemoveIfStale(int folder, const char* entry) {
  Descriptor file(
      ::openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) return;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (std::time(nullptr) - info.st_mtime < StaleTemporaryAge.count()) return;
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return;
  // Still the file that was looked at, not one made under that name meanwhile.
  struct stat now {};
  if (::fstatat(folder, entry, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != info.st_dev ||
      now.st_ino != info.st_ino) {
    return;
  }
  ::unlinkat(folder, entry, 0);
}

// Removes the temporary files that saves killed half-way left next to `target`: regular
// files named as CreateTemporary names them that are provably stale.
void RemoveLeftoverTemporaries(const std::string& target) {
  DIR* folder = ::opendir(DirectoryOf(target).c_str());
  if (folder == nullptr) return;
  const std::string_view name = NameOf(target);
  while (const dirent* entry = ::readdir(folder)) {
    if (temporary_name::IsTemporaryName(entry->d_name, name, INT_MAX))
      RemoveIfStale(::dirfd(folder), entry->d_name);
  }
  ::closedir(folder);
}

// The original's save, for a folder that takes no new file: the file itself is written
// again. It is opened without following a link (the caller has resolved those) and only
// when it is still the file `old` describes. The original emptied the file first, so a
// game killed at that moment left an empty file and lost the whole table; here the new
// content goes over the old from the start, in one write, and is flushed to the disk
// before the file is cut to its length. Until then what follows the new content is the
// old one's tail, which the reader never reaches.
bool RewriteInPlace(const std::string& target, const struct stat& old,
                    std::span<const std::uint8_t> bytes) {
  Descriptor file(
      ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) return false;
  struct stat now {};
  if (::fstat(file.Get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != old.st_dev ||
      now.st_ino != old.st_ino) {
    return false;
  }
  if (!WriteAllAt(file.Get(), bytes, 0)) return false;
  if (::fsync(file.Get()) != 0) return false;
  if (!HookAllows(ReplaceStage::InPlaceWritten)) return false;
  const auto size = static_cast<off_t>(bytes.size());
  if (now.st_size > size) {
    if (::ftruncate(file.Get(), size) != 0) return false;
    if (::fsync(file.Get()) != 0) return false;
  }
  return file.Close();
}

// Opens a new file next to `target` under a name no other file has: O_EXCL, so an
// existing file (or a link planted there) is never written through.
int CreateTemporary(const std::string& target, std::string& tempName) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = target + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
    const int fd =
        ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      // Held until the rename, so that no other save takes the file for a leftover. Where
      // the file system has no locks, its age still keeps it.
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

void SetFileFolder(std::string folder, bool durable) {
  Folder() = std::move(folder);
  syncWrites = durable;
}

void SetMemoryFiles(MemoryFiles* files) {
  memoryFiles = files;
}

bool FileEntryExists(std::string_view name) {
  if (!IsPlainName(name)) return false;
  if (memoryFiles != nullptr) return memoryFiles->contains(name);
  struct stat info {};
  return ::lstat(PathOf(name).c_str(), &info) == 0;
}

FileReader::FileReader(std::string_view name, std::size_t limit) : limit_(limit) {
  if (!IsPlainName(name)) return;
  if (memoryFiles != nullptr) {
    if (const auto entry = memoryFiles->find(name); entry != memoryFiles->end()) {
      memory_ = &entry->second;
    }
    return;
  }
  // Non-blocking, so that a pipe of that name cannot hang the game at the open.
  const int fd = ::open(PathOf(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileReader::Refill() {
  if (memory_ != nullptr) {
    // Handed out through the same buffer, so the limit holds alike.
    const std::size_t end = std::min(memory_->size(), limit_);
    if (consumed_ >= end) return false;
    const std::size_t left = end - consumed_;
    const std::size_t take = std::min(buffer_.size(), left);
    std::copy_n(memory_->data() + consumed_, take, buffer_.begin());
    next_ = 0;
    filled_ = take;
    consumed_ += take;
    return true;
  }
  if (fd_ < 0 || consumed_ >= limit_) return false;
  const std::size_t want = std::min(buffer_.size(), limit_ - consumed_);
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    next_ = 0;
    filled_ = static_cast<std::size_t>(got);
    consumed_ += filled_;
    return true;
  }
}

int FileReader::ReadByte() {
  if (next_ == filled_ && !Refill()) return -1;
  return buffer_[next_++];
}

bool ReplaceFileContent(std::string_view name, std::span<const std::uint8_t> bytes) {
  if (!IsPlainName(name)) return false;
  if (memoryFiles != nullptr) {
    (*memoryFiles)[std::string(name)].assign(bytes.begin(), bytes.end());
    return true;
  }
  std::string target = PathOf(name);

  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (exists && S_ISLNK(old.st_mode)) {
    // A link is written through, as opening it would have done: the new file goes next to
    // the file it points to, and the link stays.
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (resolved == nullptr) return false;
    target = resolved;
    std::free(resolved);
    if (::stat(target.c_str(), &old) != 0) return false;
  }
  if (exists) {
    if (!S_ISREG(old.st_mode)) return false;
    // A file without write permission stays as it is. The permission bits are looked at
    // too, so that a read-only file is kept even for a user whom access() lets through.
    if (::access(target.c_str(), W_OK) != 0) return false;
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  }

  RemoveLeftoverTemporaries(target);
  std::string tempPath;
  Descriptor file(CreateTemporary(target, tempPath));
  if (file.Get() < 0) {
    // A folder that takes no new file but holds a writable one: save as the original did.
    // A full disk is no such case; the old file is safer left as it is.
    if (exists && (errno == EACCES || errno == EPERM)) return RewriteInPlace(target, old, bytes);
    return false;
  }
  TemporaryName temp(tempPath);
  // The lock of the temporary file lasts while either descriptor is open: this one stays
  // open past the rename, the other is closed before it to see a late write error.
  const Descriptor lockHolder(::dup(file.Get()));
  if (exists) {
    // The replacement keeps the old file's permissions and, where allowed, its owner.
    if (::fchmod(file.Get(), old.st_mode & 07777) != 0) return false;
    if (::fchown(file.Get(), old.st_uid, old.st_gid) != 0) {
      // Not allowed to give the file away: it stays ours, which is no reason to fail.
    }
  }
  if (!HookAllows(ReplaceStage::TemporaryOpened)) return false;

  const std::size_t half = bytes.size() / 2;
  if (!WriteAllAt(file.Get(), bytes.first(half), 0)) return false;
  if (!HookAllows(ReplaceStage::HalfWritten)) return false;
  if (!WriteAllAt(file.Get(), bytes.subspan(half), static_cast<off_t>(half))) return false;
  if (syncWrites && ::fsync(file.Get()) != 0) return false;
  if (!file.Close()) return false;
  if (!HookAllows(ReplaceStage::BeforeRename)) return false;

  if (::rename(temp.Get().c_str(), target.c_str()) != 0) {
    // The new content was complete: only something else meddling with the folder (its
    // temporary file taken away, the folder made read-only meanwhile) gets here.
    std::fprintf(stderr, "coilrush: %s could not be saved: renaming %s over it failed: %s\n",
                 target.c_str(), temp.Get().c_str(), std::strerror(errno));
    return false;
  }
  temp.Release();
  if (!syncWrites) return true;
  // Makes the rename itself durable; the file is already complete either way.
  const int dir = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

FileLock::FileLock(std::string_view name, std::chrono::milliseconds patience) {
  // Files in memory belong to one run alone: there is nobody to lock them against.
  if (!IsPlainName(name) || memoryFiles != nullptr) return;
  const std::string path = PathOf(name);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Only a regular file is opened: opening a device for writing may do things.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
    Descriptor file(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) return;
    struct stat opened {};
    if (::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return;
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
      // A holder that replaced the file by renaming a new one over it has left the lock
      // of a file that is no longer there: then the new one is locked instead.
      struct stat now {};
      if (::stat(path.c_str(), &now) != 0) return;
      if (now.st_dev == opened.st_dev && now.st_ino == opened.st_ino) {
        lock_ = file.Release();
        return;
      }
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      return;  // a file system without locks
    }
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FileLock::~FileLock() {
  if (lock_ >= 0) ::close(static_cast<int>(lock_));
}

void SetReplaceHook(ReplaceHook hook) {
  activeHook = hook;
}
