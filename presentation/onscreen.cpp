#include "presentation/onscreen.h"

#include "common/trace.h"
#include "net/NetComm.h"
#include "presentation/message_display.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "race/step_probe.h"

OnScreen gOnScreen;

void OnScreen::Enter() { SW_TRACE(2, "Entered OnScreen::Enter()"); }
void OnScreen::Setup() { SW_TRACE(2, "Entered OnScreen::Setup()"); }

// The HUD, information pages and pictures come with the OnScreen issue.
void OnScreen::Init() {
  SW_TRACE(2, "Entered OnScreen::Init()");
  if (gNetComm.IsDedicatedServer()) return;
  gLetterbox.Init();
  gMessageDisplay.Load();
}

void OnScreen::Restart() {
  SW_TRACE(2, "Entered OnScreen::Restart()");
  gMessageDisplay.Clear();
}

void OnScreen::Post() {
  SW_TRACE(2, "Entered OnScreen::Post()");
  gMessageDisplay.Release();
}

void OnScreen::Exit() { SW_TRACE(2, "Entered OnScreen::Exit()"); }

int32_t OnScreen::LoadCockpitArt() {
  const VehicleSlot* player = gDynMan.PlayerEntry();
  race::NoteStep("OnScreen::LoadCockpitArt", player ? player->slotId : -1);
  return 0;
}
