#include "shell/osman.h"

#include "common/trace.h"

OSMan gOSMan;

// Stand-ins until the OS-manager issue: no instance lock, no resource checks yet.
int32_t OSMan::Enter() {
  SW_TRACE(2, "Entered OSMan::Enter()");
  return 0;
}
void OSMan::Exit() { SW_TRACE(2, "Entered OSMan::Exit()"); }
int32_t OSMan::PumpMessages() { return 0; }
