// Compressed copies of what the server keeps in memory to send: the gzip format (RFC 1952)
// that every browser takes with Content-Encoding: gzip.
#pragma once

#include <string>
#include <string_view>

// `level`: 1 (fastest) to 9 (smallest).
std::string Gzip(std::string_view bytes, int level);
