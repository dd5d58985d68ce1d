// What the program's process needs from its system before anything runs: the arguments as
// UTF-8. process.cpp takes POSIX systems' as they are. process_windows.cpp takes them from
// Windows' UTF-16 command line, and puts standard output and error in binary mode (the
// output is the same bytes as on any system) and the console to UTF-8.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name.
std::vector<std::string> PrepareProcess(int argc, char** argv);
