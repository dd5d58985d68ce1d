#include "host/web/web_save_folder.h"

#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdarg>

namespace {

// clang-format off
// Whether `path` lies in the page's stored save folder and this tab does not have it yet.
EM_JS(bool, PageSaveFolderWanted, (const char* path), {
  return CoilrushPage.saveFolder.wanted(UTF8ToString(path));
});
// Resolves once this tab has the folder and its copy is up to date.
EM_ASYNC_JS(void, PageTakeSaveFolder, (), { await CoilrushPage.saveFolder.take(); });
EM_JS(void, PageGiveSaveFolder, (), { CoilrushPage.saveFolder.give(); });
// clang-format on

bool folderTaken = false;

void TakeSaveFolderFor(const char* path) {
  if (folderTaken || path == nullptr || !PageSaveFolderWanted(path)) return;
  PageTakeSaveFolder();
  folderTaken = true;
}

}  // namespace

void EndSaveFolderUse() {
  if (!folderTaken) return;
  folderTaken = false;
  PageGiveSaveFolder();
}

// The C library's own calls, which the linker's --wrap names __real_*, and the program's
// calls of them, which it sends here.
extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_stat(const char* path, struct stat* info);
int __real_lstat(const char* path, struct stat* info);

int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  TakeSaveFolderFor(path);
  return __real_open(path, flags, mode);
}

int __wrap_stat(const char* path, struct stat* info) {
  TakeSaveFolderFor(path);
  return __real_stat(path, info);
}

int __wrap_lstat(const char* path, struct stat* info) {
  TakeSaveFolderFor(path);
  return __real_lstat(path, info);
}
}
