// The paint designer's fixture tree, below the working folder: the designer folder
// (CreateACar.ini with a 300 composite, an archive of square pictures, a
// bitmap font, templates of two models) and one player skin in the saved-skins
// folder: a white layer in (255, 0, 128), the word "86" in (0, 0, 255) at
// (0.1, 0.1) size (0.5, 0.2), and an alpha stamp whose left half is transparent.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace swtest {

// Where the default configuration puts the designer and the player's skins.
inline constexpr const char* kDesignerFolder = "Season04/Vehicles/CreateACar/";
inline constexpr const char* kSavedSkinsFolder = "Save/__CreateACar/";

// A w x h 32-bit TGA of one colour; with `left_clear` the left half has alpha 0.
std::vector<uint8_t> SolidTga(int w, int h, uint32_t argb, bool left_clear = false);
// Writes the tree below `root` ("" the working folder), its pictures `side`
// pixels square, the designer's files in `designer`; false on a failed write.
bool WritePaintTree(const std::string& root, int side, const char* designer = kDesignerFolder);
// The fixture's player skin, as written into the saved-skins folder.
std::string PlayerSkinText();

}  // namespace swtest
