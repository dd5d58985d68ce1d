// The small file layer the score file goes through: plain names in one folder, the current
// directory unless a host chose another. Every failure is reported as a result, never
// thrown.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

// The folder whose names the file layer reads and writes; empty for the current directory.
// Set by a host before the game starts (a replay keeps its Hall of Fame in a folder of its
// own, so the player's table is neither read nor changed) and by tests. `durable`: written
// files are synced to the disk; a scratch folder thrown away at the end needs no syncing.
void SetFileFolder(std::string folder, bool durable = true);

// The files of a run kept in memory, by name. While a set of them is given, the file layer
// reads, writes and finds its names there (a save replaces the entry whole) and touches
// no folder: a replay check does no file I/O at all. Null goes back to the folder.
using MemoryFiles = std::map<std::string, std::string, std::less<>>;
void SetMemoryFiles(MemoryFiles* files);  // not owned; it outlives its use

// True when the folder holds an entry of that name, of any kind.
bool FileEntryExists(std::string_view name);

// Reads a file of the folder byte by byte, through a small buffer, and never
// more than `limit` bytes of it: past the limit it reads as ended. Only a regular file
// opens (a directory, a pipe or a device of that name does not); a read error reads as
// the end of the file. The file is closed when the reader goes.
class FileReader {
 public:
  static constexpr std::size_t DefaultLimit = std::size_t{1} << 20;

  explicit FileReader(std::string_view name, std::size_t limit = DefaultLimit);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool IsOpen() const { return fd_ >= 0 || memory_ != nullptr; }
  // The next byte (0..255), or -1 at the end.
  int ReadByte();

 private:
  bool Refill();

  int fd_ = -1;
  const std::string* memory_ = nullptr;  // the entry of the memory files, when they are set
  std::size_t limit_;
  std::size_t consumed_ = 0;  // bytes taken from the file so far
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::array<std::uint8_t, 4096> buffer_{};
};

// Replaces the file's content with `bytes` so that the file is always either the old
// content or the new one: written to a temporary file in the same directory
// (NAME.<pid>.<n>.tmp), then renamed over it. The temporary is locked while it is written,
// and such files that saves killed half-way left behind are removed first, but only those
// that are provably stale: nobody holds their lock and they have not changed for
// StaleTemporaryAge (a save in another process namespace or on another machine may be
// writing one right now). Where the directory takes no new file but the file may be
// written, the file is rewritten in place instead, as the original saved it, yet never
// emptied first: the new content is written over the old from its start and flushed, and
// only then is the file cut to its new length, so a reader that stops at the end of its
// content finds the old one or the new one whenever the save is interrupted. False, with
// nothing changed, when it cannot be written (a read-only file, a full disk, a read-only
// file system). A rename that fails after the new content was complete, which only
// something else meddling with the folder can cause, is also said on standard error.
bool ReplaceFileContent(std::string_view name, std::span<const std::uint8_t> bytes);

// How long a leftover temporary file must have been left unchanged before a save removes
// it (when nobody holds its lock either).
constexpr std::chrono::seconds StaleTemporaryAge{600};

// An exclusive advisory lock on a file of the folder, for a read, change and write of it
// that other processes doing the same must not interleave with; held while the object
// lives. It locks the file that the name stands for when it is taken, also when a
// replacement was renamed over the one another holder had locked. It waits at most
// `patience` for another holder: a lock held for ever (a hung process) must not hang the
// caller, who then goes on without it, as it does where nothing can be locked (no such
// regular file, no permission to write it, a file system without locks).
class FileLock {
 public:
  static constexpr std::chrono::milliseconds DefaultPatience{5000};

  explicit FileLock(std::string_view name, std::chrono::milliseconds patience = DefaultPatience);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// For tests: called at the named points of ReplaceFileContent; returning false there
// makes the write fail at that point as a full disk would. InPlaceWritten: the in-place
// rewrite has written the new content over the old and not yet cut the file to it. Null
// removes the hook.
enum class ReplaceStage { TemporaryOpened, HalfWritten, BeforeRename, InPlaceWritten };
using ReplaceHook = bool (*)(ReplaceStage stage);
void SetReplaceHook(ReplaceHook hook);
