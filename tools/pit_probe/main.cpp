// pit_probe: runs pit stops of a computer car through the pit control, as a server
// runs them (no crew loaded, no local player), and prints what the stop did.
//   pit_probe < REQUESTS
// Each input line is one request, fourteen numbers:
//   fuel tank fuel_choice tyres wedge track_bar grille repair penalty superspeedway
//   left_pits short_lane r u
// fuel and tank in litres; fuel_choice 0..5; tyres 0 none, 1 left, 2 right, 3 both;
// wedge, track_bar and grille 1 when the item was changed; repair 1 for "Repair";
// penalty the value (s) of a queued penalty served at a green entry, 0 for none;
// superspeedway, left_pits and short_lane (a track named "Ostrell") 0 or 1; r fills
// the signed random table and u the uniform one. The stop starts at race clock 200.
// Output per request:
//   stop SERVICE D EXTRA CREW_LENGTH FLOOR BASE LENGTH REFUEL_START TARGET RATE
//   fuel T LITRES          every 0.25 s from the start to the end of the stop
//   jack T LF RF LR RR     the same times, with a tyre change
//   end FUEL REQUEST
// Lines that do not hold fourteen numbers print "bad line N" and are skipped.
#include <cstdio>
#include <cstring>
#include <vector>

#include "ai/ai_db.h"
#include "ai/pit_crew.h"
#include "ai/pit_state.h"
#include "ai/scoring.h"
#include "ai/track_info.h"
#include "common/random.h"
#include "common/owned_string.h"
#include "engine/vidman.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tools/probe_text.h"

namespace {

constexpr float kStart = 200.0f;

struct Request {
  float fuel, tank;
  int fuelChoice, tyres, wedge, trackBar, grille, repair, penalty, superspeedway, leftPits, shortLane;
  float r, u;
};

void Set(SetupSetting& s, double min, double step, int count, int index) {
  s.min = min;
  s.step = step;
  s.count = count;
  s.index = index;
}

void Print(const char* name, float t, const float* v, int n) {
  std::printf("%s %.9g", name, static_cast<double>(t));
  for (int i = 0; i < n; ++i) std::printf(" %.9g", static_cast<double>(v[i]));
  std::printf("\n");
}

// A fresh server-side car with the request's menu, its stop not yet started.
PitState& Prepare(const Request& q) {
  gDynMan.ResetAllSlots();
  gDynMan.fieldPreset = true;
  gPlayerFile.noPlayer = 1;
  gGame.sessionType = 7;
  gGame.racePhase = 5;
  gVidMan.raceClock = kStart;
  gOutgoingQueue.ResetForTest();
  gPitCrew.Clear();
  gTrackInfo.trackType = q.superspeedway ? TrackInfo::kSuperspeedway : TrackInfo::kSpeedway;
  gAIDatabase.leftHandedPits = q.leftPits != 0;
  gAIDatabase.pitSpots.assign(1, TrackSpot{});
  CopyCut(gSceneList.currentName, sizeof gSceneList.currentName, q.shortLane ? "Ostrell" : "Bench Oval");
  std::vector<float> uniform(Random::kTableSize, q.u), signed_values(Random::kTableSize, q.r);
  Random::FillTablesForTest(uniform.data(), signed_values.data());

  VehicleSlot& car = gDynMan.slots[0];
  car.dynamics.SetControlMode(1, false);
  gDynMan.activeCount = gDynMan.BuildActiveList();
  car.pitStall = 0;
  car.dynamics.fuel = q.fuel;
  car.dynamics.fuelCapacity = q.tank;
  // The menu is the request's own: the driver orders nothing.
  car.driver.SetDrivenSlot(nullptr);

  VehicleSetup v;
  Set(v.general[VehicleSetup::kFuel], 0, 1, 100, 50);
  for (int c = 0; c < 4; ++c) Set(v.corner[c][VehicleSetup::kPressure], 100, 1, 200, 80);
  Set(v.general[VehicleSetup::kWedge], -2, 0.25, 17, 8);
  Set(v.general[PitState::kTrackBarSetting], 0.2, 0.005, 40, 10);
  Set(v.general[PitState::kGrilleTapeSetting], 0, 10, 8, 2);
  PitState& p = car.dynamics.pitState;
  p.ResetForSession(&v);
  p.menu.items[PitMenu::kFuel].setting.index = q.fuelChoice;
  p.menu.items[PitMenu::kTires].setting.index = q.tyres;
  p.menu.items[PitMenu::kWedge].setting.index += q.wedge;
  p.menu.items[PitMenu::kTrackBar].setting.index += q.trackBar;
  p.menu.items[PitMenu::kGrilleTape].setting.index += q.grille;
  p.SetDamageRepairable(q.repair != 0);
  if (q.penalty > 0) {
    car.scoring.penaltyCount = 1;
    car.scoring.penalties[0] = {1, 0, q.penalty};
    p.SetPenaltyPending(true);
  }
  p.menu.flagStateAtEntry = 0;
  p.pitRequest = PitState::kInBox;
  p.stopped = 0;
  return p;
}

void Run(const Request& q) {
  // The base and floor as the stop computes them, on a first copy of the request.
  float floor = 0.0f;
  float base = 0.0f;
  {
    PitState& first = Prepare(q);
    first.ChooseCrewService();
    first.stopStart = kStart;
    base = first.ComputeStopTime(floor);
  }
  PitState& p = Prepare(q);
  VehicleSlot& car = gDynMan.slots[0];
  p.StartStop(kStart);
  if (!p.stopped) {
    std::printf("not stopped\n");
    return;
  }
  const int s = p.crewService;
  const float d = PitCrew::RealLength(s, q.superspeedway != 0, q.leftPits != 0);
  const float length = p.stopEnd - kStart;
  // Asked after the stop started: the extra it drew is kept, nothing is drawn again.
  const float crew = gPitCrew.ServiceLength(s);
  const float rate = gPitCrew.ServiceRate(s);
  std::printf("stop %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", s, static_cast<double>(d),
              static_cast<double>(gPitCrew.extraTime), static_cast<double>(crew), static_cast<double>(floor),
              static_cast<double>(base), static_cast<double>(length), static_cast<double>(p.refuelStart),
              static_cast<double>(p.targetFuel), static_cast<double>(rate));
  for (int k = 0;; ++k) {
    const float t = kStart + 0.25f * static_cast<float>(k);
    gVidMan.raceClock = t;
    p.UpdateStop(t);
    if (p.pitRequest != PitState::kInBox) break;
    Print("fuel", t, &car.dynamics.fuel, 1);
    if (p.tyreFlag) Print("jack", t, p.standIns.jackHeights, 4);
  }
  std::printf("end %.9g %d\n", static_cast<double>(car.dynamics.fuel), p.pitRequest);
}

}  // namespace

int main() {
  probe_text::ForEachInputLine([](const char* line, int n) {
    Request q{};
    const int got = std::sscanf(line, "%f %f %d %d %d %d %d %d %d %d %d %d %f %f", &q.fuel, &q.tank, &q.fuelChoice,
                                &q.tyres, &q.wedge, &q.trackBar, &q.grille, &q.repair, &q.penalty, &q.superspeedway,
                                &q.leftPits, &q.shortLane, &q.r, &q.u);
    if (got != 14 || q.fuelChoice < 0 || q.fuelChoice > 5 || q.tyres < 0 || q.tyres > 3) {
      std::printf("bad line %d\n", n);
      return;
    }
    Run(q);
  });
  return 0;
}
