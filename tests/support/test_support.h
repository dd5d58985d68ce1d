// Helpers shared by the tests: running the real program headless, reading its PNG
// screenshots, temporary folders, golden pictures, and a fresh in-process surface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.h"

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
// `environment` entries "NAME=VALUE" set a variable for the run, "NAME" removes it.
RunResult RunCoilrush(const std::vector<std::string>& args, const std::string& workDir,
                      const std::vector<std::string>& environment = {});

// The same for another program of the build (the session bot).
RunResult RunProgramFile(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& workDir,
                         const std::vector<std::string>& environment = {});

// The same on a pseudo-terminal, as when started from a terminal: `out` is everything the
// terminal received (standard output and error together, line ends as "\r\n"), in the
// order the terminal shows them.
RunResult RunCoilrushInTerminal(const std::vector<std::string>& args, const std::string& workDir,
                                const std::vector<std::string>& environment = {});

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

// In-process: services started with `host` (null: the clock alone), graphics opened fresh,
// page 0 active and shown.
void StartTestGraphics(Host* host = nullptr);

// Thrown by TestHost when the game waits for a key and the host has none left to give,
// so that a test gets control back from a wait that would never end.
struct OutOfKeys {
  ClockMs clock = 0;
};

// An in-process host: keys that become available when the clock reaches their time, and
// a record of the speaker.
class TestHost : public Host {
 public:
  struct Tone {
    ClockMs at;
    std::uint16_t hz;  // 0 silence
    bool operator==(const Tone&) const = default;
  };

  void AddKey(ClockMs at, Keystroke key);
  void AddText(ClockMs at, std::string_view text);  // one keystroke per character
  const std::vector<Tone>& Tones() const { return tones_; }
  int KeysLeft() const { return static_cast<int>(keys_.size() - next_); }
  int Dropped() const { return dropped_; }  // keys that met a full buffer

  void ClockAdvanced(ClockMs from, ClockMs to) override;
  void WaitingForKey(ClockMs now) override;  // throws OutOfKeys when none is left
  void SpeakerChanged(ClockMs now, std::uint16_t hz) override;
  void ProgramEnding(int) override {}

 private:
  struct Pending {
    ClockMs at;
    Keystroke key;
  };
  std::vector<Pending> keys_;  // in time order
  std::size_t next_ = 0;
  int dropped_ = 0;
  std::vector<Tone> tones_;
};

// Runs `step` (game code); true when it returned, false when it stopped at OutOfKeys.
template <typename Step>
bool RunUntilOutOfKeys(Step&& step) {
  try {
    step();
    return true;
  } catch (const OutOfKeys&) {
    return false;
  }
}

// Keystrokes as the game reads them.
constexpr Keystroke ExtendedKey(std::uint8_t scan) {
  return Keystroke{0, scan};
}
constexpr Keystroke CharKey(char c) {
  return Keystroke{static_cast<std::uint8_t>(c), 0};
}

}  // namespace testing_support
