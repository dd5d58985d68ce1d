// The moderators' audit record as text: one line an action, the UTC time, the action and
// its argument as a quoted string (so that a name's blanks and quotes stay as given):
//   2026-12-31T09:00:00Z release-name "the name"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/server/storage.h"

std::string AuditLine(const AuditEntry& entry);  // without the line end
std::optional<AuditEntry> ParseAuditLine(std::string_view line);

// Appends the entry's line to the file (made with mode 0600 when missing) and syncs it;
// false with `error` set when it cannot.
bool AppendAuditLine(const std::string& path, const AuditEntry& entry, std::string& error);
// The entries of the file, oldest first: none when it is missing; a line that does not
// read (a torn last line) is left out. A failure to read it is thrown as StorageError.
std::vector<AuditEntry> ReadAuditFile(const std::string& path);
