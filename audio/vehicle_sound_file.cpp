/*
 * Turns a sound file's text into one car's sample names and engine layers, plus loudness values
 * shared by the whole process. ReadVehicleSoundFile runs the line loop: it offers a line to
 * ReadSlotLine, then to the engine-layer keys, then to the number keys. A layer key hands the open
 * file to ReadEngineBlock, which reads on from the same position, so the loop resumes after the
 * block. Class attenuation goes into gVehicleSoundValues as it is read, the volume triples once
 * the file has ended.
 */
#include "audio/vehicle_sound_file.h"

#include <cmath>
#include <cstring>

#include "common/ascii.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/file_name_confined.h"
#include "common/trace.h"

VehicleSoundValues gVehicleSoundValues;
VehicleSoundDefaults gVehicleSoundDefaults;

void ResetVehicleSoundsForTest() {
  gVehicleSoundValues = VehicleSoundValues{};
  gVehicleSoundDefaults = VehicleSoundDefaults{};
}

namespace vsound {
namespace {

struct SlotInfo {
  const char* key;
  bool loops;
  Class cls;
};

// A row's position is its slot index, and the constants in the header rely on it: kWindNoise is 5,
// kShiftUp1 12, kScraping 27. Inserting or moving a row shifts other slots, so those constants
// must change with it.
const SlotInfo kSlots[kSlotCount] = {
    {"ENGINE_1", true, kEngineClass},        {"ENGINE_2", true, kEngineClass},
    {"ENGINE_3", true, kEngineClass},        {"ENGINE_4", true, kEngineClass},
    {"ENGINE_5", true, kEngineClass},        {"WIND_NOISE", true, kOtherClass},
    {"ROADNOISE_DRY", true, kOtherClass},    {"ROADNOISE_WET", true, kOtherClass},
    {"ROADNOISE_GRASS", true, kOtherClass},  {"ROADNOISE_DIRT", true, kOtherClass},
    {"ROADNOISE_GRAVEL", true, kOtherClass}, {"ROADNOISE_RUMBLESTRIP", true, kOtherClass},
    {"SHIFT_UP_1", false, kShiftClass},      {"SHIFT_UP_2", false, kShiftClass},
    {"SHIFT_UP_3", false, kShiftClass},      {"SHIFT_DOWN_1", false, kShiftClass},
    {"SHIFT_DOWN_2", false, kShiftClass},    {"SHIFT_DOWN_3", false, kShiftClass},
    {"BACKFIRE_1", false, kShiftClass},      {"BACKFIRE_2", false, kShiftClass},
    {"BACKFIRE_3", false, kShiftClass},      {"TIRE_SCRUB", true, kOtherClass},
    {"SKID_DRY", true, kOtherClass},         {"SKID_WET", true, kOtherClass},
    {"SKID_GRASS", true, kOtherClass},       {"SKID_DIRT", true, kOtherClass},
    {"SKID_GRAVEL", true, kOtherClass},      {"SCRAPING", true, kOtherClass},
    {"HIT_WALL_1", false, kOtherClass},      {"HIT_WALL_2", false, kOtherClass},
    {"HIT_WALL_3", false, kOtherClass},      {"HIT_WALL_4", false, kOtherClass},
    {"HIT_WALL_5", false, kOtherClass},      {"HIT_OTHERCAR_1", false, kOtherClass},
    {"HIT_OTHERCAR_2", false, kOtherClass},  {"HIT_OTHERCAR_3", false, kOtherClass},
    {"HIT_OTHERCAR_4", false, kOtherClass},  {"HIT_OTHERCAR_5", false, kOtherClass},
    {"HIT_CONE", false, kOtherClass},        {"ENGINE_STARTER", true, kShiftClass},
    {"ENGINE_STARTING", false, kShiftClass}, {"SPEED_LIMITER_TOGGLE", false, kShiftClass},
    {"LAUNCH_CONTROL_TOGGLE", false, kShiftClass}, {"ON_FIRE", true, kOtherClass},
    {"HORN", true, kEngineClass},
};

}  // namespace

const char* SlotKey(int32_t slot) { return slot >= 0 && slot < kSlotCount ? kSlots[slot].key : nullptr; }
bool SlotLoops(int32_t slot) { return slot >= 0 && slot < kSlotCount && kSlots[slot].loops; }
Class SlotClass(int32_t slot) { return slot >= 0 && slot < kSlotCount ? kSlots[slot].cls : kOtherClass; }

}  // namespace vsound

