// The services on Windows: the console's events end the program as signals do elsewhere,
// through the exit procedures and with the same exit codes; Windows' local date.
#include <windows.h>

#include "pc/system_windows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "pc/host.h"
#include "pc/services.h"
#include "pc/system.h"
#include "support/test_support.h"

namespace {

ExitProc SavedBefore = nullptr;

void Installed() {
  SetExitProc(SavedBefore);
  std::fprintf(stderr, "procedure(%d) ", ExitCode());
}

class EndingHost : public testing_support::TestHost {
 public:
  void ProgramEnding(int code) override { std::fprintf(stderr, "ending(%d)", code); }
};

// The game runs on: the event comes on a thread of its own, as Windows sends it, and the
// next clock steps end the program.
[[noreturn]] void RunWithEvent(DWORD event) {
  static EndingHost host;
  StartServices(&host, ServiceOptions{});
  SavedBefore = GetExitProc();
  SetExitProc(Installed);
  InstallTerminationSignals();
  std::thread([event] { OnConsoleEvent(event); }).detach();
  for (;;) DelayMs(1);
}

using ConsoleEventDeathTest = ::testing::Test;

TEST_F(ConsoleEventDeathTest, EachEventEndsThroughTheExitProceduresWithItsSignalsCode) {
  struct Case {
    DWORD event;
    int code;
  };
  for (const Case& c :
       {Case{CTRL_C_EVENT, 128 + InterruptSignal}, Case{CTRL_BREAK_EVENT, 128 + InterruptSignal},
        Case{CTRL_CLOSE_EVENT, 128 + HangUpSignal}, Case{CTRL_LOGOFF_EVENT, 128 + TerminateSignal},
        Case{CTRL_SHUTDOWN_EVENT, 128 + TerminateSignal}}) {
    const std::string code = std::to_string(c.code);
    // For a closed console, a log-off or a shutdown Windows ends the process as soon as
    // the handler returns: it holds on, and the program still ends through its own exit.
    EXPECT_EXIT(RunWithEvent(c.event), ::testing::ExitedWithCode(c.code),
                "^procedure\\(" + code + "\\) ending\\(" + code + "\\)$")
        << "event " << c.event;
  }
}

TEST(LocalDate, IsWindowsLocalDate) {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  const CalendarDate date = LocalDateToday();
  // Around midnight the two readings may straddle a day.
  EXPECT_EQ(date.year, local.wYear);
  EXPECT_NEAR(date.month, local.wMonth, 1);
  EXPECT_EQ(date.dayOfWeek, DayOfWeek(date.year, date.month, date.day));
}

}  // namespace
