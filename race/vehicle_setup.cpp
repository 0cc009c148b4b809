/*
 * Keeps a car's setup as indexes into ranges of values and holds those indexes to the rules that
 * tie them together. A change made through SetCornerSetting or SetGeneralSetting is clamped and
 * then passed through ApplyTrackLimits, which orders gears, pairs dampers and, when `rules` is 1,
 * applies the season's limits, so the stored index may differ from the one asked for. `changed`
 * and `custom` record what was altered. Gear ratios come from gearTable, which must be filled and
 * applied first, as an empty table gives ratio 0.
 */
#include "race/vehicle_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/config_line.h"
#include "platform/fs.h"
#include "shell/game.h"
#include "shell/scene_list.h"

VehicleSetup gVehicleSetup;

namespace {

// An empty range gives 0 and a high index the last entry: 9 in a range of 5 becomes 4.
int32_t ClampIndex(int32_t index, int32_t count) {
  if (count <= 0 || index < 0) return 0;
  return index > count - 1 ? count - 1 : index;
}

// A season limit of the current track as a number; false when the key is missing.
bool SeasonLimit(const char* key, double& out) {
  // Text that does not start with a number counts as missing, and `out` then keeps its old value.
  char text[64];
  if (ReadSeasonRaceKey(text, sizeof text, key, nullptr) != 0) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return false;
  out = v;
  return true;
}

// A missing key answers false, so SeasonLimits then uses its rules for other tracks.
bool IsRoadCourseTrack() {
  char text[64];
  return ReadSeasonRaceKey(text, sizeof text, "Track Type", nullptr) == 0 && AsciiEqualNoCase(text, "Road Course");
}

constexpr double kMinRearRideHeight = 0.1523746;

}  // namespace

// ---- SetupSetting ----

void SetupSetting::ClampIndex() { index = ::ClampIndex(index, count); }

// The range is read first because the index must be clamped to the new count. The result tells
// only whether the setting key was found; the range may have changed even when it is false.
bool SetupSetting::Read(ConfigLine& cl, const char* range_key, const char* setting_key, double scale) {
  double r[3];
  if (range_key && cl.ReadDoubles(range_key, &r[0], &r[1], &r[2])) {
    min = r[0] * scale;
    step = r[1] * scale;
    // Limited before the conversion, so a huge or NaN count is never cast.
    double c = std::trunc(r[2]);
    if (!(c >= 0)) c = 0;
    if (c > kMaxCount) c = kMaxCount;
    count = static_cast<int32_t>(c);
    // The setting key may be absent, so the index already held must fit the new count as well.
    ClampIndex();
  }
  int32_t i = 0;
  if (!cl.ReadInts(setting_key, &i)) return false;
  // The :: is needed because the member of the same name hides the free function.
  index = ::ClampIndex(i, count);
  return true;
}

// ---- GearTable ----

double GearTable::FinalRatio(int32_t f) const {
  // Second tooth count over first, times the same for the bevel: a 12/48 pair and a 20/25 bevel
  // give 4 * 1.25 = 5.
  if (f < 0 || f >= FinalCount()) return 0;
  const GearPair& p = finals[static_cast<size_t>(f)];
  if (p.first <= 0 || bevel.first <= 0) return 0;
  return static_cast<double>(p.second) / p.first * (static_cast<double>(bevel.second) / bevel.first);
}

// The gear's ratio times the final drive's, so a 20/50 gear with a final ratio of 5 gives 12.5. A
// bad index or tooth count in either part makes the result 0.
double GearTable::OverallRatio(int32_t g, int32_t f) const {
  if (g < 0 || g >= GearCount()) return 0;
  const GearPair& p = gears[static_cast<size_t>(g)];
  if (p.first <= 0) return 0;
  return static_cast<double>(p.second) / p.first * FinalRatio(f);
}

// The bevel pair is kept, so a gear file without a BEVEL line goes on with the one already set.
void GearTable::Clear() {
  gears.clear();
  finals.clear();
}

// ---- VehicleSetup ----

VehicleSetup::VehicleSetup() {
  ResetReadouts();
  FillUnitNames(false);
}

void VehicleSetup::ResetReadouts() {
  waterTemp_k = oilTemp_k = 293.16f;
  for (int w = 0; w < 4; ++w) {
    brakeTemp_k[w] = 293.16f;
    brakeThickness_m[w] = 0;
    tirePressure_kpa[w] = 155;
    for (float& t : tireTemp_k[w]) t = 293.16f;
  }
}

// Fixes the present indexes as the ones ResetToDefaults returns to.
void VehicleSetup::StoreDefaults() {
  for (auto& c : corner)
    for (auto& s : c) s.defaultIndex = s.index;
  for (auto& s : general) s.defaultIndex = s.index;
}

