// Parts of the game's '\'-separated paths.
#pragma once
#include <string>

// The part after the last '\' (the whole text when there is none).
const char* FileNamePart(const char* path);
// Everything up to and including the last '\'; empty when there is none.
std::string FolderOf(const char* path);
// The file name part cut at its last '.'.
std::string StemName(const char* path);
