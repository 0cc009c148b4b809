// Fixed numbers of the car data files' integrity values, shared by the readers that
// compute them and the multiplayer data-file check that compares them.
#pragma once
#include <cstdint>

// FileChecksum pair of a tyre brand file.
constexpr uint8_t kTireBrandChecksumParamA = 0x54;
constexpr uint8_t kTireBrandChecksumParamB = 0x42;
// Added to a brand file's checksum to give the car's tyre-data integrity value.
constexpr uint32_t kTireIntegrityOffset = 0x1F2E3D4Cu;
