// Whole-file checksum. One scheme for the whole program: FNV-1a (32-bit) whose
// starting value is the FNV offset basis XOR (param_a << 8 | param_b), folding
// every byte of the file in order. Each caller passes its own fixed pair; the
// same file and pair always give the same value.
#pragma once
#include <cstdint>

// The largest file summed: far above any file of the tree or the program itself.
inline constexpr int64_t kMaxChecksumBytes = int64_t{1} << 30;

// Sets `checksum` and returns true; false with checksum 0 when the file cannot be
// opened or read, or is no regular file or holds more than kMaxChecksumBytes. The
// path is a game path (it goes through the resolver).
bool FileChecksum(const char* path, uint8_t param_a, uint8_t param_b, uint32_t& checksum);
