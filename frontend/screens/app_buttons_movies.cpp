// The movie buttons: one movie named by the button, or every movie of the movie
// folder in name order. Names from the screen file stay inside the movie folder,
// and the folder's list is capped.
#include <string>
#include <vector>

#include "common/file_name_confined.h"
#include "common/trace.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "platform/fs.h"
#include "shell/config.h"
#include "shell/hwinput.h"

namespace {

constexpr size_t kMaxMovies = 256;

int32_t FullScreenBinkPress(AppButton& b) {
  const char* name = b.captions[1].CStr();
  if (!*name || !IsConfinedFileName(name)) {
    SW_TRACE(1, "Movie name refused: \"%.200s\" is not a file in the movie folder", name);
    return 0;
  }
  PlayFrontEndMovie((std::string(gConfig.movieDir.CStr()) + name).c_str());
  return 0;
}

bool IsMovieName(const std::string& name) {
  return name.size() > 4 && plat::CompareNoCase(name.c_str() + name.size() - 4, ".bik") == 0;
}

int32_t InTheGameInit(AppButton& b) {
  b.movies.clear();
  const std::string folder = gConfig.movieDir.CStr();
  std::vector<plat::DirEntry> entries;
  if (!plat::ListDir(folder.c_str(), entries)) return 0;  // listed by name already
  for (const plat::DirEntry& e : entries) {
    if (e.is_dir || !IsMovieName(e.name)) continue;
    if (b.movies.size() == kMaxMovies) {
      SW_TRACE(1, "Movie folder %.200s holds more than %zu movies; the rest are left out", folder.c_str(), kMaxMovies);
      break;
    }
    b.movies.push_back(folder + e.name);
  }
  return 0;
}

int32_t InTheGamePress(AppButton& b) {
  b.word = 1;
  return 0;
}

bool AnyKeyHeld() {
  for (uint8_t s : gHWInput.keyboard.keyState)
    if (s & Keyboard::kHeld) return true;
  return false;
}

void InTheGameUpdate(AppButton& b) {
  if (b.word == 0) return;
  for (const std::string& movie : b.movies) {
    if (PlayFrontEndMovie(movie.c_str()) != 0) continue;  // not opened: the next one
    gHWInput.PollDevices(0.0f);
    if (AnyKeyHeld()) break;
  }
  b.word = 0;
}

constexpr AppButtonRow kFullScreenBink{.pressHook = FullScreenBinkPress};
constexpr AppButtonRow kInTheGame{.init = InTheGameInit, .pressHook = InTheGamePress, .updateEnabled = InTheGameUpdate};

}  // namespace

void RegisterAppMovieButtonTypes() {
  RegisterAppButtonType(FindGizmoType("APP_Button_FullScreenBink"), &kFullScreenBink);
  RegisterAppButtonType(FindGizmoType("APP_Button_InTheGame"), &kInTheGame);
}
