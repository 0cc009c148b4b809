/*
 * Expands the season's track template into a temporary scene file and loads it as the picture's
 * scene. CheckSceneSource compares the scene list's index with trackShown and starts the reload
 * countdown when they differ. LoadScene notes the index again, so the track it has just loaded
 * does not start another.
 */
#include "frontend/track_display.h"

#include <string>

#include "common/data_file.h"
#include "common/path_parts.h"
#include "engine/scene.h"
#include "presentation/vehgfx_template.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/scene_list.h"

namespace {

constexpr const char kTempScene[] = "tmptrack.scn";

// The track template's tags: the map keeps what spins and drops every detail level.
const char* TrackTag(const VehicleTemplateJob& job, const char* tag, size_t length, std::string&) {
  // Empty text for SPIN leaves the rest of its line in force, while NOTSPIN and the four detail
  // tags turn theirs into a comment.
  const char* const kComment = "//";
  if (IsTemplateTag(tag, length, "ID")) return "000";
  if (IsTemplateTag(tag, length, "TEAMDIR")) return job.teamFolder;
  if (IsTemplateTag(tag, length, "TRACKNAME")) return job.trackName;
  if (IsTemplateTag(tag, length, "SPIN")) return "";
  for (const char* name : {"NOTSPIN", "LOW", "MED", "HIGH", "MAX"})
    if (IsTemplateTag(tag, length, name)) return kComment;
  return nullptr;
}

}  // namespace

bool WriteTrackDisplayScene(const char* output_path) {
  const std::string season = gConfig.seasonDir.CStr();
  const std::string view = season + "Tview.scn";
  const std::string templ = season + gConfig.tracksDir.CStr() + "trackdisplay.gen";
  const SceneEntry* track = gSceneList.GetCurrent();
  const std::string team = track ? FolderOf(track->pathStem) : std::string();
  VehicleTemplateJob job;
  // The job holds plain pointers into view, templ and team, so these strings must live until
  // ExpandTemplateFile returns.
  job.templatePath = templ.c_str();
  job.outputPath = output_path;
  job.prefixPath = view.c_str();
  job.prefixOptional = true;
  job.teamFolder = team.c_str();
  job.trackName = track ? track->name : "";
  job.tags = TrackTag;
  job.quiet = gGame.phase == Game::kRun;
  return ExpandTemplateFile(job);
}

bool TrackDisplayPicture::ReleaseResources() { return ScenePicture::ReleaseResources(); }

int32_t TrackDisplayPicture::Init() {
  ScenePicture::Init();
  trackShown = -1;
  viewHeight = kViewHeight;
  return 0;
}

int32_t TrackDisplayPicture::CheckSceneSource() {
  if (gSceneList.CurrentIndex() != trackShown) {
    // Noted at once, so the countdown starts once per change; picking another track within the two
    // seconds starts it afresh.
    trackShown = gSceneList.CurrentIndex();
    SceneReloadTimer = 2.0f;
  }
  SetCursor(0);
  return 0;
}

bool TrackDisplayPicture::LoadScene() {
  // True is the answer for a failed load, as in the return at the end; during a run no scene is
  // written.
  if (gGame.phase == Game::kRun) return true;
  const std::string temp = std::string(gConfig.saveDir.CStr()) + kTempScene;
  trackShown = gSceneList.CurrentIndex();
  // A failed write leaves nothing to load: the shared scene is then named after a
  // file that is not there, and the load fails as for any missing scene.
  WriteTrackDisplayScene(temp.c_str());
  SetSharedSceneName(temp.c_str());
  const bool failed = ScenePicture::LoadScene();
  if (VornScene* scene = SharedScene()) instance = scene->GetInstance(0);
  View();
  // Has to wait for the load, which reads this file.
  DeleteFileForced(temp.c_str());
  settingsRead = 0;
  ReadSettings();
  SetVisible(1);
  SceneReloadTimer = -1.0f;
  return failed;
}
