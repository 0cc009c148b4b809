#include "presentation/hud.h"

#include "net/NetComm.h"

Hud gHud;

int32_t Hud::ShowPopup(int32_t popup, bool immediate) {
  race::NoteStep("Hud::ShowPopup", popup);
  if (gNetComm.IsDedicatedServer()) return 1;
  currentPopup = popup;
  popupImmediate = immediate;
  return 0;
}
