// The file layer on Windows: the same promises as files.cpp, with Windows' own calls.
// Names are UTF-8 inside the program and reach the system as UTF-16; every file is read
// and written as bytes, so the score file is the same on any system.
//
// Windows keeps a file that a program has open from being renamed over or removed unless
// that program let it (FILE_SHARE_DELETE). The reader lets it, so that another game's save
// goes through while this one reads; a temporary file being written lets nobody in, which
// is its lock: a save of another process cannot take it for a leftover.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/files.h"
#include "pc/temporary_name.h"
#include "pc/utf16_windows.h"

namespace {

ReplaceHook activeHook = nullptr;
bool syncWrites = true;
// The memory files of the run on this thread.
constinit thread_local MemoryFiles* memoryFiles = nullptr;

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
// (NAME:STREAM) or a name that Windows changes (it drops a last dot or blank).
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') {
    return false;
  }
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 32 ||
        std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return !Utf16(name).empty();
}

// Closes a handle on every way out.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes now and tells whether the close worked.
  bool Close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || handle == nullptr || CloseHandle(handle) != 0;
  }
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// A file of the disk itself: no console, pipe or device (NUL, COM1), no folder, no link.
bool IsRegularFile(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0 &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Writes at `offset`, in one write unless the system takes less.
bool WriteAllAt(HANDLE file, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, &at) || written == 0) return false;
    bytes = bytes.subspan(written);
    offset += written;
  }
  return true;
}

// The folder part of a path, empty when it has none.
std::wstring DirectoryOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Whole seconds since a file time.
std::int64_t SecondsSince(const FILETIME& time) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
  };
  return (ticks(now) - ticks(time)) / 10'000'000;
}

// Removes a leftover that is provably stale: nobody has it open (every save keeps its
// temporary file open, for itself alone, from its creation until the rename) and it has
// not changed for StaleTemporaryAge, which covers a save on another machine of a network
// share. The file is removed through the handle that found it so, never a file made under
// that name meanwhile.
void RemoveIfStale(const std::wstring& path) {
  Handle file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.IsOpen() || !IsRegularFile(file.Get(), info)) return;
  if (SecondsSince(info.ftLastWriteTime) < StaleTemporaryAge.count()) return;
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  SetFileInformationByHandle(file.Get(), FileDispositionInfo, &remove, sizeof remove);
}

