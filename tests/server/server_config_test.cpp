// The configuration file of --config: its settings are the command line's options by
// name, the command line wins over it, and what is wrong in it is named by its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server_harness.h"
#include "support/test_support.h"

namespace server_testing {
namespace {

int NotADemo(std::uint16_t port) {
  return Submit(port, "ANNA", "not even a demo").status;
}

TEST(ServerConfig, TheFileSetsOptionsAndTheCommandLineWins) {
  const std::string scratch = testing_support::MakeTempDir();
  const std::string file = scratch + "/coilrush-server.conf";
  // The listening address here is taken over by the test's own (port 0, on the command line).
  testing_support::WriteFileBytes(file,
                                  "# the limits of a small club\r\n"
                                  "\n"
                                  "  listen = 127.0.0.1:9\n"
                                  "submissions-per-minute=1\n"
                                  "\tburst = 1   \n"
                                  "trusted-proxy = 127.0.0.1, ::1\n");
  {
    ServerProcess server(BackEnds().front(), scratch, {"--config", file});
    EXPECT_EQ(Get(server.Port(), "/api/v1/boards/all").status, 200);
    EXPECT_EQ(NotADemo(server.Port()), 400);
    EXPECT_EQ(NotADemo(server.Port()), 429) << "the file's burst of one";
    EXPECT_EQ(server.Stop(SIGTERM), 0);
  }
  {
    ServerProcess server(BackEnds().front(), scratch, {"--config=" + file, "--burst", "3"});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NotADemo(server.Port()), 400) << i;
    EXPECT_EQ(NotADemo(server.Port()), 429) << "the command line's burst of three";
  }
}

TEST(ServerConfig, WhatIsWrongInTheFileIsNamedByItsLine) {
  const std::string dir = testing_support::MakeTempDir();
  struct Case {
    std::string text;
    std::string message;  // after "coilrush-server: FILE"
  };
  for (const Case& c : std::vector<Case>{
           {"workers = 0\n", ":1: --workers needs N ("},
           {"# two\n\nfrobnicate = 1\n", ":3: unknown option frobnicate\n"},
           {"burst = 1\nburst = 2\n", ":2: burst is set before, on line 1\n"},
           {"burst =\n", ":1: burst = needs a value\n"},
           {"--burst = 1\n", ":1: a line is a name (an option without its --), = and a value"},
           {"= 1\n", ":1: a line is a name"},
           {"max body = 1\n", ":1: a line is a name"},
           {"config = other.conf\n", ":1: a configuration file cannot name another one\n"},
           {"burst = 1\x1b[2J\n", ":1: a control character"},
           {"trusted-proxy = localhost\n", ":1: --trusted-proxy needs ADDRESS[/BITS],..."},
           {std::string(70 * 1024, '#'), ": a configuration file of 71680 bytes; at most 65536"},
       }) {
    const std::string file = dir + "/bad.conf";
    testing_support::WriteFileBytes(file, c.text);
    const testing_support::RunResult run = testing_support::RunProgramFile(
        COILRUSH_SERVER_BINARY, {"--config", file, "--data", dir + "/data"}, dir);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_TRUE(run.err.starts_with("coilrush-server: " + file + c.message)) << run.err;
  }
  const testing_support::RunResult missing = testing_support::RunProgramFile(
      COILRUSH_SERVER_BINARY, {"--config", dir + "/none.conf", "--data", dir + "/data"}, dir);
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "coilrush-server: cannot read the configuration file " + dir +
                             "/none.conf: No such file or directory\n");
  // Only a regular file is read: not a folder, nor a device that never ends.
  for (const std::string& notAFile : {dir, std::string("/dev/zero")}) {
    const testing_support::RunResult run = testing_support::RunProgramFile(
        COILRUSH_SERVER_BINARY, {"--config", notAFile, "--data", dir + "/data"}, dir);
    EXPECT_EQ(run.exitCode, 2) << notAFile;
    EXPECT_EQ(run.err,
              "coilrush-server: the configuration file " + notAFile + " is not a regular file\n");
  }
  // The data folder from the file alone is taken (here one that cannot be made).
  testing_support::WriteFileBytes(dir + "/file", "x");
  testing_support::WriteFileBytes(dir + "/data.conf", "data = " + dir + "/file/data\n");
  const testing_support::RunResult fromFile = testing_support::RunProgramFile(
      COILRUSH_SERVER_BINARY, {"--config", dir + "/data.conf"}, dir);
  EXPECT_EQ(fromFile.exitCode, 1);
  EXPECT_TRUE(fromFile.err.starts_with("coilrush-server: cannot make the data folder " + dir +
                                       "/file/data"))
      << fromFile.err;
}

}  // namespace
}  // namespace server_testing
