/*
 * Chooses a picture file from the car, track, career or sponsor in force and keeps it loaded until
 * the choice changes. Paint calls Refresh, which asks GetPictureName for a name according to kind,
 * compares it with lastName and, on a change, loads the file made from that name and the caption.
 * BeforeLoad and AfterLoad bracket the load so the sponsor logo's archive is open just for that
 * time. An empty name is a valid answer and clears the picture.
 */
#include "frontend/screens/themed_pictures.h"

#include <cstring>

#include "career/career_participant.h"
#include "career/career_season.h"
#include "career/championship.h"
#include "career/championship_season.h"
#include "career/create_a_car.h"
#include "common/ascii.h"
#include "common/path_parts.h"
#include "engine/engine.h"
#include "frontend/shared_texts.h"
#include "frontend/screens/gizmo_types.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

// The values are offsets from the first registered type, so their order must match the order of
// the type indexes.
enum Kind : int32_t {
  kTeamThemedDisplay = 0,
  kTeamParentDirectoryDependent,
  kCareerSponsorLogo,
  kTrackDependent,
  kTrackParentDirectoryDependent,
  kCareerTrackDependent,
  kCareerTrackParentDirectoryDependent,
  kCareerPreviousRaceDependent,
  kCareerTeamThemedDisplay,
  kCreateACarTeamThemedDisplay,
  kKinds
};

constexpr const char* kFirstType = "APP_Picture_TeamThemedDisplay";
constexpr size_t kSponsorChars = 127;

void Put(char* out, size_t size, const std::string& text) {
  if (size == 0) return;
  // Cuts the text to leave room for the terminator: a size of 4 keeps three characters.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// The scene file of the listed scene named `name` (any case); "" without one.
std::string SceneFileNamed(const char* name) {
  if (!name || !*name) return {};
  for (int32_t i = 0; i < gSceneList.Count(); ++i) {
    const SceneEntry* s = gSceneList.At(i);
    // The first match wins; the list's stem has no extension, so ".scn" is added to form a scene
    // file.
    if (s && AsciiEqualNoCase(s->name, name)) return std::string(s->pathStem) + ".scn";
  }
  return {};
}

CareerSeason* RunningCareer() {
  CareerSeason& c = gPlayerFile.Career();
  return c.HasSeason() ? &c : nullptr;
}

std::string CareerRaceScene() {
  CareerSeason* c = RunningCareer();
  return c ? SceneFileNamed(c->RaceName(c->RaceIndex())) : std::string();
}

// The first listed vehicle whose file stem is "career" and whose classes hold the
// paint design's model.
std::string CareerCarOfSkin() {
  if (!gCreateACar.HasSkin()) return {};
  const char* model = gCreateACar.SkinModel();
  // An empty model must stop here, because strstr finds an empty string in any text and the first
  // career car would match.
  if (!model || !*model) return {};
  for (int32_t i = 0; i < gVehicleList.Count(); ++i) {
    const VehicleEntry* v = gVehicleList.At(i);
    if (v && AsciiEqualNoCase(StemName(v->file.CStr()).c_str(), "career") && std::strstr(v->classes, model))
      return v->file.CStr();
  }
  return {};
}

}  // namespace

std::string ParentFolderForm(const char* path) {
  // For "A\B\C\D.x" the folder is "A\B\C\", its parent "A\B\", and the parent's name "B" is
  // appended to give "A\B\B". "C\D.x" has no parent folder and gives an empty string.
  std::string folder = FolderOf(path ? path : "");
  if (folder.empty()) return {};
  folder.pop_back();  // the file's folder, without its separator
  const std::string parent = FolderOf(folder.c_str());
  if (parent.empty()) return {};
  std::string parentName = parent.substr(0, parent.size() - 1);
  return parent + FileNamePart(parentName.c_str());
}

ThemedPicture::~ThemedPicture() {
  if (archive) VornEngine::CloseMasArchive(archive);
}

