// career_probe: plays a scripted championship on a typed game database (three
// events, points 10 7 4 1 for places 1..4, three opponents, two races run) through
// the season and the championship record, writes the record to OUT and prints what
// each session gave, for an outside check of the file and its arithmetic.
//   career_probe OUT
// Output:
//   scoring P1 P2 P3 P4
//   race INDEX SLOT POSITION FINISHED LAPS_LED LAPS START   (one per car and race)
//   player START PLACE LENGTH STRENGTH LAPS BEST            (the player's race)
//   saved 0|1
//
// With --career-file it fills a career season (the player and three opponents,
// results with a race not run, awards, the player's business) and saves it as
// Save\Max\Career.ini below the working folder, printing what it put there:
//   career SEASONTYPE RACEINDEX SESSION
//   participant INDEX VEHICLEFILE PLACE ISPLAYER
//   stats INDEX YEAR NUMRACES POINTS STANDING EARNINGS LAPSLED Q0,Q1,.. F0,F1,..   (255: not run)
//   data BANK REPUTATION CARNUMBER MESSAGES CONTRACTS BOOTED CARS
//   saved 0|1
//
// With --career-season it plays a scripted career below the working folder: four
// cars (the player's in no opponent class), the rules it writes as
// Season04\Career.gdb, a new season of three opponents over four races, the
// second skipped, the fourth without the last participant's car, then the season's
// end; it prints what each race gave the slots and what the season made of it:
//   scoring P1 P2 ..
//   participant INDEX VEHICLEFILE ISPLAYER                   (after the new season)
//   race RACE SLOT START FINISH LAPSLED LAPS BEST            (one per car in the race)
//   awards TRACK POLE WINNER LED BEST IMPROVED B1 B2 B3 B4 B5 (vehicle files, - for none;
//                                                             the bonuses in that order)
//   end                                                      (the season's end)
//   saved 0|1
//
// With --career-money it prints FormatMoney for a table of values, then plays a
// career's business on the rules it writes as money.gdb (its text is the
// outside check's too): a new career, the offers drawn at 0 and each signed as
// it comes, research and a car bought, five races with their entry costs, laps
// and lost parts, and a repair after the third; it saves Save\Max\Career.ini and
// prints each step's arguments and answers:
//   money VALUE TEXT
//   sign NAME RESULT
//   research TYPE LEVEL SPEED RESULT RACES COST
//   buy NAME RESULT COST
//   race ENTRY FINISH LAPS PARTS EARNINGS RESULT
//   repair RESULT COST
//   saved 0|1
//
// With --season-tables it types a championship season with ties (nine drivers,
// six races) and track statistics at venues spelt in several cases, fills the
// season statistics and best-laps tables from them and prints, tab-separated:
//   result NAME RACE PLACE FINISHED                          (one per driver and race)
//   entry NAME POSITION POINTS POLES LAPSLED LAPS            (POSITION from 1)
//   leader POINTS
//   record POSITION POINTS WINS POLES TOP5 TOP10 LAPSLED SORTNAME   (in the table's order)
//   row CELLS..                                              (the table's rows)
//   stat SCENE VENUE EVENT BEST                              (BEST as %.9g)
//   bestlaps CELLS..
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "career/career_season.h"
#include "career/championship.h"
#include "common/format_money.h"
#include "common/random.h"
#include "common/key_tree.h"
#include "frontend/screens/season_tables.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/config.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

constexpr int kCars = 4;  // opponents in slots 0..2, the player in 3
constexpr int kPlayer = 3;
const char* const kPoints[] = {"10", "7", "4", "1"};

struct Car {
  int qualify, position, finished, led, laps;
};
struct Race {
  float length;
  int strength;
  float best;
  Car cars[kCars];
};

// Two drivers level on points at the end in each pair (the player and opponent 0,
// opponents 1 and 2), split by their places; opponent 2 retires in the second race.
const Race kRaces[] = {
    {0.5f, 105, 41.25f, {{1, 4, 1, 5, 30}, {3, 1, 1, 0, 30}, {4, 2, 1, 0, 30}, {2, 3, 1, 20, 30}}},
    {0.25f, 95, 40.5f, {{2, 1, 1, 30, 15}, {3, 4, 1, 0, 15}, {4, 3, 0, 0, 9}, {1, 2, 1, 2, 15}}},
};

