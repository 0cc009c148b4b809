#include "tests/support/reset_managers.h"

#include "common/file_finder.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace swtest {

void ResetAllManagers() {
  gTrace.Close();
  gGame.SetStepHook(nullptr);
  gGame.ResetForTest();
  gConfig.ResetForTest();
  gAutoLaunch.ResetForTest();
  gVidMan.ResetForTest();
  gOptions.ResetForTest();
  gNetComm.ResetForTest();
  gMessageDisplay.ResetForTest();
  gDynMan.ResetForTest();
  gGameDatabase.ResetForTest();
  gFileFinder.ResetForTest();
  gTextDictionary.ResetForTest();
  Random::ResetForTest();
  gSceneList.ResetForTest();
  gVehicleList.ResetForTest();
  gVehicleFilter.ResetForTest();
  gPlayerFile.ResetForTest();  // registers again, with the Config just reset
}

}  // namespace swtest
