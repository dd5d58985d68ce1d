/*
 * Load walks the top of one folder and turns each regular file with a known suffix into a cached
 * body, keyed by its bare file name; Find then answers from that map and never touches the disk.
 * The new map is built aside and moved into files_ as the last step, so a failed Load leaves the
 * earlier files in place. No lock guards the map, so Load must not run while other threads call
 * Find.
 */
#include "host/server/static_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The bundle's kinds of file, by the end of their names.
struct Kind {
  std::string_view suffix;
  std::string_view type;
};
constexpr Kind Kinds[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".webmanifest", "application/manifest+json"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".txt", "text/plain; charset=utf-8"},
};

}  // namespace

bool StaticFiles::Load(const std::string& folder, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  std::map<std::string, CachedBodyPtr, std::less<>> files;
  for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
       it.increment(failure)) {
    const std::string name = it->path().filename().string();
    if (!it->is_regular_file(failure)) continue;
    const Kind* kind = nullptr;
    for (const Kind& k : Kinds) {
      // No break is needed: no suffix in the table is the end of another, so at most one kind
      // matches ("a.json" does not end with ".js").
      if (name.ends_with(k.suffix)) kind = &k;
    }
    if (kind == nullptr) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // A file that cannot be opened fails the whole load. An empty file passes, since inserting
    // nothing sets the fail bit on `content`, not on `in`.
    if (!in) {
      error = "cannot read " + it->path().string();
      return false;
    }
    struct stat info {};
    // When stat fails the file is still kept, with 0 as its time.
    const std::time_t modified = ::stat(it->path().c_str(), &info) == 0 ? info.st_mtime : 0;
    files.emplace(name, MakeCachedBody(std::string(kind->type), content.str(), modified));
  }
  if (failure) {
    error = "cannot read the folder " + folder + ": " + failure.message();
    return false;
  }
  if (!files.contains("index.html")) {
    error = "the folder " + folder + " holds no index.html (make web builds the page)";
    return false;
  }
  files_ = std::move(files);
  return true;
}

CachedBodyPtr StaticFiles::Find(std::string_view name) const {
  const auto found = files_.find(name);
  return found == files_.end() ? nullptr : found->second;
}