void ThemedPicture::GetPictureName(char* out, size_t size) {
  std::string name;
  switch (kind) {
    case kTeamThemedDisplay:
      if (gPlayerFile.GetSettingsType() == PlayerFile::kCareer) {
        // During the run phase of a career the name stays empty, so no picture shows.
        if (gGame.phase != Game::kRun) name = gPlayerFile.vehicleFile.Get();
      } else if (gPlayerFile.GetSettingsType() == PlayerFile::kChampionship) {
        if (ChampionshipSeason* season = gChampionship.CurrentSeason()) name = season->PlayerEntry()->VehFile;
      } else {
        name = gPlayerFile.vehicleFile.Get();
      }
      break;
    case kTeamParentDirectoryDependent:
      name = ParentFolderForm(gPlayerFile.vehicleFile.Get());
      break;
    case kCareerSponsorLogo:
      // Refresh cuts a name at its extension dot, so a sponsor name that kept a dot would lose
      // what follows it.
      name = SpellOutDots(gSharedTexts.sponsorName.CStr());
      if (name.size() > kSponsorChars) name.resize(kSponsorChars);
      break;
    case kTrackDependent:
      name = gPlayerFile.sceneFile.Get();
      break;
    case kTrackParentDirectoryDependent:
      name = ParentFolderForm(gPlayerFile.sceneFile.Get());
      break;
    case kCareerTrackDependent:
      name = CareerRaceScene();
      break;
    case kCareerTrackParentDirectoryDependent:
      name = ParentFolderForm(CareerRaceScene().c_str());
      break;
    case kCareerPreviousRaceDependent:
      name = SceneFileNamed(gSharedTexts.awardName.CStr());
      break;
    case kCareerTeamThemedDisplay:
      if (CareerSeason* c = RunningCareer())
        if (CareerParticipant* p = c->PlayerParticipant()) name = p->VehicleFile;
      break;
    case kCreateACarTeamThemedDisplay:
      name = CareerCarOfSkin();
      break;
    default:
      break;
  }
  Put(out, size, name);
}

void ThemedPicture::BeforeLoad() {
  // An archive already open is kept, so its handle is not overwritten and lost.
  if (kind != kCareerSponsorLogo || archive) return;
  const std::string mas = std::string(gConfig.seasonDir.CStr()) + "Career.mas";
  // A failed open resets the handle so AfterLoad has nothing to close; the load is still tried.
  if (VornEngine::OpenMasArchive(&archive, mas.c_str()) != 0) archive = nullptr;
}

void ThemedPicture::AfterLoad() {
  if (!archive) return;
  VornEngine::CloseMasArchive(archive);
  archive = nullptr;
}

bool ThemedPicture::Refresh() {
  char name[kNameChars + 1];
  GetPictureName(name, sizeof name);
  // named tells the first call apart from a remembered empty name, which would otherwise compare
  // equal to a first empty answer.
  if (named && AsciiEqualNoCase(name, lastName.CStr())) return false;
  named = true;
  lastName.Assign(name);
  // The old picture goes before the new one is looked for, so an empty name or a failed load shows
  // nothing instead of a stale picture. As lastName is already set, a failed load is not retried
  // until the name changes.
  Bind(nullptr);
  if (!*name) return false;
  // The dot is cut before the caption goes on, and only in the file's own name.
  std::string file = WithoutExtension(name) + captions[0].CStr();
  if (file.size() > kNameChars) file.resize(kNameChars);
  BeforeLoad();
  SurfaceEntry* entry = Load(file.c_str());
  AfterLoad();
  Bind(entry);
  return entry != nullptr;
}

int32_t ThemedPicture::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  // The result is ignored because false also means that the name is unchanged and the bound
  // picture still holds.
  Refresh();
  return ThemePicture::Paint(top_, bottom_, left_, right_);
}

void RegisterThemedPictureTypes() {
  const int32_t first = FindGizmoType(kFirstType);
  // Covers kKinds consecutive types, with the last at first + 9; the creator subtracts first to
  // get the kind.
  RegisterGizmoTypes(first, first + kKinds - 1,
                     [first](const GizmoTypeEntry& e) -> BaseGizmo* { return new ThemedPicture(e.index - first); });
}
