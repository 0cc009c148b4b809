// The HUD's widgets: the pop-ups (grid card, event title, pit-stop timer, standings
// ticker), the banners shown with the cinema bars and the dashboard gauge. Positions
// are virtual units of the 1280 x 1024 HUD screen unless said otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "presentation/gauge_dial.h"
#include "presentation/hud.h"
#include "presentation/util.h"

// The race clock's step of this frame (0 while paused).
float HudClockStep();
// The viewed car's driver in upper case, cut to the buffer.
void UpperShortName(const char* name, char* out, size_t size);

class GridCardWidget : public HudWidget {
 public:
  GridCardWidget() : HudWidget(2) {}
  int32_t Draw() override;
  int32_t Load() override;
  void Release() override { header.Release(); }
  void Start() override { page = steps = 0; }
  int32_t Step() override;
  int32_t page = 0, steps = 0;
  Sprite header;

 private:
  void DrawCar(int32_t position, int32_t x, int32_t y);
};

class EventTitleWidget : public HudWidget {
 public:
  EventTitleWidget() : HudWidget(1) {}
  int32_t Draw() override;
  void Start() override { countdown = 10.0f; }
  float countdown = 0.0f;
};

class PitStopTimerWidget : public HudWidget {
 public:
  PitStopTimerWidget() : HudWidget(0) {}
  int32_t Draw() override;
  int32_t Load() override;
  void Release() override { panel.Release(); }
  void Start() override;
  int32_t Step() override { return 1; }
  int32_t slot = -1;
  float grace = 0.0f;
  Sprite panel;
};

class StandingsTickerWidget : public HudWidget {
 public:
  static constexpr int32_t kCars = 48, kFlags = 7;
  StandingsTickerWidget() : HudWidget(1) {}
  int32_t Draw() override;
  int32_t Load() override;
  void Release() override;
  void Start() override;
  // The gap text of a row: the leader's laps, "+s.sss", "+m:ss.sss", laps down or "--".
  static void GapText(bool leads, float gap, int32_t laps_down, int32_t leader_laps, char* out, size_t size);

  float gaps[kCars] = {};
  float total = 0.0f, pageTime = 0.0f, pageCountdown = 0.0f;
  int32_t page = 0, perPage = 3, leaderLaps = 0;
  bool lastPage = false, iconPending = false;
  Sprite flags[kFlags];
  Sprite playerIcon;

 private:
  void DrawHeader();
};

// "INSTANT REPLAY" over the cinema bars, with the replay's progress rule.
class ReplayBannerWidget : public HudWidget {
 public:
  ReplayBannerWidget() : HudWidget(0) {}
  int32_t Draw() override;
  const char* title = "INSTANT REPLAY";
  const char* subtitle = "";
};

class DemoBannerWidget : public ReplayBannerWidget {
 public:
  int32_t Draw() override {
    title = "DEMO MODE - Press 'ESC' to exit";
    return ReplayBannerWidget::Draw();
  }
};

class DashboardGaugeWidget : public HudWidget {
 public:
  enum Dial : int32_t { kTach, kFuelPressure, kWaterTemp, kOilPressure, kOilTemp, kDials };
  DashboardGaugeWidget() : HudWidget(0) {}
  int32_t Draw() override;
  int32_t Load() override;
  void Release() override;
  GaugeDial dials[kDials];
  NamedSprite readout;
};
