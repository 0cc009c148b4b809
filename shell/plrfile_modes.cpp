// The profile's game-mode blocks, the per-mode questions, the vehicle memory and
// the sleep time of an inactive program.
#include <cstring>

#include "ai/steward.h"
#include "career/championship.h"
#include "common/key_tree.h"
#include "common/owned_string.h"
#include "net/NetComm.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

// Race control's judgement of the session just run.
bool SessionRanToHalfDistance() { return gSteward.halfDistance; }

// Taking the destination and the source from one array keeps a copy within a single family, and
// SetClamped holds the result to the CURNT row's range. Mode m's own row is only read, so later
// changes to CURNT leave it alone.
template <typename S>
void CopyIntoCurrent(S (&family)[PlayerFile::kModeCount], int32_t mode) {
  family[PlayerFile::kCurrent].SetClamped(family[mode].value);
}

// The integer part of value * fraction + 0.5; a result past the 32-bit range (or
// not a number) is held inside it before the conversion, which could not hold it.
int64_t Scaled(int32_t value, float fraction) {
  // The cast below drops the fraction, so adding 0.5 rounds positive products to the nearest
  // whole: 53 * 0.25 + 0.5 = 13.75 gives 13.
  const double x = static_cast<double>(value) * static_cast<double>(fraction) + 0.5;
  // Written as a negated comparison because a NaN fails every comparison and so ends up here
  // instead of reaching the cast.
  if (!(x > -2147483648.0)) return INT32_MIN;
  if (x > 2147483647.0) return INT32_MAX;
  return static_cast<int64_t>(x);
}

}  // namespace

bool PlayerFile::SetSettingsType(int32_t mode) {
  if (mode < 1 || mode > 8) return false;
  settingsType.SetClamped(mode);
  CopyIntoCurrent(failureRate, mode);
  CopyIntoCurrent(runSessions, mode);
  CopyIntoCurrent(reconnaissance, mode);
  CopyIntoCurrent(gridWalkthrough, mode);
  CopyIntoCurrent(formationLap, mode);
  CopyIntoCurrent(unsportsmanlikeSensitivitity, mode);
  CopyIntoCurrent(flagRules, mode);
  CopyIntoCurrent(weather, mode);
  CopyIntoCurrent(ambientTempFahr, mode);
  CopyIntoCurrent(timeScaledWeather, mode);
  CopyIntoCurrent(qualifyLaps, mode);
  CopyIntoCurrent(raceLaps, mode);
  CopyIntoCurrent(raceTime, mode);
  CopyIntoCurrent(raceLength, mode);
  CopyIntoCurrent(opponents, mode);
  CopyIntoCurrent(fuelConsumptionMultiplier, mode);
  CopyIntoCurrent(tireWearMultiplier, mode);
  CopyIntoCurrent(allVehiclesEqual, mode);
  CopyIntoCurrent(speedCompensation, mode);
  // The other modes leave the race session as it was.
  if (mode == kPractice) raceSession.SetClamped(kSessionPractice1);
  else if (mode == kQuick) raceSession.SetClamped(kSessionRace);
  // A negative fraction selects CURNT's race length.
  ReadSeasonRaceOptions(-1.0f);
  return true;
}

// The values 2, 5 and 15 stand, unscaled, for whatever the season data does not give. Values that
// are found are clamped, and the race laps and time are then scaled by the fraction; qualifying
// laps are not scaled.
void PlayerFile::ReadSeasonRaceOptions(float fraction) {
  qualifyLaps[kCurrent].SetClamped(2);
  raceLaps[kCurrent].SetClamped(5);
  raceTime[kCurrent].SetClamped(15);
  if (fraction <= 0.0f) fraction = raceLength[kCurrent].value;
  const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  const KeyTreeNode* race = races ? races->FindChild(sceneDescription.Get()) : nullptr;
  if (!race) return;
  if (const KeyTreeNode* n = race->FindChild("QualifyLaps")) qualifyLaps[kCurrent].SetClamped(ParseIntText(n->GetValue()));
  if (const KeyTreeNode* n = race->FindChild("RaceLaps")) {
    IntSetting& laps = raceLaps[kCurrent];
    laps.SetClamped(ParseIntText(n->GetValue()));
    int64_t scaled = Scaled(laps.value, fraction);
    // A short fraction still leaves three laps: 10 laps at 0.1 scale to 1, which becomes 3.
    if (scaled < 3) scaled = 3;
    laps.SetClamped(scaled);
  }
  if (const KeyTreeNode* n = race->FindChild("RaceTime")) {
    IntSetting& time = raceTime[kCurrent];
    time.SetClamped(ParseIntText(n->GetValue()));
    time.SetClamped(Scaled(time.value, fraction));
  }
}

void PlayerFile::GetAllowedVehicles(int32_t mode, char* dest, size_t size) const {
  if (!dest) return;
  CopyCut(dest, size, mode >= 0 && mode < kModeCount ? allowedVehicles[mode].Get() : "");
}

// Only the multiplayer and school modes restrict aids, with one bit per aid. With a mask of 5, aid
// 2 is allowed (5 >> 2 is 1) and aid 1 is not (5 >> 1 is 2, low bit clear).
bool PlayerFile::IsAidAllowed(int32_t aid) const {
  const int32_t mode = settingsType.value;
  if (mode != kMulti && mode != kSchool) return true;
  if (aid < 0 || aid > 31) return false;  // no such bit
  const uint32_t mask = static_cast<uint32_t>(mode == kMulti ? multiAllowedAids.value : schoolAllowedAids.value);
  return (mask >> aid) & 1u;
}

void PlayerFile::SetMultiplayerAidAllowed(int32_t aid, bool allowed) {
  if (settingsType.value != kMulti || aid < 0 || aid > 31) return;
  uint32_t mask = static_cast<uint32_t>(multiAllowedAids.value);
  if (allowed) mask |= 1u << aid;
  else mask &= ~(1u << aid);
  // Assigned directly, not through SetClamped, because this is a bit set: with bit 31 set the
  // number is negative.
  multiAllowedAids.value = static_cast<int32_t>(mask);
}

void PlayerFile::SaveVehicleChoice() {
  previousVehicleFile.Set(vehicleFile.Get());
  previousVehicleSkin.SetClamped(paintSchemeIndex.value);
}

// Works once per save: an empty previous file name means nothing is remembered, and clearing it at
// the end makes a second call do nothing. The remembered skin stays but is not read until the next
// save.
void PlayerFile::RestoreVehicleChoice() {
  if (!previousVehicleFile.Get()[0]) return;
  vehicleFile.Set(previousVehicleFile.Get());
  paintSchemeIndex.SetClamped(previousVehicleSkin.value);
  previousVehicleFile.Set("");
}

int32_t PlayerFile::GetInactiveSleepTime() const {
  // Tested before IsServer so that a dedicated server gets -1 even if it also counts as a server.
  if (gNetComm.IsDedicatedServer()) return -1;
  if (gNetComm.IsServer()) return 0;
  return inactiveSleepTime.value;
}

void PlayerFile::UpdateChampionship() {
  const int32_t session = gGame.sessionType;
  if ((session == kSessionQualify || session == kSessionRace) && settingsType.value == kChampionship &&
      SessionRanToHalfDistance())
    gChampionship.UpdateStandings();
}
