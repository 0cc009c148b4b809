// Research and the garage: research bought and counted, cars bought, repaired,
// sold, renamed and selected with their skin files, the car's performance and the
// race's damage.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "career/career_data.h"
#include "career/career_money.h"
#include "career/create_a_car.h"
#include "common/ascii.h"
#include "common/data_file.h"
#include "common/key_tree.h"
#include "common/trace.h"
#include "platform/fs.h"
#include "race/vehicle_slot.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"

namespace {

// Size of the path buffers here. A path that does not fit is reported as a failure by
// SkinFileName, not used in cut form.
constexpr size_t kPathChars = 512;

// An empty string when the folder cannot be had; skin names then stand without a folder in front.
std::string ProfileFolder() {
  char folder[kPathChars];
  if (gPlayerFile.GetFolder(folder, sizeof folder) != 0) return "";
  return folder;
}

// "_createACar.skn" is the designer's own skin and "_tmpCreateACar.skn" the car
// graphics' scratch skin: a car of either name must not take them over.
std::string CarFileStem(const std::string& name) {
  // The suffixed name no longer equals a reserved one, so applying this twice changes nothing
  // more: CarName stores "_createACar" as "_createACar_", and SkinFileName passes that through
  // unchanged.
  if (AsciiEqualNoCase(name.c_str(), "_createACar") || AsciiEqualNoCase(name.c_str(), "_tmpCreateACar"))
    return name + "_";
  return name;
}

// A typed name as the car keeps it: Career.ini writes a double quote as a single
// one and skips a line past 255 characters, so either would come back as another
// name, its skin file left behind. False for an empty or too long name.
bool CarName(const char* typed, std::string& out) {
  if (!typed || !typed[0] || std::strlen(typed) > CareerData::kMaxCarNameChars) return false;
  out = typed;
  std::replace(out.begin(), out.end(), '"', '\'');
  out = CarFileStem(out);
  return true;
}

// The skin file's name as the folder holds it, for comparing cars.
std::string SkinKey(const CareerData& d, const std::string& name) {
  // Goes through SkinFileName so that names which turn into the same file after sanitizing count
  // as the same, even when they differ as typed. The folder is left out because it is equal for
  // every car.
  CareerCar probe;
  probe.Name = name;
  char file[kPathChars];
  return d.SkinFileName(&probe, "", file, sizeof file) ? file : "";
}

// Whether a car other than `except` has the skin file `name` would get.
bool SkinTaken(const CareerData& d, const std::string& name, int32_t except) {
  // `except` is -1 for a new car, which excludes no one, and the car's own index for a rename, so
  // that a car does not block itself. Case is ignored: "Red" and "RED" collide.
  const std::string key = SkinKey(d, name);
  for (int32_t i = 0; i < d.CarCount(); ++i)
    if (i != except && AsciiEqualNoCase(SkinKey(d, d.cars[static_cast<size_t>(i)]->Name).c_str(), key.c_str()))
      return true;
  return false;
}

// `out` changes only on success. A null car fails here too, which LoadCarSkin relies on when no
// car is selected.
bool SkinPath(const CareerData& d, const CareerCar* car, std::string& out) {
  char path[kPathChars];
  if (!d.SkinFileName(car, ProfileFolder().c_str(), path, sizeof path)) return false;
  out = path;
  return true;
}

}  // namespace

bool CareerData::SkinFileName(const CareerCar* car, const char* folder, char* buffer, size_t length) const {
  if (!car || !buffer || length == 0) return false;
  // A name read from Career.ini stays one file name inside the profile folder.
  std::string name = CarFileStem(car->Name);
  // SanitizeFileName edits the characters in place and expects a terminated string. The "%s" below
  // stops at the first zero, so the added one does not reach the file name.
  name.push_back(0);
  SanitizeFileName(name.data());
  // No separator is put between the two parts, so `folder` must bring its own. snprintf returns
  // the length it needed: a result equal to `length` or above means the name was cut, and the call
  // fails.
  const int n = std::snprintf(buffer, length, "%s%s.skn", folder ? folder : "", name.c_str());
  return n > 0 && static_cast<size_t>(n) < length;
}

const char* CareerData::TrackTypeName(int32_t type) {
  static const char* const kNames[kTrackTypes] = {"Short Track", "Speedway", "Superspeedway", "Road Track"};
  return type >= 0 && type < kTrackTypes ? kNames[type] : nullptr;
}

