// How a recording proves it was made by this program from unchanged car and track
// files. Readers that check a recording rebuild every value from these constants.
#pragma once
#include <cstdint>

namespace telemetry_integrity {

// Running sum over every byte after the seed: byte x weights[0], then the weights
// rotate (second to first, third to second, first to third). Each weight is an odd
// number made from two neighbouring seed bytes.
inline void WeightsFromSeed(const uint8_t seed[4], uint32_t weights[3]) {
  for (int i = 0; i < 3; ++i) weights[i] = ((static_cast<uint32_t>(seed[i]) | static_cast<uint32_t>(seed[i + 1]) << 8) << 1) | 1u;
}

// FileChecksum pair of the recorder's own files (car files and the race file).
constexpr uint8_t kFileChecksumA = 0x53;
constexpr uint8_t kFileChecksumB = 0x50;

// The 17 car and track words: which hold random values, and where the 14 integrity
// values go in their order (.hdv, tyre brand, gear, restrictor engine, engine,
// damage, physical model, terrain.ini, race file, tyre-data integrity, the program's
// checksum, the car's geometry signature, the fixed program value, the scene list's
// race-file value).
constexpr int kWordCount = 17;
constexpr int kRandomWords[3] = {1, 10, 15};
constexpr int kIntegrityPlaces[14] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 16};
constexpr uint32_t kProgramValue = 0x53573034u;

// Integrity value i (0..13) as stored: value XOR (0x9E3779B9 x (i + 1)).
constexpr uint32_t Combine(int i, uint32_t value) { return value ^ (0x9E3779B9u * static_cast<uint32_t>(i + 1)); }

// The embedded setup's bytes XOR this key, repeating from the setup's first byte.
constexpr uint8_t kSetupKey[3] = {0x5A, 0xC3, 0x96};

// A timing record's time: its float bits XOR the last sample's first word.

}  // namespace telemetry_integrity
