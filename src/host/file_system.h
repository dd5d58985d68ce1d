// The calls on files and folders that the host programs make and that differ from one
// system to another: file_system.cpp makes them with POSIX calls, file_system_windows.cpp
// with Windows' own. Paths are UTF-8 on every system. A descriptor is a POSIX file
// descriptor, or on Windows one of the C library's, in binary mode. A failure comes back as
// false or -1 with errno set, so that std::strerror(errno) gives the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// --- descriptors ------------------------------------------------------------------------

// A file for writing from its start: created, or emptied when it exists (a link is written
// through). A pipe or a device takes the bytes as they come; a pipe that nobody reads
// fails at once (ENXIO) instead of waiting for a reader.
int OpenOutput(const std::string& path);
// An existing file for writing, left as it is; a pipe that nobody reads fails at once.
int OpenExistingForWriting(const std::string& path);
// A new file for writing, only where no entry of that name is, not even a link (EEXIST).
int CreateNewFile(const std::string& path);
// A file for reading, only when it is a regular one: a pipe of that name cannot keep the
// open waiting, a folder fails with EISDIR, anything else that is not a file with ENODEV.
int OpenRegularFile(const std::string& path);

// Moves up to `size` bytes; the count, 0 at the end of a file, or -1. Interrupted calls are
// made again.
std::int64_t ReadSome(int fd, void* data, std::size_t size);
std::int64_t WriteSome(int fd, const void* data, std::size_t size);
// Closes; false when the close reports a late write error (NFS, a full disk).
bool CloseFile(int fd);
// Cuts or extends the file to `size` bytes and puts the position there.
bool ResizeFile(int fd, std::int64_t size);

// --- entries and folders ----------------------------------------------------------------

// Whether there is an entry of that name, of any kind (a link is not followed).
bool EntryExists(const std::string& path);
// Whether it is a regular file itself: no link, folder, pipe or device.
bool IsRegularFileEntry(const std::string& path);
// Whether it is a folder, or a link to one.
bool IsFolder(const std::string& path);
// The names of the entries of a folder, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> FolderEntryNames(const std::string& folder);
// Makes one folder; `privateToUser`: for the user alone (0700 on POSIX systems; on Windows
// it takes the rights of the folder it is made in, which for the user's own are the
// user's). False with EEXIST when something of that name is there.
bool MakeFolder(const std::string& path, bool privateToUser);
bool RemoveFile(const std::string& path);
// Renames, over an entry of the new name where the system allows it.
bool RenameEntry(const std::string& from, const std::string& to);
// Makes the folder the current one, from which relative names count.
bool EnterFolder(const std::string& path);
// The system's folder for temporary files.
std::string TemporaryFilesFolder();
// Makes a new empty folder in `base`, named `stem` and a few characters more, for this
// user alone, and sets `path` to it.
bool MakeUniqueFolder(const std::string& base, std::string_view stem, std::string& path);

// The path of UTF-8 text (on Windows a path holds UTF-16), and back.
std::filesystem::path PathOfUtf8(std::string_view utf8);
std::string Utf8OfPath(const std::filesystem::path& path);

// --- time -------------------------------------------------------------------------------

// The local time of a moment.
std::tm LocalTime(std::time_t moment);
