/*
 * Reads skin text into a Skin and writes a Skin back as the same key-value text. Reading pulls
 * normalized lines through SkinFileLines into one shared ConfigLine; ReadSkinFile tests each line
 * against the skin's keys and lets ReadLayerBlock or ReadWordBlock go on from the same position
 * until their block closes. Bounds apply per list, so an overfull list loses its later entries
 * while the rest still loads. Writing builds the whole text in memory, then passes it to the
 * atomic write helpers.
 */
#include "career/skin_file.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/ascii.h"
#include "common/atomic_write.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/trace.h"
#include "engine/engine.h"

void SkinItem::FreePicture() {
  if (picture) VornEngine::FreeBitmap(picture);
  // Nulled so that a later call, such as the destructor's, does not free the same bitmap twice.
  picture = nullptr;
}

void SkinItem::TakeFrom(SkinItem& from) {
  // With itself as the source, FreePicture below would drop the picture before it could be handed
  // over.
  if (&from == this) return;
  Name.Assign(from.Name.CStr());
  Type = from.Type;
  File.Assign(from.File.CStr());
  Colour = from.Colour;
  Order = from.Order;
  Model.Assign(from.Model.CStr());
  Location = from.Location;
  FreePicture();
  // Ownership moves: `from` keeps its texts and numbers but no picture, so only one item frees the
  // bitmap.
  picture = from.picture;
  from.picture = nullptr;
}

// The parts are masked to their low byte and the top byte is set, so (255, 128, 0) gives
// 0xFFFF8000 and 256 counts as 0. (255, 255, 255) gives -1, the same value as an item's default
// colour.
int32_t SkinColour(int32_t r, int32_t g, int32_t b) {
  const uint32_t v = 0xFF000000u | (static_cast<uint32_t>(r) & 0xFFu) << 16 | (static_cast<uint32_t>(g) & 0xFFu) << 8 |
                     (static_cast<uint32_t>(b) & 0xFFu);
  return static_cast<int32_t>(v);
}

int SkinFileLines::Next(ConfigLine& cl) {
  for (;;) {
    if (lines_ >= kMaxLines) {
      // Logged at exactly the bound; the counter then moves one past it, so further calls end
      // without another message.
      if (lines_ == kMaxLines) SW_TRACE(1, "%s: more than %d lines, the rest is ignored", name_, kMaxLines);
      lines_ = kMaxLines + 1;
      return kEnd;
    }
    // Blank and comment lines count too, so a file made of them also stops at the bound.
    ++lines_;
    if (!file_.ReadLine(cl.line, static_cast<int32_t>(ConfigLine::kLineChars))) return kEnd;
    const int kind = cl.Normalize();
    if (kind != ConfigLine::kEmpty && kind != ConfigLine::kCommentOnly) return kind;
  }
}

bool SkinFileLines::NextInBlock(ConfigLine& cl) {
  const int kind = Next(cl);
  // The end of the file closes an open block as well. A line ending in "}" is not handed to the
  // block, so whatever stands before the brace on it is not read.
  return kind != kEnd && kind != ConfigLine::kEndOfBlock;
}

bool ReadSkinText(ConfigLine& cl, const char* key, OwnedString& out) {
  char text[ConfigLine::kLineChars];
  // An empty quoted text makes ReadString fail, so `out` then keeps its earlier value.
  if (!cl.ReadString(key, text)) return false;
  out.Assign(text);
  return true;
}

