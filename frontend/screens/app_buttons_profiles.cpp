// The profile buttons: add and delete a profile, the first-run key press that
// leads to the add-profile popup, the locale-only button and the game-mode
// button. A profile's folder is deleted only when it is a real folder directly
// inside the save folder, named as its profile: a profile file found loose in the
// save folder, or deeper down, must never take the save folder or a sibling with it.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/file_finder.h"
#include "common/owned_string.h"
#include "common/path_parts.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "frontend/delete_folder_tree.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "platform/fs.h"
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

namespace {

constexpr const char* kPlaceholderName = "Player";
constexpr const char* kReservedName = "_createACar";
constexpr size_t kPath = 512;

bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && plat::CompareNoCase(text.c_str() + text.size() - n, tail) == 0;
}

// The profile names under the save folder, unescaped, without ".PLR".
std::vector<std::string> ProfileNames() {
  std::vector<std::string> names;
  FileFinder finder;
  finder.Search("*.PLR", true, gConfig.saveDir.CStr(), true);
  for (bool ok = finder.First(); ok; ok = finder.Next()) {
    const char* base = finder.GetBaseName();
    char plain[256];
    if (!base || !UnescapeFileName(base, plain, sizeof plain)) continue;
    std::string name(plain);
    if (!EndsWithNoCase(name, ".PLR")) continue;
    name.resize(name.size() - 4);
    names.push_back(std::move(name));
  }
  finder.Reset();
  return names;
}

int32_t CountProfiles() { return static_cast<int32_t>(ProfileNames().size()); }

// Paths resolve without letter case, so "ARLO" beside "Arlo" would be the same file.
bool IsProfileNameFree(const char* name) {
  const bool placeholder = gPlayerFile.newProfile[1] != 0;
  for (const std::string& taken : ProfileNames()) {
    if (placeholder && plat::CompareNoCase(taken.c_str(), kPlaceholderName) == 0) continue;
    if (plat::CompareNoCase(taken.c_str(), name) == 0) return false;
  }
  return true;
}

// Deletes save folder + `name` when that is a real folder directly inside the
// save folder; otherwise deletes nothing and says why. `name` is one escaped
// path component.
bool DeleteProfileFolder(const std::string& name, const char* why) {
  const std::string save = gConfig.saveDir.CStr();
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos) {
    SW_TRACE(1, "Profile folder not deleted (%s): \"%.200s\" is not a folder directly in the save folder", why,
             name.c_str());
    return false;
  }
  // The entry as the save folder lists it: a link, or a name the resolver would
  // take elsewhere, is refused.
  std::vector<plat::DirEntry> entries;
  const plat::DirEntry* found = nullptr;
  if (plat::ListDir(save.c_str(), entries))
    for (const plat::DirEntry& e : entries)
      if (plat::CompareNoCase(e.name.c_str(), name.c_str()) == 0) {
        found = &e;
        break;
      }
  const std::string folder = save + name;
  plat::DirEntry info;
  if (!found || !found->is_dir || found->is_link || !plat::GetFileInfo(folder.c_str(), info) || info.is_link ||
      info.device != found->device || info.inode != found->inode) {
    SW_TRACE(1, "Profile folder not deleted (%s): \"%.200s\" is not a real folder directly in the save folder", why,
             folder.c_str());
    return false;
  }
  if (!DeleteFolderTree(folder.c_str())) {
    SW_TRACE(1, "Profile folder \"%.200s\" could not be deleted whole", folder.c_str());
    return false;
  }
  return true;
}

// The current profile's folder, as a component of the save folder, when the
// profile file lies in a folder of its own name directly inside it; else "".
std::string CurrentProfileFolderName(std::string* shown) {
  char folder[kPath] = {}, file[kPath] = {};
  gPlayerFile.GetFolder(folder, sizeof folder);
  EscapePathWhole(gPlayerFile.GetFilePath(), file, sizeof file, nullptr);
  *shown = folder;
  const std::string save = gConfig.saveDir.CStr();
  std::string f(folder);
  if (f.size() <= save.size() + 1 || plat::CompareNoCase(f.substr(0, save.size()).c_str(), save.c_str()) != 0)
    return "";
  std::string inner = f.substr(save.size());
  if (inner.back() != '\\' && inner.back() != '/') return "";
  inner.pop_back();
  std::string stem = FileNamePart(file);
  if (!EndsWithNoCase(stem, ".PLR")) return "";
  stem.resize(stem.size() - 4);
  if (inner.find_first_of("\\/") != std::string::npos || plat::CompareNoCase(inner.c_str(), stem.c_str()) != 0)
    return "";
  return inner;
}

void ReinitAndRelease() {
  if (GameOptionsApp* app = FrontEndApp()) {
    app->InitAllGizmos();
    app->ReleaseGizmoResources();
  }
}

