/*
 * Opens MAS archives, looks up their entries by name and reads them, unpacking with zlib where an
 * entry is compressed. The engine operations at the end keep open archives in a chain in the
 * engine state, with a count that must change together with it. An archive reads its directory
 * once in Open; Find then selects an entry and Extract reads it from the file, which stays open
 * until Close. Sizes and offsets from the file are checked before memory is allocated for them.
 */
#include "engine/mas.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/owned_string.h"
#include "engine/bitmap.h"
#include "engine/chain.h"
#include "engine/device.h"
#include "engine/engine_state.h"

namespace {

// OpenArchive accepts only Current, while VornMasFile::Open also takes Old.
enum class Magic { Current, Old, Other };

Magic ClassifyMagic(const char* m) {
  if (std::memcmp(m, mas::kMagic, mas::kMagicBytes) == 0) return Magic::Current;
  if (std::memcmp(m, mas::kMagicOld0, mas::kMagicBytes) == 0 || std::memcmp(m, mas::kMagicOld1, mas::kMagicBytes) == 0)
    return Magic::Old;
  return Magic::Other;
}

// Leaves the file at its start, ready for the header. An error gives 0, which Open then refuses as
// too short.
uint64_t FileBytes(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return 0;
  const long n = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

// The base name after the last backslash (or slash), upper-cased.
std::string EntryKey(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return UpperCopy(base);
}

// Checks the magic through a separate handle first, then lets Open read the file again from the
// start. An empty name returns 0 without opening anything and leaves *out alone.
int OpenArchive(VornMasFile** out, const char* name, bool scene_owned) {
  if (!name || !*name) return 0;
  const std::string upper = UpperCopy(name);
  FILE* probe = OpenOnSearchPaths(upper.c_str(), nullptr);
  if (!probe) {
    VornEngine::SetLastEngineError(-2, "Error opening MAS file %s", upper.c_str());
    return -2;
  }
  char magic[mas::kMagicBytes] = {};
  const size_t got = std::fread(magic, 1, sizeof(magic), probe);
  std::fclose(probe);
  // Anything but the current magic is refused; a short file or an unknown magic
  // is a failure too, so the caller never takes "nothing opened" for success.
  if (got < sizeof(magic) || ClassifyMagic(magic) != Magic::Current) {
    VornEngine::SetLastEngineError(-1, "Incorrect MAS file version");
    return -1;
  }
  VornMasFile* archive = new (std::nothrow) VornMasFile();
  if (!archive) {
    VornEngine::SetLastEngineError(-1, "Unable to allocate for MAS header");
    return -1;
  }
  const int r = archive->Open(upper.c_str());
  if (r != 0) {
    // The archive is not yet in the chain, so deleting it is enough.
    delete archive;
    return r;
  }
  if (scene_owned) archive->AddFlags(mas::kArchiveSceneOwned);
  EngineState& s = Engine();
  // From here the chain holds the archive, so it can be reached through ArchiveAt even when out is
  // null.
  AppendToChain(s.archives_head, s.archives_tail, archive);
  ++s.archive_count;
  if (out) *out = archive;
  return 0;
}

bool Listed(const VornMasFile* archive) {
  for (VornMasFile* a = Engine().archives_head; a; a = a->next)
    if (a == archive) return true;
  return false;
}

// The archive must be in the chain, or the count would drop without a removal; CloseMasArchive
// checks this with Listed.
void Unlink(VornMasFile* archive) {
  EngineState& s = Engine();
  UnlinkFromChain(s.archives_head, s.archives_tail, archive);
  --s.archive_count;
}

}  // namespace

VornMasFile::VornMasFile() { std::memcpy(magic_, mas::kMagic, mas::kMagicBytes); }

// Closes the file but does not touch the chain, so a listed archive must be unlinked before it is
// deleted.
VornMasFile::~VornMasFile() { Close(); }

int VornMasFile::Open(const char* name) {
  if (!name || !*name) return -1;
  // Drops the previous file first: if the new one fails, the object is left closed rather than
  // holding the old directory.
  Close();
  CopyBounded(name_, name, sizeof(name_) - 1);
  EngineUpper(name_);
  FILE* f = OpenOnSearchPaths(name_, nullptr);
  if (!f) {
    VornEngine::SetLastEngineError(-2, "Error opening MAS file %s", name_);
    return -2;
  }
  const uint64_t file_bytes = FileBytes(f);
  uint8_t header[mas::kHeaderBytes];
  if (std::fread(header, 1, sizeof(header), f) != sizeof(header) ||
      ClassifyMagic(reinterpret_cast<const char*>(header)) == Magic::Other) {
    std::fclose(f);
    VornEngine::SetLastEngineError(-1, "Incorrect MAS file version");
    return -1;
  }
  std::memcpy(magic_, header, mas::kMagicBytes);
  const uint32_t flags = ReadU32(header + 12);
  const uint32_t count = ReadU32(header + 16);
  // The directory must lie inside the file: an absurd count is refused before
  // anything is allocated for it.
  if (file_bytes < mas::kHeaderBytes || count > (file_bytes - mas::kHeaderBytes) / mas::kEntryBytes) {
    std::fclose(f);
    VornEngine::SetLastEngineError(-1, "Unable to allocate for MAS header");
    return -1;
  }
  std::vector<uint8_t> dir;
  std::vector<MasEntry> entries;
  dir.resize(static_cast<size_t>(count) * mas::kEntryBytes);
  entries.resize(count);
  if (count && std::fread(dir.data(), 1, dir.size(), f) != dir.size()) {
    std::fclose(f);
    VornEngine::SetLastEngineError(-1, "Unable to allocate for MAS header");
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = dir.data() + static_cast<size_t>(i) * mas::kEntryBytes;
    MasEntry& e = entries[i];
    e.flags = ReadU32(p);
    e.offset = ReadU32(p + 4);
    e.size = ReadU32(p + 8);
    e.stored_size = ReadU32(p + 12);
    e.unused = ReadU32(p + 16);
    std::memcpy(e.name, p + 20, mas::kNameBytes);
    // A name that fills its field has no terminator; forcing one keeps strcmp in Find inside the
    // array.
    e.name[mas::kNameBytes - 1] = '\0';
  }
  // The members are set only after all reads have succeeded, so an early return leaves no
  // half-read directory behind.
  file_ = f;
  file_bytes_ = file_bytes;
  flags_ = flags;
  header_word_ = ReadU32(header + 20);
  // Entry offsets count from the end of the directory, not from the start of the file.
  data_base_ = static_cast<uint32_t>(mas::kHeaderBytes + static_cast<uint64_t>(count) * mas::kEntryBytes);
  entries_ = std::move(entries);
  current_ = -1;
  return 0;
}

int VornMasFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  entries_.clear();
  current_ = -1;
  return 0;
}

