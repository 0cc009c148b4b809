/*
 * Carries out the presses on the replay page's buttons. Play, delete and rename take the name
 * selected in the list, escape it and build a path in the replay folder; a failure on the way ends
 * the action before any file is changed. Their hooks return 0 on success and -1 otherwise, while
 * the playback controls always return -1. A rename onto an existing replay takes two presses,
 * linked by gReplayOverwriteConfirmed. Delete and rename refill the list afterwards, since it
 * would still show the old names.
 */
#include "frontend/screens/replay_buttons.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/sound.h"
#include "common/ascii.h"
#include "common/data_file.h"
#include "common/file_name_confined.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "frontend/options.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/replay_gizmos.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

uint8_t gReplayOverwriteConfirmed = 0;
int32_t gReplayClipCounter = 0;

namespace {

constexpr int32_t kReplayListUnique = 14;
constexpr int64_t kBadFilePause_ms = 3000;
constexpr int32_t kLeftCtrl = 29, kLeftShift = 42, kRightCtrl = 157, kRightShift = 54;
constexpr int32_t kFirstControlType = 97, kLastControlType = 111;
constexpr int32_t kSaveBookmarks = 14;

// Escapes `text` whole into `out`; false (logged) when it would be cut.
bool EscapeWhole(const char* text, char* out, size_t size, const char* what) {
  // A shortened name could be that of another replay, so a cut result is refused instead of used.
  bool complete = false;
  EscapeFileNameWhole(text, out, size, &complete);
  if (complete) return true;
  SW_TRACE(1, "Replay %s %.80s... is too long; nothing done", what, text);
  return false;
}

// REPLAYDIR + an escaped name + ".Vcr", refused when it is not one file name in
// that folder or would not fit.
bool PathOfEscaped(const char* escaped, std::string* path) {
  // The escaped form is tested because that is what gets appended to the folder; a name with a
  // folder part could lead elsewhere.
  if (!IsSingleFileName(escaped)) {
    SW_TRACE(1, "Replay name \"%.80s\" is not one file name in the replay folder; nothing done", escaped);
    return false;
  }
  std::string p = std::string(gConfig.replayDir.CStr()) + escaped + ".Vcr";
  // The limit includes the terminator: 255 characters fit, 256 do not. `path` is written after
  // both tests, so a refusal leaves the caller's string alone.
  if (p.size() >= kReplayPathBytes) {
    SW_TRACE(1, "Replay path %.80s... does not fit in %d bytes; nothing done", p.c_str(),
             static_cast<int>(kReplayPathBytes));
    return false;
  }
  *path = std::move(p);
  return true;
}

// Null without a front-end app, and also when gizmo 14 is of another class.
ReplayFileList* ReplayList() {
  GameOptionsApp* app = FrontEndApp();
  return app ? dynamic_cast<ReplayFileList*>(app->GetUniqueGizmo(kReplayListUnique)) : nullptr;
}

// No list, no selected row and an empty name all come back as null, so callers need one test.
const char* SelectedReplay() {
  ReplayFileList* list = ReplayList();
  const char* name = list && list->GetSelectedRow() ? list->GetSelectedText() : nullptr;
  return name && *name ? name : nullptr;
}

bool SelectedReplayPath(std::string* path) {
  const char* name = SelectedReplay();
  return name && ReplayPathOf(name, path);
}

void RefillList() {
  if (ReplayFileList* list = ReplayList()) list->Fill();
}

// Looks the selection up anew at each call, so the button follows the list without being told of
// changes.
void NeedsSelectedReplay(AppButton& b) { b.SetDisabled(SelectedReplay() ? 0 : 1); }

void NeedsSelectionAndNewName(AppButton& b) {
  b.SetDisabled(SelectedReplay() && gFrontEndTexts.replayNewName[0] ? 0 : 1);
}

// The path a file-system call takes, as DataFile opens it.
std::string Disk(const std::string& path) { return DataFile::DiskName(path.c_str()); }

// ---- Play ----

int32_t PlayRelease(AppButton&) {
  std::string path;
  // The file is checked before any state changes, so a bad one leaves the replay manager and the
  // player file as they were.
  if (SelectedReplayPath(&path) && ReplayManager::IsValidFile(path.c_str())) {
    gOptions.ShowFrontEndNotice(gTextDictionary.Translate("Loading Replay"), 1.0f, true);
    gReplayManager.SetFileName(path.c_str());
    gReplayManager.mode = 2;
    gDynMan.fieldPreset = false;
    // The replay copies no mode's settings: the type alone changes.
    gPlayerFile.settingsType.SetClamped(PlayerFile::kReplay);
    // Set last, when the file name, mode and settings type are in place.
    gFrontEndStatus = 1;
    return 0;
  }
  // Also reached when nothing is selected. The sleep blocks the calling thread for three seconds,
  // and is left out when the notice could not be shown.
  if (gOptions.ShowFrontEndNotice(gTextDictionary.Translate("Bad VCR File"), 1.0f, true))
    plat::SleepMillis(kBadFilePause_ms);
  return -1;
}

// ---- Delete ----

int32_t DeleteRelease(AppButton&) {
  std::string path;
  if (!SelectedReplayPath(&path)) return -1;
  {
    // A replay that cannot be opened for reading is not deleted. The inner block ends the probe's
    // life before DeleteFileForced runs on the same path.
    DataFile probe;
    if (!probe.OpenRead(path.c_str(), false)) {
      SW_TRACE(1, "Replay %.80s does not open for reading; not deleted", path.c_str());
      return -1;
    }
  }
  if (!DeleteFileForced(path.c_str())) {
    SW_TRACE(1, "Replay %.80s could not be deleted", path.c_str());
    return -1;
  }
  RefillList();
  return 0;
}

// ---- Rename ----

// The word is the select flag: the select button only clears the confirmation.
int32_t RenameRelease(AppButton& b) {
  if (b.word != 0) {
    gReplayOverwriteConfirmed = 0;
    return 0;
  }
  // The listed name is looked up again at each press, so the press after the confirmation page
  // works from the selection as it is then.
  const char* listed = SelectedReplay();
  if (!listed) return -1;
  char old_escaped[kReplayPathBytes];
  std::string old_path;
  if (!EscapeWhole(listed, old_escaped, sizeof old_escaped, "name") || !PathOfEscaped(old_escaped, &old_path))
    return -1;

  // Changes the shared text in place, so the cleaned name stays there even if the rename fails
  // later.
  SanitizeFileName(gFrontEndTexts.replayNewName);
  char new_escaped[kReplayNewNameBytes];
  std::string new_path;
  if (!EscapeWhole(gFrontEndTexts.replayNewName, new_escaped, sizeof new_escaped, "new name") ||
      !PathOfEscaped(new_escaped, &new_path))
    return -1;

  // The folder matches names without regard to case: these are one file.
  if (AsciiEqualNoCase(old_escaped, new_escaped)) return 0;

  const std::string from = Disk(old_path), to = Disk(new_path);
  if (from.empty() || to.empty()) return -1;
  // The first press onto an existing name sets the flag, opens the confirmation page and returns
  // -1. The next press finds the flag set and goes on to the rename.
  if (plat::PathExists(to.c_str()) && !gReplayOverwriteConfirmed) {
    gReplayOverwriteConfirmed = 1;
    GotoFrontEndPage("REPLAY OVERWRITE CONFIRM");
    return -1;
  }
  // A confirmation covers this one rename: the next existing name is asked about again.
  gReplayOverwriteConfirmed = 0;
  // Over the target in one step: a failed rename leaves both replays as they were.
  if (!plat::RenameFile(from.c_str(), to.c_str())) {
    SW_TRACE(1, "Replay %.80s could not be renamed to %.80s", old_path.c_str(), new_path.c_str());
    return -1;
  }
  RefillList();
  return 0;
}

// ---- Playback controls ----

bool ClipKeysHeld() {
  // Without a keyboard device no key is asked for. Both keys must be on the same side: left Ctrl
  // with right Shift does not count.
  if (!gHWInput.keyboard.device.device) return false;
  return (gHWInput.KeyHeld(kLeftCtrl) && gHWInput.KeyHeld(kLeftShift)) ||
         (gHWInput.KeyHeld(kRightCtrl) && gHWInput.KeyHeld(kRightShift));
}

// A clip never replaces a replay: the number moves on past names in use.
void SaveNextClip() {
  // The counter starts at 0 in each run, so clips from earlier runs are stepped over by the
  // existence test. With the counter at 3 and "clip4" on disk, the clip becomes "clip5".
  for (int32_t n = gReplayClipCounter + 1; n <= kMaxClipNumber; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "clip%d", static_cast<int>(n));
    std::string path;
    // Gives up instead of trying the next number: a folder path too long for this name is too long
    // for the later ones too, and each attempt would log a line.
    if (!ReplayPathOf(name, &path)) return;
    const std::string disk = Disk(path);
    if (disk.empty() || plat::PathExists(disk.c_str())) continue;
    gReplayClipCounter = n;
    race::NoteStep("ReplayManager::SaveClip", n);
    gReplayManager.SaveClip(name);
    return;
  }
  SW_TRACE(1, "Replay clip not saved: every name up to clip%d is in use", static_cast<int>(kMaxClipNumber));
}

