/*
 * Turns the season's terrain.ini into the surface table and the list of particle reactions for one
 * event. Init reads the whole text, ReadSections cuts it into sections, and ReadTerrain walks
 * these twice: first for variables, track filters and sizes, then to fill surfaces and reactions.
 * The scene's materials are then tagged with pointers to surfaces, and the grip, wear and fuel
 * values are set. Surfaces hold indices into the reactions, while the tags and the named reaction
 * members hold raw pointers, so neither vector may grow or be cleared without renewing them. Post
 * releases what Init built.
 */
#include "presentation/specialfx.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "ai/ai_db.h"
#include "common/ascii.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/file_checksum.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/scene_file.h"
#include "engine/vidman.h"
#include "race/htree.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/scene_list.h"

SpecialFX gSpecialFX;

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// The matched key's value up to its first comma.
std::string ValueToComma(const ConfigLine& line) {
  std::string v = line.value ? line.value : "";
  const size_t comma = v.find(',');
  if (comma != std::string::npos) v.resize(comma);
  return v;
}

// Removes each quote character in the value, not just an outer pair.
std::string StripQuotes(std::string v) {
  v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
  return v;
}

// A value that is a whole text, quoted or not: the quoted text as written, or the
// token up to the next blank. Empty when the key is not on the line.
bool FindQuotedValue(const char* text, const char* key, std::string& out) {
  // A hit counts only at the start of the text or after a blank, and only with '=' right behind
  // the key. Other hits, such as the key at the end of a longer word, are stepped over and the
  // search goes on.
  const size_t klen = std::strlen(key);
  for (const char* p = text; (p = std::strstr(p, key)) != nullptr; p += klen) {
    if ((p != text && p[-1] != ' ') || p[klen] != '=') continue;
    const char* v = p + klen + 1;
    if (*v == '"') {
      const char* end = std::strchr(v + 1, '"');
      // Without a closing quote the rest of the line is taken.
      out.assign(v + 1, end ? static_cast<size_t>(end - v - 1) : std::strlen(v + 1));
    } else {
      out.assign(v, std::strcspn(v, " "));
    }
    return true;
  }
  return false;
}

// Hexadecimal read from the last character backwards; at most eight digits count.
uint32_t ReadHexBackwards(const char* v) {
  // Reading from the end lets a prefix fall away by itself: "0x80FF" yields F, F, 0, 8, then stops
  // at the X and gives 0x80FF. Past eight digits the leading ones are ignored. A last character
  // that is not a hex digit gives 0.
  const size_t n = std::strlen(v);
  uint32_t out = 0;
  int digits = 0;
  for (size_t i = n; i > 0 && digits < 8; --i) {
    const char c = AsciiToUpper(v[i - 1]);
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    out |= d << (4 * digits);
    ++digits;
  }
  return out;
}

struct FlagWord {
  const char* word;
  uint32_t value;
};
constexpr FlagWord kVertexWords[] = {{"NOSHADE", 4},      {"FLATSHADE", 8}, {"GOURAUDSHADE", 16},
                                     {"ALPHACHANNEL", 32}, {"SPECULAR", 64}, {"ENVIRMAP", 128},
                                     {"GLOBALSHADOW", 16384}};
constexpr FlagWord kPixelWords[] = {{"NOREDUCEDETAIL", 1}, {"CHROMAKEY", 128}};
constexpr FlagWord kParticleWords[] = {{"PLANE", 1},        {"BOX", 2},         {"CROSS", 4},
                                       {"MTSFILE", 8},      {"STAMPS", 16},     {"BILLBOARDS", 32},
                                       {"DEFORMABLE", 128}, {"SINGLESIDED", 512}, {"ALPHAFADE", 2048}};

// Searches the value for each word as a substring, ignoring case, so separators and order do not
// matter and a repeated word counts once. The values within a table are distinct bits, which makes
// the sum a bit mask: GOURAUDSHADE with ALPHACHANNEL gives 16 + 32 = 48.
template <size_t N>
uint32_t ReadWords(const std::string& value, const FlagWord (&words)[N]) {
  uint32_t out = 0;
  for (const FlagWord& w : words)
    if (AsciiContainsNoCase(value.c_str(), w.word)) out += w.value;
  return out;
}

