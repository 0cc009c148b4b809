#include "presentation/Replay.h"

#include "common/trace.h"
#include "presentation/specialfx.h"

ReplayManager gReplayManager;

void ReplayManager::Setup() {
  SW_TRACE(2, "Entered ReplayManager::Setup()");
  mode = 0;
}
// Stand-ins until the replay issue: nothing is recorded or played.
void ReplayManager::Init() { SW_TRACE(2, "Entered ReplayManager::Init()"); }
void ReplayManager::Restart() { SW_TRACE(2, "Entered ReplayManager::Restart()"); }
void ReplayManager::PlayStep() {}
void ReplayManager::Record() {}
// The replay's update ends by stepping the effects.
void ReplayManager::Update() { gSpecialFX.Step(); }
void ReplayManager::Post() { SW_TRACE(2, "Entered ReplayManager::Post()"); }
void ReplayManager::Exit() { SW_TRACE(2, "Entered ReplayManager::Exit()"); }
