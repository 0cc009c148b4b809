#include "engine/vidman.h"

#include "common/trace.h"

VidMan gVidMan;

// Stand-ins until the video-manager issue: no device is opened, no scene is loaded.
int32_t VidMan::Enter() {
  SW_TRACE(2, "Entered VidMan::Enter()");
  return 0;
}
void VidMan::SelectDisplayDevice(int32_t) {}
void VidMan::Setup() { SW_TRACE(2, "Entered VidMan::Setup()"); }
int32_t VidMan::Init() {
  SW_TRACE(2, "Entered VidMan::Init()");
  return 0;
}
void VidMan::Restart() { SW_TRACE(2, "Entered VidMan::Restart()"); }
void VidMan::Post() { SW_TRACE(2, "Entered VidMan::Post()"); }
void VidMan::Exit() { SW_TRACE(2, "Entered VidMan::Exit()"); }
void VidMan::BeginScene() {}
void VidMan::EndScene() {}
void VidMan::Update() {}
void VidMan::ShowLoadingScreen(bool, double) {}
void VidMan::AddFrameTimeToClock() {}
