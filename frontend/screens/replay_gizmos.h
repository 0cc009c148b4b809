// The replay page's gizmos: the list of replays in the replay folder (unique
// gizmo 14), the picture the playing replay is drawn into, and the position
// slider that seeks it and marks its bookmarks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frontend/generic_picture.h"
#include "frontend/select_box.h"
#include "frontend/slider.h"

// Replay names (escapes undone, the extension cut) of the replay folder's own
// files, in the byte order of their names; refilled every 3.5 s of frame time.
class ReplayFileList : public GenericSelectBox {
 public:
  static constexpr float kRefresh_s = 3.5f;
  static constexpr size_t kKeptChars = 63, kNameChars = 127;
  // A folder this full lists no more: the page refills it every few seconds.
  static constexpr int32_t kMaxListed = 4096;

  int32_t Update() override;
  // Also run by the replay buttons after a rename or delete. The row selected
  // before is selected again when its name is still there.
  void Fill();

  float refreshTimer_s = 0.0f;
};

// The playing replay drawn through the track scene's main view into the
// gizmo's rectangle.
class ReplayDisplayPicture : public GenericStaticPicture {
 public:
  static constexpr uint32_t kFovMode = 513;
  static constexpr uint32_t kApplyFlags = 14;

  int32_t Draw() override;
  // Full screen (800 x 600 layout units or more) hides the page background.
  bool HidesBackground() override;
  int32_t OnPress() override { return 0; }
  int32_t OnRightPress() override { return 0; }
};

// The replay's position: the knob follows the playback time; pressing or
// dragging seeks; each bookmark is a tick on the track.
class ReplayPositionSlider : public GenericSlider {
 public:
  static constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

  ReplayPositionSlider() : GenericSlider(0.0f, 1.0f) {}

  // The position before the knob is placed, so the knob shows this frame's time.
  int32_t Update() override;
  int32_t PressHook() override { return SeekToKnob(); }
  int32_t HoldHook() override { return SeekToKnob(); }
  void PaintOverlay() override;
  int32_t FormatValue() override;
  void* BoundVariable() override { return &value; }

  int32_t SeekToKnob();

  float value = 0.0f;
};


// Binds unique gizmo 14, the replay picture and the position slider.
void RegisterReplayGizmoTypes();
