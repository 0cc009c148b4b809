// Starting the replay manager as the game's phases do, for tests and benchmarks
// that record or play back a replay without running the whole game.
#pragma once

#include "presentation/Replay.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace swtest {

// Recording as a quick race starts it: the manager's Setup, Init and Restart in
// their phases, leaving the game in the Run phase. Other profile settings the
// caller wants are set before.
inline void StartQuickRaceRecording() {
  gPlayerFile.recordReplays.value = 1;
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  gGame.sessionType = kSessionRace;
  gReplayManager.Setup();
  gReplayManager.Init();
  gGame.phase = Game::kRestart;
  gReplayManager.Restart();
  gGame.phase = Game::kRun;
}

// Playback as the replay buttons start it: the file chosen, then Setup and Init
// in the Init phase. True when the manager plays the file back.
inline bool LoadReplayForPlayback(const char* path) {
  gReplayManager.Setup();
  gReplayManager.SetFileName(path);
  gReplayManager.mode = 2;
  gGame.phase = Game::kInit;
  gReplayManager.Init();
  return gReplayManager.mode == 2;
}

}  // namespace swtest
