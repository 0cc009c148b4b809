/*
 * Supplies the text of many small display gizmos from the state of the game, the profile, the
 * career and the network. A gizmo's type number picks a row of kRows, which holds a function, its
 * argument, a length limit and the moments at which it runs. Init, Update, OnPageEnter and Paint
 * each call Run with their moment, and Run passes the function a zeroed buffer. A function that
 * returns true has its buffer shown, even when empty; one that returns false leaves the earlier
 * text standing.
 */
#include "frontend/screens/text_values.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "ai/steward.h"
#include "ai/weather.h"
#include "career/career_data.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "career/championship.h"
#include "common/ascii.h"
#include "common/data_file.h"
#include "common/format_money.h"
#include "common/owned_string.h"
#include "common/text_dictionary.h"
#include "engine/vidman.h"
#include "frontend/options_app.h"
#include "frontend/screens/career_choices.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/music_info.h"
#include "frontend/screens/stats_tables.h"
#include "frontend/select_box.h"
#include "frontend/shared_texts.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "race/garage.h"
#include "race/vehicle_setup.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"


namespace {

constexpr int32_t kReplayFileListUnique = 14;
constexpr const char* kNotAvailable = "N.A.";
constexpr double kCornerWeightConstant = 16013.597814;
// The settings block read by the multiplayer rows, whichever mode is in force.
constexpr int32_t kMulti = PlayerFile::kMulti;

// The key through the dictionary into `out`; a missing key shows as itself.
void Dict(const char* key, char* out, size_t size) { gTextDictionary.Lookup(key ? key : "", out, size); }

void Upper(char* text) {
  for (; *text; ++text) *text = AsciiToUpper(*text);
}

// Returns true so that a row function can write its text and report it in one statement.
bool Copy(char* out, size_t size, const char* text) {
  CopyCut(out, size, text);
  return true;
}

// Money, "-" before the amount of a debt; the empty text for a value that does not fit.
bool Money(int64_t value, char* out, size_t size) {
  // The sign takes the first byte and the amount goes behind it. If the amount does not fit, the
  // sign is wiped too, so a lone "-" is never shown.
  if (value < 0 && size > 1) {
    out[0] = '-';
    if (!FormatMoney(-value, out + 1, size - 1)) out[0] = '\0';
    return true;
  }
  if (!FormatMoney(value, out, size)) out[0] = '\0';
  return true;
}

// The index is the label's place in the row's "a|b|c" text, since AddLabels stores the pieces in
// that order.
bool Label(TextValueGizmo& g, int32_t i, char* out, size_t size) { return Copy(out, size, g.GetValueString(i)); }

// Whether a float from another subsystem may become an int.
bool FitsInt(double v) { return std::isfinite(v) && v > -2147483648.0 && v < 2147483647.0; }

// ---- Garage ----

bool FavoriteGarageSetup(TextValueGizmo&, int32_t, char* out, size_t size) {
  // Takes the part after the last backslash, unescapes it, cuts it at the last dot and translates
  // the rest. A file "fast.one.ext" thus gives "fast.one".
  char setup[128];
  gAutoLoadList.GetSessionSetupName(setup, sizeof setup);
  const char* base = std::strrchr(setup, '\\');
  base = base ? base + 1 : setup;
  char name[64] = {};
  UnescapeFileName(base, name, sizeof name);
  if (char* dot = std::strrchr(name, '.')) *dot = '\0';
  if (name[0]) Dict(name, out, size);
  // The buffer came in zeroed, so an empty one here means there was no name or no text for it.
  if (!out[0]) CopyCut(out, size, " - ");
  return true;
}

// Indexes 0 to 2 are the headers and 3 to 5 their figures, so header i belongs to figure i + 3.
bool Estimate(TextValueGizmo&, int32_t i, char* out, size_t size) {
  return Copy(out, size, gVehicleSetup.estimateTexts[i]);
}

// A reading that cannot be an int returns true with the buffer empty, which blanks the text
// instead of leaving the last temperature on screen.
bool EngineTemperature(TextValueGizmo&, int32_t oil, char* out, size_t size) {
  const float kelvin = oil ? gVehicleSetup.oilTemp_k : gVehicleSetup.waterTemp_k;
  if (!FitsInt(kelvin)) return true;
  gVehicleSetup.FormatTemperature(kelvin, out, size);
  return true;
}

// One unusable reading blanks the whole wheel, because all of them go into a single text.
bool TireTemperatures(TextValueGizmo&, int32_t wheel, char* out, size_t size) {
  for (float k : gVehicleSetup.tireTemp_k[wheel])
    if (!FitsInt(k)) return true;
  gVehicleSetup.FormatTireTemperatures(wheel, out, size, 3);
  return true;
}

bool TirePressure(TextValueGizmo&, int32_t wheel, char* out, size_t size) {
  if (!FitsInt(gVehicleSetup.tirePressure_kpa[wheel])) return true;
  gVehicleSetup.FormatTirePressure(wheel, out, size);
  return true;
}

bool CornerWeight(TextValueGizmo&, int32_t corner, char* out, size_t size) {
  gVehicleSetup.FormatCornerWeight(kCornerWeightConstant, corner, out, size);
  return true;
}

bool KphOrMph(TextValueGizmo&, int32_t, char* out, size_t size) {
  Dict(gPlayerFile.speedUnits.value ? "kph" : "mph", out, size);
  return true;
}

// ---- Profile ----

bool ProfileName(TextValueGizmo&, int32_t, char* out, size_t size) {
  gPlayerFile.GetPlayerName(out, size);
  return true;
}

// The argument indexes the array without a check, so the table may pass only 0 to 2.
bool ProfileText(TextValueGizmo&, int32_t which, char* out, size_t size) {
  const StringSetting* s[] = {&gPlayerFile.birthDate, &gPlayerFile.homeTown, &gPlayerFile.teamName};
  return Copy(out, size, s[which]->Get());
}

// ---- Event, track, session and car ----

bool TrackKey(TextValueGizmo&, int32_t which, char* out, size_t size) {
  char value[256];
  switch (which) {
    case 0: GetEventName(value, sizeof value); break;
    case 1: GetLocation(value, sizeof value); break;
    case 2: GetTrackName(value, sizeof value); break;
    default: GetVenueName(value, sizeof value); break;
  }
  // Event and track names are dictionary keys, while location and venue are shown as read. The
  // capitals come after the lookup, so the key is searched in its original spelling.
  if (which == 0 || which == 2) {
    Dict(value, out, size);
    Upper(out);
    return true;
  }
  return Copy(out, size, value);
}

// The session type is the index: 1 to 4 are all practice, 5 is qualifying and 7 the race. A type
// outside the list gives empty text.
bool CurrentSession(TextValueGizmo&, int32_t, char* out, size_t size) {
  static const char* const kNames[] = {"TESTING",    "PRACTICE",   "PRACTICE", "PRACTICE",      "PRACTICE",
                                       "QUALIFYING", "HAPPY HOUR", "RACE",     "DRIVING SCHOOL"};
  const int32_t s = gGame.sessionType;
  if (s >= 0 && s < static_cast<int32_t>(sizeof kNames / sizeof kNames[0])) Dict(kNames[s], out, size);
  return true;
}

bool CurrentSessionTime(TextValueGizmo&, int32_t, char* out, size_t size) {
  // Written first as the fallback, so each path below that finds nothing to show can simply
  // return.
  CopyCut(out, size, "--:--");
  if (gGame.sessionType == kSessionRace) {
    // The laps left are counted from the car with the most laps completed; empty slots are
    // skipped. With 50 race laps and a best of 48 the text is "2 laps", at 49 it is "1 lap", and
    // at 50 the dashes stay.
    int32_t most = 0;
    for (int32_t i = 0; i < gDynMan.ActiveCountBounded(); ++i)
      if (const VehicleSlot* v = gDynMan.activeList[i]) most = v->scoring.lapsCompleted > most ? v->scoring.lapsCompleted : most;
    const int64_t n = int64_t{gSteward.raceLaps} - most;
    if (n >= 1) {
      char word[64];
      Dict(n > 1 ? "laps" : "lap", word, sizeof word);
      FormatBounded(out, size - 1, "%" PRId64 " %s", n, word);
    }
    return true;
  }
  // Settings type 1, which GameMode labels "Testing", and qualifying show no clock.
  if (gPlayerFile.settingsType.value == 1 || gGame.sessionType == kSessionQualify) return true;
  const double clock = gVidMan.raceClock;
  const double left = static_cast<double>(gSteward.endTime) - clock;
  // A session without an end (the largest float) or a broken clock keeps "--:--".
  if (!std::isfinite(left) || left > 86400.0) return true;
  // This comes before the green test, so a session past its end shows zero even if the green time
  // was not reached.
  if (left <= 0) return Copy(out, size, "00:00");
  // The clock counts down only after the green time; until then the dashes stay. With 754.9
  // seconds left, whole is 754 and the text "12:34". Minutes are not turned into hours, so a full
  // day reads "1440:00".
  if (clock > gSteward.greenTime) {
    const int32_t whole = static_cast<int32_t>(left);
    FormatBounded(out, size - 1, "%.2d:%.2d", whole / 60, whole % 60);
  }
  return true;
}

bool CurrentVehicleSetup(TextValueGizmo&, int32_t, char* out, size_t size) {
  char name[128] = {};
  bool changed = false;
  gAutoLoadList.GetCurrentSetupName(name, sizeof name, &changed);
  char word[64];
  Dict("CURRENT SETUP:", word, sizeof word);
  FormatBounded(out, size - 1, "%s %s", word, name);
  return true;
}

// The driver's name is put in capitals and the team's is shown as stored. Without a current car
// the text is empty.
bool CurrentVehicleEntry(TextValueGizmo&, int32_t team, char* out, size_t size) {
  const VehicleEntry* e = gVehicleList.GetCurrent();
  if (!e) return true;
  if (team) return Copy(out, size, e->team);
  CopyCut(out, size, e->driver);
  Upper(out);
  return true;
}

// "#number - driver" for the current car in the given control mode (any but -1 when mode is -2).
bool CarAndDriver(int32_t mode, char* out, size_t size, const VehicleSlot** car) {
  // The slot goes to the caller even when the mode is refused, but the text is written only on
  // success.
  const VehicleSlot* v = gDynMan.currentSlot;
  *car = v;
  if (!v) return false;
  const int32_t m = v->dynamics.controlMode;
  // This is the test for refusal: mode -2 refuses only a car in mode -1, while a mode of 3 refuses
  // everything but 3.
  if (mode == -2 ? m == -1 : m != mode) return false;
  char number[16];
  v->GetCarNumber(number, sizeof number);
  FormatBounded(out, size - 1, "#%s - %s", number, v->name);
  return true;
}

// The result is ignored on purpose of the display: a refused car leaves the buffer empty, and
// returning true clears the previous driver's name.
bool CurrentDriverName(TextValueGizmo&, int32_t, char* out, size_t size) {
  const VehicleSlot* v = nullptr;
  CarAndDriver(-2, out, size, &v);
  return true;
}

// A nonzero result means the key was not read, so whatever may be in the buffer is dropped.
bool TrackNumLaps(TextValueGizmo&, int32_t, char* out, size_t size) {
  if (ReadSeasonRaceKey(out, size, "RaceLaps", nullptr) != 0) out[0] = '\0';
  return true;
}

// The settings type is itself the label index, so the row's seven labels must keep the order of
// the modes.
bool GameMode(TextValueGizmo& g, int32_t, char* out, size_t size) {
  const int32_t mode = gPlayerFile.settingsType.value;
  if (mode < 0 || mode > 6) return false;  // 7 and 8 leave the text as it was
  return Label(g, mode, out, size);
}

bool GameVersion(TextValueGizmo&, int32_t, char* out, size_t size) {
  if (std::isfinite(gGame.version)) FormatBounded(out, size - 1, "%.3f", static_cast<double>(gGame.version));
  return true;
}

// Only a running season has a next race to name; in other states the text is empty.
bool ChampionshipNextRace(TextValueGizmo&, int32_t, char* out, size_t size) {
  const ChampionshipSeason* s = gChampionship.CurrentSeason();
  if (!s || s->SeasonStatus != ChampionshipSeason::kRunning) return true;
  const char* name = s->EventName(s->CurrentEventIndex());
  if (name) ReadSeasonRaceKey(out, size, "EventName", name);
  return true;
}

// ---- Replay ----

bool SelectedReplayFileName(TextValueGizmo& g, int32_t, char* out, size_t size) {
  // The list is found by its unique number on the same owner. The cast gives null for a gizmo of
  // another kind, and the text is then empty, as it is with no row selected.
  auto* list = g.owner ? dynamic_cast<GenericSelectBox*>(g.owner->GetUniqueGizmo(kReplayFileListUnique)) : nullptr;
  if (list && list->GetSelectedRow()) CopyCut(out, size, list->GetSelectedText());
  return true;
}

// Stores the names of controls 0 to 14 in order, so ReplayMode can use the current control
// directly as an index.
void AddReplayLabels(TextValueGizmo& g) {
  for (int32_t i = 0; i <= 14; ++i) g.AddValueString(ReplayManager::ControlName(i), 0);
}

bool ReplayMode(TextValueGizmo& g, int32_t, char* out, size_t size) {
  return Label(g, gReplayManager.GetControl(), out, size);
}

bool ReplayName(TextValueGizmo&, int32_t, char* out, size_t size) {
  const char* path = gReplayManager.GetFileName();
  // Only the folder is removed; unlike the favourite setup's name, this one keeps its extension.
  const char* base = std::strrchr(path, '\\');
  UnescapeFileName(base ? base + 1 : path, out, size);
  return true;
}

bool ReplayTime(TextValueGizmo&, int32_t length, char* out, size_t size) {
  // The position counts from the recording's start time: a time of 130 with a start of 100 shows
  // as 30 seconds. A negative difference is refused by FormatReplayTime and leaves the text empty.
  const double t = length ? static_cast<double>(gReplayManager.GetLength())
                          : static_cast<double>(gReplayManager.GetTime()) - gReplayManager.GetStartTime();
  FormatReplayTime(t, out, size);
  return true;
}

bool ReplayCurrentDriver(TextValueGizmo&, int32_t, char* out, size_t size) {
  const VehicleSlot* v = nullptr;
  // Only a car in control mode 3 is shown. On refusal v may be null, so it must not be read before
  // this return.
  if (!CarAndDriver(3, out, size, &v)) return true;
  const int32_t p = v->scoring.position;
  if (p > 0) {
    // The text is both source and target of the last step, so it is copied to car first. Its 64
    // bytes hold the row's 63 characters whole. A position of 0 or less leaves the name without a
    // place.
    char car[64], suffix[64], place[80];
    CopyCut(car, sizeof car, out);
    Dict(OrdinalSuffix(p), suffix, sizeof suffix);
    FormatBounded(place, sizeof place - 1, "%d%s", p, suffix);
    FormatBounded(out, size - 1, "%s (%s)", car, place);
  }
  return true;
}

// ---- Multiplayer ----

bool AidAllowed(TextValueGizmo& g, int32_t aid, char* out, size_t size) {
  // Label 0 is "Allowed" and 1 "Disallowed", so the true answer maps to 0. The table's argument is
  // the number of the aid.
  return Label(g, gPlayerFile.IsAidAllowed(aid) ? 0 : 1, out, size);
}

bool Dashes(TextValueGizmo&, int32_t, char* out, size_t size) { return Copy(out, size, "---"); }

bool DamageMultiplier(TextValueGizmo&, int32_t, char* out, size_t size) {
  FormatBounded(out, size - 1, "%d%%", gPlayerFile.damageMultiplier.value);
  return true;
}

bool FlagRules(TextValueGizmo& g, int32_t, char* out, size_t size) {
  const int32_t v = gPlayerFile.flagRules[kMulti].value;
  // Values other than 0 and 1 all show as "On", which keeps the index inside the three labels.
  return Label(g, v == 0 ? 0 : v == 1 ? 1 : 2, out, size);
}

bool Multiplier(TextValueGizmo& g, int32_t tire, char* out, size_t size) {
  const int32_t v = tire ? gPlayerFile.tireWearMultiplier[kMulti].value : gPlayerFile.fuelConsumptionMultiplier[kMulti].value;
  // Only 0 and 1 have words here, "Off" and "Normal"; a value of 3 is shown as "3x".
  if (v == 0 || v == 1) return Label(g, v, out, size);
  FormatBounded(out, size - 1, "%dx", v);
  return true;
}

bool MechanicalFailures(TextValueGizmo& g, int32_t, char* out, size_t size) {
  // The failure rate is used directly as the index, so 2 shows as the third label, "Time Scaled".
  return Label(g, gPlayerFile.failureRate[kMulti].value, out, size);
}

bool Number(TextValueGizmo&, int32_t which, char* out, size_t size) {
  const int32_t v = which ? gPlayerFile.opponents[kMulti].value : gPlayerFile.netDataRateMax.value;
  FormatBounded(out, size - 1, "%d", v);
  return true;
}

bool WeatherCondition(TextValueGizmo&, int32_t, char* out, size_t size) {
  static const char* const kNames[] = {"Changing", "2003 Season", "Clear", "Cloudy", "Rain", "Monsoon"};
  const int32_t v = gPlayerFile.weather[kMulti].value;
  // The check guards the array below; an unknown setting shows dots instead of a name.
  if (v < 0 || v > 5) return Copy(out, size, "...");
  Dict(kNames[v], out, size);
  return true;
}

bool RaceLength(TextValueGizmo&, int32_t, char* out, size_t size) {
  // The setting is a fraction of the full length: 0.25 becomes "25%". A value that is not finite
  // gives empty text.
  const double percent = static_cast<double>(gPlayerFile.raceLength[kMulti].value) * 100.0;
  if (FitsInt(percent)) FormatBounded(out, size - 1, "%0.0f%%", percent);
  return true;
}

bool NetText(TextValueGizmo&, int32_t progress, char* out, size_t size) {
  const char* text = progress ? gNetComm.GetProgressText() : gNetComm.GetStatusText();
  // Null or empty text skips the lookup and blanks the gizmo, so an old message does not linger.
  if (text && *text) Dict(text, out, size);
  return true;
}

// The table runs this at page entry only, so the message stays as it was when the page opened.
bool JoinFailure(TextValueGizmo&, int32_t, char* out, size_t size) {
  const char* text = GetJoinFailureText();
  if (text && *text) Dict(text, out, size);
  return true;
}

// ---- Career ----

CareerData* PlayerCareer() {
  // The participant keeps ownership and callers get a borrowed pointer. It is null without a
  // player participant or without career data, so each caller tests it.
  CareerParticipant* p = gPlayerFile.Career().PlayerParticipant();
  return p ? p->careerData.get() : nullptr;
}

const KeyTree& CareerRules() { return gPlayerFile.Career().Rules(); }

// A signed contract wins over an offer of the same name. Offers are searched only on request, and
// null means that nothing matches the shared sponsor name.
SponsorContract* ChosenSponsor(CareerData& c, bool offers) {
  const char* name = gSharedTexts.sponsorName.CStr();
  if (SponsorContract* contract = c.FindContract(name)) return contract;
  if (offers)
    for (int32_t i = 0; i < c.OfferCount(); ++i)
      if (SponsorContract* o = c.Offer(i); o && o->Name == name) return o;
  return nullptr;
}

bool SponsorFigure(TextValueGizmo&, int32_t races, char* out, size_t size) {
  const int32_t v = races ? gSharedTexts.sponsorRaces : gSharedTexts.sponsorValue;
  // Zero and negative figures count as not set, so neither "0" nor a debt is ever shown here.
  if (v <= 0) return Copy(out, size, kNotAvailable);
  if (races) FormatBounded(out, size - 1, "%d", v);
  else Money(v, out, size);
  return true;
}

bool SponsorInterest(TextValueGizmo&, int32_t, char* out, size_t size) {
  CareerData* c = PlayerCareer();
  // Offers are included, so the interest can be shown before the contract is signed.
  if (c) CopyCut(out, size, c->SponsorInterest(CareerRules(), ChosenSponsor(*c, true)));
  return true;
}

bool SponsorBreakFee(TextValueGizmo&, int32_t, char* out, size_t size) {
  CareerData* c = PlayerCareer();
  SponsorContract* contract = c ? c->FindContract(gSharedTexts.sponsorName.CStr()) : nullptr;
  int32_t penalty = 0;
  // Passes false, as the trial signing in SponsorCannotSign does. This row runs every frame, so a
  // call that carried the act out would end the contract merely by showing the page.
  if (!contract || !c->EndContract(CareerRules(), contract, false, &penalty)) return Copy(out, size, kNotAvailable);
  return Money(penalty, out, size);
}

// Its text is its own caption; only whether it shows follows the trial signing.
bool SponsorCannotSign(TextValueGizmo& g, int32_t, char*, size_t) {
  bool fails = false;
  if (CareerData* c = PlayerCareer())
    for (int32_t i = 0; i < c->OfferCount() && !fails; ++i) {
      const SponsorContract* o = c->Offer(i);
      fails = o && o->Name == gSharedTexts.sponsorName.CStr() && !c->SignSponsor(CareerRules(), o, false);
    }
  g.SetVisible(fails ? 1 : 0);
  // Returning false keeps Run from replacing the caption with the unused empty buffer.
  return false;
}

bool CareerNextRace(TextValueGizmo&, int32_t fee, char* out, size_t size) {
  const CareerSeason& s = gPlayerFile.Career();
  const int32_t race = s.RaceIndex();
  // Past the last race, or before one is set, both the name and the fee are empty; the check also
  // guards the calls below.
  if (race < 0 || race >= s.SeasonRacesCount()) return true;
  if (fee) return Money(s.EntryCost(race), out, size);
  const char* name = s.RaceName(race);
  if (name) ReadSeasonRaceKey(out, size, "EventName", name);
  return true;
}

// The balance may be negative, which Money shows with a leading "-". Without a career both texts
// are empty.
bool CareerBank(TextValueGizmo&, int32_t reputation, char* out, size_t size) {
  const CareerData* c = PlayerCareer();
  if (!c) return true;
  if (reputation) return Copy(out, size, c->ReputationLabel(CareerRules()));
  return Money(c->Bank, out, size);
}

bool CareerCarName(TextValueGizmo&, int32_t, char* out, size_t size) {
  CareerData* c = PlayerCareer();
  const CareerCar* car = c ? c->CurrentCar() : nullptr;
  if (car) CopyCut(out, size, car->Name.c_str());
  return true;
}

// arg 0..3 one research level, 4 the mean of the four, 5 the condition.
bool CareerCarFigure(TextValueGizmo&, int32_t which, char* out, size_t size) {
  CareerData* c = PlayerCareer();
  const CareerCar* car = c ? c->CurrentCar() : nullptr;
  if (!car) return Copy(out, size, kNotAvailable);
  int32_t v = car->Condition;
  if (which < 4) {
    // Each level adds 10 to a base of 50, so level 3 shows as 80.
    v = car->Level[which] * 10 + 50;
  } else if (which == 4) {
    // The mean is taken before scaling and the result is cut, not rounded: levels 1, 1, 1, 2 give
    // 1.25, then 62.5, shown as 62.
    const double mean = (car->Level[0] + car->Level[1] + car->Level[2] + car->Level[3]) / 4.0;
    v = static_cast<int32_t>(mean * 10.0 + 50.0);
  }
  FormatBounded(out, size - 1, "%d", v);
  return true;
}

// arg 0 build, 1 sell, 2 repair.
bool CareerCarPrice(TextValueGizmo&, int32_t which, char* out, size_t size) {
  CareerData* c = PlayerCareer();
  // Starts at -1 so that a call which sets no price can be told from a price of 0.
  int32_t price = -1;
  bool ok = false;
  if (c && which == 0) {
    // The quote depends on the research levels alone; any free name asks it.
    ok = c->BuyCar(CareerRules(), "quote", false, &price) || price >= 0;
  } else if (c) {
    const int32_t n = gCareerChoices.carIndex;
    // The chosen index may be out of date or unset, so it is checked against the car count before
    // use. Both calls pass false and are asked only for the price.
    if (n >= 0 && n < c->CarCount())
      ok = which == 1 ? c->SellCar(CareerRules(), n, false, &price) : c->RepairCar(CareerRules(), n, false, &price);
  }
  // A build price of 0 or more is shown even when BuyCar returns false; selling and repairing must
  // also succeed.
  if (!ok || price < 0) return Copy(out, size, kNotAvailable);
  return Money(price, out, size);
}

bool CareerResearchTime(TextValueGizmo&, int32_t, char* out, size_t size) {
  CareerData* c = PlayerCareer();
  const int32_t type = gCareerChoices.researchType, speed = gCareerChoices.researchLevel;
  int32_t races = 0, cost = 0;
  // The range tests stand first, so ResearchLevelOf is reached only with a type of 0 to 3. The
  // quote is for one level above the present one, and a refusal shows as not available.
  if (!c || type < 0 || type > 3 || speed < 0 || speed > 2 ||
      !c->BuyResearch(CareerRules(), type, c->ResearchLevelOf(type) + 1, speed, false, &races, &cost))
    return Copy(out, size, kNotAvailable);
  char word[64];
  // Only a count of exactly 1 takes the singular, so 0 also reads "Races".
  Dict(races == 1 ? "Race" : "Races", word, sizeof word);
  FormatBounded(out, size - 1, "%d %s", races, word);
  return true;
}

bool OutOfMoneyRace(TextValueGizmo&, int32_t, char* out, size_t size) {
  const char* text = gSharedTexts.seasonEventName.CStr();
  // An empty event name is replaced by the not-available text, so the gizmo always shows
  // something.
  return Copy(out, size, *text ? text : kNotAvailable);
}

// ---- Weather ----

bool WeatherCategory(TextValueGizmo& g, int32_t forecast, char* out, size_t size) {
  const int32_t c = forecast ? gWeatherMan.ForecastCategory() : gWeatherMan.CurrentCategory();
  // Categories 3, 4 and 5 become labels 1, 2 and 3, so 4 shows "Rain". All other categories show
  // label 0, "Clear".
  return Label(g, c >= 3 && c <= 5 ? c - 2 : 0, out, size);
}

bool Temperature(TextValueGizmo&, int32_t track, char* out, size_t size) {
  const float c = track ? gWeatherMan.trackTemperature_c : gWeatherMan.ambientTemperature_c;
  // The result is ignored: a temperature that cannot be shown leaves the buffer empty and the text
  // blank.
  FormatAmbientTemperature(c, gPlayerFile.measurementUnits.value, out, size);
  return true;
}

// The rows below give the type's name, its function, the moments it runs, the argument passed to
// it, the longest text without the terminator, and the labels split at "|".
constexpr uint8_t kFrame = kTextEveryFrame;
constexpr const char* kAllowed = "Allowed|Disallowed";
constexpr const char* kOffNormal = "Off|Normal|Time Scaled";

// Indexed by type - kFirstTextValueType. Rows with a null function are bound
// elsewhere (the control query texts) or are classes of their own (tables, music,
// version).
const TextValueRow kRows[] = {
    {"FavoriteGarageSetup", FavoriteGarageSetup, kFrame, 0, 127, nullptr},
    {"GarageAcceleration", Estimate, kFrame, 3, 63, nullptr},
    {"GarageAccelHeader", Estimate, kFrame, 0, 63, nullptr},
    {"GarageWaterTemp", EngineTemperature, kFrame, 0, 63, nullptr},
    {"GarageOilTemp", EngineTemperature, kFrame, 1, 63, nullptr},
    {"GarageFLTireTemps", TireTemperatures, kFrame, 0, 63, nullptr},
    {"GarageFRTireTemps", TireTemperatures, kFrame, 1, 63, nullptr},
    {"GarageRLTireTemps", TireTemperatures, kFrame, 2, 63, nullptr},
    {"GarageRRTireTemps", TireTemperatures, kFrame, 3, 63, nullptr},
    {"GarageFLTirePressure", TirePressure, kFrame, 0, 63, nullptr},
    {"GarageFRTirePressure", TirePressure, kFrame, 1, 63, nullptr},
    {"GarageRLTirePressure", TirePressure, kFrame, 2, 63, nullptr},
    {"GarageRRTirePressure", TirePressure, kFrame, 3, 63, nullptr},
    {"GarageTopSpeed", Estimate, kFrame, 4, 63, nullptr},
    {"GarageTopSpeedHeader", Estimate, kFrame, 1, 63, nullptr},
    {"GarageCornering", Estimate, kFrame, 5, 63, nullptr},
    {"GarageCorneringHeader", Estimate, kFrame, 2, 63, nullptr},
    {"GarageTireLoad_FrontLeft", CornerWeight, kFrame, 0, 63, nullptr},
    {"GarageTireLoad_FrontRight", CornerWeight, kFrame, 1, 63, nullptr},
    {"GarageTireLoad_RearLeft", CornerWeight, kFrame, 2, 63, nullptr},
    {"GarageTireLoad_RearRight", CornerWeight, kFrame, 3, 63, nullptr},
    {"GarageKphOrMph", KphOrMph, kFrame, 0, 511, nullptr},
    {"ProfileName", ProfileName, kFrame, 0, 63, nullptr},
    {"ControlConfigQuery", nullptr, 0, 0, 63, nullptr},
    {"ControlConfigQueryRealtime", nullptr, 0, 0, 63, nullptr},
    {"CurrentEvent", TrackKey, kFrame, 0, 511, nullptr},
    {"CurrentTrackLocation", TrackKey, kFrame, 1, 63, nullptr},
    {"CurrentTrack", TrackKey, kFrame, 2, 511, nullptr},
    {"CurrentVenue", TrackKey, kFrame, 3, 63, nullptr},
    {"CurrentSession", CurrentSession, kFrame, 0, 511, nullptr},
    {"CurrentSessionTime", CurrentSessionTime, kFrame, 0, 63, nullptr},
    {"CurrentVehicleSetup", CurrentVehicleSetup, kFrame, 0, 127, nullptr},
    {"CurrentVehicleAndDriver", CurrentVehicleEntry, kFrame, 0, 63, nullptr},
    {"CurrentVehicle", CurrentVehicleEntry, kFrame, 1, 63, nullptr},
    {"CurrentDriverName", CurrentDriverName, kFrame | kTextBeforePaint, 0, 63, nullptr},
    {"GameMode", GameMode, kFrame, 0, 63,
     "Error|Testing|Quick Race|Grand Prix|Championship|Multiplayer|Driving School"},
    {"GameVersion", GameVersion, kFrame, 0, 63, nullptr},
    {"TeamStats", nullptr, 0, 0, 63, nullptr},
    {"TrackNumLaps", TrackNumLaps, kFrame, 0, 63, nullptr},
    {"TrackStats", nullptr, 0, 0, 63, nullptr},
    {"CareerTrackStats", nullptr, 0, 0, 63, nullptr},
    {"SelectedReplayFileName", SelectedReplayFileName, kFrame, 0, 127, nullptr},
    {"ReplayMode", ReplayMode, kFrame, 0, 63, nullptr},
    {"ReplayName", ReplayName, kFrame, 0, 63, nullptr},
    {"ReplayCurrentPosition", ReplayTime, kFrame, 0, 63, nullptr},
    {"ReplayLength", ReplayTime, kFrame, 1, 63, nullptr},
    {"ReplayCurrentDriver", ReplayCurrentDriver, kFrame, 0, 63, nullptr},
    {"User_BirthDate", ProfileText, kFrame, 0, 63, nullptr},
    {"User_HomeTown", ProfileText, kFrame, 1, 63, nullptr},
    {"User_TeamName", ProfileText, kFrame, 2, 63, nullptr},
    {"CH_NextRace", ChampionshipNextRace, kFrame, 0, 63, nullptr},
    {"MPSetting_ThrottleAssist", AidAllowed, kFrame, 0, 63, kAllowed},
    {"MPSetting_AntilockAssist", AidAllowed, kFrame, 1, 63, kAllowed},
    {"MPSetting_StabilityAssist", AidAllowed, kFrame, 2, 63, kAllowed},
    {"MPSetting_ShiftingAssist", AidAllowed, kFrame, 3, 63, kAllowed},
    {"MPSetting_ClutchAssist", AidAllowed, kFrame, 4, 63, kAllowed},
    {"MPSetting_Invulnerability", AidAllowed, kFrame, 5, 63, kAllowed},
    {"MPSetting_OppositeLockAssist", AidAllowed, kFrame, 6, 63, kAllowed},
    {"MPSetting_SteeringAssist", AidAllowed, kFrame, 7, 63, kAllowed},
    {"MPSetting_BrakingPointAssist", AidAllowed, kFrame, 8, 63, kAllowed},
    {"MPSetting_SpinAssist", AidAllowed, kFrame, 9, 63, kAllowed},
    {"MPSetting_PitlaneAssist", AidAllowed, kFrame, 10, 63, kAllowed},
    {"MPSetting_AIDriverStrength", Dashes, kFrame, 0, 63, nullptr},
    {"MPSetting_AIDriverAggression", Dashes, kFrame, 0, 63, nullptr},
    {"MPSetting_DamageMultiplier", DamageMultiplier, kFrame, 0, 63, nullptr},
    {"MPSetting_FlagRules", FlagRules, kFrame, 0, 63, "Off|Black Only|On"},
    {"MPSetting_FuelUsage", Multiplier, kFrame, 0, 63, kOffNormal},
    {"MPSetting_TireWear", Multiplier, kFrame, 1, 63, kOffNormal},
    {"MPSetting_MechanicalFailures", MechanicalFailures, kFrame, 0, 63, kOffNormal},
    {"MPSetting_DataRate", Number, kFrame, 0, 63, nullptr},
    {"MPSetting_Num_AI", Number, kFrame, 1, 63, nullptr},
    {"MPSetting_WeatherCondition", WeatherCondition, kFrame, 0, 511, nullptr},
    {"MPSetting_RaceLength", RaceLength, kFrame, 0, 63, nullptr},
    {"MPSetting_AutoPaceLap", AidAllowed, kFrame, 11, 63, kAllowed},
    {"MP_Enum_Status", NetText, kFrame, 0, 511, nullptr},
    {"MP_Join_Status", NetText, kFrame, 1, 511, nullptr},
    {"MP_Join_Failure_Message", JoinFailure, kTextAtPageEntry, 0, 511, nullptr},
    {"CareerSponsorRevenue", SponsorFigure, kFrame, 0, 63, nullptr},
    {"CareerSponsorContractLength", SponsorFigure, kFrame, 1, 63, nullptr},
    {"CareerSponsorInterest", SponsorInterest, kFrame, 0, 63, nullptr},
    {"CareerSponsorBreakContractFee", SponsorBreakFee, kFrame, 0, 63, nullptr},
    {"CareerSponsorCannotSignMessage", SponsorCannotSign, kFrame, 0, 63, nullptr},
    {"CareerNextRace", CareerNextRace, kFrame, 0, 63, nullptr},
    {"CareerNextRaceEntryFee", CareerNextRace, kFrame, 1, 63, nullptr},
    {"CareerBank", CareerBank, kFrame, 0, 63, nullptr},
    {"CareerReputation", CareerBank, kFrame, 1, 63, nullptr},
    {"CareerCarActiveName", CareerCarName, kFrame, 0, 63, nullptr},
    {"CareerCarSuperspeedway", CareerCarFigure, kFrame, 2, 63, nullptr},
    {"CareerCarSpeedway", CareerCarFigure, kFrame, 1, 63, nullptr},
    {"CareerCarShortTrack", CareerCarFigure, kFrame, 0, 63, nullptr},
    {"CareerCarRoadTrack", CareerCarFigure, kFrame, 3, 63, nullptr},
    {"CareerCarOverall", CareerCarFigure, kFrame, 4, 63, nullptr},
    {"CareerCarCondition", CareerCarFigure, kFrame, 5, 63, nullptr},
    {"CareerCarBuildValue", CareerCarPrice, kFrame, 0, 63, nullptr},
    {"CareerCarSellValue", CareerCarPrice, kFrame, 1, 63, nullptr},
    {"CareerCarRepairValue", CareerCarPrice, kFrame, 2, 63, nullptr},
    {"CareerResearchTime", CareerResearchTime, kFrame, 0, 63, nullptr},
    {"CareerRaceWhenOutOfMoney", OutOfMoneyRace, kFrame, 0, 63, nullptr},
    {"WeatherCurrent", WeatherCategory, kFrame, 0, 63, "Clear|Cloudy|Rain|Monsoon"},
    {"WeatherProjected", WeatherCategory, kFrame, 1, 63, "Clear|Cloudy|Rain|Monsoon"},
    {"WeatherTemperature", Temperature, kFrame, 0, 63, nullptr},
    {"TrackTemperature", Temperature, kFrame, 1, 63, nullptr},
    {"MusicInfo", nullptr, 0, 0, 127, nullptr},
    {"VersionInfo", nullptr, 0, 0, 127, nullptr},
};
// A row's place is its type number, so a new type needs its row at the matching position. This
// checks the count only; swapped rows would still compile and show each other's values.
static_assert(sizeof kRows / sizeof kRows[0] == kLastTextValueType - kFirstTextValueType + 1);

// Splits at each bar and stores the pieces in order. For "Off|Black Only|On" the first piece has n
// = 3, and a limit of 4 makes the copy stop before the bar. Pieces over 63 characters are cut, and
// empty ones are still stored, so later indexes do not shift.
void AddLabels(TextValueGizmo& g, const char* labels) {
  if (!labels) return;
  for (const char* at = labels;;) {
    const char* bar = std::strchr(at, '|');
    const size_t n = bar ? static_cast<size_t>(bar - at) : std::strlen(at);
    char label[64];
    CopyCut(label, n + 1 < sizeof label ? n + 1 : sizeof label, at);
    g.AddValueString(label, 0);
    if (!bar) break;
    at = bar + 1;
  }
}

}  // namespace

