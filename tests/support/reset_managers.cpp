/*
 * Puts the program's global state back to its starting point between test scenarios, in one long
 * ordered list. Most managers reset themselves, while plain globals are assigned a constant or a
 * newly constructed value. Order matters where one part uses another: the step probe goes first,
 * the designer's pictures before the engine state, the configuration before the player profile,
 * and the commentary's stream before the sound device. Both entry points run this list, and a flag
 * decides whether the configuration, the profile and the network parts take part.
 */
#include "tests/support/reset_managers.h"

#include <algorithm>
#include <iterator>

#include "ai/ai_db.h"
#include "audio/vehicle_sound_file.h"
#include "ai/pace_car.h"
#include "ai/pit_crew.h"
#include "ai/pitman.h"
#include "ai/race_control_routes.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "ai/weather.h"
#include "platform/clock.h"
#include "audio/commentary.h"
#include "audio/sound.h"
#include "audio/speech.h"
#include "career/championship.h"
#include "career/create_a_car.h"
#include "common/file_finder.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/render.h"
#include "engine/vidman.h"
#include "frontend/colour_picker.h"
#include "frontend/generic_factory.h"
#include "frontend/object3d_gizmo.h"
#include "frontend/scene_picture.h"
#include "frontend/shared_texts.h"
#include "frontend/screens/music_info.h"
#include "frontend/screens/text_values.h"
#include "frontend/vehicle_display.h"
#include "frontend/osc_reader.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/career_choices.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/replay_buttons.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/game_options_app.h"
#include "shell/hwinput.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/ban_list.h"
#include "net/dedicated_server.h"
#include "net/later_parts.h"
#include "net/server_browser.h"
#include "net/transport_link.h"
#include "presentation/Replay.h"
#include "presentation/message_display.h"
#include "presentation/onscreen.h"
#include "presentation/specialfx.h"
#include "presentation/util.h"
#include "presentation/camera_manager.h"
#include "presentation/hud.h"
#include "race/collision_world.h"
#include "race/searchgrid.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "race/garage.h"
#include "race/htree.h"
#include "race/pit_menu_link.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "race/vehicle_setup.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "vehicle/hdvehicle.h"
#include "frontend/screens/input_test_bars.h"
#include "frontend/screens/sound_ffb_boxes.h"
#include "frontend/screens/team_movies.h"
#include "vehicle/pmodel.h"
#include "vehicle/telemetry.h"
#include "vehicle/telemetry_shm.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace swtest {

