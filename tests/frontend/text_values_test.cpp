// The screens' read-outs: every "APP_TextValue_" type built from the registry, its
// sources set by the case, its text after a frame.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "ai/steward.h"
#include "ai/weather.h"
#include "career/career_data.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "career/championship.h"
#include "common/key_tree.h"
#include "common/text_dictionary.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "frontend/screens/career_choices.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/text_values.h"
#include "frontend/shared_texts.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "race/garage.h"
#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Each test follows one path: a helper writes values into the global managers, Make builds the
// read-out through the type registry, Update runs a frame, and the resulting text is compared. The
// managers are shared by all the tests, so the fixture resets them before and after each one. The
// big table does so again for each row. CareerTextValues adds a rules file, a database calendar
// and a player on top, and uses them to check that quotes and trial signings show a result without
// changing the career.
constexpr int32_t kMulti = PlayerFile::kMulti;

// Looks up the prefixed name, builds the gizmo and hands it to the caller, who owns it. A gizmo of
// another class is deleted here, since no one else holds it; deleting null does nothing. The
// checks are EXPECT because ASSERT can't be used in a function that returns a value, so callers
// must be ready for a null result.
std::unique_ptr<TextValueGizmo> Make(const char* type) {
  const int32_t index = FindGizmoType((std::string("APP_TextValue_") + type).c_str());
  EXPECT_GE(index, 0) << type;
  BaseGizmo* g = CreateGizmoOfType(index);
  auto* t = dynamic_cast<TextValueGizmo*>(g);
  if (!t) delete g;
  EXPECT_NE(t, nullptr) << type;
  return std::unique_ptr<TextValueGizmo>(t);
}

// The car in slot 0 is current and active; `laps` for slots 0 and 1.
void Field(int32_t laps0, int32_t laps1) {
  gDynMan.slots[0].SetSlotId(0);
  gDynMan.slots[1].SetSlotId(1);
  // The active list holds pointers into the slots, not copies. A test can therefore change
  // slots[1] afterwards and the list sees it, as ValuesFollowTheirSourceEveryFrame does.
  gDynMan.activeList[0] = &gDynMan.slots[0];
  gDynMan.activeList[1] = &gDynMan.slots[1];
  gDynMan.activeCount = 2;
  gDynMan.slots[0].scoring.lapsCompleted = laps0;
  gDynMan.slots[1].scoring.lapsCompleted = laps1;
}

// The leader is put in slot 1 and slot 0 runs three laps behind, so a read-out that counted from
// slot 0 would show the wrong number. Race(50, 49) leaves 50 - 49 = 1 lap by the leader, but 50 -
// 46 = 4 by slot 0.
void Race(int32_t laps, int32_t leader) {
  gGame.sessionType = kSessionRace;
  gSteward.raceLaps = laps;
  Field(leader - 3, leader);
}

// A practice session from 10 s to `end`, the clock at `clock`.
void Practice(double clock, float end, int32_t settings_type = 0) {
  gGame.sessionType = kSessionPractice2;
  gPlayerFile.settingsType.value = settings_type;
  // The expected text is the time from the clock to the end, cut to whole seconds: 224.6 - 100 =
  // 124.6 s gives "02:04". A clock past the end gives "00:00", while a clock before these 10 s
  // gives "--:--".
  gSteward.greenTime = 10.0f;
  gSteward.endTime = end;
  gVidMan.raceClock = clock;
}

// The current car: number 7 (the vehicle list's entry), driver "Ann Wood".
void CurrentCar(int32_t control_mode, int32_t position) {
  // The path is relative and lands in the test's temporary directory. It has to agree with the
  // season and vehicle directories set in SetUp, because the scan below must find exactly this one
  // car.
  ASSERT_TRUE(swtest::WriteFile("Season04/Vehicles/A/alpha.veh",
                                "Number=\"7\"\nDriver=\"Ann Wood\"\nTeam=\"Blue Team\"\n"));
  // The scan must come before SelectVehicleFile, which picks the car by its file name without the
  // extension. A failed ASSERT leaves only this helper, and the calling test goes on without a
  // current slot.
  ASSERT_EQ(gVehicleList.Scan(), 1);
  VehicleSlot& v = gDynMan.slots[0];
  v.SetSlotId(0);
  ASSERT_TRUE(v.SelectVehicleFile("alpha"));
  v.dynamics.controlMode = control_mode;
  v.scoring.position = position;
  gDynMan.currentSlot = &v;
}

// Adds the race's node under SeasonRaces with the same name as the current scene, "Oval", which is
// how the read-outs get from the loaded track to its texts. Without laps the RaceLaps node is left
// out altogether, and TrackNumLaps is then expected to be empty.
void Track(bool with_laps) {
  CopyCut(gSceneList.currentName, sizeof gSceneList.currentName, "Oval");
  KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  KeyTreeNode* oval = gGameDatabase.AddNode("Oval", "", nullptr, races);
  gGameDatabase.AddNode("EventName", "Fall Classic", nullptr, oval);
  gGameDatabase.AddNode("TrackName", "Long Oval", nullptr, oval);
  gGameDatabase.AddNode("Location", "Riverside", nullptr, oval);
  gGameDatabase.AddNode("VenueName", "The Bowl", nullptr, oval);
  if (with_laps) gGameDatabase.AddNode("RaceLaps", "200", nullptr, oval);
}

