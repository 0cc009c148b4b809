// The 3-D object gizmo: one engine scene shared by every instance, loaded by the
// name a gizmo's CAPTION2 gives, and rendered through its first view.
#pragma once
#include <cstdint>

#include "common/owned_string.h"
#include "frontend/base_gizmo.h"

class VornScene;
class VornView;

class Generic3DObjectGizmo : public InertGizmo {
 public:
  // Leaves the application's resource list.
  ~Generic3DObjectGizmo() override;
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  // Joins the application's list of gizmos whose resources it releases. 0.
  int32_t Init() override;
  int32_t Update() override;
  // Frees the shared scene; true.
  bool ReleaseResources() override;
  void OnPageEnter() override;

  virtual int32_t CheckSceneSource() { return 0; }
  // True when no scene was loaded (an empty name, a refused name or a failed
  // load), false when the shared scene now holds the named file.
  virtual bool LoadScene();
  virtual void OnSceneLoaded() {}

  static const char* SharedSceneName() { return sharedName_.CStr(); }
  static VornScene* SharedScene() { return sharedScene_; }
  // Changes whenever the shared scene is loaded or freed: what was taken from an
  // earlier scene is stale when the number moved on.
  static uint32_t SceneSerial() { return sceneSerial_; }
  // Tests: forgets the shared name and scene (the engine's reset frees scenes).
  static void ResetForTest();

  // The scene's first view; null when none was taken since the scene was loaded.
  VornView* View();
  VornView* view = nullptr;

 protected:
  // Frees the shared scene when one is loaded.
  static void FreeSharedScene();
  // The file the next LoadScene reads (displays that write their scene first).
  static void SetSharedSceneName(const char* name) { sharedName_.Assign(name ? name : ""); }

 private:
  static OwnedString sharedName_;
  static VornScene* sharedScene_;
  // Counts loads and frees, so a view taken from a scene since freed is dropped.
  static uint32_t sceneSerial_;
  uint32_t viewSerial_ = 0;
};
