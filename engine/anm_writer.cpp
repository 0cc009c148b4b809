/*
 * Serialises an animation description into the byte layout that VornAnimation::Parse reads: name,
 * kind, rate and length, then blocks or tracks as the kind says. The reader's limits are not
 * applied here, so a description can produce a file that Parse refuses.
 */
#include "engine/anm_writer.h"

#include <algorithm>
#include <cstring>

namespace {

void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}
// Copies the value's bytes in memory order, so the little-endian layout relies on a little-endian
// machine.
void PutU32(std::vector<uint8_t>& out, uint32_t v) { Put(out, &v, 4); }
void PutF32(std::vector<uint8_t>& out, float v) { Put(out, &v, 4); }
void PutName(std::vector<uint8_t>& out, const std::string& name, size_t width) {
  // The field starts as zeros, so a short name is padded. One as long as the field or longer is
  // cut to fit and has no terminator.
  std::vector<uint8_t> field(width, 0);
  std::memcpy(field.data(), name.data(), std::min(name.size(), width));
  Put(out, field.data(), width);
}

}  // namespace

std::vector<uint8_t> BuildAnm(const AnmDesc& d) {
  std::vector<uint8_t> out;
  PutName(out, d.name, 16);
  PutU32(out, d.kind);
  PutF32(out, d.rate);
  PutF32(out, d.length);
  // Tested before the track bit, in the same order as Parse. With neither bit set only the 28-byte
  // header is written.
  if (d.kind & 2) {
    PutU32(out, static_cast<uint32_t>(d.blocks.size()));
    for (const auto& block : d.blocks) {
      PutU32(out, static_cast<uint32_t>(block.size()));
      // A block of {2, 0} gives the count 2, 72 zero bytes, then the count 0.
      for (uint32_t records : block) {
        PutU32(out, records);
        out.insert(out.end(), static_cast<size_t>(records) * 36, 0);
      }
    }
  } else if (d.kind & 1) {
    PutU32(out, static_cast<uint32_t>(d.tracks.size()));
    for (size_t t = 0; t < d.tracks.size(); ++t) {
      const AnmTrackDesc& track = d.tracks[t];
      PutName(out, track.name, 32);
      PutU32(out, track.index < 0 ? static_cast<uint32_t>(t) : static_cast<uint32_t>(track.index));
      PutU32(out, static_cast<uint32_t>(track.keys.size()));
      for (const AnmKeyDesc& k : track.keys) {
        PutF32(out, k.time);
        for (float f : k.position) PutF32(out, f);
        for (float f : k.rotation) PutF32(out, f);
      }
    }
  }
  return out;
}
