// Collects every file matching a wildcard pattern in a folder (and, when asked, its
// sub-folders), then hands them back as full paths, paths relative to the searched
// folder, or bare names, in discovery order or sorted by name or write time.
// Folder texts are Windows-style and end in '\'; the platform resolver maps them.
// The search never changes the process's working folder (other threads run).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/owned_string.h"
#include "common/ptr_list.h"

// What the listing tells about one file.
struct FileFindData {
  std::string name;
  bool is_dir = false;
  int64_t size_bytes = 0;
  int64_t write_time_ns = 0;
};

class FileFinder {
 public:
  enum SortMode : int32_t { kNameAscending = 0, kNameDescending = 1, kNewestFirst = 2, kOldestFirst = 3 };

  FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;
  ~FileFinder();

  // A null folder is the working folder. Sub-folders are searched before the
  // folder's own files. Patterns are names with '*' and '?', matched without case.
  void Search(const char* pattern, bool recurse, const char* folder, bool relative);
  void Reset();
  bool First();
  bool Next();
  int32_t GetCount() const;
  const FileFindData* GetFindData() const;
  // "%s%s" of the current record's folder and name, relative to the searched folder
  // when asked; null without a current record, or when the full path would not fit
  // in 511 characters.
  const char* GetPath();
  const char* GetBaseName();
  void Sort(int32_t mode);
  void ResetForTest();

  // Records found so far (the search state's list; its cursor is the current record).
  struct Record;

 private:
  struct FolderId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FolderId&) const = default;
  };
  void Walk(const char* pattern, bool recurse, const std::string& here, const std::string& below,
            std::vector<FolderId>& on_path);

  PtrList records_;
  char path_[512];
  OwnedString baseFolder_;
  OwnedString rootGiven_;   // the searched folder as given, ending in '\'
  OwnedString rootWalked_;  // the same as the working folder reads once entered
  bool relative_ = false;
  int32_t depth_ = 0;
  int32_t sortMode_ = kNameAscending;
};

// The finder shared by the program's scans (start-up, lists, profiles).
extern FileFinder gFileFinder;

// First place in `text` where `pattern` stands, compared without case; null when
// absent, for an empty pattern, or when either is null.
const char* FindNoCase(const char* text, const char* pattern);
char* FindNoCase(char* text, const char* pattern);

// True when a wildcard pattern ('*', '?') matches a name, without regard to case.
// "*.*" matches every name.
bool MatchWildcard(const char* pattern, const char* name);
