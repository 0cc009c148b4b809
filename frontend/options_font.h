// Options fonts: a named front-end font drawn by an engine bitmap font, with its
// own colour and scale.
#pragma once
#include <cstdint>

#include "common/owned_string.h"

class VornFont;

class OptionsFont {
 public:
  // The engine font flag every front-end font loads with: drawn as textured quads.
  static constexpr uint32_t kEngineFlags = 0x20000;

  OptionsFont() = default;
  ~OptionsFont() { Free(); }
  OptionsFont(const OptionsFont&) = delete;
  OptionsFont& operator=(const OptionsFont&) = delete;

  // Frees what it holds, then loads file + ".TGA", else file + ".BMP", and gives the
  // engine font this font's colour. False when neither loads or the file name
  // would leave the data tree.
  bool Load();
  void Free();

  OwnedString name;
  OwnedString file;
  VornFont* engineFont = nullptr;
  uint32_t colour = 0xFFFFFFFFu;
  float scaleX = 1.0f, scaleY = 1.0f;
};