// The position of a name is the number stored in Reaction::type, so the order here must stay the
// same as that of the enum Reaction::Type: DUST is 0 and WALLSKID 17.
constexpr const char* kReactionTypes[] = {"DUST",      "WHITESMOKE", "TIRESMOKE", "BLACKSMOKE", "FLAMES", "SPRAY",
                                          "SKID",      "SOFTSKID",   "WETSKID",   "GROOVE",     "WETGROOVE",
                                          "PARTICLE",  "REDST",      "GREENST",   "WHITEST",    "SPARK",
                                          "RAIN",      "WALLSKID"};

struct SoundSet {
  const char* name;
  int32_t numbers[3];
};
// TerrainSurface::Read copies the three numbers of the matching name into the surface's sounds, in
// this order.
constexpr SoundSet kSounds[] = {{"DRY", {6, 22, 28}},      {"WET", {7, 23, 28}},      {"DIRT", {9, 25, 33}},
                                {"GRASS", {8, 24, 33}},    {"GRAVEL", {10, 26, 33}},  {"RUMBLE", {11, 22, 28}},
                                {"TIREWALL", {33, 33, 33}}, {"SOLIDWALL", {28, 28, 28}}, {"GUARDRAIL", {28, 28, 28}}};

bool AllFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Reads `n` floats of `key` into `out` when all are there and finite.
bool ReadFiniteFloats(ConfigLine& line, const char* key, float* out, int n, const char* path, int line_number) {
  // The values go through a local array so that `out` keeps its defaults when the key is absent or
  // one of the numbers is not finite. `n` must be 1, 2 or 3.
  float v[3] = {0, 0, 0};
  const bool got = n == 1   ? line.ReadFloats(key, &v[0])
                   : n == 2 ? line.ReadFloats(key, &v[0], &v[1])
                            : line.ReadFloats(key, &v[0], &v[1], &v[2]);
  if (!got) return false;
  if (!AllFinite(v, n)) {
    SW_TRACE(1, "%s line %d: %s is not a finite number", path, line_number, key);
    return false;
  }
  std::copy(v, v + n, out);
  return true;
}

