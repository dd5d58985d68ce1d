/*
 * Chooses screenshot names by probing the current directory; the name is only looked up, not
 * reserved.
 */
#include "host/media/screenshot_name.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

bool NameTaken(const std::string& name) {
  // lstat does not follow links, so even a dangling link counts as taken.
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0;
}

}  // namespace

std::string FreeScreenshotName() {
  for (int n = 1; n < 10000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "coilrush-%03d.png", n);
    if (!NameTaken(name)) return name;
  }
  return "coilrush-9999.png";
}

std::string DemoScreenshotName(const std::string& path) {
  // The length test comes first so that size() - 4 cannot wrap.
  const bool plain = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0 &&
                     path.find('/') == std::string::npos && path.find('\\') == std::string::npos &&
                     path.front() != '.';
  if (!plain || NameTaken(path)) return FreeScreenshotName();
  return path;
}