// Each aid has its own bit in the mask, from bit 0 for throttle to bit 11 for the automatic pace
// lap. The cases set a single bit or clear a single one: ~1 allows everything but the throttle
// aid, so a read-out that tested the wrong bit would say "Allowed".
void Aids(int32_t mask) {
  gPlayerFile.settingsType.value = kMulti;
  gPlayerFile.multiAllowedAids.value = mask;
}

// Position is now minus start and length is end minus start, both in seconds. For example 3825.5 -
// 100 = 3725.5 s, which is 1 h 2 min 5.5 s or "01:02:05.500". A negative or infinite difference is
// expected to show nothing.
void Replay(float start, float now, float end) {
  gReplayManager.vcr.start_s = start;
  gReplayManager.vcr.playTime_s = now;
  gReplayManager.vcr.end_s = end;
}

void SetupRule(const char* file) {
  // The name returned by the call is not used; the buffer is there only to receive it.
  char none[8];
  gAutoLoadList.GetSessionSetupName(none, sizeof none);  // loads the (empty) rules first
  ASSERT_EQ(gAutoLoadList.SetEntryForSession(file, nullptr), 0);
}

// The cases cover the four texts: 0 and 0 is "Clear", cloudiness 0.5 without rain is "Cloudy",
// rain 0.3 is "Rain" and rain 0.9 is "Monsoon".
void Weather(float cloudiness, float rain) {
  gWeatherMan.cloudiness = cloudiness;
  gWeatherMan.rain = rain;
}

void Temperature(float ambient, float track, int32_t units) {
  gWeatherMan.ambientTemperature_c = ambient;
  gWeatherMan.trackTemperature_c = track;
  gPlayerFile.measurementUnits.value = units;
}

// A career whose player has data: bank, reputation and optionally one current car.
CareerData* Career(bool data = true) {
  CareerSeason& season = gPlayerFile.Career();
  season.Clear();
  auto p = std::make_unique<CareerParticipant>();
  p->IsPlayer = true;
  if (data) p->careerData = std::make_unique<CareerData>();
  // The raw pointer is taken before the participant is moved into the season, which then owns the
  // data. It stays usable until the season is cleared, and is null when `data` is false.
  CareerData* c = p->careerData.get();
  EXPECT_TRUE(season.AddParticipant(std::move(p)));
  return c;
}

// The four track read-outs expect 50 plus 10 for each level: level 2 gives "70" and level 3 gives
// "80". Levels 1, 2, 2, 2 give 60, 70, 70, 70, whose mean of 67.5 is shown as "67", so the overall
// value is cut and not rounded.
void CareerCarLevels(int l0, int l1, int l2, int l3, int condition) {
  CareerData* c = Career();
  auto car = std::make_unique<CareerCar>();
  car->Name = "Old Faithful";
  car->Level[0] = static_cast<uint8_t>(l0);
  car->Level[1] = static_cast<uint8_t>(l1);
  car->Level[2] = static_cast<uint8_t>(l2);
  car->Level[3] = static_cast<uint8_t>(l3);
  car->Condition = static_cast<uint8_t>(condition);
  c->cars.push_back(std::move(car));
  // An index into the car list. The car just added is the only one, so it is number 0.
  c->currentCar = 0;
}

class TextValues : public ::testing::Test {
 protected:
  // The managers are reset first, so that the directories set on gConfig afterwards are not lost.
  // Entering the temporary directory makes the relative paths used by the helpers land there.
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetVehiclesDir("Vehicles\\");
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  swtest::ScopedTempDir dir_;
};

// One row of the table: the type's name without its "APP_TextValue_" prefix, a function that sets
// its sources, and the text expected after one frame. `sources` runs after the managers have been
// reset, so it need only set what its own type reads.
struct Case {
  const char* type;
  std::function<void()> sources;
  std::string text;
};

