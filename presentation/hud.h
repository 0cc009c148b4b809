// Hud: the heads-up display over the 3-D view. (Stand-in until the HUD issue:
// the gauges' visibility and whether a gauge is selected are plain flags.)
#pragma once

class Hud {
 public:
  void SetGaugesVisible(bool visible) { gaugesVisible_ = visible; }
  bool GaugesVisible() const { return gaugesVisible_; }
  bool GaugeSelected() const { return gaugeSelected_; }
  void SetGaugeSelectedForTest(bool selected) { gaugeSelected_ = selected; }
  void ResetForTest() { *this = Hud{}; }

 private:
  bool gaugesVisible_ = true;
  bool gaugeSelected_ = false;
};

extern Hud gHud;
