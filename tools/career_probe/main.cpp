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
#include <cstdio>
#include <string>

#include "career/championship.h"
#include "common/key_tree.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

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

}  // namespace

int main(int argc, char** argv) {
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
