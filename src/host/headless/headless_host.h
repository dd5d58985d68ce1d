// The headless host: no window, no real time. The game runs on its clock alone, as fast
// as the machine goes; the keys of a script become available at their script time and
// screenshots are taken when the clock reaches theirs. Called by main.cpp and tests.
#pragma once

#include <memory>
#include <string>

#include "host/script.h"
#include "pc/host.h"

struct HeadlessOptions {
  Script script;
  std::string audioOutPath;  // --audio-out: the speaker as a WAV file; empty for none
};

std::unique_ptr<Host> MakeHeadlessHost(HeadlessOptions options);
