// File system stand-in. The game builds Windows-style relative paths ('\' separators,
// any letter case); ResolvePath turns one into the real path on this machine.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

struct DirEntry {
  std::string name;
  bool is_dir = false;
  // A symbolic link (the other fields describe what it points to, when that exists):
  // walkers that change or delete what they find must not follow it.
  bool is_link = false;
  int64_t size_bytes = 0;
  int64_t mtime_ns = 0;
  uint64_t device = 0;  // with inode: which file or folder this is, links followed
  uint64_t inode = 0;
};

// Turns '\' into '/', folds repeated separators, and matches each component
// case-insensitively against its directory (cached per directory, refreshed on a
// miss). Components that do not exist keep the spelling given, so a new file is
// created under the existing folder whatever the case of the folder's name.
std::string ResolvePath(const char* game_path);

// Listing of a directory (the path goes through ResolvePath). Sorted by name in
// case-insensitive byte order, or by modification time (then name) when asked.
// "." and ".." are left out. Returns false when the directory cannot be read.
bool ListDir(const char* game_path, std::vector<DirEntry>& out, bool by_time = false);

bool PathExists(const char* game_path);
bool IsDirectory(const char* game_path);
bool IsRegularFile(const char* game_path);
// Creates one directory level; an existing directory is not an error.
bool MakeDir(const char* game_path);
bool RemoveFile(const char* game_path);
// Removes one empty directory (never a link to one).
bool RemoveDir(const char* game_path);
// Renames over an existing target atomically.
bool RenameFile(const char* from_game_path, const char* to_game_path);
bool GetFileInfo(const char* game_path, DirEntry& out);
bool SetWritable(const char* game_path);
// Flushes a stream and asks the system to put its bytes on the disk (fsync);
// false when either fails (a full disk shows here at the latest).
bool SyncStream(FILE* stream);
// Puts a folder's entries (a rename into it) on the disk; false when it cannot.
bool SyncFolder(const char* game_path);
// Puts a closed file's bytes on the disk; false when it cannot be opened or synced.
bool SyncFile(const char* game_path);
// Files the program reads may come from content installed by others: only a
// regular file is opened (a FIFO must not block the open, a link to a device such
// as /dev/zero must not feed a reader forever), without waiting, and within
// `max_bytes` when that is not negative. Returns a blocking read-only descriptor,
// or -1. A file refused for what it is (not for being missing or a folder) is
// reported once per run: "Refused data file PATH: reason" on standard error and
// the message sink.
constexpr int64_t kAnySize = -1;
int OpenForReading(const char* game_path, int64_t max_bytes = kAnySize);
// Closes a descriptor from OpenForReading that was not handed on.
void CloseDescriptor(int fd);
// fopen through the resolver; a read mode ("r", "rb", no '+') opens through
// OpenForReading with `max_bytes`.
FILE* OpenFile(const char* game_path, const char* mode, int64_t max_bytes = kAnySize);
// Data files refused by OpenForReading so far (tests).
int64_t RefusedFileCount();
// The working folder, ending in '/'.
std::string CurrentDir();

// Case-insensitive compare in the C locale's rules (bytes >= 128 compared as they are).
int CompareNoCase(const char* a, const char* b);

// Forgets every cached directory listing (tests that rebuild trees).
void ClearPathCache();
// Drops the remembered misses (a search path changed). A miss is also forgotten
// as soon as its folder's modification time changes.
void ForgetMissingPaths();
// Directory listings read by the resolver so far (tests).
int64_t DirectoryReadCount();

}  // namespace plat
