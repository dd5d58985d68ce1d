/*
 * Wraps POSIX file and folder calls so that callers see descriptors, booleans and strings. The
 * opening functions return a descriptor the caller owns, to be used with the read, write and
 * resize calls and then given to CloseFile. Failure shows as -1 or false with the reason left in
 * errno, but the folder listing and the temporary folder lookup hide it behind an empty list or a
 * default.
 */
#include "host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace {

// O_NONBLOCK: a pipe without a reader is refused at once instead of stopping the program.
constexpr int ProbeFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

int OpenOutput(const std::string& path) {
  // Opened without blocking, so that a pipe with no reader fails (ENXIO) rather than
  // hanging; the writes block as usual.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // close() may overwrite errno, so the fcntl error is kept across it for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int OpenExistingForWriting(const std::string& path) {
  // Without O_CREAT or O_TRUNC a missing file is an error and an existing one keeps its content.
  return ::open(path.c_str(), ProbeFlags);
}

int CreateNewFile(const std::string& path) {
  // O_EXCL makes this fail with EEXIST when the name is taken, even by a dangling link.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

int OpenRegularFile(const std::string& path) {
  // Non-blocking, so that opening a pipe without a writer cannot hang; the type is
  // checked before anything is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fd;
  struct stat info {};
  int error = 0;
  // Asks about the open descriptor, not the path, so the answer holds even if the name is replaced
  // meanwhile.
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    error = ENODEV;
  } else {
    return fd;  // O_NONBLOCK changes nothing for a regular file
  }
  ::close(fd);
  errno = error;
  return -1;
}

// May return fewer bytes than asked; 0 means the end of the file. Only an interrupted call is
// retried.
std::int64_t ReadSome(int fd, void* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// A short count is possible, so a caller with more to write must go on from there.
std::int64_t WriteSome(int fd, const void* data, std::size_t size) {
  for (;;) {
    const ssize_t written = ::write(fd, data, size);
    if (written >= 0 || errno != EINTR) return written;
  }
}

bool CloseFile(int fd) {
  return ::close(fd) == 0;
}

bool ResizeFile(int fd, std::int64_t size) {
  // ftruncate leaves the file position alone: cut from 100 bytes to 40, the next write would still
  // land at 100 and leave a gap of zeros.
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
         ::lseek(fd, static_cast<off_t>(size), SEEK_SET) >= 0;
}

bool EntryExists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a dangling link counts as an entry.
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsRegularFileEntry(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a folder counts as one.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> FolderEntryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool MakeFolder(const std::string& path, bool privateToUser) {
  return ::mkdir(path.c_str(), privateToUser ? 0700 : 0777) == 0;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool RenameEntry(const std::string& from, const std::string& to) {
  // An existing file at the target is replaced in one step; a move to another file system fails.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool EnterFolder(const std::string& path) {
  return ::chdir(path.c_str()) == 0;
}

std::string TemporaryFilesFolder() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  return error ? "/tmp" : base.string();
}

bool MakeUniqueFolder(const std::string& base, std::string_view stem, std::string& path) {
  std::string templ = (std::filesystem::path(base) / (std::string(stem) + "XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, hence the writable string; `path` changes only on
  // success.
  if (::mkdtemp(templ.data()) == nullptr) return false;
  path = templ;
  return true;
}

std::filesystem::path PathOfUtf8(std::string_view utf8) {
  return std::filesystem::path(utf8);
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  return path.string();
}

std::tm LocalTime(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return local;
}