int32_t CareerData::ResearchLevelOf(int32_t type) const {
  return type >= 0 && type < kTrackTypes ? ResearchLevel[type] : 0;
}

// A CurrentType of -1 means that no research is running. Either pointer may be null, and neither
// is written on false.
bool CareerData::CurrentResearch(int32_t* out_type, int32_t* out_level) const {
  if (CurrentType == -1) return false;
  if (out_type) *out_type = CurrentType;
  if (out_level) *out_level = CurrentLevel;
  return true;
}

// Serves as quote and purchase. True means that a time and cost could be worked out, even if
// `commit` was set and the purchase did not go through; a caller learns that from CurrentType. One
// project runs at a time, so even a quote fails while one is active.
bool CareerData::BuyResearch(const KeyTree& rules, int32_t type, int32_t level, int32_t speed, bool commit,
                             int32_t* out_races, int32_t* out_cost) {
  // Levels are kept as bytes.
  if (CurrentType != -1 || level <= 0 || level > 255) return false;
  // Levels count from 1 and the rule entries from 0, hence level - 1.
  const KeyTreeNode* time = RuleChild(rules, "ResearchTime", level - 1);
  const KeyTreeNode* reduction = RuleChild(rules, "ResearchTimeReductionMultiplier", speed);
  const KeyTreeNode* price = RuleChild(rules, "ResearchCost", level - 1);
  const KeyTreeNode* multiplier = RuleChild(rules, "ResearchCostMultipliers", speed);
  if (!time || !reduction || !price || !multiplier) return false;
  const int32_t needed = RuleIntOf(time);
  const float f = RuleFloatOf(reduction);
  // The races saved, rounded to the nearest. With 10 races needed and a reduction of 0.25 this is
  // 3.0, so 3 are saved and 7 remain. The clamp comes before the cast because converting a float
  // that is out of the integer's range is undefined.
  const float cut_f = f * static_cast<float>(needed) + 0.5f;
  int64_t cut = std::isfinite(cut_f) ? static_cast<int64_t>(std::clamp(cut_f, -1e9f, 1e9f)) : 0;
  // Any positive reduction saves at least one race: 2 races at 0.1 would round to 0 saved but
  // become 1.
  if (f > 0.0f) cut = std::clamp<int64_t>(cut, 1, 100);
  // At least one race remains, and the upper bound of 100 lets the count fit the byte counters.
  const int32_t races = static_cast<int32_t>(std::clamp<int64_t>(needed - cut, 1, 100));
  const int32_t cost = MoneyFromFloat(static_cast<double>(RuleFloatOf(price) * RuleFloatOf(multiplier)));
  if (out_races) *out_races = races;
  if (out_cost) *out_cost = cost;
  // The track type is checked only for a purchase, so a quote works without a valid one. The level
  // must exceed what that type already has.
  if (commit && type >= 0 && type < kTrackTypes && ResearchLevel[type] < level && Bank >= cost) {
    AddMoney(-int64_t{cost});
    CurrentLevel = static_cast<uint8_t>(level);
    CurrentType = type;
    // Both start equal; PayRaceIncome counts racesTillBreakthrough down and leaves racesTotal as
    // the full length.
    racesTillBreakthrough = racesTotal = static_cast<uint8_t>(races);
    CurrentCost = cost;
  }
  return true;
}

int32_t CareerData::CarBand(const uint8_t levels[kTrackTypes]) {
  int32_t sum = 0;
  for (int32_t i = 0; i < kTrackTypes; ++i) sum += levels[i];
  // The average level rounded down and held to 1..5: levels 1, 2, 2, 2 sum to 7 and give 1.875, so
  // band 1, while a sum of 8 gives 2.125, so band 2. Callers subtract 1 to index the rule entries.
  return std::clamp(static_cast<int32_t>((static_cast<float>(sum) + 0.5f) * 0.25f), 1, 5);
}

