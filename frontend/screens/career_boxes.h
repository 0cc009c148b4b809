// The career's spin boxes over the player's career data: the sponsor offers, the
// races already run, the season length, the current car, the research area and
// speed with its price, and the car list. Each shows "N.A." when there is nothing
// to show.
#pragma once
#include <cstdint>

#include "frontend/app_spin_box.h"

class CareerSpinBox : public AppSpinBox {
 public:
  enum Kind : int32_t {
    kPotentialSponsors,
    kPreviousRaces,
    kSeasonLength,
    kCurrentCar,
    kResearchType,
    kResearchCost,
    kCycleCars,
  };

  explicit CareerSpinBox(Kind kind_) : kind(kind_) {}

  void OnPageEnter() override;
  void Step(int32_t direction) override;
  void RefreshText() override;

  const Kind kind;
  // The offer or previous-race box's own position.
  int32_t index = 0;
};

void RegisterCareerBoxTypes();
