#include "common/path_parts.h"

#include <cstring>

const char* FileNamePart(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

std::string FolderOf(const char* path) {
  const char* name = FileNamePart(path);
  return std::string(path ? path : "", static_cast<size_t>(name - (path ? path : name)));
}

std::string StemName(const char* path) {
  std::string s = FileNamePart(path);
  const size_t dot = s.find_last_of('.');
  if (dot != std::string::npos) s.resize(dot);
  return s;
}