bool CareerData::RepairCar(const KeyTree& rules, int32_t n, bool commit, int32_t* out_cost) {
  CareerCar* car = Car(n);
  if (!car) return false;
  // A car in full condition succeeds at no cost, before the rules are consulted.
  if (car->Condition >= 100) {
    if (out_cost) *out_cost = 0;
    return true;
  }
  const KeyTreeNode* multiplier = rules.Find("CarRepairCostMultiplier");
  const KeyTreeNode* base = RuleChild(rules, "CarRepairCost", CarBand(car->Level) - 1);
  if (!multiplier || !base) return false;
  // The worn share of the car. At condition 75 it is 0.25, so a base of 2000 and a multiplier of 1
  // cost 500; the added 0.5 rounds, as MoneyFromFloat truncates.
  const float worn = 1.0f - static_cast<float>(car->Condition) * 0.01f;
  const int32_t cost = MoneyFromFloat(RuleFloatOf(multiplier) * worn * RuleFloatOf(base) + 0.5f);
  if (out_cost) *out_cost = cost;
  if (!commit) return true;
  // The cost is already handed out, so the caller can show it when the bank falls short.
  if (Bank < cost) return false;
  AddMoney(-int64_t{cost});
  car->Condition = 100;
  return true;
}

bool CareerData::BuyCar(const KeyTree& rules, const char* name, bool commit, int32_t* out_cost) {
  std::string wanted;
  if (!CarName(name, wanted)) return false;
  // Priced by the researched levels, since those are what the new car receives below.
  const KeyTreeNode* price = RuleChild(rules, "CarCost", CarBand(ResearchLevel) - 1);
  if (!price) return false;
  const int32_t cost = std::max(RuleIntOf(price), 0);
  if (out_cost) *out_cost = cost;
  std::string path;
  CareerCar fresh;
  fresh.Name = wanted;
  if (CarCount() >= kMaxCars || SkinTaken(*this, wanted, -1) || !SkinPath(*this, &fresh, path)) {
    // A quote is asked every frame the new-car page shows: only a purchase says why.
    if (commit) SW_TRACE(1, "Career: a car named %.80s cannot join the garage", name);
    return false;
  }
  // Everything that can refuse the purchase, apart from the money, has been checked by now, so a
  // successful quote means only the bank can still stop it.
  if (!commit) return true;
  if (Bank < cost) return false;
  auto car = std::make_unique<CareerCar>();
  // A copy taken at purchase: research finished later does not raise the levels of cars already
  // owned.
  std::memcpy(car->Level, ResearchLevel, sizeof car->Level);
  car->Name = wanted;
  cars.push_back(std::move(car));
  AddMoney(-int64_t{cost});
  gCreateACar.ForgetFailedLoad();
  gCreateACar.BuildCompositeFile(path.c_str());
  // The new car is last in the list. It must be current before LoadCarSkin, which then looks for
  // the very path built above.
  currentCar = CarCount() - 1;
  LoadCarSkin();
  gCreateACar.BuildCompositeFile(path.c_str());
  return true;
}

bool CareerData::SellCar(const KeyTree& rules, int32_t n, bool commit, int32_t* out_price) {
  CareerCar* car = Car(n);
  if (!car) return false;
  const KeyTreeNode* value = RuleChild(rules, "CarSellPrice", CarBand(car->Level) - 1);
  if (!value) return false;
  // The band's price scaled by condition: 1000 at condition 50 brings 500.
  const int32_t price = MoneyFromFloat(RuleFloatOf(value) * static_cast<float>(car->Condition) * 0.01f);
  if (out_price) *out_price = price;
  if (!commit) return true;
  AddMoney(price);
  std::string path;
  // DeleteFileForced escapes the path as the write did, so it names that file.
  if (SkinPath(*this, car, path) && plat::PathExists(DataFile::DiskName(path.c_str()).c_str()))
    DeleteFileForced(path.c_str());
  gCreateACar.ForgetFailedLoad();
  const bool was_current = n == currentCar;
  // Destroys the car, so its price and skin path have to be worked out before this.
  cars.erase(cars.begin() + n);
  // Selling the selected car selects the first one left, or none. Selling one before it shifts the
  // index: with car 3 current, selling car 1 makes it 2. Selling a later car changes nothing.
  if (was_current) {
    currentCar = CarCount() > 0 ? 0 : -1;
    LoadCarSkin();
  } else if (n < currentCar) {
    --currentCar;
  }
  return true;
}

