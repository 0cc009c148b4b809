/*
 * Drives replays through a session: recording the race, playing back a file, instant replay,
 * bookmarks and saved clips, with the recorder `vcr` doing the storage. The `mode` field steers
 * it: 0 is off, 1 records and 2 plays back. Init settles the mode and loads a playback file, and
 * Restart opens the recording or rewinds the helper for playback. During the session Update and
 * Record feed the recorder, while PlayStep moves the playback time and SetVehicleFromReplay reads
 * poses at that time. Post saves what is wanted when the session ends, and Exit closes the
 * recorder and removes its temporary file.
 */
#include "presentation/Replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/race_clock.h"
#include "audio/sound.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "race/dynman.h"
#include "common/data_file.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/message_display.h"
#include "presentation/specialfx.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

ReplayManager gReplayManager;

namespace {

// Key code handed to GetBindingName along with the instant replay control.
constexpr int32_t kInstantReplayDefaultKey = 19;
// The arrow keys' codes in the keyboard's key-state table.
constexpr int32_t kKeyUp = 0xC8, kKeyLeft = 0xCB, kKeyRight = 0xCD, kKeyDown = 0xD0;
// A control's movement as a multiple of the frame time (2..8).
constexpr float kControlRate[9] = {0.0f, 0.0f, -3.3333333f, -1.6666666f, -1.0f, 0.0f, 1.0f, 1.6666666f, 3.3333333f};
// Indexed by control value, in the same order as the rates above: index 4 plays backwards at -1,
// index 6 plays at 1.
constexpr const char* kControlNames[11] = {"Begin", "End", "Reverse Scan (Fast)", "Reverse Scan", "Play Backwards",
                                          "Stop", "Play", "Forward Scan", "Forward Scan (Fast)", "Drop Bookmark",
                                          "Remove Bookmark"};

// Hot laps are cut from the running recording, so wanting either kind of file means recording.
bool WantsRecording() { return gPlayerFile.recordReplays.value != 0 || gPlayerFile.recordHotlaps.value != 0; }

}  // namespace

// Clears the mode, so a playback request (mode 2) has to be made after this and before Init.
void ReplayManager::Setup() {
  SW_TRACE(2, "Entered ReplayManager::Setup()");
  mode = 0;
  control = kStop;
}

void ReplayManager::Init() {
  SW_TRACE(2, "Entered ReplayManager::Init()");
  if (mode == 2) {
    // A replay that fails to load leaves the session running with replays off.
    if (!LoadPlayback()) mode = 0;
    return;
  }
  const bool school = gPlayerFile.GetSettingsType() == PlayerFile::kSchool;
  // School and auto-launched local sessions do not record, whatever the player's settings say.
  mode = school || gAutoLaunch.IsRunningLocalSession() || !WantsRecording() ? 0 : 1;
}

std::string ReplayManager::TrackFileName() {
  char track[256] = {};
  GetTrackName(track, sizeof track);
  char name[256] = {};
  gTextDictionary.Lookup(track, name, sizeof name);
  // Only the part before the first comma names the file: "Name, Place" becomes "Name".
  if (char* comma = std::strchr(name, ',')) *comma = '\0';
  return ReplayPathFor(name);
}

std::string ReplayManager::ReplayPathFor(const char* name) {
  // One file name inside the replay folder, whatever the season data, the dictionary
  // or a player typed.
  std::string out = name ? name : "";
  bool dots_only = true;
  for (char& c : out) {
    // Separators and the drive colon become underscores, so "a/b:c" ends up as "a_b_c.Vcr" in the
    // replay folder.
    if (c == '\\' || c == '/' || c == ':') c = '_';
    dots_only = dots_only && c == '.';
  }
  // Catches names such as ".." and also the empty name, for which the loop never ran and the flag
  // is still true.
  if (dots_only) out = "_";
  return std::string(gConfig.replayDir.CStr()) + out + ".Vcr";
}

