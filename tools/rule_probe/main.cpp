// rule_probe: prints what race control's rules decide for cars given on standard input.
//   rule_probe < RUNS
// A pit-lane run: flag queued speed1 seconds1 [speed2 seconds2 ...]
// flag the flag state 0..8; queued the type of a queued penalty, 0 for none; then up
// to four legs at a constant speed (m/s), with a completed stop between legs. The
// pit speed limit is 22.222221 m/s, "Flag Rules" 2, a race car the AI drives.
// Output per run:
//   run INTEGRAL SPED_IN SPED_OUT then one of: "23 TYPE VALUE", "24 TYPE", "28", "none"
//
// A contact between car A (slot 0, the local player's) and car B (slot 1, the AI's) on a
// straight track through the origin heading theta (forward (cos, 0, sin), lateral
// (-sin, 0, cos), waypoints every 5 m with profile speed ref), everything in the x-z plane:
//   contact theta  ax az avx avz ayaw throttle brake steering grip1..4 wrongway
//           bx bz bvx bvz byaw ref  bvx2 bvz2 byaw2 earlier
// B's velocity and heading are the second set 1.5 s later, at the judgement.
// Output: "contact SEVERITY Z COSINE L OUTCOME" (or "contact none" when nothing was
// recorded): the stored severity, z and B's heading cosine; L the judgement's level, found
// as the sensitivity where a finding stops ("outside" beyond -100..100); the outcome at
// sensitivity 1.5 in a race with `earlier` findings: "warn", "23 1 10", "28" or "none".
//
// The last step of a cut of the same straight track (half-width 8 m), the car (an AI's)
// back within 1 m of the edge at lap distance along and lateral offset lateral:
//   cut session theta gained lapsdiff branch startdist timeoff lowest earlier
//       along lateral vx vz yaw
// session 0 practice, 1 race; gained the places won; lapsdiff laps completed during the
// cut; branch the path branch where it started; startdist its lap distance; timeoff and
// lowest the time off and lowest heading cosine so far.
// Output: "cut FINDING STOPGO VALIDITY LOWEST REST" with REST the score less its place
// and lowest-cosine terms, found by lowering the lowest cosine to where a finding
// stops; "below" or "above" when that lies outside -1000..-1.001.
//
// Lines that do not parse print "bad line N" and are skipped.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_db.h"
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

void Field(int session) {
  gDynMan.ResetAllSlots();
  gDynMan.fieldPreset = true;
  gPlayerFile.noPlayer = 1;
  gPlayerFile.flagRules[PlayerFile::kCurrent].value = 2;
  gGame.phase = Game::kRun;
  gGame.sessionType = session;
  gGame.racePhase = 5;
  gGame.controlFlags = 3;
  gSteward.flagState = 0;
  gOutgoingQueue.ResetForTest();
}

// Prints each category-4 message posted since the queue was reset; true when there was one.
bool PrintPosted() {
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
  return any;
}

void Execute(const Run& r) {
  Field(kSessionRace);
  gSteward.flagState = r.flag;
  gSteward.pitSpeedLimit = 22.222221f;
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
  if (!PrintPosted()) std::printf(" none");
  std::printf("\n");
}


constexpr float kLap = 10000.0f;
constexpr int kWaypoints = 2000;

// A straight lap along theta, its lateral axis the forward turned a quarter about y.
void LayStraight(float theta, float ref) {
  AIDatabase& db = gAIDatabase;
  db.FreeWaypoints();
  db.lapLength = kLap;
  db.sector1Length = kLap / 3.0f;
  db.sector2Length = 2.0f * kLap / 3.0f;
  const float c = std::cos(theta), sn = std::sin(theta);
  for (int i = 0; i < kWaypoints; ++i) {
    const float s = kLap * static_cast<float>(i) / static_cast<float>(kWaypoints);
    Waypoint w;
    w.pos[0] = s * c;
    w.pos[2] = s * sn;
    w.perp[0] = -sn;
    w.perp[2] = c;
    w.normal[1] = 1.0f;
    w.width[0] = w.width[1] = w.drivableWidth[0] = w.drivableWidth[1] = 8.0f;
    w.lapDistance = s;
    w.profileSpeed = ref;
    w.branchId = 0;
    w.linkIndex[0] = (i + kWaypoints - 1) % kWaypoints;
    w.linkIndex[1] = (i + 1) % kWaypoints;
    db.waypoints.push_back(w);
  }
  db.ResolveLinks();
}


