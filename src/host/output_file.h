// Files the host program writes only when a run ends (a recorded demo): the path is tried
// before the run starts, so that one that cannot be written is refused before anybody
// plays, and the write at the end says why when it still fails. Called by main.cpp and
// the desktop host.
#pragma once

#include <string>
#include <string_view>

// Exit code of a run that could not write a file it was asked for.
constexpr int OutputFailureExitCode = 3;

// Whether `path` can be written, found out without changing anything there: a file that
// exists is opened for writing without being truncated; where there is none, one is made
// and removed again at once. False with `error` set ("cannot write WHAT PATH: reason")
// when it cannot; `what` names the file for the player ("the demo").
bool CheckOutputWritable(const std::string& path, std::string_view what, std::string& error);

// Replaces the contents of `path` with `bytes`. False with `error` set as above.
bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string_view what,
                     std::string& error);
