// The host's calls on files and folders with Windows' own: names go to the system as
// UTF-16, descriptors are the C library's in binary mode, and a failure sets errno as the C
// library would, so that the messages read as on any system.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>
#include <system_error>

#include "host/file_system.h"
#include "pc/utf16_windows.h"

namespace {

// errno for a Windows error code.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

bool Fail() {
  errno = ErrnoOf(GetLastError());
  return false;
}

// errno for a path that failed, told as POSIX systems tell it: a name longer than a file
// system takes (ENAMETOOLONG), a file where a folder of the path should be (ENOTDIR), and
// for a file to open, a folder of that name (EISDIR).
int ErrnoOfPath(const std::wstring& path, DWORD error, bool opening) {
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return EEXIST;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (opening && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find_first_of(L"\\/", start), path.size());
    if (end - start > 255) return ENAMETOOLONG;
    start = end + 1;
  }
  if (error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) {
    // The nearest part of the path that is there says which.
    for (std::size_t end = path.find_last_of(L"\\/"); end != std::wstring::npos && end > 0;
         end = path.find_last_of(L"\\/", end - 1)) {
      const DWORD above = GetFileAttributesW(path.substr(0, end).c_str());
      if (above != INVALID_FILE_ATTRIBUTES) {
        return (above & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ENOENT : ENOTDIR;
      }
    }
  }
  return ErrnoOf(error);
}

// A descriptor of the C library for a file opened with CreateFileW. Every file the host
// opens may be renamed or removed while it is open (FILE_SHARE_DELETE), as on POSIX
// systems: the replays folder renames the file of the session being written.
int Open(const std::string& path, DWORD access, DWORD disposition, DWORD flags, int mode) {
  const std::wstring wide = Utf16(path);
  if (wide.empty()) {
    errno = ENOENT;
    return -1;
  }
  // A read-only file is not written, also where the system would let its owner (wine, as
  // root).
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if ((access & GENERIC_WRITE) != 0 && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) ==
          FILE_ATTRIBUTE_READONLY) {
    errno = EACCES;
    return -1;
  }
  const HANDLE file =
      CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoOfPath(wide, GetLastError(), true);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), mode | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    errno = EMFILE;
  }
  return fd;
}

DWORD Attributes(const std::string& path) {
  const std::wstring wide = Utf16(path);
  return wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
}

}  // namespace

int OpenOutput(const std::string& path) {
  return Open(path, GENERIC_WRITE, CREATE_ALWAYS, 0, _O_WRONLY);
}

int OpenExistingForWriting(const std::string& path) {
  return Open(path, GENERIC_WRITE, OPEN_EXISTING, 0, _O_WRONLY);
}

int CreateNewFile(const std::string& path) {
  // CREATE_NEW fails on any entry of that name, a link included.
  return Open(path, GENERIC_WRITE, CREATE_NEW, 0, _O_WRONLY);
}

int OpenRegularFile(const std::string& path) {
  // Backup semantics, so that a folder opens too and says what it is.
  const int fd = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, _O_RDONLY);
  if (fd < 0) return fd;
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info{};
  int error = 0;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    error = ENODEV;
  } else if (!GetFileInformationByHandle(file, &info)) {
    error = ErrnoOf(GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = EISDIR;
  } else {
    return fd;
  }
  _close(fd);
  errno = error;
  return -1;
}

std::int64_t ReadSome(int fd, void* data, std::size_t size) {
  return _read(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

std::int64_t WriteSome(int fd, const void* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

bool CloseFile(int fd) {
  return _close(fd) == 0;
}

bool ResizeFile(int fd, std::int64_t size) {
  if (const errno_t error = _chsize_s(fd, size); error != 0) {
    errno = error;
    return false;
  }
  return _lseeki64(fd, size, SEEK_SET) >= 0;
}

bool EntryExists(const std::string& path) {
  return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsRegularFileEntry(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<std::string> FolderEntryNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileW((Utf16(folder) + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

bool MakeFolder(const std::string& path, bool) {
  // A new folder takes the rights of the one it is made in: in the user's own folders
  // (%APPDATA%, %TEMP%) they are the user's.
  const std::wstring wide = Utf16(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  errno = ErrnoOfPath(wide, GetLastError(), false);
  return false;
}

bool RemoveFile(const std::string& path) {
  return DeleteFileW(Utf16(path).c_str()) || Fail();
}

bool RenameEntry(const std::string& from, const std::string& to) {
  return MoveFileExW(Utf16(from).c_str(), Utf16(to).c_str(), MOVEFILE_REPLACE_EXISTING) || Fail();
}

bool EnterFolder(const std::string& path) {
  const std::wstring wide = Utf16(path);
  if (SetCurrentDirectoryW(wide.c_str())) return true;
  errno = ErrnoOfPath(wide, GetLastError(), false);
  return false;
}

std::string TemporaryFilesFolder() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return ".";
  std::string folder = Utf8OfPath(base);
  while (folder.size() > 3 && (folder.ends_with('\\') || folder.ends_with('/'))) folder.pop_back();
  return folder;
}

bool MakeUniqueFolder(const std::string& base, std::string_view stem, std::string& path) {
  std::random_device random;
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(stem);
    for (int i = 0; i < 8; ++i) name += Letters[random() % (sizeof Letters - 1)];
    const std::string candidate = base + "\\" + name;
    if (MakeFolder(candidate, true)) {
      path = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

std::filesystem::path PathOfUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::tm LocalTime(std::time_t moment) {
  std::tm local{};
  localtime_s(&local, &moment);
  return local;
}
