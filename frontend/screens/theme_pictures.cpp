/*
 * Pictures that follow the profile's car, track and weather settings. Each one turns that state
 * into a file name, gets the surface through the shared Load and hands it to Bind, which fills
 * ownFrame; GetFrame then decides whether Paint has anything to draw. UpdatePicture compares the
 * current state with the one last worked from and goes back to the search only on a difference.
 * The track theme splits the work: Init and UpdatePicture settle the name, and GetFrame loads it
 * when asked.
 */
#include "frontend/screens/theme_pictures.h"

#include <string>

#include "ai/weather.h"
#include "common/ascii.h"
#include "common/path_parts.h"
#include "frontend/options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/surfaces.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

constexpr const char* kDefaultCarIcon = "DFCarIcon.bmp";
constexpr const char* kDefaultTrackIcon = "ProfileIcon_DFT.bmp";
// Indexed by category minus 2, so the order must follow the categories 2 to 5.
constexpr const char* kWeatherPictures[] = {"WeatherSun.bmp", "WeatherPartSun.bmp", "WeatherRain.bmp",
                                            "WeatherMonsoon.bmp"};

}  // namespace

// ---- Shared ----

SurfaceEntry* ThemePicture::Load(const char* name) {
  // Requests refused here never reach the owner and are not counted in searches.
  if (!owner || !name || !*name) return nullptr;
  ++searches;
  SurfaceEntry* entry = owner->LoadSurface(name, false, true, true);
  return entry && entry->GetSurface() ? entry : nullptr;
}

void ThemePicture::Bind(SurfaceEntry* entry) {
  // The frame is reset first so nothing of the former picture carries over, and binding null
  // leaves no surface for GetFrame to offer.
  ownFrame = AttributeFrame{};
  if (entry) ownFrame.SetSurface(entry);
}

int32_t ThemePicture::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  if (!GetFrame()) {
    // With no frame, the gizmo's own rectangle is reported so the caller's four values are set on
    // this path too.
    top_ = top, bottom_ = bottom, left_ = left, right_ = right;
    return 0;
  }
  return GenericStaticPicture::Paint(top_, bottom_, left_, right_);
}

// ---- Team theme ----

int32_t TeamThemePicture::Init() {
  // Noted before the search, so UpdatePicture does not repeat it for a car that is not listed or
  // has no picture.
  vehicleFile.Assign(gPlayerFile.vehicleFile.Get());
  SurfaceEntry* entry = nullptr;
  if (const VehicleEntry* v = gVehicleList.Find(vehicleFile.CStr())) {
    // The vehicle's folder, the paint scheme's stem and the caption: "Cars\A\x.veh" with scheme
    // "Red.dds" and caption "BG.bmp" gives "Cars\A\RedBG.bmp".
    const std::string name = FolderOf(v->file.CStr()) + StemName(v->defaultPaintScheme) + captions[0].CStr();
    entry = Load(name.c_str());
  }
  if (!entry) entry = Load(kDefaultCarIcon);
  Bind(entry);
  return 0;
}

int32_t TeamThemePicture::UpdatePicture() {
  if (!AsciiEqualNoCase(vehicleFile.CStr(), gPlayerFile.vehicleFile.Get())) Init();
  return 0;
}

// ---- Track map ----

void TrackMapPicture::LoadFor(const char* scene) {
  looked = true;
  sceneFile.Assign(scene);
  SurfaceEntry* entry = nullptr;
  if (*scene) {
    // The scene's own map goes first, then the one of the folder above: "A\B\C\D.scn" tries
    // "A\B\C\Dmap.tga", then "A\B\Bmap.tga".
    entry = Load((WithoutExtension(scene) + "map.tga").c_str());
    const std::string parent = ParentFolderForm(scene);
    if (!entry && !parent.empty()) entry = Load((parent + "map.tga").c_str());
  }
  Bind(entry);
  shown = entry != nullptr;
  SetVisible(shown ? 1 : 0);
}

// Searches again even for an unchanged scene, unlike UpdatePicture.
void TrackMapPicture::OnPageEnter() { LoadFor(gPlayerFile.sceneFile.Get()); }