TEST_F(TextValues, EachTypeShowsItsSource) {
  // The degree sign is the single byte 0xB0. It is kept apart from the letter that follows because
  // a hex escape takes in every hex digit after it, so "\xB0C" or "\xB0F" in one literal would not
  // mean a degree sign and a letter.
  const std::string deg = "\xB0";
  // Four garage rows capture these buffers by reference and fill them when their sources run. The
  // expected text does not exist yet when the table is built, which is why those rows carry an
  // empty one.
  char weight[64], water[64], tires[64], pressure[64];
  const Case kCases[] = {
      // Session and event.
      {"CurrentSessionTime", [] { Race(50, 49); }, "1 tour"},
      {"CurrentSessionTime", [] { Race(50, 48); }, "2 tours"},
      {"CurrentSessionTime", [] { Race(50, 50); }, "--:--"},
      {"CurrentSessionTime", [] { Practice(100.0, 224.6f); }, "02:04"},
      {"CurrentSessionTime", [] { Practice(100.0, 100.0f); }, "00:00"},
      {"CurrentSessionTime", [] { Practice(130.0, 100.0f); }, "00:00"},
      {"CurrentSessionTime", [] { Practice(5.0, 224.6f); }, "--:--"},         // before the start
      {"CurrentSessionTime", [] { Practice(100.0, 224.6f, 1); }, "--:--"},    // Settings Type 1
      {"CurrentSessionTime", [] { Practice(100.0, FLT_MAX); }, "--:--"},      // a session without an end
      {"CurrentSessionTime", [] { Practice(100.0, 86600.0f); }, "--:--"},     // beyond a day
      {"CurrentSessionTime",
       [] {
         // The clock and end time would give "02:04" in practice. Only the session type is changed
         // afterwards, so it alone must cause the dashes.
         Practice(100.0, 224.6f);
         gGame.sessionType = kSessionQualify;
       },
       "--:--"},
      {"CurrentSession", [] { gGame.sessionType = 0; }, "TESTING"},
      {"CurrentSession", [] { gGame.sessionType = 1; }, "PRACTICE"},
      {"CurrentSession", [] { gGame.sessionType = 4; }, "PRACTICE"},
      {"CurrentSession", [] { gGame.sessionType = 5; }, "QUALIFYING"},
      {"CurrentSession", [] { gGame.sessionType = 6; }, "HAPPY HOUR"},
      {"CurrentSession", [] { gGame.sessionType = 7; }, "RENNEN"},
      {"CurrentSession", [] { gGame.sessionType = 8; }, "DRIVING SCHOOL"},
      {"CurrentSession", [] { gGame.sessionType = 9; }, ""},
      {"CurrentEvent", [] { Track(true); }, "HERBST-KLASSIK"},
      {"CurrentTrack", [] { Track(true); }, "LANGES OVAL"},
      {"CurrentTrackLocation", [] { Track(true); }, "Riverside"},
      {"CurrentVenue", [] { Track(true); }, "The Bowl"},
      {"TrackNumLaps", [] { Track(true); }, "200"},
      {"TrackNumLaps", [] { Track(false); }, ""},
      {"CurrentDriverName", [] { CurrentCar(0, 3); }, "#7 - Ann Wood"},
      {"CurrentDriverName", [] { CurrentCar(-1, 3); }, ""},
      {"CurrentVehicle", [] { CurrentCar(0, 3); }, "Blue Team"},
      {"CurrentVehicleAndDriver", [] { CurrentCar(0, 3); }, "ANN WOOD"},
      {"CurrentVehicleAndDriver", [] {}, ""},
      // Modes.
      {"GameMode", [] { gPlayerFile.settingsType.value = 0; }, "Error"},
      {"GameMode", [] { gPlayerFile.settingsType.value = 2; }, "Quick Race"},
      {"GameMode", [] { gPlayerFile.settingsType.value = 6; }, "Driving School"},
      {"GameVersion", [] { gGame.version = 1.002f; }, "1.002"},
      // Replay.
      {"ReplayCurrentPosition", [] { Replay(100.0f, 3825.5f, 4000.0f); }, "01:02:05.500"},
      {"ReplayCurrentPosition", [] { Replay(100.0f, 99.0f, 4000.0f); }, ""},
      {"ReplayLength", [] { Replay(100.0f, 0.0f, 159.25f); }, "00:00:59.250"},
      {"ReplayLength", [] { Replay(100.0f, 0.0f, 50.0f); }, ""},
      {"ReplayLength", [] { Replay(-FLT_MAX, 0.0f, FLT_MAX); }, ""},  // inf
      {"ReplayCurrentDriver", [] { CurrentCar(3, 1); }, "#7 - Ann Wood (1st)"},
      {"ReplayCurrentDriver", [] { CurrentCar(3, 2); }, "#7 - Ann Wood (2nd)"},
      {"ReplayCurrentDriver", [] { CurrentCar(3, 3); }, "#7 - Ann Wood (3rd)"},
      {"ReplayCurrentDriver", [] { CurrentCar(3, 11); }, "#7 - Ann Wood (11th)"},
      {"ReplayCurrentDriver", [] { CurrentCar(3, 12); }, "#7 - Ann Wood (12th)"},
      {"ReplayCurrentDriver", [] { CurrentCar(3, 13); }, "#7 - Ann Wood (13th)"},
      {"ReplayCurrentDriver", [] { CurrentCar(3, 21); }, "#7 - Ann Wood (21st)"},
      {"ReplayCurrentDriver", [] { CurrentCar(3, 22); }, "#7 - Ann Wood (22nd)"},
      {"ReplayCurrentDriver", [] { CurrentCar(3, 41); }, "#7 - Ann Wood (41st)"},
      {"ReplayCurrentDriver", [] { CurrentCar(3, 0); }, "#7 - Ann Wood"},
      {"ReplayCurrentDriver", [] { CurrentCar(0, 4); }, ""},
      {"ReplayName", [] { gReplayManager.SetFileName("Replays\\Sub\\Fast+~3Alap.Vcr"); }, "Fast:lap.Vcr"},
      {"ReplayName", [] { gReplayManager.SetFileName("plain.Vcr"); }, "plain.Vcr"},
      {"ReplayMode", [] { gReplayManager.control = ReplayManager::kStop; }, ReplayManager::ControlName(5)},
      // Multiplayer.
      {"MPSetting_ThrottleAssist", [] { Aids(1 << 0); }, "Allowed"},
      {"MPSetting_ThrottleAssist", [] { Aids(~1); }, "Disallowed"},
      {"MPSetting_AntilockAssist", [] { Aids(1 << 1); }, "Allowed"},
      {"MPSetting_StabilityAssist", [] { Aids(1 << 2); }, "Allowed"},
      {"MPSetting_ShiftingAssist", [] { Aids(1 << 3); }, "Allowed"},
      {"MPSetting_ClutchAssist", [] { Aids(1 << 4); }, "Allowed"},
      {"MPSetting_Invulnerability", [] { Aids(1 << 5); }, "Allowed"},
      {"MPSetting_OppositeLockAssist", [] { Aids(1 << 6); }, "Allowed"},
      {"MPSetting_SteeringAssist", [] { Aids(1 << 7); }, "Allowed"},
      {"MPSetting_BrakingPointAssist", [] { Aids(1 << 8); }, "Allowed"},
      {"MPSetting_SpinAssist", [] { Aids(1 << 9); }, "Allowed"},
      {"MPSetting_PitlaneAssist", [] { Aids(1 << 10); }, "Allowed"},
      {"MPSetting_PitlaneAssist", [] { Aids(~(1 << 10)); }, "Disallowed"},
      {"MPSetting_AutoPaceLap", [] { Aids(1 << 11); }, "Allowed"},
      {"MPSetting_AutoPaceLap", [] { Aids(~(1 << 11)); }, "Disallowed"},
      {"MPSetting_AIDriverStrength", [] {}, "---"},
      {"MPSetting_AIDriverAggression", [] {}, "---"},
      {"MPSetting_DamageMultiplier", [] { gPlayerFile.damageMultiplier.value = 75; }, "75%"},
      {"MPSetting_FlagRules", [] { gPlayerFile.flagRules[kMulti].value = 0; }, "Off"},
      {"MPSetting_FlagRules", [] { gPlayerFile.flagRules[kMulti].value = 1; }, "Black Only"},
      {"MPSetting_FlagRules", [] { gPlayerFile.flagRules[kMulti].value = 2; }, "On"},
      {"MPSetting_FlagRules", [] { gPlayerFile.flagRules[kMulti].value = 7; }, "On"},
      {"MPSetting_FuelUsage", [] { gPlayerFile.fuelConsumptionMultiplier[kMulti].value = 0; }, "Off"},
      {"MPSetting_FuelUsage", [] { gPlayerFile.fuelConsumptionMultiplier[kMulti].value = 1; }, "Normal"},
      {"MPSetting_FuelUsage", [] { gPlayerFile.fuelConsumptionMultiplier[kMulti].value = 3; }, "3x"},
      {"MPSetting_TireWear", [] { gPlayerFile.tireWearMultiplier[kMulti].value = 7; }, "7x"},
      {"MPSetting_MechanicalFailures", [] { gPlayerFile.failureRate[kMulti].value = 2; }, "Time Scaled"},
      {"MPSetting_DataRate", [] { gPlayerFile.netDataRateMax.value = 24; }, "24"},
      {"MPSetting_Num_AI", [] { gPlayerFile.opponents[kMulti].value = 19; }, "19"},
      {"MPSetting_WeatherCondition", [] { gPlayerFile.weather[kMulti].value = 0; }, "Changing"},
      {"MPSetting_WeatherCondition", [] { gPlayerFile.weather[kMulti].value = 1; }, "2003 Season"},
      {"MPSetting_WeatherCondition", [] { gPlayerFile.weather[kMulti].value = 2; }, "Clear"},
      {"MPSetting_WeatherCondition", [] { gPlayerFile.weather[kMulti].value = 3; }, "Cloudy"},
      {"MPSetting_WeatherCondition", [] { gPlayerFile.weather[kMulti].value = 4; }, "Rain"},
      {"MPSetting_WeatherCondition", [] { gPlayerFile.weather[kMulti].value = 5; }, "Monsoon"},
      {"MPSetting_WeatherCondition", [] { gPlayerFile.weather[kMulti].value = 6; }, "..."},
      {"MPSetting_RaceLength", [] { gPlayerFile.raceLength[kMulti].value = 0.5f; }, "50%"},
      {"MPSetting_RaceLength", [] { gPlayerFile.raceLength[kMulti].value = NAN; }, ""},
      // Garage.
      {"FavoriteGarageSetup", [] { SetupRule("Settings\\Oval\\fast.base.svm"); }, "fast.base"},
      {"FavoriteGarageSetup", [] { SetupRule("Settings\\Oval\\"); }, " - "},
      {"FavoriteGarageSetup", [] { SetupRule("Settings\\Oval\\qu+~22ick.svm"); }, "qu\"ick"},
      {"GarageKphOrMph", [] { gPlayerFile.speedUnits.value = 1; }, "kph"},
      {"GarageKphOrMph", [] { gPlayerFile.speedUnits.value = 0; }, "mph"},
      {"GarageAccelHeader", [] { CopyCut(gVehicleSetup.estimateTexts[0], 128, "EST. ACCEL:"); }, "EST. ACCEL:"},
      {"GarageAcceleration", [] { CopyCut(gVehicleSetup.estimateTexts[3], 128, "6.21 s"); }, "6.21 s"},
      {"GarageTopSpeedHeader", [] { CopyCut(gVehicleSetup.estimateTexts[1], 128, "TOP:"); }, "TOP:"},
      {"GarageTopSpeed", [] { CopyCut(gVehicleSetup.estimateTexts[4], 128, "190 mph"); }, "190 mph"},
      {"GarageCorneringHeader", [] { CopyCut(gVehicleSetup.estimateTexts[2], 128, "CORN:"); }, "CORN:"},
      {"GarageCornering", [] { CopyCut(gVehicleSetup.estimateTexts[5], 128, "2.1 g"); }, "2.1 g"},
      {"GarageTireLoad_RearLeft", [&] { gVehicleSetup.FormatCornerWeight(16013.597814, 2, weight, sizeof weight); },
       ""},
      {"GarageWaterTemp",
       [&] {
         // The same temperature goes to the field that the read-out uses and to the formatter, so
         // the row checks that the two agree without fixing the wording or units here.
         gVehicleSetup.waterTemp_k = 360.0f;
         gVehicleSetup.FormatTemperature(360.0f, water, sizeof water);
       },
       ""},
      {"GarageWaterTemp", [] { gVehicleSetup.waterTemp_k = INFINITY; }, ""},
      {"GarageRRTireTemps",
       [&] {
         // The three zones get different values, 330, 331 and 332, so that mixing up their order
         // would change the text. Across these rows index 1 is the front right tire, 2 the rear
         // left and 3 the rear right.
         for (int z = 0; z < 3; ++z) gVehicleSetup.tireTemp_k[3][z] = 330.0f + z;
         gVehicleSetup.FormatTireTemperatures(3, tires, sizeof tires, 3);
       },
       ""},
      {"GarageFRTirePressure",
       [&] {
         gVehicleSetup.tirePressure_kpa[1] = 180.0f;
         gVehicleSetup.FormatTirePressure(1, pressure, sizeof pressure);
       },
       ""},
      // Weather.
      {"WeatherCurrent", [] { Weather(0.5f, 0.0f); }, "Cloudy"},
      {"WeatherCurrent", [] { Weather(0.9f, 0.3f); }, "Rain"},
      {"WeatherCurrent", [] { Weather(1.0f, 0.9f); }, "Monsoon"},
      {"WeatherCurrent", [] { Weather(0.0f, 0.0f); }, "Clear"},
      {"WeatherProjected", [] { Weather(0.9f, 0.3f); }, "Rain"},
      {"WeatherTemperature", [] { Temperature(25.0f, 0.0f, 1); }, "77" + deg + "F"},
      {"WeatherTemperature", [] { Temperature(-3.6f, 0.0f, 0); }, "-4" + deg + "C"},
      {"WeatherTemperature", [] { Temperature(NAN, 0.0f, 0); }, ""},
      {"WeatherTemperature", [] { Temperature(3e9f, 0.0f, 0); }, ""},
      {"TrackTemperature", [] { Temperature(0.0f, 41.4f, 0); }, "41" + deg + "C"},
      {"TrackTemperature", [] { Temperature(0.0f, 41.4f, 1); }, "107" + deg + "F"},
      // Profile.
      {"ProfileName", [] { CopyCut(gPlayerFile.path, sizeof gPlayerFile.path, "Save\\Kim Lee\\Kim Lee.PLR"); }, "Kim Lee"},
      {"User_BirthDate", [] { gPlayerFile.birthDate.Set("1 May 1980"); }, "1 May 1980"},
      {"User_HomeTown", [] { gPlayerFile.homeTown.Set("Lakeside"); }, "Lakeside"},
      {"User_TeamName", [] { gPlayerFile.teamName.Set("Night Owls"); }, "Night Owls"},
      // Career.
      {"CareerBank", [] { Career()->Bank = 1234567; }, "$1,234,567"},
      {"CareerBank", [] { Career()->Bank = -2500; }, "-$2,500"},
      {"CareerBank", [] { Career(false); }, ""},
      {"CareerReputation", [] { Career(false); }, ""},
      {"CareerReputation", [] { Career(); }, "Good"},
      {"CareerCarSuperspeedway", [] { CareerCarLevels(0, 0, 2, 0, 80); }, "70"},
      {"CareerCarSpeedway", [] { CareerCarLevels(0, 1, 0, 0, 80); }, "60"},
      {"CareerCarShortTrack", [] { CareerCarLevels(0, 0, 0, 0, 80); }, "50"},
      {"CareerCarRoadTrack", [] { CareerCarLevels(0, 0, 0, 3, 80); }, "80"},
      {"CareerCarOverall", [] { CareerCarLevels(1, 2, 2, 2, 80); }, "67"},
      {"CareerCarCondition", [] { CareerCarLevels(1, 2, 2, 2, 80); }, "80"},
      {"CareerCarActiveName", [] { CareerCarLevels(1, 2, 2, 2, 80); }, "Old Faithful"},
      {"CareerCarActiveName", [] { Career(); }, ""},
      {"CareerCarOverall", [] { Career(); }, "N.A."},
      {"CareerCarCondition", [] { Career(false); }, "N.A."},
      {"CareerCarSellValue", [] { CareerCarLevels(1, 2, 2, 2, 80); }, "N.A."},  // no car chosen
      {"CareerResearchTime", [] { Career(); }, "N.A."},                        // no research chosen
      {"CareerSponsorRevenue", [] { gSharedTexts.sponsorValue = 250000; }, "$250,000"},
      {"CareerSponsorRevenue", [] { gSharedTexts.sponsorValue = 0; }, "N.A."},
      {"CareerSponsorContractLength", [] { gSharedTexts.sponsorRaces = 6; }, "6"},
      {"CareerSponsorContractLength", [] { gSharedTexts.sponsorRaces = -1; }, "N.A."},
      {"CareerSponsorBreakContractFee", [] { Career(); }, "N.A."},
      {"CareerRaceWhenOutOfMoney", [] { gSharedTexts.seasonEventName.Assign("Spring 400"); }, "Spring 400"},
      {"CareerRaceWhenOutOfMoney", [] {}, "N.A."},
      {"CareerNextRace", [] { Career(); }, ""},
      {"CareerNextRaceEntryFee", [] { Career(); }, ""},
      {"CH_NextRace", [] {}, ""},
      {"MP_Enum_Status", [] { gNetComm.SetStatusText("Searching"); }, "Suche"},
      {"MP_Enum_Status", [] { gNetComm.SetStatusText(nullptr); }, ""},
      {"SelectedReplayFileName", [] {}, ""},  // no replay list on the page
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " -> \"" + c.text + "\"");
    // The configuration is kept because SetUp's directories are still needed by the rows that scan
    // for vehicles. The net manager is kept too, so its status text lives on from row to row. The
    // rest must start clean: the second CareerRaceWhenOutOfMoney row expects "N.A." right after a
    // row that assigned a name.
    swtest::ResetManagersButConfigAndNet();
    gPlayerFile.ResetForTest();
    gAutoLoadList.ResetForTest();
    // In key order: the dictionary searches its entries by halves.
    gTextDictionary.Add("Fall Classic", "Herbst-Klassik");
    gTextDictionary.Add("Long Oval", "Langes Oval");
    // The order is by byte value: capitals come before small letters, so "Searching" stands before
    // "lap", and "lap" before the longer "laps". A new entry has to go in its place, not at the
    // end.
    gTextDictionary.Add("RACE", "RENNEN");
    gTextDictionary.Add("Searching", "Suche");
    gTextDictionary.Add("lap", "tour");
    gTextDictionary.Add("laps", "tours");
    // The buffers are shared by all rows and start out uninitialised. Unless they are emptied
    // here, a text formatted for one row would replace the expected text of the rows after it.
    weight[0] = water[0] = tires[0] = pressure[0] = 0;
    c.sources();
    std::unique_ptr<TextValueGizmo> g = Make(c.type);
    ASSERT_NE(g, nullptr);
    // A marker that no row expects. Rows whose text is empty would otherwise pass even if the
    // update never touched the text.
    g->SetText("before");
    g->Init();
    g->Update();
    // The formatter rows show exactly what the garage's formatter writes.
    std::string expect = c.text;
    // At most one buffer is filled per row. If one is, its text takes the place of the row's own.
    for (const char* formatted : {weight, water, tires, pressure})
      if (*formatted) expect = formatted;
    EXPECT_EQ(g->GetText(), expect);
  }
  // The reset inside the loop leaves the net manager alone, so its status text is cleared by hand.
  gNetComm.SetStatusText(nullptr);
}

