// The brace-structured key/value database: "Name = value" lines, a "{" line opens
// the children of the key before it, a "}" line closes them. Top-level keys sit in
// nine hash chains; duplicates stay, and every lookup finds the one added first.
// Nothing is ever written back.
#pragma once
#include <cstdint>

#include "common/owned_string.h"
#include "common/ptr_list.h"

class DataFile;

class KeyTreeNode {
 public:
  KeyTreeNode() = default;
  KeyTreeNode(const KeyTreeNode&) = delete;
  KeyTreeNode& operator=(const KeyTreeNode&) = delete;

  const char* GetName() const { return name.CStr(); }
  const char* GetValue() const { return value.CStr(); }
  int32_t CountChildren() const;
  // The n-th child from 0 (n <= 0 gives the first), or null past the end.
  KeyTreeNode* GetChild(int32_t n) const;
  // First child of that name (case-insensitive), or null.
  KeyTreeNode* FindChild(const char* child_name) const;

  KeyTreeNode* parent = nullptr;
  KeyTreeNode* next = nullptr;
  KeyTreeNode* child = nullptr;
  OwnedString name;
  OwnedString value;  // null (reads as "") when the line had no value
  int32_t fileIndex = -1;
  KeyTreeNode* previous = nullptr;

 private:
  friend class KeyTree;
  KeyTreeNode* lastChild = nullptr;  // appends in constant time
};

class KeyTree {
 public:
  static constexpr int32_t kBuckets = 9;
  // Longest name or value kept; a longer one is cut there.
  static constexpr int32_t kMaxTextChars = 255;
  // Deepest block nesting read; deeper blocks are skipped whole (and logged).
  static constexpr int32_t kMaxDepth = 32;

  struct FileRecord {
    OwnedString path;
    int32_t index = 0;
  };

  KeyTree() = default;
  KeyTree(const KeyTree&) = delete;
  KeyTree& operator=(const KeyTree&) = delete;
  ~KeyTree();

  // True when the file opened and at least one line was read. The file may be
  // plain or gzip-compressed.
  bool Load(const char* path, KeyTreeNode* parent);
  KeyTreeNode* Find(const char* name) const;
  // bucket -1: computed from the name.
  KeyTreeNode* FindInBucket(const char* name, int32_t bucket) const;
  KeyTreeNode* AddNode(const char* name, const char* value, const char* file_path, KeyTreeNode* parent);
  // Bucket 0-8, or -1 for a null name; a name with bytes >= 128 may give a
  // negative value, and such a name is never added.
  static int32_t HashName(const char* name);
  int32_t FileIndexOf(const char* file_path);
  bool RegisterFile(const DataFile& file);
  // Frees every node; the file list and its indices stay.
  void Clear();
  // Back to the constructed state (tests).
  void ResetForTest();

  // Loaded files in load order, owning their FileRecords.
  const PtrList& Files() const { return files_; }
  KeyTreeNode* BucketHead(int32_t bucket) const {
    return bucket >= 0 && bucket < kBuckets ? buckets_[bucket] : nullptr;
  }

 private:
  bool Parse(DataFile& file, KeyTreeNode* parent, int32_t depth);
  void SkipBlock(DataFile& file);
  static void FreeChain(KeyTreeNode* node);

  KeyTreeNode* buckets_[kBuckets] = {};
  KeyTreeNode* bucketTails_[kBuckets] = {};
  PtrList files_;
  int32_t nextFileIndex_ = 0;
};

// The game database: game.gdb, every *.rcd and *.pit of the season folder, and
// each scene's own .gdb under "SeasonRaces". Loaded at start-up; lives for the process.
extern KeyTree gGameDatabase;

// Start-up load into gGameDatabase: "%s%s" of the season folder and the database
// name, then every "*.rcd" and then every "*.pit" under the season folder in the
// shared finder's order. True when the database file itself loaded.
bool LoadGameDatabase(const char* season_dir, const char* database_name);
