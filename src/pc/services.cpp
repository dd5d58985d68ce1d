// The PC services on the one game clock.
//
// Clock rules: the clock counts milliseconds from program start and moves only here.
// DelayMs(n) moves it by n; a KeyAvailable that finds no key, when the clock has not moved
// since the previous KeyAvailable, moves it by 1 ms; ReadKeyChar on an empty buffer moves
// it 1 ms at a time until a key is there, or jumps over the milliseconds in which the host
// knows nothing can come (SkipKeyWait), which the game blocked there cannot tell apart.
// After every move the host hears of it (ClockAdvanced) and may push the keys that fell
// due; a key carries the clock value at which it was pushed and is never seen by a poll
// at an earlier clock value. A zero move tells the host nothing, so no key can enter at a
// clock value that a replay would have passed already.
#include "pc/services.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "pc/host.h"
#include "pc/system.h"

namespace {

constexpr std::size_t KeyBufferSize = 16;  // the BIOS type-ahead buffer

struct StampedKey {
  Keystroke key;
  ClockMs availableAt = 0;
};

// PCG32 (O'Neill): small, fast, and the same sequence from every compiler.
struct Pcg32 {
  std::uint64_t state = 0x853c49e6748fea9bULL;
  std::uint64_t increment = 0xda3e39cb94b95bdbULL;

  void Seed(std::uint64_t seed) {
    state = 0;
    increment = (0x2c9277b5u << 1u) | 1u;
    Next();
    state += seed;
    Next();
  }
  std::uint32_t Next() {
    const std::uint64_t old = state;
    state = old * 6364136223846793005ULL + increment;
    const auto xorShifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rotation = static_cast<std::uint32_t>(old >> 59u);
    return (xorShifted >> rotation) | (xorShifted << ((32u - rotation) & 31u));
  }
};

// With no host nobody can type: a wait for a key would never end. After this much game
// time of waiting the program stops with a message instead of hanging.
constexpr std::uint32_t HostlessKeyWaitLimitMs = 10 * 60 * 1000;

struct ServiceState {
  Host* host = nullptr;
  ServiceOptions options;
  ClockMs clock = 0;
  std::uint64_t moves = 0;
  ClockMs hostQuietUntil = 0;
  std::uint32_t quietLongMove = 1u << 16;  // more than any move: none heard of
  const bool* quietWatched = nullptr;

  std::array<StampedKey, KeyBufferSize> keys{};
  std::size_t firstKey = 0;
  std::size_t keyCount = 0;
  bool scanPending = false;  // the second half of an extended key is still to be read
  std::uint8_t pendingScan = 0;

  bool readingKey = false;  // ReadKeyChar waits for a keystroke
  bool polled = false;      // a KeyAvailable has run since the start
  ClockMs lastPollClock = 0;
  std::uint32_t idleSinceKey = 0;

  std::uint16_t speakerHz = 0;
  Pcg32 random;