void Database() {
  KeyTreeNode* order = gGameDatabase.AddNode("RaceOrder", "", nullptr, nullptr);
  KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
    gGameDatabase.AddNode(name, "", nullptr, order);
    KeyTreeNode* r = gGameDatabase.AddNode(name, "", nullptr, races);
    gGameDatabase.AddNode("RaceLaps", "30", nullptr, r);
    gSceneList.AddSceneFile((std::string("Season04\\Tracks\\") + name + "\\" + name + ".scn").c_str());
  }
  KeyTreeNode* scoring = gGameDatabase.AddNode("SeasonScoringInfo", "", nullptr, nullptr);
  for (const char* p : kPoints) gGameDatabase.AddNode(p, "", nullptr, scoring);
}

void Positions(const Race& race, bool qualifying) {
  for (int i = 0; i < kCars; ++i) {
    ScoringRecord& s = gDynMan.slots[i].scoring;
    const Car& c = race.cars[i];
    s.position = qualifying ? c.qualify : c.position;
    s.startingOrder = c.qualify;
    s.finishStatus = qualifying ? 0 : c.finished;
    s.lapsLed = qualifying ? 0 : c.led;
    s.lapsCompleted = qualifying ? 0 : c.laps;
    s.bestLap = qualifying ? ScoringRecord::kUnset : race.best;
  }
}

std::string Entries(const std::vector<uint8_t>& a) {
  std::string out;
  for (uint8_t e : a) out += (out.empty() ? "" : ",") + std::to_string(e);
  return out;
}

int CareerFile() {
  std::error_code made;
  std::filesystem::create_directories("Save/Max", made);
  gPlayerFile.RegisterSettings();
  std::snprintf(gPlayerFile.path, sizeof gPlayerFile.path, "Save\\Max\\Max.PLR");
  CareerSeason& season = gPlayerFile.Career();
  season.SetState(1, 2, 5);
  season.MarkSeason(true);
  for (int i = 0; i < 4; ++i) {
    auto p = std::make_unique<CareerParticipant>();
    p->VehicleFile = "Season04\\Vehicles\\C" + std::to_string(i) + "\\c" + std::to_string(i) + ".veh";
    p->Place = static_cast<uint8_t>(4 - i);
    p->IsPlayer = i == 0;
    p->AddSeasonStats(2004, 6);
    p->AddSeasonStats(2005, 5);
    CareerSeasonStats& s = *p->GetCurrentStats();
    // Opponent 2 ran no race 0; race 2 is the next one.
    for (int race = 0; race < 2; ++race)
      if (!(i == 2 && race == 0)) s.RecordRace(race, 1 + (i + race) % 4, 4 - (i + race) % 4, 10 * (4 - i), 1000 * i, i);
    s.Standing = static_cast<uint8_t>(i + 1);
    if (i == 0) {
      p->careerData = std::make_unique<CareerData>();
      CareerData& d = *p->careerData;
      d.Bank = 123456;
      d.Reputation = 55;
      d.CarNumber = 42;
      d.messages = {"First \"quoted\" line", "Second"};
      auto c = std::make_unique<SponsorContract>();
      c->Name = "a.b";
      c->Income = 25000;
      c->Reputation = 30;
      c->ContractLength = 8;
      c->TimeLeftInContract = 3;
      c->Level[1] = c->Level[4] = 1;
      d.contracts.push_back(std::move(c));
      d.bootedSponsors = {"Grumpy Oil"};
      d.ResearchLevel[1] = 2;
      for (const char* name : {"Default", "Spare"}) {
        auto car = std::make_unique<CareerCar>();
        car->Name = name;
        d.cars.push_back(std::move(car));
      }
      d.cars[1]->Condition = 70;
      d.currentCar = 1;
    }
    season.AddParticipant(std::move(p));
  }
  auto a = std::make_unique<CareerAwards>();
  a->Track = "Alpha";
  a->Pole = "Season04\\Vehicles\\C1\\c1.veh";
  a->PoleBonus = 1500;
  season.AddAwards(std::move(a));

  std::printf("career %d %d %d\n", season.SeasonType(), season.RaceIndex(), season.Session());
  for (int i = 0; i < season.ParticipantCount(); ++i) {
    const CareerParticipant& p = *season.Participant(i);
    std::printf("participant %d %s %d %d\n", i, p.VehicleFile.c_str(), p.Place, p.IsPlayer ? 1 : 0);
    for (const auto& s : p.stats)
      std::printf("stats %d %d %d %d %d %d %d %s %s\n", i, s->Year, s->NumRaces, s->Points, s->Standing, s->Earnings,
                  s->LapsLed, Entries(s->QualifyingPos).c_str(), Entries(s->FinishPos).c_str());
    if (const CareerData* d = p.careerData.get())
      std::printf("data %d %d %d %d %d %d %d\n", d->Bank, d->Reputation, d->CarNumber, static_cast<int>(d->messages.size()),
                  d->ContractCount(), static_cast<int>(d->bootedSponsors.size()), d->CarCount());
  }
  const bool saved = season.Save();
  std::printf("saved %d\n", saved ? 1 : 0);
  return saved ? 0 : 1;
}