namespace {

// Positions and sizes are fractions of the composite and angles degrees: a value
// far outside or not a number is bad data, kept to what can still be drawn.
float Sane(float v, float limit) { return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0f; }
constexpr float kPlaceLimit = 16.0f, kAngleLimit = 36000.0f;

bool ReadColour(ConfigLine& cl, int32_t& colour) {
  // Locals first: ReadInts may store some values and still return false, and a partly read colour
  // must not reach `colour`.
  int32_t r = 0, g = 0, b = 0;
  if (!cl.ReadInts("COLOR", &r, &g, &b)) return false;
  colour = SkinColour(r, g, b);
  return true;
}

void ReadLayerBlock(SkinFileLines& lines, ConfigLine& cl, SkinItem& item) {
  while (lines.NextInBlock(cl)) {
    OwnedString type;
    // Values go straight into the item, so a repeated line overrides the earlier one.
    if (ReadColour(cl, item.Colour) || ReadSkinText(cl, "NAME", item.Name)) continue;
    if (!ReadSkinText(cl, "TYPE", type)) continue;
    item.Type = SkinItem::kLayer;
    if (AsciiEqualNoCase(type.CStr(), "DECAL")) {
      item.Type = SkinItem::kDecal;
      item.Order = kLayerDecalOrder;
    } else if (AsciiEqualNoCase(type.CStr(), "DETAIL")) {
      item.Type = SkinItem::kStamp;
    } else if (AsciiEqualNoCase(type.CStr(), "SPONSOR")) {
      item.Type = SkinItem::kSponsor;
    }
  }
}

void ReadWordBlock(SkinFileLines& lines, ConfigLine& cl, SkinWord& word) {
  while (lines.NextInBlock(cl)) {
    float x = 0.0f, y = 0.0f;
    if (cl.ReadFloats("POS", &x, &y)) {
      word.PosX = Sane(x, kPlaceLimit);
      word.PosY = Sane(y, kPlaceLimit);
    } else if (cl.ReadFloats("SIZE", &x, &y)) {
      word.SizeX = Sane(x, kPlaceLimit);
      word.SizeY = Sane(y, kPlaceLimit);
    } else if (cl.ReadFloats("ORI", &x)) {
      word.Orientation = Sane(x, kAngleLimit);
    } else if (!ReadSkinText(cl, "FONT", word.Font)) {
      ReadColour(cl, word.Colour);
    }
  }
}

// Logs once per file and list that its bound was met.
bool Room(size_t have, size_t bound, bool& noted, const char* path, const char* what) {
  if (have < bound) return true;
  if (!noted) SW_TRACE(1, "%s: more than %zu %s, the rest are skipped", path, bound, what);
  noted = true;
  return false;
}

SkinItem* CatalogueDecal(std::vector<std::unique_ptr<SkinItem>>& catalogue, const char* name, const char* model) {
  for (auto& d : catalogue)
    if (AsciiEqualNoCase(d->Name.CStr(), name) && AsciiEqualNoCase(d->Model.CStr(), model)) return d.get();
  return nullptr;
}

// A text as one quoted value: a double quote would end it early and a line break
// split the line, so they are written as a single quote and a blank.
std::string Quoted(const char* text) {
  std::string out = "\"";
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '"') out += '\'';
    else if (*c == '\r' || *c == '\n') out += ' ';
    else out += *c;
  }
  return out + "\"";
}

std::string ColourLine(int32_t colour) {
  // Unsigned for the shifts that undo SkinColour; the default -1 is written as (255, 255, 255) and
  // reads back as -1.
  const uint32_t c = static_cast<uint32_t>(colour);
  char line[64];
  std::snprintf(line, sizeof line, "Color=(%d, %d, %d)", static_cast<int>((c >> 16) & 0xFF),
                static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF));
  return line;
}

}  // namespace

