/*
 * Holds one car's pit menu: twelve choices, their display text, and the decisions drawn from them,
 * such as which crew service to show and on which lap the next stop falls. ResetForSession fills
 * the items from the car's setup; other methods then step or set their indexes, and FormatMenu
 * turns them into text. For the local player alone the chosen service is passed on to the pit crew
 * scene, and the choices can be carried from session to session in a small key=value file beside
 * the player's profile.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/pit_crew.h"
#include "ai/pit_state.h"
#include "ai/scoring.h"
#include "ai/steward.h"
#include "common/ascii.h"
#include "common/atomic_write.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "vehicle/tire_manager.h"

namespace {

// These names are also the keys written to PitMod.dat and matched when it is read, so changing one
// makes saved files lose that choice. The order is that of the menu's item numbers.
const char* const kItemNames[PitMenu::kItems] = {
    "Serve Penalty:",    "Fuel:",           "Tires:",          "Damage:",          "Tire Compound:", "Left Front Tire:",
    "Right Front Tire:", "Left Rear Tire:", "Right Rear Tire:", "Wedge:",           "Track Bar:",     "Grille Tape:"};
const char* const kFuelNames[6] = {"None", "Splash", "0.5 Cans", "1 Can", "1.5 Cans", "2 Cans"};
const char* const kTireNames[4] = {"No Change", "Change Left", "Change Right", "Change Both"};

constexpr double kKpaToPsi = 0.14503773773870307;
constexpr double kCmToInches = 0.39370078740157477;
constexpr int32_t kGrilleTapeAdjustment = 29;

// Float to int, NaN and out-of-range values clamped first.
int32_t ClampToInt(double v, int32_t lo, int32_t hi) {
  if (std::isnan(v)) v = 0;
  if (v < lo) return lo;
  if (v > hi) return hi;
  return static_cast<int32_t>(v);
}

const char* Word(const char* key) { return gTextDictionary.Translate(key); }

// "<value>", "<value> (+<diff>)" or "<value> (-<diff>)" by comparing above/below.
void Compared(char* out, size_t size, const char* fmt_alone, const char* fmt_plus, const char* fmt_minus, int cmp,
              double shown, double diff) {
  // The sign is part of the format, so callers pass diff as a positive amount.
  if (cmp > 0) std::snprintf(out, size, fmt_plus, shown, diff);
  else if (cmp < 0) std::snprintf(out, size, fmt_minus, shown, diff);
  else std::snprintf(out, size, fmt_alone, shown);
}

void ComparedInt(char* out, size_t size, const char* fmt_alone, const char* fmt_plus, const char* fmt_minus, int cmp,
                 int shown, int diff) {
  if (cmp > 0) std::snprintf(out, size, fmt_plus, shown, diff);
  else if (cmp < 0) std::snprintf(out, size, fmt_minus, shown, diff);
  else std::snprintf(out, size, fmt_alone, shown);
}

int Sign(int32_t a, int32_t b) { return a > b ? 1 : a < b ? -1 : 0; }

}  // namespace

// Before C++17 a static constexpr array that is indexed at run time needs this definition outside
// the class to link.
constexpr float PitState::kFuelAmounts[6];

// ---- Menu ----

const char* PitMenu::ItemName(int32_t n) { return n >= 0 && n < kItems ? kItemNames[n] : "ERROR"; }

int32_t PitMenu::ChoiceCount(int32_t n) const {
  if (n < 0 || n >= kItems) return 0;
  // With no choices reported, NextChoice and PrevChoice leave the penalty item alone, so it is
  // locked while flagStateAtEntry is set.
  if (n == kServePenalty && flagStateAtEntry != 0) return 0;
  return items[n].setting.count;
}

void PitMenu::NextChoice(int32_t n) {
  if (n < 0 || n >= kItems) return;
  PitMenuItem& it = items[n];
  const int32_t count = ChoiceCount(n);
  if (count <= 0) return;
  ++it.setting.index;
  // With 4 choices and index 3, stepping on gives 0 if the item wraps and stays at 3 if it does
  // not.
  if (it.setting.index >= count) it.setting.index = it.wrap ? 0 : count - 1;
}

void PitMenu::PrevChoice(int32_t n) {
  if (n < 0 || n >= kItems) return;
  PitMenuItem& it = items[n];
  const int32_t count = ChoiceCount(n);
  if (count <= 0) return;
  --it.setting.index;
  if (it.setting.index < 0) it.setting.index = it.wrap ? count - 1 : 0;
}

// Kind 1 covers a null or unknown name; CompoundKindOfChoice returns 0 when there is no compound
// at all.
int32_t PitMenu::CompoundIndex(const char* name) {
  if (!name) return 1;
  static const struct {
    const char* name;
    int32_t kind;
  } kKinds[] = {{"Hard Compound", 2}, {"Soft Compound", 3}, {"Intermediate Compound", 4}, {"Wet Compound", 5},
                {"Wet", 5},           {"Monsoon Compound", 6}, {"Dry Compound", 7},        {"Dry", 7}};
  for (const auto& k : kKinds)
    if (AsciiEqualNoCase(name, k.name)) return k.kind;
  return 1;
}

// Rewrites the text of all items from their index and reference, so it has to run again after
// either changes. For pressures and the track bar, cmp compares the indexes, not the values, and
// decides whether a bracket with the difference is shown.
void PitMenu::FormatValue(const TireBrand* brand, const ScoringRecord* scoring, bool imperial) {
  for (int32_t n = 0; n < kItems; ++n) {
    PitMenuItem& it = items[n];
    SetupSetting& s = it.setting;
    char* out = s.text;
    const size_t size = sizeof s.text;
    const int32_t i = s.index;
    const int cmp = Sign(i, it.reference);
    switch (n) {
      case kFuel:
        std::snprintf(out, size, "%s", Word(i >= 1 && i <= 5 ? kFuelNames[i] : kFuelNames[0]));
        break;
      case kTires:
        std::snprintf(out, size, "%s", i >= 0 && i <= 3 ? Word(kTireNames[i]) : Word("N/A"));
        break;
      case kDamage:
        std::snprintf(out, size, "%s", Word(s.count <= 1 ? "N/A" : i != 0 ? "Repair" : "Do Not Repair"));
        break;
      case kServePenalty: {
        if (s.count <= 1) {
          std::snprintf(out, size, "%s", Word("N/A"));
          break;
        }
        const bool queued = scoring && scoring->penaltyCount > 0;
        if (queued && scoring->penalties[0].type == 3) {
          std::snprintf(out, size, "%s", "Longest Line");
          break;
        }
        // One lap is taken off the laps to serve and the result held to 0 to 99: lapsToServe 3
        // with yes chosen reads Yes (2 Laps Left).
        int32_t left = queued ? scoring->penalties[0].lapsToServe - 1 : 0;
        left = left < 0 ? 0 : left > 99 ? 99 : left;
        // Each shown word through the dictionary: the first call's buffer is shared.
        std::string yes_no = Word(i != 0 ? "Yes" : "No");
        std::string lap = Word("Lap");
        std::string left_word = Word("Left");
        std::snprintf(out, size, "%s (%d %s%s %s)", yes_no.c_str(), left, lap.c_str(), left > 1 ? "s" : "",
                      left_word.c_str());
        break;
      }
      case kCompound: {
        const TireCompound* c = brand ? brand->CompoundByIndex(i) : nullptr;
        if (s.count > 1 && c) std::snprintf(out, size, "%s", c->name.CStr() ? c->name.CStr() : "");
        else std::snprintf(out, size, "%s", Word("N/A"));
        break;
      }
      case kLeftFront:
      case kRightFront:
      case kLeftRear:
      case kRightRear: {
        const double v = s.ValueAt(i), w = s.ValueAt(it.reference);
        if (imperial) {
          // Pressures are held in kPa. 200 against a reference of 193 shows as 29.0 (+1.0) in psi
          // and as 200 (+7) in metric.
          const double pv = v * kKpaToPsi, pw = w * kKpaToPsi;
          Compared(out, size, "%.1f", "%.1f (+%.1f)", "%.1f (-%.1f)", cmp, pv, cmp > 0 ? pv - pw : pw - pv);
        } else {
          ComparedInt(out, size, "%d", "%d (+%d)", "%d (-%d)", cmp, static_cast<int>(std::lround(v)),
                      static_cast<int>(std::lround(cmp > 0 ? v - w : w - v)));
        }
        break;
      }
      case kWedge: {
        const double v = i * s.step + s.min;
        std::snprintf(out, size, "%.2f %s", v, Word("turns"));
        break;
      }
      case kTrackBar: {
        // Times 100 turns metres into centimetres, so 0.254 reads 25.4, or 10.00 in inches.
        double v = s.ValueAt(i) * 100, w = s.ValueAt(it.reference) * 100;
        if (imperial) {
          v *= kCmToInches;
          w *= kCmToInches;
          Compared(out, size, "%.2f", "%.2f (+%.2f)", "%.2f (-%.2f)", cmp, v, cmp > 0 ? v - w : w - v);
        } else {
          Compared(out, size, "%.1f", "%.1f (+%.1f)", "%.1f (-%.1f)", cmp, v, cmp > 0 ? v - w : w - v);
        }
        break;
      }
      case kGrilleTape: {
        if (s.count <= 1) {
          std::snprintf(out, size, "%s", Word("N/A"));
          break;
        }
        // The open share falls as the tape grows: the bracket compares the shares.
        const int v = static_cast<int>(std::lround(100 - s.ValueAt(i)));
        const int w = static_cast<int>(std::lround(100 - s.ValueAt(it.reference)));
        // Tape 30 against a reference of 20 gives shares of 70 and 80, shown as 70% (-10%). Sign
        // takes the rounded shares, so a difference that rounds away shows no bracket.
        ComparedInt(out, size, "%d%%", "%d%% (+%d%%)", "%d%% (-%d%%)", Sign(v, w), v, v > w ? v - w : w - v);
        break;
      }
      default:
        break;
    }
  }
}

// ---- Record ----

PitState::PitState() {
  Reset();
  menu.items[PitMenu::kGrilleTape].wrap = 1;
}

VehicleSlot* PitState::Owner() const {
  if (slotId < 0 || slotId >= DynMan::kSlotCount) return nullptr;
  return &gDynMan.slots[slotId];
}

void PitState::Reset() {
  for (int32_t n = 0; n < PitMenu::kItems; ++n)
    menu.items[n].wrap = n == PitMenu::kServePenalty || n == PitMenu::kCompound || n == PitMenu::kGrilleTape;
  tyreBrand = nullptr;
  // Until ResetForSession sets this again StoresPitMod is false, so an unfilled menu is not
  // written over a saved one.
  setUp = 0;
  plannedStopCount = -1;
  inPitLane = false;
  pitRequest = kNone;
  requestTime = 0.0f;
  stopped = 0;
  stopStart = stopEnd = stopDuration = 0.0f;
  fuelAtStopStart = refuelStart = targetFuel = 0.0f;
  tyreChangeKind = 0;
  fuelFlag = tyreFlag = 0;
  tyreWorkStart = 0.0f;
  crewService = -1;
  menu.flagStateAtEntry = 0;
  promptState = 0;
}

void PitState::PlaceInStall() {
  pitRequest = kDone;
  inPitLane = true;
}

void PitState::LeaveStall() {
  pitRequest = kNone;
  inPitLane = false;
}

float PitState::FuelForChoice(int32_t index) { return index >= 0 && index < 6 ? kFuelAmounts[index] : 0.0f; }

const TireCompound* PitState::CompoundName(int32_t index) const {
  return tyreBrand ? tyreBrand->CompoundByIndex(index) : nullptr;
}

int32_t PitState::CompoundKindOfChoice(int32_t index) const {
  const TireCompound* c = CompoundName(index);
  if (!c) return 0;
  return PitMenu::CompoundIndex(c->name.CStr() ? c->name.CStr() : "");
}

void PitState::SetFuelChoice(float amount) {
  SetupSetting& s = menu.items[PitMenu::kFuel].setting;
  const int32_t hi = s.count > 0 ? s.count - 1 : 0;
  // Adding 0.5 before truncating picks the nearest step: with min 0 and step 1/6, an amount of 0.4
  // gives 2.4 + 0.5 and so index 2. A zero step selects 0.
  const double q = s.step != 0 ? (amount - s.min) / s.step + 0.5 : 0.0;
  s.index = ClampToInt(std::trunc(q), 0, hi);
}

void PitState::SetTireChange(int32_t kind) {
  if (kind >= 0 && kind <= 3) menu.items[PitMenu::kTires].setting.index = kind;
}

namespace {
// A count of 2 offers yes and no, while a count of 1 displays as N/A. Turning the item on starts
// it at yes; if it is on already nothing changes, so repeated calls do not overrule a choice of
// no.
void SetIndicator(PitMenuItem& it, bool on) {
  if (on) {
    if (it.setting.count == 2) return;
    it.setting.count = 2;
    it.setting.index = it.reference = 1;
  } else {
    it.setting.count = 1;
    it.setting.index = it.reference = 0;
  }
}
}  // namespace

void PitState::SetPenaltyPending(bool pending) { SetIndicator(menu.items[PitMenu::kServePenalty], pending); }

void PitState::SetDamageRepairable(bool repairable) { SetIndicator(menu.items[PitMenu::kDamage], repairable); }

void PitState::LoseGrilleTape() {
  PitMenuItem& it = menu.items[PitMenu::kGrilleTape];
  it.setting.count = 1;
  it.setting.index = it.reference = 0;
  ApplyAdjustmentToCar(kGrilleTapeAdjustment, it.setting.min);
}

// Service numbers follow PitCrew's folder list: the tyre choice picks the group and the fuel share
// the entry in it. With a tank of 80 holding 60, a fuel choice worth 40 is cut from 0.5 to the
// free 0.25, which without tyres gives service 1.
void PitState::ChooseCrewService() {
  const VehicleSlot* owner = Owner();
  float e = 0.0f;
  if (owner) {
    const float cap = owner->dynamics.fuelCapacity;
    if (cap > 0.0f) {
      e = FuelForChoice(menu.items[PitMenu::kFuel].setting.index) / cap;
      const float room = (cap - owner->dynamics.fuel) / cap;
      if (e > room) e = room;
      // Written as a negation so that NaN becomes 0 too, along with the negative share of an
      // overfilled tank.
      if (!(e >= 0.0f)) e = 0.0f;
    }
  }
  int32_t s = 0;
  switch (menu.items[PitMenu::kTires].setting.index) {
    case 0:
      s = e <= 0.01f ? 0 : e <= 0.25f ? 1 : e <= 0.5f ? 2 : e <= 0.75f ? 3 : 4;
      break;
    case 1:
      s = e <= 0.01f ? 5 : e <= 0.5f ? 6 : 7;
      break;
    case 2:
      s = e <= 0.01f ? 8 : e <= 0.5f ? 9 : 10;
      break;
    default:
      s = e <= 0.01f ? 11 : e <= 0.5f ? 12 : 13;
      break;
  }
  SetCrewService(s);
}

void PitState::SetCrewService(int32_t s) {
  const VehicleSlot* owner = Owner();
  if (owner && owner->IsLocalPlayer()) {
    gPitCrew.SetService(s);
    // Comes after SetService, which shows the wheels taking part and sets the service that
    // ShowWheels reads. It runs on a change only, so repeated calls do not undo wheel states set
    // while the service runs.
    if (s != crewService) gPitCrew.ShowWheels(3);
  }
  crewService = s;
}

// Returns the first planned lap that is still ahead and before the end of the race. With stops at
// 30, 60 and 90 in an 80-lap race, 45 completed laps give 60, and 60 completed laps give -1.
// Taking the first match relies on the laps being in rising order.
int32_t PitState::NextPitstopLap() const {
  const VehicleSlot* owner = Owner();
  const int32_t done = owner ? owner->scoring.lapsCompleted : 0;
  const int32_t race_laps = RaceLapsForPits();
  const int32_t n = plannedStopCount < kPlannedStops ? plannedStopCount : kPlannedStops;
  for (int32_t k = 0; k < n; ++k)
    if (plannedStopLaps[k] > done && plannedStopLaps[k] < race_laps) return plannedStopLaps[k];
  return -1;
}

void PitState::FormatMenu() {
  const VehicleSlot* owner = Owner();
  menu.FormatValue(tyreBrand, owner ? &owner->scoring : nullptr, gPlayerFile.measurementUnits.value != 0);
}

// ---- Session ----

bool PitState::StoresPitMod() const {
  const VehicleSlot* owner = Owner();
  return setUp && gDynMan.HasPlayerVehicle() && owner && owner->IsLocalPlayer() &&
         gPlayerFile.storePitModifications.value != 0;
}

void PitState::ResetForSession(const VehicleSetup* setup) {
  // The slot's own session call comes before the car has its setup; the model's
  // set-up then calls with it, and that is the one session reset.
  if (!setup) return;
  char path[512];
  const bool store = StoresPitMod() && PitModPath(gPlayerFile.GetFilePath(), path, sizeof path);
  // The old choices are saved before the items below are overwritten, and read back at the end.
  // store is decided while setUp still tells whether the old menu had been filled, so a first
  // set-up neither writes nor reads.
  if (store) WritePitMod(path);

  const VehicleSlot* owner = Owner();
  PitMenuItem* items = menu.items;
  if (setup) items[PitMenu::kFuel].setting = setup->general[VehicleSetup::kFuel];
  SetupSetting& fuel = items[PitMenu::kFuel].setting;
  // The setup's own fuel range is replaced by the menu's six choices, starting on 2 Cans.
  fuel.min = 0;
  fuel.step = 1.0 / 6.0;
  fuel.count = 6;
  fuel.index = 5;
  items[PitMenu::kFuel].reference = 5;

  tyreBrand = owner ? owner->dynamics.tyreBrand : nullptr;
  if (!tyreBrand && setup && setup->tireBrandName[0]) tyreBrand = gTireManager.FindTireBrand(setup->tireBrandName);

  items[PitMenu::kTires].setting.count = 4;
  items[PitMenu::kTires].setting.index = 3;
  SetPenaltyPending(false);
  SetDamageRepairable(false);

  SetupSetting& compound = items[PitMenu::kCompound].setting;
  compound.index = setup ? setup->general[VehicleSetup::kTireCompound].index : 0;
  char type[64] = {};
  const bool road = ReadSeasonRaceKey(type, sizeof type, "Track Type", nullptr) == 0 &&
                    AsciiEqualNoCase(type, "Road Course");
  // Compounds can be chosen on road courses alone; elsewhere the count of 1 forces the index to 0
  // below and the item shows N/A.
  compound.count = road && tyreBrand && tyreBrand->CompoundCount() > 0 ? tyreBrand->CompoundCount() : 1;
  compound.index = ClampToInt(compound.index, 0, compound.count - 1);

  if (setup) {
    // The order must match the menu items from Left Front Tire to Grille Tape, as k is added to
    // kLeftFront.
    const SetupSetting* from[7] = {&setup->corner[0][VehicleSetup::kPressure], &setup->corner[1][VehicleSetup::kPressure],
                                   &setup->corner[2][VehicleSetup::kPressure], &setup->corner[3][VehicleSetup::kPressure],
                                   &setup->general[VehicleSetup::kWedge],      &setup->general[kTrackBarSetting],
                                   &setup->general[kGrilleTapeSetting]};
    for (int32_t k = 0; k < 7; ++k) {
      PitMenuItem& it = items[PitMenu::kLeftFront + k];
      it.setting = *from[k];
      it.reference = it.setting.index;
      it.wrap = 0;
    }

    lapsPerFuel = static_cast<float>(setup->fuelToLaps);
    plannedStopCount = setup->general[VehicleSetup::kNumPitstops].index;
    const double r = lapsPerFuel;
    if (r != 0) {
      auto value = [&](int32_t n) { return setup->general[n].Value(); };
      const double big = 2.0e9;
      auto lap = [&](double v) { return ClampToInt(std::trunc(v), static_cast<int32_t>(-big), static_cast<int32_t>(big)); };
      plannedStopLaps[0] = lap(r * value(VehicleSetup::kFuel));
      // At 2.5 laps per unit of fuel, a start with 20 units puts the first stop at lap 50; a
      // second fill of 18.7 counts as 18 and adds 45, giving 95. The sum is formed in double and
      // clamped, so it cannot overflow an int.
      plannedStopLaps[1] = lap(r * std::trunc(value(VehicleSetup::kNumPitstops + 1)) + plannedStopLaps[0]);
      plannedStopLaps[2] = lap(r * std::trunc(value(VehicleSetup::kNumPitstops + 2)) + plannedStopLaps[1]);
    } else {
      plannedStopLaps[0] = 100;
      plannedStopLaps[1] = 200;
      plannedStopLaps[2] = 300;
    }
  }

  pitRequest = kNone;
  requestTime = 0.0f;
  if (owner && owner->IsLocalPlayer()) {
    crewService = -1;
    gPitCrew.HideService();
  }
  menu.flagStateAtEntry = 0;
  promptState = 0;

  // Must follow the counts and the cleared flagStateAtEntry: each line is clamped to its item's
  // count, and a penalty line is ignored while that flag is set.
  if (store) ReadPitMod(path);
  setUp = 1;
}

// ---- PitMod.dat ----

bool PitState::PitModPath(const char* profile_path, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!profile_path || !profile_path[0]) return false;
  size_t len = std::strlen(profile_path);
  const char* last_sep = nullptr;
  for (const char* p = profile_path; *p; ++p)
    if (*p == '\\' || *p == '/') last_sep = p;
  const char* dot = std::strrchr(profile_path, '.');
  // The dot must lie after the last separator: data.1\abc keeps its whole name, while data\abc.plr
  // loses its ending and gives data\abcPitMod.dat.
  if (dot && (!last_sep || dot > last_sep)) len = static_cast<size_t>(dot - profile_path);
  static const char kSuffix[] = "PitMod.dat";
  if (len + sizeof kSuffix > size) {
    SW_TRACE(1, "PitMod.dat path for %s does not fit: not stored", profile_path);
    return false;
  }
  std::memcpy(out, profile_path, len);
  std::memcpy(out + len, kSuffix, sizeof kSuffix);
  return true;
}

bool PitState::WritePitMod(const char* path) const {
  DataFile file;
  std::string temp;
  // The lines go to a temporary file that takes the place of path on commit, so a write that fails
  // halfway leaves the previous choices readable.
  if (!BeginAtomicWrite(path, file, temp)) {
    SW_TRACE(1, "Could not write %s", path);
    return false;
  }
  for (int32_t n = 0; n < PitMenu::kItems; ++n)
    file.Printf("%s=%d\n", PitMenu::ItemName(n), menu.items[n].setting.index);
  if (!CommitAtomicWrite(file, temp, path)) {
    SW_TRACE(1, "Could not write %s", path);
    return false;
  }
  return true;
}

bool PitState::ReadPitMod(const char* path) {
  DataFile file;
  if (!file.OpenRead(path, true)) return false;
  ConfigLine cl;
  // A menu file holds twelve lines; a long one stops after a bounded read.
  for (int32_t lines = 0; lines < 4096 && file.ReadLine(cl.line, ConfigLine::kLineChars); ++lines) ApplyPitModLine(cl);
  return true;
}

void PitState::ReadPitModText(const char* text, size_t size) {
  ConfigLine cl;
  size_t pos = 0;
  while (text && pos < size) {
    // Handles text in memory as ReadPitMod does a file. Characters beyond the buffer are dropped
    // up to the newline, so the tail of a long line is not taken for a line of its own.
    size_t n = 0;
    while (pos < size && text[pos] != '\n' && n < ConfigLine::kLineChars - 1) cl.line[n++] = text[pos++];
    while (pos < size && text[pos] != '\n') ++pos;  // the rest of a long line
    if (pos < size) ++pos;
    cl.line[n] = 0;
    ApplyPitModLine(cl);
  }
}

void PitState::ApplyPitModLine(ConfigLine& cl) {
  if (cl.Normalize() != ConfigLine::kContent) return;
  for (int32_t n = 0; n < PitMenu::kItems; ++n) {
    if (!cl.MatchKey(PitMenu::ItemName(n))) continue;
    // Digits bounded: strtol saturates, the clamp does the rest.
    char* end = nullptr;
    const long v = std::strtol(cl.value, &end, 10);
    if (end == cl.value) return;
    const int32_t count = menu.ChoiceCount(n) > 0 ? menu.items[n].setting.count : 0;
    if (n == PitMenu::kServePenalty && menu.flagStateAtEntry != 0) return;
    // A saved index may exceed the present choices: 9 with six fuel choices becomes 5, and an item
    // without choices goes to 0.
    menu.items[n].setting.index = ClampToInt(static_cast<double>(v), 0, count > 0 ? count - 1 : 0);
    return;
  }
}

int32_t PitState::RaceLapsForPits() { return gSteward.raceLaps; }
