// The refusals of a game folder that cannot be made or entered, as a table each system adds
// its own cases to (shell_folder_test.cpp runs them).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

// A script that ends at the title, with a screenshot.
inline constexpr std::string_view Quit =
    "seed 1\ndate 1990-05-07\nwait 300\nshot title.png\nkey Esc\n";

struct BadFolderCase {
  const char* name;
  std::vector<std::string> args;  // "@" is replaced by the test's folder
  std::vector<std::string> environment;
  const char* message;  // the start of standard error, after the folder's name
};

class BadFolder : public ::testing::TestWithParam<BadFolderCase> {};
