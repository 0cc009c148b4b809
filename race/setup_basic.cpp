// The garage's four basic sliders (downforce, balance, ride, gearing): each sets a
// group of detailed settings for players who do not tune them one by one.
#include <algorithm>
#include <cmath>

#include "common/round_int.h"
#include "race/vehicle_setup.h"

// Maps 0 to the first index, 0.5 to the default and 1 to the last, in two straight pieces. With
// count 11 and default 4, 0.25 gives 2 and 0.75 gives 7.
void SetupSetting::SetFromFraction(double f) {
  if (count <= 0) {
    index = 0;
    return;
  }
  double x = defaultIndex;
  if (f < 0.5) x = 2 * f * defaultIndex;
  else if (f > 0.5) x = defaultIndex + (count - defaultIndex - 1) * (2 * f - 1);
  // Fractions may leave 0 to 1: downforce 1 with balance 1 asks 1.25 of the front wing.
  index = std::clamp(RoundToInt(x), 0, count - 1);
}

void VehicleSetup::SetBasicSlider(int32_t slider, float value) {
  if (slider < 0 || slider > 3) return;
  custom = 0;
  changed = 1;
  sliders[slider] = value;
  // All four groups are written again, so detailed changes to their settings are lost.
  ApplyBasicSetup();
}

void VehicleSetup::ApplyBasicSetup() {
  const double downforce = sliders[0], balance = sliders[1], ride = sliders[2];
  // Balance moves the front and rear wings in opposite directions: downforce 0.5 and balance 0.7
  // give 0.6 in front and 0.4 behind.
  const double front_wing = (balance - 0.5) * 0.5 + downforce;
  for (int32_t n : {27, 9, 10}) general[n].SetFromFraction(front_wing);
  // The direction follows the sign of step: at balance 1 the fraction is 0.425 for a positive
  // step, 0.575 otherwise.
  general[29].SetFromFraction(general[29].step > 0 ? 0.575 - balance * 0.15 : balance * 0.15 + 0.425);
  general[kRearWing].SetFromFraction((0.5 - balance) * 0.5 + downforce);
  general[31].SetFromFraction(balance);
  general[5].SetFromFraction((1 - balance + ride) * 0.5);
  general[6].SetFromFraction((ride + balance) * 0.5);
  for (auto& c : corner)
    for (int32_t j = kSpring; j <= kFastRebound; ++j) c[j].SetFromFraction(ride);
  ApplyBasicGearing(sliders[3]);
}

void VehicleSetup::ApplyBasicGearing(float gearing) {
  SetupSetting& fd = general[kFinalDrive];
  // The defaults go in first because GetGearRatio below must measure them; otherwise repeated
  // calls would scale an already scaled gearbox.
  fd.index = fd.defaultIndex;
  for (int32_t g = kGear1; g <= kGear7; ++g) general[g].index = general[g].defaultIndex;
  const int32_t gears = CountGears();
  if (gears == 0 || fd.count <= 0) return;
  double d[7];
  for (int32_t g = 0; g < gears; ++g) {
    d[g] = GetGearRatio(kGear1 + g);
    if (!(d[g] > 0)) return;  // nothing to scale from: the defaults stay
  }
  const int32_t top = gears - 1;
  const int32_t top_last = std::max(general[kGear1 + top].count - 1, 0);
  const double largest_first = gearTable.OverallRatio(0, 0);
  const double smallest_top = gearTable.OverallRatio(top_last, fd.count - 1);

  const double gr = gearing;
  double k;
  if (gr >= 0.5) {
    const double l = 2 * gr - 1;
    // The factor k is 1 at 0.5 and reaches the smallest top gear at 1. Below 0.5 it grows towards
    // the largest first gear: with d[0] = 12 and largest_first = 18, gearing 0.25 gives k = 1.25
    // and a first gear target of 15.
    k = 1 - l + l * smallest_top / d[top];
  } else {
    k = 2 * gr + largest_first / d[0] * (1 - 2 * gr);
  }
  double target[7];
  for (int32_t g = 0; g < gears; ++g) target[g] = k * d[g];

  // The final drive that comes closest to the targets with the widest gears.
  int32_t best = fd.defaultIndex;
  double best_short = INFINITY;
  for (int32_t i = 0; i < fd.count; ++i) {
    double shortfall = std::max(0.0, target[0] - gearTable.OverallRatio(0, i));
    shortfall = std::max(shortfall, gearTable.OverallRatio(top_last, i) - target[top]);
    // Equal shortfalls go to the final drive nearest the default.
    if (shortfall < best_short ||
        (shortfall == best_short && std::abs(i - fd.defaultIndex) < std::abs(best - fd.defaultIndex))) {
      best = i;
      best_short = shortfall;
    }
  }
  fd.index = best;

  int32_t previous = -1;
  for (int32_t g = 0; g < gears; ++g) {
    SetupSetting& s = general[kGear1 + g];
    int32_t nearest = 0;
    double nearest_gap = INFINITY;
    for (int32_t j = 0; j < s.count; ++j) {
      const double gap = std::abs(gearTable.OverallRatio(j, best) - target[g]);
      if (gap < nearest_gap) {
        nearest = j;
        nearest_gap = gap;
      }
    }
    // Each gear takes a later index than the one before while entries remain: a nearest of 12
    // after 12 becomes 13. At the end of the list the last entry repeats.
    if (g > 0 && nearest <= previous) nearest = previous + 1 < s.count ? previous + 1 : s.count - 1;
    s.index = std::max(nearest, 0);
    previous = s.index;
  }
}
