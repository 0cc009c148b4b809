// A championship season: start, the race setup over the vehicle slots, recording
// sessions, the standings and the walk through the sessions and events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "career/championship.h"
#include "career/championship_season.h"
#include "shell/game.h"
#include "tests/career/field_fixture.h"

namespace {

using fieldtest::FieldTest;

// Builds the three things a season works from: the race lists and points in gGameDatabase, the
// number of opponents in the player file, and the vehicle slots with their results. The tests
// change these directly and then call the season's own methods.
class ChampionshipSeasonTest : public FieldTest {
 protected:
  // "RaceOrder" of the names given, "SeasonRaces" of `races` (name, RaceLaps), and the
  // points 10, 7, 4, 1 for places 1..4.
  static void Database(const std::vector<std::string>& order, const std::vector<std::pair<std::string, int>>& races) {
    // A race index throughout these tests is a position in this list: with A, B, C the race at C
    // has index 2. A name given twice becomes two nodes.
    KeyTreeNode* o = gGameDatabase.AddNode("RaceOrder", "", nullptr, nullptr);
    for (const std::string& n : order) gGameDatabase.AddNode(n.c_str(), "", nullptr, o);
    KeyTreeNode* r = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    for (const auto& [name, laps] : races) {
      KeyTreeNode* race = gGameDatabase.AddNode(name.c_str(), "", nullptr, r);
      // A negative `laps` leaves the node out, which is how a race without a "RaceLaps" entry is
      // made.
      if (laps >= 0) gGameDatabase.AddNode("RaceLaps", std::to_string(laps).c_str(), nullptr, race);
    }
    KeyTreeNode* s = gGameDatabase.AddNode("SeasonScoringInfo", "", nullptr, nullptr);
    // The points are the names of the children, not their values, and the place is their order.
    for (const char* p : {"10", "7", "4", "1"}) gGameDatabase.AddNode(p, "", nullptr, s);
  }
  // Sets slot `slot`'s result of the session.
  static void Result(int32_t slot, int32_t position, int32_t finished = 1, int32_t led = 0, int32_t laps = 10) {
    // Writes what a session would have left in the slot. The opponents take the slots from 0 and
    // the player the one after them, so with two opponents slot 2 is the player's.
    ScoringRecord& s = gDynMan.slots[slot].scoring;
    s.position = position;
    s.finishStatus = finished;
    s.lapsLed = led;
    s.lapsCompleted = laps;
  }
  // The active list over slots 0..n-1.
  static void Field(int32_t n) {
    gDynMan.activeCount = n;
    for (int32_t i = 0; i < n; ++i) {
      gDynMan.activeList[i] = &gDynMan.slots[i];
      gDynMan.slots[i].slotId = i;
    }
  }
  ChampionshipSeason& Season(int32_t opponents) {
    // StartNewSeason takes the number of opponents from here, so it must be set first. The
    // returned reference is to an object the record owns; another StartNewSeason drops a running
    // season and leaves the reference dangling.
    gPlayerFile.opponents[PlayerFile::kChampionship].value = opponents;
    gChampionship.StartNewSeason();
    return *gChampionship.CurrentSeason();
  }
};

TEST_F(ChampionshipSeasonTest, StartFillsTheEntriesAndAddEventRestarts) {
  NumberedCars(6, "VARNOK ClosedWheel 2003 TVFavorite");
  Database({"A", "B", "C"}, {{"B", 50}, {"C", 60}});
  // Set before the season starts, as the start copies the player's car and modification into the
  // entry and picks the opponents from the other cars.
  gPlayerFile.vehicleFile.Set(gVehicleList.At(0)->file.CStr());
  gPlayerFile.modificationFile.Set("Mods\\m.mod");
  ChampionshipSeason& s = Season(3);
  EXPECT_EQ(s.SeasonStatus, ChampionshipSeason::kRunning);
  EXPECT_EQ(s.CountOpponents(), 3);
  // Grid places count from 0 with the opponents first, so the player behind three of them has 3.
  EXPECT_EQ(s.player.OriginalGridPosition, 3);
  EXPECT_EQ(s.player.CurrentGridPosition, 3);
  EXPECT_EQ(s.player.ModFile, "Mods\\m.mod");
  EXPECT_EQ(s.player.ControlType, 0);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.opponents[i].OriginalGridPosition, i);
    EXPECT_EQ(s.opponents[i].ControlType, 1);
    EXPECT_NE(s.opponents[i].VehFile, s.player.VehFile);  // the player's car is never an opponent's
    EXPECT_FALSE(s.opponents[i].Name.empty());
  }
  EXPECT_EQ(s.CurrentRace, -1);  // no events yet

  // Lower case on purpose: it has to match "C". The season then begins at index 2, the place of C
  // in "RaceOrder", not at its place among the events.
  s.AddEvent("c");
  s.AddEvent("Nowhere");  // not a season race: not added, the season still restarts
  EXPECT_EQ(s.EventCount(), 1);
  EXPECT_EQ(s.CurrentRace, 2);
  // Results planted so that the restart has something to clear.
  s.player.FinishPosition[2] = 1;
  s.player.SeasonPoints = 10;
  s.AddEvent("B");
  // B comes before C in "RaceOrder", so the first race moves from 2 to 1 although B was added
  // second.
  EXPECT_EQ(s.CurrentRace, 1);
  EXPECT_EQ(s.player.FinishPosition[2], -1);
  EXPECT_EQ(s.player.SeasonPoints, 0);

  // Every car of the list is of team "T".
  s.player.SeasonPoints = 3;
  s.opponents[0].SeasonPoints = 4;
  // 3 from the player and 4 from the opponent; the name is compared without regard to case.
  EXPECT_EQ(s.TeamPoints("t"), 7);
  EXPECT_EQ(s.TeamPoints("X"), 0);
  EXPECT_EQ(s.TeamRank("T"), 1);
  // A team with no points still gets a rank, here behind the one team that has some.
  EXPECT_EQ(s.TeamRank("X"), 2);

  // A running season is dropped for a new one; a finished one stays until the next save.
  gChampionship.StartNewSeason();
  EXPECT_EQ(gChampionship.seasons.size(), 1u);
  // Reached through CurrentSeason() because `s` refers to the season that was just dropped.
  gChampionship.CurrentSeason()->SeasonStatus = ChampionshipSeason::kOver;
  gChampionship.StartNewSeason();
  EXPECT_EQ(gChampionship.seasons.size(), 2u);
}

