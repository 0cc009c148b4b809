#include "tests/support/reset_managers.h"

#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/dedicated_server.h"
#include "net/later_parts.h"
#include "net/net_profile.h"
#include "net/race_field_link.h"
#include "net/server_scenes.h"
#include "net/transport_link.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace swtest {

void ResetAllManagers() {
  gTrace.Close();
  gGame.SetStepHook(nullptr);
  gGame.ResetForTest();
  gConfig.ResetForTest();
  gVidMan.ResetForTest();
  gOptions.ResetForTest();
  GetDedicatedServer().ResetForTest();
  gNetComm.ResetForTest();
  gNetProfile.ResetForTest();
  gServerScenes.ResetForTest();
  gRaceFieldLink.ResetForTest();
  gRaceControlLink.ResetForTest();
  SetTransportFactory(nullptr);
  gMessageDisplay.ResetForTest();
  gDynMan.ResetForTest();
  gPlayerFile.ResetForTest();
}

}  // namespace swtest