int32_t AddProfileRelease(AppButton&) {
  char name[FrontEndTexts::kNameChars + 3] = {};
  CopyCut(name, FrontEndTexts::kNameChars + 1, gFrontEndTexts.newProfileName);
  for (size_t n = std::strlen(name); n > 0 && name[n - 1] == ' '; --n) name[n - 1] = 0;
  if (plat::CompareNoCase(name, kReservedName) == 0) std::strcat(name, "_");
  SanitizeFileName(name);
  if (!name[0]) return -1;

  if (!IsProfileNameFree(name)) {
    CopyCut(gFrontEndTexts.message, sizeof gFrontEndTexts.message, gTextDictionary.Translate("Profile already exists"));
    GotoFrontEndPage("PROFILE EXISTS PAGE");
    return -1;
  }
  if (gPlayerFile.newProfile[1]) {
    DeleteProfileFolder(kPlaceholderName, "placeholder");
    gPlayerFile.newProfile[1] = 0;
  }
  int32_t result = -1;
  {
    auto made = std::make_unique<PlayerFile>();
    made->RegisterSettings();
    // Saving keeps a profile it could not write (a full disk must not end a
    // session), so a new profile counts only when its file is there.
    result = made->Create(name) == 0 && plat::IsRegularFile(made->GetFilePath()) ? 0 : -1;
  }
  if (result != 0) SW_TRACE(1, "Profile \"%s\" could not be created", name);
  gPlayerFile.LoadMostRecent();
  gPlayerFile.birthDate.Set(gFrontEndTexts.birthDate);
  gPlayerFile.homeTown.Set(gFrontEndTexts.homeTown);
  gPlayerFile.teamName.Set(gFrontEndTexts.teamName);
  if (GameOptionsApp* app = FrontEndApp()) app->InitAllGizmos();
  char folder[kPath] = {};
  gPlayerFile.GetFolder(folder, sizeof folder);
  const std::string icon = std::string(folder) + "ProfileIcon.bmp";
  const std::string fallback = std::string(gConfig.optionsFlagsDir.CStr()) + "ProfileIcon_DFT.bmp";
  if (folder[0] && plat::IsRegularFile(fallback.c_str()) && !plat::PathExists(icon.c_str()) &&
      !CopyFileBytes(fallback.c_str(), icon.c_str()))
    SW_TRACE(1, "Profile icon not copied to %.200s", icon.c_str());
  if (GameOptionsApp* app = FrontEndApp()) app->ReleaseGizmoResources();
  gSceneList.SelectByName(gPlayerFile.sceneDescription.Get());
  return result;
}

void AddProfileUpdate(AppButton& b) { b.SetDisabled(gFrontEndTexts.newProfileName[0] ? 0 : 1); }

int32_t DeleteProfileRelease(AppButton&) {
  std::string shown;
  const std::string name = CurrentProfileFolderName(&shown);
  if (name.empty())
    SW_TRACE(1, "Profile folder not deleted: \"%.200s\" is not a profile's own folder in the save folder",
             shown.c_str());
  else
    DeleteProfileFolder(name, "delete");
  int32_t result = 0;
  if (CountProfiles() > 0) {
    gPlayerFile.LoadMostRecent();
  } else {
    GotoFrontEndPage("POPUP_ADDPROFILE_FORCED");
    result = -1;
  }
  ReinitAndRelease();
  return result;
}

bool AnyKeyDown() {
  for (uint8_t s : gHWInput.keyboard.keyState)
    if (s & Keyboard::kHeld) return true;
  return false;
}

void KeyPressToClickUpdate(AppButton& b) {
  GameOptionsApp* app = FrontEndApp();
  if (!app) return;
  OptionsApp::InputSnapshot input;
  app->GetInputState(&input);
  const bool mouse = input.event == OptionsApp::kRelease || input.event == OptionsApp::kRightRelease ||
                     input.event == OptionsApp::kMiddleRelease;
  if (!gPlayerFile.quickEntryAndExit.value && !AnyKeyDown() && !mouse) return;
  if (gPlayerFile.newProfile[0]) {
    gPlayerFile.newProfile[0] = 0;
    app->GotoPage("POPUP_ADDPROFILE_FORCED", 1);
    app->ClickGizmo("ADD PROFILE FORCED");
  } else {
    b.RunReleaseActions();
  }
}

void AmericanOnlyCheck(AppButton& b) {
  const bool american = plat::CompareNoCase(gTextDictionary.Translate("__OSC_LOCALE_STRING"), "American") == 0;
  if (!american) b.Show(false, false);
}

int32_t AmericanOnlyInit(AppButton& b) {
  AmericanOnlyCheck(b);
  return 0;
}

void GameModeOnPageEnter(AppButton& b) {
  b.SetVisible(static_cast<uint32_t>(gPlayerFile.settingsType.value) == b.word ? 1 : 0);
}

constexpr AppButtonRow kAddProfile{.releaseHook = AddProfileRelease, .updateEnabled = AddProfileUpdate};
constexpr AppButtonRow kDeleteProfile{.releaseHook = DeleteProfileRelease};
constexpr AppButtonRow kKeyPressToClick{.updateEnabled = KeyPressToClickUpdate};
constexpr AppButtonRow kAmericanOnly{.init = AmericanOnlyInit, .updateEnabled = AmericanOnlyCheck};
constexpr AppButtonRow kGameMode{.onPageEnter = GameModeOnPageEnter, .word = 4};

}  // namespace

void RegisterAppProfileButtonTypes() {
  RegisterAppButtonType(FindGizmoType("APP_Button_AddProfile"), &kAddProfile);
  RegisterAppButtonType(FindGizmoType("APP_Button_DeleteProfile"), &kDeleteProfile);
  RegisterAppButtonType(FindGizmoType("APP_Button_KeyPressToClick"), &kKeyPressToClick);
  RegisterAppButtonType(FindGizmoType("APP_Button_AmericanOnly"), &kAmericanOnly);
  RegisterAppButtonType(FindGizmoType("APP_Button_CH_GameMode"), &kGameMode);
}
