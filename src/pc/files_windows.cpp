// The file layer on Windows: the same promises as files.cpp, with Windows' own calls.
// Names are UTF-8 inside the program and reach the system as UTF-16; every file is
// opened in binary mode, so the score file's bytes are the same as on any system.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/files.h"
#include "pc/utf16_windows.h"

namespace {

ReplaceHook activeHook = nullptr;
bool syncWrites = true;

// Never destroyed: a static object's destructor may still set it at the program's end.
std::string& Folder() {
  static std::string* folder = new std::string;
  return *folder;
}

std::wstring PathOf(std::string_view name) {
  if (Folder().empty()) return Utf16(name);
  return Utf16(Folder() + "\\" + std::string(name));
}

bool HookAllows(ReplaceStage stage) {
  return activeHook == nullptr || activeHook(stage);
}

// A plain name in the folder: nothing that could reach another folder, a stream of a file
// (NAME:STREAM) or a name Windows would change (a last dot or blank is dropped).
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') {
    return false;
  }
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return !Utf16(name).empty();
}

// Closes a handle on every way out.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (IsOpen()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes now and tells whether the close worked.
  bool Close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
  }
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// A file of the disk (not a console, a pipe, a device such as NUL or COM1) and no folder.
bool IsRegularFile(HANDLE file, BY_HANDLE_FILE_INFORMATION* info = nullptr) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION own{};
  BY_HANDLE_FILE_INFORMATION& data = info != nullptr ? *info : own;
  return GetFileInformationByHandle(file, &data) != 0 &&
         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool WriteAll(HANDLE file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes = bytes.subspan(written);
  }
  return true;
}