// Any folder in the name is ignored and the key is upper-cased, but stored names are compared as
// they are. The first match wins. On success current_ names the entry for Extract; on a miss it
// keeps its earlier value.
int VornMasFile::Find(const char* name) {
  if (!name || !file_) return -2;
  const std::string key = EntryKey(name);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (std::strcmp(entries_[i].name, key.c_str()) == 0) {
      current_ = static_cast<int>(i);
      std::fseek(file_, static_cast<long>(static_cast<uint64_t>(data_base_) + entries_[i].offset), SEEK_SET);
      return 0;
    }
  }
  return -2;
}

// Checks an entry's claims against the file size. The start is tested before the subtraction,
// since file_bytes_ - start would wrap round if the start lay past the end. For packed data, 100
// stored bytes may claim up to 103,264.
bool VornMasFile::EntryFits(const MasEntry& e) const {
  const bool packed = (e.flags & mas::kEntryCompressed) != 0;
  const uint64_t start = static_cast<uint64_t>(data_base_) + e.offset;
  const uint64_t read_bytes = packed ? e.stored_size : e.size;
  if (start > file_bytes_ || read_bytes > file_bytes_ - start || e.size > mas::kMaxEntryBytes) return false;
  // Deflate packs at most 258 bytes into 2 bits: a stored stream cannot unpack to
  // more than 1,032 times its size, so a larger claim is damage, refused before
  // the buffer is allocated.
  return !packed || e.size <= static_cast<uint64_t>(e.stored_size) * 1032 + 64;
}

