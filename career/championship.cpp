/*
 * Keeps the player's lifetime record in memory and updates it after a session. UpdateAfterSession
 * drives this: laps and track figures are taken from practice and race alike, while race totals
 * and averages need racePending set beforehand. The averages are running means, three of them over
 * TotalRaces, so AddRace has to come before those. Seasons stay in order with the current one
 * last, and questions about it get a neutral answer when there is none. The code also ranks the
 * field in gDynMan by starting place.
 */
#include "career/championship.h"

#include <algorithm>
#include <limits>

#include "common/ascii.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

ChampionshipRecord gChampionship;

std::string SceneFileOf(const SceneEntry& e) { return std::string(e.pathStem) + ".SCN"; }

void ChampionshipRecord::Add(int32_t& total, int32_t n) {
  // Saturates instead of overflowing: 2147483647 plus 1 stays 2147483647.
  const int64_t sum = static_cast<int64_t>(total) + n;
  total = static_cast<int32_t>(
      std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void ChampionshipRecord::Clear() {
  // The flag is carried over the reset, so loading a profile, which calls Clear, does not lose a
  // race still due to be counted.
  const bool pending = racePending;
  seasons.clear();
  trackStats.clear();
  *this = ChampionshipRecord{};
  racePending = pending;
}

void ChampionshipRecord::ResetForTest() {
  Clear();
  racePending = false;
}

// When it answers false, out is left untouched, so the caller must have its own values ready.
bool ChampionshipRecord::RequestUpgradeMultipliers(float out[6]) const {
  race::NoteStep("ChampionshipRecord::RequestUpgradeMultipliers");
  if (!upgradesInstalled_) return false;
  for (int32_t i = 0; i < 6; ++i) out[i] = upgrades_[i];
  return true;
}

void ChampionshipRecord::InstallUpgradesForTest(const float values[6]) {
  for (int32_t i = 0; i < 6; ++i) upgrades_[i] = values[i];
  upgradesInstalled_ = true;
}

void ChampionshipRecord::AppendSeason(std::unique_ptr<ChampionshipSeason> season) {
  // The oldest goes first, so that the last appended stays current.
  while (static_cast<int32_t>(seasons.size()) >= kMaxSeasons) seasons.erase(seasons.begin());
  seasons.push_back(std::move(season));
}

// Takes ownership. A null, which Read keeps for blocks past its bound, or a file already listed is
// dropped, so the first one listed wins.
void ChampionshipRecord::CloseTrackStat(std::unique_ptr<TrackStat> stat) {
  if (!stat || FindTrackStat(stat->TrackFile.c_str())) return;
  trackStats.push_back(std::move(stat));
}

int32_t ChampionshipRecord::CurrentSeasonStatus() const {
  const ChampionshipSeason* s = CurrentSeason();
  return s ? s->SeasonStatus : 0;
}

void ChampionshipRecord::RemoveCurrentSeason() {
  if (!seasons.empty()) seasons.pop_back();
}

void ChampionshipRecord::StartNewSeason() {
  // A season still running is replaced; one with another status stays in the list as an earlier
  // season.
  if (CurrentSeasonStatus() == ChampionshipSeason::kRunning) RemoveCurrentSeason();
  auto season = std::make_unique<ChampionshipSeason>();
  season->Start();
  AppendSeason(std::move(season));
}

bool ChampionshipRecord::SetupCurrentRace() {
  ChampionshipSeason* s = CurrentSeason();
  return s ? s->SetupRace() : false;
}

void ChampionshipRecord::UpdateStandings() {
  if (ChampionshipSeason* s = CurrentSeason()) s->RankStandings();
}

int32_t ChampionshipRecord::CurrentRaceIndex() const {
  const ChampionshipSeason* s = CurrentSeason();
  return s ? s->CurrentRace : -1;
}

const ChampionshipSeason::RaceParams* ChampionshipRecord::RaceParameters(int32_t n) {
  ChampionshipSeason* s = CurrentSeason();
  return s ? s->RaceParameters(n) : nullptr;
}

TrackStat* ChampionshipRecord::FindTrackStat(const char* trackFile) const {
  if (!trackFile) return nullptr;
  for (const auto& t : trackStats)
    if (AsciiEqualNoCase(t->TrackFile.c_str(), trackFile)) return t.get();
  return nullptr;
}

TrackStat* ChampionshipRecord::TrackStatFor(const char* trackFile) {
  if (TrackStat* t = FindTrackStat(trackFile)) return t;
  const SceneEntry* e = gSceneList.FindByFile(trackFile);
  if (!e) return nullptr;
  auto t = std::make_unique<TrackStat>();
  t->TrackName = e->name;
  t->TrackFile = SceneFileOf(*e);
  // A file whose statistic was listed under the entry's own spelling.
  if (TrackStat* same = FindTrackStat(t->TrackFile.c_str())) return same;
  trackStats.push_back(std::move(t));
  return trackStats.back().get();
}

void ChampionshipRecord::UpdateTrackStat() {
  const VehicleSlot* p = gDynMan.PlayerEntry();
  if (!p) return;
  int32_t laps = p->scoring.lapsCompleted;
  if (laps <= 0) return;
  float best = p->scoring.bestLap;
  // A negative best lap is treated as no time, and one lap is taken off: 1 completed lap then
  // counts as 0.
  if (best < 0.0f) {
    --laps;
    best = 0.0f;
  }
  if (const SceneEntry* e = gSceneList.GetCurrent())
    if (TrackStat* t = TrackStatFor(SceneFileOf(*e).c_str())) {
      Add(t->TotalNumLaps, laps);
      // 0 stands for no time on both sides, so the first real time is stored and later ones only
      // when they are lower.
      if (best > 0.0f && (t->BestLapTime <= 0.0f || best < t->BestLapTime)) t->BestLapTime = best;
    }
  AddLaps(laps);
}

namespace {

// ((n - 1) * average + value) / n in float, as the record has always kept it.
float RunningMean(float average, int32_t n, float value) {
  // n already includes value: an average of 4, an n of 5 and a value of 9 give (16 + 9) / 5 = 5.
  if (n <= 1) return value;
  return (static_cast<float>(n - 1) * average + value) / static_cast<float>(n);
}

bool ScoresPoints(int32_t settingsType) {
  return settingsType == PlayerFile::kGrandPrix || settingsType == PlayerFile::kChampionship ||
         settingsType == PlayerFile::kCareer;
}

}  // namespace

void ChampionshipRecord::UpdateAvgStartPosition(float value) {
  if (TotalRaces <= 0) return;
  AvgStartPosition = std::max(RunningMean(AvgStartPosition, TotalRaces, value), 1.0f);
}

void ChampionshipRecord::UpdateAvgFinishPosition(float value) {
  if (TotalRaces <= 0) return;
  AvgFinishPosition = std::clamp(RunningMean(AvgFinishPosition, TotalRaces, value), 1.0f, 48.0f);
}

void ChampionshipRecord::UpdateAvgRaceDistance(float fraction) {
  if (TotalRaces <= 0) return;
  AvgRaceDistance = std::clamp(RunningMean(AvgRaceDistance, TotalRaces, fraction * 100.0f), 3.0f, 100.0f);
}

// Keeps its own count, since races without opponents may be left out of this average; call it at
// most once per race.
void ChampionshipRecord::UpdateAvgOpponentStrength(float value) {
  Add(TotalRacesWithAI, 1);
  // A count below 1, which a file can hold, restarts at 1, and the mean then becomes the new
  // value.
  if (TotalRacesWithAI < 1) TotalRacesWithAI = 1;
  AvgOpponentStrength = std::clamp(RunningMean(AvgOpponentStrength, TotalRacesWithAI, value), 70.0f, 120.0f);
}

void ChampionshipRecord::UpdateAfterSession() {
  const int32_t type = gPlayerFile.settingsType.value;
  if (!gDynMan.HasPlayerVehicle() || gReplayManager.mode == 2 || type == PlayerFile::kSchool) return;
  UpdateTrackStat();
  const VehicleSlot* p = gDynMan.PlayerEntry();
  if (racePending && gGame.sessionType == kSessionRace && p) {
    // First, as the means for start, distance and finish divide by TotalRaces.
    AddRace();
    const int32_t start = p->scoring.startingOrder;
    UpdateAvgStartPosition(static_cast<float>(start));
    // Career and championship have their own strength setting and count in any case; other types
    // count only with opponents.
    if (type == PlayerFile::kCareer)
      UpdateAvgOpponentStrength(static_cast<float>(gPlayerFile.aiDriverStrengthCareer.value));
    else if (type == PlayerFile::kChampionship)
      UpdateAvgOpponentStrength(static_cast<float>(gPlayerFile.aiDriverStrengthChampionship.value));
    else if (gPlayerFile.opponents[PlayerFile::kCurrent].value > 0)
      UpdateAvgOpponentStrength(static_cast<float>(gPlayerFile.aiDriverStrength.value));
    UpdateAvgRaceDistance(gPlayerFile.raceLength[PlayerFile::kCurrent].value);
    if (ScoresPoints(type) && start == 1) AddPole();
    const int32_t place = p->scoring.position;
    UpdateAvgFinishPosition(static_cast<float>(place));
    if (place == 1) AddWin();
    if (ScoresPoints(type)) {
      // A second place that led a lap but not the most laps earns SeasonScoringPoints(2) plus 5;
      // leading the most adds another 5.
      int32_t points = SeasonScoringPoints(place);
      if (p->scoring.LapsLed() > 0) points += 5;
      if (p->scoring.LedMostLaps()) points += 5;
      AddPoints(points);
    }
  }
  // Cleared after a session that gets this far, a race or not, so one request counts at most one
  // race.
  racePending = false;
}

void RankFieldByGridPlace() {
  race::NoteStep("RankFieldByGridPlace");
  VehicleSlot* cars[DynMan::kMaxActive];
  int32_t n = 0;
  const int32_t count = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < count; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]) cars[n++] = s;
  // A car without a starting place goes after the others; ties by slot id.
  auto key = [](const VehicleSlot* s) {
    const int32_t place = s->scoring.startingOrder;
    // The 64-bit maximum lies above any int32 place, so cars without a place sort last. Starting
    // places 3, 0 and 1 give positions 2, 3 and 1.
    return std::pair<int64_t, int32_t>(place > 0 ? place : std::numeric_limits<int64_t>::max(), s->slotId);
  };
  // Sorts local pointers, so activeList keeps its order.
  std::stable_sort(cars, cars + n, [&](const VehicleSlot* a, const VehicleSlot* b) { return key(a) < key(b); });
  for (int32_t i = 0; i < n; ++i) cars[i]->scoring.SetPosition(i + 1);
}