// MAX: an integer, saturated to the 32-bit range, or a waypoint count.
bool ReadMax(ConfigLine& line, int32_t waypoints, int32_t& out) {
  if (!line.MatchKey("MAX")) return false;
  std::string v = ValueToComma(line);
  if (v == "NUMWAYPOINTS") {
    out = waypoints;
    return true;
  }
  // Driving school is not a mode of the race server.
  if (v == "DSWAYPOINTS") {
    out = 0;
    return true;
  }
  // Dropping the opening bracket lets a value such as "(50)" parse as 50, since strtoll stops by
  // itself at the closing one.
  v.erase(std::remove(v.begin(), v.end(), '('), v.end());
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  // No digits at all: `out` keeps the value it had.
  if (end == v.c_str()) return false;
  // strtoll already saturates to the long long range, so an overlong number ends at the 32-bit
  // limit and does not wrap. Negative values pass through.
  out = static_cast<int32_t>(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
  return true;
}

// TEX, MTS, EMAP: the extension appended when the name has none; false (logged)
// when the name is too long or leaves the data folder.
bool ReadFileName(ConfigLine& line, const char* key, const char* extension, char (&out)[Reaction::kNameChars],
                  const char* path, int line_number, bool& refused) {
  // False means either that the key is absent or that the name was rejected; only `refused` tells
  // them apart. It is set and never cleared here, so one flag can collect the outcome of several
  // calls.
  if (!line.MatchKey(key)) return false;
  std::string name = StripQuotes(line.value);
  // A dot anywhere in the name counts as an extension: with ".BMP", "DUST" becomes "DUST.BMP" and
  // "DUST.TGA" stays as it is.
  if (name.find('.') == std::string::npos) name += extension;
  // The length is tested after the extension is added, and one place is kept for the terminator,
  // so 31 characters fit and 32 do not.
  if (name.size() >= Reaction::kNameChars) {
    SW_TRACE(1, "%s line %d: %s name %s is longer than %zu characters", path, line_number, key, name.c_str(),
             Reaction::kNameChars - 1);
    refused = true;
    return false;
  }
  if (!DataFileNameConfined(name)) {
    SW_TRACE(1, "%s line %d: %s name %s leaves the data folder", path, line_number, key, name.c_str());
    refused = true;
    return false;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  return true;
}

// One REACTION line into `r` (which starts from the defaults). False when the
// line is refused.
bool ReadReaction(ConfigLine& line, int32_t waypoints, Reaction& r, const char* path, int line_number) {
  if (line.MatchKey("REACTION")) {
    const std::string type = line.value;
    for (size_t i = 0; i < std::size(kReactionTypes); ++i)
      if (type == kReactionTypes[i]) r.type = static_cast<int32_t>(i);
    // An unknown type is only logged. The record keeps type -1 and the line is still accepted.
    if (r.type < 0) SW_TRACE(1, "Unrecognized reaction \"%s\"", type.c_str());
  }
  ReadFiniteFloats(line, "SCALE", r.scale, 3, path, line_number);
  ReadFiniteFloats(line, "GROWTH", r.growth, 3, path, line_number);
  ReadFiniteFloats(line, "GROWTHVEL", r.growthVelocity, 3, path, line_number);
  ReadFiniteFloats(line, "DURATION", &r.duration_s, 1, path, line_number);
  // Read after DURATION so that the envelope wins when a line has both: ASDENVELOPE of 1, 2 and 3
  // gives a duration of 6 seconds.
  if (ReadFiniteFloats(line, "ASDENVELOPE", r.envelope_s, 3, path, line_number))
    r.duration_s = r.envelope_s[0] + r.envelope_s[1] + r.envelope_s[2];
  if (ReadFiniteFloats(line, "DISTRIB", r.distrib, 2, path, line_number)) {
    r.distrib[0] = std::clamp(r.distrib[0], 0.0f, 1.0f);
    r.distrib[1] = std::clamp(r.distrib[1], 0.0f, 1.0f);
  }
  ReadFiniteFloats(line, "POWER", &r.power, 1, path, line_number);
  if (ReadFiniteFloats(line, "RAMPSPEED", &r.rampSpeed_mps, 1, path, line_number))
    r.rampSpeed_mps = std::clamp(r.rampSpeed_mps, 1.0f, FLT_MAX);
  ReadFiniteFloats(line, "OFFSETVEL", &r.offsetVelocity_m, 1, path, line_number);
  ReadMax(line, waypoints, r.maxParticles);
  bool refused = false;
  ReadFileName(line, "TEX", ".BMP", r.texture, path, line_number, refused);
  ReadFileName(line, "MTS", ".MTS", r.mesh, path, line_number, refused);
  ReadFileName(line, "EMAP", ".BMP", r.envMap, path, line_number, refused);
  // One bad file name drops the whole reaction, but only after the three names have been tried, so
  // that each bad one is logged.
  if (refused) return false;
  // A flag key replaces the default word, it does not add to it. The default 16432 is GLOBALSHADOW
  // + ALPHACHANNEL + GOURAUDSHADE (16384 + 32 + 16); a value holding none of the known words gives
  // 0.
  if (line.MatchKey("VERTEX")) r.vertexFlags = ReadWords(ValueToComma(line), kVertexWords);
  if (line.MatchKey("PIXEL")) r.pixelFlags = ReadWords(ValueToComma(line), kPixelWords);
  if (line.MatchKey("PARTICLE")) r.particleFlags = ReadWords(ValueToComma(line), kParticleWords);
  if (line.MatchKey("CHROMA")) r.chroma = ReadHexBackwards(line.value);
  if (line.MatchKey("COLOR")) r.color = ReadHexBackwards(line.value);
  // The source factor sits in the low 16 bits and the destination in the high 16, and each key
  // replaces only its own half. SRCALPHA (5) with INVSRCALPHA (6) gives 0x00060005; a key left out
  // keeps its half of the default.
  if (line.MatchKey("SRCBLEND"))
    r.blend = (r.blend & 0xFFFF0000u) | static_cast<uint32_t>(ParseBlendMode(line.value));
  if (line.MatchKey("DESTBLEND"))
    r.blend = (r.blend & 0x0000FFFFu) | (static_cast<uint32_t>(ParseBlendMode(line.value)) << 16);
  return true;
}

// One line of the file as read: its normalised text, its kind and its number.
struct TextLine {
  int number;
  int kind;
  std::string text;
};

enum SectionKind { kTrackVars, kFeedback, kLoose };

// The lines that follow one header. `included` starts true, and only ReadTerrain's first pass
// clears it, for a [FEEDBACK] section that is not for this track or is beyond the surface limit.
struct Section {
  SectionKind kind;
  int headerLine;
  std::vector<TextLine> lines;
  bool included = true;
};

// Splits the text as a line reader with a 384-byte buffer would (a longer line
// goes on as the next one), normalises each line and gathers the sections.
std::vector<Section> ReadSections(const std::string& text) {
  std::vector<Section> sections;
  Section* current = nullptr;
  ConfigLine cl;
  int number = 1;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    // One byte of the buffer is kept for the terminator written below.
    end = std::min(end, pos + ConfigLine::kLineChars - 1);
    const int this_number = number;
    // The number moves on only at a real line end, so the pieces of an overlong line are reported
    // under the same number.
    if (text[end - 1] == '\n') ++number;
    std::memcpy(cl.line, text.data() + pos, end - pos);
    cl.line[end - pos] = 0;
    pos = end;
    const int kind = cl.Normalize();
    // An empty line closes the section: what follows is ignored until the next header. Lines
    // holding only a comment or a single "}" are skipped without closing it.
    if (kind == ConfigLine::kEmpty) {
      current = nullptr;
      continue;
    }
    if (kind == ConfigLine::kCommentOnly || std::strcmp(cl.line, "}") == 0) continue;
    const SectionKind* header = nullptr;
    static constexpr SectionKind kinds[] = {kTrackVars, kFeedback, kLoose};
    // The header may stand anywhere in the line; whatever else is on that line is dropped.
    if (std::strstr(cl.line, "[TRACKVARS]")) header = &kinds[0];
    else if (std::strstr(cl.line, "[FEEDBACK]")) header = &kinds[1];
    else if (std::strstr(cl.line, "[LOOSE]")) header = &kinds[2];
    if (header) {
      sections.push_back(Section{*header, this_number, {}, true});
      // The push may move the vector's storage, so `current` has to be taken again after it.
      current = &sections.back();
      continue;
    }
    if (current) current->lines.push_back(TextLine{this_number, kind, cl.line});
  }
  return sections;
}

// Puts a stored line back into the parser's buffer for MatchKey and the readers. It fits because
// the text was copied from such a buffer in ReadSections.
void Load(ConfigLine& cl, const TextLine& l) {
  std::memcpy(cl.line, l.text.c_str(), l.text.size() + 1);
}

}  // namespace

