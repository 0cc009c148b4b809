/*
 * Decides which cars race, where they start and how they are painted, and writes the result into
 * the slots of gDynMan. BuildRaceField fills slot 0 from the profile's vehicle and the others from
 * the qualifying list or from a random choice through gVehicleFilter. SetStartingPlaces and
 * AssignPaintSchemes read the names and vehicle indices in those slots, so they belong after it.
 * Season data comes from the "SeasonRaces" tree of gGameDatabase, and lookups there fall back to a
 * default when an entry is missing.
 */
#include "career/race_field.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/file_name_confined.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/setting.h"
#include "shell/vehicle_list.h"

namespace {

// The order is the preference: ChooseOpponentsByClass takes what it can from one stage before it
// asks the next.
constexpr const char* kClassStages[] = {"TVFavorite", "HalverCup", "Tamrel", "Legends"};
constexpr int32_t kQualifyAsQualified = 44;  // the starting-position setting's "as qualified"

const OpponentPick* PickAt(PtrList::Node* node) { return static_cast<const OpponentPick*>(node->item); }

// Compares drivers, not vehicle indices, so a driver listed with two cars is still found as
// already picked.
bool DriverPicked(PtrList& list, const char* driver) {
  for (PtrList::Node* n = list.head; n; n = n->next) {
    const VehicleEntry* e = gVehicleList.At(PickAt(n)->vehicleIndex);
    if (e && AsciiEqualNoCase(e->driver, driver)) return true;
  }
  return false;
}

// A database value as a finite float; false for text that is no number or not finite.
bool FiniteValue(const char* text, float& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // The limit lies just below the largest float, so the cast cannot overflow. Text after the
  // number is accepted: "12.5 s" reads as 12.5.
  if (end == text || !std::isfinite(v) || std::fabs(v) > 3.0e38) return false;
  out = static_cast<float>(v);
  return true;
}

const KeyTreeNode* SeasonRace(const char* track) {
  if (!track) return nullptr;
  const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  return races ? races->FindChild(track) : nullptr;
}

// The current scene's "Qualifying" list, or null (no scene, no season data).
const KeyTreeNode* QualifyingList() {
  const SceneEntry* scene = gSceneList.GetCurrent();
  const KeyTreeNode* race = scene ? SeasonRace(scene->name) : nullptr;
  return race ? race->FindChild("Qualifying") : nullptr;
}

// The driver's entry among the first 48 of the list, and its 1-based place.
const KeyTreeNode* QualifyingEntry(const char* driverName, int32_t& place) {
  // `place` is written only when the driver is found, so callers set their own default before the
  // call.
  const KeyTreeNode* list = driverName ? QualifyingList() : nullptr;
  if (!list) return nullptr;
  int32_t pos = 1;
  for (const KeyTreeNode* c = list->child; c && pos <= kQualifyingPlaces; c = c->next, ++pos)
    if (AsciiEqualNoCase(c->GetName(), driverName)) {
      place = pos;
      return c;
    }
  return nullptr;
}

// Slots and the active list are indexed up to this count, so a count out of range is cut to what
// the table holds.
int32_t ActiveCount() { return std::clamp(gDynMan.activeCount, 0, DynMan::kMaxActive); }

void PlaceCar(VehicleSlot& slot, int32_t place, float qualifying_s, bool running_too) {
  slot.scoring.startingOrder = place;
  slot.scoring.qualifyingTime = qualifying_s;
  if (running_too) slot.scoring.SetPosition(place);
}

// A computer-driven car in slot i.
void FillOpponentSlot(int32_t i, int32_t vehicleIndex) {
  VehicleSlot& slot = gDynMan.slots[i];
  slot.dynamics.SetControlMode(1, false);
  slot.AssignVehicle(vehicleIndex);
  slot.SetSlotId(i);
}

bool Listed(const char* veh_path) {
  for (int32_t i = 0; i < gVehicleList.Count(); ++i)
    if (AsciiEqualNoCase(gVehicleList.At(i)->file.CStr(), veh_path)) return true;
  return false;
}

int32_t PaceCarIndex() {
  for (int32_t i = 0; i < gVehicleList.Count(); ++i)
    if (AsciiEqualNoCase(gVehicleList.At(i)->driver, "pace car")) return i;
  // Without a pace car in the list the first vehicle stands in for it.
  return 0;
}

}  // namespace

