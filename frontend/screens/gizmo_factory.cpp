// The game's side of the screen reader's gizmo creation: a type name becomes the
// class of its table entry, and the single-instance gizmos are made once.
#include "frontend/base_gizmo.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"

BaseGizmo* GameOptionsApp::CreateGizmo(const char* type_name) {
  if (!type_name || !*type_name) return nullptr;
  const int32_t index = FindGizmoType(type_name);
  if (index < 0) return nullptr;
  if (index < kUniqueGizmoTypes) return CreateUniqueGizmo(index) ? GetUniqueGizmo(index) : nullptr;
  return CreateGizmoOfType(index);
}

BaseGizmo* GameOptionsApp::CreateUniqueGizmo(int32_t index) {
  if (index < 0 || index >= kUniqueSlots || unique_[index]) return nullptr;
  if (index >= kUniqueGizmoTypes) return nullptr;
  unique_[index] = CreateGizmoOfType(index);
  return unique_[index];
}

void GameOptionsApp::OnGizmoDropped(const BaseGizmo* gizmo) {
  // The table holds no ownership: a gizmo freed before it reached a page must
  // not stay behind in it, nor any of its children.
  if (!gizmo) return;
  const auto forget = [this](const BaseGizmo* g) {
    for (BaseGizmo*& slot : unique_)
      if (slot == g) slot = nullptr;
  };
  forget(gizmo);
  ForEachGizmoDepthFirst(gizmo->firstChild, forget);
}