void Write(const std::string& path, const std::string& text) {
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
  std::ofstream(path) << text;
}

// Values exact in binary, so the outside check's arithmetic truncates alike.
const char kRules[] =
    "StartingBank = 10000\n"
    "NumberOfOpponents = 3\n"
    "SeasonRaces\n{\n  r0 = Oval\n  r1 = Hills\n  r2 = Dunes\n  r3 = Coast\n}\n"
    "SeasonRacesEntryCost\n{\n  c0 = 1000\n  c1 = 1500\n  c2 = 2000\n  c3 = 2500\n}\n"
    "SeasonRacesPurse\n{\n  p0 = 4000\n  p1 = 6000\n  p2 = 8000\n  p3 = 10002\n}\n"
    "RacePurseMultiplier\n{\n  m1 = 0.25\n  m2 = 0.125\n  m3 = 0.0625\n  m4 = 0.03125\n}\n"
    "EndOfSeasonBonus\n{\n  b1 = 5000\n  b2 = 3000\n  b3 = 1000\n}\n"
    "PolePositionBonus = 0.0625\nMostLapsLedBonus = 0.1875\nBestLapBonus = 0.0078125\n"
    "MostImprovementBonus = 0.5\nRaceWinnerBonus = 0.5\n";
const char* const kSeasonPoints[] = {"100", "80", "65", "50"};

struct Result {
  int start, finish, led, laps;
  float best;
};
// Per race (the second skipped), the slots' results; in the fourth slot 3 is out.
const Result kSeason[3][4] = {
    {{3, 1, 12, 40, 30.5f}, {1, 2, 20, 40, 30.25f}, {2, 3, 0, 40, 31.0f}, {4, 4, 8, 39, 0.0f}},
    {{4, 2, 5, 40, 29.75f}, {2, 4, 0, 38, 29.75f}, {1, 3, 35, 40, 30.0f}, {3, 1, 0, 40, 29.5f}},
    {{2, 3, 0, 40, 31.5f}, {3, 1, 40, 40, 31.25f}, {1, 2, 0, 40, 32.0f}, {}},
};

