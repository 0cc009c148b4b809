/*
 * Supplies the hooks that act on setup files when a garage button is clicked, entered or given a
 * dragged file row, and binds them to gizmo type names. A click takes its path from the file
 * list's selected row and a drop takes it from the dragged row's text; both then share the same
 * load, delete or default step. Saving works from gFrontEndTexts.garageSaveFile instead. A release
 * hook returns 0 to let the screen's own RELEASE actions go on and -1 to cancel them, so the hooks
 * that change page themselves return -1.
 */
#include "frontend/screens/garage_buttons.h"

#include <cstring>
#include <string>

#include "common/data_file.h"
#include "common/path_parts.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "frontend/input_box.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/garage_file_lists.h"
#include "frontend/screens/gizmo_types.h"
#include "platform/fs.h"
#include "race/dynman.h"
#include "race/garage.h"
#include "race/vehicle_setup.h"
#include "race/vehicle_slot.h"
#include "vehicle/telemetry.h"

namespace {

// The save-name box's number in kGizmoTypeNames, which is also the number GetUniqueGizmo expects.
constexpr int32_t kSaveFileInput = 0;

bool IsSetupDrag(AppButton&, const char* name) { return name && std::strcmp(name, kGarageFileDrag) == 0; }

// The dragged row's file, as a path in the browser's folder.
bool DroppedPath(const char* name, void* payload, std::string* path) {
  // The drag name is tested before the cast, because only a kGarageFileDrag payload is known to be
  // a row's text. The order of the tests also keeps a null payload away from ListedSetupPath.
  return name && std::strcmp(name, kGarageFileDrag) == 0 && payload &&
         ListedSetupPath(static_cast<const char*>(payload), path);
}

void NeedsSelectedFile(AppButton& b) { b.SetDisabled(HasSelectedSetupFile() ? 0 : 1); }

void LoadPath(const std::string& path) {
  // Nonzero means failure, which is only traced. The estimates are formatted again either way, so
  // they describe whatever setup is held afterwards.
  if (gAutoLoadList.LoadSetupFile(path.c_str(), true) != 0)
    SW_TRACE(1, "Setup file %.80s could not be loaded", path.c_str());
  gVehicleSetup.FormatSetupEstimates();
}

// The file is gone only when the delete worked: then its default goes and the lists refill.
bool DeletePath(const std::string& path) {
  if (!DeleteFileForced(path.c_str())) {
    SW_TRACE(1, "Setup file %.80s could not be deleted", path.c_str());
    return false;
  }
  gAutoLoadList.RemoveEntry(path.c_str());
  // The rescan moves the browser's scan count, and GarageFileList::Update refills its rows when it
  // sees that.
  gSetupBrowser.Refresh();
  return true;
}

// Writes the garage setup to the save-file name's path, rescans and shows the car manager.
void SaveTyped() {
  // An empty name would write a file named only ".svm".
  if (!gFrontEndTexts.garageSaveFile[0]) {
    SW_TRACE(1, "No setup name to save under");
    return;
  }
  char path[kSetupPathBytes];
  if (!BuildSetupFilePath(gFrontEndTexts.garageSaveFile, path, sizeof path)) return;
  // Nonzero means the write failed. Returning here skips the rescan and the page change, so the
  // player stays where the name was typed.
  if (gAutoLoadList.SaveSetupFile(path, true) != 0) {
    SW_TRACE(1, "Setup file %.80s could not be written", path);
    return;
  }
  gSetupBrowser.Refresh();
  ShowCarManagerPage();
}

int32_t LoadDefaultRelease(AppButton&) {
  gVehicleSetup.ResetToDefaults();
  return 0;
}

int32_t LoadRelease(AppButton&) {
  std::string path;
  // Fails without a selected row, or when the rows are older than the browser's last scan; -1 then
  // cancels the screen's actions.
  if (!SelectedSetupPath(&path)) return -1;
  LoadPath(path);
  return 0;
}

void LoadPageEnter(AppButton& b) {
  gVehicleSetup.FormatSetupEstimates();
  b.GenericButton::OnPageEnter();
}

bool LoadDrop(AppButton&, const char* name, void* payload, int32_t) {
  std::string path;
  if (!DroppedPath(name, payload, &path)) return false;
  LoadPath(path);
  return true;
}

int32_t LoadConfirmRelease(AppButton& b) {
  // Unsaved changes lead to the confirmation page instead of a load. LoadRelease does not make
  // this test itself, so the plain load button and a dropped file load at once.
  if (gVehicleSetup.changed) {
    GotoFrontEndPage("GARAGE_CONFIRM_LOSS CHANGES");
    return -1;
  }
  return LoadRelease(b);
}

void SaveEnabled(AppButton& b) { b.SetDisabled(gFrontEndTexts.garageSaveFile[0] ? 0 : 1); }

int32_t SaveRelease(AppButton&) {
  char path[kSetupPathBytes];
  // This path serves the existence test. SaveTyped builds it again from the same text, both here
  // and from SaveConfirmRelease, so the stored name decides the target at the moment of writing.
  if (!BuildSetupFilePath(gFrontEndTexts.garageSaveFile, path, sizeof path)) return -1;
  // The resolver finds a file whatever its letter case: "FAST" meets "fast.svm" here.
  if (plat::PathExists(path)) {
    MakeFileWritable(path);
    GotoFrontEndPage("GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION");
    return -1;
  }
  SaveTyped();
  return -1;
}

int32_t SaveConfirmRelease(AppButton&) {
  SaveTyped();
  return -1;
}

// A drop deletes the file at once, with no page in between, and counts as handled even when
// DeletePath fails.
bool ToDeleteDrop(AppButton&, const char* name, void* payload, int32_t) {
  std::string path;
  if (!DroppedPath(name, payload, &path)) return false;
  DeletePath(path);
  return true;
}

int32_t DeleteRelease(AppButton&) {
  std::string path;
  if (!SelectedSetupPath(&path)) return -1;
  // A failed delete cancels the screen's actions: nothing was deleted.
  return DeletePath(path) ? 0 : -1;
}

int32_t DefaultRelease(AppButton&) {
  std::string path;
  if (!SelectedSetupPath(&path)) return -1;
  gAutoLoadList.SetEntryForSession(path.c_str(), nullptr);
  return 0;
}

bool DefaultDrop(AppButton&, const char* name, void* payload, int32_t) {
  std::string path;
  if (!DroppedPath(name, payload, &path)) return false;
  gAutoLoadList.SetEntryForSession(path.c_str(), nullptr);
  return true;
}

int32_t MonitorRelease(AppButton&) {
  // Without a player slot there is nothing to restart, but the monitor page still opens.
  if (gDynMan.playerSlot) gDynMan.playerSlot->Restart(true);
  ShowModeMonitorPage();
  return -1;
}

void TelemetryPageEnter(AppButton& b) {
  // The qualified name runs GenericButton's version directly, without virtual dispatch. The
  // visibility is set after it, from the disabled state as it then stands: a disabled button is
  // hidden.
  b.GenericButton::OnPageEnter();
  b.Show(b.IsDisabled() == 0, false);
}

int32_t TelemetryRelease(AppButton&) {
  gTelemetry.LaunchViewer();
  return 0;
}

const AppButtonRow kLoadDefault{.releaseHook = LoadDefaultRelease};
const AppButtonRow kLoadSetup{.onPageEnter = LoadPageEnter,
                              .acceptsDrop = IsSetupDrag,
                              .onDrop = LoadDrop,
                              .releaseHook = LoadRelease,
                              .updateEnabled = NeedsSelectedFile};
const AppButtonRow kLoadSetupConfirm{.releaseHook = LoadConfirmRelease, .updateEnabled = NeedsSelectedFile};
const AppButtonRow kSaveSetup{.releaseHook = SaveRelease, .updateEnabled = SaveEnabled};
const AppButtonRow kSaveSetupConfirmation{.releaseHook = SaveConfirmRelease};
// There is no release hook here: only the drop deletes, and a click leaves the work to the
// screen's own actions.
const AppButtonRow kToDeleteSetup{.acceptsDrop = IsSetupDrag, .onDrop = ToDeleteDrop, .updateEnabled = NeedsSelectedFile};
const AppButtonRow kDeleteSetup{.releaseHook = DeleteRelease, .updateEnabled = NeedsSelectedFile};
const AppButtonRow kSetSetupAsDefault{.acceptsDrop = IsSetupDrag,
                                      .onDrop = DefaultDrop,
                                      .releaseHook = DefaultRelease,
                                      .updateEnabled = NeedsSelectedFile};
const AppButtonRow kNavigateToMonitor{.releaseHook = MonitorRelease};
const AppButtonRow kTelemetryToggle{.onPageEnter = TelemetryPageEnter, .releaseHook = TelemetryRelease};
const AppButtonRow kNoAction{};

// A click runs the screen's RELEASE actions; any other release fills the save-file
// name from the player's car's setup file and shows it in the name field.
class SaveNameButton : public AppButton {
 public:
  using AppButton::AppButton;
  int32_t OnRelease() override {
    // Zero means the release was taken as a click, so the stored name stays as it is.
    if (ReleaseAt(true) == 0) return 0;
    const VehicleSlot* slot = gDynMan.playerSlot;
    if (!slot) return -1;
    char name[kSetupPathBytes];
    // The path is unescaped first, then cut to its file name and stem: "Sets\fast.svm" becomes
    // "fast.svm" and then "fast".
    UnescapeFileName(slot->setupPath, name, sizeof name);
    const std::string stem = WithoutExtension(FileNamePart(name));
    // The stored text is written first and the box is filled from it, so both show the same name.
    // Without an app or a box, the stored text alone is set.
    SetFrontEndText(gFrontEndTexts.garageSaveFile, gTextDictionary.Translate(stem.c_str()));
    if (GameOptionsApp* app = FrontEndApp())
      if (auto* field = dynamic_cast<GenericInputBox*>(app->GetUniqueGizmo(kSaveFileInput)))
        field->SetText(gFrontEndTexts.garageSaveFile);
    return -1;
  }
};

}  // namespace