std::string TerrainIniPath() {
  return std::string(gConfig.seasonDir.CStr()) + gConfig.tracksDir.CStr() + "terrain.ini";
}

int32_t ParseBlendMode(const char* name) {
  static constexpr const char* kNames[] = {"ZERO",        "ONE",      "SRCCOLOR",    "INVSRCCOLOR", "SRCALPHA",
                                           "INVSRCALPHA", "DSTALPHA", "INVDSTALPHA", "DSTCOLOR",    "INVDSTCOLOR"};
  // Factors count from 1 in table order: ZERO is 1, ONE 2 and INVDSTCOLOR 10. The fallback for an
  // unknown name is therefore the same factor as ZERO.
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (name && AsciiEqualNoCase(name, kNames[i])) return static_cast<int32_t>(i + 1);
  SW_TRACE(1, "Unknown blend mode %s in terrain.ini", name ? name : "");
  return 1;
}

std::string Reaction::MergeKey() const {
  char buf[512];
  // The floats are printed with %a, which is exact, so values that differ only in the last bit
  // still give different keys. A field added to Reaction that changes how it looks or behaves must
  // be added here too, or ReadTerrain will merge lines that differ in it.
  std::snprintf(buf, sizeof buf, "%d|%a,%a,%a|%a,%a,%a|%a,%a,%a|%a|%a,%a,%a|%a|%a|%a|%s|%s|%s|%x|%x|%x|%x|%x|%x", type,
                scale[0], scale[1], scale[2], growth[0], growth[1], growth[2], growthVelocity[0], growthVelocity[1],
                growthVelocity[2], duration_s, envelope_s[0], envelope_s[1], envelope_s[2], power, rampSpeed_mps,
                offsetVelocity_m, texture, mesh, envMap, vertexFlags, pixelFlags, chroma, color, particleFlags,
                blend);
  return buf;
}

bool TerrainSurface::ReadValue(ConfigLine& line, const char* key, float& out, const TrackVariables& vars,
                               const char* path, int line_number) {
  if (!line.MatchKey(key)) return false;
  std::string v = ValueToComma(line);
  for (char& c : v) c = AsciiToUpper(c);
  // Only a digit or a point starts a literal. A value with a leading sign, like an empty one, goes
  // to the variable lookup, so a negative number has to come through a track variable.
  if (!v.empty() && (AsciiIsDigit(v[0]) || v[0] == '.')) {
    const float f = std::strtof(v.c_str(), nullptr);
    if (!std::isfinite(f)) {
      SW_TRACE(1, "%s line %d: %s is not a finite number", path, line_number, key);
      return false;
    }
    out = f;
    return true;
  }
  const auto it = vars.find(v);
  if (it == vars.end()) {
    SW_TRACE(1, "Could not find track variable \"%s\" referenced with keyword \"%s\" in terrain.ini", v.c_str(), key);
    return false;
  }
  out = it->second;
  return true;
}

