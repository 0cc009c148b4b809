// The front end's in-race events: the quit and restart popups, the race end of the
// player's car (the winner's celebration, the trackside camera), the leader's lap
// notice, the pre-race jet flyover and music. Race control, the on-screen display
// and the event dispatcher call them; the server runs them without a player's car.
#include <algorithm>
#include <cstring>

#include "ai/steward.h"
#include "audio/commentary.h"
#include "audio/sound.h"
#include "common/ascii.h"
#include "common/owned_string.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "presentation/hud.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

namespace {

constexpr float kFadeRate = 6.0f;          // full size after 1/6 s
constexpr float kCelebrationSeconds = 20.0f;
constexpr float kJetLeadMetres = 70.0f;
constexpr int32_t kJetSound = 8;

const char* Dir(const OwnedString& s) { return s.CStr() ? s.CStr() : ""; }

// The local player's car, only while one takes part: the server has none, and a
// client whose slot is not in use has nothing to hand over.
VehicleSlot* PlayerCar() {
  VehicleSlot* s = gDynMan.playerSlot;
  if (!gDynMan.HasPlayerVehicle() || !s || !s->HasFlag(VehicleSlot::kActive) || !s->IsLocalPlayer()) return nullptr;
  return s;
}

void GiveCarToAi(VehicleSlot* car) {
  if (!car) return;
  race::NoteStep("VehicleDynamics::SetControlMode", car->slotId);
  car->dynamics.SetControlMode(1, true);
}

bool JetFlyoverOff(size_t length) {
  char value[257] = {};
  ReadSeasonRaceKey(value, std::min(length + 1, sizeof value), "Jet Flyover", nullptr);
  return AsciiEqualNoCase(value, "NO");
}

void StepPopup(NamedSprite* sprite, float* level, bool fade_in, float dt) {
  if (!sprite) return;
  if (fade_in) {
    if (*level < 1.0f) {
      *level = std::clamp(*level + kFadeRate * dt, 0.0f, 1.0f);
      sprite->SetSizeScaled(0.6f * *level, 0.2f * *level);
      sprite->PlaceScaled(0.5f, 0.5f, 1.0f, 8);
    }
    sprite->Draw();
  } else if (*level > 0.0f) {
    *level = std::clamp(*level - kFadeRate * dt, 0.0f, 1.0f);
    sprite->SetSizeScaled(0.6f * *level, 0.2f * *level);
    sprite->PlaceScaled(0.5f, 0.5f, 1.0f, 8);
    sprite->Draw();
  }
}

}  // namespace

void Options::LoadInRacePopups() {
  ResetInRacePopups();
  char archive[512];
  if (FormatBounded(archive, sizeof archive - 1, "%s%s", Dir(gConfig.seasonDir), "ingame.mas") < 0) {
    SW_TRACE(1, "In-race popups: the archive's path is too long");
    return;
  }
  quitPopup = std::make_unique<NamedSprite>();
  restartPopup = std::make_unique<NamedSprite>();
  // A missing archive leaves them unloaded: drawing them then does nothing.
  quitPopup->LoadScaled("FTCH20BLK", 0xFFFFFFFFu, "POPUPquit0000.tga", 0.5f, 0.5f, 1.0f, 0.6f, 0.2f, 8, archive);
  restartPopup->LoadScaled("FTCH20BLK", 0xFFFFFFFFu, "POPUPrestart.tga", 0.5f, 0.5f, 1.0f, 0.6f, 0.2f, 8, archive);
}

void Options::ResetInRacePopups() {
  if (quitPopup) quitPopup->Reset();
  if (restartPopup) restartPopup->Reset();
  quitLevel = restartLevel = 0.0f;
}

void Options::UpdateInRacePopups() {
  const float dt = static_cast<float>(gVidMan.frameTime);
  const bool race = gGame.sessionType == kSessionRace;
  const bool replay = gReplayManager.IsInstantReplay();
  StepPopup(quitPopup.get(), &quitLevel, carHoldState == 2 && race && !replay, dt);
  StepPopup(restartPopup.get(), &restartLevel,
            requestRestartPopup != 0 && race && gPlayerFile.GetSettingsType() != PlayerFile::kMulti && !replay, dt);
}