void StopAllAudio() {
  race::NoteStep("Sound::StopAllAudio");
  gSound.StopAllAudio();
}

// The word is the control's type index.
int32_t ControlRelease(AppButton& b) {
  // Read before the switch because controls 101 and 104 are toggles: 101 goes from 3 to 2 and from
  // anything else to 3, 104 likewise between 7 and 8.
  const int32_t current = gReplayManager.GetControl();
  switch (static_cast<int32_t>(b.word)) {
    case 98:
      race::NoteStep("CameraManager::CycleTarget", 1);
      gCameraManager.CycleTarget(1);
      break;
    case 100:
      gReplayManager.SetControl(ReplayManager::kBegin);
      StopAllAudio();
      break;
    case 101: gReplayManager.SetControl(current == 3 ? 2 : 3); break;
    case 102:
      gReplayManager.SetControl(ReplayManager::kStop);
      StopAllAudio();
      break;
    case 103: gReplayManager.SetControl(ReplayManager::kPlay); break;
    case 104: gReplayManager.SetControl(current == 7 ? 8 : 7); break;
    case 105:
      gReplayManager.SetControl(ReplayManager::kEnd);
      StopAllAudio();
      break;
    case 106: gReplayManager.SetControl(ReplayManager::kDropBookmark); break;
    case 107: gReplayManager.SetControl(ReplayManager::kRemoveBookmark); break;
    case 108: gReplayManager.SetControl(ReplayManager::kRemoveAllBookmarks); break;
    case 109: gReplayManager.SetControl(kSaveBookmarks); break;
    case 110:
      // One button with two uses: with Ctrl and Shift held it saves a clip, otherwise it goes to
      // the next bookmark.
      if (ClipKeysHeld()) SaveNextClip();
      else gReplayManager.SetControl(ReplayManager::kNextBookmark);
      break;
    case 111: gReplayManager.SetControl(ReplayManager::kPreviousBookmark); break;
    default: break;  // 97 and 99
  }
  return -1;
}

}  // namespace