void Place(VehicleDynamics& d, float x, float z, float vx, float vz, float yaw) {
  d.position[0] = x;
  d.position[1] = 0.0f;
  d.position[2] = z;
  d.velocity[0] = vx;
  d.velocity[1] = 0.0f;
  d.velocity[2] = vz;
  d.angles[0] = d.angles[2] = 0.0f;
  d.angles[1] = yaw;
  d.nearestWaypoint = nullptr;
}

constexpr int kContactFields = 24;

bool Contact(const char* text) {
  double v[kContactFields];
  if (!probe_text::ReadNumbers(text, v, kContactFields)) return false;
  for (double x : v)
    if (!std::isfinite(x) || std::fabs(x) > 20000.0) return false;
  auto f = [&](int i) { return static_cast<float>(v[i]); };
  LayStraight(f(0), f(19));
  Field(kSessionRace);
  VehicleSlot& a = gDynMan.slots[0];
  VehicleSlot& b = gDynMan.slots[1];
  a.dynamics.SetControlMode(0, false);
  b.dynamics.SetControlMode(1, false);
  gDynMan.activeCount = gDynMan.BuildActiveList();
  Place(a.dynamics, f(1), f(2), f(3), f(4), f(5));
  a.dynamics.throttle = f(6);
  a.dynamics.brake = f(7);
  a.dynamics.steering = f(8);
  for (int k = 0; k < 4; ++k) a.dynamics.wheels[k].grip = f(9 + k);
  Place(b.dynamics, f(14), f(15), f(16), f(17), f(18));
  ScoringRecord& r = a.scoring;
  r.ResetForSession();
  r.wrongWayDistance = f(13);
  constexpr float kAt = 100.0f;
  r.JudgeContact(1, kAt);
  if (r.contactOther != 1) {
    std::printf("contact none\n");
    return true;
  }
  std::printf("contact %.9g %.9g %.9g", static_cast<double>(r.contactSeverity), static_cast<double>(r.contactZ),
              static_cast<double>(r.contactOtherCosine));
  Place(b.dynamics, f(14), f(15), f(20), f(21), f(22));
  const float severity = r.contactSeverity, cosine = r.contactOtherCosine, z = r.contactZ, time = r.contactTime;
  const int earlier = static_cast<int>(v[23]);
  // Judged in practice, where any finding is a warning; true when one was made.
  auto finds = [&](float sensitivity, int session, int before) {
    r.contactOther = 1;
    r.contactTime = time;
    r.contactSeverity = severity;
    r.contactOtherCosine = cosine;
    r.contactZ = z;
    r.lastJudgementTime = ScoringRecord::kLongAgo;
    r.dangerousCount = before;
    gGame.sessionType = session;
    gOutgoingQueue.ResetForTest();
    gPlayerFile.unsportsmanlikeSensitivitity[PlayerFile::kCurrent].value = sensitivity;
    r.JudgeDangerousDriving(kAt + 1.5f);
    return r.dangerousCount > before;
  };
  float lo = -100.0f, hi = 100.0f;
  if (finds(lo, kSessionPractice1, 0) && !finds(hi, kSessionPractice1, 0)) {
    for (int i = 0; i < 64 && lo < hi; ++i) {
      const float mid = 0.5f * (lo + hi);
      if (mid <= lo || mid >= hi) break;
      (finds(mid, kSessionPractice1, 0) ? lo : hi) = mid;
    }
    std::printf(" %.9g", static_cast<double>(hi));
  } else {
    std::printf(" outside");
  }
  (void)finds(1.5f, kSessionRace, earlier);
  gPlayerFile.unsportsmanlikeSensitivitity[PlayerFile::kCurrent].value = 1.5f;
  // A finding that posts nothing is a warning.
  if (!PrintPosted()) std::printf(r.dangerousCount > earlier ? " warn" : " none");
  std::printf("\n");
  return true;
}

