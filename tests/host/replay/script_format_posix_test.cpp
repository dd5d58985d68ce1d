// The case of script_format_test.cpp that needs POSIX systems: a named pipe (mkfifo),
// with alarm to end a load that hangs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/replay/script.h"
#include "support/test_support.h"

namespace {

using ScriptLoadDeathTest = ::testing::Test;

// A named pipe that nobody writes to would block a reader for ever: it is refused at once.
// (The alarm ends the test if the load hangs.)
TEST_F(ScriptLoadDeathTest, APipeIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = testing_support::MakeTempDir() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        ::alarm(20);
        Script script;
        std::string error;
        const bool loaded = LoadScript(fifo, ScriptKind::Demo, script, error);
        std::fputs(error.c_str(), stderr);
        std::_Exit(loaded ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "^coilrush: cannot read the demo .*/fifo: not a regular file$");
}

}  // namespace