  ExitProc exitProc = nullptr;
  int exitCode = 0;
  bool ending = false;
  bool exiting = false;    // std::exit has been called
  bool contained = false;  // RunContained: the end returns to it
};

// How ExitProgram leaves a contained run: caught by RunContained only.
struct ContainedEnd {
  int code;
};

// One per thread: several games may run at once, each on a thread of its own. A signal
// is the process's: PendingSignal stays one for all.
constinit thread_local ServiceState Services;

// Set from a signal handler or, on Windows, from the thread of a console event.
std::atomic<int> PendingSignal = 0;
static_assert(std::atomic<int>::is_always_lock_free);

void OnTerminationSignal(int signal) {
  PendingSignal = signal;
}

// An exception that nobody catches is this program's run-time error. It ends the program
// as every end does, through the exit procedures, so the screen still gives way to the
// closing notice; the exit code is the one the abort it replaces would have given.
[[noreturn]] void OnUncaughtException() {
  if (Services.exiting) std::_Exit(Services.exitCode);  // a second std::exit would be undefined
  try {
    if (const std::exception_ptr error = std::current_exception()) std::rethrow_exception(error);
    std::fputs("coilrush: ended by an unexpected error\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "coilrush: ended by an unexpected error: %s\n", error.what());
  } catch (...) {
    std::fputs("coilrush: ended by an unexpected error\n", stderr);
  }
  ExitProgram(AbortExitCode());
}

void Advance(std::uint16_t ms) {
  if (ms == 0) return;
  const ClockMs from = Services.clock;
  Services.clock = from + ms;
  ++Services.moves;
  if (Services.host != nullptr &&
      (Services.clock >= Services.hostQuietUntil || ms >= Services.quietLongMove ||
       (Services.quietWatched != nullptr && *Services.quietWatched))) {
    Services.host->ClockAdvanced(from, Services.clock);
  }
  EndIfSignalled();
}

bool KeyWaiting() {
  if (Services.scanPending) return true;
  return Services.keyCount > 0 && Services.keys[Services.firstKey].availableAt <= Services.clock;
}

// The game waits for a key and none is there: let the host know, then let 1 ms pass.
void IdleOneMs() {
  if (Services.host != nullptr) {
    if (Services.clock >= Services.hostQuietUntil) Services.host->WaitingForKey(Services.clock);
  } else if (++Services.idleSinceKey > HostlessKeyWaitLimitMs) {
    std::fputs("coilrush: waiting for a key that can never come (no host to type it)\n", stderr);
    std::abort();
  }
  Advance(1);
}

}  // namespace

std::uint32_t TimeOfDaySeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  return static_cast<std::uint32_t>(micros) ^ static_cast<std::uint32_t>(micros >> 32);
}

// A host that says nothing of the key waits takes every step of them.
ClockMs Host::SkipKeyWait(ClockMs now) {
  return now;
}

void StartServices(Host* host, const ServiceOptions& options) {
  // PendingSignal stays: a signal that came while the host was starting (its window may be
  // on the screen already) is a request to end all the same, taken at the first step.
  Services = ServiceState{};
  Services.host = host;
  Services.options = options;
}

int RunContained(Host* host, const ServiceOptions& options, void (*program)()) {
  Services = ServiceState{};
  Services.host = host;
  Services.options = options;
  Services.contained = true;
  try {
    program();
    // A program that returns has ended as one that calls ExitProgram(0).
    ExitProgram(0);
  } catch (const ContainedEnd& end) {
    Services.contained = false;
    Services.host = nullptr;
    return end.code;
  } catch (...) {
    Services.contained = false;
    Services.host = nullptr;
    throw;
  }
}

ClockMs GameClockMs() {
  return Services.clock;
}

void HostQuietUntil(ClockMs until) {
  Services.hostQuietUntil = until;
}

void HostQuietExcept(std::uint32_t longMove, const bool* watched) {
  Services.quietLongMove = longMove;
  Services.quietWatched = watched;
}

std::uint64_t ClockMoves() {
  return Services.moves;
}

bool PushKeystroke(Keystroke key) {
  if (Services.keyCount == KeyBufferSize) return false;
  const std::size_t slot = (Services.firstKey + Services.keyCount) % KeyBufferSize;
  Services.keys[slot] = StampedKey{key, Services.clock};
  Services.idleSinceKey = 0;
  ++Services.keyCount;
  return true;
}

std::uint16_t SpeakerFrequency() {
  return Services.speakerHz;
}

std::uint16_t DayOfWeek(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  // Sakamoto's method, proleptic Gregorian calendar.
  static constexpr int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = year;
  if (month < 3) y -= 1;
  const int m = (month >= 1 && month <= 12) ? month : 1;
  const int weekday = (y + y / 4 - y / 100 + y / 400 + offsets[m - 1] + day) % 7;
  return static_cast<std::uint16_t>(weekday);
}

int PendingTerminationSignal() {
  return PendingSignal;
}

void EndIfSignalled() {
  // In the host's last work (ProgramEnding) the program is ending already; the host
  // looks at PendingTerminationSignal itself there.
  if (PendingSignal != 0 && !Services.ending) ExitProgram(128 + PendingSignal);
}

void InstallTerminationSignals() {
  InstallEndRequestHandler(OnTerminationSignal);
  std::set_terminate(OnUncaughtException);
}

// --- keyboard ---------------------------------------------------------------------------

bool KeyAvailable() {
  if (!KeyWaiting() && Services.polled && Services.lastPollClock == Services.clock) {
    IdleOneMs();
  }
  Services.polled = true;
  Services.lastPollClock = Services.clock;
  return KeyWaiting();
}