// Gives null outside the type range. A row inside it may still have a null function, so callers
// must test both.
const TextValueRow* FindTextValueRow(int32_t type) {
  if (type < kFirstTextValueType || type > kLastTextValueType) return nullptr;
  return &kRows[type - kFirstTextValueType];
}

// Writes hours, minutes and seconds with thousandths. For 3725.5 the hours are 1, the rest 125.5,
// the minutes 2 and the seconds 5.5, giving "01:02:05.500". Refused input returns false and writes
// nothing.
bool FormatReplayTime(double seconds, char* out, size_t size) {
  // A million hours is far past any recording and keeps the hours an int.
  if (!out || size < 2 || !std::isfinite(seconds) || seconds < 0 || seconds >= 3.6e9) return false;
  const int64_t hours = static_cast<int64_t>(seconds / 3600.0);
  const double rest = seconds - static_cast<double>(hours) * 3600.0;
  const int32_t minutes = static_cast<int32_t>(rest / 60.0);
  FormatBounded(out, size - 1, "%.2" PRId64 ":%.2d:%06.3f", hours, minutes, rest - minutes * 60.0);
  return true;
}

bool FormatAmbientTemperature(double celsius, int32_t measurement_units, char* out, size_t size) {
  // Shifting by 40 works because both scales meet at -40: 20 degrees become 60 * 1.8 - 40 = 68.
  const double shown = measurement_units == 1 ? (celsius + 40.0) * 1.8 - 40.0 : celsius;
  if (!out || size < 2 || !FitsInt(std::round(shown))) return false;
  // The range test above used the rounded value, so this cast cannot overflow. The byte 0xB0 is
  // the degree sign in Latin-1, a single byte and not UTF-8.
  FormatBounded(out, size - 1, "%d%c%s", static_cast<int32_t>(std::lround(shown)), static_cast<char>(0xB0),
                measurement_units == 1 ? "F" : "C");
  return true;
}

