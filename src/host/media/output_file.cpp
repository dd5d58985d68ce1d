#include "host/media/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/file_system.h"

bool MakeFoldersFor(const std::string& path, std::string& reason) {
  const std::filesystem::path parent = PathOfUtf8(path).parent_path();
  if (parent.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (!error) return true;
  reason = "cannot make the folder " + Utf8OfPath(parent) + ": " + error.message();
  return false;
}

bool WriteAllTo(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::int64_t written = WriteSome(fd, bytes.data(), bytes.size());
    if (written < 0) return false;
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

OutputFile::OutputFile(const std::string& path) : fd_(OpenOutput(path)) {
  if (fd_ < 0) reason_ = std::strerror(errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) CloseFile(fd_);
}

bool OutputFile::Fail() {
  reason_ = std::strerror(errno);
  if (fd_ >= 0) CloseFile(fd_);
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
  if (!CloseFile(fd)) {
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
  int fd = OpenExistingForWriting(path);
  if (fd < 0 && errno == ENOENT) {
    // Exclusive: a file that appeared meanwhile is somebody's, and stays.
    fd = CreateNewFile(path);
    if (fd >= 0) RemoveFile(path);
  }
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  CloseFile(fd);
  return true;
}
