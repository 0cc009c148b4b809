/*
 * Shows the player's car by writing a scene from its template, loading it and painting its
 * materials. OnPageEnter loads at once where a car may be built; after that CheckSceneSource looks
 * for a changed car or paint, and a changed car only sets SceneReloadTimer. LoadScene serves the
 * career pictures as well, which replace steps it calls: CheckVehicle, SelectVehicle,
 * GetTempSceneName and ApplyPaint. CarDisplayRequest carries repaint and reload wishes to the
 * career picture's CheckSceneSource.
 */
#include "frontend/vehicle_display.h"

#include "career/career_data.h"
#include "career/career_season.h"
#include "career/create_a_car.h"
#include "common/ascii.h"
#include "common/data_file.h"
#include "common/path_parts.h"
#include "engine/bitmap.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "frontend/display_types.h"
#include "frontend/options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/shared_texts.h"
#include "frontend/track_display.h"
#include "net/NetComm.h"
#include "platform/gfx/picture.h"
#include "presentation/util.h"
#include "presentation/vehgfx_template.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"

int32_t CarDisplayRequest = 0;
// Static, so a new picture may find its car already noted and start no countdown; OnPageEnter
// loads the scene without asking this.
std::string VehicleDisplayPicture::lastVehicleFile_;
std::string CreateACarVehiclePicture::lastModel_;

namespace {

constexpr float kReload_s = 2.0f;
// The paint's stage: the first, as the race's cars and the pit signs take theirs.
constexpr int kPaintStage = 0;

// The folders are joined as they stand and file names are added straight behind, so vehiclesDir
// has to end with a separator.
std::string VehiclesFolder() { return std::string(gConfig.seasonDir.CStr()) + gConfig.vehiclesDir.CStr(); }

// The player's machine with its screens read: a dedicated server shows no car.
bool MayBuild(const OptionsApp* app) { return app && app->state != 0 && !gNetComm.IsDedicatedServer(); }

CareerData* PlayerCareerData() {
  CareerParticipant* p = gPlayerFile.Career().PlayerParticipant();
  return p ? p->careerData.get() : nullptr;
}

}  // namespace

void VehicleDisplayPicture::ResetForTest() {
  lastVehicleFile_.clear();
  CreateACarVehiclePicture::lastModel_.clear();
  CarDisplayRequest = 0;
}

bool VehicleDisplayPicture::ReleaseResources() {
  ScenePicture::ReleaseResources();
  SceneReloadTimer = kReload_s;
  return true;
}

int32_t VehicleDisplayPicture::Init() {
  ScenePicture::Init();
  paintShown = -1;
  return 0;
}

void VehicleDisplayPicture::OnPageEnter() {
  ScenePicture::OnPageEnter();
  if (MayBuild(owner)) {
    CheckVehicle();
    CheckPaint();
    LoadScene();
  } else if (SceneReloadTimer > 0.0f) {
    SceneReloadTimer = kReload_s;
  }
}

int32_t VehicleDisplayPicture::CheckSceneSource() {
  CheckVehicle();
  CheckPaint();
  return 0;
}

void VehicleDisplayPicture::CheckVehicle() {
  const char* file = gPlayerFile.vehicleFile.Get();
  if (lastVehicleFile_ == file) return;
  lastVehicleFile_ = file;
  SceneReloadTimer = kReload_s;
}

void VehicleDisplayPicture::CheckPaint() {
  const int32_t index = gPlayerFile.paintSchemeIndex.value;
  if (index == paintShown) return;
  // Noted before painting, so an index with no scheme is not tried again at each check.
  paintShown = index;
  ApplyPaint();
}

void VehicleDisplayPicture::SelectVehicle() { gVehicleList.SelectByFile(gPlayerFile.vehicleFile.Get()); }