bool ReplayManager::SaveClip(const char* name) {
  if (mode != 2 || vcr.fileState != VcrRecorder::kPlayback || !name) return false;
  // From the last bookmark at or before the playback time to the first after it.
  const std::vector<ReplayBookmark>& marks = vcr.header.bookmarks;
  // Relies on the bookmarks being in time order. With marks at 10, 20 and 30 and a playback time
  // of 20, `after` ends at 2 and the clip runs from 20 to 30. Without a mark on both sides there
  // is no clip.
  size_t after = 0;
  while (after < marks.size() && marks[after].time_s <= vcr.playTime_s) ++after;
  if (after == 0 || after == marks.size()) return false;
  const float from = marks[after - 1].time_s, to = marks[after].time_s;
  const std::string path = ReplayPathFor(name);
  if (std::strlen(name) > kMaxClipName || path.size() >= kMaxClipPath) {
    SW_TRACE(1, "Replay clip %.64s... not saved: its name is too long", name);
    return false;
  }
  char format[128], text[512];
  // Copied out because Translate answers in a shared buffer.
  std::snprintf(format, sizeof format, "%s", gTextDictionary.Translate("Saving replay clip %s"));
  char shown[256];
  std::snprintf(shown, sizeof shown, "%s", name);
  // The dictionary's text holds one %s at most; anything else is shown as it stands.
  const char* at = std::strstr(format, "%s");
  // The translated text is never used as a format itself. It is split around its %s and the name
  // is put between, and a second percent sign anywhere sends it to the plain branch.
  if (at && !std::strchr(at + 2, '%') && std::strchr(format, '%') == at)
    std::snprintf(text, sizeof text, "%.*s%s%s", static_cast<int>(at - format), format, shown, at + 2);
  else
    std::snprintf(text, sizeof text, "%s", format);
  // Taken before the write, so the time spent writing counts towards the notice's second.
  const int64_t shown_at = plat::NowMicros();
  gOptions.ShowFrontEndNotice(text, 0.0f, true);
  const bool saved = vcr.WriteReplay(path.c_str(), from, to, false);
  // The notice stays up at least a second.
  plat::SleepUntilMicros(shown_at + 1000000);
  return saved;
}

// Prepares the mode Init chose for a new run. Playback rereads the helper file and stops;
// otherwise a recording is opened, or the earlier one is dropped when none is wanted.
void ReplayManager::Restart() {
  SW_TRACE(2, "Entered ReplayManager::Restart()");
  helper.Clear();
  helperMode = 0;
  if (mode == 2) {
    if (gNetComm.IsNetworkGame()) return;
    // The first step after a (re)start rebuilds the field and the poses.
    vcr.refresh = true;
    control = kStop;
    helper.fileName = ReplayHelper::FileNameFor(fileName.c_str());
    helper.Read(helper.fileName.c_str(), vcr.start_s);
    return;
  }
  bool record = mode == 1;
  if (gNetComm.IsNetworkGame()) {
    record = WantsRecording() &&
             (gGame.sessionType == kSessionRace || gPlayerFile.fidelityUnilateralNeutralizer.value != 0);
    // A network game decides afresh at each restart, because the session type counts here: outside
    // a race it records only with the neutralizer setting on.
    mode = record ? 1 : 0;
  }
  if (!record) {
    // A recording of the session before ends unsaved (Restart writes no replay).
    vcr.Save(false);
    const int32_t type = gPlayerFile.GetSettingsType();
    if (type != PlayerFile::kMulti && type != PlayerFile::kSchool && type != PlayerFile::kReplay) {
      char text[128];
      gTextDictionary.Lookup("Recording - Off", text, sizeof text);
      gMessageDisplay.PostMessageLine(text, 2, MessageDisplay::kColourByLevel, false);
    }
    return;
  }
  plat::MakeDir(gConfig.replayDir.CStr());
  // If the recording cannot be opened, the session goes on with replays off.
  if (!vcr.Open(TrackFileName().c_str(), true)) {
    mode = 0;
    return;
  }
  vcr.SetFidelity(gPlayerFile.replayFidelity.value);
  // Starts the stopwatch whose laps Update passes to the disk space check.
  frameWatch.Init(1);
}

// Shows its lines once per session: the flag stays set until Post clears it. Nothing is marked as
// shown before the recorder is really recording, so it can be called repeatedly until then.
void ReplayManager::ShowRecordingNotice() {
  if (noticeShown || mode != 1 || vcr.fileState != VcrRecorder::kRecording) return;
  noticeShown = true;
  gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Recording - On"), 2, MessageDisplay::kColourByLevel,
                                  false);
  if (gNetComm.IsNetworkGame()) return;
  // Until bindings are stored, the control's default key (R, code 19).
  race::NoteStep("HWInput::GetBindingName", -1);
  // Translate answers in one shared buffer: each text is copied out before the next.
  char words[128], key[64], text[256];
  std::snprintf(words, sizeof words, "%s", gTextDictionary.Translate("Replay Activation"));
  std::snprintf(key, sizeof key, "%s", gTextDictionary.Translate(gHWInput.GetBindingName(0, kInstantReplayDefaultKey)));
  std::snprintf(text, sizeof text, "%s %s", words, key);
  gMessageDisplay.PostMessageLine(text, 3, MessageDisplay::kColourByLevel, false);
}

