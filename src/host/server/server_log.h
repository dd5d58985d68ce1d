// The server's log: one line per event on standard error, "coilrush-server: ...", written
// whole even when several threads log at once. Control characters from requests are shown
// escaped, so a log line is always one line.
#pragma once

#include <string>
#include <string_view>

void LogLine(std::string_view text);
// The text with bytes outside printable ASCII written \xHH.
std::string LogSafe(std::string_view text);
