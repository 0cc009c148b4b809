/*
 * Keeps the list of cameras for a race and decides which one is current. Init fills the list from
 * a general file and the track's own file, then picks the player's preferred view; Post empties it
 * again. The list owns the cameras, while current and previous are plain pointers into it and must
 * be cleared or moved before a camera is destroyed. The selection methods end in Select, which
 * asks Accepts first, so a refused camera leaves the current one in place. controlMode records
 * whether the view is chosen normally, by automatic trackside switching or by a script.
 */
#include "presentation/camera_manager.h"

#include <cmath>
#include <cstring>

#include "common/ascii.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "platform/fs.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

CameraManager gCameraManager;

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Used when there is no main view or its far distance is not positive.
constexpr float kFarClipWithoutView = 50.0f;
// Keypad 8, 2, 6, 4 and 5 turn and reset an orbiting camera while held.
constexpr int32_t kOrbitKeys[] = {72, 80, 77, 75, 76};
constexpr int32_t kHeldKeyMode = 2;
// Indexed by the player file's startingView, so the order must match the stored values 0 to 3.
const char* const kStartingViews[] = {"Cockpit", "RoofCam", "Swingman", "NoseCam"};

float Distance(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Works in place and leaves the yaw unwrapped: 0.5 becomes -0.5 + pi = 2.642. Apart from rounding,
// a second call restores the original pose.
void ConvertCameraFrame(float pos[3], float ori[3]) {
  for (int k = 0; k < 3; ++k) {
    pos[k] = -pos[k];
    ori[k] = -ori[k];
  }
  ori[1] += kPi;
}

// Cameras are added to whatever the list already holds, so Post belongs between two calls. A
// missing camera file is only traced, and the rest of the setup goes on.
void CameraManager::Init() {
  SW_TRACE(2, "Entered CameraManager::Init()");
  mainView = gVidMan.trackScene ? gVidMan.trackScene->FindView("MAINVIEW") : nullptr;
  if (mainView) mainView->SetActive(true);
  // The general file is read first. Lookup by name returns the first match, so its cameras win
  // over track cameras of the same name.
  const std::string general = std::string(gConfig.saveDir.CStr()) + "Cams.cam";
  if (!ReadCameraFile(general.c_str())) SW_TRACE(1, "CameraManager::Init: no camera file %s", general.c_str());
  const std::string track = TrackCameraFileName(gPlayerFile.sceneFile.Get());
  if (!track.empty() && !ReadCameraFile(track.c_str()))
    SW_TRACE(1, "CameraManager::Init: no camera file %s", track.c_str());
  // Needs the files read. If the preferred view is missing or refused, no camera becomes current
  // here.
  SelectPreferredOnboard();
  VornEngine::SetGlobalVisGroups(32, true);
  lookBehind = false;
  for (float& o : lookOffset) o = 0.0f;
  ResetFreeLook();
  freeYawSpeed = freePitchSpeed = 0.0f;
  lastMouse[0] = lastMouse[1] = 0;
  firstUpdate = true;
  controlMode = kNormal;
  SetMouseMode(false);
  float far_d = kFarClipWithoutView;
  if (mainView) {
    float near_d = 0.0f, view_far = 0.0f;
    mainView->GetClipPlanes(&near_d, &view_far);
    if (view_far > 0.0f) far_d = view_far;
  }
  // Drivable cameras see as far as the main view, whatever far distance their definition gave; the
  // null leaves their near distance alone.
  for (const auto& c : cameras)
    if (c->InGroup("Drivable")) c->SetClipPlanes(nullptr, &far_d);
}

void CameraManager::Restart() {
  SW_TRACE(2, "Entered CameraManager::Restart()");
  for (int32_t key : kOrbitKeys) gHWInput.keyboard.keyModes[key] = kHeldKeyMode;
  controlMode = kNormal;
  SetMouseMode(false);
}

// Clearing the list destroys the cameras, so both pointers into it are reset with it. lastDrivable
// is a name, not a pointer, and is kept: the next race can return to that view.
void CameraManager::Post() {
  SW_TRACE(2, "Entered CameraManager::Post()");
  cameras.clear();
  current = previous = nullptr;
  mainView = rearView = nullptr;
  mirrorTexture = nullptr;
  mirrorCleared = false;
  mirrorShadowsOff = false;
  firstUpdate = true;
  controlMode = kNormal;
  SetMouseMode(false);
}

// True means the file was opened, even if it held no camera.
bool CameraManager::ReadCameraFile(const char* path) {
  if (!path || !*path) return false;
  DataFile file;
  if (!file.OpenRead(path, true)) return false;
  ConfigLine cl;
  int32_t skipped = 0, added = 0;
  while (file.ReadLine(cl.line, static_cast<int32_t>(ConfigLine::kLineChars))) {
    if (cl.Normalize() != ConfigLine::kContent) continue;
    char name[ConfigLine::kLineChars] = {};
    if (!cl.ReadNamePair("TVKCAM", name, sizeof name, nullptr, 0)) continue;
    auto camera = std::make_unique<Camera>();
    // The block is read before the limit is checked, so that a skipped camera's lines are consumed
    // and the scan resumes after them.
    camera->Read(file, cl, name);
    if (Count() >= kMaxCameras) {
      ++skipped;
      continue;
    }
    cameras.push_back(std::move(camera));
    ++added;
  }
  SW_TRACE(2, "CameraManager: %d cameras from %s", added, path);
  if (skipped > 0) SW_TRACE(1, "CameraManager: %s: %d cameras beyond %d skipped", path, skipped, kMaxCameras);
  return true;
}

// Takes ownership in either case: a camera refused because the list is full is destroyed on
// return.
bool CameraManager::AddCamera(std::unique_ptr<Camera> camera) {
  if (!camera || Count() >= kMaxCameras) return false;
  cameras.push_back(std::move(camera));
  return true;
}

// The camera is destroyed by the erase, so a caller's pointer to it is invalid after a true
// result.
bool CameraManager::RemoveCamera(Camera* camera) {
  const int32_t i = IndexOf(camera);
  if (i < 0) return false;
  const bool was_current = current == camera;
  if (previous == camera) previous = nullptr;
  // Must come before Select below, which copies current into previous and would otherwise store a
  // pointer to the erased camera.
  if (current == camera) current = nullptr;
  cameras.erase(cameras.begin() + i);
  // The first camera takes over. If Accepts refuses it, current stays null.
  if (was_current && !cameras.empty()) Select(cameras.front().get());
  if (previous == camera) previous = nullptr;
  return true;
}

Camera* CameraManager::FindByName(const char* name) const {
  if (!name) return nullptr;
  for (const auto& c : cameras)
    if (c->IsNamed(name)) return c.get();
  return nullptr;
}

Camera* CameraManager::At(int32_t i) const { return i < 0 || i >= Count() ? nullptr : cameras[static_cast<size_t>(i)].get(); }

int32_t CameraManager::IndexOf(const Camera* camera) const {
  for (int32_t i = 0; camera && i < Count(); ++i)
    if (cameras[static_cast<size_t>(i)].get() == camera) return i;
  return -1;
}

// The cockpit view belongs to the local player's own car, unless the race has no player.
bool CameraManager::Accepts(const Camera* camera) const {
  if (!camera) return false;
  if (!camera->IsNamed("Cockpit") || gPlayerFile.noPlayer != 0) return true;
  return gDynMan.HasPlayerVehicle() && gDynMan.playerSlot && gDynMan.currentSlot == gDynMan.playerSlot;
}

// Choosing the current camera again succeeds without touching previous or restarting its tracking.
bool CameraManager::Select(Camera* camera) {
  if (!Accepts(camera)) return false;
  if (camera != current) {
    previous = current;
    current = camera;
    // Swingman is left out so that it eases on from its last angles; a reset would make it snap
    // and would undo its turned orientation.
    if (!camera->IsNamed("Swingman")) camera->ResetTracking();
  }
  return true;
}

// Unlike Select, returns false when the named camera is already current, so true means that the
// view changed.
bool CameraManager::SelectByName(const char* name) {
  if (!name || (current && current->IsNamed(name))) return false;
  return Select(FindByName(name));
}

bool CameraManager::SelectByIndex(int32_t n) { return Select(At(n)); }

// Direction 1 walks down the list, other values walk up. With wrap it makes n tries, so a search
// begun next to the current camera comes back to that camera last.
Camera* CameraManager::FindInGroup(const char* group, int32_t from, int32_t direction, bool wrap) const {
  const int32_t n = Count();
  const int32_t tries = wrap ? n : (direction == 1 ? from + 1 : n - from);
  for (int32_t k = 0; k < tries; ++k) {
    int32_t i = direction == 1 ? from - k : from + k;
    // C++ keeps the sign of a remainder, so n is added to get a valid index: with five cameras, -1
    // becomes 4.
    i = ((i % n) + n) % n;
    Camera* c = cameras[static_cast<size_t>(i)].get();
    if (c->InGroup(group) && Accepts(c)) return c;
  }
  return nullptr;
}

// Coming from another group, it returns to the remembered drivable view or takes the group's first
// acceptable camera; within the group it steps to the next or previous one. Free look is reset
// even when nothing could be selected.
bool CameraManager::SelectByGroup(const char* group, int32_t direction) {
  if (!group || cameras.empty()) {
    ResetFreeLook();
    return false;
  }
  bool done = false;
  if (!current || !current->InGroup(group)) {
    Camera* remembered = AsciiEqualNoCase(group, "Drivable") ? FindByName(lastDrivable.c_str()) : nullptr;
    if (remembered && !lastDrivable.empty()) {
      // The remembered view can be refused, as the cockpit is while another car is being followed,
      // and Swingman then stands in.
      done = Select(remembered) || Select(FindByName("Swingman"));
    } else {
      done = Select(FindInGroup(group, 0, 0, false));
    }
  } else {
    const int32_t at = IndexOf(current);
    done = Select(FindInGroup(group, direction == 1 ? at - 1 : at + 1, direction == 1 ? 1 : 0, true));
  }
  ResetFreeLook();
  if (!done) return false;
  controlMode = AsciiEqualNoCase(group, "Trackside") ? kAutoTrackside : kNormal;
  // Leaving RoofCam for a trackside camera stores "RoofCam", and the next request for the Drivable
  // group goes back to it.
  if (previous && previous->InGroup("Drivable")) lastDrivable = previous->GetName();
  return true;
}

bool CameraManager::SelectPreferredOnboard() {
  const int32_t view = gPlayerFile.startingView.value;
  if (view < 0 || view >= static_cast<int32_t>(sizeof kStartingViews / sizeof kStartingViews[0])) return false;
  Camera* c = FindByName(kStartingViews[view]);
  if (!c || !Select(c)) return false;
  controlMode = kNormal;
  return true;
}

// Returns true only when the view changed. The current camera is kept while the target is within
// its radius, even if another is closer: with radius 10, a target 8 away changes nothing, while at
// 12 the nearest trackside camera is taken. This stops the view from flickering between
// neighbours.
bool CameraManager::ChooseTrackside(const float target[3]) {
  if (!target) return false;
  float at[3];
  if (current) {
    // Flag 8: no point to measure from; kept until a key, a script or a target change.
    if (!current->GetActivationLocation(at)) return false;
    if (Distance(at, target) <= current->GetActivationRadius()) return false;
  }
  Camera* best = nullptr;
  float nearest = 9999999.0f;
  for (const auto& c : cameras) {
    // Cameras with flag 8 give no location and so are never picked automatically.
    if (!c->InGroup("Trackside") || !c->GetActivationLocation(at)) continue;
    const float d = Distance(at, target);
    if (d < nearest) {
      nearest = d;
      best = c.get();
    }
  }
  if (!best || best == current || !Select(best)) return false;
  ResetFreeLook();
  return true;
}

// On release the mode is worked out from the camera now current, since the selection may have
// changed while the script held control.
void CameraManager::SetScriptControl(bool held) {
  if (held) controlMode = kScript;
  else controlMode = current && current->InGroup("Trackside") ? kAutoTrackside : kNormal;
}

// Zeroes the look angles on every switch, on or off, but not the turning speeds; ResetFreeLook
// clears both.
void CameraManager::SetMouseMode(bool on) {
  mouseLook = on;
  gHWInput.mouse.captured = on;
  freePitch = freeYaw = 0.0f;
}

void CameraManager::ResetFreeLook() {
  freePitch = freeYaw = 0.0f;
  freePitchSpeed = freeYawSpeed = 0.0f;
}

// Looking behind takes precedence over the cockpit, so the cockpit camera gives 3 and not 1 while
// lookBehind is set.
int32_t CameraManager::GetVehicleViewMode() const {
  if (!current) return 0;
  if (current->IsNamed("NoseCam") || lookBehind) return 3;
  return current->IsNamed("Cockpit") ? 1 : 0;
}

// For "TRACKS\OVAL\RACE.SCN" this gives "TRACKS\OVAL\RACE.CAM" if that file exists, otherwise
// "TRACKS\OVAL\OVAL.cam", named after the folder. The second name is returned without a check that
// it exists. A path without a separator gives an empty string.
std::string CameraManager::TrackCameraFileName(const char* scene_path) {
  if (!scene_path) return "";
  std::string scene = scene_path;
  const size_t slash = scene.find_last_of("\\/");
  if (slash == std::string::npos) return "";
  std::string folder = scene.substr(0, slash + 1);
  std::string base = scene.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.resize(dot);
  const std::string own = folder + base + ".CAM";
  if (plat::IsRegularFile(DataFile::DiskName(own.c_str()).c_str())) return own;
  std::string trimmed = folder;
  while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
  const size_t up = trimmed.find_last_of("\\/");
  const std::string last = up == std::string::npos ? trimmed : trimmed.substr(up + 1);
  // Nothing but separators before the file name leaves no folder to name the file after.
  if (last.empty()) return "";
  return folder + last + ".cam";
}

// Also forgets lastDrivable, which Post keeps, and sets mouseLook directly, so the mouse's
// captured state is not changed.
void CameraManager::ResetForTest() {
  cameras.clear();
  current = previous = nullptr;
  controlMode = kNormal;
  lastDrivable.clear();
  firstUpdate = true;
  mainView = rearView = nullptr;
  lookBehind = false;
  for (float& o : lookOffset) o = 0.0f;
  mouseLook = false;
  ResetFreeLook();
  lastMouse[0] = lastMouse[1] = 0;
  mirrorTexture = nullptr;
  mirrorCleared = false;
  mirrorShadowsOff = false;
}