// ---- Opponents ---------------------------------------------------------------------

int32_t ChooseOpponentsByClass(PtrList& list, int32_t count, const char* excludeVehicleFile, const char* classFilter) {
  // The list starts empty and each stage is asked just for what is still lacking: for 10 cars, if
  // the first stage gives 4, the second is asked for 6. A filter "X" makes the text "X AND:
  // TVFavorite NOT: NotAI".
  list.DeleteAll();
  const std::string filter = classFilter ? classFilter : "";
  for (const char* stage : kClassStages) {
    if (list.Count() >= count) break;
    const std::string text = filter + " AND: " + stage + " NOT: NotAI";
    ChooseOpponents(list, count - list.Count(), excludeVehicleFile, text.c_str(), false);
  }
  // The last round drops the stage and allows repeats, which also lifts the ban on the excluded
  // vehicle, so a small class can still fill the field.
  if (list.Count() < count) {
    const std::string text = filter + " NOT: NotAI";
    ChooseOpponents(list, count - list.Count(), excludeVehicleFile, text.c_str(), true);
  }
  return list.Count();
}

int32_t ChooseOpponents(PtrList& list, int32_t count, const char* excludeVehicleFile, const char* filterText,
                        bool allowRepeats) {
  // Adds to the list without clearing it and returns how many this call added, not the list's
  // length.
  if (count <= 0) return 0;
  // Listed vehicles all lie inside the data tree: a path that leaves it names none of them.
  const char* exclude = excludeVehicleFile ? excludeVehicleFile : "";
  if (!IsConfinedFileName(exclude)) {
    SW_TRACE(1, "Excluded vehicle %.80s leaves the data folder and is ignored", exclude);
    exclude = "";
  }
  // The match count is capped at the size of `order`; matches beyond it are not considered. The
  // filter keeps its result, which GetVehicleIndex reads below, so the expression must not change
  // during the loop.
  const int32_t m = std::min(gVehicleFilter.SetExpression(filterText), kMaxOpponentMatches);
  if (m <= 0) return 0;
  int32_t order[kMaxOpponentMatches];
  // If no random order can be made, the matches are taken in the filter's own order.
  if (!Random::GenerateRandomOrdering(0, m - 1, order))
    for (int32_t i = 0; i < m; ++i) order[i] = i;

  int32_t made = 0;
  // Without repeats one pass is made and may fall short. With repeats the same order is run again:
  // 3 matches and a count of 7 give passes of 3, 3 and 1.
  do {
    for (int32_t i = 0; i < m && made < count; ++i) {
      const int32_t index = gVehicleFilter.GetVehicleIndex(order[i]);
      const VehicleEntry* e = gVehicleList.At(index);
      if (!e) continue;
      if (!allowRepeats && ((*exclude && AsciiEqualNoCase(e->file.CStr(), exclude)) || DriverPicked(list, e->driver)))
        continue;
      auto* pick = new OpponentPick{index, QualifyingAbility(e->driver)};
      list.Append(pick, true);
      ++made;
    }
  } while (allowRepeats && made < count);  // every pass accepts all m, so this ends
  return made;
}

float QualifyingAbility(const char* driverName) {
  if (!driverName || !*driverName) return 1.0f;
  const KeyTreeNode* driver = gGameDatabase.Find(driverName);
  const KeyTreeNode* ability = driver ? driver->FindChild("QualifyingAbility") : nullptr;
  float value = 0.0f;
  if (!ability || !FiniteValue(ability->GetValue(), value)) return 1.0f;
  const float r = Random::Uniform();
  // An r of 0 takes 0.2 off, 0.5 changes nothing and 1 adds 0.2, so a driver's ability differs a
  // little with each pick.
  return value + (r * 0.4f - 0.2f);
}

// ---- Season lookups ----------------------------------------------------------------

