// One action of a screen file's ACTIONS block, run when its gizmo is clicked or
// released.
#pragma once
#include <cstdint>

#include "common/owned_string.h"

class BaseGizmo;

class GizmoAction {
 public:
  static constexpr int32_t kDoPage = 1, kDoLayer = 2, kDropPopups = 4, kExitGame = 5, kSimulateClick = 6,
                           kDoLastPage = 7;

  // Runs the action on the source gizmo's application; 0.
  int32_t Execute(BaseGizmo* source) const;

  int32_t kind = 0;
  OwnedString target;  // the page or layer name
  OwnedString gizmo;   // SIMULATECLICK's gizmo
  GizmoAction* next = nullptr;  // the chain's next action, owned by the gizmo
};
