// The video page's adapter and mode boxes: they step through the engine's list of
// display adapters and the chosen adapter's modes, and write Config.ini's
// VIDEODRIVER and VIDEOMODE (in memory), which the next display set-up reads.
#pragma once
#include <cstdint>

#include "frontend/app_spin_box.h"

class VornAdapter;

// The index wrapped over count entries: below 0 to the last, at count or past it to
// the first; -1 when there is nothing to choose.
int32_t WrapVideoIndex(int32_t index, int32_t count);

// "VIDEODRIVER": the adapter's description.
class VideoDriverSpinBox : public AppSpinBox {
 public:
  VideoDriverSpinBox() { typeIndex = 495; }
  int32_t Init() override;
  void OnPageEnter() override {}
  void Step(int32_t direction) override;
  void RefreshText() override {}

  int32_t adapter = -1;

 private:
  void Show();
};

// "VIDEOMODE": width, height and colour depth of a mode of the box's adapter, which
// follows the video manager's selected adapter.
class VideoModeSpinBox : public AppSpinBox {
 public:
  VideoModeSpinBox() { typeIndex = 496; }
  int32_t Init() override;
  void OnPageEnter() override {}
  int32_t Sync() override;
  void Step(int32_t direction) override;
  void RefreshText() override {}

  // The text of a mode: "%-4d x %-4d %d bit", depth codes 5 and 6 as 16 bits, 7 and 8 as 32.
  static void FormatMode(int32_t width, int32_t height, int32_t depth_code, char* out, size_t size);

  int32_t adapter = -1;
  int32_t mode = -1;

 private:
  void Show();
};

void RegisterVideoBoxTypes();