// Walks the whole range of type numbers, so a type without a table row, or one whose row is out of
// step with the registry's names, fails here. Both the table and the registry are indexed by the
// same number and must be extended together.
TEST_F(TextValues, TheTableNamesEveryTypeOfTheFamily) {
  int32_t rows = 0;
  for (int32_t type = kFirstTextValueType; type <= kLastTextValueType; ++type) {
    const TextValueRow* row = FindTextValueRow(type);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string("APP_TextValue_") + row->name, kGizmoTypeNames[type]);
    // The lengths are those of 64, 128 and 512 byte buffers without the closing zero.
    // TextsAreCutToTheirRowsBuffer shows the effect of the smallest and the largest.
    EXPECT_TRUE(row->chars == 63 || row->chars == 127 || row->chars == 511) << row->name;
    std::unique_ptr<BaseGizmo> g(CreateGizmoOfType(type));
    EXPECT_NE(g, nullptr) << row->name;  // every type, the tables and the control texts included, is built
    ++rows;
  }
  // The lookup must give null just outside the range at either end, and not a neighbouring row.
  EXPECT_EQ(FindTextValueRow(kFirstTextValueType - 1), nullptr);
  EXPECT_EQ(FindTextValueRow(kLastTextValueType + 1), nullptr);
  // The range's size is fixed as a number, so adding or removing a type needs a change here as
  // well.
  EXPECT_EQ(rows, 104);
}

