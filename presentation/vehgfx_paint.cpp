// Each car's own look: the generic materials every car's meshes bring get the car's
// names right after its load, so the next car's load cannot reuse them, and the
// chosen scheme's textures (or the designer's composite) are loaded into them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "career/create_a_car.h"
#include "common/ascii.h"
#include "common/data_file.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "engine/material.h"
#include "presentation/util.h"
#include "presentation/vehgfx.h"
#include "race/vehicle_slot.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"

namespace {

constexpr size_t kMaterialNameChars = sizeof(VornMaterial::name) - 1;

}  // namespace

int32_t VehicleGraphics::PaintScheme() const { return owner ? owner->paintScheme : 0; }

bool VehicleGraphics::SelectPaintScheme(const char* name) {
  const VehicleEntry* entry = gVehicleList.At(owner ? owner->vehicleIndex : setupVehicle);
  if (!entry || !name || !owner) return false;
  std::vector<std::string> schemes;
  entry->ListPaintSchemes(schemes);
  for (size_t i = 0; i < schemes.size(); ++i) {
    if (!AsciiStartsWithNoCase(FileNamePart(schemes[i].c_str()), name)) continue;
    owner->paintScheme = static_cast<int32_t>(i);
    return true;
  }
  SW_TRACE(2, "No paint scheme of %s begins with %s", entry->file.CStr(), name);
  return false;
}

bool VehicleGraphics::PaintMaterialName(int32_t k, char* out, size_t size) const {
  const VehicleEntry* entry = gVehicleList.At(setupVehicle);
  if (!entry || k < 0 || k >= kPaintMaterials || !out || size == 0 || setupSlot < 0) return false;
  const std::string stem = StemName(entry->defaultPaintScheme);
  const int n = std::snprintf(out, size, "%s_%02d%s", stem.c_str(), static_cast<int>(setupSlot), kPaintNameSuffixes[k]);
  if (n < 0 || static_cast<size_t>(n) >= size || static_cast<size_t>(n) > kMaterialNameChars) return false;
  AsciiUpperInPlace(out);
  return true;
}

namespace {

// A scheme in the vehicle's list at the car's index, or a skin: there is something to paint.
bool HasPaint(const VehicleEntry* entry, int32_t scheme, bool has_skin) {
  return has_skin || (entry && scheme >= 0 && scheme < entry->paintSchemeCount);
}

}  // namespace

void VehicleGraphics::RenameMaterials() {
  if (!HasPaint(gVehicleList.At(setupVehicle), PaintScheme(), hasSkin)) return;
  for (int32_t k = 0; k < kPaintMaterials; ++k) {
    char name[96];
    if (!PaintMaterialName(k, name, sizeof name)) {
      SW_TRACE(1, "Paint material name of slot %d is too long", static_cast<int>(setupSlot));
      return;
    }
    SetMaterialTexture(kGenericPaintMaterials[k], name);
  }
}

void VehicleGraphics::ApplyPaint() {
  const VehicleEntry* entry = gVehicleList.At(setupVehicle);
  const int32_t index = PaintScheme();
  // A skin still needs its vehicle's folder and scheme names.
  if (!entry || !HasPaint(entry, index, hasSkin)) return;
  char scheme[kEscapedPathBytes] = {};
  if (!entry->GetPaintScheme(index, scheme, sizeof scheme) && !hasSkin) return;
  const std::string scheme_stem = WithoutExtension(scheme);
  std::string body = scheme;
  if (hasSkin) {
    // The designer draws the skin into its composite; the body takes that file.
    gCreateACar.SelectStyle(skin.style.CStr());
    // Stamp i belongs at location i; an empty name is a location without one.
    for (size_t i = 0; i < skin.stamps.size() && i < 64; ++i)
      if (*skin.stamps[i].CStr()) gCreateACar.SetSponsorStamp(skin.stamps[i].CStr(), static_cast<int32_t>(i));
    char folder[kEscapedPathBytes] = {};
    gPlayerFile.GetFolder(folder, sizeof folder);
    const std::string temp = std::string(folder) + "_tmpCreateACar.skn";
    gCreateACar.BuildCompositeFile(temp.c_str());
    DeleteFileForced(temp.c_str());
    body = std::string(gConfig.saveDir.CStr()) + gConfig.createACarSaveDir.CStr() + "_createACar.tga";
  }
  const std::string own_stem = FolderOf(entry->file.CStr()) + StemName(entry->defaultPaintScheme);
  const std::string season = std::string(gConfig.seasonDir.CStr()) + gConfig.vehiclesDir.CStr();
  for (int32_t k = 0; k < kPaintMaterials; ++k) {
    char name[96];
    if (!PaintMaterialName(k, name, sizeof name)) return;
    const bool is_body = k == 0;
    const std::string first = is_body ? body : scheme_stem + kPaintFileSuffixes[k];
    const std::string second = own_stem + (is_body ? ".dds" : kPaintFileSuffixes[k]);
    std::string generic = kGenericPaintMaterials[k];
    for (char& c : generic) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const std::string third = season + generic + (is_body ? ".dds" : ".bmp");
    SetMaterialTextures(name, 0, first.c_str(), second.c_str(), third.c_str());
  }
  paintApplied = true;
}

void VehicleGraphics::SetSkin(const CreateACarSkin* s) {
  skin.Clear();
  hasSkin = s != nullptr;
  if (s) skin.CopyFrom(*s);
}