int CareerSeasonFlow() {
  gPlayerFile.RegisterSettings();
  std::snprintf(gPlayerFile.path, sizeof gPlayerFile.path, "Save\\Max\\Max.PLR");
  std::error_code made;
  std::filesystem::create_directories("Save/Max", made);
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    Write("Season04/Vehicles/C" + n + "/C" + n + ".veh",
          "Number=\"" + n + "\"\nDriver=\"D" + n + "\"\nClasses=\"VARNOK ClosedWheel 2003 " +
              (i < 4 ? "TVFavorite" : "NotAI") + "\"\n");
  }
  Write("Season04/Career.gdb", kRules);
  Write("Season04/Career_Short.gdb", "");
  if (gVehicleList.Scan() != 4) return 1;
  gPlayerFile.vehicleFile.Set(gVehicleList.At(3)->file.CStr());
  KeyTreeNode* scoring = gGameDatabase.AddNode("SeasonScoringInfo", "", nullptr, nullptr);
  std::printf("scoring");
  for (const char* p : kSeasonPoints) {
    gGameDatabase.AddNode("p", p, nullptr, scoring);
    std::printf(" %s", p);
  }
  std::printf("\n");

  CareerSeason& season = gPlayerFile.Career();
  if (!season.NewSeason(0) || season.ParticipantCount() != 4) return 1;
  for (int i = 0; i < season.ParticipantCount(); ++i) {
    const CareerParticipant& p = *season.Participant(i);
    std::printf("participant %d %s %d\n", i, p.VehicleFile.c_str(), p.IsPlayer ? 1 : 0);
  }
  int script = 0;
  for (int race = 0; race < 4; ++race) {
    if (race == 1) {  // skipped: the weekend is left before its race
      if (!season.LoadParticipants()) return 1;
      season.NextRace();
      continue;
    }
    season.ChargeEntryCosts();
    if (!season.LoadParticipants()) return 1;
    for (int s = kSessionPractice4; s < kSessionRace; ++s) {
      gGame.sessionType = s;
      season.AfterSession();
    }
    const Result(&r)[4] = kSeason[script++];
    const int cars = race == 3 ? 3 : 4;
    if (cars < 4) {
      gDynMan.slots[3].dynamics.SetControlMode(-1, false);
      gDynMan.activeCount = cars;
      gDynMan.BuildActiveList();
    }
    for (int b = 0; b < cars; ++b) {
      ScoringRecord& sc = gDynMan.slots[b].scoring;
      sc.startingOrder = r[b].start;
      sc.position = r[b].finish;
      sc.lapsLed = r[b].led;
      sc.lapsCompleted = r[b].laps;
      sc.bestLap = r[b].best;
      std::printf("race %d %d %d %d %d %d %.9g\n", race, b, r[b].start, r[b].finish, r[b].led, r[b].laps,
                  static_cast<double>(r[b].best));
    }
    gGame.sessionType = kSessionRace;
    season.NextRace();
  }
  const auto name = [](const std::string& s) { return s.empty() ? "-" : s.c_str(); };
  for (int i = 0; i < season.AwardsCount(); ++i) {
    const CareerAwards& a = *season.Awards(i);
    std::printf("awards %s %s %s %s %s %s %d %d %d %d %d\n", name(a.Track), name(a.Pole), name(a.RaceWinner),
                name(a.LedMostLaps), name(a.BestLap), name(a.MostImprovement), a.PoleBonus, a.RaceWinnerBonus,
                a.LedMostLapsBonus, a.BestLapBonus, a.MostImprovementBonus);
  }
  std::printf("end\n");
  if (!season.SeasonEnd()) return 1;
  const bool saved = season.Save();
  std::printf("saved %d\n", saved ? 1 : 0);
  return saved ? 0 : 1;
}

// The rules of --career-money: the outside check reads this file.
const char kMoneyRules[] =
    "StartingBank = 150000\n"
    "StartingReputation = 45\n"
    "CareerMessages\n{\n  RaceEarnings = You earned $RACE_INCOME\n  ResearchComplete = FOCUS LEVEL done\n"
    "  CarDamageFromLaps = CAR lost AMOUNT\n  RepBetterSameBand = up\n  RepWorseSameBand = down\n}\n"
    "ReputationMaintenance\n{\n  0-39 = 20-43\n  40-69 = 10-19\n  70-100 = 1-9\n}\n"
    "ReputationChangePerBand = 4\n"
    "ReputationLabels\n{\n  0-39 = Rookie\n  40-69 = Pro\n  70-100 = Star\n}\n"
    "CarDepreciationPerLap = 0.3\n"
    "CarDamageLevels\n{\n  light = 6\n  heavy = 10\n}\n"
    "CarDepreciationByDamage\n{\n  light = 12\n  heavy = 25\n}\n"
    "ResearchTime\n{\n  l1 = 3\n  l2 = 5\n  l3 = 9\n}\n"
    "ResearchTimeReductionMultiplier\n{\n  s0 = 0\n  s1 = 0.3\n  s2 = 0.55\n}\n"
    "ResearchCost\n{\n  l1 = 15000\n  l2 = 33333\n  l3 = 70000\n}\n"
    "ResearchCostMultipliers\n{\n  s0 = 1\n  s1 = 1.35\n  s2 = 2.1\n}\n"
    "CarCost\n{\n  b1 = 40000\n  b2 = 65000\n  b3 = 90000\n  b4 = 120000\n  b5 = 150000\n}\n"
    "CarRepairCost\n{\n  b1 = 9000\n  b2 = 14000\n  b3 = 21000\n  b4 = 30000\n  b5 = 41000\n}\n"
    "CarRepairCostMultiplier = 1.15\n"
    "SponsorLocations\n{\n  Hood\n  Quarter\n  Roof\n  Door\n  Bumper\n  Deck\n}\n"
    "SponsorValues\n{\n  v0 = 7500\n  v1 = 7500\n  v2 = 7500\n  v3 = 7500\n  v4 = 7500\n  v5 = 7500\n}\n"
    "Sponsors\n{\n"
    "  Sponsor = Acme\n  {\n    Reputation = 30\n    $PerRace = 20000\n    ContractLength = 8\n  }\n"
    "  Sponsor = Bolt\n  {\n    Reputation = 48\n    $PerRace = 6000\n    ContractLength = 8\n  }\n"
    "}\n";