TEST_F(TextValues, GameModeKeepsItsTextForModesSevenAndEight) {
  std::unique_ptr<TextValueGizmo> g = Make("GameMode");
  gPlayerFile.settingsType.value = 3;
  g->Update();
  EXPECT_STREQ(g->GetText(), "Grand Prix");
  // The same gizmo is used throughout, because the text being kept is its own from the frame
  // before. A new gizmo would have no "Grand Prix" to keep.
  for (int32_t mode : {7, 8}) {
    gPlayerFile.settingsType.value = mode;
    g->Update();
    EXPECT_STREQ(g->GetText(), "Grand Prix") << mode;
  }
  // Mode 5 shows that the gizmo still follows its source after the two modes that left it alone.
  gPlayerFile.settingsType.value = 5;
  g->Update();
  EXPECT_STREQ(g->GetText(), "Multiplayer");
}

TEST_F(TextValues, TheJoinFailureIsTakenOnPageEntryOnly) {
  std::unique_ptr<TextValueGizmo> g = Make("MP_Join_Failure_Message");
  gTextDictionary.Add("Join timed out.", "Zeit abgelaufen.");
  SetJoinFailureText("Join timed out.");
  // The failure text is already set, but a frame alone must not pick it up; only the page entry
  // below does, and it translates the text as well.
  g->Update();
  EXPECT_STREQ(g->GetText(), "");
  g->OnPageEnter();
  EXPECT_STREQ(g->GetText(), "Zeit abgelaufen.");
  // A later failure must not replace the text while the page stays open, so the first one is still
  // expected after another frame.
  SetJoinFailureText("Wrong password.");
  g->Update();
  EXPECT_STREQ(g->GetText(), "Zeit abgelaufen.");
}