bool VornMasFile::EntryReadable(int index) const {
  return file_ && index >= 0 && index < Count() && EntryFits(entries_[static_cast<size_t>(index)]);
}

bool VornMasFile::IsCurrentVersion() const { return ClassifyMagic(magic_) == Magic::Current; }

bool VornMasFile::ReadEntryBytes(const MasEntry& e, std::vector<uint8_t>& out) {
  const bool packed = (e.flags & mas::kEntryCompressed) != 0;
  const uint64_t start = static_cast<uint64_t>(data_base_) + e.offset;
  // Must come before both resize calls, whose sizes are read from the file.
  if (!EntryFits(e)) return false;
  if (std::fseek(file_, static_cast<long>(start), SEEK_SET) != 0) return false;
  if (!packed) {
    out.resize(e.size);
    return e.size == 0 || std::fread(out.data(), 1, out.size(), file_) == out.size();
  }
  std::vector<uint8_t> stored(e.stored_size);
  if (!stored.empty() && std::fread(stored.data(), 1, stored.size(), file_) != stored.size()) return false;
  out.resize(e.size);
  // Goes in as the room available and comes back as the bytes written. A stream longer than the
  // entry claims fails in uncompress, while a shorter one is accepted and the buffer trimmed to
  // fit.
  uLongf got = e.size;
  // uncompress wants a non-null destination even for an empty entry.
  Bytef empty = 0;
  if (uncompress(out.empty() ? &empty : out.data(), &got, stored.data(), stored.size()) != Z_OK) return false;
  out.resize(got);
  return true;
}

int VornMasFile::Extract(const char* name, std::vector<uint8_t>* out, uint32_t* size) {
  if (Find(name) != 0) {
    VornEngine::SetLastEngineError(-2, "Could not locate bitmap file %s", name ? name : "");
    return -2;
  }
  const MasEntry& e = entries_[static_cast<size_t>(current_)];
  // Reads into a local buffer, so a failure leaves the caller's out and size untouched.
  std::vector<uint8_t> bytes;
  if (!ReadEntryBytes(e, bytes)) {
    VornEngine::SetLastEngineError(-1, "Error loading bit map %s", e.name);
    return -1;
  }
  if (size) *size = static_cast<uint32_t>(bytes.size());
  if (out) *out = std::move(bytes);
  return 0;
}

int VornMasFile::ExtractToBitmap(VornBitmap* bitmap, const char* name) {
  std::vector<uint8_t> bytes;
  const int r = Extract(name, &bytes, nullptr);
  if (r != 0) return r;
  // Extract has succeeded, so current_ is the index of this entry.
  const MasEntry& e = entries_[static_cast<size_t>(current_)];
  if (!bitmap || gVornDevice.LoadPictureFromMemory(bytes.data(), bytes.size(), bitmap, bitmap->flags, 0) != 0) {
    VornEngine::SetLastEngineError(-1, "Error loading bit map %s", e.name);
    return -1;
  }
  return 0;
}

// ---- Engine operations ----

int VornEngine::OpenMasArchive(VornMasFile** out, const char* name) { return OpenArchive(out, name, false); }
int VornEngine::OpenSceneMasArchive(VornMasFile** out, const char* name) { return OpenArchive(out, name, true); }

int VornEngine::CloseMasArchive(VornMasFile* archive) {
  if (!archive) return 0;
  // An archive outside the chain is closed and deleted too, so it must have been made with new.
  // The caller's pointer is dead afterwards.
  if (Listed(archive)) Unlink(archive);
  archive->Close();
  delete archive;
  return 0;
}

int VornEngine::CloseSceneMasArchives() {
  VornMasFile* a = Engine().archives_head;
  while (a) {
    // Taken first, because closing deletes the archive and its link with it.
    VornMasFile* next = a->next;
    if (a->Flags() & mas::kArchiveSceneOwned) CloseMasArchive(a);
    a = next;
  }
  return 0;
}

int VornEngine::ArchiveCount() { return Engine().archive_count; }

VornMasFile* VornEngine::ArchiveAt(int index) {
  VornMasFile* a = Engine().archives_head;
  for (int i = 0; a && i < index; ++i) a = a->next;
  // A negative index skips the loop and would otherwise return the head; one past the end gives
  // null.
  return index < 0 ? nullptr : a;
}
