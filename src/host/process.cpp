/*
 * Copies argv without its first entry; argc 0 gives an empty list.
 */
#include "host/process.h"

std::vector<std::string> PrepareProcess(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
