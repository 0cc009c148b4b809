#include "shell/hwinput.h"

#include "common/trace.h"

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
