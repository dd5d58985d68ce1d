// Keyboard, game clock, speaker, random numbers, calendar, text screen and program end,
// as the game sees them (a PC with its BIOS keyboard buffer and its speaker).
// Called by the game code. Everything runs on the one game clock: see clock rules in
// services.cpp; the hosts feed input and render output through host.h.
#pragma once

#include <cstdint>
#include <string_view>

// --- keyboard: a 16-keystroke buffer; an extended key reads as 0, then its scan code ----
bool KeyAvailable();         // never consumes; may advance the clock by 1 ms (idle rule)
std::uint8_t ReadKeyChar();  // waits (1 ms clock steps) until a keystroke is there
void FlushKeyboard();        // discards every waiting keystroke

// --- the game clock ---------------------------------------------------------------------
// Milliseconds from program start. 64 bits: a 32-bit count would wrap after 49.7 days,
// which a long-running window or a script's waits can reach; this one never wraps.
using ClockMs = std::uint64_t;
void DelayMs(std::uint16_t ms);  // advances the clock by exactly ms

// --- speaker ----------------------------------------------------------------------------
void SpeakerTone(std::uint16_t hz);  // 18 Hz or less changes nothing
void SpeakerOff();

// --- random numbers ---------------------------------------------------------------------
void SeedRandom();                           // from the time of day, or the seed given
std::uint16_t RandomBelow(std::uint16_t n);  // uniform in 0..n-1; 0 when n is 0

// --- calendar ---------------------------------------------------------------------------
struct CalendarDate {
  std::uint16_t year;
  std::uint16_t month;
  std::uint16_t day;
  std::uint16_t dayOfWeek;  // 0 Sunday
  bool operator==(const CalendarDate&) const = default;
};
CalendarDate GetCalendarDate();  // today, or the date given

// --- text screen (the terminal that started the program) --------------------------------
void ClearTextScreen();
void WriteTextLine(std::string_view text);

// --- program end ------------------------------------------------------------------------
// The exit-procedure chain: ExitProgram runs the installed procedure; a procedure that
// wants the one before it to run puts it back with SetExitProc.
using ExitProc = void (*)();
ExitProc GetExitProc();
void SetExitProc(ExitProc proc);
int ExitCode();  // the code the program is ending with, for the exit procedures
[[noreturn]] void ExitProgram(int code);