// An unknown type leaves row_ null, and Run then does nothing. The replay mode's labels come from
// the replay manager and not from the table.
TextValueGizmo::TextValueGizmo(int32_t type) : type_(type), row_(FindTextValueRow(type)) {
  if (!row_) return;
  AddLabels(*this, row_->labels);
  if (row_->update == ReplayMode) AddReplayLabels(*this);
}

void TextValueGizmo::Run(uint8_t moment) {
  if (!row_ || !row_->update || !(row_->when & moment)) return;
  // Zeroed on each run, which lets a function leave it untouched to mean empty text. Its 512 bytes
  // match the table's largest limit of 511 plus the terminator, so no row may ask for more.
  char text[512] = {};
  const size_t size = static_cast<size_t>(row_->chars) + 1;
  if (row_->update(*this, row_->arg, text, size)) SetText(text);
}

int32_t TextValueGizmo::Init() {
  // The weather labels are stored again at each Init. The clear must come first, or the new ones
  // would be appended behind the old and the indexes would keep finding the old.
  if (row_ && row_->update == WeatherCategory) {
    valueStrings.clear();
    AddLabels(*this, row_->labels);
  }
  Run(kTextAtInit);
  return 0;
}

int32_t TextValueGizmo::Update() {
  Run(kTextEveryFrame);
  return 0;
}

void TextValueGizmo::OnPageEnter() { Run(kTextAtPageEntry); }

// Runs before the base class draws, so a row with this moment, such as the current driver's name,
// shows the state at paint time and not that of the last Update.
int32_t TextValueGizmo::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  Run(kTextBeforePaint);
  return GenericText::Paint(top_, bottom_, left_, right_);
}

void RegisterTextValueTypes() {
  for (int32_t type = kFirstTextValueType; type <= kLastTextValueType; ++type) {
    // Rows without a function are not given this class; the tables and the music info are
    // registered by the two calls after the loop.
    if (!kRows[type - kFirstTextValueType].update) continue;
    // The lambda captures nothing, so one factory serves all types and reads the type number from
    // the entry it is given.
    RegisterGizmoTypes(type, type, [](const GizmoTypeEntry& e) -> BaseGizmo* { return new TextValueGizmo(e.index); });
  }
  RegisterStatsTableTypes();
  RegisterMusicInfoTypes();
}