constexpr int kCutFields = 14;

bool Cut(const char* text) {
  double v[kCutFields];
  if (!probe_text::ReadNumbers(text, v, kCutFields)) return false;
  for (double x : v)
    if (!std::isfinite(x) || std::fabs(x) > 20000.0) return false;
  auto f = [&](int i) { return static_cast<float>(v[i]); };
  auto n = [&](int i) { return static_cast<int>(v[i]); };
  if (n(0) < 0 || n(0) > 1 || f(9) < 0.0f || f(9) > kLap / 3.0f || std::fabs(f(10)) >= 9.0f) return false;
  const int session = n(0) ? kSessionRace : kSessionPractice1;
  LayStraight(f(1), 40.0f);
  const float c = std::cos(f(1)), sn = std::sin(f(1));
  VehicleSlot& car = gDynMan.slots[0];
  // The last step of the cut, state as the earlier steps left it.
  auto run = [&](int gained, bool lower, float lowest) {
    Field(session);
    car.dynamics.SetControlMode(1, false);
    gDynMan.activeCount = gDynMan.BuildActiveList();
    Place(car.dynamics, f(9) * c - f(10) * sn, f(9) * sn + f(10) * c, f(11), f(12), f(13));
    ScoringRecord& r = car.scoring;
    r.ResetForSession();
    r.lapsCompleted = 5;
    r.position = 3;
    r.sector = 0;
    r.lapValidity = 2;
    r.cutCount = n(8);
    r.cutTracking = true;
    r.cutLaps = 5 - n(3);
    r.cutPosition = 3 + gained;
    r.cutBranch = n(4);
    r.cutLapDistance = f(5);
    r.cutTimeOff = f(6);
    r.cutLowestCosine = lower ? lowest : f(7);
    r.CheckRules(0.025f, 0);
    return r.cutCount > n(8);
  };
  const bool finding = run(n(2), false, 0.0f);
  const ScoringRecord& r = car.scoring;
  int stop_go = 0;
  EventMessage m;
  gOutgoingQueue.Rewind();
  while (gOutgoingQueue.Peek(&m)) stop_go += m.Category() == 4 && m.Subtype() == 23;
  std::printf("cut %d %d %d %.9g", finding, stop_go, r.lapValidity, static_cast<double>(r.cutLowestCosine));
  // In a race a hundred places lift the score far above the threshold, so the lowered
  // cosine where the finding stops gives the rest: 1.75 = lift + rest + lowered.
  const int lift = session == kSessionRace ? 100 : 0;
  float lo = -1000.0f, hi = -1.001f;
  if (!run(lift, true, hi)) {
    std::printf(" below\n");
  } else if (run(lift, true, lo)) {
    std::printf(" above\n");
  } else {
    for (int i = 0; i < 64; ++i) {
      const float mid = 0.5f * (lo + hi);
      if (mid <= lo || mid >= hi) break;
      (run(lift, true, mid) ? hi : lo) = mid;
    }
    std::printf(" %.9g\n", 1.75 - 0.725 * lift - static_cast<double>(hi));
  }
  return true;
}

}  // namespace

int main() {
  probe_text::ForEachInputLine([](const char* line, int n) {
    if (std::strncmp(line, "contact ", 8) == 0 || std::strncmp(line, "cut ", 4) == 0) {
      const bool ok = line[1] == 'o' ? Contact(line + 8) : Cut(line + 4);
      if (!ok) std::printf("bad line %d\n", n);
      return;
    }
    Run r;
    if (!Parse(line, &r)) {
      std::printf("bad line %d\n", n);
      return;
    }
    Execute(r);
  });
  return 0;
}
