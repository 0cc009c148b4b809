// Cached front-end surfaces: pictures turned into power-of-two textures on first
// use, with the share of the texture the picture covers.
#pragma once
#include <cstdint>
#include <string>

#include "common/owned_string.h"

class VornTexture;

class SurfaceEntry {
 public:
  // The engine format code every front-end surface uses.
  static constexpr int32_t kFormat = 8;

  SurfaceEntry() = default;
  ~SurfaceEntry();
  SurfaceEntry(const SurfaceEntry&) = delete;
  SurfaceEntry& operator=(const SurfaceEntry&) = delete;

  // Takes the name and settles the file: the ".DDS" twin when one exists, else the
  // name as given; the picture's size either way.
  void SetName(const char* name);
  const char* Name() const { return name.CStr(); }
  // The texture, loaded on first use; null when the picture cannot be made one.
  VornTexture* GetSurface();
  // Loads the picture into a fresh texture; false (nothing kept) on any failure.
  bool Load();
  // Releases the texture when the entry is temporary or `force` is set.
  void Release(bool force);
  bool Loaded() const { return texture != nullptr; }

  OwnedString name;
  VornTexture* texture = nullptr;
  float uScale = 0.0f, vScale = 0.0f;
  int32_t width = 0, height = 0;
  bool temporary = true;
  int32_t format = kFormat;
  bool createdBlank = false;
};

// The name with the text after the last dot of its last component replaced by
// "DDS" ("pic.bmp" -> "pic.DDS"), or ".DDS" appended when it has no dot.
std::string DdsTwinName(const char* name);
// The smallest power of two at or above n (n from 1 to 4096).
int32_t NextPowerOfTwo(int32_t n);