std::unique_ptr<Skin> ReadSkinFile(const char* path, std::vector<std::unique_ptr<SkinItem>>& catalogue) {
  DataFile file;
  if (!path || !file.OpenRead(path, true)) {
    SW_TRACE(1, "Could not open skin %s", path ? path : "(null)");
    return nullptr;
  }
  auto skin = std::make_unique<Skin>();
  skin->FileName.Assign(path);
  SkinFileLines lines(file, path);
  ConfigLine cl;
  // Stamps and words draw on one counter: STAMP, WORD, STAMP get 11, 12, 13.
  int32_t layer_order = 0, stamp_order = kFirstStampOrder;
  bool many_layers = false, many_decals = false, many_words = false, many_archives = false;
  for (int kind = lines.Next(cl); kind != SkinFileLines::kEnd && kind != ConfigLine::kEndOfBlock;
       kind = lines.Next(cl)) {
    OwnedString text;
    if (ReadSkinText(cl, "STYLE", skin->Style) || ReadSkinText(cl, "SKIN", skin->SkinName) ||
        ReadSkinText(cl, "MODEL", skin->Model) || ReadSkinText(cl, "ALPHASTAMP", skin->alphaStamp.File))
      continue;
    if (ReadSkinText(cl, "MASFILE", text)) {
      if (Room(skin->masFiles.size(), kMaxSkinArchives, many_archives, path, "archives"))
        skin->masFiles.push_back(text);
    } else if (ReadSkinText(cl, "LAYER", text)) {
      auto item = std::make_unique<SkinItem>();
      item->File = text;
      item->Order = layer_order++;
      // The block is read even when the list is full: left unread, its "}" would end the whole
      // skin.
      ReadLayerBlock(lines, cl, *item);
      if (Room(skin->layers.size(), kMaxSkinLayers, many_layers, path, "layers")) skin->layers.push_back(std::move(item));
    } else if (ReadSkinText(cl, "DECAL", text)) {
      // Matches against the model read so far, so MODEL has to come before the DECAL lines; an
      // unknown name is dropped without a message.
      SkinItem* d = CatalogueDecal(catalogue, text.CStr(), skin->Model.CStr());
      // Room is asked before TakeFrom, so a decal past the bound leaves its picture with the
      // catalogue.
      if (d && Room(skin->decals.size(), kMaxSkinDecals, many_decals, path, "decals and stamps")) {
        auto item = std::make_unique<SkinItem>();
        item->TakeFrom(*d);
        skin->decals.push_back(std::move(item));
      }
    } else if (ReadSkinText(cl, "STAMP", text)) {
      auto item = std::make_unique<SkinItem>();
      item->Type = SkinItem::kStamp;
      item->File = text;
      item->Order = stamp_order++;
      if (Room(skin->decals.size(), kMaxSkinDecals, many_decals, path, "decals and stamps"))
        skin->decals.push_back(std::move(item));
    } else if (ReadSkinText(cl, "WORD", text)) {
      auto word = std::make_unique<SkinWord>();
      word->Text = text;
      word->Order = stamp_order++;
      ReadWordBlock(lines, cl, *word);
      if (Room(skin->words.size(), kMaxSkinWords, many_words, path, "words")) skin->words.push_back(std::move(word));
    }
  }
  return skin;
}

bool WriteSkinFile(const Skin& skin, const char* path) {
  DataFile out;
  std::string temp;
  if (!path || !BeginAtomicWrite(path, out, temp)) {
    SW_TRACE(1, "Could not open skin %s for writing", path ? path : "(null)");
    return false;
  }
  std::string text = "Skin=" + Quoted(skin.SkinName.CStr()) + "\n{\n";
  // The model goes ahead of the decals because ReadSkinFile looks a decal up by the model it has
  // read.
  text += "  Model=" + Quoted(skin.Model.CStr()) + "\n\n";
  text += "  Style=" + Quoted(skin.Style.CStr()) + "\n\n";
  for (const OwnedString& mas : skin.masFiles) text += "  MASFile=" + Quoted(mas.CStr()) + "\n";
  text += "\n";
  for (const auto& layer : skin.layers)
    text += "  Layer=" + Quoted(layer->File.CStr()) + "\n  {\n    " + ColourLine(layer->Colour) + "\n  }\n\n";
  for (const auto& w : skin.words) {
    char place[160];
    // Two decimals: 0.333 is stored as 0.33. At the limits ReadWordBlock keeps, the three lines
    // take 71 characters.
    std::snprintf(place, sizeof place, "    Pos=(%.2f, %.2f)\n    Ori=(%.2f)\n    Size=(%.2f, %.2f)\n",
                  static_cast<double>(w->PosX), static_cast<double>(w->PosY), static_cast<double>(w->Orientation),
                  static_cast<double>(w->SizeX), static_cast<double>(w->SizeY));
    text += "  Word=" + Quoted(w->Text.CStr()) + "\n  {\n    Font=" + Quoted(w->Font.CStr()) + "\n    " +
            ColourLine(w->Colour) + "\n" + place + "  }\n\n";
  }
  // Decals are stored by catalogue name and stamps by picture file; an item of another type in
  // this list is not written.
  for (const auto& d : skin.decals) {
    if (d->Type == SkinItem::kDecal) text += "  Decal=" + Quoted(d->Name.CStr()) + "\n";
    else if (d->Type == SkinItem::kStamp) text += "  Stamp=" + Quoted(d->File.CStr()) + "\n";
  }
  if (*skin.alphaStamp.File.CStr()) text += "  AlphaStamp=" + Quoted(skin.alphaStamp.File.CStr()) + "\n";
  text += "}\n";
  if (!out.PutText(text.c_str())) {
    SW_TRACE(1, "Could not write skin %s", path);
    AbortAtomicWrite(out, temp);
    return false;
  }
  // A failed commit removes the temporary file itself, so no abort follows.
  if (!CommitAtomicWrite(out, temp, path)) {
    SW_TRACE(1, "Could not write skin %s", path);
    return false;
  }
  return true;
}
