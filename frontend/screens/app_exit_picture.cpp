// The exit confirmation: a picture that takes the keys on its page. Y quits at
// once (so does entering the page when the profile skips confirmations); N runs
// the picture's RELEASE actions.
#include "frontend/generic_picture.h"
#include "frontend/options.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/options_app.h"
#include "net/NetComm.h"
#include "shell/plrfile.h"

namespace {

constexpr int32_t kKeyY = 21, kKeyN = 49;

void QuitNow() {
  gOptions.ReleaseFrontEndResources();
  gFrontEndStatus = -1;
  gNetComm.SetRelaunchDedicated(false);
}

class ExitGameConfirmPicture : public GenericStaticPicture {
 public:
  void OnPageEnter() override {
    if (owner) owner->SetFocusGizmo(this);
    if (gPlayerFile.quickEntryAndExit.value) QuitNow();
  }
  bool OnKeys(const int32_t* codes, int32_t count) override {
    if (!codes) return false;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t key = codes[i] & 0xFF;  // without the modifier flags
      if (key == kKeyY) {
        QuitNow();
        return true;
      }
      if (key == kKeyN) {
        RunReleaseActions();
        return true;
      }
    }
    return false;
  }
};

}  // namespace

void RegisterAppExitPictureType() {
  const int32_t index = FindGizmoType("APP_Picture_ExitGameConfirm");
  RegisterGizmoTypes(index, index, [](const GizmoTypeEntry&) -> BaseGizmo* { return new ExitGameConfirmPicture; });
}
