// The controls pass of the high-detail car: the player's inputs through the driving
// aids into steering, throttle, clutch, gear requests and the four brake limits.
#include "vehicle/hd_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "ai/weather.h"
#include "common/owned_string.h"
#include "common/random.h"
#include "common/text_dictionary.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr int32_t kShiftUp = 4, kShiftDown = 5, kTractionOverride = 11, kNeutral = 32, kLaunchControl = 42;
constexpr double kBrakeTempCap_k = 1148.16;
constexpr int32_t kLaunchSound = 42;
using A = HDControls;

// Brings an angle into -pi..pi, so a heading error takes the short way round: 3.5 becomes about
// -2.783. A value that is not finite becomes 0.
double Wrap(double a) { return std::isfinite(a) ? std::remainder(a, kTwoPi) : 0.0; }
// The heading of a direction about the vertical, 0 along -z.
double Heading(double x, double z) { return std::atan2(-x, -z); }
// Because fmin and fmax pass over a NaN, a NaN input comes out as hi.
double Clamp(double v, double lo, double hi) { return std::fmax(lo, std::fmin(v, hi)); }
// Zero has no sign here: if either value is 0 the result is false.
bool SameSign(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

VehicleSlot* SlotAt(int32_t slot) { return slot >= 0 && slot < DynMan::kSlotCount ? &gDynMan.slots[slot] : nullptr; }

// The cached waypoint, asked again only after the car moved more than 0.1 m.
Waypoint* Nearest(Waypoint*& cached, float (&query)[3], const float p[3]) {
  const float dx = p[0] - query[0], dy = p[1] - query[1], dz = p[2] - query[2];
  if (!cached || dx * dx + dy * dy + dz * dz > 0.01f) {
    cached = gAIDatabase.NearestWaypoint(p, cached);
    // The stored position moves only when a search is made, so slow creeping adds up and still
    // triggers a new one.
    for (int i = 0; i < 3; ++i) query[i] = p[i];
  }
  return cached;
}

// A failed read counts as not being a superspeedway.
bool SuperSpeedway() {
  char type[64];
  return ReadSeasonRaceKey(type, sizeof type, "Track Type", nullptr) == 0 && strcasecmp(type, "superspeedway") == 0;
}

}  // namespace

Vec3 WaypointDirection(const Waypoint& w) {
  const Vec3 d = ToVec(w.pathVector);
  const double len = d.Length();
  return len > 0 && std::isfinite(len) ? (1.0 / len) * d : Vec3();
}

// The length from w to its next waypoint. The 0 for a path's end or a bad vector is what stops
// SteeringHelpPoint's walk and makes HelpSpotAt use the waypoint's own values.
double WaypointSegment(const Waypoint& w) {
  if (!w.next) return 0.0;
  const double len = ToVec(w.pathVector).Length();
  return std::isfinite(len) ? len : 0.0;
}

// Interpolates between W and the neighbour on the car's side. e is the distance to W along its
// direction, so a positive e puts the car between prev and W. With e = 4 and a previous segment of
// 10, t is 0.4; speeds of 50 at W and 60 at prev then give 54.
HelpSpot HelpSpotAt(const Waypoint& W, const float P[3]) {
  const Vec3 wd = WaypointDirection(W);
  HelpSpot r;
  const float e = static_cast<float>(wd.x) * (W.pos[0] - P[0]) + static_cast<float>(wd.y) * (W.pos[1] - P[1]) +
                  static_cast<float>(wd.z) * (W.pos[2] - P[2]);
  r.e = e;
  const Waypoint* N = e >= 0 ? W.prev : W.next;
  // A segment that is not positive gives t = 0: W's own values.
  const double seg = N ? WaypointSegment(e >= 0 ? *N : W) : 0.0;
  const float t = seg > 0 ? std::clamp(static_cast<float>(std::fabs(e) / seg), 0.0f, 1.0f) : 0.0f;
  if (!N) N = &W;
  // Half the car's sideways distance from the waypoint, along perp. Added to the aim point, it
  // draws the car back gradually: with a unit perp, a car 4 m off the line aims 2 m off it.
  auto half = [P](const Waypoint& x) {
    const float s = ((P[0] - x.pos[0]) * x.perp[0] + (P[1] - x.pos[1]) * x.perp[1] + (P[2] - x.pos[2]) * x.perp[2]) * 0.5f;
    return Vec3{s * x.perp[0], s * x.perp[1], s * x.perp[2]};
  };
  const Vec3 oW = half(W), oN = half(*N);
  r.offset = oW + static_cast<double>(t) * (oN - oW);
  r.speed = W.profileSpeed + t * (N->profileSpeed - W.profileSpeed);
  return r;
}