int32_t QualifyingPlace(const char* driverName) {
  // A driver who is not listed counts as last, the same answer as for the one really in that
  // place.
  int32_t place = kQualifyingPlaces;
  QualifyingEntry(driverName, place);
  return place;
}

float QualifyingTime(const char* driverName) {
  int32_t place = 0;
  const KeyTreeNode* entry = QualifyingEntry(driverName, place);
  float seconds = 0.0f;
  // Times under ten seconds are not taken as laps: 9.9 gives -1, 10 passes. The -1 means no time.
  if (!entry || !FiniteValue(entry->GetValue(), seconds) || !(seconds >= 10.0f)) return -1.0f;
  return seconds;
}

int32_t QualifyingVehicle(int32_t place) {
  place = std::clamp(place, 1, kQualifyingPlaces);
  const KeyTreeNode* list = QualifyingList();
  // Places count from 1 and children from 0, so place 1 reads child 0.
  const KeyTreeNode* entry = list && list->child ? list->GetChild(place - 1) : nullptr;
  if (!entry) return 0;
  for (int32_t i = 0; i < gVehicleList.Count(); ++i)
    if (AsciiEqualNoCase(gVehicleList.At(i)->driver, entry->GetName())) return i;
  // An unknown driver gives vehicle 0, which a caller cannot tell from a real match on the first
  // vehicle.
  return 0;
}

int32_t PaintSchemeIndex(int32_t vehicleIndex) {
  const VehicleEntry* e = gVehicleList.At(vehicleIndex);
  // The race comes from the profile's scene description, not from the current scene as in
  // QualifyingList. A null `e` leaves `race` null and so `wanted` too, which is why `e` can be
  // used freely after the check.
  const KeyTreeNode* race = e ? SeasonRace(gPlayerFile.sceneDescription.Get()) : nullptr;
  const KeyTreeNode* schemes = race ? race->FindChild("PaintSchemes") : nullptr;
  const KeyTreeNode* wanted = schemes ? schemes->FindChild(e->driver) : nullptr;
  if (!wanted) return 0;
  char description[256];
  // The first scheme whose description contains the wanted text wins, so a short text may match an
  // earlier scheme than a longer one would.
  for (int32_t i = 0; i < e->paintSchemeCount; ++i)
    if (e->ReadPaintDescription(i, description, sizeof description) &&
        AsciiContainsNoCase(description, wanted->GetValue()))
      return i;
  return 0;
}

// ---- The field ---------------------------------------------------------------------

void PlacePaceCarAndField() {
  race::NoteStep("PlacePaceCarAndField");
  // The slot table holds one extra car; a larger count fills only as far as it goes.
  const int32_t extras = std::clamp(gDynMan.extraCount, 0, DynMan::kSlotCount - DynMan::kExtraSlot);
  if (gDynMan.extraCount > extras) SW_TRACE(1, "Extra cars limited to %d of %d", extras, gDynMan.extraCount);
  // A replay in mode 2 takes precedence and gives 3; otherwise control flags of 2 give 2, and
  // anything else 1.
  const int32_t mode = gReplayManager.mode == 2 ? 3 : gGame.controlFlags == 2 ? 2 : 1;
  for (int32_t i = 0; i < extras; ++i) {
    VehicleSlot& slot = gDynMan.slots[DynMan::kExtraSlot + i];
    slot.dynamics.SetControlMode(mode, false);
    // The first extra car is the pace car; a further one would take the vehicle of the first
    // qualifier.
    slot.AssignVehicle(i == 0 ? PaceCarIndex() : QualifyingVehicle(1));
    slot.SetSlotId(DynMan::kExtraSlot + i);
    SW_TRACE(2, "Extra car %d: %s (%s), control mode %d", slot.slotId, slot.name, slot.vehiclePath, mode);
  }
}