namespace {

constexpr size_t kLineChars = ConfigLine::kLineChars;

// A float key whose value is a finite number; anything else leaves `out` alone.
bool ReadFinite(ConfigLine& cl, const char* key, float& out) {
  // Parsing into a local keeps a default or an earlier value alive when the key is absent, which
  // lets callers try their keys on every line without testing first.
  float v = 0.0f;
  if (!cl.ReadFloats(key, &v) || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// VS_INSIDE_<SLOT>=<file>: true when the line has the form (whatever the slot).
bool ReadSlotLine(const char* line, int32_t line_no, const char* path, VehicleSoundSources& into) {
  SoundSource* side = nullptr;
  const char* rest = nullptr;
  if (AsciiStartsWithNoCase(line, "VS_INSIDE_")) {
    side = into.inside;
    rest = line + std::strlen("VS_INSIDE_");
  } else if (AsciiStartsWithNoCase(line, "VS_OUTSIDE_")) {
    side = into.outside;
    rest = line + std::strlen("VS_OUTSIDE_");
  } else {
    return false;
  }
  const char* eq = std::strchr(rest, '=');
  if (!eq) return true;
  // The prefix matches in either case but the slot key must match exactly: vs_inside_HORN= is
  // accepted, VS_INSIDE_horn= names no slot. A blank before '=' becomes part of the key and spoils
  // the match too.
  const std::string key(rest, static_cast<size_t>(eq - rest));
  const char* name = eq + 1;
  // The name ends at the first blank, so "=my horn.wav" gives just "my", and a blank straight
  // after '=' gives an empty name that leaves the slot as it was.
  size_t len = 0;
  while (name[len] && !AsciiIsSpace(name[len])) ++len;
  if (len == 0) return true;
  const std::string file(name, len);
  for (int32_t s = 0; s < vsound::kSlotCount; ++s) {
    if (key != vsound::SlotKey(s)) continue;
    // Tested before the slot is touched, so a refused name leaves the sample set by an earlier
    // line in place. If a slot is named twice, the later accepted line wins.
    if (!IsConfinedFileName(file.c_str())) {
      SW_TRACE(1, "%s line %d: sample name %s leaves its folder; skipped", path, line_no, file.c_str());
      return true;
    }
    side[s].Clear();
    side[s].name = file;
    return true;
  }
  return true;  // an unknown slot key
}

// Lines up to the one closing the block; MinimumRPM, MaximumRPM, NaturalRPM.
void ReadEngineBlock(DataFile& f, ConfigLine& cl, int32_t& line_no, EngineLayer& layer) {
  // End of file ends a block as well as its closing line does. Keys that do not appear leave the
  // layer's earlier values standing.
  while (f.ReadLine(cl.line, static_cast<int32_t>(kLineChars))) {
    ++line_no;
    const int kind = cl.Normalize();
    float rpm = 0.0f;
    if (ReadFinite(cl, "MinimumRPM", rpm)) layer.minSpeed = rpm * vsound::kRpmToRadPerSec;
    if (ReadFinite(cl, "MaximumRPM", rpm)) layer.maxSpeed = rpm * vsound::kRpmToRadPerSec;
    if (ReadFinite(cl, "NaturalRPM", rpm)) {
      // 6000 rpm becomes about 628.3 rad/s and is stored as its inverse, about 0.00159. Zero or a
      // negative speed stores 0 instead of being divided by.
      const float natural = rpm * vsound::kRpmToRadPerSec;
      layer.inverseNatural = natural > 0.0f ? 1.0f / natural : 0.0f;
    }
    if (kind == ConfigLine::kEndOfBlock) return;
  }
}

void TakeTriple(const float* v, EngineVolumeTriple& out) {
  // The tolerance absorbs float rounding: 0.2, 0.5 and 0.3 pass, while 0.33 three times sums to
  // 0.99 and leaves the old triple.
  if (std::fabs(v[0] + v[1] + v[2] - 1.0f) <= 0.00001f) out = {v[0], v[1], v[2]};
}

}  // namespace

int32_t ReadVehicleSoundFile(const char* path, VehicleSoundSources& into) {
  if (!path) return 1;
  DataFile f;
  if (!f.OpenRead(path, true)) return 1;
  ConfigLine cl;
  // Collected across lines in whatever order and judged after the loop. A missing key counts as 0,
  // so 0.5 and 0.3 alone sum to 0.8 and change nothing.
  float player[3] = {0, 0, 0}, other[3] = {0, 0, 0};
  const char* const kPlayerKeys[3] = {"playerEngineVolumeMinimum", "playerEngineVolumeThrottleFraction",
                                      "playerEngineVolumeRevFraction"};
  const char* const kOtherKeys[3] = {"non-playerEngineVolumeMinimum", "non-playerEngineVolumeThrottleFraction",
                                     "non-playerEngineVolumeRevFraction"};
  const char* const kClassKeys[3][3] = {{"EngineRange", "EngineShape", "EngineAmbient"},
                                        {"ShiftRange", "ShiftShape", "ShiftAmbient"},
                                        {"OtherRange", "OtherShape", "OtherAmbient"}};
  int32_t line_no = 0;
  while (f.ReadLine(cl.line, static_cast<int32_t>(kLineChars))) {
    ++line_no;
    if (cl.Normalize() == ConfigLine::kEmpty) continue;
    if (ReadSlotLine(cl.line, line_no, path, into)) continue;
    int32_t layer = -1;
    if (cl.ReadInts("EngineRPMSound", &layer)) {
      if (layer < 0 || layer >= vsound::kMaxLayers) continue;
      // Read for the inside, then again from the same place for the outside:
      // the file's own position, which a gzip file keeps too.
      const int64_t at = f.Tell();
      const int32_t at_line = line_no;
      ReadEngineBlock(f, cl, line_no, into.insideLayers[layer]);
      if (at < 0 || f.Seek(at) != at) continue;
      // The line count goes back with the file position, otherwise the block would be counted
      // twice and later trace messages would name the wrong line.
      line_no = at_line;
      ReadEngineBlock(f, cl, line_no, into.outsideLayers[layer]);
      continue;
    }
    if (cl.ReadInts("EngineRPMSoundInside", &layer)) {
      if (layer >= 0 && layer < vsound::kMaxLayers) ReadEngineBlock(f, cl, line_no, into.insideLayers[layer]);
      continue;
    }
    if (cl.ReadInts("EngineRPMSoundOutside", &layer)) {
      if (layer >= 0 && layer < vsound::kMaxLayers) ReadEngineBlock(f, cl, line_no, into.outsideLayers[layer]);
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      ReadFinite(cl, kPlayerKeys[i], player[i]);
      ReadFinite(cl, kOtherKeys[i], other[i]);
    }
    // Rows of kClassKeys follow the Class enum, so c means engine, shift or other alike in both
    // arrays.
    SoundAttenuation* classes = gVehicleSoundValues.classes;
    for (int c = 0; c < 3; ++c) {
      ReadFinite(cl, kClassKeys[c][0], classes[c].range);
      ReadFinite(cl, kClassKeys[c][1], classes[c].shape);
      ReadFinite(cl, kClassKeys[c][2], classes[c].ambient);
    }
  }
  TakeTriple(player, gVehicleSoundValues.player);
  TakeTriple(other, gVehicleSoundValues.other);
  return 0;
}
