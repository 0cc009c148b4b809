// MAS archives: one file packing many data files under upper-case names, each
// stored plain or as a zlib stream.
//
// Layout, all integers u32 little-endian:
//   0   12  magic "VORNMAS4.10" + NUL ("VORNMAS4.00"/"4.01" are refused)
//   12  4   flag word (8: the archive belongs to the scene that opened it)
//   16  4   entry count N
//   20  4   header word, kept and unused
//   24  256*N directory; then the data area
// Directory entry, 256 bytes:
//   0 u32 flags (0x10: stored as a zlib stream) | 4 u32 offset in the data area |
//   8 u32 unpacked size | 12 u32 stored size | 16 u32 unused | 20 char[236] name
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace mas {
constexpr size_t kMagicBytes = 12;
constexpr size_t kHeaderBytes = 24;
constexpr size_t kEntryBytes = 256;
constexpr size_t kNameBytes = 236;
constexpr uint32_t kEntryCompressed = 0x10;
constexpr uint32_t kArchiveSceneOwned = 8;
constexpr char kMagic[] = "VORNMAS4.10";
constexpr char kMagicOld0[] = "VORNMAS4.00";
constexpr char kMagicOld1[] = "VORNMAS4.01";
// Largest entry the engine unpacks; a bigger stored size is treated as damage.
constexpr uint32_t kMaxEntryBytes = 512u << 20;
}  // namespace mas

struct MasEntry {
  uint32_t flags = 0;
  uint32_t offset = 0;
  uint32_t size = 0;         // unpacked
  uint32_t stored_size = 0;  // as stored
  uint32_t unused = 0;
  char name[mas::kNameBytes] = {};
};

class VornMasFile : public VornObject {
 public:
  VornMasFile();
  ~VornMasFile() override;

  int Open(const char* name);
  int Close();
  int Find(const char* name);
  // Reads an entry into `out`, unpacking it when compressed. `size` (optional)
  // receives the unpacked size. 0, -1 or -2.
  int Extract(const char* name, std::vector<uint8_t>* out, uint32_t* size);
  int ExtractToBitmap(VornBitmap* bitmap, const char* name);
  // The one call every reader takes entry bytes through: the entry's unpacked
  // bytes whatever its compression flag, with Extract's checks and messages.
  int ReadEntry(const char* name, std::vector<uint8_t>& out) { return Extract(name, &out, nullptr); }
  // Whether an entry's data lies in the file and its unpacked size is one the
  // reader accepts (what every read checks first).
  bool EntryReadable(int index) const;
  // "VORNMAS4.10": the only version the engine's archive list opens.
  bool IsCurrentVersion() const;

  const char* Name() const { return name_; }
  uint32_t Flags() const { return flags_; }
  void AddFlags(uint32_t f) { flags_ |= f; }
  int Count() const { return static_cast<int>(entries_.size()); }
  const MasEntry& Entry(int i) const { return entries_[static_cast<size_t>(i)]; }
  int CurrentEntry() const { return current_; }
  uint32_t HeaderWord() const { return header_word_; }
  uint32_t DataBase() const { return data_base_; }
  FILE* File() const { return file_; }
  bool IsOpen() const { return file_ != nullptr; }

  VornMasFile* prev = nullptr;
  VornMasFile* next = nullptr;

 private:
  bool ReadEntryBytes(const MasEntry& e, std::vector<uint8_t>& out);
  bool EntryFits(const MasEntry& e) const;

  char magic_[mas::kMagicBytes] = {};
  FILE* file_ = nullptr;
  uint64_t file_bytes_ = 0;
  char name_[256] = {};
  uint32_t flags_ = 0;
  uint32_t data_base_ = 0;
  uint32_t header_word_ = 0;
  int current_ = -1;
  std::vector<MasEntry> entries_;
};

// Opens a file by name as given, then "%s\\%s" over the search paths (no archives).
// `missed` (optional) receives the last path that did not open.
FILE* OpenOnSearchPaths(const char* name, std::string* tried, std::string* missed = nullptr);
