#include "shell/hwinput.h"

#include "common/trace.h"
#include "shell/plrfile.h"

HWInput gHWInput;

// Stand-ins until the input issue: no device is opened.
int32_t HWInput::Enter() {
  SW_TRACE(2, "Entered HWInput::Enter()");
  return 0;
}
void HWInput::Setup() { SW_TRACE(2, "Entered HWInput::Setup()"); }
void HWInput::Init() { SW_TRACE(2, "Entered HWInput::Init()"); }
void HWInput::Restart() { SW_TRACE(2, "Entered HWInput::Restart()"); }
void HWInput::Update() {}
void HWInput::Post() { SW_TRACE(2, "Entered HWInput::Post()"); }
void HWInput::Exit() { SW_TRACE(2, "Entered HWInput::Exit()"); }
void HWInput::PollDevices() {}
void HWInput::UpdateForceFeedback() {}

void HWInput::CalibrateAxes() {
  for (int32_t c = 0; c < kControllerSlots; ++c) {
    if (c == 1 && controllerCount != 2) break;
    for (int32_t a = 0; a < GameController::kAxes; ++a)
      controllers[c].SetAxisCalibration(a, 2.0f * gPlayerFile.axisSensitivity[c][a].value,
                                        gPlayerFile.axisDeadZone[c][a].value, gPlayerFile.axisCenter[c][a].value);
  }
}

char HWInput::TranslateKeyToText(int32_t code) {
  // Scan codes 0..57 of the US layout; 0 where a key gives no character.
  static const char kLayout[] = "\0\0" "1234567890-=" "\0\0" "qwertyuiop[]" "\0\0" "asdfghjkl;'`" "\0\\"
                                "zxcvbnm,./" "\0*\0 ";
  if (code < 0 || code >= static_cast<int32_t>(sizeof kLayout) - 1) return 0;
  return kLayout[code];
}
