#include "frontend/screens/front_end_runner.h"

#include "common/trace.h"
#include "net/NetComm.h"

int32_t gFrontEndStatus = 0;

namespace {
FrontEndRunner gRunnerForTest = nullptr;
}  // namespace

void SetFrontEndRunnerForTest(FrontEndRunner runner) { gRunnerForTest = runner; }

int32_t RunFrontEnd(int32_t frame_counter, bool quit_request) {
  if (gRunnerForTest) return gFrontEndStatus = gRunnerForTest(frame_counter, quit_request);
  gFrontEndStatus = 5;
  // A dedicated run: the whole server runs here, and the program quits after it.
  if (gNetComm.RunDedicatedServer()) {
    gFrontEndStatus = -1;
    return -1;
  }
  AutoJoinSession();
  gNetComm.AutoHost();
  if (gFrontEndStatus == -1) return -1;
  // The automatic join's wait page: the join's own loop paces these frames and ends them.
  if (IsAutoJoinWaiting()) return gFrontEndStatus;
  // The options application (screens, input, drawing) comes with the front-end
  // issues; without it there is nothing to show, so the front end quits.
  SW_TRACE(1, "No options application: the front end quits");
  gFrontEndStatus = -1;
  return -1;
}
