// The instant replay: the recording's last seconds shown from the trackside cameras in
// a frame loop of its own, inside the frame that asked for it, then back to the live
// race as it was. Its frames record nothing and the recording goes on where it stopped.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ai/ai_db.h"
#include "ai/pit_crew.h"
#include "ai/steward.h"
#include "common/ascii.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "audio/sound.h"
#include "presentation/Replay.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "presentation/hud.h"
#include "presentation/message_display.h"
#include "presentation/onscreen.h"
#include "presentation/specialfx.h"
#include "presentation/util.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/osman.h"
#include "shell/plrfile.h"

namespace {

constexpr float kMinLength_s = 10.0f, kMaxLength_s = 180.0f;
constexpr float kFadeIn_s = 0.75f;
constexpr float kFadeOut_s = 1.125f;  // 1.5 x the fade in
constexpr int32_t kKeyUp = 0xC8, kKeyLeft = 0xCB, kKeyRight = 0xCD, kKeyDown = 0xD0;
constexpr int32_t kStepHold = 1, kStepPlay = 2;
constexpr int32_t kInstantReplayBanner = 0;
// The letterbox holds count frame time; a clock that stands still must not hold them
// for ever: at most this many frames each.
constexpr int32_t kMaxHoldFrames = 20000;

void RunStep(const char* name, const std::function<void()>& step) {
  gGame.RunStep(name, [&] {
    step();
    return 0;
  });
}

bool MusicOn() { return gPlayerFile.musicVolume.value > 0.0f; }

// Frames of step kind 1 until `seconds` of real frame time have passed.
void HoldFrames(VcrRecorder& vcr, float seconds) {
  double passed = 0.0;
  for (int32_t n = 0; n < kMaxHoldFrames && passed < seconds; ++n) {
    vcr.RunFrame(kStepHold);
    const double dt = gVidMan.frameTime;
    if (std::isfinite(dt) && dt > 0.0) passed += dt;
    if (Game::StopAsked()) break;
  }
}

}  // namespace

int32_t ReplayManager::ReadInstantReplayKeys() {
  if (!gHWInput.KeyboardInUse()) return kStepPlay;
  const struct {
    int32_t code, kind;
  } kArrows[] = {{kKeyLeft, 0}, {kKeyUp, 1}, {kKeyDown, 3}, {kKeyRight, 4}};
  for (const auto& a : kArrows)
    if (gHWInput.KeyHeld(a.code)) return a.kind;
  return kStepPlay;
}

bool ReplayManager::InstantReplay(float length) {
  if (IsInstantReplay()) return false;
  // Never in a network game: the peers' frames must go on.
  if (gOptions.IsFrontEndActive() || gNetComm.IsNetworkGame() ||
      (gGame.sessionType == kSessionRace && gGame.racePhase < 5) || gVidMan.countdown != 0.0f)
    return false;
  if (mode != 1 || vcr.fileState != VcrRecorder::kRecording) return false;
  if (vcr.diskStop) {
    gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Instant replays disabled, out of recording space"), 3,
                                    MessageDisplay::kColourByLevel, false);
    return false;
  }
  const bool was_paused = gGame.paused;
  gGame.SetPaused(true);
  // The camera by name: a camera object may be gone by the end.
  const Camera* camera = gCameraManager.GetCurrent();
  const std::string camera_name = camera ? camera->GetName() : "";
  const std::string camera_group = camera ? camera->GetGroup() : "";
  const int32_t viewed = gDynMan.currentSlot ? gDynMan.currentSlot->slotId : -1;
  mode = 2;
  vcr.instantLength_s = std::isfinite(length) ? std::clamp(length, kMinLength_s, kMaxLength_s) : kMinLength_s;
  const bool shown = vcr.BeginInstantReplay();
  if (shown) {
    vcr.instantStart_s = std::max(vcr.start_s, vcr.instantLive_s - vcr.instantLength_s);
    vcr.Seek(vcr.instantStart_s);
    gCameraManager.SelectByGroup("Trackside", 0);
    bool more = vcr.RunFrame(kStepPlay);
    while (more) more = vcr.RunFrame(ReadInstantReplayKeys());
    vcr.Seek(vcr.instantLive_s);
    if (viewed >= 0) gDynMan.SetCurrentVehicle(viewed);
    if (!camera_group.empty()) {
      gCameraManager.SelectByGroup(camera_group.c_str(), 0);
      if (!AsciiEqualNoCase(camera_group.c_str(), "Trackside")) gCameraManager.SelectByName(camera_name.c_str());
    } else if (!camera_name.empty()) {
      gCameraManager.SelectByName(camera_name.c_str());
    }
    vcr.EndInstantReplay();
  }
  mode = 1;
  gGame.SetPaused(was_paused);
  if (was_paused) gSound.PauseAllAudio();
  else gSound.ResumeAllAudio();
  return shown;
}