// Removes the temporary files that saves killed half-way left next to `target`: files
// named as CreateTemporary names them that are provably stale.
void RemoveLeftoverTemporaries(const std::wstring& target) {
  const std::wstring folder = DirectoryOf(target);
  const std::wstring prefix = folder.empty() ? std::wstring() : folder + L"\\";
  const std::string name = Utf8(NameOf(target));
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileW((prefix + L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (temporary_name::IsTemporaryName(Utf8(entry.cFileName), name, MAXDWORD))
      RemoveIfStale(prefix + entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

// The original's save, for a folder that takes no new file: the file itself is written
// again, only when it is still the file `old` describes, and never emptied first (see
// files.cpp): the new content goes over the old from the start, in one write, and is
// flushed to the disk before the file is cut to its length.
bool RewriteInPlace(const std::wstring& target, const BY_HANDLE_FILE_INFORMATION& old,
                    std::span<const std::uint8_t> bytes) {
  Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION now{};
  if (!file.IsOpen() || !IsRegularFile(file.Get(), now) || !SameFile(now, old)) return false;
  if (!WriteAllAt(file.Get(), bytes, 0)) return false;
  if (!FlushFileBuffers(file.Get())) return false;
  if (!HookAllows(ReplaceStage::InPlaceWritten)) return false;
  const std::uint64_t size =
      (static_cast<std::uint64_t>(now.nFileSizeHigh) << 32) | now.nFileSizeLow;
  if (size > bytes.size()) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes.size());
    if (!SetFileInformationByHandle(file.Get(), FileEndOfFileInfo, &end, sizeof end)) {
      return false;
    }
    if (!FlushFileBuffers(file.Get())) return false;
  }
  return file.Close();
}

// Opens a new file next to `target` under a name no other file has: CREATE_NEW, so an
// existing file (or a link planted there) is never written through. Nobody else may open
// it while it is open here (no sharing): that is its lock. DELETE: it is renamed through
// this handle.
HANDLE CreateTemporary(const std::wstring& target, std::wstring& tempName, DWORD& error) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
               std::to_wstring(counter++) + L".tmp";
    const HANDLE file = CreateFileW(tempName.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

// The final path of what a name stands for, links followed; empty when it cannot be told.
std::wstring ResolvedPath(const std::wstring& path) {
  Handle file(CreateFileW(path.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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

// Renames the open `file` over `to` with POSIX semantics: in one step, also while another
// program has the target open (letting it be removed, as the reader does). Windows 10 and
// later on NTFS; false elsewhere (older systems, other file systems, wine), with nothing
// changed.
bool RenameWithPosixSemantics(HANDLE file, const std::wstring& to) {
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

// MoveFileExW, for where a rename with POSIX semantics cannot be made: it fails while
// another program has the target open, as a virus scanner or an indexer may for a moment,
// so it is tried again a few times then.
bool MoveOver(const std::wstring& from, const std::wstring& to) {
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (syncWrites ? MOVEFILE_WRITE_THROUGH : 0);
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
    const DWORD error = GetLastError();
    if (attempt >= 20 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
      SetLastError(error);
      return false;
    }
    Sleep(25);
  }
}

// The temporary file of a save, open for this save alone; removed unless the rename took
// it. While it is open it is removed through its handle (which nobody else can open),
// once closed by its name.
class TemporaryFile {
 public:
  TemporaryFile(HANDLE handle, std::wstring name) : handle_(handle), name_(std::move(name)) {}
  ~TemporaryFile() {
    if (name_.empty()) return;
    if (handle_.IsOpen()) {
      FILE_DISPOSITION_INFO remove{};
      remove.DeleteFile = TRUE;
      SetFileInformationByHandle(handle_.Get(), FileDispositionInfo, &remove, sizeof remove);
      handle_.Close();
    } else {
      DeleteFileW(name_.c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  HANDLE Get() const { return handle_.Get(); }
  const std::wstring& Name() const { return name_; }
  void Close() { handle_.Close(); }
  // The rename took it.
  void Release() { name_.clear(); }

 private:
  Handle handle_;
  std::wstring name_;
};

// The name of the lock of the file at `path`: the same for every name of the file (links
// resolved, letters in one case, as Windows compares names), and short enough for a name
// of an object, as a hash. Global: games of all the users of the machine share it.
std::wstring LockName(const std::wstring& path) {
  std::wstring resolved = ResolvedPath(path);
  CharUpperBuffW(resolved.data(), static_cast<DWORD>(resolved.size()));
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const wchar_t c : resolved) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 0x100000001b3ULL;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"Global\\coilrush-file-lock-%016llx",
                static_cast<unsigned long long>(hash));
  return name;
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
  return GetFileAttributesW(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

FileReader::FileReader(std::string_view name, std::size_t limit) : limit_(limit) {
  if (!IsPlainName(name)) return;
  if (memoryFiles != nullptr) {
    if (const auto entry = memoryFiles->find(name); entry != memoryFiles->end()) {
      memory_ = &entry->second;
    }
    return;
  }
  Handle file(CreateFileW(PathOf(name).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  // A link is followed here, as on any system: the attributes are of the file it names.
  if (!file.IsOpen() || GetFileType(file.Get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.Get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) return;
  file.Release();  // the descriptor owns it now
  fd_ = fd;
}

FileReader::~FileReader() {
  if (fd_ >= 0) _close(fd_);
}

bool FileReader::Refill() {
  if (memory_ != nullptr) {
    // Handed out through the same buffer, so the limit holds alike.
    const std::size_t end = std::min(memory_->size(), limit_);
    if (consumed_ >= end) return false;
    const std::size_t take = std::min(buffer_.size(), end - consumed_);
    std::copy_n(memory_->data() + consumed_, take, buffer_.begin());
    next_ = 0;
    filled_ = take;
    consumed_ += take;
    return true;
  }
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
  if (memoryFiles != nullptr) {
    (*memoryFiles)[std::string(name)].assign(bytes.begin(), bytes.end());
    return true;
  }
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
    Handle file(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.IsOpen() || !IsRegularFile(file.Get(), old)) return false;
    // A read-only file stays as it is, also where the system would let its owner write it
    // (wine, run as root).
    if ((old.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
  }

  RemoveLeftoverTemporaries(target);
  std::wstring tempPath;
  DWORD error = 0;
  const HANDLE created = CreateTemporary(target, tempPath, error);
  if (created == INVALID_HANDLE_VALUE) {
    // A folder that takes no new file but holds a writable one: save as the original did.
    // A full disk is no such case; the old file is safer left as it is.
    if (exists && error == ERROR_ACCESS_DENIED) return RewriteInPlace(target, old, bytes);
    return false;
  }
  TemporaryFile temp(created, tempPath);
  if (!HookAllows(ReplaceStage::TemporaryOpened)) return false;

  const std::size_t half = bytes.size() / 2;
  if (!WriteAllAt(temp.Get(), bytes.first(half), 0)) return false;
  if (!HookAllows(ReplaceStage::HalfWritten)) return false;
  if (!WriteAllAt(temp.Get(), bytes.subspan(half), half)) return false;
  if (syncWrites && !FlushFileBuffers(temp.Get())) return false;
  // The replacement keeps the old file's attributes (hidden, say).
  if (exists) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes =
        old.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (basic.FileAttributes != 0) {
      SetFileInformationByHandle(temp.Get(), FileBasicInfo, &basic, sizeof basic);
    }
  }
  if (!HookAllows(ReplaceStage::BeforeRename)) return false;

  // Renamed through the handle where it can be; else closed first, since MoveFileExW
  // opens the file itself. The content is on the disk already when that matters.
  bool renamed = RenameWithPosixSemantics(temp.Get(), target);
  if (renamed) temp.Release();
  temp.Close();
  if (!renamed) renamed = MoveOver(temp.Name(), target);
  if (!renamed) {
    // The new content was complete: only something else meddling with the folder (its
    // temporary file taken away, a program holding the file open) gets here.
    const DWORD reason = GetLastError();
    std::fprintf(stderr, "coilrush: %s could not be saved: renaming %s over it failed: %s\n",
                 Utf8(target).c_str(), Utf8(temp.Name()).c_str(), SystemMessage(reason).c_str());
    return false;
  }
  temp.Release();
  return true;
}

FileLock::FileLock(std::string_view name, std::chrono::milliseconds patience) {
  // Files in memory belong to one run alone: there is nobody to lock them against.
  if (!IsPlainName(name) || memoryFiles != nullptr) return;
  const std::wstring path = PathOf(name);
  // Only a regular file that may be written is locked, as on POSIX systems.
  {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.IsOpen() || GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      return;
    }
  }
  // Not a lock on the file itself: Windows' locks of a file keep others from reading it,
  // and one held open here would keep this program's own save from renaming its new file
  // over it. A mutex named after the file is the lock instead; a holder that ends, however
  // it ends, gives it up (WAIT_ABANDONED hands it on).
  Handle mutex(CreateMutexW(nullptr, FALSE, LockName(path).c_str()));
  if (!mutex.IsOpen()) return;
  const DWORD waited = WaitForSingleObject(mutex.Get(), static_cast<DWORD>(patience.count()));
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return;
  lock_ = reinterpret_cast<std::intptr_t>(mutex.Release());
}

FileLock::~FileLock() {
  if (lock_ < 0) return;
  const auto mutex = reinterpret_cast<HANDLE>(lock_);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

void SetReplaceHook(ReplaceHook hook) {
  activeHook = hook;
}