// The directory part of a path, empty when it has none.
std::wstring DirectoryOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A number as std::to_string writes it: digits, no leading zero (but "0" itself).
std::optional<unsigned long> CanonicalNumber(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  unsigned long value = 0;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The process of a name of the form NAME.<pid>.<n>.tmp next to the file NAME, as
// CreateTemporary makes them; 0 for any other name.
DWORD TemporaryOwner(std::string_view entry, std::string_view name) {
  constexpr std::string_view Suffix = ".tmp";
  if (entry.size() <= name.size() + 1 + Suffix.size() || !entry.starts_with(name) ||
      entry[name.size()] != '.' || !entry.ends_with(Suffix)) {
    return 0;
  }
  const std::string_view middle =
      entry.substr(name.size() + 1, entry.size() - name.size() - 1 - Suffix.size());
  const std::size_t dot = middle.find('.');
  if (dot == std::string_view::npos) return 0;
  const auto pid = CanonicalNumber(middle.substr(0, dot));
  const auto count = CanonicalNumber(middle.substr(dot + 1));
  if (!pid || !count || *pid == 0 || *pid > MAXDWORD) return 0;
  return static_cast<DWORD>(*pid);
}

// Whether the process may still be running: only a process that is known to have ended
// (or of which no process is left) is not.
bool MayBeRunning(DWORD pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

// Removes the temporary files that saves killed half-way left next to `target`: regular
// files named as CreateTemporary names them, of a process that no longer runs. A file
// that its writer still holds open cannot be deleted, and stays.
void RemoveLeftoverTemporaries(const std::wstring& target) {
  const std::wstring folder = DirectoryOf(target);
  const std::string name = Utf8(NameOf(target));
  WIN32_FIND_DATAW entry{};
  const HANDLE search =
      FindFirstFileW(((folder.empty() ? std::wstring(L".") : folder) + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    const DWORD owner = TemporaryOwner(Utf8(entry.cFileName), name);
    if (owner == 0 || owner == GetCurrentProcessId() || MayBeRunning(owner)) continue;
    DeleteFileW(((folder.empty() ? std::wstring() : folder + L"\\") + entry.cFileName).c_str());
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

// The original's save, for a folder that takes no new file: the file itself is emptied
// and written again, then flushed to the disk, and only when it is still the file `old`
// describes.
bool RewriteInPlace(const std::wstring& target, const BY_HANDLE_FILE_INFORMATION& old,
                    std::span<const std::uint8_t> bytes) {
  Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION now{};
  if (!file.IsOpen() || !IsRegularFile(file.Get(), &now) || !SameFile(now, old)) return false;
  if (!SetEndOfFile(file.Get())) return false;
  if (!WriteAll(file.Get(), bytes)) return false;
  if (!FlushFileBuffers(file.Get())) return false;
  return file.Close();
}

// Opens a new file next to `target` under a name no other file has: CREATE_NEW, so an
// existing file (or a link planted there) is never written through. Nobody else may
// open or remove it while it is being written.
HANDLE CreateTemporary(const std::wstring& target, std::wstring& tempName, DWORD& error) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
               std::to_wstring(counter++) + L".tmp";
    const HANDLE file = CreateFileW(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

// The final path of what a name stands for, links followed; empty when it cannot be told.
std::wstring ResolvedPath(const std::wstring& path) {
  Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.IsOpen()) return {};
  std::wstring resolved(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file.Get(), resolved.data(),
                                                   static_cast<DWORD>(resolved.size()), 0);
    if (length == 0) return {};
    if (length < resolved.size()) {
      resolved.resize(length);
      return resolved;
    }
    resolved.resize(length + 1);
  }
}

// Renames `file` (open with DELETE access) over `to` with POSIX semantics: in one step,
// also while another program has the target open. Windows 10 and later on NTFS; false
// elsewhere (older systems, other file systems, wine), with nothing changed.
bool ReplaceWithPosixSemantics(HANDLE file, const std::wstring& to) {
  // FileRenameInfoEx, which mingw-w64 declares only for newer targets.
  constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.data(), to.size() * sizeof(wchar_t));
  if (!SetFileInformationByHandle(file, RenameInfoEx, info, static_cast<DWORD>(buffer.size()))) {
    return false;
  }
  // The new name on the disk too, as MOVEFILE_WRITE_THROUGH does below.
  if (syncWrites) FlushFileBuffers(file);
  return true;
}

// Moves the finished temporary over the target in one step. Where that cannot be done
// with POSIX semantics, MoveFileExW does it, which fails while another program has the
// target open: a virus scanner or an indexer holds it for a moment, so it is tried again
// a few times then.
bool MoveOver(const std::wstring& from, const std::wstring& to) {
  {
    Handle file(CreateFileW(from.c_str(), DELETE | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsOpen() && ReplaceWithPosixSemantics(file.Get(), to)) return true;
  }
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (syncWrites ? MOVEFILE_WRITE_THROUGH : 0);
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
    const DWORD error = GetLastError();
    if (attempt >= 20 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
      return false;
    }
    Sleep(25);
  }
}

// Removes the temporary file unless the move took it.
class TemporaryName {
 public:
  explicit TemporaryName(std::wstring name) : name_(std::move(name)) {}
  ~TemporaryName() {
    if (!name_.empty()) DeleteFileW(name_.c_str());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  const std::wstring& Get() const { return name_; }
  void Release() { name_.clear(); }

 private:
  std::wstring name_;
};

}  // namespace

void SetFileFolder(std::string folder, bool durable) {
  Folder() = std::move(folder);
  syncWrites = durable;
}

bool FileEntryExists(std::string_view name) {
  if (!IsPlainName(name)) return false;
  return GetFileAttributesW(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

FileReader::FileReader(std::string_view name, std::size_t limit) : limit_(limit) {
  if (!IsPlainName(name)) return;
  Handle file(CreateFileW(PathOf(name).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen() || !IsRegularFile(file.Get())) return;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.Get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) return;
  file.Release();  // the descriptor owns it now
  fd_ = fd;
}

FileReader::~FileReader() {
  if (fd_ >= 0) _close(fd_);
}

bool FileReader::Refill() {
  if (fd_ < 0 || consumed_ >= limit_) return false;
  const std::size_t want = std::min(buffer_.size(), limit_ - consumed_);
  const int got = _read(fd_, buffer_.data(), static_cast<unsigned>(want));
  if (got <= 0) return false;
  next_ = 0;
  filled_ = static_cast<std::size_t>(got);
  consumed_ += filled_;
  return true;
}

int FileReader::ReadByte() {
  if (next_ == filled_ && !Refill()) return -1;
  return buffer_[next_++];
}

bool ReplaceFileContent(std::string_view name, std::span<const std::uint8_t> bytes) {
  if (!IsPlainName(name)) return false;
  std::wstring target = PathOf(name);

  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  BY_HANDLE_FILE_INFORMATION old{};
  if (exists) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A link is written through, as opening it would have done: the new file goes next
      // to the file it points to, and the link stays.
      target = ResolvedPath(target);
      if (target.empty()) return false;
    }
    Handle file(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen() || !IsRegularFile(file.Get(), &old)) return false;
    // A read-only file stays as it is.
    if ((old.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
  }

  RemoveLeftoverTemporaries(target);
  std::wstring tempPath;
  DWORD error = 0;
  Handle file(CreateTemporary(target, tempPath, error));
  if (!file.IsOpen()) {
    // A folder that takes no new file but holds a writable one: save as the original did.
    // A full disk is no such case; the old file is safer left as it is.
    if (exists && error == ERROR_ACCESS_DENIED) return RewriteInPlace(target, old, bytes);
    return false;
  }
  TemporaryName temp(tempPath);
  if (!HookAllows(ReplaceStage::TemporaryOpened)) return false;

  const std::size_t half = bytes.size() / 2;
  if (!WriteAll(file.Get(), bytes.first(half))) return false;
  if (!HookAllows(ReplaceStage::HalfWritten)) return false;
  if (!WriteAll(file.Get(), bytes.subspan(half))) return false;
  if (syncWrites && !FlushFileBuffers(file.Get())) return false;
  if (!file.Close()) return false;
  // The replacement keeps the old file's attributes (hidden, say).
  if (exists) {
    SetFileAttributesW(
        temp.Get().c_str(),
        old.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  }
  if (!HookAllows(ReplaceStage::BeforeRename)) return false;

  if (!MoveOver(temp.Get(), target)) return false;
  temp.Release();
  return true;
}

void SetReplaceHook(ReplaceHook hook) {
  activeHook = hook;
}