// Opens the replay file and makes the game's settings match it. The scene is checked before cars,
// profile or session type are touched, so a refused file leaves those as they were.
bool ReplayManager::LoadPlayback() {
  SW_TRACE(2, "Loading VCR File for playback");
  if (!IsValidFile(fileName.c_str())) {
    SW_TRACE(1, "Replay %s cannot be played: it does not open as a replay", fileName.c_str());
    return false;
  }
  gOptions.ShowFrontEndNotice(gTextDictionary.Translate("Loading Replay"), 1.0f, true);
  // Fills the header that the scene check and the settings below read.
  if (!vcr.OpenPlayback(fileName.c_str())) return false;
  // The scene only through the scene list: a name from the file never becomes a path.
  if (!gSceneList.FindByFile(vcr.header.sceneFile.c_str())) {
    SW_TRACE(1, "Replay %s refused: its scene %s is not in the scene list", fileName.c_str(),
             vcr.header.sceneFile.c_str());
    vcr.Save(false);
    vcr.ClosePlayback();
    plat::RemoveFile(VcrRecorder::TempPath().c_str());
    return false;
  }
  vcr.AssignCarsAtStart();
  // The event load that follows keeps this field rather than building the profile's.
  gDynMan.fieldPreset = true;
  const int32_t cars = gDynMan.activeCount;
  // The count in the field includes the player's car, so 20 active cars mean 19 opponents; an
  // empty field gives 0 rather than -1.
  gPlayerFile.opponents[PlayerFile::kCurrent].SetClamped(cars > 1 ? cars - 1 : 0);
  gPlayerFile.reconnaissance[PlayerFile::kCurrent].SetClamped(0);
  gPlayerFile.gridWalkthrough[PlayerFile::kCurrent].SetClamped(0);
  gPlayerFile.formationLap[PlayerFile::kCurrent].SetClamped(0);
  gSceneList.SelectByFile(vcr.header.sceneFile.c_str());
  gGame.sessionType = vcr.header.sessionType;
  int32_t player = vcr.header.playerSlot;
  // The header's slot counts only if its car has control mode 3. Otherwise the first slot with
  // that mode is taken, and if there is none the current vehicle stays as it is.
  if (player >= replay::kSlots || gDynMan.slots[player].dynamics.controlMode != 3) {
    player = -1;
    for (int32_t s = 0; s < replay::kSlots && player < 0; ++s)
      if (gDynMan.slots[s].dynamics.controlMode == 3) player = s;
  }
  if (player >= 0) {
    gDynMan.SetCurrentVehicle(player);
    gDynMan.SetPlayerVehicle(player);
  }
  mode = 2;
  control = kStop;
  // Set before the seek, so the previous time and the playback time both begin at the start of the
  // recording.
  vcr.previousTime_s = vcr.start_s;
  vcr.Seek(vcr.start_s);
  vcr.refresh = true;
  return true;
}

// Bookmark commands act at once and leave the current control as it was, so playback goes on
// through them. Other values become the control that PlayStep follows on later frames.
void ReplayManager::SetControl(int32_t value) {
  switch (value) {
    case kDropBookmark: vcr.DropBookmark(); return;
    case kRemoveBookmark: vcr.RemoveBookmarks(); return;
    case kRemoveAllBookmarks: vcr.RemoveAllBookmarks(); return;
    case kNextBookmark: vcr.NextBookmark(); return;
    case kPreviousBookmark: vcr.PreviousBookmark(); return;
    default: break;
  }
  if (value < 0 || value > kPreviousBookmark) return;
  if (value == kStop && control != kStop) gSound.StopMusic();
  // Music starts only on the step from stop to play; going from a scan to play does not start it
  // again.
  if (value == kPlay && control == kStop && gPlayerFile.musicVolume.value > 0.0f) {
    const std::string music = std::string(gConfig.soundDir.CStr()) + "Ambient\\replay.mp3";
    gSound.PlayMusicFile(music.c_str());
  }
  control = value;
}

const char* ReplayManager::ControlName(int32_t value) {
  return value >= 0 && value <= kRemoveBookmark ? kControlNames[value] : "No Description";
}

// Returns -1 for an index outside the list.
float ReplayManager::GetBookmarkTime(int32_t n) const {
  return n >= 0 && n < GetBookmarkCount() ? vcr.header.bookmarks[static_cast<size_t>(n)].time_s : -1.0f;
}