bool VcrRecorder::BeginInstantReplay() {
  if (instantReplay || fileState != kRecording) return false;
  FlushAll();
  if (!(end_s - start_s > 0.0f)) return false;
  // The writer's position comes back at the end; the chunks are read through a
  // second handle on the same file, up to what is written now.
  if (!temp.Flush()) {
    SW_TRACE(1, "Instant replay not shown: the recording file could not be flushed");
    return false;
  }
  const int64_t position = temp.Tell();
  if (position <= 0 || !instantReader.OpenRead(TempPath().c_str(), false)) {
    SW_TRACE(1, "Instant replay not shown: the recording file could not be read");
    instantReader.Close();
    return false;
  }
  instantTempPosition = position;
  tempBytes = position;
  instantLive_s = end_s;
  instantReplay = true;
  PreparePlaybackIndex();
  for (int32_t id = gDynMan.FirstVehicle(); !gDynMan.IterationDone(); id = gDynMan.NextVehicle()) {
    if (id < 0 || id >= replay::kSlots) break;
    VehicleSlot& slot = gDynMan.slots[id];
    VehicleGraphics& g = slot.dynamics.graphics;
    InstantCar& saved = instantCars[id];
    g.SetDeformTime(start_s);
    g.SavePartStates();
    saved.saved = true;
    saved.controlMode = slot.dynamics.controlMode;
    saved.tyresShown = g.tyresShown;
    saved.driverShown = g.driverShown;
    saved.onTrack = slot.HasFlag(VehicleSlot::kOnTrack);
    if (!g.tyresShown) {
      g.tyresShown = true;
      g.SetViewMode(g.viewMode, true);
    }
    slot.dynamics.controlMode = 3;
  }
  gPitCrew.HideForReplay(true);
  Seek(instantLive_s);
  gHud.SetBanner(kInstantReplayBanner);
  refresh = true;
  if (MusicOn()) {
    const std::string music = std::string(gConfig.soundDir.CStr()) + "Ambient\\IR.mp3";
    gSound.FadeInMusic(kFadeIn_s, music.c_str());
  }
  gLetterbox.Show(kFadeIn_s);
  HoldFrames(*this, kFadeIn_s);
  return true;
}

bool VcrRecorder::RunFrame(int32_t kind) {
  if (!(end_s - start_s > 0.0f)) return false;
  const float dt = static_cast<float>(gVidMan.frameTime);
  gSound.UpdateMusic(dt);
  gReplayManager.KeyStep(kind, std::isfinite(dt) ? dt : 0.0f, false);
  Refresh();
  // The special effects' update is their landed step until their issue.
  RunStep("InstantReplay:SpecialFX::Update", [] { gSpecialFX.Update(); });
  RunStep("InstantReplay:AIDatabase::Update", [] { gAIDatabase.Update(); });
  RunStep("InstantReplay:Steward::Update", [] { gSteward.Update(); });
  RunStep("InstantReplay:HWInput::Update", [] { gHWInput.Update(); });
  RunStep("InstantReplay:DynMan::StepVehicles", [] { gDynMan.StepVehicles(); });
  RunStep("InstantReplay:CameraManager::Update", [] { gCameraManager.Update(); });
  RunStep("InstantReplay:Sound::Update", [] { gSound.Update(); });
  RunStep("InstantReplay:OnScreen::Update", [] {
    race::NoteStep("OnScreen::Update");
    gOnScreen.Update();
  });
  RunStep("InstantReplay:VidMan::Update", [] { gVidMan.Update(); });
  RunStep("InstantReplay:OSMan::PumpMessages", [] { gOSMan.PumpMessages(); });
  if (gHWInput.ControlPressed(ReplayManager::kInstantReplayControl)) return false;
  if (gHWInput.KeyboardInUse() && gHWInput.KeyEvent(HWInput::kKeyEscape)) return false;
  // A stop signal ends the loop so that the program can end.
  if (Game::StopAsked()) return false;
  return playTime_s < end_s;
}

void VcrRecorder::EndInstantReplay() {
  refresh = true;
  if (MusicOn()) gSound.FadeOutMusic(kFadeOut_s);
  gLetterbox.Hide(kFadeOut_s);
  HoldFrames(*this, kFadeOut_s);
  refresh = true;
  Seek(instantLive_s);
  RunFrame(kStepHold);
  instantReplay = false;
  gPitCrew.HideForReplay(false);
  for (int32_t id = 0; id < replay::kSlots; ++id) {
    InstantCar& saved = instantCars[id];
    if (!saved.saved) continue;
    VehicleSlot& slot = gDynMan.slots[id];
    VehicleGraphics& g = slot.dynamics.graphics;
    slot.dynamics.controlMode = saved.controlMode;
    g.RestorePartStates();
    if (g.driverShown != saved.driverShown) {
      g.driverShown = saved.driverShown;
      g.SetViewMode(g.viewMode, true);
    }
    g.SetDeformTime(instantLive_s);
    if (slot.HasFlag(VehicleSlot::kOnTrack) != saved.onTrack) slot.SetOnTrack(saved.onTrack);
    if (g.tyresShown != saved.tyresShown) {
      g.tyresShown = saved.tyresShown;
      g.SetViewMode(g.viewMode, true);
    }
    saved = InstantCar{};
  }
  gCollisionWorld.RefreshAllBodies();
  gSound.SetPlaybackRateScale(1.0f);
  // Playback state built for the replay goes; the recording carries on where it was.
  for (auto& poses : recordPoses) poses.clear();
  looseObjects.clear();
  indexReach.clear();
  chunkRecords.clear();
  instantReader.Close();
  tempBytes = 0;
  if (instantTempPosition >= 0 && temp.Seek(instantTempPosition) != instantTempPosition)
    SW_TRACE(1, "Instant replay: the recording file's position could not be restored");
  instantTempPosition = -1;
}
