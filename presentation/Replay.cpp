#include "presentation/Replay.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ai/race_clock.h"
#include "common/data_file.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "net/NetComm.h"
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

constexpr int32_t kInstantReplayDefaultKey = 19;

bool WantsRecording() { return gPlayerFile.recordReplays.value != 0 || gPlayerFile.recordHotlaps.value != 0; }

}  // namespace

void ReplayManager::Setup() {
  SW_TRACE(2, "Entered ReplayManager::Setup()");
  mode = 0;
}

void ReplayManager::Init() {
  SW_TRACE(2, "Entered ReplayManager::Init()");
  if (mode == 2) return;  // playback: its own issue
  const bool school = gPlayerFile.GetSettingsType() == PlayerFile::kSchool;
  mode = school || gAutoLaunch.IsRunningLocalSession() || !WantsRecording() ? 0 : 1;
}

std::string ReplayManager::TrackFileName() {
  char track[256] = {};
  GetTrackName(track, sizeof track);
  char name[256] = {};
  gTextDictionary.Lookup(track, name, sizeof name);
  if (char* comma = std::strchr(name, ',')) *comma = '\0';
  // One file name inside the replay folder, whatever the season data or the dictionary say.
  bool dots_only = true;
  for (char* c = name; *c; ++c) {
    if (*c == '\\' || *c == '/' || *c == ':') *c = '_';
    dots_only = dots_only && *c == '.';
  }
  std::string out = dots_only ? "_" : name;
  return std::string(gConfig.replayDir.CStr()) + out + ".Vcr";
}

void ReplayManager::Restart() {
  SW_TRACE(2, "Entered ReplayManager::Restart()");
  if (mode == 2) return;
  bool record = mode == 1;
  if (gNetComm.IsNetworkGame()) {
    record = WantsRecording() &&
             (gGame.sessionType == kSessionRace || gPlayerFile.fidelityUnilateralNeutralizer.value != 0);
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
  if (!vcr.Open(TrackFileName().c_str(), true)) {
    mode = 0;
    return;
  }
  vcr.SetFidelity(gPlayerFile.replayFidelity.value);
  frameWatch.Init(1);
}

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

void ReplayManager::PlayStep() {}

void ReplayManager::Record() {
  if (mode == 1) vcr.Record(gIncomingQueue, false, RaceClock());
}

void ReplayManager::Update() {
  if (mode == 1 && vcr.fileState == VcrRecorder::kRecording) {
    const bool disk_ok = vcr.CheckDiskSpace(static_cast<float>(frameWatch.Lap()));
    vcr.RefreshRange();
    // Chunk positions are int32: a stream that would pass them ends the recording too.
    const int64_t stream_bytes = vcr.temp.Tell();
    const bool length_ok = static_cast<float>(gPlayerFile.maxReplayLength.value) * 60.0f > vcr.end_s - vcr.start_s &&
                           stream_bytes >= 0 && stream_bytes < replay::kMaxStreamBytes - kStreamHeadroomBytes;
    if (!length_ok && !vcr.lengthStop) SW_TRACE(2, "Replay recording reached its length limit");
    vcr.lengthStop = !length_ok;
    if (disk_ok && length_ok && !gGame.paused) vcr.Record(gOutgoingQueue, true, RaceClock());
  }
  // Stand-in until playback: the effects are stepped every frame.
  gSpecialFX.Step();
}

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
  noticeShown = false;
  control = 5;
}

void ReplayManager::Exit() {
  SW_TRACE(2, "Entered ReplayManager::Exit()");
  vcr.Save(false);
  plat::RemoveFile(VcrRecorder::TempPath().c_str());
}

bool ReplayManager::IsValidFile(const char* path) {
  DataFile file;
  return path && file.OpenRead(path, false) && VcrRecorder::CheckHeader(file);
}
