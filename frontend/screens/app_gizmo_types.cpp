// The program's gizmo classes by type. Each group of screens binds its types in
// a function of its own file; this list calls them all, once at first use and
// again when a test resets the registry.
#include "frontend/screens/gizmo_types.h"

#include "frontend/colour_picker.h"
#include "frontend/credits_animation.h"
#include "frontend/display_types.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/app_input_box.h"
#include "frontend/screens/career_boxes.h"
#include "frontend/screens/career_buttons.h"
#include "frontend/screens/career_tables.h"
#include "frontend/screens/championship_buttons.h"
#include "frontend/screens/colour_buttons.h"
#include "frontend/screens/confirm_buttons.h"
#include "frontend/screens/control_config_list.h"
#include "frontend/screens/display_boxes.h"
#include "frontend/screens/garage_boxes.h"
#include "frontend/screens/garage_buttons.h"
#include "frontend/screens/input_test_bars.h"
#include "frontend/screens/main_page_drop_down.h"
#include "frontend/screens/multiplayer_buttons.h"
#include "frontend/screens/option_spin_boxes.h"
#include "frontend/screens/pickers.h"
#include "frontend/screens/race_grid.h"
#include "frontend/screens/replay_buttons.h"
#include "frontend/screens/sliders.h"
#include "frontend/screens/sound_gizmos.h"
#include "frontend/screens/team_movies.h"
#include "frontend/screens/text_values.h"
#include "frontend/screens/theme_pictures.h"
#include "frontend/screens/themed_pictures.h"

// No result is checked here, so a group missing from the list gives no sign at this point; its
// types simply get no binding from this function. A new group of gizmo types needs its own call in
// this body.
void RegisterAppGizmoTypes() {
  RegisterAppFlowButtonTypes();
  RegisterAppProfileButtonTypes();
  RegisterAppMovieButtonTypes();
  // Finds its type by the name APP_Picture_ExitGameConfirm and binds that single index, so the
  // picture follows the name if its index moves.
  RegisterAppExitPictureType();
  RegisterColourPickerTypes();
  RegisterCreditsTypes();
  RegisterGarageButtonTypes();
  RegisterRaceGridTypes();
  RegisterControlConfigListTypes();
  RegisterInputTestBarTypes();
  RegisterMainPageDropDownType();
  // Works by fixed numbers instead of names: type 0 goes to the setup-name field and 535 to 562 to
  // the table-driven boxes, with 539 to 541 in that range taking the profile-edit class.
  RegisterAppInputBoxTypes();
  RegisterReplaySeasonSoundTypes();
  RegisterPickerTypes();
  RegisterOptionSpinBoxTypes();
  RegisterMultiplayerTypes();
  RegisterDisplayPictureTypes();
  RegisterConfirmButtonTypes();
  RegisterTeamMovieTypes();
  RegisterThemedPictureTypes();
  RegisterThemePictureTypes();
  RegisterDisplayBoxTypes();
  RegisterCareerTableTypes();
  RegisterSliderTypes();
  RegisterGarageBoxTypes();
  RegisterTextValueTypes();
  RegisterReplayButtonTypes();
  RegisterCareerButtonTypes();
  RegisterChampionshipButtonTypes();
  // Looks up seven spin-box names and binds them all to one class, each with a different kind.
  RegisterCareerBoxTypes();
  RegisterPaintDesignerTypes();
}