TEST_F(ChampionshipSeasonTest, QueriesAndRaceParameters) {
  // B stands twice in both lists, with different positions: 1 and 3 in "RaceOrder", 0 and 2 in
  // "SeasonRaces". This separates the lookups that take the first match from those that take the
  // last, and the two kinds of index from each other.
  Database({"A", "B", "C", "B"}, {{"B", 50}, {"C", -1}, {"B", 70}});
  gSceneList.AddSceneFile("Season04\\Tracks\\B\\B.scn");
  gSceneList.AddSceneFile("Season04\\Tracks\\C\\C.scn");
  ChampionshipSeason& s = Season(0);
  // Assigned directly instead of through AddEvent, which would restart the season.
  s.events = {"C", "B"};
  s.CurrentRace = 2;
  s.player.FinishPosition[0] = 4;
  s.player.FinishPosition[2] = 9;
  s.opponents[0].Active = s.opponents[1].Active = true;
  s.opponents[1].SeasonPoints = 5;
  s.player.SeasonPoints = 5;
  s.opponents[0].SeasonPoints = 6;
  // Checks of pointers are reduced to 0 or 1 so that they fit the same two columns.
  struct Case {
    const char* name;
    int32_t got, want;
  };
  // The calls run while the table is being filled, so the season must be set up completely above;
  // changing it later does not alter `got`. The next race after 2 is 3 because "RaceOrder" has B a
  // second time there.
  const Case cases[] = {
      {"event 0 in RaceOrder", s.EventIndexInRaceOrder(0), 2},
      {"event 1: its first place", s.EventIndexInRaceOrder(1), 1},
      {"event out of range", s.EventIndexInRaceOrder(2), -1},
      {"current event", s.CurrentEventIndex(), 0},
      {"next race", s.NextRaceIndex(), 3},
      {"opponent 47", s.OpponentEntry(47) == nullptr, 1},
      {"opponent -1", s.OpponentEntry(-1) == nullptr, 1},
      {"leader takes strictly more", s.Leader() == &s.opponents[0], 1},
      {"team of a null name", s.TeamRank(nullptr), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(s.EventName(2), nullptr);

  // The last "SeasonRaces" child of the name; PlayerFinish only for a race already run.
  const ChampionshipSeason::RaceParams* p = s.RaceParameters(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->TrackName, "B");
  EXPECT_EQ(p->SceneFile, "Season04\\Tracks\\B\\B.SCN");
  // Of the two B nodes the later one gives 70, not 50.
  EXPECT_EQ(p->RaceLaps, 70);
  // Nothing in the database sets this, so -1 stands for "not given".
  EXPECT_EQ(p->QualifyLaps, -1);
  EXPECT_EQ(p->PlayerFinish, -1);  // read at "SeasonRaces" index 2, not before CurrentRace 2
  s.CurrentRace = 3;
  // With CurrentRace past 2 the place stored at index 2 may be shown. That is the index of the
  // last B in "SeasonRaces", not the 1 that was passed in.
  EXPECT_EQ(s.RaceParameters(1)->PlayerFinish, 9);
  p = s.RaceParameters(2);
  EXPECT_EQ(p->TrackName, "C");
  EXPECT_EQ(p->RaceLaps, -1);
  EXPECT_EQ(p->PlayerFinish, -1);  // index 1: not raced
}

TEST_F(ChampionshipSeasonTest, RankStandingsTable) {
  // Leaves out races not listed: their FinishPosition keeps the default.
  struct Driver {
    int32_t points;
    std::vector<int32_t> places;  // FinishPosition by race index
  };
  struct Case {
    const char* name;
    std::vector<Driver> drivers;  // the player, then opponents
    std::vector<int32_t> positions;
  };
  // A position is the number of drivers ahead, so two level drivers share 0 and the third gets 2.
  // CurrentRace is 1, so only the first two places of a row count: in the last one the win at
  // index 2 is ignored, and the second place at index 0 puts the opponent ahead.
  const Case cases[] = {
      {"more points ahead", {{10, {}}, {20, {}}, {5, {}}}, {1, 0, 2}},
      {"level on points: more wins", {{20, {2, 1}}, {20, {1, 1}}, {0, {}}}, {1, 0, 2}},
      {"level on wins: more second places", {{20, {1, 2, 3}}, {20, {1, 3, 3}}, {0, {}}}, {0, 1, 2}},
      {"level everywhere: neither ahead", {{20, {1, 2}}, {20, {2, 1}}, {0, {}}}, {0, 0, 2}},
      {"a place beyond CurrentRace does not count", {{20, {3, 3, 1}}, {20, {2, 3, 3}}, {0, {}}}, {1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChampionshipSeason s;
    s.CurrentRace = 1;
    s.RaceSession = kSessionRace;
    // Recording goes by the session in the player file, ranking by the season's own RaceSession.
    // Keeping them apart lets the ranking run on the planted results alone.
    gPlayerFile.raceSession.value = kSessionPractice1;  // nothing recorded
    for (size_t i = 0; i < c.drivers.size(); ++i) {
      SeasonEntry& e = i == 0 ? s.player : s.opponents[i - 1];
      e.Active = true;
      e.SeasonPoints = c.drivers[i].points;
      for (size_t k = 0; k < c.drivers[i].places.size(); ++k) e.FinishPosition[k] = c.drivers[i].places[k];
    }
    s.RankStandings();
    // RankStandings sets this itself, and while it is set another call does nothing, so a session
    // cannot be recorded twice.
    EXPECT_TRUE(s.RaceOver);
    for (size_t i = 0; i < c.drivers.size(); ++i)
      EXPECT_EQ((i == 0 ? s.player : s.opponents[i - 1]).PointsPosition, c.positions[i]) << "driver " << i;
  }
  // Nothing while RaceOver is set; no ranking outside the race session.
  ChampionshipSeason s;
  s.player.Active = s.opponents[0].Active = true;
  // With 3 points against 0 a ranking would move the player to 1, so a position still at 0 shows
  // that none took place.
  s.opponents[0].SeasonPoints = 3;
  s.RaceSession = 6;
  s.RankStandings();
  EXPECT_EQ(s.player.PointsPosition, 0);
  s.RaceSession = kSessionRace;
  s.RankStandings();  // RaceOver is set
  EXPECT_EQ(s.player.PointsPosition, 0);
}

TEST_F(ChampionshipSeasonTest, RecordingAndAdvancing) {
  Database({"A", "B"}, {{"A", 5}, {"B", 5}});
  gSceneList.AddSceneFile("Season04\\Tracks\\A\\A.scn");
  gSceneList.AddSceneFile("Season04\\Tracks\\B\\B.scn");
  ChampionshipSeason& s = Season(0);
  s.events = {"A", "B"};
  s.CurrentRace = 0;
  s.player.Active = true;
  // The player starts behind the two opponents. The starting place is kept apart from the current
  // one so that qualifying can be undone after the race.
  s.player.OriginalGridPosition = s.player.CurrentGridPosition = 2;
  for (int32_t i = 0; i < 2; ++i) {
    s.opponents[i].Active = true;
    s.opponents[i].OriginalGridPosition = s.opponents[i].CurrentGridPosition = i;
  }
  Field(3);
  s.SetupRace();
  EXPECT_STREQ(gSceneList.currentName, "A");

  // The sessions rise by one per call up to 7, the race; the step after the race is taken further
  // down.
  const std::vector<int32_t> walk = {5, 6, 7};
  for (int32_t want : walk) {
    s.AdvanceSession();
    EXPECT_EQ(s.RaceSession, want);
  }
  // Qualifying: the grid and the pole.
  gPlayerFile.raceSession.value = kSessionQualify;
  // Slot 2 is the player's. Places count from 1 and the grid from 0, so first place becomes grid
  // place 0.
  Result(2, 1);
  Result(0, 2);
  Result(1, 3);
  // The earlier steps may have left the flag set, and RankStandings would then return without
  // recording. It is cleared again below for the race.
  s.RaceOver = false;
  s.RankStandings();
  EXPECT_EQ(s.player.CurrentGridPosition, 0);
  EXPECT_EQ(s.player.PolesTaken, 1);
  EXPECT_EQ(s.opponents[1].CurrentGridPosition, 2);
  s.RaceOver = false;

  // The race: the retired driver keeps its place and points.
  gPlayerFile.raceSession.value = kSessionRace;
  // The player is second with 3 laps led, the opponent in slot 0 wins with 7 led, and the one in
  // slot 1 retires after 4 laps.
  Result(2, 2, 1, 3);
  Result(0, 1, 1, 7);
  Result(1, 3, 0, 0, 4);
  s.AdvanceSession();
  // 10 for the win, 5 for having led and 5 for having led the most laps. The player gets 7 and
  // only the first bonus, which makes 12; the retired driver gets the 4 of third place.
  EXPECT_EQ(s.opponents[0].FinishPoints[0], 20);
  EXPECT_EQ(s.player.FinishPoints[0], 12);
  EXPECT_EQ(s.opponents[1].FinishResult[0], 0);
  EXPECT_EQ(s.opponents[1].FinishPosition[0], 3);
  EXPECT_EQ(s.opponents[1].FinishPoints[0], 4);
  EXPECT_EQ(s.opponents[1].LapsCompleted, 4);
  EXPECT_EQ(s.player.LapsLead, 3);
  // The pole had moved the player to grid place 0; after the race the original place is back for
  // the next event.
  EXPECT_EQ(s.player.CurrentGridPosition, 2);
  EXPECT_EQ(s.player.PointsPosition, 1);
  EXPECT_EQ(s.CurrentRace, 1);
  EXPECT_EQ(s.RaceSession, 4);
  // Cleared by AdvanceSession, or the first ranking of the new event would do nothing.
  EXPECT_FALSE(s.RaceOver);

  // The last event's race ends the season.
  s.RaceSession = 7;
  s.AdvanceSession();
  EXPECT_EQ(s.SeasonStatus, ChampionshipSeason::kOver);
}

TEST_F(ChampionshipSeasonTest, EventsOutsideRaceOrderEndAtTheFirstRace) {
  // Z is in "SeasonRaces", which decides whether an event may be added, but not in "RaceOrder",
  // which gives the race index. So the event is accepted, CurrentRace stays -1, and no further
  // race is found after the first.
  Database({"A"}, {{"Z", 5}});
  ChampionshipSeason& s = Season(0);
  s.AddEvent("Z");
  EXPECT_EQ(s.EventCount(), 1);
  EXPECT_EQ(s.CurrentRace, -1);
  s.RaceSession = 7;
  s.AdvanceSession();
  EXPECT_EQ(s.SeasonStatus, ChampionshipSeason::kOver);
}

TEST_F(ChampionshipSeasonTest, ARaceOrderPositionPastTheArraysRecordsNothing) {
  std::vector<std::string> order;
  // Sixty names, so T54 gets an index beyond the 48 races an entry has room for.
  for (int i = 0; i < 60; ++i) order.push_back("T" + std::to_string(i));
  Database(order, {{"T54", 5}});
  gSceneList.AddSceneFile("Season04\\Tracks\\T54\\T54.scn");
  ChampionshipSeason& s = Season(0);
  s.AddEvent("T54");
  EXPECT_EQ(s.CurrentRace, 54);
  Field(1);
  s.SetupRace();
  // Set after SetupRace, which writes the season's own session into the player file.
  gPlayerFile.raceSession.value = kSessionRace;
  // A win with laps led, which would bring points at any index within the arrays.
  Result(0, 1, 1, 5);
  s.player.OriginalGridPosition = 0;
  s.RaceSession = 7;
  s.RaceOver = false;
  s.RankStandings();
  EXPECT_EQ(s.player.SeasonPoints, 0);
  // The whole array is checked, so a result stored at a wrapped or clamped index would show up
  // too.
  for (int32_t i = 0; i < SeasonEntry::kRaces; ++i) EXPECT_EQ(s.player.FinishPosition[i], -1) << i;
  EXPECT_EQ(s.RaceParameters(54)->PlayerFinish, -1);
}

TEST_F(ChampionshipSeasonTest, SetupRaceFillsTheSlotsAndEmptiesTheRest) {
  NumberedCars(4, "VARNOK ClosedWheel 2003 TVFavorite");
  Database({"A"}, {{"A", 5}});
  gSceneList.AddSceneFile("Season04\\Tracks\\A\\A.scn");
  gPlayerFile.vehicleFile.Set(gVehicleList.At(3)->file.CStr());
  ChampionshipSeason& s = Season(2);
  s.AddEvent("A");
  // Changed after AddEvent, since adding an event restarts the season.
  s.player.ModFile = "Mods\\p.mod";
  s.opponents[1].RcdFile = "Rcd\\r.rcd";
  // Gives this opponent a place of its own, so the slot's order must come from the entry and not
  // from the slot number.
  s.opponents[1].CurrentGridPosition = 0;
  s.RaceSession = 7;
  for (int32_t i = 0; i < DynMan::kMaxActive; ++i) gDynMan.slots[i].dynamics.controlMode = 1;  // the last session's
  // A value other than 7, so the session found below can only have come from SetupRace.
  gPlayerFile.raceSession.value = 0;
  EXPECT_FALSE(s.SetupRace());
  const VehicleSlot& o1 = gDynMan.slots[1];
  EXPECT_EQ(std::string(o1.vehiclePath), s.opponents[1].VehFile);
  EXPECT_EQ(std::string(o1.name), s.opponents[1].Name);
  EXPECT_STREQ(o1.recordFile, "Rcd\\r.rcd");
  // The grid place 0 becomes starting order 1, as slots count from 1; the position starts out the
  // same.
  EXPECT_EQ(o1.scoring.startingOrder, 1);
  EXPECT_EQ(o1.scoring.position, 1);
  EXPECT_EQ(o1.dynamics.controlMode, 1);
  // The player follows the two opponents, with grid place 2 and so starting order 3.
  const VehicleSlot& p = gDynMan.slots[2];
  EXPECT_EQ(p.dynamics.controlMode, 0);
  EXPECT_EQ(p.scoring.startingOrder, 3);
  // The slots behind the player still held 1; left that way they would look like cars in the race.
  for (int32_t i = 3; i < DynMan::kMaxActive; ++i) EXPECT_EQ(gDynMan.slots[i].dynamics.controlMode, -1) << i;
  EXPECT_EQ(gPlayerFile.GetRaceSession(), 7);
  EXPECT_STREQ(gPlayerFile.modificationFile.Get(), "Mods\\p.mod");
  EXPECT_STREQ(gSceneList.currentName, "A");
}

}  // namespace
