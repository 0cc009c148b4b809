// The team and track statistics tables: select boxes whose rows are a label, a tab
// and a value from the vehicle list and the game database.
#pragma once
#include <cstdint>
#include <string>

#include "frontend/select_box.h"

// The team's figures and, when the game database has a record of the driver, the
// driver's. Follows the profile's "Display Driver Stats" and "Driver Name".
class TeamStats : public GenericSelectBox {
 public:
  TeamStats() { SetSelectable(0); }
  int32_t Init() override;
  int32_t Update() override;
  void Refresh();

 private:
  int32_t lastSwitch_ = -1;
  std::string lastName_;
  bool refreshed_ = false;
};

// The track's type, length, banking, capacity, record and race laps: the current
// track's, or with `career` the career's current race's.
class TrackStats : public GenericSelectBox {
 public:
  explicit TrackStats(bool career);
  int32_t Init() override;
  int32_t Update() override;
  void OnPageEnter() override { Refresh(); }
  void Refresh();

 private:
  bool career_;
};

void RegisterStatsTableTypes();