int CareerMoney() {
  for (int64_t v : {0LL, 1LL, 999LL, 1000LL, 12345LL, 999999LL, 1000000LL, 1234567LL, 987654321LL, 2147483647LL}) {
    char text[32];
    if (!FormatMoney(v, text, sizeof text)) return 1;
    std::printf("money %lld %s\n", static_cast<long long>(v), text);
  }
  Write("money.gdb", kMoneyRules);
  KeyTree rules;
  if (!rules.Load("money.gdb", nullptr)) return 1;
  std::error_code made;
  std::filesystem::create_directories("Save/Max", made);
  gPlayerFile.RegisterSettings();
  std::snprintf(gPlayerFile.path, sizeof gPlayerFile.path, "Save\\Max\\Max.PLR");
  float zeros[Random::kTableSize] = {};
  Random::FillTablesForTest(zeros, zeros);

  CareerSeason& season = gPlayerFile.Career();
  season.SetState(0, 0, -1);
  season.MarkSeason(true);
  auto p = std::make_unique<CareerParticipant>();
  p->VehicleFile = "Season04\\Vehicles\\P\\p.veh";
  p->IsPlayer = true;
  p->Place = 1;
  p->careerData = std::make_unique<CareerData>();
  CareerData& d = *p->careerData;
  season.AddParticipant(std::move(p));
  d.NewCareer(rules);
  // Every offer is signed as it comes.
  const auto sign = [&] {
    while (d.OfferCount() > 0) {
      const std::string name = d.Offer(0)->Name;
      const bool signed_up = d.SignSponsor(rules, d.Offer(0), true);
      std::printf("sign %s %d\n", name.c_str(), signed_up ? 1 : 0);
      if (!signed_up) break;
    }
  };
  d.RefreshSponsorOffers(rules);
  sign();
  int32_t races = 0, cost = 0;
  const bool researching = d.BuyResearch(rules, 2, 2, 1, true, &races, &cost);
  std::printf("research 2 2 1 %d %d %d\n", researching ? 1 : 0, races, cost);
  const bool bought = d.BuyCar(rules, "Racer", true, &cost);
  std::printf("buy Racer %d %d\n", bought ? 1 : 0, cost);
  const struct {
    int entry, finish, laps, parts, earnings;
  } kRaces[] = {{1000, 12, 17, 0, 9000}, {1500, 3, 30, 0, 22000}, {2000, 25, 44, 7, 3000},
                {2500, 8, 10, 0, 15000}, {3000, 30, 60, 11, 1200}};
  for (int r = 0; r < 5; ++r) {
    const auto& race = kRaces[r];
    d.PayEntryCost(race.entry);
    d.lapsRun = race.laps;
    d.partsLost = race.parts;
    const bool offers = d.PayRaceIncome(rules, 1, race.finish, race.laps, race.earnings);
    std::printf("race %d %d %d %d %d %d\n", race.entry, race.finish, race.laps, race.parts, race.earnings,
                offers ? 1 : 0);
    sign();
    if (r == 2) {
      const bool repaired = d.RepairCar(rules, d.CurrentCarIndex(), true, &cost);
      std::printf("repair %d %d\n", repaired ? 1 : 0, cost);
    }
  }
  const bool saved = season.Save();
  std::printf("saved %d\n", saved ? 1 : 0);
  return saved ? 0 : 1;
}

struct TableDriver {
  const char* name;
  int points, poles, led, laps;
  int places[6];  // a negative place: retired there
};