// Indexes go back as stored, with no pass through ApplyTrackLimits, and `custom` keeps its value.
void VehicleSetup::ResetToDefaults() {
  for (auto& c : corner)
    for (auto& s : c) s.index = s.defaultIndex;
  for (auto& s : general) s.index = s.defaultIndex;
  for (float& s : sliders) s = 0.5f;
  changed = 1;
}

// Returns the index from before the change, not the one now set; a bad corner or setting returns 0
// and changes nothing.
int32_t VehicleSetup::SetCornerSetting(int32_t c, int32_t j, int32_t index) {
  if (c < 0 || c >= kCorners || j < 0 || j >= kCornerSettings) return 0;
  SetupSetting& s = corner[c][j];
  const int32_t old = s.index;
  s.index = ClampIndex(index, s.count);
  ApplyTrackLimits(c, j);
  if (symmetric) {
    // c ^ 1 is the other side of the same axle: 0 and 1 at the front, 2 and 3 at the rear. It is
    // copied after the limits, so the partner gets the index that was really set, and only when
    // both ranges have equal counts.
    SetupSetting& m = corner[c ^ 1][j];
    if (m.count == s.count && m.index != s.index) {
      m.index = s.index;
      changed = 1;
      custom = 1;
    }
    // The copy can upset other rules: under `rules` 1, for one, the front right ride height is
    // worked out from the other three corners.
    ApplyTrackLimits(c, j);
  }
  // Compared after the limits, so a request they undo does not mark the setup as changed.
  if (s.index != old) {
    changed = 1;
    custom = 1;
  }
  return old;
}

int32_t VehicleSetup::SetGeneralSetting(int32_t n, int32_t index) {
  if (n < 0 || n >= kGeneralSettings) return 0;
  SetupSetting& s = general[n];
  const int32_t old = s.index;
  s.index = ClampIndex(index, s.count);
  ApplyTrackLimits(kGroupGeneral, n);
  if (s.index != old) {
    changed = 1;
    // Tyre compound, fuel and the pit stop entries can change without making the setup custom.
    if (n != kTireCompound && n != kFuel && (n < kNumPitstops || n > kPitstop3)) custom = 1;
  }
  return old;
}

// Tries the index on each side in a copy of the whole setup, so that the limits can act without
// touching this one. The setting is adjustable if either try ends on another index.
bool VehicleSetup::IsSettingAdjustable(int32_t group, int32_t n) const {
  if (group < 0 || group > kGroupGeneral || n < 0) return false;
  if (group == kGroupGeneral ? n >= kGeneralSettings : n >= kCornerSettings) return false;
  const int32_t start = group == kGroupGeneral ? general[n].index : corner[group][n].index;
  const int32_t count = group == kGroupGeneral ? general[n].count : corner[group][n].count;
  for (int32_t next : {start - 1, start + 1}) {
    if (next < 0 || next >= count) continue;
    VehicleSetup trial = *this;
    // Mirroring is switched off so that the partner corner plays no part in the trial.
    trial.symmetric = 0;
    if (group == kGroupGeneral) trial.SetGeneralSetting(n, next);
    else trial.SetCornerSetting(group, n, next);
    // Under `rules` 1 outside testing, for example, a full tank is put back to its last entry, so
    // fuel is reported as fixed.
    if (trial.Setting(group, n).index != start) return true;
  }
  return false;
}

// The table runs from the largest ratio down, so a higher gear needs a higher index. With gear 3
// at 10, asking 12 for gear 2 gives 9. The check against the gear below runs last and wins if both
// cannot hold.
void VehicleSetup::GearOrder(int32_t i) {
  SetupSetting* g = general;
  if (i < kGear7 && g[i + 1].available && g[i].index >= g[i + 1].index)
    g[i].index = std::max(g[i + 1].index - 1, 0);
  if (i > kGear1 && g[i - 1].index >= g[i].index)
    g[i].index = std::max(std::min(g[i - 1].index + 1, g[i].count - 1), 0);
}

