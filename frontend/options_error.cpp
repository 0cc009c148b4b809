/*
 * Cuts the message into a fixed local buffer, shows it, then ends the program.
 */
#include "frontend/options_error.h"

#include "common/owned_string.h"
#include "platform/sys.h"

void ShowOptionsError(const char* text) {
  if (!text) return;
  char shown[128];
  CopyCut(shown, sizeof shown, text);
  plat::ShowMessageBox("Options Error", shown);
  plat::ExitProcess(1);
}
