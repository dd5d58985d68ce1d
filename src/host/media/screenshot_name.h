// The names screenshots are saved under. Screenshots go to the current directory, also
// while the file layer keeps a replay's Hall of Fame elsewhere, and never over a file
// that is there.
#pragma once

#include <string>

// The first free name of the form coilrush-NNN.png in the current directory (from 001;
// coilrush-9999.png when all up to 9999 are taken).
std::string FreeScreenshotName();

// The name a demo's screenshot `path` is saved under. A demo may come from anyone: its
// screenshots go into the current directory only, under a plain .png name (no folder,
// not hidden) that is free; any other takes the next free coilrush-NNN.png instead.
std::string DemoScreenshotName(const std::string& path);