// Called once for each line of a [FEEDBACK] section, so a surface builds up over several lines and
// a key that is absent leaves its field as it was.
void TerrainSurface::Read(ConfigLine& line, const TrackVariables& vars, const char* path, int line_number) {
  if (line.MatchKey("LEGAL") && AsciiEqualNoCase(line.value, "TRUE")) legal = true;
  float v = 0.0f;
  // DRY also sets the loss to the full grip, which makes WetGrip() 0 until WET is read. WET is
  // taken relative to the current dry grip, so it must stand on the same line as DRY or a later
  // one: DRY 1.0 and WET 0.8 give a loss of 0.2.
  if (ReadValue(line, "DRY", v, vars, path, line_number)) {
    dryGrip = v;
    wetLoss = v;
  }
  if (ReadValue(line, "WET", v, vars, path, line_number)) wetLoss = dryGrip - v;
  ReadValue(line, "RESISTANCE", resistance, vars, path, line_number);
  if (ReadValue(line, "BUMPAMP", v, vars, path, line_number)) bumpAmplitude = v * 0.25f;
  // Wave lengths below 3 m count as 3, which also keeps a zero from being a divisor; the largest
  // wave number from the file is thus about 2.09. The default of 62.83, a length of 0.1 m, holds
  // only while the key is absent.
  if (ReadValue(line, "BUMPWAVELEN", v, vars, path, line_number)) bumpWaveNumber = kTwoPi / std::max(v, 3.0f);
  ReadValue(line, "SPRING", spring, vars, path, line_number);
  ReadValue(line, "DAMPER", damper, vars, path, line_number);
  ReadValue(line, "COLLFRICT", collisionFriction, vars, path, line_number);
  int32_t n = 0;
  if (line.ReadInts("SPARKS", &n)) sparks = n != 0;
  if (line.ReadInts("SCRAPING", &n)) scraping = n != 0;
  if (line.ReadInts("WALLSKIDS", &n)) wallSkids = n != 0;
  if (ReadValue(line, "SINK", v, vars, path, line_number)) sink = v;
  if (line.MatchKey("SOUND")) {
    const int32_t* numbers = nullptr;
    static constexpr int32_t kNone[3] = {-1, -1, -1};
    // The comparison is exact, case included. A name not in the table sets the three numbers to
    // -1, also over a set read earlier.
    for (const SoundSet& s : kSounds)
      if (std::strcmp(line.value, s.name) == 0) numbers = s.numbers;
    std::copy(numbers ? numbers : kNone, (numbers ? numbers : kNone) + 3, sounds);
  }
  std::string list;
  if (FindQuotedValue(line.line, "MATERIALS", list)) {
    std::string out;
    std::string item;
    // The added comma makes the loop flush the last item like the others. Blanks are dropped even
    // inside an item, and empty items vanish: "asph, apron,," becomes "ASPH,APRON".
    list += ',';
    for (char c : list) {
      if (c == ',') {
        if (!item.empty()) out += (out.empty() ? "" : ",") + item;
        item.clear();
      } else if (!AsciiIsSpace(c)) {
        item += AsciiToUpper(c);
      }
    }
    materials.Init(out.c_str());
  }
}

bool TerrainSurface::MatchesMaterial(const char* name) const {
  const char* list = materials.CStr();
  while (*list) {
    const size_t n = std::strcspn(list, ",");
    // A prefix match: the item ASPH takes the material ASPHALT01, but not ASP. The comparison
    // respects case, so the caller has to upper-case the name first, as FindSurface does.
    if (n > 0 && std::strncmp(name, list, n) == 0) return true;
    list += n;
    if (*list == ',') ++list;
  }
  return false;
}

int32_t SpecialFX::FindSurface(const char* material_name) const {
  if (!material_name) return -1;
  std::string upper = material_name;
  for (char& c : upper) c = AsciiToUpper(c);
  // The first surface in file order wins. If one with the item ASPH comes before one with ASPHWET,
  // the material ASPHWET1 goes to the first, so the more specific item has to stand earlier in the
  // file.
  for (size_t i = 0; i < surfaces.size(); ++i)
    if (surfaces[i].MatchesMaterial(upper.c_str())) return static_cast<int32_t>(i);
  return -1;
}