// Walks the path to the point l ahead of the car, where e is the distance to w. With e = 2, l = 20
// and segments of 10, walked reaches 12 at the next waypoint, and the result lies 8 beyond it. The
// limit ends the walk on a closed path shorter than l.
Vec3 SteeringHelpPoint(const Waypoint& w, double e, double l, int32_t limit) {
  if (!(e < l)) return ToVec(w.pos);
  const Waypoint* at = &w;
  double walked = e;
  for (int32_t n = 0; n < limit; ++n) {
    const double s = WaypointSegment(*at);
    if (!(s > 0) || !(walked + s < l)) break;
    walked += s;
    at = at->next;
  }
  if (!(WaypointSegment(*at) > 0)) return ToVec(at->pos);
  return ToVec(at->pos) + (l - walked) * WaypointDirection(*at);
}

// A car without driven wheels gives true, and an adhesion that is NaN gives false.
bool HDVehicle::DrivenWheelsAbove(double x) const {
  for (int32_t i = 0; i < 4; ++i)
    if (driveline.Driven(i) && !(corners[i].adhesion > x)) return false;
  return true;
}

// Moves one step by the sign of direction and stays within the setting's range. The message shows
// front then rear, so a rear value of 0.4 reads 60.0:40.0. Step 19 of ApplyControls uses the new
// value.
void HDVehicle::AdjustBrakeBias(int32_t direction) {
  if (!onboardBrakeBias || rearBrake.count < 1) return;
  gMessageDisplay.Clear();
  rearBrake.index = std::clamp(rearBrake.index + (direction > 0 ? 1 : direction < 0 ? -1 : 0), 0, rearBrake.count - 1);
  rearBrakeValue = rearBrake.Value();
  char label[512], text[512];
  gTextDictionary.Lookup("BRAKE BIAS", label, sizeof label);
  FormatBounded(text, sizeof text - 1, "%s %4.1f:%4.1f", label, 100.0 - 100.0 * rearBrakeValue, 100.0 * rearBrakeValue);
  gMessageDisplay.PostMessageLine(text, 3, MessageDisplay::kColourByLevel, false);
}

