// CinematicScript: the track's pre-race presentation, a script of timed camera,
// commentary and grid-walk events read from the ".cin" file beside the track scene.
// Race control starts it at the race restart and runs it in the presentation phase on
// every machine, the dedicated server included; what it holds decides how long the
// presentation lasts. Cameras are held by name and looked up when used, so a camera
// deleted meanwhile (the grid walk's, or every one at an event change) reads as none.
#pragma once
#include <cstdint>
#include <string>

#include "common/key_tree.h"
#include "presentation/grid_walk.h"

class CinematicScript;

class CinematicEvent {
 public:
  enum Type : int32_t {
    kUnknown = 0,
    kAcquireControl = 2,
    kReleaseControl = 3,
    kCameraSelect = 4,
    kTargetSelect = 5,
    kSetLast = 6,
    kCommentaryStart = 7,
    kCommentaryStop = 8,
    kFlyOver = 9,
    kGridWalk = 10,
    kWait = 11,
    kScriptEnd = 12,
  };
  enum State : int32_t { kInvalid = -1, kPending = 2, kWaiting = 3, kDone = 4 };
  static constexpr int32_t kTrackInfo = 2;

  explicit CinematicEvent(const CinematicScript* owner) : script(owner) {}
  // False only without a node. An event whose camera, car or topic cannot be
  // resolved, or whose type is unknown, is skipped: state 4, iterations 0.
  bool Read(const KeyTreeNode* event_node);
  // The type code of a name, any case; 0 unknown.
  static int32_t TypeOf(const char* name);

  const CinematicScript* script;
  const KeyTreeNode* node = nullptr;
  float probability = 1.0f;
  float time = 0.0f;
  bool relative = false;
  int32_t iterations = 1;
  bool wait = true;
  int32_t type = kUnknown;
  int32_t state = kInvalid;
  std::string camera;  // the camera's name, resolved when read
  int32_t car = -1;    // slot index
  int32_t topic = -1;

 private:
  bool ResolveCamera(const char* name);
};

class CinematicScript {
 public:
  enum State : int32_t { kFailed = -1, kStopped = 1, kLoaded = 2, kRunningToo = 3, kRunning = 4, kEnded = 5 };
  static constexpr int32_t kStepsPerFrame = 10;

  CinematicScript() : event(this) {}
  CinematicScript(const CinematicScript&) = delete;
  // Assigning returns the script to its constructed state whatever the source: the
  // race control manager's reset assigns a fresh manager over itself.
  CinematicScript& operator=(const CinematicScript&) {
    ResetForTest();
    return *this;
  }

  void Stop();
  // Reads the ".cin" beside the player profile's "Scene File"; false without one.
  bool LoadScript();
  bool Start(const char* name);
  bool TakeControl();
  // One frame (state 4 only); the state.
  int32_t Update();
  bool Finish();
  bool IsRunning() const { return state == kRunningToo || state == kRunning; }
  // The script file for a scene path: its extension (after the last separator)
  // replaced by ".cin", appended when it has none.
  static std::string ScriptPath(const char* scene_path);
  void ResetForTest();

  int32_t state = kStopped;
  GridWalk gridWalk;
  KeyTree tree;
  const KeyTreeNode* node = nullptr;
  CinematicEvent event;
  std::string originalCamera;  // by name; empty: none
  std::string lastCamera;
  int32_t originalCar = -1;
  float sinceStart = 0.0f;
  float sinceReset = 0.0f;
  bool camerasHeld = false;
  bool finished = false;
  // The current event ran the grid walk, which its completion ends.
  bool walkRan = false;

 private:
  // Acts on a waiting event whose time has come; false stops the frame.
  bool Act();
  void NextEvent();
};