namespace {

// The whole list runs on each call, whatever the scenario used, so a reset added here must also
// work on a manager that was never set up and when called twice in a row.
void ResetManagers(bool config_and_net) {
  // First: the resets below step the world, and a probe may capture a finished test's locals.
  race::SetStepProbe(nullptr);
  gTrace.Close();
  gCreateACar.Unload();  // before the engine state its pictures live in
  gGameDatabase.ResetForTest();
  gFileFinder.ResetForTest();
  // Null here, and in the hook, query and probe lines further down, removes a callback that could
  // otherwise reach into a finished test.
  gGame.SetStepHook(nullptr);
  gGame.ResetForTest();
  gChampionship.ResetForTest();
  // Tied to the same flag as gPlayerFile below, so neither is rebuilt without the other, and
  // placed earlier because the profile registers into the configuration.
  if (config_and_net) gConfig.ResetForTest();
  gAutoLaunch.ResetForTest();
  ResetFrontEndRunnerForTest();
  ResetGenericGizmoRegistry();
  Generic3DObjectGizmo::ResetForTest();
  SceneReloadTimer = -1.0f;
  ResetGizmoTypeRegistry();
  ResetFrontEndTexts();
  ResetReplayButtonsForTest();
  ResetAxisLockFlags();
  ResetCareerTeamColourForTest();
  gSharedTexts.ResetForTest();
  gMusicInfo.ResetForTest();
  gCareerChoices.ResetForTest();
  VehicleDisplayPicture::ResetForTest();
  VehicleSlot::SetCareerNumberQuery(nullptr);
  SetQualifyingStepperForTest(nullptr);
  gColourPicking.ResetForTest();
  Options_OSC_Reader::ResetFirstLoadForTest();
  Options_OSC_Reader::SetMediaHookForTest(nullptr);
  // Assigning a new object covers members added later too, with no edit here.
  gFrontEndCalls = FrontEndCalls{};
  gHud.ResetForTest();
  gLetterbox.ResetForTest();
  // Only the probe is cleared on this line; other gRender state that a test changes is not put
  // back by it.
  gRender.fadeProbe = nullptr;
  gVidMan.ResetForTest();
  gHWInput.ResetForTest();
  gFrameRateOverlay.ResetForTest();
  gOSMan.ResetForTest();
  gOptions.ResetForTest();
  GetDedicatedServer().ResetForTest();
  // The ban list is left out together with NetComm, so after the smaller reset a scenario still
  // sees the bans of the one before.
  if (config_and_net) {
    gNetComm.ResetForTest();
    gBanList.ResetForTest();
  }
  SetTransportFactory(MakeNoTransport);  // unit tests open no socket unless they install one
  SetServerListSocketFactory(MakeNoServerListSocket);  // nor a query port
  gMessageDisplay.ResetForTest();
  gOnScreen.ResetForTest();
  gSpecialFX.ResetForTest();
  gVehicleFlowOrder.Clear();
  ResetScreenToolkitForTest();
  gHeightTree.ResetForTest();
  gDynMan.ResetForTest();
  gTextDictionary.ResetForTest();
  Random::ResetForTest();
  gSceneList.ResetForTest();
  gVehicleList.ResetForTest();
  gVehicleFilter.ResetForTest();
  if (config_and_net) gPlayerFile.ResetForTest();  // registers again, with the Config just reset
  gSteward.ResetForTest();
  gPitCrew.ResetForTest();
  gPitMan.ResetForTest();
  race::SetPitMenuCompoundIndexForTest(-1);
  gPaceCar.ResetForTest();
  // Takes out a time source that a test may have installed.
  plat::SetLocalTimeSource(nullptr);
  gWeatherMan.ResetForTest();
  gAIDatabase.ResetForTest();
  gTrackInfo.ResetForTest();
  // The starting value is repeated here as a literal, so a change to the variable's initial value
  // has to be made here as well.
  gAIDecisionInterval = 10.0f;
  gTrackOrderRing = TrackOrderRing{};
  gAIPathCache = AIPathCache{};
  gCollisionWorld.ResetForTest();
  gSearchGrid.ResetForTest();
  gEventDispatcher.ResetForTest();
  // Comes after the resets of the steward and the event dispatcher, so neither can undo it.
  race_control_routes::Register();  // the routes as the Steward's Init leaves them
  race_handlers::ResetForTest();
  gIncomingQueue.ResetForTest();
  gOutgoingQueue.ResetForTest();
  // Scenarios begin with the start gains, taken from their named constants, so a change to those
  // needs no edit here.
  ConstraintPositionGain = kStartPositionGain;
  ConstraintVelocityGain = kStartVelocityGain;
  gTireManager.ResetForTest();
  gSetupBrowser.ResetForTest();
  gAutoLoadList.ResetForTest();
  gVehicleSetup = VehicleSetup();
  gVehicleParams = VehicleParams();
  gHDVehicle.ResetForTest();
  gTelemetry.ResetForTest();
  gTelemetryShm.Close();
  gCommentary.ResetForTest();  // its stream before the device goes
  gSound.ResetForTest();  // the device too: driver closed, service thread joined
  ResetVehicleSoundsForTest();
  gCameraManager.ResetForTest();
  ResetSpeechEngineForTest();
  // The replay manager goes back field by field, so a new member that a scenario can change needs
  // its own line. Without this one, the mode 2 that LoadReplayForPlayback sets would last into the
  // next scenario.
  gReplayManager.mode = 0;
  gReplayManager.control = ReplayManager::kStop;
  gReplayManager.fileName.clear();
  gReplayManager.helper = ReplayHelper{};
  gReplayManager.helperMode = 0;
  gReplayManager.vcr.ResetForTest();
  gReplayManager.noticeShown = false;
  ResetInputTestValuesForTest();
}

}  // namespace

void ResetAllManagers() { ResetManagers(true); }
// Nothing on this path resets gPlayerFile directly: the recordReplays value of 1 from
// StartQuickRaceRecording, for example, is for the caller to put back.
void ResetManagersButConfigAndNet() { ResetManagers(false); }

}  // namespace swtest
