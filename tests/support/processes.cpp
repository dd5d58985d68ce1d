// Running the programs of the build for the tests, with POSIX processes; what
// processes_windows.cpp does on Windows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testing_support {

namespace {

// A run that does not end by itself is a fault of its own; it must not stall the suite.
constexpr auto RunTimeLimit = std::chrono::seconds(300);

// Owns one descriptor. Copying is off because a second owner would close the same number again,
// when it may already belong to another file.
struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  explicit FileDescriptor(int d) : fd(d) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    // With -1 stored, the destructor does nothing after an early Close.
    fd = -1;
  }
};

// argv for execv: the binary, then the arguments.
struct Argv {
  std::vector<std::string> strings;
  std::vector<char*> pointers;
  explicit Argv(const std::vector<std::string>& args, const std::string& binary = COILRUSH_BINARY) {
    strings.push_back(binary);
    strings.insert(strings.end(), args.begin(), args.end());
    // The pointers aim into the strings, so they are taken once the list is complete; adding a
    // string later could move the others and leave pointers to freed memory.
    for (std::string& arg : strings) pointers.push_back(arg.data());
    // execve finds the end of the list by this null.
    pointers.push_back(nullptr);
  }
};

// The environment of this process with `changes` applied.
struct Environment {
  std::vector<std::string> strings;
  std::vector<char*> pointers;
  explicit Environment(const std::vector<std::string>& changes) {
    for (char** entry = environ; *entry != nullptr; ++entry) strings.emplace_back(*entry);
    for (const std::string& change : changes) {
      // Without an equals sign find gives npos and substr takes the whole text, so both "A=1" and
      // "A" yield the name "A".
      const std::string name = change.substr(0, change.find('='));
      // The character after the name must be an equals sign too, so changing PATH leaves an entry
      // such as PATHS=x alone.
      std::erase_if(strings, [&](const std::string& s) {
        return s.size() > name.size() && s.compare(0, name.size(), name) == 0 &&
               s[name.size()] == '=';
      });
      if (change.find('=') != std::string::npos) strings.push_back(change);
    }
    for (std::string& entry : strings) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
  }
};

// Reads the descriptors until each reports its end (or an error, as a terminal's master
// side does once the program has gone); false when the time limit ran out first.
bool ReadUntilClosed(std::vector<int> descriptors, std::vector<std::string*> sinks) {
  // One deadline covers the whole run. Each poll gets only the time left, so a program that keeps
  // printing cannot stretch it.
  const auto deadline = std::chrono::steady_clock::now() + RunTimeLimit;
  std::vector<pollfd> fds;
  for (int fd : descriptors) fds.push_back({fd, POLLIN, 0});
  std::size_t openCount = fds.size();
  while (openCount > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // All descriptors are watched together: reading one to its end first could leave the child
    // blocked on the other, full pipe.
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A hang-up or an error sets revents without being asked for, so the read below also gets to
      // see the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors. The slot stays in place so that fds[i] and sinks[i]
        // keep matching; closing the real descriptor is left to the caller.
        fds[i].fd = -1;
        --openCount;
      }
    }
  }
  return true;
}

// Reaps the child on every path, so none stays behind as a zombie, and turns its end into one
// number: its own exit code, or 128 plus the signal, so SIGABRT (6) gives 134.
void FinishRun(pid_t pid, bool inTime, const std::string& workDir, RunResult& result) {
  if (!inTime) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The time limit is asked about first, since the SIGKILL sent above would otherwise be reported
  // as 137.
  if (!inTime) {
    ADD_FAILURE() << "coilrush did not end within " << RunTimeLimit.count() << " s";
    result.exitCode = -1;
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
    // These are the codes the forked children below use when their setup (126) or execve (127)
    // fails.
    if (result.exitCode == 126 || result.exitCode == 127) {
      ADD_FAILURE() << "could not start " << COILRUSH_BINARY << " in " << workDir;
    }
  } else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
  }
}

}  // namespace

RunResult RunProgramFile(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& workDir, const std::vector<std::string>& environment) {
  RunResult result;
  int outPipe[2];
  int errPipe[2];
  // O_CLOEXEC closes the pipe's own descriptors at exec. The copies dup2 makes on 1 and 2 do not
  // carry the flag, so they stay open in the program.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  FileDescriptor outRead(outPipe[0]);
  FileDescriptor outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  FileDescriptor errRead(errPipe[0]);
  FileDescriptor errWrite(errPipe[1]);
  // Both lists allocate memory, which the child may not do after the fork, so they are built
  // before it.
  Argv argv(args, binary);
  Environment env(environment);

  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(outWrite.fd, 1) < 0 ||
        ::dup2(errWrite.fd, 2) < 0 || ::chdir(workDir.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(argv.pointers[0], argv.pointers.data(), env.pointers.data());
    ::_exit(127);
  }
  // While the parent holds a write end, the pipe never reports its end, and every run would last
  // until the time limit.
  outWrite.Close();
  errWrite.Close();
  const bool inTime = ReadUntilClosed({outRead.fd, errRead.fd}, {&result.out, &result.err});
  FinishRun(pid, inTime, workDir, result);
  return result;
}

RunResult RunCoilrushInTerminal(const std::vector<std::string>& args, const std::string& workDir,
                                const std::vector<std::string>& environment) {
  RunResult result;
  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
  FileDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return result;
  }
  // ptsname returns a buffer that its next call overwrites, hence the copy.
  const std::string slaveName = ::ptsname(master.fd);
  Argv argv(args);
  Environment env(environment);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    ::setsid();
    // This has to follow setsid and go without O_NOCTTY: a session leader that has no terminal
    // gets the first one it opens.
    const int slave = ::open(slaveName.c_str(), O_RDWR);  // the controlling terminal now
    if (slave < 0 || ::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(slave, 2) < 0 ||
        ::chdir(workDir.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(argv.pointers[0], argv.pointers.data(), env.pointers.data());
    ::_exit(127);
  }
  // Output and errors share the one terminal, so both arrive in result.out and result.err stays
  // empty.
  const bool inTime = ReadUntilClosed({master.fd}, {&result.out});
  FinishRun(pid, inTime, workDir, result);
  return result;
}

std::size_t LongestArgument() {
  // 131071 bytes, the limit for a single argument and not for the whole list.
  return 128 * 1024 - 1;  // Linux's MAX_ARG_STRLEN, less the terminating zero
}

bool MakeLink(const std::string& target, const std::string& link) {
  // The target is stored as text and need not exist; a relative one is resolved from the link's
  // folder.
  if (::symlink(target.c_str(), link.c_str()) == 0) return true;
  ADD_FAILURE() << "cannot make the link " << link << ": " << std::strerror(errno);
  return false;
}

void RemoveEnvironmentVariable(const char* name) {
  ::unsetenv(name);
}

std::string NullDevice() {
  return "/dev/null";
}

}  // namespace testing_support
