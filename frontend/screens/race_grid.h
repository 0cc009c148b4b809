// The race grid: the running order of the field on the monitor pages, one row per
// car (place, number, driver, best lap, speeds, laps led, laps, race laps, or the
// players' status on the host's grid), each car's icon beside its row, retired
// and disqualified cars in the grey font. A right press opens a car's lap
// history. The grid also finishes the current session by simulation, drawing
// every step. Unique gizmos 6 to 9 are of this class.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/screens/vehicle_icon_select_box.h"

class VehicleSlot;

class RaceGridSelectBox : public VehicleIconSelectBox {
 public:
  static constexpr int32_t kMaxPlaces = 48;
  static constexpr const char* kGreyFont = "FTCH14GRY.BMP";
  // Qualifying and the race run until the simulator ends them.
  static constexpr float kOpenSessionLimit_s = 1e9f;
  // A session simulated in 45-s steps is over long before this.
  static constexpr int32_t kMaxSimulationSteps = 100000;

  // One row as the grid builds it: the text, the font text, the data text (the
  // slot id) and the active-list index of the car.
  struct Row {
    std::string text, font, data;
    int32_t activeIndex = -1;
  };

  RaceGridSelectBox(bool host_layout, bool selectable);

  int32_t Update() override;
  void OnPageEnter() override;
  int32_t OnRightPress() override;

  // With `check`, nothing changes while the rows match the field; else (or on a
  // difference) the rows are built again.
  void Fill(bool check);
  // The simulation runs on the second update from now, after the page is drawn.
  void ScheduleSimulation() { simulationCountdown = 2; }
  // Runs the rest of the session through a fresh simulator, a front-end frame a
  // step; a request while one runs is ignored.
  void SimulateRest();
  static bool SimulationRunning();

  // The rows the grid shows now, in place order; `player_row` the local player's
  // row or -1.
  std::vector<Row> GridRows(int32_t* player_row) const;
  // A car's lap history; `best_row` the row of its best lap or -1.
  static std::vector<Row> DetailRows(const VehicleSlot& car, int32_t* best_row);
  std::string GridRowText(const VehicleSlot& car) const;
  static const char* GridRowFont(const VehicleSlot& car);
  // The track's length in miles: the first word of the season race's "Length"
  // key when it holds a positive number, else the lap length in metres
  // converted; 0 when neither is known.
  static double TrackMiles();
  // The simulator's end time for the current session, from its start.
  static float SimulationTimeLimit();

  uint8_t hostLayout = 0;
  bool fullColumns = true;
  int32_t simulationCountdown = 0;
  int32_t detailCar = -1;
  uint8_t rebuildIcons = 0;
  uint8_t followPlayer = 0;

 private:
  bool RowsMatch(const std::vector<Row>& rows) const;
  void SetRows(const std::vector<Row>& rows);
  void UpdateDetail();
  void FollowPlayer(int32_t player_row);

  static bool simulating_;
};

// Binds unique gizmos 6 to 9.
void RegisterRaceGridTypes();
