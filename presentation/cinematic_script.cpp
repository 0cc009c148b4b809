/*
 * Plays a scripted sequence of camera, target, commentary and grid walk events from a key tree.
 * LoadScript fills the tree, Start reads the first event of a named sequence, and TakeControl
 * saves the current camera and car and sets the script running. Update then moves the single
 * current event through pending, waiting and done each frame, calling Act to carry it out and
 * NextEvent to replace it. Finish and Stop give back the cameras and the car. The event and node
 * pointers refer into the tree, so they hold only while it stays loaded.
 */
#include "presentation/cinematic_script.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "audio/commentary.h"
#include "common/ascii.h"
#include "common/path_parts.h"
#include "common/random.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "race/dynman.h"
#include "shell/plrfile.h"

namespace {

struct Name {
  const char* text;
  int32_t code;
};

constexpr Name kTypes[] = {
    {"CAMERA_ACQUIRE_CONTROL", CinematicEvent::kAcquireControl},
    {"CAMERA_RELEASE_CONTROL", CinematicEvent::kReleaseControl},
    {"CAMERA_SELECT", CinematicEvent::kCameraSelect},
    {"CAMERA_TARGET_SELECT", CinematicEvent::kTargetSelect},
    {"CAMERA_SET_LAST", CinematicEvent::kSetLast},
    {"COMMENTARY_START", CinematicEvent::kCommentaryStart},
    {"COMMENTARY_STOP", CinematicEvent::kCommentaryStop},
    {"FLY_OVER", CinematicEvent::kFlyOver},
    {"GRIDWALK", CinematicEvent::kGridWalk},
    {"WAIT", CinematicEvent::kWait},
    {"SCRIPT_END", CinematicEvent::kScriptEnd},
};

constexpr Name kTopics[] = {
    {"GREETING", 0}, {"WELCOME_TO_COUNTRY", 1}, {"TRACK_INFO", CinematicEvent::kTrackInfo}, {"WEATHER", 3}, {"CROWD", 4},
};

// Matching ignores case, and -1 means no match, so table codes must not be negative.
int32_t Lookup(const Name* table, size_t n, const char* text) {
  for (size_t i = 0; i < n; ++i)
    if (AsciiEqualNoCase(table[i].text, text)) return table[i].code;
  return -1;
}

const char* Value(const KeyTreeNode* node, const char* key) {
  const KeyTreeNode* k = node->FindChild(key);
  return k ? k->GetValue() : nullptr;
}

// A number that is not finite keeps the default.
float ReadFloat(const char* text, float fallback) {
  if (!text) return fallback;
  const float v = std::strtof(text, nullptr);
  return std::isfinite(v) ? v : fallback;
}

// The clamp matters where long is wider than 32 bits. The text must not be null.
int32_t ReadInt(const char* text) {
  const long v = std::strtol(text, nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int32_t>(v);
}

// Turns a slot pointer into its array index, or -1 for null or a pointer outside the array.
int32_t SlotIndex(const VehicleSlot* s) {
  if (!s || s < gDynMan.slots || s >= gDynMan.slots + DynMan::kSlotCount) return -1;
  return static_cast<int32_t>(s - gDynMan.slots);
}

float FrameSeconds() { return static_cast<float>(gVidMan.frameTime); }

}  // namespace

int32_t CinematicEvent::TypeOf(const char* name) {
  const int32_t t = name ? Lookup(kTypes, std::size(kTypes), name) : -1;
  return t < 0 ? kUnknown : t;
}

// Turns a script's camera name or placeholder into a real camera name, and succeeds only if that
// camera can be found. This happens when the event is read, so <original> and <last> use the names
// the script holds at that moment.
bool CinematicEvent::ResolveCamera(const char* name) {
  camera.clear();
  if (!name) return false;
  if (AsciiEqualNoCase(name, "<player>")) {
    // The preferred onboard camera is learnt by selecting it, so the previous camera is selected
    // again afterwards.
    Camera* before = gCameraManager.GetCurrent();
    if (gCameraManager.SelectPreferredOnboard())
      if (const Camera* c = gCameraManager.GetCurrent()) camera = c->GetName();
    if (before) gCameraManager.Select(before);
  } else if (AsciiEqualNoCase(name, "<original>")) {
    camera = script->originalCamera;
  } else if (AsciiEqualNoCase(name, "<last>")) {
    camera = script->lastCamera;
  } else if (AsciiEqualNoCase(name, "<any trackside>") || AsciiEqualNoCase(name, "<none>")) {
    // No camera: the event is skipped.
  } else if (const Camera* c = gCameraManager.FindByName(name)) {
    camera = c->GetName();
  }
  return !camera.empty() && gCameraManager.FindByName(camera.c_str());
}

// Resets every field, then fills them from the node. False means only that there was no node; an
// event that cannot be resolved still returns true, so the script can pass over it.
bool CinematicEvent::Read(const KeyTreeNode* event_node) {
  type = kUnknown;
  probability = 1.0f;
  time = 0.0f;
  relative = false;
  iterations = 1;
  wait = true;
  state = kInvalid;
  camera.clear();
  car = topic = -1;
  node = event_node;
  if (!node) return false;
  type = TypeOf(Value(node, "Type"));
  if (type != kUnknown) {
    probability = ReadFloat(Value(node, "Probability"), 1.0f);
    if (const char* t = Value(node, "Time")) {
      while (*t == ' ' || *t == '\t') ++t;
      // A leading plus sets the flag and is skipped: "+2.5" gives relative and 2.5.
      relative = *t == '+';
      time = ReadFloat(relative ? t + 1 : t, 0.0f);
    }
    if (const char* n = Value(node, "Iterations")) iterations = ReadInt(n);
    // Zero, negative or unreadable counts become one run.
    if (iterations < 1) iterations = 1;
    if (const char* w = Value(node, "Wait")) wait = !AsciiEqualNoCase(w, "no");
  }
  bool resolved = true;
  switch (type) {
    case kUnknown:
      resolved = false;
      break;
    case kCameraSelect:
    case kSetLast:
      resolved = ResolveCamera(Value(node, "Camera"));
      break;
    case kTargetSelect:
      resolved = false;
      if (const char* p = Value(node, "Position")) {
        // Positions count from 1 and must not exceed the number of active cars. The car is fixed
        // here, so later position changes do not move the target. Position takes priority over
        // Driver when both are given.
        const int32_t position = ReadInt(p);
        const int32_t n = gDynMan.ActiveCountBounded();
        if (position >= 1 && position <= n)
          for (int32_t i = 0; i < n && !resolved; ++i)
            if (const VehicleSlot* s = gDynMan.activeList[i]; s && s->scoring.position == position)
              resolved = (car = SlotIndex(s)) >= 0;
      } else if (const char* d = Value(node, "Driver"); d && AsciiEqualNoCase(d, "<PLAYER>")) {
        resolved = (car = SlotIndex(gDynMan.playerSlot)) >= 0;
      }
      break;
    case kCommentaryStart: {
      const char* t = Value(node, "Commentary");
      topic = t ? Lookup(kTopics, std::size(kTopics), t) : -1;
      resolved = topic >= 0;
      break;
    }
    default:
      break;
  }
  state = resolved ? kPending : kDone;
  // With no iterations left, Update goes straight on to the next event instead of retrying this
  // one.
  if (!resolved) iterations = 0;
  return true;
}

// Swaps the scene file's extension, so "track.scn" gives "track.cin". An empty path gives an empty
// result.
std::string CinematicScript::ScriptPath(const char* scene_path) {
  if (!scene_path || !*scene_path) return "";
  return WithoutExtension(scene_path, kAnySeparator) + ".cin";
}

void CinematicScript::Stop() {
  finished = false;
  state = kStopped;
  node = nullptr;
  sinceStart = sinceReset = 0.0f;
  if (camerasHeld) {
    gCameraManager.SetScriptControl(false);
    camerasHeld = false;
  }
  // The camera and car are restored before the fields naming them are cleared below.
  if (!lastCamera.empty()) gCameraManager.SelectByName(lastCamera.c_str());
  if (originalCar >= 0) gDynMan.SetCurrentVehicle(originalCar);
  originalCamera.clear();
  lastCamera.clear();
  originalCar = -1;
  // Drops the event's node pointer before the tree it points into is cleared.
  event.Read(nullptr);
  walkRan = false;
  tree.Clear();
}

bool CinematicScript::LoadScript() {
  const std::string path = ScriptPath(gPlayerFile.sceneFile.Get());
  if (path.empty() || !tree.Load(path.c_str(), nullptr)) {
    SW_TRACE(2, "CinematicScript: no script %s", path.c_str());
    return false;
  }
  return true;
}

// Only prepares the script: Update does nothing until TakeControl has set it running. A missing
// name or a sequence without events leaves the state failed.
bool CinematicScript::Start(const char* name) {
  state = kStopped;
  node = name ? tree.Find(name) : nullptr;
  if (node) state = kLoaded;
  const KeyTreeNode* first = node ? node->FindChild("CinematicEvent") : nullptr;
  sinceStart = sinceReset = 0.0f;
  walkRan = false;
  if (!first || !event.Read(first)) {
    state = kFailed;
    return false;
  }
  return true;
}

bool CinematicScript::TakeControl() {
  if (state == kLoaded || state == kRunningToo) {
    const Camera* c = gCameraManager.GetCurrent();
    originalCamera = lastCamera = c ? c->GetName() : "";
    originalCar = SlotIndex(gDynMan.currentSlot);
    state = kRunning;
    return true;
  }
  // Calling again while running saves nothing, so the original camera is not replaced by one the
  // script chose.
  if (state == kRunning) return true;
  if (state < kFailed || state > kEnded) state = kFailed;
  return false;
}

void CinematicScript::NextEvent() {
  const KeyTreeNode* next = event.node ? event.node->next : nullptr;
  walkRan = false;
  // Running out of events counts as failure; only a SCRIPT_END event ends the script normally.
  if (!next) {
    state = kFailed;
    return;
  }
  event.Read(next);
}

// Returns true when the event is complete and Update may go on in the same frame, and false to
// stop until the next frame.
bool CinematicScript::Act() {
  switch (event.type) {
    case CinematicEvent::kAcquireControl:
      gCameraManager.SetScriptControl(true);
      camerasHeld = true;
      break;
    case CinematicEvent::kReleaseControl:
      if (camerasHeld) {
        gCameraManager.SetScriptControl(false);
        camerasHeld = false;
      }
      break;
    case CinematicEvent::kCameraSelect:
      gCameraManager.SelectByName(event.camera.c_str());
      break;
    case CinematicEvent::kTargetSelect:
      gDynMan.SetCurrentVehicle(event.car);
      break;
    case CinematicEvent::kSetLast:
      lastCamera = event.camera;
      break;
    case CinematicEvent::kCommentaryStart:
      if (event.topic == CinematicEvent::kTrackInfo) gCommentary.AnnounceTrack();
      break;
    case CinematicEvent::kFlyOver:
      break;
    case CinematicEvent::kGridWalk:
      // Set before the walk is updated, so Update knows to end it once the event is done. While
      // the walk returns 0 the event stays waiting and is updated again next frame.
      walkRan = true;
      if (gridWalk.Update() == 0) return false;
      break;
    case CinematicEvent::kWait:
      // Marked done but returning false, so the following event is not read until the next frame.
      event.state = CinematicEvent::kDone;
      return false;
    case CinematicEvent::kScriptEnd:
      state = kEnded;
      break;
    default:  // the commentary's stop and unknown types hold the script
      return false;
  }
  event.state = CinematicEvent::kDone;
  return true;
}

int32_t CinematicScript::Update() {
  if (state != kRunning) return state;
  const float dt = FrameSeconds();
  sinceStart += dt;
  sinceReset += dt;
  if (!event.node) return state = kFailed;
  // Events without a delay can follow each other in one frame, and the step limit bounds the work.
  // One such event takes three steps: pending, waiting and done.
  for (int32_t step = 0; step < kStepsPerFrame && state == kRunning; ++step) {
    switch (event.state) {
      case CinematicEvent::kPending:
        if (event.iterations > 0) {
          const float r = static_cast<float>(SwRand()) / 32768.0f;
          // Drawn once per iteration, not per frame. A probability of 0.25 passes when the random
          // value is below 8192, and a failed draw still uses up an iteration.
          if (r < event.probability) {
            event.state = CinematicEvent::kWaiting;
            if (event.type == CinematicEvent::kGridWalk) gridWalk.Reset();
          } else {
            event.state = CinematicEvent::kDone;
          }
          --event.iterations;
        } else {
          event.state = CinematicEvent::kDone;
        }
        break;
      case CinematicEvent::kWaiting:
        if (event.time > sinceReset || !Act()) return state;
        break;
      default:  // done, or an event that could not be read
        if (walkRan) {
          gridWalk.End();
          walkRan = false;
        }
        // An event with Wait "no" leaves the clock running. If it has Time 2 and the next has Time
        // 5, the second acts 3 seconds after the first.
        if (event.wait) sinceReset = 0.0f;
        if (event.iterations > 0)
          event.state = CinematicEvent::kPending;
        else
          NextEvent();
        break;
    }
  }
  return state;
}

// Only the first call after a Stop restores anything and returns true. Stop later selects
// lastCamera if one is held, so a CAMERA_SET_LAST event overrides the original camera selected
// here.
bool CinematicScript::Finish() {
  if (gridWalk.started) gridWalk.End();
  if (finished) return false;
  gCameraManager.SetScriptControl(false);
  if (originalCamera.empty() || !gCameraManager.SelectByName(originalCamera.c_str()))
    gCameraManager.SelectPreferredOnboard();
  gCommentary.StopSpeech();
  Stop();
  // Must follow Stop, which clears the flag.
  finished = true;
  return true;
}

void CinematicScript::ResetForTest() {
  // Touches no other manager: each is reset on its own.
  state = kStopped;
  gridWalk = GridWalk{};
  tree.ResetForTest();
  node = nullptr;
  // A null node only resets the event's fields, so no camera or car is looked up.
  event.Read(nullptr);
  originalCamera.clear();
  lastCamera.clear();
  originalCar = -1;
  sinceStart = sinceReset = 0.0f;
  camerasHeld = finished = walkRan = false;
}
