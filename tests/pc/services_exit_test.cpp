// The exit-procedure chain and the end of the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <new>

#include "pc/host.h"
#include "pc/services.h"
#include "pc/system.h"
#include "support/test_support.h"

namespace {

// Runs code that ends the process in a child process and checks its exit status and what the exit
// procedures wrote to stderr. An exit procedure takes no arguments, so the procedure it replaced
// is kept in these variables, and it puts that one back when it runs to keep the chain going.
// StartServices empties the chain, so procedures are installed after it.
ExitProc SavedBeforeFirst = nullptr;
ExitProc SavedBeforeSecond = nullptr;

void FirstInstalled() {
  SetExitProc(SavedBeforeFirst);
  std::fprintf(stderr, "first(%d) ", ExitCode());
}

void SecondInstalled() {
  SetExitProc(SavedBeforeSecond);
  std::fprintf(stderr, "second(%d) ", ExitCode());
}

void Selfish() {
  std::fprintf(stderr, "selfish ");
}  // does not put the previous back

// Each procedure is saved before it is replaced. Saved afterwards, it would be the new one itself,
// which would then put itself back when run.
void InstallBoth() {
  SavedBeforeFirst = GetExitProc();
  SetExitProc(FirstInstalled);
  SavedBeforeSecond = GetExitProc();
  SetExitProc(SecondInstalled);
}

class EndingHost : public testing_support::TestHost {
 public:
  void ProgramEnding(int code) override { std::fprintf(stderr, "ending(%d)", code); }
};

using ServicesExitDeathTest = ::testing::Test;

TEST_F(ServicesExitDeathTest, ProceduresRunLastInstalledFirstThenTheHost) {
  EXPECT_EXIT(
      {
        EndingHost host;
        StartServices(&host, ServiceOptions{});
        InstallBoth();
        ExitProgram(7);
      },
      ::testing::ExitedWithCode(7), "^second\\(7\\) first\\(7\\) ending\\(7\\)$");
}

// FirstInstalled is replaced without being saved or put back, so no "first(0)" may appear.
TEST_F(ServicesExitDeathTest, AProcedureThatDoesNotPutThePreviousBackEndsTheChain) {
  EXPECT_EXIT(
      {
        StartServices(nullptr, ServiceOptions{});
        SetExitProc(FirstInstalled);
        SetExitProc(Selfish);
        ExitProgram(0);
      },
      ::testing::ExitedWithCode(0), "^selfish $");
}

TEST_F(ServicesExitDeathTest, TextWrittenBeforeTheEndIsNotLost) {
  EXPECT_EXIT(
      {
        StartServices(nullptr, ServiceOptions{});
        // stdout goes to the same place as stderr here, so the test can see it.
        std::fflush(stdout);
        dup2(2, 1);
        WriteTextLine("Thank you");
        ExitProgram(1);
      },
      ::testing::ExitedWithCode(1), "Thank you\n");
}

// raise() returns here and the following clock step ends the program. SIGTERM is 15, so the code
// is 128 + 15 = 143, and the procedures already see it.
TEST_F(ServicesExitDeathTest, TerminationSignalEndsAtTheNextClockStepThroughTheChain) {
  EXPECT_EXIT(
      {
        EndingHost host;
        StartServices(&host, ServiceOptions{});
        InstallBoth();
        InstallTerminationSignals();
        SpeakerTone(1000);
        raise(SIGTERM);
        DelayMs(1);
        std::fprintf(stderr, "not reached");
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^second\\(143\\) first\\(143\\) ending");
}

// The window is on the screen before the services start, and a player may close the
// terminal or press Ctrl-C in between: the signal still ends the program.
TEST_F(ServicesExitDeathTest, TerminationSignalBeforeTheServicesStartEndsAtTheFirstStep) {
  EXPECT_EXIT(
      {
        InstallTerminationSignals();
        raise(SIGTERM);
        EndingHost host;
        StartServices(&host, ServiceOptions{});
        InstallBoth();
        DelayMs(1);
        std::fprintf(stderr, "not reached");
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^second\\(143\\) first\\(143\\) ending");
}

// The program's own code throws nothing; an exception can only come out of the run-time
// support, as a full memory does.
void RunOutOfMemory() {
  throw std::bad_alloc();
}
// noexcept turns the escaping exception into std::terminate at this point, before a handler
// further out, such as the test framework's, could catch it.
void UncaughtFromGameCode() noexcept {
  RunOutOfMemory();
}

TEST_F(ServicesExitDeathTest, AnUncaughtExceptionEndsThroughTheChainLikeAnAbort) {
  // 128 + SIGABRT on POSIX systems, 3 on Windows.
  const std::string code = std::to_string(AbortExitCode());
  EXPECT_EXIT(
      {
        EndingHost host;
        StartServices(&host, ServiceOptions{});
        InstallBoth();
        InstallTerminationSignals();
        UncaughtFromGameCode();
        std::fprintf(stderr, "not reached");
      },
      ::testing::ExitedWithCode(AbortExitCode()),
      "^coilrush: ended by an unexpected error: std::bad_alloc\n"
      "second\\(" +
          code + "\\) first\\(" + code + "\\) ending\\(" + code + "\\)$");
}

// Nothing ends the process here, so no child is needed. A procedure left from an earlier run must
// be gone after the restart.
TEST(ServicesExit, TheChainStartsEmpty) {
  SetExitProc(Selfish);
  StartServices(nullptr, ServiceOptions{});
  EXPECT_EQ(GetExitProc(), nullptr);
}

}  // namespace