TEST_F(TextValues, ValuesFollowTheirSourceEveryFrame) {
  std::unique_ptr<TextValueGizmo> g = Make("CurrentSessionTime");
  Race(10, 7);
  g->Update();
  EXPECT_STREQ(g->GetText(), "3 laps");
  // The leader goes from 7 to 9 of 10 laps, so the text goes from "3 laps" to "1 lap", with the
  // singular. The dictionary has no entries here, and the English words are shown as they are.
  gDynMan.slots[1].scoring.lapsCompleted = 9;
  g->Update();
  EXPECT_STREQ(g->GetText(), "1 lap");
  gGame.sessionType = kSessionQualify;
  g->Update();
  EXPECT_STREQ(g->GetText(), "--:--");
}

TEST_F(TextValues, CurrentDriverNameIsRefreshedBeforePaint) {
  std::unique_ptr<TextValueGizmo> g = Make("CurrentDriverName");
  CurrentCar(0, 1);
  g->Update();
  EXPECT_STREQ(g->GetText(), "#7 - Ann Wood");
  // The control mode changes with no Update after it, so the emptied text can only come from
  // Paint.
  gDynMan.slots[0].dynamics.controlMode = -1;
  int32_t t = 0, b = 0, l = 0, r = 0;
  g->Paint(t, b, l, r);
  EXPECT_STREQ(g->GetText(), "");
}

