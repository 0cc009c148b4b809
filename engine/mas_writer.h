// Writes MAS archives (layout in engine/mas.h): the data tools and the tests use it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MasWriteEntry {
  std::string name;  // stored upper-cased, without directory
  std::vector<uint8_t> data;
  bool compress = false;
};

// Builds the archive bytes. False (with a reason) for a name that does not fit
// the 236-byte field (235 characters and the NUL) or an entry zlib cannot pack.
bool BuildMasArchive(const std::vector<MasWriteEntry>& entries, uint32_t archive_flags, std::vector<uint8_t>& out,
                     std::string* error);
