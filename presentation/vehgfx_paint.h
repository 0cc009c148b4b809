// A car's designed skin and the generic materials every car's meshes share.
#pragma once
#include <cstdint>
#include <vector>

#include "common/owned_string.h"

// The designer's description of a skin: texts, layer and word colours, stamps.
struct CreateACarSkin {
  OwnedString model, style, wordText, decal, wordFont;
  std::vector<uint32_t> layerColours;
  std::vector<uint32_t> wordColours;
  std::vector<OwnedString> stamps;
  void CopyFrom(const CreateACarSkin& other) {
    if (this != &other) *this = other;
  }
  void Clear() { *this = CreateACarSkin{}; }
};

// The five generic materials in order: body, rims, driver, arms, helmet; the suffix
// each car's name for it takes and the companion file suffix of a scheme.
inline constexpr int32_t kPaintMaterials = 5;
inline constexpr const char* kGenericPaintMaterials[kPaintMaterials] = {"WCCARBODY", "WCRIMS", "WCCARDRIVER",
                                                                        "WC_DRIVER_ARM", "WCDRIVERHELM"};
inline constexpr const char* kPaintNameSuffixes[kPaintMaterials] = {"", "RIM", "DRIVER", "_DRIVER_ARM",
                                                                    "_DRIVERHELM"};
inline constexpr const char* kPaintFileSuffixes[kPaintMaterials] = {"", "rims.bmp", "driver.bmp",
                                                                    "_driver_arm.bmp", "driverhelm.bmp"};
