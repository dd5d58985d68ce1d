/*
 * Starts programs as child processes and collects their output and exit code, decodes and compares
 * PNG pictures, and feeds timed keys to code running inside the test process. The run functions
 * share one path: arguments and environment are prepared, the process forks, the parent drains the
 * output until it closes, and FinishRun then reaps the child and turns its status into an exit
 * code. Pictures go through DecodePng twice, once to learn the size and once to fill the pixels.
 * Problems are mostly reported as test failures beside a default result, so callers get a value
 * back and carry on.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/media/png_writer.h"
#include "pc/graph.h"
#include "pc/host.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// Removes the folders made by MakeTempDir when the test program ends; not when a child
// process that a test forked ends, since the test still uses them.
class TempDirs {
 public:
  ~TempDirs() {
    if (::getpid() != owner_) return;
    for (const fs::path& dir : dirs_) {
      // With the error code overload a folder that cannot be removed does not throw out of the
      // destructor, and the remaining folders are still tried.
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  }
  void Add(const fs::path& dir) { dirs_.push_back(dir); }

 private:
  // Taken when the object is built, which is at the first MakeTempDir call, so the process that
  // made that call is the one that cleans up.
  pid_t owner_ = ::getpid();
  std::vector<fs::path> dirs_;
};

// The static is built at first use and destroyed at normal program exit. A forked child that
// leaves through _exit never runs the destructor.
TempDirs& TheTempDirs() {
  static TempDirs dirs;
  return dirs;
}

// A run that does not end by itself is a fault of its own; it must not stall the suite.
constexpr auto RunTimeLimit = std::chrono::seconds(300);

// Sole owner of a descriptor. It cannot be copied, because two owners would close the same number
// twice, and the second close could hit an unrelated file that had been given that number since.
struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  explicit FileDescriptor(int d) : fd(d) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    // Marks it closed, so the destructor does nothing after an early Close.
    fd = -1;
  }
};

// A read position over bytes owned by someone else, which must outlive it. offset never passes
// size, so size - offset in ReadFromMemory cannot wrap around.
struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

// The callback through which libpng fetches its input. png_error does not return: it jumps to the
// setjmp point in DecodePng, so the copy below runs only when enough bytes are left.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->size - source->offset < length) png_error(png, "truncated file");
  std::memcpy(out, source->data + source->offset, length);
  source->offset += length;
}

struct DecodedHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int paletteSize = 0;
  png_color palette[256] = {};
};

// libpng reports errors by longjmp: only plain data lives in this frame; the pixel
// buffer is the caller's and is sized before any row is read.
bool DecodePng(PngSource& source, DecodedHeader& header, std::vector<std::uint8_t>& pixels,
               const char*& problem) {
  // When either create call fails, problem stays as the caller set it; ReadPng passes null and
  // supplies a message of its own after the second attempt.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Has to come before the reading calls, as an error in any of them lands here. png and info are
  // not reassigned between this point and such a jump, so they still hold what must be freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    problem = "libpng could not decode it";
    return false;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  png_read_info(png, info);
  png_get_IHDR(png, info, &header.width, &header.height, &header.bitDepth, &header.colorType,
               nullptr, nullptr, nullptr);
  // With 8-bit indices a pixel takes exactly one byte, which is why a row is width bytes long and
  // the whole picture width * height.
  if (header.colorType != PNG_COLOR_TYPE_PALETTE || header.bitDepth != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    problem = "not an 8-bit indexed PNG";
    return false;
  }
  // Limits the buffer the caller will allocate to 4096 * 4096 = 16,777,216 bytes, whatever the
  // file claims.
  if (header.width == 0 || header.height == 0 || header.width > 4096 || header.height > 4096) {
    png_destroy_read_struct(&png, &info, nullptr);
    problem = "implausible size";
    return false;
  }
  png_colorp palette = nullptr;
  if (png_get_PLTE(png, info, &palette, &header.paletteSize) != 0) {
    // Copied because the palette libpng hands out belongs to info and goes away with it.
    for (int i = 0; i < header.paletteSize && i < 256; ++i) header.palette[i] = palette[i];
  }
  // The first call comes with an empty buffer and, as both sides are at least 1, ends here.
  // Returning false with a null problem means "size the buffer from the header and try again"; a
  // 640 x 350 picture needs 224,000 bytes.
  if (pixels.size() != static_cast<std::size_t>(header.width) * header.height) {
    // Resizing here would leak on a longjmp; the caller sizes and calls again.
    png_destroy_read_struct(&png, &info, nullptr);
    problem = nullptr;
    return false;
  }
  for (png_uint_32 y = 0; y < header.height; ++y) {
    png_read_row(png, pixels.data() + static_cast<std::size_t>(y) * header.width, nullptr);
  }
  // Reads the chunks after the pixels too, so a file cut off behind its last row is still reported
  // as an error.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

// mkdtemp replaces the X's inside pattern itself, so pattern holds the real path afterwards. On
// failure the test is marked failed and the result is an empty string.
std::string MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "coilrush-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder: " << std::strerror(errno);
    return {};
  }
  TheTempDirs().Add(pattern);
  return pattern;
}

namespace {

// argv for execv: the binary, then the arguments.
struct Argv {
  // pointers refers into the characters of strings, so strings must not change after construction,
  // and a copy of the struct would still point into the original.
  std::vector<std::string> strings;
  std::vector<char*> pointers;
  explicit Argv(const std::vector<std::string>& args, const std::string& binary = COILRUSH_BINARY) {
    strings.push_back(binary);
    strings.insert(strings.end(), args.begin(), args.end());
    // Done only once every string is in place: a growing vector moves its strings and would leave
    // earlier pointers dangling.
    for (std::string& arg : strings) pointers.push_back(arg.data());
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
      // Without a '=' find gives npos, and the whole entry is the name. For "A=1" the name is "A":
      // an existing "A=0" is erased, while "AB=2" stays because its character after the name is
      // not '='.
      const std::string name = change.substr(0, change.find('='));
      std::erase_if(strings, [&](const std::string& s) {
        return s.size() > name.size() && s.compare(0, name.size(), name) == 0 &&
               s[name.size()] == '=';
      });
      // An entry without '=' only removes. One with it is added after the old value has gone, so
      // the name appears once.
      if (change.find('=') != std::string::npos) strings.push_back(change);
    }
    for (std::string& entry : strings) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
  }
};

// Reads the descriptors until each reports its end (or an error, as a terminal's master
// side does once the program has gone); false when the time limit ran out first.
bool ReadUntilClosed(std::vector<int> descriptors, std::vector<std::string*> sinks) {
  // One deadline covers the whole run, not each wait, so a program that keeps printing cannot
  // extend it. All descriptors are polled together because a child blocked on one full pipe would
  // never finish while the parent waited on the other.
  const auto deadline = std::chrono::steady_clock::now() + RunTimeLimit;
  std::vector<pollfd> fds;
  for (int fd : descriptors) fds.push_back({fd, POLLIN, 0});
  std::size_t openCount = fds.size();
  while (openCount > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // poll skips entries with a negative descriptor, so a closed stream costs nothing further.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // The entry is blanked rather than erased, so index i keeps matching its sink. The
        // descriptor itself is closed by its owner. An interrupted read does not come here and is
        // tried again in the next round.
        fds[i].fd = -1;
        --openCount;
      }
    }
  }
  return true;
}

void FinishRun(pid_t pid, bool inTime, const std::string& workDir, RunResult& result) {
  // The kill must precede the wait, or waitpid could block for as long as the stuck program runs.
  if (!inTime) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!inTime) {
    ADD_FAILURE() << "coilrush did not end within " << RunTimeLimit.count() << " s";
    result.exitCode = -1;
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
    // 126 and 127 are the codes the forked child uses when its setup or execve fails, so they are
    // reported as a failed start.
    if (result.exitCode == 126 || result.exitCode == 127) {
      ADD_FAILURE() << "could not start " << COILRUSH_BINARY << " in " << workDir;
    }
  } else if (WIFSIGNALED(status)) {
    // The shell's convention: a run ended by SIGKILL (9) gives 137.
    result.exitCode = 128 + WTERMSIG(status);
  }
}

}  // namespace

RunResult RunCoilrush(const std::vector<std::string>& args, const std::string& workDir,
                      const std::vector<std::string>& environment) {
  return RunProgramFile(COILRUSH_BINARY, args, workDir, environment);
}

RunResult RunProgramFile(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& workDir, const std::vector<std::string>& environment) {
  RunResult result;
  int outPipe[2];
  int errPipe[2];
  // With O_CLOEXEC the pipe's own descriptors vanish at execve, while the copies dup2 makes on 1
  // and 2 lack the flag and stay open in the program.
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
  // Built before the fork because they allocate memory, which is not allowed in the child between
  // fork and exec.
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
    // The directory changes before execve, so a relative program path would be looked up from
    // workDir.
    if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(outWrite.fd, 1) < 0 ||
        ::dup2(errWrite.fd, 2) < 0 || ::chdir(workDir.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(argv.pointers[0], argv.pointers.data(), env.pointers.data());
    ::_exit(127);
  }
  // The parent must drop its write ends before reading: while one is open the pipe never reports
  // its end, and the read would last until the time limit.
  outWrite.Close();
  errWrite.Close();
  const bool inTime = ReadUntilClosed({outRead.fd, errRead.fd}, {&result.out, &result.err});
  FinishRun(pid, inTime, workDir, result);
  return result;
}

RunResult RunCoilrushInTerminal(const std::vector<std::string>& args, const std::string& workDir,
                                const std::vector<std::string>& environment) {
  RunResult result;
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test program
  // itself.
  FileDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return result;
  }
  // Copied at once, since ptsname returns a buffer that a later call may overwrite.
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
    // After setsid the child leads a session without a terminal, which is what lets this open,
    // made without O_NOCTTY, attach one.
    const int slave = ::open(slaveName.c_str(), O_RDWR);  // the controlling terminal now
    if (slave < 0 || ::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(slave, 2) < 0 ||
        ::chdir(workDir.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(argv.pointers[0], argv.pointers.data(), env.pointers.data());
    ::_exit(127);
  }
  // A single stream carries both outputs, so result.err stays empty.
  const bool inTime = ReadUntilClosed({master.fd}, {&result.out});
  FinishRun(pid, inTime, workDir, result);
  return result;
}

RunResult RunScript(std::string_view script, const std::string& workDir,
                    const std::vector<std::string>& extraArgs) {
  WriteFileBytes((fs::path(workDir) / "script.txt").string(), script);
  // The bare file name is enough because the program runs with workDir as its current directory.
  std::vector<std::string> args = {"--headless", "--script", "script.txt"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return RunCoilrush(args, workDir);
}

Picture ReadPng(const std::string& path) {
  Picture picture;
  const std::string bytes = ReadFileBytes(path);
  // ReadFileBytes gives the same empty string for a missing and an empty file, so both end here.
  if (bytes.empty()) {
    ADD_FAILURE() << "no picture at " << path;
    return picture;
  }
  PngSource source{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0};
  DecodedHeader header;
  std::vector<std::uint8_t> pixels;
  const char* problem = nullptr;
  if (!DecodePng(source, header, pixels, problem) && problem == nullptr) {
    pixels.resize(static_cast<std::size_t>(header.width) * header.height);
    // The second pass uses a new libpng reader, which expects the file from its signature on.
    source.offset = 0;
    if (!DecodePng(source, header, pixels, problem) && problem == nullptr) {
      problem = "libpng could not decode it";
    }
  }
  if (problem != nullptr) {
    ADD_FAILURE() << "unreadable picture " << path << ": " << problem;
    return picture;
  }
  picture.width = static_cast<int>(header.width);
  picture.height = static_cast<int>(header.height);
  picture.pixels = std::move(pixels);
  for (int i = 0; i < header.paletteSize; ++i) {
    picture.palette.push_back(
        {header.palette[i].red, header.palette[i].green, header.palette[i].blue});
  }
  return picture;
}

// Compares the size and the palette indices; the palette's colours take no part.
void ExpectMatchesGolden(const Picture& picture, const std::string& name) {
  const std::string goldenPath = std::string(COILRUSH_GOLDEN) + "/" + name + ".png";
  const char* update = std::getenv("COILRUSH_UPDATE_GOLDEN");
  std::string error;
  // Only the exact value "1" rewrites the golden file; nothing is compared in that case.
  if (update != nullptr && std::string_view(update) == "1") {
    if (!WriteIndexedPng(goldenPath, picture.width, picture.height, picture.pixels, error)) {
      ADD_FAILURE() << error;
    }
    return;
  }
  if (!fs::exists(goldenPath)) {
    ADD_FAILURE() << "no golden picture " << goldenPath
                  << " (run with COILRUSH_UPDATE_GOLDEN=1 to write it, then review it)";
    return;
  }
  const Picture golden = ReadPng(goldenPath);
  // The size is settled first, so At is called only with coordinates inside both pictures. When
  // sizes differ, the message below reports 0 differing pixels and (-1, -1). An unreadable golden
  // picture has size 0 x 0 here, after ReadPng has already failed the test.
  bool same = golden.width == picture.width && golden.height == picture.height;
  int differing = 0;
  int firstX = -1;
  int firstY = -1;
  if (same) {
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        if (picture.At(x, y) != golden.At(x, y)) {
          // True for the first difference only, which in this scan is the leftmost one in the
          // topmost differing row.
          if (differing++ == 0) {
            firstX = x;
            firstY = y;
          }
        }
      }
    }
    same = differing == 0;
  }
  if (!same) {
    const std::string actualPath = goldenPath + ".new";
    WriteIndexedPng(actualPath, picture.width, picture.height, picture.pixels, error);
    ADD_FAILURE() << "picture differs from " << goldenPath << ": " << picture.width << " x "
                  << picture.height << " against " << golden.width << " x " << golden.height << ", "
                  << differing << " pixels differ, the first at (" << firstX << ", " << firstY
                  << "); the new picture is in " << actualPath;
  }
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the check that
  // follows.
  file.close();
  if (!file) ADD_FAILURE() << "cannot write " << path;
}

void TestHost::AddKey(ClockMs at, Keystroke key) {
  // Kept in time order; keys of the same time keep the order they were added in.
  std::size_t i = keys_.size();
  while (i > next_ && keys_[i - 1].at > at) --i;
  // With pending times 10, 20, 20, 30, a new key at 20 passes the 30 and goes in at index 3,
  // behind both equals. The search stops at next_, so a key whose time has already passed is not
  // lost among the delivered ones but goes out at the next clock advance.
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(i), Pending{at, key});
}

void TestHost::AddText(ClockMs at, std::string_view text) {
  // All characters share one time and rely on AddKey's rule for equal times to stay in order.
  for (char c : text) AddKey(at, CharKey(c));
}

void TestHost::ClockAdvanced(ClockMs, ClockMs to) {
  // A key due exactly at `to` is included. A refused key is counted and skipped, not offered again
  // later.
  while (next_ < keys_.size() && keys_[next_].at <= to) {
    if (!PushKeystroke(keys_[next_].key)) ++dropped_;
    ++next_;
  }
}

void TestHost::WaitingForKey(ClockMs now) {
  // While keys remain this just returns, as they are handed over when the clock reaches their
  // time.
  if (next_ == keys_.size()) throw OutOfKeys{now};
}

void TestHost::SpeakerChanged(ClockMs now, std::uint16_t hz) {
  tones_.push_back({now, hz});
}

// Closes graphics left from before and clears any simulated startup failure, so a test does not
// inherit them. Driver and fonts are registered before InitGraph. A failed ASSERT returns from
// this function only, so the calling test goes on unless it checks for the failure.
void StartTestGraphics(Host* host) {
  StartServices(host, ServiceOptions{});
  CloseGraph();
  SimulateStartupFailure(StartupFailure::None);
  ASSERT_GE(RegisterBGIdriver(LinkedDriver::EgaVga), 0);
  ASSERT_GE(RegisterBGIfont(LinkedFont::Gothic), 0);
  ASSERT_GE(RegisterBGIfont(LinkedFont::Small), 0);
  int driver = EGA;
  int mode = EGAHi;
  InitGraph(driver, mode, "");
  ASSERT_EQ(GraphResult(), grOk);
  SetActivePage(0);
  SetVisualPage(0);
}

}  // namespace testing_support
