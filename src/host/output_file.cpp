#include "host/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string CannotWrite(std::string_view what, const std::string& path, int reason) {
  return "cannot write " + std::string(what) + " " + path + ": " + std::strerror(reason);
}

// O_NONBLOCK: a pipe without a reader is refused at once instead of stopping the program.
constexpr int ProbeFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

bool CheckOutputWritable(const std::string& path, std::string_view what, std::string& error) {
  int fd = ::open(path.c_str(), ProbeFlags);
  if (fd < 0 && errno == ENOENT) {
    // Exclusive: a file that appeared meanwhile is somebody's, and stays.
    fd = ::open(path.c_str(), ProbeFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) ::unlink(path.c_str());
  }
  if (fd < 0) {
    error = CannotWrite(what, path, errno);
    return false;
  }
  ::close(fd);
  return true;
}

bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string_view what,
                     std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = CannotWrite(what, path, errno);
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int reason = written < 0 ? errno : ENOSPC;
      ::close(fd);
      error = CannotWrite(what, path, reason);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // A file system that writes late (NFS, a full disk) reports it here.
  if (::close(fd) != 0) {
    error = CannotWrite(what, path, errno);
    return false;
  }
  return true;
}
