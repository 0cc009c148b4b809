/*
 * Shows a scene that all instances share through static members. Update compares the gizmo's
 * second caption with the shared name and calls LoadScene on a difference, which frees the old
 * scene before reading the new one. Each instance caches a view belonging to that scene, so loads
 * and frees move a serial number and View() drops a cached view whose number is behind. Paint
 * draws nothing until a load has succeeded.
 */
#include "frontend/object3d_gizmo.h"

#include <cstring>

#include "common/file_name_confined.h"
#include "common/trace.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "frontend/options_app.h"

OwnedString Generic3DObjectGizmo::sharedName_;
VornScene* Generic3DObjectGizmo::sharedScene_ = nullptr;
// Starts above a new gizmo's viewSerial_ of 0, so a view that was not taken through View() counts
// as stale.
uint32_t Generic3DObjectGizmo::sceneSerial_ = 1;

Generic3DObjectGizmo::~Generic3DObjectGizmo() {
  // The scene stays loaded, since other instances may be showing it.
  if (owner) owner->UnregisterResourceGizmo(this);
}

void Generic3DObjectGizmo::ResetForTest() {
  sharedName_.Clear();
  // Only while the engine still lists it: an engine reset may have come first.
  if (sharedScene_ && engine_scenes::Listed(sharedScene_)) VornEngine::FreeScene(sharedScene_);
  sharedScene_ = nullptr;
  ++sceneSerial_;
}

void Generic3DObjectGizmo::FreeSharedScene() {
  if (!sharedScene_) return;
  VornEngine::FreeScene(sharedScene_);
  sharedScene_ = nullptr;
  ++sceneSerial_;
}

VornView* Generic3DObjectGizmo::View() {
  // A view taken at serial 2 is dropped after another gizmo's reload, which moves the number to 3
  // on the free and 4 on the load.
  if (view && viewSerial_ != sceneSerial_) view = nullptr;
  if (!view && sharedScene_) {
    view = sharedScene_->GetFirstView();
    viewSerial_ = sceneSerial_;
  }
  return view;
}

int32_t Generic3DObjectGizmo::Init() {
  if (owner) owner->RegisterResourceGizmo(this);
  return 0;
}

int32_t Generic3DObjectGizmo::Update() {
  if (std::strcmp(captions[1].CStr(), sharedName_.CStr()) != 0) {
    // Stored before the load, so a file that fails is not tried again every frame. Gizmos with
    // different names updated in turn would reload each time.
    sharedName_.Assign(captions[1].CStr());
    LoadScene();
  }
  return 0;
}

bool Generic3DObjectGizmo::LoadScene() {
  const char* name = sharedName_.CStr();
  // An empty name leaves the scene already loaded in place.
  if (!*name) return true;
  if (owner) owner->ReleaseGizmoResources();
  FreeSharedScene();  // also when this gizmo is on no application's list
  view = nullptr;
  if (!IsConfinedFileName(name)) {
    SW_TRACE(1, "VORN error loading scene file %s: %s", name, "the name leaves the data folder");
    return true;
  }
  VornScene* scene = nullptr;
  if (VornEngine::LoadScene(&scene, name, 0) != 0) {
    // A failed read hands back its unlinked scene.
    if (scene) VornEngine::FreeScene(scene);
    char text[256] = {};
    int code = 0;
    VornEngine::GetLastEngineError(&code, text);
    SW_TRACE(1, "VORN error loading scene file %s: %s", name, text);
    return true;
  }
  sharedScene_ = scene;
  ++sceneSerial_;
  // Taken after the serial moved; a view stamped with the earlier number would be dropped at the
  // next call.
  VornView* v = View();
  // A derived class may have set the shared name itself; matching the caption to it keeps Update
  // from loading again.
  captions[1].Assign(sharedName_.CStr());
  if (v) {
    v->SetPositionOrientation(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    v->SetActive(false);
  }
  OnSceneLoaded();
  return false;
}

bool Generic3DObjectGizmo::ReleaseResources() {
  FreeSharedScene();
  view = nullptr;
  return true;
}

void Generic3DObjectGizmo::OnPageEnter() {
  if (sharedScene_) return;
  if (owner) owner->ReleaseGizmoResources();
  Init();
}

int32_t Generic3DObjectGizmo::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  if (!sharedScene_) return 0;
  VornView* v = View();
  gVidMan.BeginScene();
  VornEngine::RenderAllScenes();
  gVidMan.EndScene();
  if (v) {
    v->SetRenderTarget(gVornDevice.ScreenBitmap());
    v->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, false);
    v->ApplyToDevice(14);
  }
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
  return 0;
}