void BuildRaceField(const char* classFilter) {
  race::NoteStep("BuildRaceField");
  int32_t n = ActiveCount();
  if (n == 0) return;
  const bool player = gDynMan.HasPlayerVehicle();
  const char* exclude = player ? gPlayerFile.vehicleFile.Get() : "";
  const int32_t type = gPlayerFile.GetSettingsType();

  bool opponents = true;
  if (type == PlayerFile::kPractice) {
    // A setting of 0 means opponents: a remainder of 0, 1 or 2 makes a field of 3, 4 or 5 cars,
    // slot 0 included. Any other value leaves one car. The active list is rebuilt because the
    // count changed.
    n = gPlayerFile.opponents[PlayerFile::kPractice].value == 0 ? static_cast<int32_t>(Random::Next() % 3) + 3 : 1;
    opponents = n > 1;
    gDynMan.activeCount = n;
    gDynMan.BuildActiveList();
  } else if (type == PlayerFile::kQuick && gPlayerFile.quickRaceStartingPos.value == kQualifyAsQualified) {
    // The opponents line up as they qualified, the player's own place left out.
    const int32_t own = QualifyingPlace(gPlayerFile.driverName.Get());
    // `c` is the next qualifying place to hand out. With the player's own place 3, slots 1 to 4
    // get places 1, 2, 4 and 5; if the own place lies beyond the field, none is skipped.
    int32_t c = 1;
    for (int32_t i = 1; i < n; ++i) {
      FillOpponentSlot(i, QualifyingVehicle(own == i ? c + 1 : c));
      c += own == i ? 2 : 1;
    }
    opponents = false;
  }

  if (opponents) {
    // Slot 0 is kept for the player, so one opponent fewer is needed. A player alone needs 0,
    // which counts as success and fills nothing.
    const int32_t k = player ? n - 1 : n;
    PtrList picks;
    if (ChooseOpponentsByClass(picks, k, exclude, classFilter) == k) {
      int32_t i = player ? 1 : 0;
      for (PtrList::Node* p = picks.head; p; p = p->next) FillOpponentSlot(i++, PickAt(p)->vehicleIndex);
    } else {
      // Slots left unfilled would race with the last session's cars: the field
      // shrinks to slot 0 instead.
      SW_TRACE(1, "Only %d of %d opponents match \"%.80s\": slot 0 races alone", picks.Count(), k,
               classFilter ? classFilter : "");
      n = 1;
      gDynMan.activeCount = n;
      gDynMan.BuildActiveList();
    }
  }

  // Slot 0 is set last and in every case: when no player drives, the profile's vehicle still takes
  // it, under computer control, overwriting an opponent put there above.
  VehicleSlot& own = gDynMan.slots[0];
  const char* file = gPlayerFile.vehicleFile.Get();
  if (!Listed(file)) SW_TRACE(1, "Vehicle File %.80s is not in the vehicle list", file);
  gVehicleList.SelectByFile(file);
  own.AssignVehicle(gVehicleList.CurrentIndex());
  own.SetSlotId(0);
  own.paintScheme = gPlayerFile.paintSchemeIndex.value;
  own.dynamics.SetControlMode(player ? 0 : 1, false);

  const int32_t paint_mode = gPlayerFile.aiPaintSchemeSelection.value;
  for (int32_t i = 1; i < n; ++i) {
    VehicleSlot& slot = gDynMan.slots[i];
    // Only computer-driven cars get a scheme here; slot 0 already has the profile's.
    if (slot.dynamics.controlMode != 1) continue;
    const VehicleEntry* e = gVehicleList.At(slot.vehicleIndex);
    if (paint_mode == 1) {
      slot.paintScheme = PaintSchemeIndex(slot.vehicleIndex);
    } else if (paint_mode == 2) {
      // A car without paint schemes has only its default one.
      slot.paintScheme = e && e->paintSchemeCount > 0 ? SwRand() % e->paintSchemeCount : 0;
    } else {
      slot.paintScheme = 0;
    }
  }
}