TEST_F(TextValues, TextsAreCutToTheirRowsBuffer) {
  // Longer than the largest row, 511 characters, so both reads below must cut it.
  const std::string long_name(600, 'x');
  gPlayerFile.birthDate.Set(long_name.c_str());
  std::unique_ptr<TextValueGizmo> g = Make("User_BirthDate");
  g->Update();
  EXPECT_EQ(std::string(g->GetText()), long_name.substr(0, 63));
  // The status itself is short and only its translation is too long, which shows that the cut
  // applies to the translated text.
  gTextDictionary.Add("Searching", long_name.c_str());
  gNetComm.SetStatusText("Searching");
  std::unique_ptr<TextValueGizmo> s = Make("MP_Enum_Status");
  s->Update();
  EXPECT_EQ(std::string(s->GetText()), long_name.substr(0, 511));
  gNetComm.SetStatusText(nullptr);
}

}  // namespace

namespace {

// A career of two races with its rules: research times 3 and 1 races at speed 0,
// a car for $50,000, six sponsor places of $10,000, half the rest of a contract to
// leave it early.
class CareerTextValues : public TextValues {
 protected:
  // The base SetUp has to run first, as it resets the managers and enters the temporary directory.
  // The rules file must be written before LoadRules reads it, and the player is added before the
  // bank and reputation are set on it.
  void SetUp() override {
    TextValues::SetUp();
    std::strcpy(gPlayerFile.path, "Save\\Max\\Max.PLR");
    ASSERT_EQ(swtest::RunCommand("mkdir -p Save/Max"), 0);
    ASSERT_TRUE(swtest::WriteFile(
        "Season04/Career.gdb",
        "SeasonRaces\n{\n  R=Alpha\n  R=Bravo\n}\nSeasonRacesEntryCost\n{\n  C=1500\n  C=40\n}\n"
        "ResearchTime\n{\n  l1 = 3\n  l2 = 1\n  l3 = 10\n}\n"
        "ResearchTimeReductionMultiplier\n{\n  s0 = 0\n  s1 = 0.25\n  s2 = 0.5\n}\n"
        "ResearchCost\n{\n  l1 = 100\n  l2 = 200\n  l3 = 300\n}\nResearchCostMultipliers\n{\n  s0 = 1\n  s1 = 1\n  s2 = 1\n}\n"
        "CarCost\n{\n  b1 = 50000\n  b2 = 80000\n  b3 = 120000\n  b4 = 160000\n  b5 = 200000\n}\n"
        "SponsorLocations\n{\n  Hood\n  Quarter\n  Roof\n  Door\n  Bumper\n  Deck\n}\n"
        "SponsorValues\n{\n  v0 = 10000\n  v1 = 10000\n  v2 = 10000\n  v3 = 10000\n  v4 = 10000\n  v5 = 10000\n}\n"
        "SponsorIntrestLevel\n{\n  Unhappy\n  Happy\n}\n"
        "SponsorEndContractPenaltyMultiplier = 0.5\n"));
    // The calendar in the rules file gives only the races' names; their details are looked up in
    // the game database. Alpha gets no EventName on purpose, so that the fall back to the race's
    // own name can be tested.
    KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    gGameDatabase.AddNode("Alpha", "", nullptr, races);
    KeyTreeNode* bravo = gGameDatabase.AddNode("Bravo", "", nullptr, races);
    gGameDatabase.AddNode("EventName", "Bravo 500", nullptr, bravo);
    data_ = Career();
    gPlayerFile.Career().LoadRules(false);
    data_->Bank = 100000;
    data_->Reputation = 50;
  }
  // Builds a new gizmo for each call, so nothing is carried over from an earlier text. "(none)"
  // stands for a type that could not be built and makes the comparison fail without a null access.
  std::string Show(const char* type) {
    std::unique_ptr<TextValueGizmo> g = Make(type);
    if (!g) return "(none)";
    g->Init();
    g->Update();
    // The text is copied into the returned string here, because the gizmo that holds it is
    // destroyed on return.
    return g->GetText();
  }
  SponsorContract* AddSponsor(std::vector<std::unique_ptr<SponsorContract>>& list, const char* name, int32_t income) {
    auto s = std::make_unique<SponsorContract>();
    s->Name = name;
    s->Income = income;
    s->Reputation = 10;
    s->ContractLength = 5;
    s->TimeLeftInContract = 3;
    list.push_back(std::move(s));
    // The list owns the contract. The pointer stays good when the list grows, since only the
    // owning pointers move and not the contract itself.
    return list.back().get();
  }

