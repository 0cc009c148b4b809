#include "tests/support/reset_managers.h"

#include "common/file_finder.h"
#include "common/key_tree.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace swtest {

void ResetAllManagers() {
  gTrace.Close();
  gGameDatabase.ResetForTest();
  gFileFinder.ResetForTest();
  gGame.SetStepHook(nullptr);
  gGame.ResetForTest();
  gConfig.ResetForTest();
  gVidMan.ResetForTest();
  gOptions.ResetForTest();
  gNetComm.ResetForTest();
  gMessageDisplay.ResetForTest();
  gDynMan.ResetForTest();
  gPlayerFile.ResetForTest();
}

}  // namespace swtest
