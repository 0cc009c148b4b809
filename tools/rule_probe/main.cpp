// rule_probe: runs a car through the pit lane under the server's rule step at 40 Hz
// and prints what race control decided at the exit.
//   rule_probe < RUNS
// Each input line is one run: flag queued speed1 seconds1 [speed2 seconds2 ...]
// flag the flag state 0..8; queued the type of a queued penalty, 0 for none; then up
// to four legs at a constant speed (m/s), with a completed stop between legs. The
// pit speed limit is 22.222221 m/s, "Flag Rules" 2, a race car the AI drives.
// Output per run:
//   run INTEGRAL SPED_IN SPED_OUT then one of: "23 TYPE VALUE", "24 TYPE", "28", "none"
// Lines that do not parse print "bad line N" and are skipped.
#include <cstdio>
#include <cstring>

#include "ai/scoring.h"
#include "ai/steward.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tools/probe_text.h"

namespace {

constexpr int kMaxLegs = 4;

struct Run {
  int flag = 0, queued = 0, legs = 0;
  float speed[kMaxLegs] = {}, seconds[kMaxLegs] = {};
};

bool Parse(const char* line, Run* r) {
  int used = 0;
  if (std::sscanf(line, "%d %d%n", &r->flag, &r->queued, &used) != 2) return false;
  if (r->flag < 0 || r->flag > 8 || r->queued < 0 || r->queued > 3) return false;
  const char* p = line + used;
  while (r->legs < kMaxLegs) {
    int n = 0;
    if (std::sscanf(p, "%f %f%n", &r->speed[r->legs], &r->seconds[r->legs], &n) != 2) break;
    if (!(r->seconds[r->legs] >= 0.0f && r->seconds[r->legs] <= 600.0f)) return false;
    ++r->legs;
    p += n;
  }
  return r->legs > 0;
}

void Execute(const Run& r) {
  gDynMan.ResetAllSlots();
  gDynMan.fieldPreset = true;
  gPlayerFile.noPlayer = 1;
  gPlayerFile.flagRules[PlayerFile::kCurrent].value = 2;
  gGame.phase = Game::kRun;
  gGame.sessionType = kSessionRace;
  gGame.racePhase = 5;
  gGame.controlFlags = 3;
  gSteward.flagState = r.flag;
  gSteward.pitSpeedLimit = 22.222221f;
  gOutgoingQueue.ResetForTest();
  VehicleSlot& car = gDynMan.slots[0];
  car.dynamics.SetControlMode(1, false);
  gDynMan.activeCount = gDynMan.BuildActiveList();
  ScoringRecord& s = car.scoring;
  s.ResetForSession();
  if (r.queued) {
    s.penaltyCount = 1;
    s.penalties[0] = {r.queued, 4, 0};
  }
  car.dynamics.pitState.inPitLane = true;
  for (int k = 0; k < r.legs; ++k) {
    if (k > 0) {
      // The end of a stop, as the pit stop leaves it.
      s.pitStopMade = 1;
      s.pitOverspeedIntegral = 0.0f;
    }
    car.dynamics.velocity[0] = r.speed[k];
    const int ticks = static_cast<int>(r.seconds[k] * 40.0f + 0.5f);
    for (int i = 0; i < ticks; ++i) s.CheckRules(0.025f, 1);
  }
  const bool sped_in = s.spedEntering, sped_out = s.spedLeaving;
  car.dynamics.pitState.inPitLane = false;
  s.CheckRules(0.025f, 1);
  std::printf("run %.9g %d %d", static_cast<double>(s.pitOverspeedIntegral), sped_in, sped_out);
  EventMessage m;
  bool any = false;
  gOutgoingQueue.Rewind();
  while (gOutgoingQueue.Peek(&m)) {
    if (m.Category() != 4) continue;
    any = true;
    if (m.Subtype() == 23) std::printf(" 23 %d %d", m.payload[0], m.payload[1]);
    if (m.Subtype() == 24) std::printf(" 24 %d", m.payload[0]);
    if (m.Subtype() == 28) std::printf(" 28");
  }
  std::printf(any ? "\n" : " none\n");
}

}  // namespace

int main() {
  probe_text::ForEachInputLine([](const char* line, int n) {
    Run r;
    if (!Parse(line, &r)) {
      std::printf("bad line %d\n", n);
      return;
    }
    Execute(r);
  });
  return 0;
}
