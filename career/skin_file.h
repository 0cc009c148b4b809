// A painted car as the designer keeps it: model and style, colour layers, decals
// and stamps drawn in passes by order, words (the car number) in a font, and an
// alpha stamp. Skin files are the key-value text format:
//
//   Skin="style name"
//   {
//     Model="model"
//
//     Style="style"
//
//     MASFile="archive.mas"        (one line per archive)
//
//     Layer="picture"              (one block per layer)
//     {
//       Color=(r, g, b)
//     }
//
//     Word="86"                    (one block per word)
//     {
//       Font="font"
//       Color=(r, g, b)
//       Pos=(x, y)
//       Ori=(degrees)
//       Size=(w, h)
//     }
//
//     Decal="catalogue decal"      (by name, for the skin's model)
//     Stamp="picture"
//     AlphaStamp="picture"         (only when there is one)
//   }
//
// Template skins may also give a layer "Name" and "Type" (DECAL, DETAIL, SPONSOR)
// in its block; they are not written back. Layers take orders 0, 1, .. in file
// order (a DECAL layer 10); stamps and words share the orders from 11.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "common/owned_string.h"

class VornBitmap;

struct SkinItem {
  enum Kind : int32_t { kLayer = 0, kDecal = 1, kStamp = 2, kSponsor = 3 };

  SkinItem() = default;
  SkinItem(const SkinItem&) = delete;
  SkinItem& operator=(const SkinItem&) = delete;
  ~SkinItem() { FreePicture(); }

  // Name, type, file, colour, order, model and location; the picture moves over
  // from `from` (this item's own is freed first).
  void TakeFrom(SkinItem& from);
  void FreePicture();

  OwnedString Name;
  int32_t Type = kLayer;
  OwnedString File;
  int32_t Colour = -1;  // 0xFFRRGGBB; -1 (none) draws as white
  int32_t Order = 0;
  OwnedString Model;
  int16_t Location = -1;
  VornBitmap* picture = nullptr;
};

struct SkinWord {
  OwnedString Text;
  float PosX = 0.0f, PosY = 0.0f;
  float Orientation = 0.0f;
  OwnedString Font;
  int32_t Colour = -1;
  float SizeX = 0.0f, SizeY = 0.0f;
  int32_t Order = 0;
};

struct Skin {
  OwnedString SkinName;  // "SKIN": the style name as stored
  OwnedString FileName;
  OwnedString Model;
  OwnedString Style;
  std::vector<OwnedString> masFiles;
  std::vector<std::unique_ptr<SkinItem>> layers;
  std::vector<std::unique_ptr<SkinItem>> decals;
  std::vector<std::unique_ptr<SkinWord>> words;
  SkinItem alphaStamp;
};

// Bounds per skin (and per catalogue): what a file asks beyond them is skipped.
inline constexpr size_t kMaxSkinLayers = 64;
inline constexpr size_t kMaxSkinDecals = 64;
inline constexpr size_t kMaxSkinWords = 64;
inline constexpr size_t kMaxSkinArchives = 16;
// Sponsor stamps sit at locations 0..kSponsorLocations - 1.
inline constexpr int32_t kSponsorLocations = 10;
inline constexpr int32_t kLayerDecalOrder = 10;
inline constexpr int32_t kFirstStampOrder = 11;

// Colour bytes as held: 0xFF000000 | r << 16 | g << 8 | b (each taken mod 256).
int32_t SkinColour(int32_t r, int32_t g, int32_t b);

// Reads `path` (plain or gzip) into a new skin without its pictures; null when it
// cannot be opened. "DECAL" entries are copied from `catalogue` (its decals of
// that name for the model read so far), their pictures moved to the copy.
std::unique_ptr<Skin> ReadSkinFile(const char* path, std::vector<std::unique_ptr<SkinItem>>& catalogue);
// Writes `skin` to `path` as a whole new file (the old one stays until the new one
// is complete); false when that failed.
bool WriteSkinFile(const Skin& skin, const char* path);

// The designer's text files line by line: at most 383 characters a line (a longer
// one comes in pieces) and kMaxLines lines a file, so a hostile file costs little.
class DataFile;
class ConfigLine;
class SkinFileLines {
 public:
  static constexpr int32_t kMaxLines = 20000;
  static constexpr int kEnd = -1;
  SkinFileLines(DataFile& file, const char* name) : file_(file), name_(name) {}
  // The next non-empty line normalized into `cl` and its ConfigLine kind, or kEnd.
  int Next(ConfigLine& cl);
  // The next line of a block opened by the last line: false at its "}" or the end.
  bool NextInBlock(ConfigLine& cl);

 private:
  DataFile& file_;
  const char* name_;
  int32_t lines_ = 0;
};
// A quoted text of `cl` for `key` (keys without case), cut to the line's size.
bool ReadSkinText(ConfigLine& cl, const char* key, OwnedString& out);
