// The shared store of the world Hall of Fame: one PostgreSQL database that any number of
// servers use at once. A session is answered "stored" only once PostgreSQL has committed
// it; one demo is one session however many servers store it at the same moment (a unique
// key on the demo's hash); the sessions of all servers are ranked in one order, that of
// their commits. The schema carries its version and is brought forward by the first
// server to start on an older one, while the others wait for it. A connection lost (the
// database restarted or away) fails the call under way with StorageError; the next call
// connects again.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "host/server/storage.h"

// True when `url` is a PostgreSQL URL libpq takes (postgresql://[USER[:PASSWORD]@]HOST
// [:PORT]/DATABASE[?PARAMETER=VALUE...], or postgres://); else false with `error` set.
bool CheckPostgresUrl(std::string_view url, std::string& error);

// The database a URL names, for a log line: user, host, port and database, never the
// password.
std::string PostgresUrlForLog(std::string_view url);

// Connects to the database, brings its schema forward, and keeps `readers` connections
// for the reads besides the one that writes; null with `error` set (one line) when the
// database cannot be reached or its schema is newer than this server knows.
std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url, std::size_t readers,
                                             std::string& error);

// The schema version this server writes.
int PostgresSchemaVersion();