int32_t TrackMapPicture::UpdatePicture() {
  // The scene looked at is kept even when no map was found: no search per frame.
  if (!looked || !AsciiEqualNoCase(sceneFile.CStr(), gPlayerFile.sceneFile.Get()))
    LoadFor(gPlayerFile.sceneFile.Get());
  return 0;
}

// ---- Track theme ----

int32_t TrackThemePicture::Init() {
  sceneFile.Assign(gPlayerFile.sceneFile.Get());
  // Cleared first, so a track not in the list leaves an empty name; Load refuses it and GetFrame
  // turns to the default icon.
  surfaceName.Assign("");
  if (gSceneList.SelectByName(gPlayerFile.sceneDescription.Get()))
    if (const SceneEntry* s = gSceneList.GetCurrent())
      surfaceName.Assign((std::string(s->pathStem) + captions[0].CStr()).c_str());
  return 0;
}

int32_t TrackThemePicture::UpdatePicture() {
  if (!AsciiEqualNoCase(sceneFile.CStr(), gPlayerFile.sceneFile.Get())) Init();
  return 0;
}

const AttributeFrame* TrackThemePicture::GetFrame() {
  // Bound once per surface name: a missing picture is not searched for each frame.
  if (!tried || !AsciiEqualNoCase(triedName.CStr(), surfaceName.CStr())) {
    // Set before loading, so a failed search counts as done. The flag is needed because triedName
    // and surfaceName may both be empty on the first call.
    tried = true;
    triedName.Assign(surfaceName.CStr());
    SurfaceEntry* entry = Load(surfaceName.CStr());
    if (!entry) entry = Load(kDefaultTrackIcon);
    Bind(entry);
  }
  return ownFrame.surface ? &ownFrame : nullptr;
}

// ---- Weather ----

int32_t WeatherPicture::ModeWeather() {
  const int32_t mode = gPlayerFile.GetSettingsType();
  // The mode indexes the weather array, so one outside it reads as 0.
  if (mode < 0 || mode >= PlayerFile::kModeCount) return 0;
  const int32_t v = gPlayerFile.weather[mode].value;
  return v < 0 ? 0 : v > 5 ? 5 : v;
}

int32_t WeatherPicture::Category() const {
  const int32_t v = shownValue;
  if (v >= 2) return v;
  return forecast ? gWeatherMan.ForecastCategory() : gWeatherMan.CurrentCategory();
}

int32_t WeatherPicture::Init() {
  // Nothing is bound yet, so the forecast's early return, which also needs a surface, does not
  // skip the first load in UpdatePicture.
  shownValue = ModeWeather();
  return 0;
}

int32_t WeatherPicture::UpdatePicture() {
  const int32_t value = ModeWeather();
  // The forecast holds its picture until the setting changes; the display follows
  // the weather as it goes. Either looks a picture up only when its category changes.
  if (forecast && value == shownValue && ownFrame.surface) return 0;
  shownValue = value;
  const int32_t c = Category();
  if (c == loadedCategory) return 0;
  loadedCategory = c;
  // A setting of 3 is category 3 and takes entry 1, "WeatherPartSun.bmp"; a category outside 2 to
  // 5 unbinds the picture.
  Bind(c >= 2 && c <= 5 ? Load(kWeatherPictures[c - 2]) : nullptr);
  return 0;
}

void RegisterThemePictureTypes() {
  auto bind = [](const char* name, GizmoTypeCreator creator) {
    const int32_t type = FindGizmoType(name);
    // A range of one type, since these types are looked up one by one by name.
    RegisterGizmoTypes(type, type, std::move(creator));
  };
  bind("APP_Picture_TeamThemeBackGround", [](const GizmoTypeEntry&) -> BaseGizmo* { return new TeamThemePicture; });
  bind("APP_Picture_TrackDisplay", [](const GizmoTypeEntry&) -> BaseGizmo* { return new TrackMapPicture; });
  bind("APP_Picture_TrackTheme", [](const GizmoTypeEntry&) -> BaseGizmo* { return new TrackThemePicture; });
  bind("APP_Picture_WeatherDisplay", [](const GizmoTypeEntry&) -> BaseGizmo* { return new WeatherPicture(false); });
  bind("APP_Picture_WeatherForeCastDisplay",
       [](const GizmoTypeEntry&) -> BaseGizmo* { return new WeatherPicture(true); });
}
