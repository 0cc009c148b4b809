// The pit boxes' signs and lollipops: each box shows the art of the car that uses
// it, taken from the car's paint scheme, else its team texture, else the season's
// default pictures.
#include <cstring>

#include "ai/pitman.h"
#include "common/owned_string.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "presentation/Replay.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"

namespace {
// A string with no text set gives a null pointer, which must not reach a "%s" format, so it
// becomes "".
const char* Dir(const OwnedString& s) { return s.CStr() ? s.CStr() : ""; }
}  // namespace

// Builds both names in local buffers and copies them out only when both fit, so a failure leaves
// the caller's buffers as they were. "red.bmp" gives "redPBOX.bmp" and "redPLPOP.bmp". Each output
// must hold kPathChars + 1 bytes, since whole buffers are copied.
bool PitMan::PitBoxTextureNames(const char* file, char* box_name, char* lollipop_name) {
  if (!file || !*file || !box_name || !lollipop_name) return false;
  const std::string stem = WithoutExtension(file);
  char box[kPathChars + 1], pop[kPathChars + 1];
  if (FormatBounded(box, kPathChars, "%sPBOX.bmp", stem.c_str()) < 0 ||
      FormatBounded(pop, kPathChars, "%sPLPOP.bmp", stem.c_str()) < 0) {
    SW_TRACE(1, "Pit box art: the name made from %.64s is too long", file);
    return false;
  }
  std::memcpy(box_name, box, sizeof box);
  std::memcpy(lollipop_name, pop, sizeof pop);
  return true;
}

// A nonzero clear skips the search for cars, so each box is loaded with a null car and its sign
// and lollipop are hidden.
void PitMan::LoadPitBoxTextures(int32_t clear) {
  if (gReplayManager.mode == 2) return;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t box = 1; box <= kPitBoxes; ++box) {
    const VehicleSlot* car = nullptr;
    // Box numbers are matched with scoring.position, both counted from 1; the first match ends the
    // search, and empty slots are passed over.
    for (int32_t i = 0; !clear && !car && i < n; ++i)
      if (const VehicleSlot* s = gDynMan.activeList[i]; s && s->scoring.position == box) car = s;
    LoadPitBoxTexture(box, car);
  }
}

void PitMan::LoadPitBoxTexture(int32_t box, const VehicleSlot* car) {
  char box_material[16], pop_material[16];
  // The number is padded to two digits: box 7 uses the materials PBOX07 and PLPOP07.
  FormatBounded(box_material, sizeof box_material - 1, "%s%.2d", "PBOX", box);
  FormatBounded(pop_material, sizeof pop_material - 1, "%s%.2d", "PLPOP", box);
  const VehicleEntry* entry = car ? gVehicleList.At(car->vehicleIndex) : nullptr;
  if (entry) {
    // All candidate names start empty, so a source that is missing or too long reaches
    // SetMaterialTextures as "" while the others still count.
    char scheme[kPathChars + 1] = {}, team[kPathChars + 1] = {};
    char scheme_box[kPathChars + 1] = {}, scheme_pop[kPathChars + 1] = {};
    char team_box[kPathChars + 1] = {}, team_pop[kPathChars + 1] = {};
    char default_box[kPathChars + 1] = {}, default_pop[kPathChars + 1] = {};
    if (entry->GetPaintScheme(car->paintScheme, scheme, sizeof scheme))
      PitBoxTextureNames(scheme, scheme_box, scheme_pop);
    const std::string folder = FolderOf(Dir(entry->file));
    if (entry->defaultPaintScheme[0] &&
        FormatBounded(team, kPathChars, "%s%s", folder.c_str(), entry->defaultPaintScheme) >= 0)
      PitBoxTextureNames(team, team_box, team_pop);
    const char* season = Dir(gConfig.seasonDir);
    const char* vehicles = Dir(gConfig.vehiclesDir);
    const bool defaults = FormatBounded(default_box, kPathChars, "%s%sPBOX00.bmp", season, vehicles) >= 0 &&
                          FormatBounded(default_pop, kPathChars, "%s%sPLPOP00.bmp", season, vehicles) >= 0;
    // The && may leave one default name made and the other not, so both are emptied together.
    if (!defaults) default_box[0] = default_pop[0] = 0;
    const bool box_ok = SetMaterialTextures(box_material, 0, scheme_box, team_box, default_box) == 0;
    const bool pop_ok = SetMaterialTextures(pop_material, 0, scheme_pop, team_pop, default_pop) == 0;
    if ((!box_ok || !pop_ok) && gPlayerFile.GetSettingsType() != PlayerFile::kMulti)
      SW_TRACE(1, "Unable to load pit textures for %s", Dir(entry->file));
  }
  // Visibility follows the car alone: a car with no vehicle entry, or whose pictures failed to
  // load, still gets its sign and lollipop shown.
  ShowInstance(box_material, car != nullptr);
  ShowInstance(pop_material, car != nullptr);
}