bool CareerData::RenameCar(int32_t n, const char* name) {
  CareerCar* car = Car(n);
  std::string wanted;
  if (!car || !CarName(name, wanted)) return false;
  CareerCar renamed;
  renamed.Name = wanted;
  std::string from, to;
  if (SkinTaken(*this, wanted, n) || !SkinPath(*this, car, from) || !SkinPath(*this, &renamed, to)) {
    SW_TRACE(1, "Career: car %d cannot be named %.80s", n, name);
    return false;
  }
  const std::string disk_from = DataFile::DiskName(from.c_str()), disk_to = DataFile::DiskName(to.c_str());
  if (disk_from.empty() || disk_to.empty()) return false;
  // The file moves before the name changes, so a failed move leaves car and skin matching. There
  // is nothing to move when both names lead to the same file or no skin has been saved.
  if (disk_from != disk_to && plat::PathExists(disk_from.c_str()) &&
      !plat::RenameFile(disk_from.c_str(), disk_to.c_str())) {
    SW_TRACE(1, "Career: the skin %.200s could not move; car %d keeps its name", from.c_str(), n);
    return false;
  }
  car->Name = wanted;
  gCreateACar.ForgetFailedLoad();
  return true;
}

bool CareerData::SelectCar(int32_t n) {
  // Choosing the current car again returns false and does not reload its skin.
  if (!Car(n) || n == currentCar) return false;
  currentCar = n;
  LoadCarSkin();
  return true;
}

void CareerData::LoadCarSkin() {
  std::string path;
  // Without a current car, or when its skin does not load, the designer's own skin is used
  // instead.
  if (SkinPath(*this, CurrentCar(), path) && gCreateACar.LoadSkin(path.c_str())) return;
  const std::string folder = ProfileFolder();
  gCreateACar.LoadSkin((folder + "_createACar.skn").c_str());
}

namespace {

// Up to six numbers from a text such as "(1.0, 2, 3.5, 4, 5, 6)".
int32_t SixValues(const char* text, float out[6]) {
  int32_t n = 0;
  // A character that starts no number is stepped over, which handles brackets and commas. "(1.0,
  // 2" skips "(", reads 1.0, skips ",", then reads 2, as strtof passes over spaces itself.
  for (const char* c = text ? text : ""; *c && n < 6;) {
    char* end = nullptr;
    const float v = std::strtof(c, &end);
    if (end == c) {
      ++c;
      continue;
    }
    out[n++] = v;
    c = end;
  }
  return n;
}

}  // namespace

bool CareerData::CarPerformance(const KeyTree& rules, float* out[6]) const {
  const KeyTreeNode* results = rules.Find("ResearchResults");
  if (!results) return false;
  float best[6] = {};
  for (int32_t t = 0; t < kTrackTypes; ++t) {
    const KeyTreeNode* type = results->GetChild(t);
    // Here level 0 has an entry of its own, so the level is the index directly, unlike the cost
    // and time tables.
    const KeyTreeNode* level = type ? type->GetChild(ResearchLevel[t]) : nullptr;
    float v[6] = {};
    const int32_t n = level ? SixValues(level->GetValue(), v) : 0;
    // Each of the six figures keeps its highest value over the track types: 2 and 5 in two types
    // give 5. Starting at 0, a negative entry has no effect.
    for (int32_t k = 0; k < n; ++k) best[k] = std::max(best[k], v[k]);
  }
  float penalty = 0.0f;
  const CareerCar* car = currentCar >= 0 && currentCar < CarCount() ? cars[static_cast<size_t>(currentCar)].get() : nullptr;
  // Wear lowers all six figures equally. With a maximum penalty of 10 and condition 80, each loses
  // 2.
  if (const KeyTreeNode* p = rules.Find("CarMaxPerformancePenalty"); p && car)
    penalty = RuleFloatOf(p) * static_cast<float>(100 - car->Condition) * 0.01f;
  for (int32_t k = 0; k < 6; ++k)
    if (out && out[k]) *out[k] = best[k] - penalty;
  return true;
}

void CareerData::RecordRaceDamage(const VehicleSlot& slot) {
  // Wheels always count; wings and body parts only when the car has them.
  const int32_t parts = std::popcount(slot.dynamics.graphics.DetachedParts());
  // Added in 64 bits and then capped, so the total sticks at its limit instead of overflowing.
  // PayRaceIncome turns these totals into wear.
  partsLost = static_cast<int32_t>(std::min<int64_t>(int64_t{partsLost} + parts, INT32_MAX));
  lapsRun = static_cast<int32_t>(std::clamp<int64_t>(int64_t{lapsRun} + slot.scoring.lapsCompleted, 0, INT32_MAX));
  const float sum = damage + gHDVehicle.DamageSum() + gHDVehicle.MaxWheelValue();
  // A sum that is not finite is ignored, leaving the damage gathered so far usable.
  if (std::isfinite(sum)) damage = sum;
}
