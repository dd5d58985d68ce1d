// Parts of the program built as modules of their own, which it loads only when it needs
// them: the libraries they link (SDL and the fifty it needs for the window, libcurl and
// thirty for sending a demo) take a process milliseconds to load and relocate, which a
// headless run, --verify or --help has no use for. Program and modules are built
// together, so a module names the version it was built with, and one of another version
// is refused.
#pragma once

#include <string>

// The module `file`, loaded once for the life of the process (its code stays in use), from
// the first place it is found: next to the program (the build tree), in the install's
// folder for the modules relative to the program's folder, then where the install prefix
// puts them. Its exported `versionName` must hold this program's version. Null with
// `error` set, a line for the player about `what` (such as "the window's code"): the file
// not found (with the places looked in), not loadable (most often a library it needs is
// not installed), or of another version.
void* LoadProgramModule(const char* file, const char* what, const char* versionName,
                        std::string& error);
