#include "common/file_checksum.h"

#include <cstdio>

#include "platform/fs.h"

namespace {
constexpr uint32_t kFnvBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;
}  // namespace

bool FileChecksum(const char* path, uint8_t param_a, uint8_t param_b, uint32_t& checksum) {
  checksum = 0;
  if (!path) return false;
  FILE* f = plat::OpenFile(path, "rb", kMaxChecksumBytes);
  if (!f) return false;
  uint32_t sum = kFnvBasis ^ (static_cast<uint32_t>(param_a) << 8 | param_b);
  unsigned char buf[16384];
  int64_t total = 0;
  size_t n;
  // A file that grows past the limit while it is read is refused as a larger one is.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && (total += static_cast<int64_t>(n)) <= kMaxChecksumBytes)
    for (size_t i = 0; i < n; ++i) sum = (sum ^ buf[i]) * kFnvPrime;
  // A read error part-way must not pass for the checksum of a shorter file.
  const bool ok = std::ferror(f) == 0 && total <= kMaxChecksumBytes;
  std::fclose(f);
  if (!ok) return false;
  checksum = sum;
  return true;
}
