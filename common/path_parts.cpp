/*
 * Splits a path at its last separator and last dot by text alone; the other functions build on
 * FileNamePart, whose result points into the path given.
 */
#include "common/path_parts.h"

#include <cstring>

const char* FileNamePart(const char* path, const char* separators) {
  if (!path) return "";
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (std::strchr(separators, *p)) name = p + 1;
  return name;
}

std::string FolderOf(const char* path, const char* separators) {
  if (!path) return std::string();
  return std::string(path, static_cast<size_t>(FileNamePart(path, separators) - path));
}

std::string StemName(const char* path, const char* separators) {
  std::string s = FileNamePart(path, separators);
  const size_t dot = s.find_last_of('.');
  if (dot != std::string::npos) s.resize(dot);
  return s;
}

std::string WithoutExtension(const char* path, const char* separators) {
  // For null, FileNamePart returns a separate "", and the subtraction below needs both pointers in
  // one text.
  if (!path) return std::string();
  const char* name = FileNamePart(path, separators);
  // Searching the name alone keeps a dot in a folder: "v1.2\car" stays whole.
  const char* dot = std::strrchr(name, '.');
  return std::string(path, static_cast<size_t>((dot ? dot : name + std::strlen(name)) - path));
}
