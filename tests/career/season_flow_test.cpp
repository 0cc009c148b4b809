// The career season's flow over a race field: a new season's field, the
// participants put in the vehicle slots, the sessions, the awards and results of
// a race on scripted slots, the standings, the next race and the sponsor stamps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "career/career_season.h"
#include "career/race_field.h"
#include "shell/game.h"
#include "tests/career/field_fixture.h"

namespace {

using fieldtest::FieldTest;

constexpr const char kClasses[] = "VARNOK ClosedWheel 2003";
constexpr const char kOwnCar[] = "Season04\\Vehicles\\Own\\Own.veh";

// The path the vehicle list holds for numbered car i (1-based).
std::string CarPath(int i) {
  std::string s = "SEASON04\\VEHICLES\\N\\C";
  s += std::to_string(i);
  s += "\\C";
  s += std::to_string(i);
  s += ".VEH";
  return s;
}

class SeasonFlowTest : public FieldTest {
 protected:
  void SetUp() override {
    FieldTest::SetUp();
    std::strcpy(gPlayerFile.path, "Save\\Player\\Player.PLR");
    gPlayerFile.vehicleFile.Set(kOwnCar);
    ASSERT_EQ(swtest::RunCommand("mkdir -p Save/Player"), 0);
    race::SetStepProbe([this](const char* name, int32_t car) {
      steps.push_back(name);
      notes.emplace_back(name, car);
    });
  }
  CareerSeason& Season() { return gPlayerFile.Career(); }
  // The rules: Career.gdb (with `gdb`) and the short season file (with `season`).
  void Rules(const std::string& gdb, const std::string& season) {
    ASSERT_TRUE(swtest::WriteFile(Join("Season04/Career.gdb"), gdb));
    ASSERT_TRUE(swtest::WriteFile(Join("Season04/Career_Short.gdb"), season));
  }
  bool LoadCareer(const std::string& text) {
    return swtest::WriteFile(Join("Save/Player/Career.ini"), text) && Season().Load();
  }
  static std::string Participant(const std::string& veh, int place, bool player, const std::string& extra = "") {
    return "Participant\n{\n  VehicleFile=" + veh + "\n" + (player ? "  IsPlayer=1\n" : "") +
           "  Place=" + std::to_string(place) + "\n" + extra + "}\n";
  }
  static std::string Stats(int year, int races) {
    return "  Stats\n  {\n    Year=" + std::to_string(year) + "\n    NumRaces=" + std::to_string(races) + "\n  }\n";
  }
  int Count(const char* step) const {
    int n = 0;
    for (const auto& s : steps) n += s == step ? 1 : 0;
    return n;
  }
  std::vector<std::pair<std::string, int32_t>> notes;
};

TEST_F(SeasonFlowTest, NewSeasonField) {
  const struct {
    const char* what;
    const char* opponents_line;
    int opponents;
    bool clamp_logged;
  } kCases[] = {
      {"no NumberOfOpponents: 42", "", 42, false},
      {"three", "NumberOfOpponents = 3\n", 3, false},
      {"60: only the racing slots", "NumberOfOpponents = 60\n", 47, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetUp();
    NumberedCars(5, kClasses);
    Rules(std::string("SeasonTypes\n{\n  Medium = Career_M.gdb\n}\nStartingBank = 7000\n") + c.opponents_line,
          "SeasonRaces\n{\n  r0 = Oval\n  r1 = Hills\n  r2 = Dunes\n}\n");
    // Type 1's file.
    ASSERT_TRUE(swtest::WriteFile(Join("Season04/Career_M.gdb"), "SeasonRaces\n{\n  r0 = Oval\n  r1 = Hills\n  "
                                                                  "r2 = Dunes\n}\n"));
    ASSERT_TRUE(Season().NewSeason(1));
    ASSERT_EQ(Season().ParticipantCount(), c.opponents + 1);
    EXPECT_TRUE(Season().HasSeason());
    EXPECT_EQ(Season().SeasonType(), 1);
    const CareerParticipant& player = *Season().Participant(0);
    EXPECT_TRUE(player.IsPlayer);
    EXPECT_EQ(player.VehicleFile, kOwnCar);  // the designer has no model: the profile's car
    EXPECT_EQ(player.Place, c.opponents + 1);
    ASSERT_NE(player.careerData, nullptr);
    EXPECT_EQ(player.careerData->Bank, 7000);
    for (int i = 0; i < Season().ParticipantCount(); ++i) {
      const CareerParticipant& p = *Season().Participant(i);
      ASSERT_EQ(p.stats.size(), 1u);
      EXPECT_EQ(p.stats[0]->Year, 2004);
      EXPECT_EQ(p.stats[0]->NumRaces, 3);
      if (i == 0) continue;
      EXPECT_EQ(p.Place, i);
      EXPECT_FALSE(p.IsPlayer);
      EXPECT_EQ(p.careerData, nullptr);
      EXPECT_EQ(p.VehicleFile.rfind("SEASON04\\VEHICLES\\N\\C", 0), 0u) << p.VehicleFile;
    }
    EXPECT_EQ(Log().find("NumberOfOpponents 60") != std::string::npos, c.clamp_logged);
    // Saved: a fresh profile reads the same field back.
    gPlayerFile.ResetForTest();
    std::strcpy(gPlayerFile.path, "Save\\Player\\Player.PLR");
    ASSERT_TRUE(Season().Load());
    EXPECT_EQ(Season().ParticipantCount(), c.opponents + 1);

    // The field never reaches the extra car's slot.
    ASSERT_TRUE(Season().LoadParticipants());
    EXPECT_EQ(gDynMan.slots[DynMan::kExtraSlot].dynamics.controlMode, -1);
    EXPECT_EQ(gDynMan.slots[DynMan::kExtraSlot].vehiclePath[0], 0);
    EXPECT_EQ(gDynMan.activeCount, c.opponents + 1);
    TearDown();
  }
}

TEST_F(SeasonFlowTest, ParticipantsInTheSlots) {
  NumberedCars(4, kClasses);
  Oval("");
  Rules("SeasonRaces\n{\n  r0 = Oval\n  r1 = Nowhere\n}\n", "");
  // Two Place 3; car 9 is not listed; the player drives car 4.
  ASSERT_TRUE(LoadCareer("SeasonType=0\n" + Participant(CarPath(4), 3, true, "  CareerData\n  {\n  }\n") +
                         Participant(CarPath(2), 3, false) + Participant("SEASON04\\VEHICLES\\N\\C9\\C9.VEH", 1, false) +
                         Participant(CarPath(1), 2, false)));
  ASSERT_TRUE(Season().LoadParticipants());
  const int kList[] = {3, 1, 0, 0};  // vehicle-list index per slot
  for (int b = 0; b < 4; ++b) {
    SCOPED_TRACE(b);
    const VehicleSlot& slot = gDynMan.slots[b];
    EXPECT_EQ(slot.dynamics.controlMode, b == 0 ? 0 : 1);
    EXPECT_EQ(slot.vehicleIndex, kList[b]);
    EXPECT_EQ(slot.slotId, b);
    // Renumbered 1..4 in list order before anything else.
    EXPECT_EQ(Season().Participant(b)->Place, b + 1);
  }
  EXPECT_EQ(gDynMan.playerSlot, &gDynMan.slots[0]);
  EXPECT_EQ(gDynMan.activeCount, 4);
  EXPECT_EQ(gPlayerFile.opponents[PlayerFile::kCareer].value, 3);
  // A new weekend: running order by car number (slots 2 and 3 both car 1), the grid from it.
  const int kPosition[] = {4, 3, 1, 2};
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(gDynMan.slots[b].scoring.position, kPosition[b]) << b;
    EXPECT_EQ(gDynMan.slots[b].scoring.startingOrder, kPosition[b]) << b;
  }
  EXPECT_EQ(Season().Session(), kSessionPractice4);
  EXPECT_EQ(gGame.sessionType, kSessionPractice4);
  EXPECT_EQ(Count("AssignPaintSchemes"), 1);
  EXPECT_EQ(Count("CareerData::CreateACarVehicle"), 1);

  // A weekend under way keeps the running order at the places.
  Season().SetSession(kSessionQualify);
  gGame.sessionType = kSessionQualify;
  ASSERT_TRUE(Season().LoadParticipants());
  for (int b = 0; b < 4; ++b) EXPECT_EQ(gDynMan.slots[b].scoring.position, b + 1) << b;
  EXPECT_EQ(gGame.sessionType, kSessionQualify);

  // A race without a name.
  Season().SetState(0, 5, -1);
  EXPECT_FALSE(Season().LoadParticipants());

  // A 60-participant file keeps 48 and leaves the extra car's slot alone.
  std::string big = "SeasonType=0\n" + Participant(CarPath(1), 1, true);
  for (int i = 2; i <= 60; ++i) big += Participant(CarPath(1 + i % 4), i, false);
  gDynMan.slots[DynMan::kExtraSlot].numberValue = 77;
  ASSERT_TRUE(LoadCareer(big));
  ASSERT_TRUE(Season().LoadParticipants());
  EXPECT_EQ(gDynMan.activeCount, 48);
  EXPECT_EQ(gDynMan.slots[DynMan::kExtraSlot].numberValue, 77);
  EXPECT_EQ(gDynMan.slots[DynMan::kExtraSlot].slotId, -1);
  EXPECT_EQ(gPlayerFile.opponents[PlayerFile::kCareer].value, 47);
}

TEST_F(SeasonFlowTest, SessionsMoveOnOnlyFromTheOneExpected) {
  const struct {
    int session, game_session;
    bool result;
    int after;
  } kCases[] = {{4, 4, true, 5}, {5, 5, true, 6}, {4, 5, false, 4}, {6, 1, false, 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.session * 10 + c.game_session);
    Season().SetSession(c.session);
    gGame.sessionType = c.game_session;
    EXPECT_EQ(Season().AfterSession(), c.result);
    EXPECT_EQ(Season().Session(), c.after);
    if (c.result) {
      EXPECT_EQ(gGame.sessionType, c.after);
    }
  }
}

// A race on scripted slots: car k of the list (1-based) in slot k - 1.
struct Car {
  int start, finish, led, laps;
  float best;
};

class RaceTest : public SeasonFlowTest {
 protected:
  // The season: the player in car 1, opponents in cars 2..n; the rules below.
  void Season4(int cars, const std::string& extra_participant = "") {
    NumberedCars(4, kClasses);
    Oval("");
    Rules("SeasonRaces\n{\n  r0 = Oval\n  r1 = Hills\n}\nSeasonRacesPurse\n{\n  p0 = 1000\n  p1 = 2000\n}\n"
          "RacePurseMultiplier\n{\n  m1 = 0.25\n  m2 = 0.125\n  m3 = 0.0625\n}\n"
          "PolePositionBonus = 0.5\nMostLapsLedBonus = 0.75\nBestLapBonus = 0.0078125\n"
          "MostImprovementBonus = 0.0009765625\n"
          "ReputationBonusPoints\n{\n  PolePosition = 3\n}\n",
          "");
    std::string text = "SeasonType=0\n";
    for (int i = 1; i <= cars; ++i)
      text += Participant(CarPath(i), i, i == 1,
                          Stats(2004, 2) + (i == 1 ? "  CareerData\n  {\n    Bank=100\n  }\n" : ""));
    ASSERT_TRUE(LoadCareer(text + extra_participant));
    ASSERT_TRUE(Season().LoadParticipants());
  }
  void Run(const std::vector<Car>& cars) {
    for (size_t i = 0; i < cars.size(); ++i) {
      ScoringRecord& s = gDynMan.slots[i].scoring;
      s.startingOrder = cars[i].start;
      s.position = cars[i].finish;
      s.lapsLed = cars[i].led;
      s.lapsCompleted = cars[i].laps;
      s.bestLap = cars[i].best;
    }
    gGame.sessionType = kSessionRace;
  }
  int Bank() { return Season().PlayerParticipant()->careerData->Bank; }
  const CareerSeasonStats& Now(int n) { return *Season().Participant(n)->GetCurrentStats(); }
};

TEST_F(RaceTest, Awards) {
  const struct {
    const char* what;
    std::vector<Car> cars;
    int pole, winner, led, best, improved;  // car numbers, 0 for none
    int bank;                               // the player's (car 1) after the awards
  } kCases[] = {
      // Pole 0.5 x 1000; improvement 0.0009765625 x 1000 + 0.5 = 1.4765625 -> 1.
      {"the player on pole and gaining most",
       {{1, 2, 0, 10, 50.0f}, {2, 1, 5, 10, 0.0f}, {4, 3, 5, 10, 49.5f}, {3, 4, 0, 10, 100000.0f}},
       1, 2, 3, 3, 2, 100 + 500},
      {"ties: most laps led to the last, improvement and best lap to the first",
       {{4, 1, 7, 10, 48.0f}, {3, 2, 7, 10, 48.0f}, {1, 3, 0, 10, 47.99f}, {2, 4, 0, 10, -1.0f}},
       3, 1, 2, 3, 1, 100 + 1},
      {"nobody led: every car led the most, the last one takes it; no best lap",
       {{2, 2, 0, 10, 0.0f}, {1, 1, 0, 10, 0.0f}, {3, 3, 0, 10, 0.0f}, {4, 4, 0, 10, 0.0f}},
       2, 2, 4, 0, 1, 100 + 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Season4(4);
    Run(c.cars);
    Season().ComputeAwards();
    ASSERT_EQ(Season().AwardsCount(), 1);
    const CareerAwards& a = *Season().Awards(0);
    EXPECT_EQ(a.Track, "Oval");
    const auto who = [](int car) { return car ? CarPath(car) : std::string(); };
    EXPECT_EQ(a.Pole, who(c.pole));
    EXPECT_EQ(a.RaceWinner, who(c.winner));
    EXPECT_EQ(a.LedMostLaps, who(c.led));
    EXPECT_EQ(a.BestLap, who(c.best));
    EXPECT_EQ(a.MostImprovement, who(c.improved));
    EXPECT_EQ(a.BestRookie, "");
    // trunc(factor x 1000 + 0.5)
    EXPECT_EQ(a.PoleBonus, 500);
    EXPECT_EQ(a.RaceWinnerBonus, 250);
    EXPECT_EQ(a.LedMostLapsBonus, 750);
    EXPECT_EQ(a.BestLapBonus, c.best ? 8 : 0);
    EXPECT_EQ(a.MostImprovementBonus, c.improved ? 1 : 0);
    EXPECT_EQ(Bank(), c.bank);
    // Five points for leading the most laps, with or without career data.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Now(i).Points, i + 1 == c.led ? 5 : 0) << i;
    TearDown();
  }
}

TEST_F(RaceTest, ResultsAndStandings) {
  // Car 4 is driven by two participants; the fifth has no car in the field.
  Season4(4, Participant(CarPath(4), 5, false, Stats(2004, 2)) +
                 Participant("SEASON04\\VEHICLES\\GONE\\GONE.VEH", 6, false, Stats(2004, 2)));
  gDynMan.slots[4].dynamics.SetControlMode(1, false);
  gDynMan.slots[4].AssignVehicle(3);
  gDynMan.activeCount = 5;
  gDynMan.BuildActiveList();
  KeyTreeNode* points = gGameDatabase.AddNode("SeasonScoringInfo", "", nullptr, nullptr);
  for (const char* p : {"175", "170", "165", "160", "155"}) gGameDatabase.AddNode("p", p, nullptr, points);
  // Cars 1, 2 and 3 end level on points (170 + 5 led, 175, 165 + 5 led + 5 most led):
  // list order keeps them 1, 2, 3. Car 4's second driver sits in slot 4.
  Run({{2, 2, 3, 30, 50.0f}, {1, 1, 0, 30, 49.0f}, {3, 3, 9, 30, 51.0f}, {4, 5, 0, 29, 52.0f}, {5, 4, 0, 30, 0.0f}});
  const int bank_before = Bank();
  ASSERT_TRUE(Season().AfterSession());
  const int start[] = {2, 1, 3, 4, 5, 43};
  const int finish[] = {2, 1, 3, 5, 4, 43};
  const int pts[] = {170 + 5, 175, 165 + 5 + 5, 155, 160, 0};
  // Purse shares of places 1..3 of 1000: 250, 125, 62.5 + 0.5 -> 63; none past 3.
  const int earnings[] = {125, 250, 63, 0, 0, 0};
  const int led[] = {3, 0, 9, 0, 0, 0};
  const int standing[] = {1, 2, 3, 5, 4, 6};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const CareerSeasonStats& s = Now(i);
    EXPECT_EQ(s.QualifyingPos[0], start[i]);
    EXPECT_EQ(s.FinishPos[0], finish[i]);
    EXPECT_EQ(s.Points, pts[i]);
    EXPECT_EQ(s.Earnings, earnings[i]);
    EXPECT_EQ(s.LapsLed, led[i]);
    EXPECT_EQ(s.Standing, standing[i]);
    EXPECT_EQ(s.FinishPos[1], 255);
  }
  // The player's race income; no award.
  EXPECT_EQ(Bank(), bank_before + 125);

  // Told again (NextRace after the race's own end): nothing is paid or scored twice.
  EXPECT_FALSE(Season().AfterSession());
  ASSERT_TRUE(Season().NextRace());
  EXPECT_EQ(Season().RaceIndex(), 1);
  EXPECT_EQ(Season().AwardsCount(), 1);
  EXPECT_EQ(Now(0).Points, pts[0]);
  EXPECT_EQ(Now(2).Points, pts[2]);
  EXPECT_EQ(Bank(), bank_before + 125);
}

TEST_F(RaceTest, ARecordForANewYearAtTheFirstRace) {
  Season4(2);
  Run({{1, 1, 0, 10, 50.0f}, {2, 2, 0, 10, 51.0f}});
  // The opponent's newest record is of another year: it gets one for this season.
  Season().Participant(1)->stats[0]->Year = 2003;
  ASSERT_TRUE(Season().AfterSession());
  EXPECT_EQ(Season().Participant(0)->stats.size(), 1u);
  ASSERT_EQ(Season().Participant(1)->stats.size(), 2u);
  EXPECT_EQ(Now(1).Year, 2004);
  EXPECT_EQ(Now(1).FinishPos[0], 2);
  EXPECT_EQ(Season().Participant(1)->stats[1]->FinishPos[0], 255);
}

TEST_F(RaceTest, NextRaceAndTheSeasonsEnd) {
  Season4(2);
  Run({{1, 1, 0, 10, 50.0f}, {2, 2, 0, 10, 51.0f}});
  ASSERT_TRUE(Season().NextRace());
  EXPECT_EQ(Season().RaceIndex(), 1);
  EXPECT_EQ(Season().Session(), -1);
  EXPECT_EQ(Season().AwardsCount(), 1);
  ASSERT_TRUE(Season().LoadParticipants());
  Run({{2, 2, 0, 10, 50.0f}, {1, 1, 0, 10, 51.0f}});
  // On the last race RaceIndex stays.
  ASSERT_TRUE(Season().NextRace());
  EXPECT_EQ(Season().RaceIndex(), 1);
  EXPECT_EQ(Season().AwardsCount(), 2);
  EXPECT_EQ(Now(0).FinishPos, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(Now(1).FinishPos, (std::vector<uint8_t>{2, 1}));
  ASSERT_TRUE(Season().SeasonEnd());

  // The year survives a restart: the first race of the next season adds no second record.
  ASSERT_TRUE(Season().Save());
  gPlayerFile.ResetForTest();
  std::strcpy(gPlayerFile.path, "Save\\Player\\Player.PLR");
  ASSERT_TRUE(Season().Load());
  ASSERT_TRUE(Season().LoadParticipants());
  Run({{1, 1, 0, 10, 50.0f}, {2, 2, 0, 10, 51.0f}});
  ASSERT_TRUE(Season().AfterSession());
  ASSERT_EQ(Season().Participant(0)->stats.size(), 2u);
  EXPECT_EQ(Now(0).Year, 2005);
  EXPECT_EQ(Now(0).FinishPos[0], 1);
}

TEST_F(SeasonFlowTest, SponsorStampsAndTheSkinPath) {
  Rules("SponsorLocations\n{\n  Hood\n  Quarter\n  Roof\n  Door\n  Bumper\n  Deck\n}\n", "");
  ASSERT_TRUE(LoadCareer(Participant(CarPath(1), 1, true,
                                     "  CareerData\n  {\n    Sponsor\n    {\n      Name=\"a.b\"\n      Level2=1\n"
                                     "      Level5=1\n    }\n    Sponsor\n    {\n      Name=\"c\"\n      Level0=1\n"
                                     "    }\n    CarData\n    {\n      CurrentCar=\"My Car\"\n      Car\n      {\n"
                                     "        Name=\"My Car\"\n      }\n    }\n  }\n")));
  EXPECT_EQ(Season().SponsorStampName("a.b", 2), "a dot bRoof.tga");
  EXPECT_EQ(Season().SponsorStampName("a.b", 9), "a dot b");
  notes.clear();
  Season().ApplySponsorStamps();
  const std::vector<std::pair<std::string, int32_t>> want = {{"CreateACar::ClearSponsorStamps", -1},
                                                             {"CreateACar::SetSponsorStamp", 2},
                                                             {"CreateACar::SetSponsorStamp", 5},
                                                             {"CreateACar::SetSponsorStamp", 0}};
  EXPECT_EQ(notes, want);

  char path[256];
  ASSERT_TRUE(Season().PlayerCarSkinPath(path, sizeof path));
  EXPECT_STREQ(path, "Save\\Player\\My Car.skn");
  ASSERT_TRUE(LoadCareer(Participant(CarPath(1), 1, true)));
  EXPECT_FALSE(Season().PlayerCarSkinPath(path, sizeof path));
}

}  // namespace
