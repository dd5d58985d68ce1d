// Files the host programs write: screenshots, the sound file of a headless run, demos.
// A failure comes back as its reason (the system's own words), for messages of the form
// "coilrush: cannot write the screenshot PATH: REASON".
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Exit code of a run that could not write a file it was asked for (a screenshot, the
// sound file, a demo).
constexpr int OutputFailureExitCode = 3;

// Makes the folders on the way to `path` that are missing (none when the path names no
// folder). False with `reason` set when one cannot be made.
bool MakeFoldersFor(const std::string& path, std::string& reason);

// Opens `path` for writing from its start (created, or emptied when it exists) as
// OutputFile below does: a pipe that nobody reads fails at once (ENXIO); the descriptor
// then blocks as usual. -1 with errno set when it cannot. For writers that keep the
// descriptor themselves (the demo files).
int OpenOutputDescriptor(const std::string& path);

// Writes all of `bytes` to `fd`, again after a signal. False with errno set (ENOSPC for a
// write that takes nothing).
bool WriteAllTo(int fd, std::span<const std::uint8_t> bytes);

// A file written from its start: created, or emptied when it exists (a link is written
// through, as opening it does). A pipe or a device takes the bytes as they come; a pipe
// that nobody reads fails at once instead of waiting for a reader. The file is closed
// when the object goes; Close reports a late write error too.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Write(std::span<const std::uint8_t> bytes);
  bool Close();
  // Why the open or the last Write or Close failed.
  const std::string& Reason() const { return reason_; }

 private:
  bool Fail();

  int fd_ = -1;
  std::string reason_;
};

// The whole file in one go. False with `reason` set.
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string& reason);

// Whether `path` can be written, found out without changing anything there, for a file
// that is written only once a run is under way (a recorded demo), so that a path that
// cannot take it is refused before anybody plays: a file that exists is opened for
// writing without being truncated; where there is none, one is made and removed again at
// once. False with `reason` set (the system's words) when it cannot.
bool ProbeWritable(const std::string& path, std::string& reason);