const TerrainSurface* SpecialFX::GetSurface(int32_t index) const {
  // FindSurface's -1 for "no match" lands here and becomes null, so the two calls can be chained.
  if (index < 0 || static_cast<size_t>(index) >= surfaces.size()) return nullptr;
  return &surfaces[static_cast<size_t>(index)];
}

// Writes the tag of each material in the track scene, null where no surface matches, so tags from
// an earlier table are replaced. The tags point into `surfaces`; call this again whenever that
// vector changes.
void SpecialFX::ApplySurfaceMaterials() {
  VornScene* scene = gVidMan.trackScene;
  VornMaterialLib* lib = scene ? scene->GetMaterialLib() : nullptr;
  if (!lib) return;
  for (VornMaterial* m = lib->materials; m; m = m->next) {
    // One byte more than the engine's field, and zeroed, so a name that fills the field is still
    // terminated.
    char name[sizeof m->name + 1] = {};
    std::memcpy(name, m->name, sizeof m->name);
    m->SetExtraData(kSurfaceExtraDataKey, const_cast<TerrainSurface*>(GetSurface(FindSurface(name))));
  }
}

const TerrainSurface* SurfaceOfMaterial(const VornMaterial* material) {
  return material ? static_cast<const TerrainSurface*>(material->GetExtraData(kSurfaceExtraDataKey)) : nullptr;
}

// Two passes let a surface use a variable whose [TRACKVARS] section comes later in the file.
// Results are appended, so Init empties both vectors beforehand.
bool SpecialFX::ReadTerrain(const std::string& path, const std::string& text) {
  const char* p = path.c_str();
  std::vector<Section> sections = ReadSections(text);
  ConfigLine cl;

  // First pass: the variables, which sections apply, and the sizes.
  TrackVariables vars;
  const std::string track = gSceneList.currentName;
  size_t surface_count = 0, reaction_count = 0;
  for (Section& s : sections) {
    for (const TextLine& l : s.lines) {
      Load(cl, l);
      if (s.kind == kTrackVars) {
        const char* eq = std::strchr(cl.line, '=');
        // Skipped without a message: a line of 32 characters or more, one without '=', and one
        // with nothing before it.
        if (l.text.size() >= 32 || !eq || eq == cl.line) continue;
        const std::string name(cl.line, static_cast<size_t>(eq - cl.line));
        float value = -1.0f;
        const float f = std::strtof(eq + 1, nullptr);
        if (std::isfinite(f)) value = f;
        else SW_TRACE(1, "%s line %d: %s is not a finite number", p, l.number, name.c_str());
        char db[256];
        // A finite number under the same name in the season's race keys overrides the one from the
        // file. If neither is finite, the variable is still defined, as -1.
        if (ReadSeasonRaceKey(db, sizeof db, name.c_str(), nullptr) == 0) {
          const float d = std::strtof(db, nullptr);
          if (std::isfinite(d)) value = d;
        }
        vars[name] = value;
        continue;
      }
      // Counted before the track filter is known, so lines of sections left out are included. The
      // count only sizes the reserve, where too many does no harm.
      if (cl.MatchKey("REACTION")) ++reaction_count;
      if (s.kind != kFeedback) continue;
      // These keys can only switch a section off. With several INCLUDETRACKS lines, each one must
      // contain the current track's name; one EXCLUDETRACKS that contains it is enough. Only the
      // text before the first comma is looked at.
      if (cl.MatchKey("INCLUDETRACKS") && !AsciiContainsNoCase(ValueToComma(cl).c_str(), track.c_str())) s.included = false;
      if (cl.MatchKey("EXCLUDETRACKS") && AsciiContainsNoCase(ValueToComma(cl).c_str(), track.c_str())) s.included = false;
    }
    if (s.kind != kFeedback || !s.included) continue;
    if (surface_count == static_cast<size_t>(kMaxSurfaces)) {
      SW_TRACE(1, "%s line %d: more than %d surfaces; this one is left out", p, s.headerLine, kMaxSurfaces);
      s.included = false;
      continue;
    }
    ++surface_count;
  }
  surfaces.reserve(surface_count);
  reactions.reserve(reaction_count);

  // Second pass: fill the surfaces and reactions; identical reactions are one.
  std::unordered_map<std::string, int32_t> known;
  // Reads the line already loaded in `cl`; `l` supplies only its number. Returns the index of a
  // new or an equal earlier reaction, or -1 when the line is refused.
  auto add_reaction = [&](const TextLine& l) -> int32_t {
    Reaction r;
    if (!ReadReaction(cl, waypointCount, r, p, l.number)) return -1;
    std::string key = r.MergeKey();
    const auto it = known.find(key);
    if (it != known.end()) {
      Reaction& old = reactions[static_cast<size_t>(it->second)];
      // Merged lines share one pool, so the larger MAX is kept: 50 and 200 give 200. DISTRIB is
      // not part of the key either, and there the first line's values stay.
      old.maxParticles = std::max(old.maxParticles, r.maxParticles);
      return it->second;
    }
    reactions.push_back(r);
    const int32_t index = static_cast<int32_t>(reactions.size() - 1);
    known.emplace(std::move(key), index);
    return index;
  };
  for (const Section& s : sections) {
    if (s.kind == kTrackVars || !s.included) continue;
    TerrainSurface surface;
    for (const TextLine& l : s.lines) {
      Load(cl, l);
      if (s.kind == kFeedback) surface.Read(cl, vars, p, l.number);
      if (s.kind == kLoose) {
        if (cl.MatchKey("SEARCHPATH")) {
          const std::string v = StripQuotes(cl.value);
          if (DataFileNameConfined(v)) searchPath = v;
          else SW_TRACE(1, "%s line %d: SEARCHPATH %s leaves the data folder", p, l.number, v.c_str());
        }
        if (cl.MatchKey("MASFILE")) {
          const std::string v = StripQuotes(cl.value);
          if (DataFileNameConfined(v)) masFile = v;
          else SW_TRACE(1, "%s line %d: MASFILE %s leaves the data folder", p, l.number, v.c_str());
        }
      }
      if (!cl.MatchKey("REACTION")) continue;
      // Tested before the reaction is added, so a line over the limit leaves nothing behind in the
      // shared list.
      if (s.kind == kFeedback && surface.reactionCount == TerrainSurface::kMaxReactions) {
        SW_TRACE(1, "%s line %d: more than %d REACTION lines in one surface; this one is left out", p, l.number,
                 TerrainSurface::kMaxReactions);
        continue;
      }
      const int32_t index = add_reaction(l);
      // Reactions from [LOOSE] are stored, but no surface refers to them.
      if (index >= 0 && s.kind == kFeedback) surface.reactions[surface.reactionCount++] = index;
    }
    if (s.kind == kFeedback) surfaces.push_back(std::move(surface));
  }
  return true;
}