  // Not owned: it points into the player's career, and another call to Career() would clear the
  // season and leave it dangling.
  CareerData* data_ = nullptr;
};

TEST_F(CareerTextValues, TheCalendarRowsFollowTheRaceIndex) {
  const struct {
    int32_t race;
    const char* next;
    const char* fee;
  } kCases[] = {
      {0, "Alpha", "$1,500"},  // no EventName: the race's own name
      {1, "Bravo 500", "$40"},
      {2, "", ""},  // after the last race
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.race);
    // The calendar has two races, so index 2 lies past its end and both read-outs must be empty
    // rather than repeat the last race.
    gPlayerFile.Career().SetState(2, c.race, -1);
    EXPECT_EQ(Show("CareerNextRace"), c.next);
    EXPECT_EQ(Show("CareerNextRaceEntryFee"), c.fee);
  }
}

TEST_F(CareerTextValues, QuotesAreShownWithoutCommitting) {
  gCareerChoices.researchLevel = 0;
  // The time depends on the level already reached in the chosen type. Type 0 is at level 0 and
  // takes l1 = 3 races, while type 1 is at level 1 and takes l2 = 1, which also covers the
  // singular "Race".
  data_->ResearchLevel[1] = 1;
  gCareerChoices.researchType = 0;
  EXPECT_EQ(Show("CareerResearchTime"), "3 Races");
  gCareerChoices.researchType = 1;
  EXPECT_EQ(Show("CareerResearchTime"), "1 Race");
  gCareerChoices.researchType = 4;
  EXPECT_EQ(Show("CareerResearchTime"), "N.A.");
  gCareerChoices.researchType = 1;
  // The rules list speeds s0 to s2, so 3 is out of range, just as type 4 was above, and the answer
  // is "N.A.".
  gCareerChoices.researchLevel = 3;
  EXPECT_EQ(Show("CareerResearchTime"), "N.A.");
  EXPECT_EQ(data_->CurrentType, -1);  // nothing started

  EXPECT_EQ(Show("CareerCarBuildValue"), "$50,000");
  EXPECT_EQ(data_->CarCount(), 0);
  EXPECT_EQ(data_->Bank, 100000);

  // The fee counts the 3 races left and not the full length of 5: 3 x 25,000 x 0.5 = 37,500, where
  // the full length would give 62,500.
  AddSponsor(data_->contracts, "Acme", 25000);
  gSharedTexts.sponsorName.Assign("Acme");
  EXPECT_EQ(Show("CareerSponsorBreakContractFee"), "$37,500");  // half of 3 races x $25,000
  EXPECT_EQ(data_->ContractCount(), 1);
  EXPECT_EQ(data_->Bank, 100000);
  EXPECT_EQ(Show("CareerSponsorInterest"), "Happy");
  gSharedTexts.sponsorName.Assign("Nobody");
  EXPECT_EQ(Show("CareerSponsorBreakContractFee"), "N.A.");
}

TEST_F(CareerTextValues, CannotSignShowsExactlyWhileTheTrialSigningFails) {
  std::unique_ptr<TextValueGizmo> g = Make("CareerSponsorCannotSignMessage");
  // The test sets the message itself. Update only shows or hides it, so the wording must be the
  // same after every row.
  g->SetText("Not enough room for this sponsor");
  SponsorContract* acme = AddSponsor(data_->contracts, "Acme", 25000);
  // Three of the six places are taken. Big asks for 45,000 and does not fit in what is left, while
  // Small with 5,000 does.
  acme->Level[0] = acme->Level[1] = acme->Level[2] = 1;  // $30,000 of places left
  AddSponsor(data_->offers, "Big", 45000);
  AddSponsor(data_->offers, "Small", 5000);
  const struct {
    const char* chosen;
    // "Nobody" has no offer, so there is no signing to fail and the message stays hidden. "Big"
    // comes again at the end to show that the message returns after it was hidden.
    bool visible;
  } kCases[] = {{"Big", true}, {"Small", false}, {"Nobody", false}, {"Big", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.chosen);
    gSharedTexts.sponsorName.Assign(c.chosen);
    g->Update();
    EXPECT_EQ(g->visible != 0, c.visible);
    EXPECT_STREQ(g->GetText(), "Not enough room for this sponsor");
  }
  // The trial signings must leave no trace: Acme is still the only contract, and Small is still an
  // offer although it would have fitted.
  EXPECT_EQ(data_->ContractCount(), 1);
  EXPECT_EQ(data_->OfferCount(), 2);
}

TEST_F(CareerTextValues, TheChampionshipsNextRaceIsItsEventName) {
  KeyTreeNode* order = gGameDatabase.AddNode("RaceOrder", "", nullptr, nullptr);
  gGameDatabase.AddNode("Alpha", "", nullptr, order);
  gGameDatabase.AddNode("Bravo", "", nullptr, order);
  gChampionship.seasons.push_back(std::make_unique<ChampionshipSeason>());
  ChampionshipSeason* s = gChampionship.CurrentSeason();
  s->events = {"Alpha", "Bravo"};
  // Index 1 is Bravo, whose EventName comes from the SeasonRaces node added in SetUp. That is why
  // "Bravo 500" is expected and not the name in the event list.
  s->CurrentRace = 1;
  s->SeasonStatus = ChampionshipSeason::kRunning;
  EXPECT_EQ(Show("CH_NextRace"), "Bravo 500");
  // The race index still points at Bravo, so the empty text must come from the season's status
  // alone.
  s->SeasonStatus = ChampionshipSeason::kOver;
  EXPECT_EQ(Show("CH_NextRace"), "");
}

}  // namespace