bool ReplayPathOf(const char* listed_name, std::string* path) {
  if (!listed_name || !path) return false;
  char escaped[kReplayPathBytes];
  // The escaping must succeed first, since PathOfEscaped reads its result.
  return EscapeWhole(listed_name, escaped, sizeof escaped, "name") && PathOfEscaped(escaped, path);
}

void ResetReplayButtonsForTest() {
  gReplayOverwriteConfirmed = 0;
  gReplayClipCounter = 0;
}

void RegisterReplayButtonTypes() {
  // The rows are registered by address, so they are static and outlive this call.
  static const AppButtonRow kPlay{.releaseHook = PlayRelease, .updateEnabled = NeedsSelectedReplay};
  static const AppButtonRow kToDelete{.updateEnabled = NeedsSelectedReplay};
  static const AppButtonRow kDelete{.releaseHook = DeleteRelease, .updateEnabled = NeedsSelectedReplay};
  // Select and confirm share one release hook; the word of 1 here, against the default on the
  // confirm row, tells them apart.
  static const AppButtonRow kRenameSelect{
      .releaseHook = RenameRelease, .updateEnabled = NeedsSelectedReplay, .word = 1};
  static const AppButtonRow kRenameConfirm{.releaseHook = RenameRelease, .updateEnabled = NeedsSelectionAndNewName};
  // One row per control, 111 - 97 + 1 = 15. The array is not const because the loop below fills in
  // the words.
  static AppButtonRow controls[kLastControlType - kFirstControlType + 1];
  RegisterAppButtonType(FindGizmoType("APP_Button_PlayReplay"), &kPlay);
  RegisterAppButtonType(FindGizmoType("APP_Button_ToDeleteReplay"), &kToDelete);
  RegisterAppButtonType(FindGizmoType("APP_Button_DeleteReplay"), &kDelete);
  RegisterAppButtonType(FindGizmoType("APP_Button_ReplayRenameSelect"), &kRenameSelect);
  RegisterAppButtonType(FindGizmoType("APP_Button_ReplayRenameConfirm"), &kRenameConfirm);
  for (int32_t t = kFirstControlType; t <= kLastControlType; ++t) {
    AppButtonRow& row = controls[t - kFirstControlType];
    row.releaseHook = ControlRelease;
    // Type 97 uses row 0 and type 111 row 14. The word carries the type itself, which is what
    // ControlRelease switches on.
    row.word = static_cast<uint32_t>(t);
    RegisterAppButtonType(t, &row);
  }
}
