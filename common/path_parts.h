// Parts of paths. Game paths separate with '\' only (the default); names that the
// host gives (command lines, tools, archive entries) may also use '/': pass
// kAnySeparator.
#pragma once
#include <string>

inline constexpr char kGameSeparator[] = "\\";
inline constexpr char kAnySeparator[] = "\\/";

// The part after the last separator (the whole text when there is none).
const char* FileNamePart(const char* path, const char* separators = kGameSeparator);
// Everything up to and including the last separator; empty when there is none.
std::string FolderOf(const char* path, const char* separators = kGameSeparator);
// The file name part cut at its last '.'.
std::string StemName(const char* path, const char* separators = kGameSeparator);
// The whole path cut at the last '.' of its file name part (a dot in a folder
// name is no extension).
std::string WithoutExtension(const char* path, const char* separators = kGameSeparator);
