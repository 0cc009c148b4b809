// Hud: the heads-up display over the 3-D view. (Stand-in until the HUD issue:
// the gauges' visibility and whether a gauge is selected are plain flags.)
#pragma once
#include <cstdint>

#include "race/step_probe.h"

class Hud {
 public:
  void SetGaugesVisible(bool visible) { gaugesVisible_ = visible; }
  bool GaugesVisible() const { return gaugesVisible_; }
  bool GaugeSelected() const { return gaugeSelected_; }
  void SetGaugeSelectedForTest(bool selected) { gaugeSelected_ = selected; }
  void ResetForTest() { *this = Hud{}; }
  // On-screen display A draws the HUD here; until then the frame's call is noted.
  void Update() { race::NoteStep("Hud::Update"); }
  // On-screen display A builds the banners; until then the last request and a count.
  void SetBanner(int32_t banner) {
    bannerShown = banner;
    ++bannerCalls;
  }
  int32_t bannerShown = 0;
  int32_t bannerCalls = 0;
  // On-screen display A shows the popups (2 the pit-stop timer, 3 the player
  // finished, 4 the leader's lap notice); until then the request is kept and noted to
  // the race field's probe. 0 shown; 1 not, as on the dedicated server, which loads
  // no pop-up.
  int32_t ShowPopup(int32_t popup, bool immediate = false);
  // Pages the pop-up (the grid card's next cars), and takes the pop-up away.
  void StepPopup() {
    ++popupSteps;
    race::NoteStep("Hud::StepPopup");
  }
  void ClearPopup() {
    currentPopup = -1;
    race::NoteStep("Hud::ClearPopup");
  }
  int32_t currentPopup = 0;
  bool popupImmediate = false;
  int32_t popupSteps = 0;

 private:
  bool gaugesVisible_ = true;
  bool gaugeSelected_ = false;
};

extern Hud gHud;