// The fast damper's setting is the one right after its slow one. All pairs are checked on every
// call; the group and setting only decide which side gives way.
void VehicleSetup::DamperPairs(int32_t group, int32_t n) {
  struct Pair {
    SetupSetting* slow;
    SetupSetting* fast;
    bool slowIsTheChange;
  };
  Pair pairs[4 + kCorners * 2];
  int np = 0;
  for (int32_t s : {17, 19, 23, 25}) pairs[np++] = {&general[s], &general[s + 1], false};
  for (int32_t c = 0; c < kCorners; ++c)
    for (int32_t s : {kSlowBump, kSlowRebound}) pairs[np++] = {&corner[c][s], &corner[c][s + 1], group == c && n == s};
  for (int i = 0; i < np; ++i) {
    SetupSetting& slow = *pairs[i].slow;
    SetupSetting& fast = *pairs[i].fast;
    // Linked dampers copy the slow index to the fast one, which makes sense only for ranges of
    // equal length; otherwise the pair is left alone.
    if (applySlowToFastDampers) {
      if (slow.count == fast.count && fast.index != slow.index) {
        fast.index = slow.index;
        changed = 1;
        custom = 1;
      }
      continue;
    }
    // Each pass moves one index one step toward its end, so the loop ends.
    while (fast.Value() > slow.Value() * 1.0001) {
      // A fast value may not exceed its slow one, with 0.01% allowed for rounding. If the slow one
      // was just lowered, the fast one follows it down; in other cases the slow one is raised. The
      // end of a range stops the loop even if the pair is still out of order.
      if (pairs[i].slowIsTheChange) {
        if (fast.index <= 0) break;
        --fast.index;
      } else {
        if (slow.index >= slow.count - 1) break;
        ++slow.index;
      }
    }
  }
}

// A negative group or setting means a full pass over everything. Gears and dampers are checked
// under any rules, the season's limits only when `rules` is 1.
void VehicleSetup::ApplyTrackLimits(int32_t group, int32_t n) {
  const bool all = group < 0 || n < 0;
  if (!all && (group > kGroupGeneral || (group == kGroupGeneral ? n >= kGeneralSettings : n >= kCornerSettings)))
    return;
  if (all) {
    for (int32_t i = kGear1; i <= kGear7; ++i) GearOrder(i);
  } else if (group == kGroupGeneral && n >= kGear1 && n <= kGear7) {
    GearOrder(n);
  }
  DamperPairs(all ? -1 : group, all ? -1 : n);
  if (rules == 1) SeasonLimits(group, n, all);
}

void VehicleSetup::SeasonLimits(int32_t group, int32_t n, bool all) {
  const bool general_change = !all && group == kGroupGeneral;
  double limit = 0;
  if (all || (general_change && n == kRearWing)) {
    SetupSetting& s = general[kRearWing];
    // The limit itself is not allowed: with whole steps and a limit of 5, a value of 5 moves on to
    // 6, unless the range ends first.
    if (SeasonLimit("MinRearSpoilerAngle", limit))
      while (s.Value() <= limit && s.index < s.count - 1) ++s.index;
    if (SeasonLimit("MaxRearSpoilerAngle", limit))
      while (s.Value() >= limit && s.index > 0) --s.index;
  }
  if (SeasonLimit("MinRearSpring", limit)) {
    for (int32_t c : {2, 3}) {
      if (!all && !(group == c && n == kSpring)) continue;
      SetupSetting& s = corner[c][kSpring];
      while (s.Value() <= limit && s.index < s.count - 1) ++s.index;
    }
  }
  if ((all || (general_change && n == kCGRear)) && SeasonLimit("MaxRearWeight", limit)) {
    SetupSetting& s = general[kCGRear];
    while (s.Value() >= limit && s.index > 0) --s.index;
  }
  if (all || (general_change && n == kFuel)) {
    SetupSetting& s = general[kFuel];
    // Here the range is cut, not just the index: with steps of 1 from 0 and a limit of 100, the
    // last entry left is 99. One entry is kept, and the index must then be clamped to the shorter
    // range.
    if (SeasonLimit("MaxFuelCapacity", limit)) {
      while (s.count > 1 && s.ValueAt(s.count - 1) >= limit) --s.count;
      s.ClampIndex();
    }
    // Outside a testing session the tank is set to its fullest entry, whatever was asked.
    if (gGame.sessionType != kSessionTesting) s.index = std::max(s.count - 1, 0);
  }
  const bool ride_change = !all && group >= 0 && group < kCorners && n == kRideHeight;
  if (all || ride_change || (general_change && n == kTireCompound)) {
    const bool road = IsRoadCourseTrack();
    if (all || ride_change) {
      SetupSetting& rl = corner[2][kRideHeight];
      SetupSetting& rr = corner[3][kRideHeight];
      auto raise = [](SetupSetting& s) {
        while (s.Value() < kMinRearRideHeight && s.index < s.count - 1) ++s.index;
      };
      // On a road course one rear corner at the minimum is enough, so nothing happens unless both
      // are below it. Then the corner just changed is raised, or in a full pass the higher one,
      // which is nearer the minimum.
      if (road) {
        if (rl.Value() < kMinRearRideHeight && rr.Value() < kMinRearRideHeight) {
          if (ride_change && group == 2) raise(rl);
          else if (ride_change && group == 3) raise(rr);
          else raise(rl.Value() > rr.Value() ? rl : rr);
        }
      } else {
        raise(rr);
      }
    }
    if ((all || (general_change && n == kTireCompound)) && !road) general[kTireCompound].index = 0;
  }
  if (all || ride_change) {
    // Keeps the left-to-right difference equal at both ends: front left 0.10, rear left 0.16 and
    // rear right 0.17 put front right at 0.11. It must follow the rear corrections above, and it
    // overrides an index asked for the front right itself.
    const double target = corner[0][kRideHeight].Value() - corner[2][kRideHeight].Value() + corner[3][kRideHeight].Value();
    SetupSetting& fr = corner[1][kRideHeight];
    int32_t best = 0;
    double best_gap = HUGE_VAL;
    for (int32_t i = 0; i < fr.count; ++i) {
      const double gap = std::fabs(fr.ValueAt(i) - target);
      // The strict comparison keeps the lower index when two entries are equally near.
      if (gap < best_gap) {
        best_gap = gap;
        best = i;
      }
    }
    fr.index = best;
  }
}