int32_t Options::SelectTracksideCamera(uint8_t switch_on, float seconds) {
  (void)seconds;  // the camera takes no time here
  race::NoteStep("SelectTracksideCamera", switch_on);
  if (gAutoLaunch.IsActive()) {
    gGame.phase = Game::kPost;
    gAutoLaunch.ReturnToMainMenu();
    return 0;
  }
  VehicleSlot* car = PlayerCar();
  if (gPlayerFile.noAiControl.value != 0 &&
      !(car && car->scoring.finishStatus == 3 && gNetComm.IsNetworkGame()))
    return 0;
  if (switch_on) {
    // The hand-over follows even while the front end covers the view.
    if (!frontEndActive) gCameraManager.SelectByGroup("Trackside", 3);
    GiveCarToAi(car);
  } else if (gCameraManager.controlMode == CameraManager::kAutoTrackside) {
    gCameraManager.controlMode = CameraManager::kNormal;
  }
  raceEndCameraSwitched = 1;
  return 0;
}

int32_t Options::SwitchToTracksideAtFinish(int32_t slot) {
  gCommentary.AnnounceFinishPosition(slot);
  VehicleSlot* car = PlayerCar();
  if (car && car->slotId == slot && gPlayerFile.noAiControl.value == 0) {
    if (car->scoring.position == 1) {
      // The winner keeps the car: UpdateRaceEnd takes it after the celebration.
      celebrationArmed = 1;
      celebrationSeconds = 0.0f;
    } else {
      gCameraManager.SelectByGroup("Trackside", 0);
      GiveCarToAi(car);
      SelectTracksideCamera(1, 10.0f);
    }
  }
  if (car && car->scoring.finishStatus == 1 && gHud.CurrentPopup() != 3) gHud.ShowPopup(3);
  return 0;
}

int32_t Options::CheckLapNotice(int32_t slot) {
  if (slot < 0 || slot >= DynMan::kSlotCount || gNetComm.IsNetworkGame()) return 0;
  const ScoringRecord& s = gDynMan.slots[slot].scoring;
  const int64_t laps = s.lapsCompleted;
  if (s.position == 1 && laps >= 2 && (laps - 2) % 2 == 0 && laps - 2 < static_cast<int64_t>(gSteward.raceLaps) - 1)
    gHud.ShowPopup(4);
  return 0;
}

void Options::UpdateRaceEnd() {
  if (gGame.sessionType != kSessionRace) return;
  if (celebrationArmed) {
    celebrationSeconds += static_cast<float>(gVidMan.frameTime);
    if (celebrationSeconds > kCelebrationSeconds) SelectTracksideCamera(1, -1.0f);
  }
  if (jetState == 0) {
    jetState = 1;
  } else if (jetState == 1) {
    jetFlyover.Update();
    jetState = 2;
  } else {
    jetFlyover.Update();
  }
}

void Options::StartJetFlyover() {
  jetState = 0;
  if (JetFlyoverOff(128)) return;
  char archive[512];
  if (FormatBounded(archive, sizeof archive - 1, "%s%s%s", Dir(gConfig.seasonDir), Dir(gConfig.tracksDir),
                    "Common\\Jets.mas") < 0) {
    SW_TRACE(1, "Jet flyover: the archive's path is too long");
    return;
  }
  jetFlyover.Load("JetFlyOver", "JET.MTS", "JET.ANM", archive);
}

void Options::ArmJetFlyover() {
  jetState = 1;
  preRaceMusicPlayed = 0;
  jetFlyover.Stop();
}

uint8_t Options::PlayPreRaceMusic() {
  if (jetState == 0) {
    jetState = 1;
    return 0;
  }
  // The race's first frame moves the armed state on before the grid walk posts
  // this, so state 2 still plays once a session.
  if (preRaceMusicPlayed) return 0;
  jetFlyover.Stop();
  VehicleSlot* car = PlayerCar();
  float pos[3] = {}, ori[3] = {};
  const bool posed = car && gSteward.GridSpot(car->slotId, pos, ori);
  if (posed) jetFlyover.SetPose({pos[0] + kJetLeadMetres, pos[1], pos[2]}, {ori[0], ori[1], ori[2]});
  const float volume = gPlayerFile.soundfxVolume.value;
  if (gGame.sessionType == kSessionRace && !JetFlyoverOff(256)) {
    if (posed) jetFlyover.Update();
    gSound.PlayOneShot(kJetSound, volume);
  }
  char music[512];
  if (FormatBounded(music, sizeof music - 1, "%s%s", Dir(gConfig.soundDir), "ambient\\prerace.mp3") >= 0)
    gSound.PlayUISound(music, volume);
  else
    SW_TRACE(1, "Pre-race music: the path is too long");
  jetState = 2;
  preRaceMusicPlayed = 1;
  return 1;
}
