/*
 * Runs a championship season against the game database: it picks the drivers, loads the vehicle
 * slots for an event, takes the results back out of those slots and ranks the field. Start comes
 * first, then SetupRace before a session and AdvanceSession after it. CurrentRace and the results
 * arrays count "RaceOrder" positions, while event numbers index the season's own list, and the two
 * must not be mixed. RaceOver keeps one session from being recorded twice. Several calls also
 * change shared globals: the scene and vehicle selections, the slots and the player file.
 */
#include "career/championship_season.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "career/race_field.h"
#include "common/ascii.h"
#include "common/key_tree.h"
#include "common/owned_string.h"
#include "common/ptr_list.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

// Child n of a game-database list, null outside it (GetChild gives the first for n < 0).
const KeyTreeNode* ListChild(const char* list, int32_t n) {
  const KeyTreeNode* l = gGameDatabase.Find(list);
  if (!l || n < 0 || n >= l->CountChildren()) return nullptr;
  return l->GetChild(n);
}

// A missing race or key gives -1, while a value that does not start with a number gives 0, as
// strtol does.
int32_t IntKey(const KeyTreeNode* race, const char* key) {
  const KeyTreeNode* k = race ? race->FindChild(key) : nullptr;
  return k ? static_cast<int32_t>(std::strtol(k->GetValue(), nullptr, 10)) : -1;
}

// The results arrays hold "RaceOrder" positions 0..47: a later one records nothing.
bool IsRaceIndex(int32_t n) { return n >= 0 && n < SeasonEntry::kRaces; }

}  // namespace

