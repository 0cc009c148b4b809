// The championship's standings boxes (unique gizmos 16 to 19): the drivers' or
// the teams' points of the current season, most points first, under a header
// row; the player's row in red. The ceremony after a race fills them.
#pragma once
#include <cstdint>

#include "frontend/select_box.h"

class SeasonStandingsList : public GenericSelectBox {
 public:
  static constexpr int32_t kTeams = 0, kDrivers = 1;
  static constexpr const char* kPlayerFont = "FTCH14RED.BMP";
  static constexpr const char* kHeaderFont = "FTCH14BLK.BMP";

  explicit SeasonStandingsList(int32_t mode = kDrivers) : standingsMode(mode) {}

  int32_t Init() override;
  // The rows of the current season in `mode` (kTeams or kDrivers), built afresh.
  void FillSeasonStandings(int32_t mode);

  int32_t standingsMode;
};

// The ceremony's call: a standings box (any other gizmo or null is left alone)
// filled with the drivers' or the teams' standings.
void FillSeasonStandings(BaseGizmo* box, bool drivers);

// Binds unique gizmos 16 to 19.
void RegisterSeasonStandingsTypes();
