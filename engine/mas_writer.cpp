/*
 * Packs a list of named byte blocks into one archive image in memory. The header and a zeroed
 * directory are laid out first at their final size. Each entry then fills its own directory slot
 * while its bytes gather in a second buffer, which is appended at the end. On failure the output
 * already holds a partial image, so the caller must not use it.
 */
#include "engine/mas_writer.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/path_parts.h"
#include "engine/engine.h"
#include "engine/mas.h"

namespace {
std::string StoredName(const std::string& name) {
  return UpperCopy(FileNamePart(name.c_str(), kAnySeparator));
}
}  // namespace

bool BuildMasArchive(const std::vector<MasWriteEntry>& entries, uint32_t archive_flags, std::vector<uint8_t>& out,
                     std::string* error) {
  const size_t count = entries.size();
  // The zero fill supplies the header and directory words not written below, and the NUL that ends
  // each stored name.
  out.assign(mas::kHeaderBytes + count * mas::kEntryBytes, 0);
  std::memcpy(out.data(), mas::kMagic, sizeof(mas::kMagic));
  WriteU32(&out[12], archive_flags);
  WriteU32(&out[16], static_cast<uint32_t>(count));
  std::vector<uint8_t> data;
  for (size_t i = 0; i < count; ++i) {
    const MasWriteEntry& e = entries[i];
    const std::string name = StoredName(e.name);
    if (name.empty() || name.size() > mas::kNameBytes - 1) {
      if (error) *error = "entry name does not fit (1 to 235 characters): " + e.name;
      return false;
    }
    std::vector<uint8_t> stored = e.data;
    if (e.compress) {
      uLongf packed = compressBound(static_cast<uLong>(e.data.size()));
      stored.resize(packed);
      if (compress2(stored.data(), &packed, e.data.data(), static_cast<uLong>(e.data.size()), 9) != Z_OK) {
        if (error) *error = "zlib could not pack " + e.name;
        return false;
      }
      stored.resize(packed);
    }
    // Offsets and sizes are 32-bit words: an archive past 4 GiB cannot be written.
    if (e.data.size() > UINT32_MAX || stored.size() > UINT32_MAX - data.size()) {
      if (error) *error = "archive data would pass 4 GiB at " + e.name;
      return false;
    }
    const size_t at = mas::kHeaderBytes + i * mas::kEntryBytes;
    WriteU32(&out[at], e.compress ? mas::kEntryCompressed : 0);
    // The bytes gathered so far give this entry's offset, so it is taken before the insert below:
    // stored sizes 10 and 7 give offsets 0 and 10.
    WriteU32(&out[at + 4], static_cast<uint32_t>(data.size()));
    WriteU32(&out[at + 8], static_cast<uint32_t>(e.data.size()));
    WriteU32(&out[at + 12], static_cast<uint32_t>(stored.size()));
    std::memcpy(out.data() + at + 20, name.c_str(), name.size());
    data.insert(data.end(), stored.begin(), stored.end());
  }
  out.insert(out.end(), data.begin(), data.end());
  return true;
}
