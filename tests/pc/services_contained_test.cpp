// Contained runs: the end of the program comes back to the caller, the exit procedures
// and the host's last word still run, the text screen shows nothing, and a second run on
// the same thread starts from the services' start state.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "pc/host.h"
#include "pc/services.h"
#include "support/test_support.h"

namespace {

std::string Trace;
ExitProc Before = nullptr;

void TracingProc() {
  SetExitProc(Before);
  Trace += "proc(" + std::to_string(ExitCode()) + ") ";
}

class TracingHost : public testing_support::TestHost {
 public:
  void ProgramEnding(int code) override { Trace += "ending(" + std::to_string(code) + ")"; }
};

void EndsWithSeven() {
  Before = GetExitProc();
  SetExitProc(TracingProc);
  WriteTextLine("never on the terminal");
  ClearTextScreen();
  DelayMs(20);
  ExitProgram(7);
}

int YearSeen = 0;

void ReturnsAfterADelay() {
  YearSeen = GetCalendarDate().year;
  DelayMs(5);
}

void Throws() {
  DelayMs(5);
  throw std::runtime_error("from the program");
}

TEST(ContainedRun, TheEndComesBackWithItsCodeAfterTheProceduresAndTheHost) {
  Trace.clear();
  TracingHost host;
  testing::internal::CaptureStdout();
  const int code = RunContained(&host, ServiceOptions{}, EndsWithSeven);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(Trace, "proc(7) ending(7)");
  EXPECT_EQ(printed, "") << "a contained run has no terminal";
  EXPECT_EQ(GameClockMs(), 20u);
}

TEST(ContainedRun, EachRunStartsFromTheStartStateAndAReturnEndsWithZero) {
  TracingHost host;
  ServiceOptions options;
  options.date = CalendarDate{1990, 5, 7, 0};
  ASSERT_EQ(RunContained(&host, options, EndsWithSeven), 7);
  ASSERT_EQ(RunContained(&host, options, ReturnsAfterADelay), 0);
  ASSERT_EQ(YearSeen, 1990);
  // No exit procedure, clock or option is left over from the runs before.
  Trace.clear();
  EXPECT_EQ(RunContained(&host, ServiceOptions{}, ReturnsAfterADelay), 0);
  EXPECT_EQ(Trace, "ending(0)");
  EXPECT_EQ(GameClockMs(), 5u);
  EXPECT_NE(YearSeen, 1990);
}

TEST(ContainedRun, AnotherExceptionPassesThroughAndTheNextRunIsWhole) {
  TracingHost host;
  EXPECT_THROW(RunContained(&host, ServiceOptions{}, Throws), std::runtime_error);
  Trace.clear();
  EXPECT_EQ(RunContained(&host, ServiceOptions{}, EndsWithSeven), 7);
  EXPECT_EQ(Trace, "proc(7) ending(7)");
}

TEST(ContainedRun, TheTextScreenIsTheTerminalAgainAfterwards) {
  TracingHost host;
  ASSERT_EQ(RunContained(&host, ServiceOptions{}, ReturnsAfterADelay), 0);
  StartServices(nullptr, ServiceOptions{});
  testing::internal::CaptureStdout();
  WriteTextLine("shown");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
}

}  // namespace