void VehicleSetup::LoadGearFile(const char* path) {
  // Cleared before the file is opened, so a null or unreadable path ends with an empty table and
  // gear counts of 0.
  gearTable.Clear();
  FILE* f = path ? plat::OpenFile(path, "r") : nullptr;  // plain text only
  int32_t counts[2] = {0, 0};
  if (f) {
    ConfigLine cl;
    // Pass 0 counts the ratio lines of each section, pass 1 fills at most that many.
    for (int pass = 0; pass < 2; ++pass) {
      std::rewind(f);
      int section = -1;  // 0 gear ratios, 1 final drive
      int32_t lines = 0;
      while (lines++ < 200000 && std::fgets(cl.line, ConfigLine::kLineChars, f)) {
        const int kind = cl.Normalize();
        // A heading is looked for only outside a section, and an empty line ends a section, so two
        // sections need an empty line between them.
        if (section < 0) {
          if (std::strstr(cl.line, "[GEAR_RATIOS]")) section = 0;
          else if (std::strstr(cl.line, "[FINAL_DRIVE]")) section = 1;
          continue;
        }
        if (kind == ConfigLine::kEmpty) {
          section = -1;
          continue;
        }
        if (kind != ConfigLine::kContent) continue;
        GearPair p;
        if (cl.ReadInts("RATIO", &p.first, &p.second)) {
          auto& list = section == 0 ? gearTable.gears : gearTable.finals;
          if (pass == 0) {
            if (counts[section] < GearTable::kMaxPairs) ++counts[section];
          } else if (static_cast<int32_t>(list.size()) < counts[section]) {
            list.push_back(p);
          }
        }
        // The bevel belongs to the final drive section; if it is given more than once, the last
        // one counts.
        if (section == 1 && pass == 1) {
          GearPair b;
          if (cl.ReadInts("BEVEL", &b.first, &b.second)) gearTable.bevel = b;
        }
      }
    }
    std::fclose(f);
    // Largest ratio first; a pair with no positive first tooth count sorts as ratio 0.
    auto key = [](const GearPair& p) { return p.first > 0 ? static_cast<double>(p.second) / p.first : 0.0; };
    auto by_ratio = [&key](const GearPair& a, const GearPair& b) { return key(a) > key(b); };
    // The order matters because GearOrder compares indexes in place of ratios. Equal ratios stay
    // in file order.
    std::stable_sort(gearTable.gears.begin(), gearTable.gears.end(), by_ratio);
    std::stable_sort(gearTable.finals.begin(), gearTable.finals.end(), by_ratio);
  }
  ApplyGearTable(gearTable);
}

void VehicleSetup::ApplyGearTable(const GearTable& table) {
  // LoadGearFile passes gearTable itself, which needs no copy.
  if (&table != &gearTable) gearTable = table;
  general[kFinalDrive].count = gearTable.FinalCount();
  general[kFinalDrive].ClampIndex();
  // Reverse and the forward gears choose from the same list, so they share its count.
  for (int32_t n = kReverse; n <= kGear7; ++n) {
    general[n].count = gearTable.GearCount();
    general[n].ClampIndex();
  }
}

// Reverse is returned as a negative ratio.
double VehicleSetup::GetGearRatio(int32_t n) const {
  if (n < kReverse || n > kGear7) return 0;
  const double r = gearTable.OverallRatio(general[n].index, general[kFinalDrive].index);
  return n == kReverse ? -r : r;
}

double VehicleSetup::GetFinalDriveRatio() const { return gearTable.FinalRatio(general[kFinalDrive].index); }

// Counting stops at the first gear that is not available: with 6 off and 7 on, the answer is 5.
int32_t VehicleSetup::CountGears() const {
  int32_t n = 0;
  while (n < 7 && general[kGear1 + n].available) ++n;
  return n;
}

void VehicleSetup::SetTireBrandName(const char* text) {
  CopyBounded(tireBrandName, text ? text : "", sizeof tireBrandName - 1);
}