// The steps form a chain: throttleV, brakeV, sIn and clutch are rewritten one after another, while
// the raw copies in c keep the inputs from before the aids. Moving a step changes what the later
// ones see. The body must exist.
void HDVehicle::ApplyControls() {
  race::NoteStep("HDVehicle::ApplyControls", slotId);
  HDControls& c = controlState;
  HDDriveline& d = driveline;
  HDEngine& e = engine;
  const PlayerFile& p = gPlayerFile;
  const double dt = timeStep;
  const Mat3& m = body->orientation;
  // The columns of the orientation are the car's axes in world space. Forward is -z, so vz is
  // negative when driving forwards.
  const Vec3 xAxis = {m.m[0], m.m[3], m.m[6]}, yAxis = {m.m[1], m.m[4], m.m[7]}, zAxis = {m.m[2], m.m[5], m.m[8]};
  const Vec3 velocity = body->velocity;
  const double v = velocity.Length();
  const double vx = Dot(velocity, xAxis), vz = Dot(velocity, zAxis);
  const double yawRate = Dot(body->angularVelocity, yAxis);
  VehicleSlot* slot = SlotAt(slotId);

  // 1-2. Inputs.
  int32_t shiftMode = c.aid[A::kShiftMode];
  const bool autoReverse = p.autoReverse.value != 0 && shiftMode == 3;
  // With controls disabled these values stand: full brake, no throttle, and gear -2, which means
  // no gear was chosen directly.
  float steer = 0, thr = 0, brk = 1, hand = 0, clu = 0;
  int32_t gear = -2, request = 0;
  bool neutral = false, launch = false, tcOverride = false;
  if (controlsEnabled) {
    HWInput& in = gHWInput;
    in.GetVehicleControls(static_cast<float>(dt), steer, thr, brk, hand, clu, gear);
    const bool up = in.ControlValue(kShiftUp) > 0.5f, down = in.ControlValue(kShiftDown) > 0.5f;
    request = up && !down ? 1 : down && !up ? -1 : 0;
    neutral = in.ControlValue(kNeutral) > 0.5f;
    launch = in.ControlValue(kLaunchControl) > 0.5f;
    tcOverride = in.ControlValue(kTractionOverride) > 0.5f;
  }
  double throttleIn = thr, brakeIn = brk;
  // The timer runs on in neutral too: automatic reverse counts it there.
  if (autoReverse && d.gear == -1) throttleIn = brk, brakeIn = thr;
  if (!autoReverse) c.reverseTimer = 0;

  // 3. The shift filter; one shift per press and neutral on its rising edge.
  const double sinceShift = time - e.shiftStartTime;
  if (((request > 0 && e.shiftState == 6) || (request < 0 && e.shiftState == 5)) &&
      sinceShift < p.autoShiftOverrideTime.value)
    request = 0;
  // Mode 1 shifts up by itself, mode 2 down and mode 3 both. Unless the override is allowed,
  // manual presses in a direction the mode handles are dropped.
  if (!e.allowManualOverride) {
    if (request > 0 && (shiftMode == 1 || shiftMode == 3)) request = 0;
    if (request < 0 && (shiftMode == 2 || shiftMode == 3)) request = 0;
  }
  const int32_t filtered = request;
  // The filtered request is what gets remembered, so holding the lever gives one shift, but a
  // press that was blocked and is still held takes effect once the filter lets it through.
  request = filtered != c.lastShiftRequest ? filtered : 0;
  c.lastShiftRequest = filtered;
  const bool neutralPress = neutral && !c.lastNeutral;
  c.lastNeutral = neutral;

  // 4. Raw copies; the engine-braking map's floor.
  double sIn = steer, throttleV = throttleIn, brakeV = brakeIn, clutch = clu;
  c.rawSteer = sIn, c.rawThrottle = throttleV, c.rawBrake = brakeV, c.rawClutch = clutch;
  c.handbrake = hand;
  // Gives a closed throttle a floor that rises with engine speed while full throttle stays 1: a
  // map of 0.25 turns throttle 0 into 0.2.
  const double map = e.engineBrakingMap * d.engineSpeed;
  if (map > 0) throttleV = (map + throttleV) / (map + 1);

  // 5. Launch control.
  auto launchSound = [&]() {
    const float volume = 1.0f - Random::Uniform() * 0.15f;
    const float pitch = 1.0f + Random::NextSigned() * 0.1f;
    if (slot) slot->dynamics.soundSet.TriggerSound(kLaunchSound, 2, volume, pitch);
  };
  // State 0 is idle, 1 holds the car while the button is down, and 2 is the launch after release.
  // It starts in neutral, nearly at rest, and ends when the throttle falls below 0.8.
  if (c.launchState == 0) {
    if (launch && c.launchEfficiency > 0 && d.gear == 0 && holdBrakes != 2 && v < 2.0) {
      c.launchState = 1;
      holdBrakes = 1;
      launchSound();
    }
  } else if (c.launchState == 1) {
    request = 0;
    if (!launch) {
      c.launchState = 2;
      launchSound();
    }
  } else if (throttleV < 0.8) {
    c.launchState = 0;
  }
  int32_t tractionLevel = c.aid[A::kTractionControl];
  // An active launch forces the stronger traction control and automatic upshifts. Just the local
  // copies change, so the player's own aid settings return afterwards.
  if (c.launchState != 0) {
    tractionLevel = 2;
    if (shiftMode == 0) shiftMode = 1;
    if (shiftMode == 2) shiftMode = 3;
  }

  // 6. Steering ratio; a lock that is not positive steers nothing.
  const double lock = steeringLock, maxLock = maxSteeringLock;
  const double S = p.steerRatioSpeed.value;
  double q = 0;
  // Testing v >= S first also keeps an S of 0 out of the division below. q turns a steering angle
  // into an input fraction.
  if (v >= S) {
    c.lockFraction = lock > 0 && maxLock > 0 ? lock / maxLock : 0.0;
    q = lock > 0 ? 1.0 / lock : 0.0;
  } else {
    // The lock narrows smoothly from maxLock at rest to lock at speed S; at half of S it is midway
    // between them.
    const double r = (maxLock - lock) * (std::cos(kPi * v / S) + 1) * 0.5 + lock;
    c.lockFraction = r > 0 && maxLock > 0 ? r / maxLock : 0.0;
    q = r > 0 ? 1.0 / r : 0.0;
  }

  // 7. Speed-sensitive steering.
  double k = 1.0;
  if (c.speedSensitive > 0) {
    // The constant is pi / 64, so the cosine runs half a period up to speed 64. At 32 half of
    // speedSensitive is taken off the steering, and from 64 on all of it.
    k = v >= 64 ? 1.0 - c.speedSensitive
                : 1.0 - (1.0 - std::cos(v * 0.04908738521234052)) * c.speedSensitive * 0.5;
    sIn *= k;
  }

  // 8. Opposite lock.
  if (c.aid[A::kOppositeLock] && vx * vx + vz * vz > 9 && vz < 0) {
    const double dl = std::atan2(-vx, -vz) * q;
    // When the driver already steers in the direction of the slide and the slide needs more than
    // the speed reduction allows, the limit k is raised to that need, at most full lock. The later
    // steering help uses the raised k as well.
    if (SameSign(dl, c.rawSteer) && std::fabs(dl) > k) {
      k = std::fmin(std::fabs(dl), 1.0);
      sIn = c.rawSteer * k;
    }
  }

  // 9. The grip bonus starts again from the build's copies.
  const int32_t functionality = p.steeringHelpFunctionality.value;
  // Step 10 may raise these values, so starting from the reference copies keeps the bonus from
  // building up tick by tick and removes it when the help is off.
  if (functionality & 1)
    for (HDCorner& h : corners) {
      h.longGrip = h.refLongGrip;
      h.latGrip = h.refLatGrip;
      h.tireRollingResistance = h.refRollingResistance;
    }

  // 10. Brake help and steering help.
  int32_t brakeHelp = c.aid[A::kBrakeHelp];
  const int32_t steerHelp = c.aid[A::kSteeringHelp];
  const bool waypoints = gAIDatabase.Count() > 0;
  if (brakeHelp || steerHelp) {
    if (brakeHelp) {
      // This clears the braking help, but the loop below still limits the brake temperatures.
      if (SuperSpeedway()) brakeHelp = 0;
      for (HDCorner& h : corners) h.brakeTemp_k = std::fmin(h.brakeTemp_k, kBrakeTempCap_k);
    }
    const float P[3] = {static_cast<float>(body->position.x), static_cast<float>(body->position.y),
                        static_cast<float>(body->position.z)};
    Waypoint* W = waypoints ? Nearest(c.helpWaypoint, c.helpQuery, P) : nullptr;
    if (W) {
      const Vec3 wd = WaypointDirection(*W);
      const HelpSpot spot = HelpSpotAt(*W, P);
      const double ew = spot.e;
      const Vec3 o = spot.offset;
      double V = spot.speed;

      if (brakeHelp) {
        const double w = (gWeatherMan.onPathWetness + gWeatherMan.offPathWetness) * 0.5;
        if (w > 0) {
          // Grip falls in proportion to wetness, and the target speed falls by the mean of G and
          // its root. With a ratio of 0.64 and full wetness, G is 0.64, its root 0.8, and V is
          // multiplied by 0.72.
          const double G = (wetGripRatio - 1) * w + 1;
          if (G > 0) V *= (std::sqrt(G) + G) * 0.5;
        }
        if (v > V - 3) {
          // Help begins 3 below the target speed and grows linearly: 1.5 below it asks for brake
          // 0.5. Level 1 goes halfway from the driver's brake to that value; higher levels apply
          // at least that much and close the throttle.
          const double b = v < V ? (v - V) / 3 + 1 : 1.0;
          if (brakeHelp == 1) {
            if (brakeV < b) brakeV = (b + brakeV) * 0.5;
          } else {
            brakeV = std::fmax(brakeV, b);
            throttleV = 0;
          }
        }
      }

      if (steerHelp) {
        // The aim point moves out with speed along the path: 3 at rest, 17.5 at 50. Moving against
        // the path does not shorten it further.
        const double l = std::fmax(0.0, Dot(velocity, wd)) * 0.29 + 3.0;
        const Vec3 target = SteeringHelpPoint(*W, ew, l, gAIDatabase.Count()) + o;
        const Vec3 to = target - body->position;
        const double eh = Wrap(Heading(to.x, to.z) - Heading(-zAxis.x, -zAxis.z));
        double h = Clamp(eh * q, -1, 1);
        const double u = vz;
        // Steering works the other way round in reverse, so h fades from its full value at vz = -1
        // through 0 at rest to its opposite at vz = 1.
        if (u > -1) h = u <= 1 ? -h * u : -h;
        if (steerHelp >= 3) {
          sIn = h;
        } else {
          if (functionality & 1) {
            const double front = steerHelp == 1 ? 1.0513 : 1.1026, rear = steerHelp == 1 ? 1.0603 : 1.1264;
            const double roll = steerHelp == 1 ? 700.0 : 1477.0;
            for (int32_t i = 0; i < 4; ++i) {
              HDCorner& x = corners[i];
              const double f = i < 2 ? front : rear;
              x.longGrip = x.refLongGrip * f;
              x.latGrip = x.refLatGrip * f;
              x.tireRollingResistance = x.refRollingResistance + roll;
            }
          }
          if (functionality <= 1) {
            double mm = (steerHelp == 1 ? 9.5 : 6.5) * (kPi / 180) * q;
            // Limits the driver's share to a fixed angle expressed as an input fraction, and never
            // above k. If the driver steers the same way as the help and the help needs more, the
            // limit opens to that need.
            mm = std::fmin(mm, k);
            if (SameSign(c.rawSteer, h) && std::fabs(h) >= mm) mm = std::fabs(h);
            sIn = c.rawSteer * mm;
          } else if (steerHelp == 1) {
            const double s0 = c.helpSteer, target_in = sIn;
            // The step is a share of the remaining gap, so steering eases towards the driver's
            // input. With dt = 0.01 it covers 10% of the gap per tick, or 20% when the help wants
            // to go further the same way. The fmin and fmax below prevent overshoot.
            double rate = std::fabs(target_in - s0) * dt;
            const bool beyond = target_in >= s0 ? h > target_in : h < target_in;
            rate *= beyond ? 20 : 10;
            c.helpSteer = target_in >= s0 ? std::fmin(s0 + rate, target_in) : std::fmax(s0 - rate, target_in);
            sIn = c.helpSteer;
          } else {
            const double r = c.rawSteer;
            // The driver's input is laid over the help's h, and full input is sure to reach at
            // least 0.2 on the driver's side. With h = -0.5 and k = 0.4, h + k is too small, so
            // the factor becomes 0.7 and full input gives 0.2.
            if (r > 0)
              sIn = std::fmin(h + r * (h + k >= 0.2 ? k : 0.2 - h), 1.0);
            else if (r < 0)
              sIn = std::fmax(h + r * (h - k <= -0.2 ? k : h + 0.2), -1.0);
          }
        }
      }
    }
  }

  // 11-12. Spin recovery.
  helpForce = helpTorque = Vec3();
  const int32_t spin = c.aid[A::kSpinRecovery];
  if (spin >= 1 && waypoints && v < 2.0 && yAxis.y > 0.5 && slot && slot->scoring.finishStatus == 0) {
    float spot[3] = {}, spotOri[3] = {};
    const bool hasSpot = gSteward.PitStallSpot(slotId, spot, spotOri);
    const Vec3 toSpot = ToVec(spot) - body->position;
    const bool inStall = slot->dynamics.pitState.standIns.inStall;
    const float P[3] = {static_cast<float>(body->position.x), static_cast<float>(body->position.y),
                        static_cast<float>(body->position.z)};
    // Within 3 of a known pit stall the search is skipped, which leaves the car without recovery
    // help there.
    Waypoint* W = (!hasSpot || toSpot.Length() >= 3.0) ? Nearest(c.spinWaypoint, c.spinQuery, P) : nullptr;
    if (W) {
      const double lateral = (P[0] - W->pos[0]) * W->perp[0] + (P[1] - W->pos[1]) * W->perp[1] +
                             (P[2] - W->pos[2]) * W->perp[2];
      const bool offRoad = lateral < -W->width[0] || lateral > W->width[1];
      double target = 0;
      // Off the road the car is turned towards the next waypoint itself, to bring it back; on the
      // road it is turned along the path's direction.
      if (offRoad && W->next) {
        target = Heading(W->next->pos[0] - P[0], W->next->pos[2] - P[2]);
      } else {
        const Vec3 wd = WaypointDirection(*W);
        target = Heading(wd.x, wd.z);
      }
      const double error = Wrap(target - Heading(-zAxis.x, -zAxis.z));
      const bool pitting = autopit && inStall;
      // Within 18 degrees of the target heading the turning stops, and from level 2 a car off the
      // road is pushed forwards. Otherwise a fixed torque turns it the short way, less a term that
      // damps the yaw rate.
      if (std::fabs(error) <= kPi / 10) {
        if (offRoad && spin >= 2 && !pitting) helpForce = -2000.0 * zAxis;
      } else {
        if (pitting) throttleV = 0, brakeV = 1;
        helpTorque = (-500.0 * yawRate + (error > 0 ? 25000.0 : -25000.0)) * yAxis;
      }
    }
  }

  // 13. Automatic shifting.
  const int32_t g = d.gear;
  const bool shifting = e.shiftDirection != 0;
  // A manual request in this tick goes first, and a manual shift holds the automatic off until the
  // override time has passed.
  if (shiftMode != 0 && request == 0 &&
      (e.shiftState == 5 || e.shiftState == 6 || sinceShift >= p.manualShiftOverrideTime.value)) {
    if (g == -1 && autoReverse) {
      if (c.rawThrottle > 0) {
        c.reverseTimer += c.rawThrottle * dt;
        if (c.reverseTimer > 1.0) {
          RequestGear(0, 4);
          c.reverseTimer = 0;
        }
      } else {
        c.reverseTimer = 0;
      }
    } else if (g == 0) {
      if (autoReverse && !shifting && c.rawBrake > 0 && v < 1.0) {
        c.reverseTimer += c.rawBrake * dt;
        if (c.reverseTimer > 1.0) {
          RequestGear(-1, 4);
          c.reverseTimer = 0;
        }
      } else {
        c.reverseTimer = 0;
        if (!shifting && c.rawThrottle >= 0.2 && d.engineSpeed > d.highIdle && shiftMode != 2) RequestGear(1, 4);
      }
    } else if (g >= 1 && !shifting) {
      const double upshift = 0.935 * d.revLimit;
      // Splits downshifts from upshifts at 93.5% of the rev limit. Both between forward gears need
      // grip on the driven wheels, so wheelspin or a locked axle does not trigger a shift.
      if (d.engineSpeed <= upshift) {
        if (shiftMode != 1) {
          if (g == 1) {
            if (c.rawThrottle < 0.2 && d.engineSpeed < d.highIdle) RequestGear(0, 4);
          } else if (g <= HDDriveline::kMaxGears && d.engineSpeed < e.downshiftSpeed[g] &&
                     DrivenWheelsAbove(autoDownshiftGripThresh)) {
            RequestGear(g - 1, 4);
          }
        }
      } else if (g < d.forwardGears && c.launchState != 1 && shiftMode != 2 &&
                 DrivenWheelsAbove(autoUpshiftGripThresh)) {
        RequestGear(g + 1, 4);
      }
    }
  }

  // 14. Manual gears.
  if (gear == -2 || gear == c.lastDirectGear) {
    if (request != 0) {
      const int32_t now = d.requestedGear;
      const ControlBinding& nb = gHWInput.controls[kNeutral];
      // With a neutral key bound, sequential shifts skip over neutral's place: a press down in
      // first and a press up in reverse do nothing, and the key must be used. Without one, the
      // lever steps through neutral.
      const bool neutralBound = !(nb.kind == ControlBinding::kKey && nb.keyCode == ControlBinding::kUnboundKey);
      int32_t next = now;
      if (request > 0) {
        if (!neutralBound || now >= 0) next = now + 1;
      } else if (now >= 0 && (!neutralBound || now != 1)) {
        next = now - 1;
      }
      if (next != now && next <= d.forwardGears) RequestGear(next, 0);
    }
  } else {
    RequestGear(gear, 1);
    c.lastDirectGear = gear;
  }
  if (neutralPress) {
    RequestGear(0, 1);
    c.lastDirectGear = 0;
  }

  // 15. Steering output.
  c.steer = sIn;
  for (int32_t i = 0; i < 2; ++i)
    if (rackPoint[i]) rackPoint[i]->local.x = rackRestX[i] + rackTravel[i] * c.lockFraction * sIn;

  // 16. Traction control.
  e.throttleCut = 0;
  if (tractionLevel >= 1 && !tcOverride) {
    double sum = 0;
    int32_t n = 0;
    for (int32_t i = 0; i < 4; ++i)
      if (d.Driven(i)) sum += corners[i].adhesion, ++n;
    const double w = n > 0 ? sum / n : 0.0;
    const double cc = Clamp(w * tractionControlGrip[0] + tractionControlGrip[1], 0, 1);
    // Full grip leaves the throttle alone, and less grip takes off a share set by the level: cc =
    // 0.5 at level 0.6 keeps 0.7 of it. throttleCut records what was removed.
    const double cut = ((cc - 1) * tractionControlLevel[tractionLevel >= 2 ? 1 : 0] + 1) * throttleV;
    e.throttleCut = throttleV - cut;
    throttleV = cut;
  }

  // 17. Clutch.
  const double we = d.engineSpeed;
  // Holds the engine in the launch window: the throttle is free up to launchLow, then its ceiling
  // falls linearly to 0 at launchHigh.
  auto launchLimit = [&]() {
    if (we >= c.launchHigh) throttleV = 0;
    else if (we > c.launchLow) throttleV = std::fmin(throttleV, (c.launchHigh - we) / (c.launchHigh - c.launchLow));
  };
  if (c.launchState == 0) {
    if (c.aid[A::kAutoClutch]) {
      // 1 is an open clutch and 0 a closed one. It opens fully below low idle to keep the engine
      // from being dragged down, and between the idles the larger of closed throttle and low revs
      // decides.
      if (we < d.lowIdle) clutch = 1;
      else if (we >= d.highIdle) clutch = 0;
      else clutch = std::fmax(1 - c.rawThrottle, (d.highIdle - we) / (d.highIdle - d.lowIdle));
    }
    // Cuts a dead zone of 0.1 from each end and stretches the rest to 0..1, so 0.5 stays 0.5 and
    // the result has no jump at 0.1 or 0.9.
    clutch = clutch < 0.1 ? 0.0 : clutch > 0.9 ? 1.0 : (clutch - 0.1) * 1.25;
  } else if (c.launchState == 1) {
    clutch = 1;
    launchLimit();
  } else {
    clutch = 0;
    // While the gearbox is slower than the engine in first gear, the clutch slips to pass about
    // what the driven tyres can hold. If their torque through the gear is 300 and the clutch
    // carries 500, it opens by 0.4.
    if (d.gear == 1 && d.gearboxSpeed < we) {
      double T = 0;
      for (int32_t i = 0; i < 4; ++i)
        if (d.Driven(i)) T += (corners[i].radius - corners[i].deflection) * corners[i].maxFriction;
      // A car value that is not positive leaves the clutch closed.
      if (d.ratio[1] > 0 && d.clutchTorque > 0)
        clutch = Clamp(1 - (c.launchEfficiency / d.ratio[1] * T) / d.clutchTorque, 0, 1);
      launchLimit();
    }
  }
  if (c.launchState != 0 && we < d.lowIdle) clutch = 1;

  // 18. Brakes held after a build or in the pit.
  if (holdBrakes == 1 && d.gear != 0 && c.launchState != 1) {
    holdBrakes = 0;
  } else if (holdBrakes == 1) {
    brakeV = 1;
  } else if (holdBrakes == 2) {
    clutch = 1, brakeV = 1;
  }

  // 19. The bias split.
  double* b = c.brakes;
  const double total = brakePressure * brakeV, bias = rearBrakeValue;
  // Each wheel of an axle gets the axle's full share: a total of 1 with bias 0.4 gives 0.6 at both
  // fronts and 0.4 at both rears.
  b[0] = b[1] = (1 - bias) * total;
  b[2] = b[3] = bias * total;

  // 20. Stability control.
  const int32_t stability = c.aid[A::kStabilityControl];
  if (stability >= 1 && vx * vx + vz * vz > 9 && vz < 0) {
    const double band = stability >= 2 ? 0.04 : 0.08, gain = stability >= 2 ? 0.9 : 0.45,
                 limit = stability >= 2 ? 0.3 : 0.15;
    double err = std::atan2(-vx, -vz) - minusHalfMaxLock * sIn - yawRate * 0.1;
    // Inside the dead band the step does nothing.
    if (std::fabs(err) > band) {
      // Subtracting the band makes the correction start from 0 at its edge instead of jumping. At
      // level 1 an error of 0.14 becomes 0.06 * 0.45 = 0.027.
      err -= err > 0 ? band : -band;
      err = Clamp(err * gain, -limit, limit);
      // Shifts braking between the even and odd corners, the two sides of the car, to create a
      // yawing moment. The clamp that follows keeps a released brake from going negative.
      b[0] -= err, b[1] += err, b[2] -= err, b[3] += err;
      for (int32_t i = 0; i < 4; ++i) b[i] = Clamp(b[i], 0, 1);
      throttleV = std::fmax(throttleV, std::fmin(std::fabs(err) * 1.7499999999999998, 0.175));
    }
  }

  // 21. Handbrake.
  b[2] += c.handbrake * handbrakePressure;
  b[3] += c.handbrake * handbrakePressure;

  // 22. Anti-lock brakes.
  const int32_t antiLock = c.aid[A::kAntiLock];
  if (antiLock >= 1) {
    const double l = absLevel[antiLock >= 2 ? 1 : 0], ga = absGrip[0], gb = absGrip[1];
    // Without separate wheel control the wheel with the least adhesion sets one factor for all
    // four, which keeps the bias unchanged; otherwise each wheel is reduced by its own adhesion.
    if (!abs4Wheel) {
      double mn = 1.0;
      for (const HDCorner& h : corners) mn = std::fmin(mn, h.adhesion);
      const double f = ((mn * ga + gb) - 1) * l + 1;
      for (int32_t i = 0; i < 4; ++i) b[i] *= f;
    } else {
      for (int32_t i = 0; i < 4; ++i) b[i] *= (Clamp(corners[i].adhesion * ga + gb, 0, 1) - 1) * l + 1;
    }
  }

  // 23. A wheel gone from the graphics takes its axle's brakes.
  if (slot) {
    const VehicleGraphics& gfx = slot->dynamics.graphics;
    if (!gfx.PartAttached(0) || !gfx.PartAttached(1)) b[0] = b[1] = 0;
    if (!gfx.PartAttached(2) || !gfx.PartAttached(3)) b[2] = b[3] = 0;
  }

  // 24. Brake torque limits.
  for (int32_t i = 0; i < 4; ++i) d.brakeLimit[i] = b[i] * corners[i].brakeCapacity + corners[i].frictionTorque;

  // Stored after the aids have finished, so these hold the corrected values while c.rawThrottle
  // and c.rawBrake keep the earlier ones.
  throttle = throttleV;
  brake = brakeV;
  c.clutch = clutch;
  d.clutchOpen[0] = clutch;

  // 25. The engine and gearbox.
  EngineControls(shiftMode, c.aid[A::kAutoClutch]);
}