// Fraction of the range already played: from 10 to 30 s, a time of 15 gives 0.25. It is not
// clamped, so a time outside the range gives a value below 0 or above 1.
float ReplayManager::GetProgress() const {
  const float from = IsInstantReplay() ? vcr.instantStart_s : vcr.start_s;
  const float to = IsInstantReplay() ? vcr.instantLive_s : vcr.end_s;
  const float length = to - from;
  // Written as a negation so that a NaN length also ends here, not only an empty or reversed
  // range.
  if (!(length > 0.0f)) return 0.0f;
  return (vcr.playTime_s - from) / length;
}

// Moves the playback time by one frame for a step kind: 0 back, 1 hold, 2 play, 3 slow, 4 fast.
// With dt 0.02, kind 4 moves on by 0.0668 s and kind 3 by about 0.0017 s. The sound's playback
// rate is set to match.
void ReplayManager::KeyStep(int32_t key, float dt, bool unlimited) {
  struct Step {
    float rate;
    int32_t control;
    float pitch;
  };
  // Per kind 0..4; kind 1 neither moves nor sets the pitch.
  static constexpr Step kSteps[5] = {
      {-1.0f, 4, 1.0f}, {0.0f, kStop, 1.0f}, {1.0f, kPlay, 1.0f}, {0.083333336f, kPlay, 0.5f}, {3.34f, 7, 1.67f}};
  if (key < 0 || key > 4) return;
  const Step& step = kSteps[key];
  control = step.control;
  if (key == 1) {
    // Holding returns before the seek, so the time stays put and the voices are silent until
    // another kind resumes them.
    gSound.PauseVoices();
    return;
  }
  float to = vcr.playTime_s + dt * step.rate;
  // The instant replay's range ends at the live race: it never wraps round.
  if (!unlimited && std::isfinite(to)) to = std::clamp(to, vcr.instantStart_s, vcr.end_s);
  vcr.Seek(to);
  gSound.SetPlaybackRateScale(step.pitch);
  gSound.ResumeAllAudio();
}

// Moves the playback time once per frame, then refreshes the recorder for that time. In an instant
// replay it only refreshes; the time is not moved here.
void ReplayManager::PlayStep() {
  if (mode != 2 || vcr.fileState != VcrRecorder::kPlayback) return;
  if (IsInstantReplay()) {
    vcr.Refresh();
    return;
  }
  const float dt = static_cast<float>(gVidMan.frameTime);
  // Held arrows come before the chosen control. They are tried in table order and the first one
  // held wins, so left and right together go back.
  if (gPlayerFile.fidelityUnilateralNeutralizer.value != 0 && gHWInput.KeyboardInUse()) {
    const struct {
      int32_t code, step;
    } kArrows[] = {{kKeyLeft, 0}, {kKeyUp, 1}, {kKeyDown, 3}, {kKeyRight, 4}};
    for (const auto& a : kArrows)
      if (gHWInput.KeyHeld(a.code)) {
        KeyStep(a.step, dt);
        vcr.Refresh();
        return;
      }
  }
  // Undoes the pitch an arrow key may have set on an earlier frame.
  gSound.SetPlaybackRateScale(1.0f);
  if (control == kBegin || control == kEnd) {
    // Lands a millisecond inside the range rather than on its edge, then stops, so the jump is
    // made once and not on each frame.
    vcr.Seek(control == kBegin ? vcr.start_s + 0.001f : vcr.end_s - 0.001f);
    SetControl(kStop);
  } else if (control > kEnd && control <= 8 && control != kStop) {
    // At a frame time of 0.03 s, fast forward (rate 3.33) moves on by about 0.1 s.
    vcr.Seek(vcr.playTime_s + dt * kControlRate[control]);
  }
  vcr.Refresh();
}

// Gives a car's recorded pose at a time and updates its on-track state. False when the slot has no
// record there or the record holds no snapshot; the car is then left alone.
bool ReplayManager::SetVehicleFromReplay(int32_t slot, EventMessage* out, float time) {
  if (!out || slot < 0 || slot >= replay::kSlots) return false;
  // The value -1e38 stands for "at the playback time".
  const float t = time == -1e38f ? vcr.playTime_s : time;
  const int32_t r = vcr.RecordAt(slot, t);
  if (r < 0 || static_cast<size_t>(r) >= vcr.recordPoses[slot].size()) return false;
  VehicleStateInterpolator& poses = vcr.recordPoses[slot][static_cast<size_t>(r)];
  if (!poses.HasOlder() && !poses.HasNewer()) return false;
  VehicleSlot& car = gDynMan.slots[slot];
  // A lone snapshot is blended with nothing: the interpolator gives that snapshot's pose.
  const bool ok = poses.InterpolatePose(t, out, car.dynamics.groundClearance_m);
  car.SetOnTrack((out->payload[7] & 1u) != 0);  // status bit 24
  return ok;
}

