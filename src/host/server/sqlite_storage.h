// The embedded store of the world Hall of Fame: one SQLite database in the server's data
// folder, in write-ahead-log mode, each commit synced to the disk before it returns, so
// that what was answered "stored" survives a killed server or a lost machine. The schema
// carries its version and is brought forward when the server opens an older one.
#pragma once

#include <memory>
#include <string>

#include "host/server/storage.h"

// The database file in the data folder.
inline constexpr const char* SqliteFileName = "hall-of-fame.sqlite";

// Opens (and makes, with the folder, when missing) the store in `folder`; null with
// `error` set (one line) when it cannot, or when the database's schema is newer than
// this server knows.
std::unique_ptr<Storage> OpenSqliteStorage(const std::string& folder, std::string& error);

// The schema version this server writes.
int SqliteSchemaVersion();
