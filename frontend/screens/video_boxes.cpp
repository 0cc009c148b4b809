/*
 * Two spin boxes walk the engine's adapters and modes and put the choice in gConfig. Each keeps a
 * plain index that Step moves by one; Show then wraps it, looks the entry up and sets the text,
 * and writes the config only once a valid entry has been found. The boxes don't talk to each
 * other: the mode box compares its adapter with gVidMan's in Sync and shows the new adapter's
 * modes when they differ.
 */
#include "frontend/screens/video_boxes.h"

#include <cstdio>
#include <cstring>

#include "engine/device.h"
#include "engine/engine.h"
#include "engine/vidman.h"
#include "frontend/screens/gizmo_types.h"
#include "shell/config.h"

int32_t WrapVideoIndex(int32_t index, int32_t count) {
  if (count <= 0) return -1;
  // With 3 entries, a step on from 2 arrives as 3 and becomes 0, and a step back from 0 arrives as
  // -1 and becomes 2.
  if (index < 0) return count - 1;
  if (index >= count) return 0;
  return index;
}

namespace {

// A step of one in 64 bits: an index read from Config.ini may sit at either limit.
int32_t Stepped(int32_t index, int32_t direction) {
  const int64_t v = int64_t{index} + (direction == GenericSpinBox::kNext ? 1 : -1);
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace

// ---- Adapter ----

int32_t VideoDriverSpinBox::Init() {
  gVidMan.SelectDisplayDevice(gConfig.videoDriver);
  adapter = gConfig.videoDriver;
  Show();
  return 0;
}

void VideoDriverSpinBox::Step(int32_t direction) {
  adapter = Stepped(adapter, direction);
  Show();
}

void VideoDriverSpinBox::Show() {
  adapter = WrapVideoIndex(adapter, VornEngine::GetAdapterCount());
  const VornAdapter* a = adapter >= 0 ? VornEngine::GetAdapter(adapter) : nullptr;
  if (!a) {
    // Nothing to choose: VIDEODRIVER stays as configured.
    SetText("");
    return;
  }
  // The name may fill its array without a terminator, so the copy has one extra zeroed byte to end
  // it.
  char name[sizeof a->name + 1] = {};
  std::memcpy(name, a->name, strnlen(a->name, sizeof a->name));
  SetText(name);
  gConfig.videoDriver = adapter;
}

// ---- Mode ----

void VideoModeSpinBox::FormatMode(int32_t width, int32_t height, int32_t depth_code, char* out, size_t size) {
  const int32_t bits = depth_code == 5 || depth_code == 6 ? 16 : depth_code == 7 || depth_code == 8 ? 32 : depth_code;
  std::snprintf(out, size, "%-4d x %-4d %d bit", width, height, bits);
}

int32_t VideoModeSpinBox::Init() {
  gVidMan.SelectDisplayDevice(gConfig.videoDriver);
  adapter = gConfig.videoDriver;
  mode = gConfig.videoMode;
  Show();
  return 0;
}

int32_t VideoModeSpinBox::Sync() {
  if (gVidMan.adapterIndex != adapter) {
    adapter = gVidMan.adapterIndex;
    // The mode index is kept across the change and wrapped to the new adapter's count.
    Show();
  }
  return 0;
}

void VideoModeSpinBox::Step(int32_t direction) {
  mode = Stepped(mode, direction);
  Show();
}

void VideoModeSpinBox::Show() {
  adapter = WrapVideoIndex(adapter, VornEngine::GetAdapterCount());
  const VornAdapter* a = adapter >= 0 ? VornEngine::GetAdapter(adapter) : nullptr;
  const int32_t wrapped = WrapVideoIndex(mode, a ? a->GetModeCount() : 0);
  if (wrapped < 0) {
    // No mode to show: VIDEOMODE stays as configured.
    SetText("");
    return;
  }
  mode = wrapped;
  // result starts as a failure, so a GetMode that leaves it alone shows an empty text and
  // VIDEOMODE is not written.
  int w = 0, h = 0, depth = 0, result = -1;
  a->GetMode(mode, &w, &h, &depth, &result);
  if (result != 0) {
    SetText("");
    return;
  }
  char shown[64];
  FormatMode(w, h, depth, shown, sizeof shown);
  SetText(shown);
  gConfig.videoMode = mode;
}

void RegisterVideoBoxTypes() {
  RegisterGizmoTypes(495, 495, [](const GizmoTypeEntry&) { return new VideoDriverSpinBox(); });
  RegisterGizmoTypes(496, 496, [](const GizmoTypeEntry&) { return new VideoModeSpinBox(); });
}
