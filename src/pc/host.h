// What a host (headless, SDL window, browser) gives the services, and what it may call.
// Only the services (services.cpp) call a Host; only hosts, main.cpp and tests call the
// functions below the class.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/services.h"

// One PC keystroke: a character code, or an extended key (read as 0, then scan).
struct Keystroke {
  std::uint8_t code = 0;  // the character; 0 for an extended key
  std::uint8_t scan = 0;  // the scan code of an extended key
  bool operator==(const Keystroke&) const = default;
};

class Host {
 public:
  virtual ~Host() = default;
  // The game clock went from `from` to `to` (ms). A real host waits until real time reaches
  // start + to; every host takes in its input now (PushKeystroke), and handles what falls
  // due in (from, to]: screenshots, presenting, the end of a demo.
  virtual void ClockAdvanced(ClockMs from, ClockMs to) = 0;
  // The game waits for a key and none is there (idle rule, or ReadKeyChar on an empty
  // buffer), at clock `now`. The headless host ends the run here once its script is done.
  // InBlockingKeyRead() tells which of the two waits it is.
  virtual void WaitingForKey(ClockMs now) = 0;
  // The game is blocked in ReadKeyChar on an empty buffer at `now`, where nothing it does
  // can change anything until a key comes. A host that knows nothing will reach the game
  // before some later clock value (no key, no screenshot, no end of the run) may let the
  // clock jump instead of going 1 ms at a time: it returns the clock value the wait goes on
  // from, having itself dealt with the steps it skips (WaitingForKey(t) and
  // ClockAdvanced(t, t + 1) for every t from `now` up to that value). Returning `now`
  // takes every step, as a host that runs in real time must.
  virtual ClockMs SkipKeyWait(ClockMs now);
  // The speaker changed at clock `now`: hz > 0 a tone, 0 silence.
  virtual void SpeakerChanged(ClockMs now, std::uint16_t hz) = 0;
  // The program ends with this code; the exit procedures have run. Last chance to write
  // files (WAV, demo) and release the window.
  virtual void ProgramEnding(int code) = 0;
};

struct ServiceOptions {
  std::optional<std::uint32_t> seed;
  std::optional<CalendarDate> date;
};

// Resets every service (clock 0, empty buffer, speaker off, exit chain empty) and installs
// the host (not owned; it outlives the run). A null host runs on the clock alone. A
// termination signal that is pending stays pending: it ends the program at the first step.
void StartServices(Host* host, const ServiceOptions& options);
// Runs `program` on this thread as a contained run: the services start as StartServices
// starts them (a termination signal that is pending stays pending), and the end of the
// program, ExitProgram from whatever calls it, comes back here with the exit code once the
// exit procedures and the host's ProgramEnding have run, instead of ending the process.
// A contained run has no terminal: its text screen shows nothing. Any other exception out
// of the program passes through to the caller. Several contained runs may follow each
// other on one thread; each starts from the services' start state.
int RunContained(Host* host, const ServiceOptions& options, void (*program)());
ClockMs GameClockMs();
// The options the services were started with (a recorder writes them into its demo).
const ServiceOptions& ActiveServiceOptions();
// The host has nothing to do before the clock reaches `until`: no key, shot or end falls
// due, and nothing watches the steps but as HostQuietExcept says. The services then leave
// out ClockAdvanced and WaitingForKey until a move or a wait reaches `until`, and call
// them as usual from there on. 0 (the start) means every move and wait. A host that shows
// the game in real time never calls it: it paces every step.
void HostQuietUntil(ClockMs until);
// While the host is quiet it still hears of every move of at least `longMove` ms, and of
// every move while `*watched` is true (a flag of the host's, read at each move; null for
// none): for a host that watches the game's course on such steps alone. Until a new
// StartServices; by default a quiet host hears of no move.
void HostQuietExcept(std::uint32_t longMove, const bool* watched);
// How many times the clock has moved since StartServices (a DelayMs of more than 0 ms, an
// idle millisecond), whether the host heard of it or not: a quiet host counts its steps.
std::uint64_t ClockMoves();
// Puts a keystroke into the buffer, stamped with the current clock; false when the buffer
// is full and the key is dropped, as a full BIOS buffer dropped it.
bool PushKeystroke(Keystroke key);
// True while the game is blocked in ReadKeyChar, the BIOS read-key call, on an empty
// buffer; false while it polls with KeyAvailable. Meant for Host::WaitingForKey: the page
// offers the system keyboard while the game reads keys this way (name entry, "Press
// enter"), never while it only polls (title, pause, help, play).
bool InBlockingKeyRead();
std::uint16_t SpeakerFrequency();  // 0 when silent
// A seed taken from the time of day, as SeedRandom takes it when none is given.
std::uint32_t TimeOfDaySeed();
// Ctrl-C, a termination signal or a hang-up ends the program at the next clock step
// through ExitProgram (128 + the signal), so the exit procedures run as on any end; an
// exception that nobody catches ends it at once the same way (128 + SIGABRT).
void InstallTerminationSignals();
// The termination signal that has arrived and not yet ended the program, or 0.
int PendingTerminationSignal();
// Ends the program as the next clock step would when a termination signal has arrived.
// A host calls it inside long work within one clock step (many screenshots due at the
// same moment, a long wait), so that the signal is not held up until the step is over.
void EndIfSignalled();
// Day of week for a calendar date (0 Sunday).
std::uint16_t DayOfWeek(std::uint16_t year, std::uint16_t month, std::uint16_t day);
