// Every loader feeds file lines to ConfigLine: no line may crash it or read past it,
// and a line whose keys were indexed must answer every read as the plain line does.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/config_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the key to try; the rest is the line as a loader reads it.
  static const char* const kKeys[] = {"A", "KEY", "POS", "FUEL", "NAME", "", "B=C", "\"", "(1)"};
  if (size == 0) return 0;
  const char* key = kKeys[data[0] % (sizeof kKeys / sizeof kKeys[0])];
  ConfigLine cl;
  const size_t n = size - 1 < ConfigLine::kLineChars - 1 ? size - 1 : ConfigLine::kLineChars - 1;
  std::memcpy(cl.line, data + 1, n);
  cl.line[n] = 0;
  cl.Normalize();
  ConfigLine indexed = cl;
  indexed.IndexKeys();
  auto reads = [key](ConfigLine& l, char (&text)[32]) {
    char first[8], second[8];
    int32_t i[4];
    bool b[4];
    float f[8];
    double d[4];
    unsigned got = 0;
    got |= l.MatchKey(key) ? 1u : 0u;
    got |= l.ReadString(key, text, sizeof text) ? 2u : 0u;
    got |= l.ReadNamePair(key, first, sizeof first, second, sizeof second) ? 4u : 0u;
    got |= l.ReadInts(key, &i[0], &i[1], nullptr, &i[3]) ? 8u : 0u;
    got |= l.ReadInts(key, &i[0]) ? 16u : 0u;
    got |= l.ReadBools(key, &b[0], &b[1], &b[2], &b[3]) ? 32u : 0u;
    got |= l.ReadFloats(key, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]) ? 64u : 0u;
    got |= l.ReadDoubles(key, &d[0], &d[1]) ? 128u : 0u;
    return got;
  };
  char plain_text[32] = {}, indexed_text[32] = {};
  if (reads(cl, plain_text) != reads(indexed, indexed_text) || std::strcmp(plain_text, indexed_text) != 0)
    __builtin_trap();
  return 0;
}