void SpecialFX::Enter() { SW_TRACE(2, "Entered SpecialFX::Enter()"); }
void SpecialFX::Setup() { SW_TRACE(2, "Entered SpecialFX::Setup()"); }

void SpecialFX::Init() {
  SW_TRACE(2, "Entered SpecialFX::Init()");
  surfaces.clear();
  // Release needs the record and the scene, so it runs before the vector is cleared. The named
  // pointers below point into that vector and are reset with it.
  for (Reaction& r : reactions) r.Release(gVidMan.trackScene);
  reactions.clear();
  spark = rain = whiteSmoke = blackSmoke = flames = wallSkid = nullptr;
  trees.clear();
  trackSurface = nullptr;
  // Defaults for files whose [LOOSE] section does not set SEARCHPATH or MASFILE.
  searchPath = std::string(gConfig.seasonDir.CStr()) + gConfig.vehiclesDir.CStr();
  masFile = "CMAPS.MAS";
  // The waypoint file the AI database read just before gives the waypoint count
  // and grid place 0; a track without one keeps what was set.
  if (gAIDatabase.Count() > 0) {
    // Must be set before ReadTerrain runs, where MAX=NUMWAYPOINTS takes this value.
    waypointCount = gAIDatabase.Count();
    float orientation[3];
    gAIDatabase.GridSpot(0, gridSpot0, orientation);
  }

  const std::string path = TerrainIniPath();
  uint32_t sum = 0;
  FileChecksum(path.c_str(), kTerrainChecksumParamA, kTerrainChecksumParamB, sum);  // 0 when missing
  terrainChecksum = static_cast<int32_t>(sum);

  DataFile file;
  if (!file.OpenRead(path.c_str(), true)) {
    SW_TRACE(1, "Could not open %s", path.c_str());
    // Cars would race on no ground: the operator hears of it as of other start-up faults.
    std::fprintf(stderr, "Error: could not open %s: the track has no surfaces and no height tree\n", path.c_str());
    ApplySurfaceMaterials();  // a scene tagged by an earlier event shows none
    return;
  }
  // The whole text once: both passes read the same bytes.
  std::string text;
  // The loop stops once the text is over the limit, so a huge file costs at most 4 MiB plus one
  // chunk of memory. A file of exactly 4194304 bytes is still accepted.
  char chunk[16384];
  size_t got = 0;
  while ((got = file.Read(chunk, sizeof chunk)) > 0 && text.size() <= kMaxFileBytes) text.append(chunk, got);
  file.Close();
  if (text.size() > kMaxFileBytes) {
    SW_TRACE(1, "%s is larger than %zu bytes; the event has no surfaces", path.c_str(), kMaxFileBytes);
    std::fprintf(stderr, "Error: %s is larger than %zu bytes: the track has no surfaces and no height tree\n",
                 path.c_str(), kMaxFileBytes);
    ApplySurfaceMaterials();
    return;
  }
  ReadTerrain(path, text);
  // The reactions' textures and meshes are found in the [LOOSE] folder and archive.
  VornEngine::AddSearchPath(searchPath.c_str());
  VornMasFile* mas = nullptr;
  const std::string archive = searchPath + masFile;
  // An archive that does not open is no error here: creation goes on with the search path alone,
  // and the null pointer skips the close.
  if (VornEngine::OpenMasArchive(&mas, archive.c_str()) != 0) mas = nullptr;
  CreateParticleSystems(gVidMan.trackScene);
  if (mas) VornEngine::CloseMasArchive(mas);
  VornEngine::RemoveSearchPath(searchPath.c_str());
  // Runs after ReadTerrain because the tags point at elements of the finished table.
  ApplySurfaceMaterials();
  SetReferences();
  gHeightTree.Load(2);
  gAIDatabase.LayGroove(1, 0);
  RegisterRoutes();

  // The effects' limits, from grid place 0's own height.
  HatQuery query;
  query.x = gridSpot0[0];
  query.y = gridSpot0[1];
  query.z = gridSpot0[2];
  query.maxRise = 10.0;
  query.best = static_cast<double>(1e37f);
  // Without a surface under grid place 0 the two grips keep the values they had, possibly from the
  // event before, whereas the wear and fuel factors below go back to 1 each time.
  if (const HatCell* cell = gHeightTree.QueryGroundHeight(query); cell && cell->surface) {
    trackSurface = cell->surface;
    aiDryGrip = trackSurface->dryGrip;
    aiWetGrip = trackSurface->WetGrip();
  }
  aiTireWear = aiFuelMult = playerTireWear = playerFuelMult = 1.0f;
  struct Key {
    const char* name;
    float* value;
  };
  const Key keys[] = {{"AIDryGrip", &aiDryGrip},           {"AIWetGrip", &aiWetGrip},
                      {"AITireWear", &aiTireWear},         {"AIFuelMult", &aiFuelMult},
                      {"PlayerTireWear", &playerTireWear}, {"PlayerFuelMult", &playerFuelMult}};
  // Comes last so that the season's race keys override both the grips taken from the surface and
  // the factors of 1. A key that is absent or not finite changes nothing.
  for (const Key& k : keys) {
    char text_value[256];
    if (ReadSeasonRaceKey(text_value, sizeof text_value, k.name, nullptr) != 0) continue;
    const float f = std::strtof(text_value, nullptr);
    if (std::isfinite(f)) *k.value = f;
  }
  CollectTrees();
}

void SpecialFX::Restart() { SW_TRACE(2, "Entered SpecialFX::Restart()"); }

void SpecialFX::Post() {
  SW_TRACE(2, "Entered SpecialFX::Post()");
  trees.clear();
  // The scene outlives this call by a little: its materials must not keep
  // pointers into the table freed here.
  surfaces.clear();
  // With the table empty, FindSurface gives -1 and GetSurface null, so this pass wipes the tags.
  // Run before the clear, it would write the old pointers again.
  ApplySurfaceMaterials();
  gHeightTree.Clear();
  // The particle systems are released while their records still exist; clearing the vector first
  // would lose the pointers to them.
  for (Reaction& r : reactions) r.Release(gVidMan.trackScene);
  reactions.clear();
  spark = rain = whiteSmoke = blackSmoke = flames = wallSkid = nullptr;
  gVehicleFlowOrder.Clear();
  trackSurface = nullptr;
}

void SpecialFX::Exit() { SW_TRACE(2, "Entered SpecialFX::Exit()"); }
