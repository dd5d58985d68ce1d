// Helpers shared by the tests: running the real program headless, reading its PNG
// screenshots, temporary folders, golden pictures, and a fresh in-process surface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A new empty folder under the system's temporary folder, removed at process end.
std::string MakeTempDir();

// Runs the coilrush binary with these arguments in `workDir` (its current directory),
// standard input from /dev/null. A run that has not ended after 300 s is killed and fails
// the test (exitCode -1); a run killed by a signal gives 128 + the signal.
RunResult RunCoilrush(const std::vector<std::string>& args, const std::string& workDir);

// Writes `script` to workDir/script.txt and runs `coilrush --headless --script script.txt`
// plus `extraArgs` in workDir.
RunResult RunScript(std::string_view script, const std::string& workDir,
                    const std::vector<std::string>& extraArgs = {});

// An 8-bit indexed picture as a screenshot stores it.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // palette indices, row by row
  struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
  };
  std::vector<Rgb> palette;  // the file's palette
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};
// Fails the current test when unreadable or not an 8-bit indexed PNG.
Picture ReadPng(const std::string& path);

// Compares a picture with tests/golden/NAME.png. With COILRUSH_UPDATE_GOLDEN=1 in the
// environment the golden file is written instead (review it by eye before committing);
// on a mismatch the new picture is written next to it as NAME.png.new.
void ExpectMatchesGolden(const Picture& picture, const std::string& name);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

// In-process: services on the clock alone (no host), graphics opened fresh, page 0 active.
void StartTestGraphics();

}  // namespace testing_support