bool VehicleDisplayPicture::LoadScene() {
  if (gGame.phase == Game::kRun) return true;
  // Bring the remembered car and paint up to date, or the next CheckSceneSource would start a
  // reload of what is loaded here.
  CheckVehicle();
  CheckPaint();
  const std::string temp = std::string(gConfig.saveDir.CStr()) + GetTempSceneName();
  const std::string view = VehiclesFolder() + "vview.scn";
  // Moves the list's current vehicle, which both the template expansion and the base ApplyPaint
  // read, so it has to come first.
  SelectVehicle();
  ExpandVehicleSceneTemplate(temp.c_str(), gVehicleList.CurrentIndex(), 0, 0, view.c_str());
  SetSharedSceneName(temp.c_str());
  const bool failed = ScenePicture::LoadScene();
  // A newly loaded scene needs painting even with the index unchanged, a case CheckPaint skips.
  ApplyPaint();
  if (!failed && SharedScene()) {
    VornScene* scene = SharedScene();
    instance = scene->GetInstance(0);
    View();
    if (instance) {
      // The cockpit's parts would block the view into the car from outside.
      for (const char* part : {"ARMS", "COCKPIT", "MIRROR"})
        if (VornInstance* i = scene->FindInstance(part, instance)) i->SetVisibility(0, 0, 0, 0);
      for (const char* tyre : {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"})
        if (VornInstance* i = scene->FindInstance(tyre, instance)) i->SetMaterialFrame(0, nullptr, 0);
    }
  }
  DeleteFileForced(temp.c_str());
  SetVisible(1);
  settingsRead = 0;
  ReadSettings();
  SceneReloadTimer = -1.0f;
  return failed;
}

void VehicleDisplayPicture::ApplyPaint() {
  const VehicleEntry* entry = gVehicleList.GetCurrent();
  if (!entry || entry->paintSchemeCount < 1) return;
  char scheme[256] = {};
  if (!entry->GetPaintScheme(gPlayerFile.paintSchemeIndex.value, scheme, sizeof scheme)) return;
  VornScene* scene = SharedScene();
  for (const char* material : {"wccarbody", "wccarwndw", "wccarspoiler"})
    SetMaterialTextures(material, kPaintStage, scheme, nullptr, nullptr, scene);
  const std::string scheme_stem = WithoutExtension(scheme);
  const std::string vehicle_stem = WithoutExtension(entry->file.CStr());
  const std::string vehicles = VehiclesFolder();
  static const struct {
    const char* suffix;
    const char* material;
  } kParts[] = {{"rims.bmp", "wcrims"}, {"driver.bmp", "wccardriver"}, {"driverhelm.bmp", "wcdriverhelm"}};
  // For scheme "blue.bmp" and vehicle file "car7.veh" the rims are offered "bluerims.bmp",
  // "car7rims.bmp" and the vehicles folder's "wcrims.bmp", the most particular name first.
  for (const auto& part : kParts) {
    const std::string own = scheme_stem + part.suffix;
    const std::string car = vehicle_stem + part.suffix;
    const std::string season = vehicles + part.material + ".bmp";
    SetMaterialTextures(part.material, kPaintStage, own.c_str(), car.c_str(), season.c_str(), scene);
  }
}

bool StretchOnto(VornBitmap* from, VornBitmap* to) {
  if (!from || !to || from->width <= 0 || from->height <= 0 || to->width <= 0 || to->height <= 0) return false;
  if (from->width == to->width && from->height == to->height)
    return from->Blit(0, 0, to, 0, 0, from->width, from->height, -1) == 0;
  gfx::Surface* s = from->MainSurface();
  gfx::Surface* d = to->MainSurface();
  if (!s || !d) return false;
  return gfx::LoadSurfaceFromSurface(*d, nullptr, *s, nullptr, gfx::Filter::None, 0) == gfx::kOk;
}

CreateACarVehiclePicture::~CreateACarVehiclePicture() = default;

void CreateACarVehiclePicture::OnPageEnter() {
  VehicleDisplayPicture::OnPageEnter();
  // Asks for a repaint but leaves a pending 2 alone, as a reload paints too.
  if (CarDisplayRequest == 0) CarDisplayRequest = 1;
}

int32_t CreateACarVehiclePicture::CheckSceneSource() {
  // Missing career data does not count as a career without cars. With no car the request is left
  // unread, so it still holds once there is one.
  if (const CareerData* data = PlayerCareerData(); data && data->CarCount() == 0) {
    // No car to show: the display stays empty and keeps waiting for one.
    ReleaseResources();
    SceneReloadTimer = kReload_s;
    return 0;
  }
  // Runs before CheckVehicle, so a changed model still puts the countdown from 1 back to 2
  // seconds.
  if (CarDisplayRequest == 1) ApplyPaint();
  else if (CarDisplayRequest == 2) SceneReloadTimer = 1.0f;
  CarDisplayRequest = 0;
  CheckVehicle();
  CheckPaint();
  return 0;
}

void CreateACarVehiclePicture::CheckVehicle() {
  if (!gCreateACar.HasSkin()) return;
  const char* model = gCreateACar.SkinModel();
  if (!model || AsciiEqualNoCase(model, lastModel_.c_str())) return;
  // Has to be set before SelectVehicle, which searches by it.
  lastModel_ = model;
  SelectVehicle();
  SceneReloadTimer = kReload_s;
}

// Takes the first entry whose file is named career, whatever its folder or extension, and whose
// classes contain the model's name; when none fits, the list's selection stays as it was.
void CreateACarVehiclePicture::SelectVehicle() {
  if (lastModel_.empty()) return;
  const int32_t n = gVehicleList.Count();
  for (int32_t i = 0; i < n; ++i) {
    const VehicleEntry* e = gVehicleList.At(i);
    const std::string stem = WithoutExtension(FileNamePart(e->file.CStr()));
    if (AsciiEqualNoCase(stem.c_str(), "career") && AsciiContainsNoCase(e->classes, lastModel_.c_str())) {
      gVehicleList.SelectByFile(e->file.CStr());
      return;
    }
  }
}

void CreateACarVehiclePicture::ApplyPaint() {
  // The stamps and the sponsor preview come before BuildComposite so that the composite can take
  // them in.
  gPlayerFile.Career().ApplySponsorStamps();
  PrepareSponsorPaint();
  gCreateACar.BuildComposite();
  VornBitmap* composite = gCreateACar.CompositeTexture();
  VornScene* scene = SharedScene();
  VornMaterial* body = scene && scene->GetMaterialLib() ? scene->GetMaterialLib()->FindMaterial("wccarbody") : nullptr;
  VornTexture* texture = body ? body->GetStageTexture(0, 0) : nullptr;
  // The composite is copied into the bitmap the body already uses. Before a scene is loaded there
  // is none, and the car gets its paint from the ApplyPaint call in LoadScene.
  if (composite && texture && texture->bitmap) StretchOnto(composite, texture->bitmap.get());
  // Clears only a repaint; a pending 2 must survive for CheckSceneSource.
  if (CarDisplayRequest == 1) CarDisplayRequest = 0;
}

// Drops a pending request along with the countdown, since a load answers both kinds.
void CreateACarVehiclePicture::OnSceneLoaded() {
  SceneReloadTimer = -1.0f;
  CarDisplayRequest = 0;
}

// Unlike its base, leaves CarDisplayRequest pending, so the next CheckSceneSource can still act on
// it.
void PotentialSponsorVehiclePicture::OnSceneLoaded() { SceneReloadTimer = -1.0f; }

// Called by ApplyPaint just before the composite is built; with no sponsor name or no career data
// nothing is previewed.
void PotentialSponsorVehiclePicture::PrepareSponsorPaint() {
  const char* sponsor = gSharedTexts.sponsorName.CStr();
  CareerData* data = PlayerCareerData();
  if (*sponsor && data) data->PreviewSponsorDecals(gPlayerFile.Career().Rules(), sponsor);
}

// Each factory hands back a plain new object, so whoever calls it takes over its ownership.
void RegisterDisplayPictureTypes() {
  for (const char* name : {"APP_Picture_VehicleDisplay", "APP_Unique_Picture_CarDisplay"}) {
    const int32_t type = FindGizmoType(name);
    RegisterGizmoTypes(type, type, [](const GizmoTypeEntry&) -> BaseGizmo* { return new VehicleDisplayPicture(); });
  }
  const int32_t designer = FindGizmoType("APP_Picture_CreateACarVehicleDisplay");
  RegisterGizmoTypes(designer, designer,
                     [](const GizmoTypeEntry&) -> BaseGizmo* { return new CreateACarVehiclePicture(); });
  const int32_t sponsor = FindGizmoType("APP_Picture_CareerPotentialSponsorVehicleDisp");
  RegisterGizmoTypes(sponsor, sponsor,
                     [](const GizmoTypeEntry&) -> BaseGizmo* { return new PotentialSponsorVehiclePicture(); });
  const int32_t track = FindGizmoType("APP_Picture_3DTrackDisplay");
  RegisterGizmoTypes(track, track, [](const GizmoTypeEntry&) -> BaseGizmo* { return new TrackDisplayPicture(); });
}