// Takes the incoming event queue; Update records the outgoing one.
void ReplayManager::Record() {
  if (mode == 1) vcr.Record(gIncomingQueue, false, RaceClock());
}

// Runs once per frame: checks the limits and records the outgoing events, or steps the helper in
// playback, then updates the special effects.
void ReplayManager::Update() {
  if (mode == 1 && vcr.fileState == VcrRecorder::kRecording) {
    // Done on paused frames too, so the stopwatch lap covers one frame and not the whole pause.
    const bool disk_ok = vcr.CheckDiskSpace(static_cast<float>(frameWatch.Lap()));
    vcr.RefreshRange();
    // Chunk positions are int32: a stream that would pass them ends the recording too.
    const int64_t stream_bytes = vcr.temp.Tell();
    // The setting is in minutes: 10 allows a range of 600 s. Recording has to stop some headroom
    // before the stream limit, since the check comes before this frame's data is written.
    const bool length_ok = static_cast<float>(gPlayerFile.maxReplayLength.value) * 60.0f > vcr.end_s - vcr.start_s &&
                           stream_bytes >= 0 && stream_bytes < replay::kMaxStreamBytes - kStreamHeadroomBytes;
    // The flag holds last frame's result, so the trace line appears when the limit is first
    // reached and not on each frame after.
    if (!length_ok && !vcr.lengthStop) SW_TRACE(2, "Replay recording reached its length limit");
    vcr.lengthStop = !length_ok;
    if (disk_ok && length_ok && !gGame.paused) vcr.Record(gOutgoingQueue, true, RaceClock());
    if (!gNetComm.IsNetworkGame() && gHWInput.ControlPressed(kInstantReplayControl))
      InstantReplay(static_cast<float>(gPlayerFile.instantReplayLength.value));
  }
  // SpecialFX::Update until the special effects' issue renames it; an instant replay
  // would keep the live effects.
  if (mode == 2) {
    if (gAutoLaunch.IsActive()) helperMode = 2;
    helper.Step(vcr.playTime_s, helperMode);
    // The demonstration takes the keyboard: its flag is the focus word's game bit.
    if (helper.keyboardFlag) gHWInput.keyboard.modeWord |= Keyboard::kFocusGame;
    // Cleared after use, so the helper has to ask for the keyboard again on each step that needs
    // it.
    helper.keyboardFlag = false;
    if (IsInstantReplay()) return;
  }
  gSpecialFX.Update();
}

// Ends the session's recording or playback. The hot lap is saved before the recording itself,
// because it is cut from the stream that Save finishes.
void ReplayManager::Post() {
  SW_TRACE(2, "Entered ReplayManager::Post()");
  if (mode == 1) {
    if (gPlayerFile.recordHotlaps.value != 0) {
      // The ring holds the last seconds of the lap: into the stream before the copy.
      vcr.ThinAndFlush();
      vcr.SaveHotLap();
    }
    vcr.Save(gPlayerFile.recordReplays.value != 0);
  }
  if (mode == 2) {
    // A changed bookmark list goes into the played file; playback ends here.
    vcr.SaveBookmarks();
    vcr.Save(false);
  }
  // The name is set by Restart for playback and cleared below, so a session without a helper file
  // writes none.
  if (!helper.fileName.empty()) helper.Write(helper.fileName.c_str(), vcr.start_s);
  helper.Clear();
  helper.fileName.clear();
  noticeShown = false;
  control = 5;
}

// The recorder is closed before its temporary file is removed. Nothing is kept here: what should
// be saved has to go through Post first.
void ReplayManager::Exit() {
  SW_TRACE(2, "Entered ReplayManager::Exit()");
  vcr.Save(false);
  vcr.ClosePlayback();
  plat::RemoveFile(VcrRecorder::TempPath().c_str());
}

// Opens the file and checks only its header, so a true answer does not mean the rest will load. A
// null path is false.
bool ReplayManager::IsValidFile(const char* path) {
  DataFile file;
  return path && file.OpenRead(path, false) && VcrRecorder::CheckHeader(file);
}