// Places count from 1 and list children from 0, so place 1 reads child 0; place 0 or a place past
// the end of the list scores 0.
int32_t SeasonScoringPoints(int32_t place) {
  const KeyTreeNode* c = ListChild("SeasonScoringInfo", place - 1);
  if (!c) return 0;
  // A child with an empty value carries its points in its name.
  const char* text = c->GetValue()[0] ? c->GetValue() : c->GetName();
  return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// ---- SeasonEntry ----

void SeasonEntry::Reset() {
  for (int32_t i = 0; i < kRaces; ++i) {
    FinishResult[i] = 0;
    // -1 marks a race not run. Ahead asks CountPlaces for places from 1 up, so such an index does
    // not count as a finish.
    FinishPosition[i] = -1;
    FinishPoints[i] = -1;
  }
  SeasonPoints = PointsPosition = PolesTaken = LapsLead = LapsCompleted = 0;
  CurrentGridPosition = 0;
  ControlType = -1;
  Active = false;
}

int32_t SeasonEntry::CountPlaces(int32_t place, int32_t lastRace) const {
  int32_t n = 0;
  // A lastRace of -1 gives 0, and one past the arrays stops at their last index.
  for (int32_t i = 0; i <= std::min(lastRace, kRaces - 1); ++i)
    if (FinishPosition[i] == place) ++n;
  return n;
}

const char* SeasonEntry::GetVehicleTeam() const {
  // Looked up without selecting: the list's current car is the player's choice.
  for (int32_t i = 0; i < gVehicleList.Count(); ++i)
    if (const VehicleEntry* v = gVehicleList.At(i); AsciiEqualNoCase(v->file.CStr(), VehFile.c_str())) return v->team;
  return "";
}

void SeasonEntry::RecordResult(int32_t raceIndex) {
  // OriginalGridPosition is also the entry's vehicle slot, so it is checked before it indexes the
  // slots; CurrentGridPosition is the one that moves during a season.
  if (OriginalGridPosition < 0 || OriginalGridPosition >= DynMan::kMaxActive) return;
  const ScoringRecord& s = gDynMan.slots[OriginalGridPosition].scoring;
  const int32_t kind = gPlayerFile.GetRaceSession();
  if (kind == kSessionQualify) {
    // Scoring positions count from 1 and grid positions from 0: pole is position 1 and grid 0, and
    // SetupRace adds the 1 back.
    CurrentGridPosition = s.position - 1;
    if (s.position == 1) ++PolesTaken;
  } else if (kind == kSessionRace) {
    if (!IsRaceIndex(raceIndex)) return;
    FinishResult[raceIndex] = s.finishStatus == 1 ? 1 : 0;
    FinishPosition[raceIndex] = s.position;
    int32_t points = SeasonScoringPoints(s.position);
    // Leading a lap and leading the most laps add 5 points each, so a place worth 100 gives 110
    // with both.
    if (s.LapsLed() > 0) points += 5;
    if (s.LedMostLaps()) points += 5;
    LapsLead += s.LapsLed();
    LapsCompleted += s.lapsCompleted;
    FinishPoints[raceIndex] = points;
    SeasonPoints += points;
    // The next event starts from the original grid unless a qualifying session sets another.
    CurrentGridPosition = OriginalGridPosition;
  }
}

// ---- ChampionshipSeason ----

void ChampionshipSeason::Start() {
  SeasonStatus = kRunning;
  // CurrentRace goes back to -1 first because NextRaceIndex looks only at positions after it.
  CurrentRace = -1;
  CurrentRace = NextRaceIndex();
  player.Reset();
  for (SeasonEntry& e : opponents) e.Reset();

  const int32_t n = std::clamp(gPlayerFile.opponents[PlayerFile::kChampionship].value, 0, kOpponents);
  char name[32];
  gPlayerFile.GetPlayerName(name, sizeof name);
  player.Name = name;
  player.VehFile = gPlayerFile.vehicleFile.Get();
  player.ModFile = gPlayerFile.modificationFile.Get();
  // Opponents get slots from 0 up and the player slot n, so with 20 opponents requested the player
  // sits in slot 20.
  player.OriginalGridPosition = player.CurrentGridPosition = n;
  player.ControlType = 0;
  player.Active = true;

  char filter[256];
  gPlayerFile.GetAllowedVehicles(PlayerFile::kChampionship, filter, sizeof filter);
  PtrList picks;
  ChooseOpponentsByClass(picks, n, player.VehFile.c_str(), filter);
  int32_t i = 0;
  // A pick without a vehicle is skipped without using up an entry, which keeps the active
  // opponents packed from index 0. Leader, TeamPoints and TeamRank rely on that, as they read just
  // the first CountOpponents() entries.
  for (PtrList::Node* node = picks.head; node && i < n; node = node->next) {
    const auto* pick = static_cast<const OpponentPick*>(node->item);
    const VehicleEntry* v = pick ? gVehicleList.At(pick->vehicleIndex) : nullptr;
    if (!v) continue;
    SeasonEntry& e = opponents[i];
    e.Name = v->driver;
    e.VehFile = v->file.CStr();
    e.ModFile.clear();
    e.RcdFile.clear();
    e.OriginalGridPosition = e.CurrentGridPosition = i;
    e.ControlType = 1;
    e.Active = true;
    ++i;
  }
}

// A name that "SeasonRaces" lacks is not added. Start runs on each call and clears the results, so
// events belong before the first race.
void ChampionshipSeason::AddEvent(const char* trackName) {
  const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  if (trackName && races && races->FindChild(trackName)) events.emplace_back(trackName);
  Start();
}

const char* ChampionshipSeason::EventName(int32_t n) const {
  return n >= 0 && n < EventCount() ? events[n].c_str() : nullptr;
}

// The calendar decides the order, not the order in which events were added: with events at
// positions 2 and 6 and CurrentRace at 2, the result is 6, and after that -1.
int32_t ChampionshipSeason::NextRaceIndex() const {
  const KeyTreeNode* order = gGameDatabase.Find("RaceOrder");
  if (!order) return -1;
  int32_t i = 0;
  for (const KeyTreeNode* c = order->child; c; c = c->next, ++i) {
    if (i <= CurrentRace) continue;
    for (const std::string& e : events)
      if (AsciiEqualNoCase(c->GetName(), e.c_str())) return i;
  }
  return -1;
}

// Turns an index into the season's events into a "RaceOrder" position; CurrentEventIndex goes the
// other way.
int32_t ChampionshipSeason::EventIndexInRaceOrder(int32_t n) const {
  const char* name = EventName(n);
  const KeyTreeNode* order = gGameDatabase.Find("RaceOrder");
  if (!name || !order) return -1;
  int32_t i = 0;
  for (const KeyTreeNode* c = order->child; c; c = c->next, ++i)
    if (AsciiEqualNoCase(c->GetName(), name)) return i;
  return -1;
}

int32_t ChampionshipSeason::CurrentEventIndex() const {
  const KeyTreeNode* c = ListChild("RaceOrder", CurrentRace);
  if (!c) return -1;
  for (int32_t i = 0; i < EventCount(); ++i)
    if (AsciiEqualNoCase(c->GetName(), events[i].c_str())) return i;
  return -1;
}

// The result points at the raceParameters member, so the next call overwrites it. The call also
// moves the scene list's selection to the race's track.
const ChampionshipSeason::RaceParams* ChampionshipSeason::RaceParameters(int32_t n) {
  const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  if (!races) return nullptr;
  int32_t k = 0;
  const KeyTreeNode* race = nullptr;
  if (const KeyTreeNode* order = ListChild("RaceOrder", n)) {
    int32_t i = 0;
    for (const KeyTreeNode* c = races->child; c; c = c->next, ++i)
      if (AsciiEqualNoCase(c->GetName(), order->GetName())) {
        k = i;
        race = c;
      }
  }
  // A position outside "RaceOrder", such as the -1 of a finished season, falls back to the first
  // race listed.
  if (!race) race = races->child;
  RaceParams& p = raceParameters;
  p = RaceParams{};
  if (race) gSceneList.SelectByName(race->GetName());
  if (const SceneEntry* e = gSceneList.GetCurrent()) {
    p.TrackName = e->name;
    p.SceneFile = std::string(e->pathStem) + ".SCN";
  }
  p.QualifyLaps = IntKey(race, "QualifyLaps");
  p.QualifyTime = IntKey(race, "QualifyTime");
  p.RaceLaps = IntKey(race, "RaceLaps");
  p.RaceTime = IntKey(race, "RaceTime");
  p.PlayerFinish = IsRaceIndex(k) && k < CurrentRace ? player.FinishPosition[k] : -1;
  return &p;
}

int32_t ChampionshipSeason::CountOpponents() const {
  int32_t n = 0;
  for (const SeasonEntry& e : opponents) n += e.Active ? 1 : 0;
  return n;
}

// Only a higher total replaces the current best, so a tie goes to the player, then to the lower
// opponent index.
const SeasonEntry* ChampionshipSeason::Leader() const {
  const SeasonEntry* best = &player;
  const int32_t n = CountOpponents();
  for (int32_t i = 0; i < n; ++i)
    if (opponents[i].SeasonPoints > best->SeasonPoints) best = &opponents[i];
  return best;
}

// Teams match by containment, not equality, so a short name can add up the points of several
// teams.
int32_t ChampionshipSeason::TeamPoints(const char* name) const {
  if (!name) return 0;
  int32_t sum = 0;
  auto add = [&](const SeasonEntry& e) {
    if (AsciiContainsNoCase(e.GetVehicleTeam(), name)) sum += e.SeasonPoints;
  };
  add(player);
  const int32_t n = CountOpponents();
  for (int32_t i = 0; i < n; ++i) add(opponents[i]);
  return sum;
}

// The rank is 1 plus the number of other teams with strictly more points, so level teams share it:
// totals of 300, 300 and 200 rank 1, 1 and 3.
int32_t ChampionshipSeason::TeamRank(const char* name) const {
  if (!name) return -1;
  const int32_t mine = TeamPoints(name);
  std::vector<std::string> seen;
  int32_t rank = 1;
  auto consider = [&](const SeasonEntry& e) {
    const char* team = e.GetVehicleTeam();
    if (AsciiEqualNoCase(team, name)) return;
    // A team with several cars is counted once; without this list each of its drivers would push
    // the rank down.
    for (const std::string& s : seen)
      if (AsciiEqualNoCase(s.c_str(), team)) return;
    seen.emplace_back(team);
    if (TeamPoints(team) > mine) ++rank;
  };
  consider(player);
  const int32_t n = CountOpponents();
  for (int32_t i = 0; i < n; ++i) consider(opponents[i]);
  return rank;
}

int32_t ChampionshipSeason::CurrentTrackRaceIndex() const {
  const KeyTreeNode* order = gGameDatabase.Find("RaceOrder");
  int32_t found = 0;
  if (!order) return found;
  int32_t i = 0;
  for (const KeyTreeNode* c = order->child; c; c = c->next, ++i)
    if (AsciiEqualNoCase(c->GetName(), gSceneList.currentName)) found = i;
  return found;
}

// Level points are decided by the number of wins, then of second places and so on: with two wins
// each, three seconds beat one. A full tie is false both ways, so neither driver is ahead.
bool ChampionshipSeason::Ahead(const SeasonEntry& a, const SeasonEntry& b) const {
  if (a.SeasonPoints != b.SeasonPoints) return a.SeasonPoints > b.SeasonPoints;
  // The file's CurrentRace is trusted only within the results arrays.
  const int32_t last = std::min(CurrentRace, SeasonEntry::kRaces - 1);
  const int32_t places = CountOpponents();
  for (int32_t k = 1; k <= places; ++k) {
    const int32_t ca = a.CountPlaces(k, last), cb = b.CountPlaces(k, last);
    if (ca != cb) return ca > cb;
  }
  return false;
}

void ChampionshipSeason::RankStandings() {
  // Results add to running totals, so a second call for the same session must do nothing.
  // AdvanceSession clears the flag for the next one.
  if (RaceOver) return;
  const int32_t raceIndex = CurrentTrackRaceIndex();
  player.RecordResult(raceIndex);
  for (SeasonEntry& e : opponents)
    if (e.Active) e.RecordResult(raceIndex);
  if (RaceSession == kSessionRace) {
    std::vector<SeasonEntry*> all;
    if (player.Active) all.push_back(&player);
    for (SeasonEntry& e : opponents)
      if (e.Active) all.push_back(&e);
    // Ranking waits until every result is in, since Ahead compares the new totals. Positions count
    // from 0 and ties share one: 500, 500 and 400 points give 0, 0 and 2.
    for (SeasonEntry* e : all) {
      int32_t ahead = 0;
      for (const SeasonEntry* f : all)
        if (f != e && Ahead(*f, *e)) ++ahead;
      e->PointsPosition = ahead;
    }
  }
  RaceOver = true;
}

// Runs after RankStandings, whose tie-break counts places up to CurrentRace; moving on earlier
// would change the races it counts. With no event left, CurrentRace becomes -1 and the season is
// over.
void ChampionshipSeason::NextEvent() {
  if (!RaceOver) return;
  CurrentRace = NextRaceIndex();
  if (CurrentRace < 0) SeasonStatus = kOver;
  RaceSession = 4;
}

// Sessions 1 to 4 lead to 5, then 6, then 7; leaving 7 records the race, if that is not yet done,
// and returns to 4 at the next event.
void ChampionshipSeason::AdvanceSession() {
  if (RaceSession >= 1 && RaceSession <= 4) RaceSession = 5;
  else if (RaceSession == 5) RaceSession = 6;
  else if (RaceSession == 6) RaceSession = 7;
  else if (RaceSession == 7) {
    RankStandings();
    NextEvent();
  }
  // Cleared last, because NextEvent acts only while the flag is set.
  RaceOver = false;
}

bool ChampionshipSeason::SetupRace() {
  const RaceParams* p = RaceParameters(CurrentRace);
  if (!p) return false;
  if (gSceneList.SelectByName(p->TrackName.c_str())) gSceneList.ApplyCurrent();
  player.ControlType = 0;
  for (SeasonEntry& e : opponents) e.ControlType = 1;
  auto fill = [](const SeasonEntry& e) {
    if (!e.Active || e.OriginalGridPosition < 0 || e.OriginalGridPosition >= DynMan::kMaxActive) return;
    VehicleSlot& slot = gDynMan.slots[e.OriginalGridPosition];
    // Selecting by file moves the vehicle list's current car, so after this the selection is that
    // of the last entry filled.
    gVehicleList.SelectByFile(e.VehFile.c_str());
    slot.AssignVehicle(gVehicleList.CurrentIndex());
    slot.SetDriverName(e.Name.c_str());
    CopyCut(slot.recordFile, sizeof slot.recordFile, e.RcdFile.c_str());
    slot.scoring.SetPosition(e.CurrentGridPosition + 1);
    slot.dynamics.SetControlMode(e.ControlType, false);
    slot.scoring.startingOrder = e.CurrentGridPosition + 1;
  };
  fill(player);
  for (const SeasonEntry& e : opponents) fill(e);
  // Every slot after the player's is emptied, the last racing one too.
  for (int32_t i = CountOpponents() + 1; i < DynMan::kMaxActive; ++i) gDynMan.slots[i].dynamics.SetControlMode(-1, false);
  gPlayerFile.ReadSeasonRaceOptions(-1.0f);
  // RecordResult reads the session back from the player file, so it has to match the season's
  // before the session is run.
  gPlayerFile.SetRaceSession(RaceSession);
  gPlayerFile.modificationFile.Set(player.ModFile.c_str());
  return false;
}