std::uint8_t ReadKeyChar() {
  if (Services.scanPending) {
    Services.scanPending = false;
    return Services.pendingScan;
  }
  if (!KeyWaiting()) {
    // Cleared however the wait ends: a test host may throw out of it.
    struct ReadingKey {
      ReadingKey() { Services.readingKey = true; }
      ~ReadingKey() { Services.readingKey = false; }
      ReadingKey(const ReadingKey&) = delete;
      ReadingKey& operator=(const ReadingKey&) = delete;
    } reading;
    while (!KeyWaiting()) {
      if (Services.host != nullptr) {
        const ClockMs resume = Services.host->SkipKeyWait(Services.clock);
        if (resume > Services.clock) Services.clock = resume;
      }
      IdleOneMs();
    }
  }
  const Keystroke key = Services.keys[Services.firstKey].key;
  Services.firstKey = (Services.firstKey + 1) % KeyBufferSize;
  --Services.keyCount;
  Services.idleSinceKey = 0;
  if (key.code == 0) {
    Services.scanPending = true;
    Services.pendingScan = key.scan;
  }
  return key.code;
}

bool InBlockingKeyRead() {
  return Services.readingKey;
}

void FlushKeyboard() {
  Services.keyCount = 0;
  Services.firstKey = 0;
  Services.scanPending = false;
  Services.idleSinceKey = 0;
}

// --- the game clock ---------------------------------------------------------------------

void DelayMs(std::uint16_t ms) {
  Advance(ms);
}

// --- speaker ----------------------------------------------------------------------------

void SpeakerTone(std::uint16_t hz) {
  // The timer divisor for 18 Hz or less does not fit 16 bits; the original ignored those.
  if (hz <= 18 || hz == Services.speakerHz) return;
  Services.speakerHz = hz;
  if (Services.host != nullptr) Services.host->SpeakerChanged(Services.clock, hz);
}

void SpeakerOff() {
  if (Services.speakerHz == 0) return;
  Services.speakerHz = 0;
  if (Services.host != nullptr) Services.host->SpeakerChanged(Services.clock, 0);
}

// --- random numbers ---------------------------------------------------------------------

void SeedRandom() {
  Services.random.Seed(Services.options.seed.value_or(TimeOfDaySeed()));
}

std::uint16_t RandomBelow(std::uint16_t n) {
  if (n == 0) return 0;
  // Values below the threshold would make the low residues more likely; draw again.
  const std::uint32_t limit = n;
  const std::uint32_t threshold = (0u - limit) % limit;
  for (;;) {
    const std::uint32_t r = Services.random.Next();
    if (r >= threshold) return static_cast<std::uint16_t>(r % limit);
  }
}

// --- calendar ---------------------------------------------------------------------------

CalendarDate GetCalendarDate() {
  if (Services.options.date) {
    CalendarDate date = *Services.options.date;
    date.dayOfWeek = DayOfWeek(date.year, date.month, date.day);
    return date;
  }
  return LocalDateToday();
}

// --- text screen ------------------------------------------------------------------------

void ClearTextScreen() {
  if (Services.contained) return;
  ClearTerminal();
}

void WriteTextLine(std::string_view text) {
  if (Services.contained) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// --- program end ------------------------------------------------------------------------

ExitProc GetExitProc() {
  return Services.exitProc;
}
void SetExitProc(ExitProc proc) {
  Services.exitProc = proc;
}
int ExitCode() {
  return Services.exitCode;
}

void ExitProgram(int code) {
  Services.exitCode = code;
  // Each procedure is taken off before it runs; one that wants its predecessor to run
  // puts it back, so the chain unwinds one link at a time and never runs a link twice.
  while (ExitProc proc = Services.exitProc) {
    Services.exitProc = nullptr;
    proc();
  }
  if (!Services.ending) {
    Services.ending = true;
    SpeakerOff();
    if (Services.host != nullptr) Services.host->ProgramEnding(Services.exitCode);
  }
  if (Services.contained) throw ContainedEnd{Services.exitCode};
  std::fflush(stdout);
  std::fflush(stderr);
  Services.exiting = true;
  std::exit(Services.exitCode);
}
