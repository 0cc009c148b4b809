/*
 * Plays a recorded race back on a front end page: replay files are found and named, the track
 * scene is rendered into a rectangle of the page, and a slider turns its knob position into replay
 * time and back. The gizmos do not call each other. The slider works on gReplayManager, while the
 * picture draws what gDynMan, the camera manager and the track scene hold at that moment. They
 * come into being through the factories registered at the end of the code.
 */
#include "frontend/screens/replay_gizmos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/weather.h"
#include "common/data_file.h"
#include "common/file_finder.h"
#include "common/trace.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "frontend/screens/gizmo_types.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "presentation/onscreen.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/plrfile.h"

namespace {

void DrawCockpitGauges() {
  race::NoteStep("OnScreen::DrawCockpitGauges");
  gOnScreen.DrawCockpitGauges();
}

void StepCamera() {
  race::NoteStep("CameraManager::Update");
  gCameraManager.Update();
}

void DrawSky() {
  race::NoteStep("WeatherMan::DrawSky");
  gWeatherMan.DrawSky();
}

// Gives 0 for NaN and infinity. The clamp to a thousand million keeps the result inside 32 bits
// before the cast; halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int32_t RoundToInt(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9)));
}

}  // namespace

// ---- Replay file list ----

int32_t ReplayFileList::Update() {
  // The timer starts at 0, so the first update already fills the list. Later fills come once 3.5 s
  // of frame time are used up; the overshoot is not carried over.
  refreshTimer_s -= static_cast<float>(gVidMan.frameTime);
  if (refreshTimer_s <= 0.0f) {
    Fill();
    refreshTimer_s = kRefresh_s;
  }
  return 0;
}

void ReplayFileList::Fill() {
  const char* selected = GetSelectedText();
  // Copied before ClearRows, because the text may belong to a row that is about to go. The copy is
  // bounded to kKeptChars.
  const std::string kept = selected ? std::string(selected, strnlen(selected, kKeptChars)) : std::string();
  ClearRows();

  // The folder alone: rows keep bare names, and the buttons open the folder plus
  // the name, so a file of a sub-folder would be played or deleted beside it.
  FileFinder finder;
  finder.Search("*.Vcr", false, gConfig.replayDir.CStr(), false);
  finder.Sort(FileFinder::kNameAscending);
  int32_t listed = 0;
  for (bool more = finder.First(); more; more = finder.Next()) {
    const FileFindData* found = finder.GetFindData();
    if (!found || found->is_dir) continue;
    char name[kNameChars + 1];
    // A name cut to fit would name another file.
    if (!UnescapeFileName(found->name.c_str(), name, sizeof name)) {
      SW_TRACE(1, "Replay list: the name %.80s is too long and is not listed", found->name.c_str());
      continue;
    }
    // Cuts at the last dot only: "Heat.2.Vcr" is listed as "Heat.2". A file named just ".Vcr"
    // leaves an empty name and is skipped.
    if (char* dot = std::strrchr(name, '.')) *dot = '\0';
    if (!*name) continue;
    // Tested before adding, so a folder with exactly kMaxListed usable names is listed whole and
    // without the trace. Skipped files do not count.
    if (listed == kMaxListed) {
      SW_TRACE(1, "Replay list: only the first %d replays are listed", kMaxListed);
      break;
    }
    AddRow(name, nullptr, nullptr, nullptr, false);
    ++listed;
  }
  if (!kept.empty()) SelectRowByText(kept.c_str(), false);
}

// ---- Replay picture ----

int32_t ReplayDisplayPicture::Draw() {
  // Drawing needs a current vehicle whose control mode is not -1. Failing that, the first slot
  // that qualifies is made current; with none, nothing is drawn.
  VehicleSlot* current = gDynMan.currentSlot;
  if (!current || current->dynamics.controlMode == -1) {
    int32_t found = -1;
    for (int32_t i = 0; i < DynMan::kMaxActive && found < 0; ++i)
      if (gDynMan.slots[i].dynamics.controlMode != -1) found = i;
    if (found < 0) return 0;
    gDynMan.SetCurrentVehicle(found);
  }
  VornScene* scene = gVidMan.trackScene;
  VornView* view = scene ? scene->FindView("MAINVIEW") : nullptr;
  if (!view) return 0;

  if (gPlayerFile.GetSettingsType() != PlayerFile::kReplay) DrawCockpitGauges();
  StepCamera();
  DrawSky();

  // The view is borrowed: its field of view and mode are read before they are changed, so that
  // both can be put back after the rendering.
  const uint32_t mode = view->GetFovMode();
  float h = 0.0f, v = 0.0f;
  view->GetFieldOfView(&h, &v);
  // The viewport is given as fractions of the 800 x 600 layout: left 200 and right 600 give a
  // start of 0.25 and a width of 0.5. The differences are taken in 64 bits, so extreme edges
  // cannot overflow.
  view->SetViewport(static_cast<float>(left) / 800.0f, static_cast<float>(top) / 600.0f,
                    static_cast<float>(int64_t{right} - left) / 800.0f,
                    static_cast<float>(int64_t{bottom} - top) / 600.0f, false);
  view->SetFovMode(kFovMode);
  view->SetFieldOfView(h, v, kFovMode);
  VornEngine::RenderAllScenes();

  view->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, false);
  view->SetFovMode(mode);
  view->SetFieldOfView(h, v, mode);
  view->ApplyToDevice(kApplyFlags);
  // The device keeps the viewport the scene was drawn with: the page's other
  // gizmos would otherwise be clipped to the picture.
  gVornDevice.ApplyView(view);
  return 0;
}

