/*
 * Screens names by their text alone, walking a relative path component by component or testing one
 * name whole.
 */
#include "common/file_name_confined.h"

#include <cstring>

bool IsConfinedFileName(const char* name) {
  if (!name) return false;
  if (!*name) return true;
  if (name[0] == '\\' || name[0] == '/' || (name[1] && name[1] == ':')) return false;
  const char* start = name;
  for (;;) {
    // len runs to the next separator, so "a\..\b" is refused at its second component while "a..b"
    // passes.
    const size_t len = std::strcspn(start, "\\/");
    if (len == 2 && start[0] == '.' && start[1] == '.') return false;
    if (!start[len]) return true;
    start += len + 1;
  }
}

bool IsSingleFileName(const char* name) {
  if (!name || !*name) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "\\/:") == nullptr;
}