int SeasonTables() {
  // Ties on points come in pairs and threes; two pairs are equal in every count
  // and part only by their surnames.
  const TableDriver drivers[] = {
      {"Arlo Vantry", 44, 1, 20, 600, {1, -1, 6, 11, 3, 2}},
      {"Ola Vantry", 44, 1, 20, 600, {1, -1, 6, 11, 3, 2}},
      {"Bea Cole", 44, 2, 35, 590, {4, 2, 10, 12, 1, -1}},
      {"Cy Moor", 30, 1, 5, 580, {5, 5, -3, 7, 8, 9}},
      {"Dee Lane", 30, 1, 5, 580, {5, 5, -3, 7, 8, 9}},
      {"Abe Lane", 30, 1, 5, 580, {5, 5, -3, 7, 8, 9}},
      {"Zed Acre", 30, 0, 0, 575, {1, 3, 4, 5, 6, -10}},
      {"Max", 12, 0, 0, 400, {12, 13, 14, -2, 11, 10}},
      {"Jo Ann Ray", 12, 0, 1, 410, {11, 12, 13, 14, 15, 16}},
  };
  auto season = std::make_unique<ChampionshipSeason>();
  season->SeasonStatus = ChampionshipSeason::kRunning;
  const int n = static_cast<int>(std::size(drivers));
  for (int i = 0; i < n; ++i) {
    const TableDriver& d = drivers[i];
    SeasonEntry& e = i == 0 ? season->player : season->opponents[i - 1];
    e.Name = d.name;
    e.Active = true;
    e.SeasonPoints = d.points;
    e.PolesTaken = d.poles;
    e.LapsLead = d.led;
    e.LapsCompleted = d.laps;
    int ahead = 0;
    for (const TableDriver& o : drivers) ahead += o.points > d.points ? 1 : 0;
    e.PointsPosition = ahead;
    for (int r = 0; r < 6; ++r) {
      e.FinishPosition[r] = d.places[r] < 0 ? -d.places[r] : d.places[r];
      e.FinishResult[r] = d.places[r] > 0 ? 1 : 0;
      std::printf("result\t%s\t%d\t%d\t%d\n", d.name, r, e.FinishPosition[r], e.FinishResult[r]);
    }
    std::printf("entry\t%s\t%d\t%d\t%d\t%d\t%d\n", d.name, ahead + 1, d.points, d.poles, d.led, d.laps);
  }
  gChampionship.seasons.push_back(std::move(season));
  std::printf("leader\t%d\n", gChampionship.CurrentSeason()->Leader()->SeasonPoints);

  SeasonStatsSelectBox stats;
  stats.OnPageEnter();
  for (const SeasonStatsLine& l : stats.Lines())
    std::printf("record\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%s\n", l.position, l.points, l.wins, l.poles, l.top5, l.top10,
                l.lapsLed, l.sortName.c_str());
  for (int32_t i = 0; i < stats.RowCount(); ++i) std::printf("row%s\n", stats.GetRowText(i));

  // Venues spelt in several cases, one under two events, laps of none, below 0 and
  // not a number.
  const struct {
    const char* scene;
    const char* venue;
    const char* event;
    float best;
  } stats_of[] = {
      {"MarrowA", "Marrow Speedway", "Spring 200", 31.2f},   {"MarrowB", "Marrow Speedway", "Fall 300", 30.9f},
      {"Dun", "Dunmore", "Dunmore 400", 0.0f},               {"Hill", "HILLCREST", "Hill 150", 75.125f},
      {"Hill2", "Hillcrest", "Hill Night", 74.5f},           {"Hill3", "HillCrest", "Hill Dawn", -2.0f},
      {"Quay", "Quayside", "Harbour 100", 62.0625f},         {"Ash", "Ashford Oval", "Ash 250", 19.99f},
      {"Ash2", "ashford oval", "Ash Twilight", 20.5f},       {"Rook", "Rookwood", "Rook 500", std::nanf("")},
      {"Long", "Longmarsh", "Long Run", 3599.9995f},
  };
  KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  for (const auto& t : stats_of) {
    KeyTreeNode* race = gGameDatabase.AddNode(t.scene, "", nullptr, races);
    gGameDatabase.AddNode("VenueName", t.venue, nullptr, race);
    gGameDatabase.AddNode("EventName", t.event, nullptr, race);
    auto stat = std::make_unique<TrackStat>();
    stat->TrackName = t.scene;
    stat->TrackFile = std::string("Season04\\Tracks\\") + t.scene + ".scn";
    stat->BestLapTime = t.best;
    gChampionship.trackStats.push_back(std::move(stat));
    std::printf("stat\t%s\t%s\t%s\t%.9g\n", t.scene, t.venue, t.event, static_cast<double>(t.best));
  }
  CareerStatsSelectBox laps(1);
  laps.Init();
  for (int32_t i = 0; i < laps.RowCount(); ++i) std::printf("bestlaps\t%s\n", laps.GetRowText(i));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--season-tables") return SeasonTables();
  if (argc == 2 && std::string(argv[1]) == "--career-money") return CareerMoney();
  if (argc == 2 && std::string(argv[1]) == "--career-file") return CareerFile();
  if (argc == 2 && std::string(argv[1]) == "--career-season") return CareerSeasonFlow();
  if (argc != 2) {
    std::fprintf(stderr, "usage: career_probe OUT\n");
    return 2;
  }
  gPlayerFile.RegisterSettings();
  std::snprintf(gPlayerFile.path, sizeof gPlayerFile.path, "Save\\Max\\Max.PLR");
  gPlayerFile.settingsType.value = PlayerFile::kChampionship;
  gPlayerFile.opponents[PlayerFile::kChampionship].value = kCars - 1;
  gPlayerFile.vehicleFile.Set("Season04\\Vehicles\\P\\P.veh");
  Database();
  gDynMan.activeCount = kCars;
  for (int i = 0; i < kCars; ++i) {
    gDynMan.activeList[i] = &gDynMan.slots[i];
    gDynMan.slots[i].SetSlotId(i);
  }
  gDynMan.playerIndex = kPlayer;

  gChampionship.StartNewSeason();
  ChampionshipSeason& season = *gChampionship.CurrentSeason();
  for (const char* name : {"Charlie", "Alpha", "Bravo"}) season.events.emplace_back(name);
  season.CurrentRace = season.NextRaceIndex();
  // The vehicle list is empty here: the opponents are typed.
  for (int i = 0; i < kCars - 1; ++i) {
    SeasonEntry& e = season.opponents[i];
    e.Name = "Driver " + std::to_string(i + 1);
    e.VehFile = "Season04\\Vehicles\\O" + std::to_string(i) + "\\O" + std::to_string(i) + ".veh";
    e.OriginalGridPosition = e.CurrentGridPosition = i;
    e.ControlType = 1;
    e.Active = true;
  }

  std::printf("scoring %s %s %s %s\n", kPoints[0], kPoints[1], kPoints[2], kPoints[3]);
  for (const Race& race : kRaces) {
    const int index = season.CurrentRace;
    gChampionship.SetupCurrentRace();
    season.AdvanceSession();  // practice to qualifying
    gPlayerFile.SetRaceSession(season.RaceSession);
    gGame.sessionType = kSessionQualify;
    Positions(race, true);
    gChampionship.UpdateStandings();
    season.AdvanceSession();  // warm-up
    season.AdvanceSession();  // race
    gPlayerFile.SetRaceSession(season.RaceSession);
    gGame.sessionType = kSessionRace;
    Positions(race, false);
    gPlayerFile.raceLength[PlayerFile::kCurrent].value = race.length;
    gPlayerFile.aiDriverStrengthChampionship.value = race.strength;
    gChampionship.SetRacePending(true);
    gChampionship.UpdateAfterSession();
    for (int i = 0; i < kCars; ++i) {
      const Car& c = race.cars[i];
      std::printf("race %d %d %d %d %d %d %d\n", index, i, c.position, c.finished, c.led, c.laps, c.qualify);
    }
    const Car& p = race.cars[kPlayer];
    std::printf("player %d %d %.9g %d %d %.9g\n", p.qualify, p.position, static_cast<double>(race.length),
                race.strength, p.laps, static_cast<double>(race.best));
    season.AdvanceSession();  // ranks, on to the next event
  }
  const bool saved = gChampionship.Save(argv[1]);
  std::printf("saved %d\n", saved ? 1 : 0);
  return saved ? 0 : 1;
}
