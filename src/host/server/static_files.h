// The game's web bundle (what `make web` builds), served under /play/: the files at the top
// of its folder, read into memory once at start with their compressed copies. Nothing
// else of the folder, and nothing outside it, is ever served.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "host/server/boards.h"

class StaticFiles {
 public:
  // Reads the folder's files of the known kinds (page, script, WebAssembly, manifest,
  // images). False with `error` set when the folder cannot be read or has no index.html.
  bool Load(const std::string& folder, std::string& error);
  // The file of that name, or null.
  CachedBodyPtr Find(std::string_view name) const;
  std::size_t Count() const { return files_.size(); }

 private:
  std::map<std::string, CachedBodyPtr, std::less<>> files_;
};