void SetStartingPlaces() {
  race::NoteStep("SetStartingPlaces");
  const int32_t type = gPlayerFile.GetSettingsType();
  const int32_t n = ActiveCount();
  if (n == 0) return;
  const bool player = gDynMan.HasPlayerVehicle();
  if (type >= PlayerFile::kPractice && type <= PlayerFile::kMulti) {
    const int32_t setting = gPlayerFile.quickRaceStartingPos.value;
    const int32_t first = player ? 1 : 0;
    if (setting == kQualifyAsQualified) {
      if (player) {
        const char* name = gPlayerFile.driverName.Get();
        // The player's place is held within the field: 30th in qualifying becomes 20th among 20
        // cars, and an unlisted driver starts last.
        PlaceCar(gDynMan.slots[0], std::clamp(QualifyingPlace(name), 1, n), QualifyingTime(name), true);
      }
      for (int32_t i = first; i < n; ++i) {
        VehicleSlot& slot = gDynMan.slots[i];
        PlaceCar(slot, QualifyingPlace(slot.name), QualifyingTime(slot.name), true);
      }
      return;
    }
    // A race that opens the event (a quick race) has no earlier session to order
    // its field, and its running order is first worked out at the pace lap: until
    // then every car holds its starting place, so the monitor's grid lists them.
    const bool race = gGame.sessionType == kSessionRace && !gNetComm.IsNetworkGame();
    // 0 means no place is reserved; `place` starts at 1 and so never equals it.
    int32_t own = 0;
    if (player) {
      // A setting of 0 draws a place from 1 to n; a larger setting than the field holds puts the
      // player last.
      own = std::clamp(setting == 0 ? SwRand() % n + 1 : setting, 1, n);
      PlaceCar(gDynMan.slots[0], own, -1.0f, race);
    }
    int32_t place = 1;
    for (int32_t i = first; i < n; ++i) {
      // Steps over the player's place: with 4 cars and the player in 2, slots 1 to 3 get places 1,
      // 3 and 4. The time of -1 marks that none was set.
      if (place == own) ++place;
      PlaceCar(gDynMan.slots[i], place++, -1.0f, race);
    }
  } else if (type == PlayerFile::kSchool) {
    for (int32_t k = 1; k <= n; ++k) PlaceCar(gDynMan.slots[k - 1], k, -1.0f, true);
  }
}

void RankFieldByCarNumber() {
  race::NoteStep("RankFieldByCarNumber");
  struct Car {
    int32_t number, slotId;
    VehicleSlot* slot;
  };
  std::vector<Car> cars;
  const int32_t n = ActiveCount();
  for (int32_t i = 0; i < n; ++i) {
    VehicleSlot* s = gDynMan.activeList[i];
    char text[16];
    s->GetCarNumber(text, sizeof text);
    const int32_t number = ParseIntText(text);
    // Cars at or above the limit are left out of the ranking and keep the position they had.
    if (number < kUnrankedCarNumber) cars.push_back({number, s->slotId, s});
  }
  // std::sort does not keep equal elements in order, so the slot id breaks ties and cars with the
  // same number rank alike every time.
  std::sort(cars.begin(), cars.end(), [](const Car& a, const Car& b) {
    return a.number != b.number ? a.number < b.number : a.slotId < b.slotId;
  });
  // Positions follow on without gaps: numbers 3, 24 and 24 get 1, 2 and 3.
  int32_t position = 1;
  for (const Car& c : cars) c.slot->scoring.SetPosition(position++);
}

void AssignPaintSchemes() {
  race::NoteStep("AssignPaintSchemes");
  const bool career = gPlayerFile.GetSettingsType() == PlayerFile::kCareer;
  const int32_t chosen = gPlayerFile.paintSchemeIndex.value;
  const int32_t n = ActiveCount();
  for (int32_t i = 0; i < n; ++i) {
    VehicleSlot& slot = *gDynMan.activeList[i];
    const bool own = slot.dynamics.controlMode == 0 && gDynMan.HasPlayerVehicle();
    // In a career the player's car keeps the scheme it already has.
    if (own && career) continue;
    int32_t scheme = PaintSchemeIndex(slot.vehicleIndex);
    // The season's scheme comes before the player's choice, which counts only when the lookup gave
    // 0. Other cars take the lookup's result as it is, replacing what BuildRaceField set.
    if (own && scheme == 0 && chosen != 0) scheme = chosen;
    slot.paintScheme = scheme;
  }
}
