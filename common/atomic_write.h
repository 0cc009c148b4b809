// Replacing a file whole or not at all: the new content goes to a temporary file in
// the target's folder, which is renamed over the target only once it was written
// and closed without error, so a crash or a failed write leaves the old file whole.
// (The profile save follows the same steps.)
#pragma once
#include <string>

#include "common/data_file.h"

// Opens the temporary file of `target` (a game path, escaped by DataFile like any
// other) for a plain write; `temp` receives its escaped path. False when it cannot be opened.
bool BeginAtomicWrite(const char* target, DataFile& file, std::string& temp);
// Closes `file` and renames it over the target; on any failure the temporary file is
// removed and the target stays as it was.
bool CommitAtomicWrite(DataFile& file, const std::string& temp, const char* target);
// CopyFileBytes through a temporary file beside `dest`: the source is opened as given,
// the target and its temporary file by the names DataFile gives them.
bool CopyFileAtomic(const char* source, const char* dest);
