/*
 * Carries out one action on behalf of a gizmo, passing page changes, popups and clicks to the
 * application that owns it.
 */
#include "frontend/gizmo_action.h"

#include "frontend/base_gizmo.h"
#include "frontend/options_app.h"
#include "frontend/screens/front_end_runner.h"

int32_t GizmoAction::Execute(BaseGizmo* source) const {
  // Without a source or owner these kinds do nothing; only kExitGame works without an application.
  // The result is 0 either way.
  OptionsApp* app = source ? source->owner : nullptr;
  switch (kind) {
    case kDoPage:
      if (app) app->GotoPage(target.CStr(), 1);
      break;
    case kDropPopups:
      if (app) app->DropPopups();
      break;
    case kExitGame:
      gFrontEndStatus = -1;
      break;
    case kSimulateClick:
      if (app) app->SimulateClick(gizmo.CStr());
      break;
    case kDoLastPage:
      if (app) app->GoBack();
      break;
    default:  // DO_LAYER and unknown kinds do nothing
      break;
  }
  return 0;
}
