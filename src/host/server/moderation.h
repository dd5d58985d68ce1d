// A moderator's changes from the command line (coilrush-server --remove ID,
// --release-name NAME): made on the store, recorded in its audit record, and reported in
// one line. A server running on the same store shows the change within a second.
#pragma once

#include <ctime>

#include "host/server/server_options.h"
#include "host/server/storage.h"

// The exit code: 0 when done, 1 when there was nothing to do or the store failed.
int Moderate(Storage& storage, const ServerOptions& options, std::time_t now);
