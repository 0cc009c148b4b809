// The data-file check: the host's checksum list of the season's data files (made once
// per hosting with two fresh seeds), the check reply's payload, and the integrity rule
// both sides share. The rule's numbers are in docs/decisions.md ("Data-file check").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace datacheck {

// The first seed is FileChecksum's first input; it stays at least this.
inline constexpr uint8_t kMinFirstSeed = 16;
// Combined into the surface value on both sides.
inline constexpr uint32_t kSurfaceProgramValue = 0x53574C54u;
inline constexpr int32_t kReplyHead = 16;
inline constexpr int32_t kMaxReplyName = 63;
inline constexpr int32_t kMaxReplyBytes = kReplyHead + kMaxReplyName + 1;

// The program token from the executable's checksum and the two seeds.
int16_t ProgramToken(int32_t exe_checksum, uint8_t first, uint8_t second);
// A .tbc file's value: its checksum plus the car's tyre-data value of its brand.
uint32_t CombineBrand(uint32_t file_checksum, int32_t brand_checksum);
// A .gdb file's value with its scene-list entry's race-file checksum.
uint32_t CombineRaceFile(uint32_t file_checksum, int32_t race_file_checksum);
// The surface value from terrain.ini's checksum (0 stays 0: unreadable).
uint32_t CombineSurface(uint32_t file_checksum);

// Subtype 36's payload.
struct CheckReply {
  int16_t token = 0;
  int16_t filler = 0;
  uint32_t vehicle = 0;
  uint32_t surface = 0;
  uint32_t database = 0;
  std::string name;  // without extension; empty when the reply has none

  // The payload's length (16, or the name's length + 17); 0 when the name is too long.
  int32_t Encode(uint8_t* out, size_t size) const;
  // False (and logs nothing: the caller counts) unless the length is 16, or the bytes
  // past 16 are a name of at most 63 characters ending in its only zero.
  bool Decode(const uint8_t* data, int32_t length);
};

// True when the reply's name may be looked up as a vehicle: no separator, drive or "..".
bool PlainVehicleName(const std::string& name);

}  // namespace datacheck

class DataFileChecksums;

namespace datacheck {
// A client's reply for the list's seeds: the program token, the physics file's value
// with every file it names, terrain.ini's and the current scene's .gdb value, and the
// physics file's name without extension. `time_byte` is the filler's high byte.
bool BuildReply(const DataFileChecksums& list, int32_t exe_checksum, const char* physics_file, uint8_t time_byte,
                CheckReply& reply);
}  // namespace datacheck

class DataFileChecksums {
 public:
  struct Entry {
    std::string name;  // base name as found
    uint32_t checksum = 0;
    std::string firstNamed;  // .hdv: the base name of its first named file
  };
  // A season holds far fewer; a tree beyond this is cut (logged).
  static constexpr size_t kMaxEntries = 4096;

  // New seeds, then the list of the season folder's *.gdb, *.hdv, *.tbc and terrain.ini.
  void Rebuild();
  void SetSeeds(uint8_t first, uint8_t second);
  // By the path's base name, ignoring case; the first entry of that name.
  bool Find(const char* path, uint32_t& checksum) const;
  const Entry* FindEntry(const char* path) const;
  // FileChecksum of the file with the two seeds; false with 0 when unreadable.
  bool ChecksumFile(const char* path, uint32_t& checksum) const;
  // The physics file's checksum plus every file it names, the first (with its brand's
  // value) only when `with_first`; true when the physics file could be read.
  bool ChecksumVehicle(const char* path, uint32_t& checksum, bool with_first) const;
  void Clear();

  uint8_t seeds[2] = {};
  int32_t rebuilds = 0;
  std::vector<Entry> entries;
};
