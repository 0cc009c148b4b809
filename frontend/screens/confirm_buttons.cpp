/*
 * One release handler serves the three leaving buttons and tells them apart by the word in each
 * button's row. Exit ends the front end's loop through gFrontEndStatus, while the other two close
 * the commentary and show the lobby or main menu, with the garage's button stopping first at a
 * confirmation page.
 */
#include "frontend/screens/confirm_buttons.h"

#include "audio/commentary.h"
#include "frontend/options.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "net/NetComm.h"
#include "race/vehicle_setup.h"

namespace {

// The button's word is its kind, the type index it was made for.
constexpr uint32_t kExitGame = 39, kBackToMain = 40, kBackToMainCheckSetup = 41;

// Run as the update hook, it undoes a disabled state set elsewhere.
void AlwaysEnabled(AppButton& b) { b.SetDisabled(0); }

// Both ways back return -1 because the page has already been changed here. With a changed setup
// only the confirmation page opens and the commentary stays open; an unknown word is treated as a
// plain return to the menu.
int32_t ConfirmRelease(AppButton& b) {
  switch (b.word) {
    case kExitGame:
      gOptions.ReleaseFrontEndResources();
      gFrontEndStatus = -1;
      // Quitting from the menus is not a server's restart.
      gNetComm.SetRelaunchDedicated(false);
      return 0;  // the screen file's RELEASE actions still run
    case kBackToMainCheckSetup:
      if (gVehicleSetup.changed) {
        GotoFrontEndPage("BACKTOMAINSETUPCONFIRM");
        return -1;
      }
      [[fallthrough]];
    case kBackToMain:
    default:
      gCommentary.Close();
      ShowLobbyOrMainMenu(true);
      return -1;
  }
}

// Registration picks these rows by position, so their order must match the indices used there.
const AppButtonRow kRows[] = {
    {.releaseHook = ConfirmRelease, .updateEnabled = AlwaysEnabled, .word = kExitGame},
    {.releaseHook = ConfirmRelease, .updateEnabled = AlwaysEnabled, .word = kBackToMain},
    {.releaseHook = ConfirmRelease, .updateEnabled = AlwaysEnabled, .word = kBackToMainCheckSetup},
};

}  // namespace

void RegisterConfirmButtonTypes() {
  RegisterAppButtonType(FindGizmoType("APP_Button_ExitGame"), &kRows[0]);
  RegisterAppButtonType(FindGizmoType("APP_Button_BackToMain"), &kRows[1]);
  RegisterAppButtonType(FindGizmoType("APP_Button_BackToMainCheckSetup"), &kRows[2]);
}