void RegisterGarageButtonTypes() {
  const struct {
    const char* type;
    const AppButtonRow* row;
  } kRows[] = {
      {"APP_Button_Garage_Enter", &kNoAction},
      {"APP_Button_Garage_LoadDefault", &kLoadDefault},
      {"APP_Button_Garage_LoadSetup", &kLoadSetup},
      {"APP_Button_Garage_LoadSetupConfirm", &kLoadSetupConfirm},
      {"APP_Button_Garage_SaveSetup", &kSaveSetup},
      {"APP_Button_Garage_SaveSetupConfirmation", &kSaveSetupConfirmation},
      {"APP_Button_Garage_ToDeleteSetup", &kToDeleteSetup},
      {"APP_Button_Garage_DeleteSetup", &kDeleteSetup},
      {"APP_Button_Garage_SetSetupAsDefault", &kSetSetupAsDefault},
      {"APP_Button_Garage_NavigateToMonitor", &kNavigateToMonitor},
      {"APP_Button_Garage_TelemetryToggle", &kTelemetryToggle},
  };
  // The table is local, but the rows it points to have static storage, so the pointers stay valid
  // after this function returns.
  for (const auto& r : kRows) RegisterAppButtonType(FindGizmoType(r.type), r.row);
  // This type needs its own class rather than a row, so it is registered as a range of one. An
  // unknown name would give -1, which RegisterGizmoTypes refuses.
  const int32_t save_name = FindGizmoType("APP_Button_Garage_NavigateToSaveGarageSetup");
  RegisterGizmoTypes(save_name, save_name,
                     [](const GizmoTypeEntry& e) -> BaseGizmo* { return new SaveNameButton(kNoAction, e); });
  RegisterGarageFileListTypes();
}
