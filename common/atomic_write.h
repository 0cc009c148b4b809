// Replacing a file whole or not at all: the new content goes to a temporary file in
// the target's folder, which is renamed over the target only once it was written,
// put on the disk and closed without error, and the rename itself is put on the
// disk, so a crash, a power loss or a failed write leaves the old file whole.
#pragma once
#include <string>

#include "common/data_file.h"

// Opens the temporary file of `target` (a game path, escaped by DataFile like any
// other) for writing at DataFile's `level` (0 plain, 4 gzip 9); `temp` receives its
// escaped path. False when it cannot be opened.
bool BeginAtomicWrite(const char* target, DataFile& file, std::string& temp, int32_t level = 0);
// Closes `file` and renames it over the target; on any failure the temporary file is
// removed and the target stays as it was.
bool CommitAtomicWrite(DataFile& file, const std::string& temp, const char* target);
// Gives the write up: closes `file` and removes the temporary file; the target stays.
void AbortAtomicWrite(DataFile& file, const std::string& temp);
// The two steps of the commit for a writer that names its own temporary file (the
// profile). SealAtomicTemp puts the bytes on the disk and closes `file`: false when a
// write, the sync or the close failed, or a plain file on disk does not hold every
// byte written (a gzip stream's close reports its failed writes). ReplaceWithTemp renames the sealed `temp` over `target` (both escaped
// paths) and puts the folder's entries on the disk; false when the rename failed.
bool SealAtomicTemp(DataFile& file);
bool ReplaceWithTemp(const char* temp, const char* target);
// CopyFileBytes through a temporary file beside `dest`: the source is opened as given,
// the target and its temporary file by the names DataFile gives them.
bool CopyFileAtomic(const char* source, const char* dest);
