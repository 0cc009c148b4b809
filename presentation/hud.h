// Hud: the heads-up display over the 3-D view. (Stand-in until the HUD issue:
// the gauges' visibility and whether a gauge is selected are plain flags.)
#pragma once
#include <cstdint>

class Hud {
 public:
  void SetGaugesVisible(bool visible) { gaugesVisible_ = visible; }
  bool GaugesVisible() const { return gaugesVisible_; }
  bool GaugeSelected() const { return gaugeSelected_; }
  void SetGaugeSelectedForTest(bool selected) { gaugeSelected_ = selected; }
  void ResetForTest() { *this = Hud{}; }
  // On-screen display A builds the banners; until then the last request and a count.
  void SetBanner(int32_t banner) {
    bannerShown = banner;
    ++bannerCalls;
  }
  int32_t bannerShown = 0;
  int32_t bannerCalls = 0;

 private:
  bool gaugesVisible_ = true;
  bool gaugeSelected_ = false;
};

extern Hud gHud;
