#include "host/media/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// O_NONBLOCK: a pipe without a reader is refused at once instead of stopping the program.
constexpr int ProbeFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

bool MakeFoldersFor(const std::string& path, std::string& reason) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (!error) return true;
  reason = "cannot make the folder " + parent.string() + ": " + error.message();
  return false;
}

int OpenOutputDescriptor(const std::string& path) {
  // Opened without blocking, so that a pipe with no reader fails (ENXIO) rather than
  // hanging; the writes block as usual.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool WriteAllTo(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

OutputFile::OutputFile(const std::string& path) : fd_(OpenOutputDescriptor(path)) {
  if (fd_ < 0) reason_ = std::strerror(errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::Fail() {
  reason_ = std::strerror(errno);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return false;
}

bool OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return false;
  return WriteAllTo(fd_, bytes) || Fail();
}

bool OutputFile::Close() {
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  // A file system that writes late (NFS, a full disk) reports the failure here.
  if (::close(fd) != 0) {
    reason_ = std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string& reason) {
  OutputFile file(path);
  if (!file.Write(bytes) || !file.Close()) {
    reason = file.Reason();
    return false;
  }
  return true;
}

bool ProbeWritable(const std::string& path, std::string& reason) {
  int fd = ::open(path.c_str(), ProbeFlags);
  if (fd < 0 && errno == ENOENT) {
    // Exclusive: a file that appeared meanwhile is somebody's, and stays.
    fd = ::open(path.c_str(), ProbeFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) ::unlink(path.c_str());
  }
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}