bool ReplayDisplayPicture::HidesBackground() {
  // The rectangle's width is right - left, as everywhere in the front end.
  return int64_t{right} - left >= 800 && int64_t{bottom} - top >= 600;
}

// ---- Replay position slider ----

int32_t ReplayPositionSlider::FormatValue() {
  // With a start of 10 s, a length of 200 s and a time of 60 s the value is 0.25. The test on the
  // length avoids a division by zero and also turns a NaN length into 0.
  const float length = gReplayManager.GetLength();
  value = length > 0.0f ? (gReplayManager.GetTime() - gReplayManager.GetStartTime()) / length : 0.0f;
  return 0;
}

int32_t ReplayPositionSlider::Update() {
  FormatValue();
  return GenericSlider::Update();
}

// The reverse of FormatValue: a knob at 0.25 of a 200 s replay that starts at 10 s seeks to 60 s.
// The clamp keeps a knob dragged past either end within the replay.
int32_t ReplayPositionSlider::SeekToKnob() {
  const float fraction = std::clamp(GetFraction(), 0.0f, 1.0f);
  // A replay without length (or a broken one) seeks to its start.
  const float length = std::max(gReplayManager.GetLength(), 0.0f);
  gReplayManager.Seek(gReplayManager.GetStartTime() + length * fraction);
  return 0;
}

void ReplayPositionSlider::PaintOverlay() {
  const int32_t count = gReplayManager.GetBookmarkCount();
  const float start = gReplayManager.GetStartTime(), length = gReplayManager.GetLength();
  if (count <= 0 || !(length > 0.0f)) return;
  // Gizmo edges are in layout units and lines in screen pixels. On a 1600 x 1200 screen both
  // factors are 2.
  const double sx = ScreenWidth() / 800.0, sy = ScreenHeight() / 600.0;
  const int32_t track_left = GetLeft(), track_top = GetTop();
  const double width = std::max(TrackWidth(), 0);
  const double height = std::max(int64_t{GetBottom()} - track_top, int64_t{0});
  // A tick covers the middle 80 % of the track's height: a track from 100 to 120 gives 102 to 118
  // in layout units.
  int32_t y0 = RoundToInt((track_top + 0.1 * height) * sy);
  int32_t y1 = RoundToInt((track_top + 0.9 * height) * sy);
  // Every line stays inside the slider's own rectangle.
  const int32_t clip_left = RoundToInt(left * sx), clip_right = RoundToInt(right * sx);
  y0 = std::max(y0, RoundToInt(top * sy));
  y1 = std::min(y1, RoundToInt(bottom * sy));
  if (y1 < y0) return;
  std::vector<ScreenLineSegment> lines;
  for (int32_t i = 0; i < count; ++i) {
    const float t = gReplayManager.GetBookmarkTime(i);
    // A mark outside the replay's span (a trimmed or hostile file) has no place.
    if (!(t >= start && t <= start + length)) continue;
    const int32_t x = RoundToInt((track_left + (t - start) / length * width) * sx);
    // A mark is three columns one pixel wide, two black and one white to their right. Each is
    // clipped by itself, so a mark at the slider's edge loses only the columns that fall outside.
    const struct {
      int32_t x;
      uint32_t colour;
    } kLines[] = {{x - 1, kBlack}, {x, kBlack}, {x + 1, kWhite}};
    for (const auto& l : kLines) {
      if (l.x < clip_left || l.x > clip_right) continue;
      ScreenLineSegment s;
      s.x0 = s.x1 = static_cast<float>(l.x);
      s.y0 = static_cast<float>(y0);
      s.y1 = static_cast<float>(y1);
      s.colour = l.colour;
      lines.push_back(s);
    }
  }
  if (!lines.empty()) DrawScreenLines(lines.data(), static_cast<int>(lines.size()));
}

// Each type number is passed as both the first and the last of a range, which binds exactly one
// type per call.
void RegisterReplayGizmoTypes() {
  const int32_t list = FindGizmoType("APP_Unique_Selbox_ReplayFileList");
  RegisterGizmoTypes(list, list, [](const GizmoTypeEntry&) -> BaseGizmo* { return new ReplayFileList(); });
  const int32_t picture = FindGizmoType("APP_Picture_ReplayDisplay");
  RegisterGizmoTypes(picture, picture, [](const GizmoTypeEntry&) -> BaseGizmo* { return new ReplayDisplayPicture(); });
  const int32_t slider = FindGizmoType("APP_Slider_Replay_Position");
  RegisterGizmoTypes(slider, slider, [](const GizmoTypeEntry&) -> BaseGizmo* { return new ReplayPositionSlider(); });
}
