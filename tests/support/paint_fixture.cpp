/*
 * Builds a small paint-designer tree on disk: a configuration, an archive of one-colour pictures,
 * a bitmap font, car templates and a player's skin. The configuration and skin texts refer to the
 * pictures and the font by name, so a renamed entry must be changed in both places. WritePaintTree
 * makes the archive in memory first and then writes the files one after another.
 */
#include "tests/support/paint_fixture.h"

#include <filesystem>
#include <fstream>

#include "engine/mas_writer.h"
#include "platform/gfx/picture_writer.h"
#include "tests/support/bitmap_font.h"

namespace swtest {

std::vector<uint8_t> SolidTga(int w, int h, uint32_t argb, bool left_clear) {
  gfx::Image img;
  img.width = w;
  img.height = h;
  img.argb.assign(static_cast<size_t>(w) * static_cast<size_t>(h), argb);
  // The mask clears the top byte, alpha, and keeps the colour. An odd width rounds down: at w = 5
  // only columns 0 and 1 become transparent.
  if (left_clear)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 2; ++x) img.argb[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] &= 0x00FFFFFFu;
  return gfx::WriteTga(img, 32, false, true);
}

namespace {

// The fixture is also written by tools and fuzz targets, without the tests' helpers.
bool WriteFile(const std::string& path, const std::string& content) {
  // The folder error is not looked at here, because a missing folder makes the open below fail and
  // so the result false.
  std::error_code ec;
  const std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out << content;
  // Closing flushes the buffer, so a write that fails only at that point still shows in fail().
  out.close();
  return !out.fail();
}

// Holds odd cases on purpose beside the plain ones: a font whose bitmap WritePaintTree does not
// write, a decal name used by two models with different pictures, and a decal without a file.
const char kConfig[] =
    "// the designer's catalogue\n"
    "COMPOSITEIMAGESIZE=300\n"
    "MASFILE=\"paint.mas\"\n"
    "FONT=\"Number Font\"\n"
    "{\n"
    "  FILE=\"NUMFONT.BMP\"\n"
    "}\n"
    "FONT=\"Missing Font\"\n"
    "{\n"
    "  FILE=\"NOFONT.BMP\"\n"
    "}\n"
    "DECAL=\"Flame\"\n"
    "{\n"
    "  FILE=\"flame.tga\"\n"
    "  MODEL=\"Coupe\"\n"
    "}\n"
    "DECAL=\"Bolt\"\n"
    "{\n"
    "  FILE=\"bolt.tga\"\n"
    "  MODEL=\"Coupe\"\n"
    "}\n"
    "DECAL=\"Flame\"\n"
    "{\n"
    "  FILE=\"flame_s.tga\"\n"
    "  MODEL=\"Sedan\"\n"
    "}\n"
    "DECAL=\"NoFile\"\n"
    "{\n"
    "  MODEL=\"Coupe\"\n"
    "}\n";

// `extra` lands just before the closing brace, so it must be whole lines, as the blue template's
// Stamp line is. The two words differ only by 0.01 in each position.
std::string Template(const char* style, const char* model, const char* extra) {
  return std::string("Skin=\"") + style + "\"\n{\n  Model=\"" + model + "\"\n  Style=\"" + style +
         "\"\n  Layer=\"white.tga\"\n  {\n    Color=(10, 20, 30)\n  }\n  Layer=\"white.tga\"\n  {\n"
         "    Color=(40, 50, 60)\n  }\n  Decal=\"Flame\"\n  Word=\"1\"\n  {\n    Font=\"Number Font\"\n"
         "    Pos=(0.5, 0.5)\n    Size=(0.2, 0.1)\n  }\n  Word=\"1\"\n  {\n    Font=\"Number Font\"\n"
         "    Pos=(0.51, 0.51)\n    Size=(0.2, 0.1)\n  }\n" +
         extra + "}\n";
}

}  // namespace

std::string PlayerSkinText() {
  return "Skin=\"Red\"\n{\n  Model=\"Coupe\"\n\n  Style=\"Red\"\n\n\n"
         "  Layer=\"white.tga\"\n  {\n    Color=(255, 0, 128)\n  }\n\n"
         "  Word=\"86\"\n  {\n    Font=\"Number Font\"\n    Color=(0, 0, 255)\n    Pos=(0.10, 0.10)\n"
         "    Ori=(0.00)\n    Size=(0.50, 0.20)\n  }\n\n"
         "  AlphaStamp=\"alpha.tga\"\n}\n";
}

bool WritePaintTree(const std::string& root, int side, const char* designer) {
  // An empty root gets no slash, which would turn the relative path into one from the filesystem's
  // root. `designer` must end in a slash itself, since file names are appended to it directly.
  const std::string base = root.empty() ? "" : root + "/";
  const std::string d = base + designer;
  auto bytes = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  const int s = side;
  std::vector<MasWriteEntry> entries = {
      {"WHITE.TGA", SolidTga(s, s, 0xFFFFFFFFu), false},   {"FLAME.TGA", SolidTga(s, s, 0xFFFF8000u), false},
      {"FLAME_S.TGA", SolidTga(s, s, 0xFFFFFF00u), false}, {"BOLT.TGA", SolidTga(s, s, 0xFF00FFFFu), false},
      {"STAMP.TGA", SolidTga(s, s, 0xFF102030u), false},   {"SPONSOR.TGA", SolidTga(s, s, 0xFF405060u), false},
      {"ALPHA.TGA", SolidTga(s, s, 0xFF000000u, true), false}};
  std::vector<uint8_t> mas;
  std::string error;
  if (!BuildMasArchive(entries, 0, mas, &error)) return false;
  // The chain stops at the first failed write and leaves the earlier files in place.
  return WriteFile(d + "CreateACar.ini", kConfig) && WriteFile(d + "paint.mas", bytes(mas)) &&
         WriteFile(base + "NUMFONT.BMP", BitmapFontBmp(FixedPitchFont())) &&
         WriteFile(d + "coupe_red.skn", Template("Red", "Coupe", "")) &&
         WriteFile(d + "coupe_blue.skn", Template("Blue", "Coupe", "  Stamp=\"stamp.tga\"\n")) &&
         WriteFile(d + "sedan_red.skn", Template("Red", "Sedan", "")) &&
         WriteFile(d + "broken.skn", "Skin=\"Lonely\"\n{\n}\n") &&
         WriteFile(base + kSavedSkinsFolder + "mine.skn", PlayerSkinText());
}

}  // namespace swtest
