// The speed step on short chains: curvature by line, the look-ahead corner speed
// and cap, the braking walk (its braking point, grip asks, profile, bound), speed
// zones, cheat speeds and the pedal presets.
#include <cfloat>
#include <cmath>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "common/key_tree.h"
#include "shell/game.h"
#include "tests/ai/speed_chain.h"

using aitest::SpeedChain;

namespace {

// The constant-grip model's corner speed at curvature c (mu 1.1).
float CornerAt(float c) { return std::sqrt(1.1f * 9.81f / c); }

}  // namespace

TEST_F(SpeedChain, CurvatureByLine) {
  LoadChain(4, false);
  Waypoint& w = W(1);
  w.lineCurvature = 0.01f;
  w.lane0Curvature = 0.02f;
  w.lane1Curvature = 0.03f;
  struct Row {
    int32_t line;
    float at_e, walk;
  } rows[] = {
      {6, 1.0f / (50.0f - 3.5f), 1.0f / (50.0f - 3.5f)},
      {7, 0.02f, 0.02f},
      {8, 0.03f, 0.03f},
      {9, 0.03f, 0.03f},
      {10, 0.01f, 0.02f},
      {11, 0.01f, 0.01f},
      {12, 0.01f, 0.02f},
      {15, 0.01f, 0.02f},
  };
  for (const Row& r : rows) {
    EXPECT_FLOAT_EQ(AIDriver::SpeedCurvature(w, r.line, false), r.at_e) << r.line;
    EXPECT_FLOAT_EQ(AIDriver::SpeedCurvature(w, r.line, true), r.walk) << r.line;
  }
  // Line 6's circle 3.5 m inside: a radius at or below 3.5 m keeps 0.1 m; a
  // negative one grows.
  struct Shrink {
    float lane0, want;
  } shrinks[] = {{1.0f / 3.5f, 10.0f}, {1.0f / 2.0f, 10.0f}, {1.0f / 3.6f, 10.0f}, {-1.0f / 50.0f, -1.0f / 53.5f},
                 {0.0f, 0.0f}};
  for (const Shrink& s : shrinks) {
    w.lane0Curvature = s.lane0;
    const float got = AIDriver::SpeedCurvature(w, 6, true);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_NEAR(got, s.want, 1e-4f * std::fabs(s.want) + 1e-6f) << s.lane0;
  }
}

TEST_F(SpeedChain, ABlendIntoTheGrooveKeepsThePreviousLinesSpeeds) {
  LoadChain(10, false);
  W(4).lane1Curvature = 1.0f / 40.0f;  // only lane 1 bends
  struct Row {
    int32_t line, previous;
    float fraction;
    bool braking;
  } rows[] = {{11, 8, 0.5f, true}, {11, 8, 0.0f, false}, {8, 11, 0.5f, true}, {7, 8, 0.5f, false}};
  for (const Row& r : rows) {
    PoseAt(2, 30.0f);
    AIDriver& d = Driver();
    d.lines.lineWord = r.line;
    d.lines.previousLine = r.previous;
    d.lines.blendFraction = r.fraction;
    d.UpdateSpeedTarget();
    EXPECT_EQ(d.speedWalk.brakingWaypoint != nullptr, r.braking) << r.line << " from " << r.previous;
  }
}

TEST_F(SpeedChain, PresetsWithoutABrakingPoint) {
  // An open straight: the walk ends at the chain's end or at 10 m/s, never braking.
  LoadChain(30, false);
  struct Row {
    float speed, lateral;
    int32_t stuck;
    float throttle;
    bool walks;
  } rows[] = {
      {9.0f, 0.0f, 0, 1.0f, false},     // no walk at 9 m/s
      {30.0f, 0.0f, 0, 1.0f, true},     // on the road
      {20.0f, 12.0f, 0, 0.8f, true},    // off the road
      {30.0f, -12.0f, 0, 0.9f, true},   // off the road above 25 m/s
      {9.0f, 0.0f, 10, 0.4f, false},    // the cruise throttle while the stuck counter runs
  };
  for (const Row& r : rows) {
    PoseAt(0, r.speed, r.lateral);
    AIDriver& d = Driver();
    d.tracking.onRoad = std::fabs(r.lateral) < 10.0f;
    d.controls.stuckCounter = r.stuck;
    d.controls.brake = 0.7f;
    d.UpdateSpeedTarget();
    EXPECT_EQ(d.speedWalk.walkSteps > 0, r.walks) << r.speed;
    EXPECT_EQ(d.speedWalk.brakingWaypoint, nullptr);
    EXPECT_EQ(d.speedWalk.brakingSpeed, AIDriver::kNoBraking);
    EXPECT_FLOAT_EQ(d.controls.throttle, r.throttle) << r.speed << " " << r.lateral;
    EXPECT_EQ(d.controls.brake, 0.0f);
  }
}

TEST_F(SpeedChain, LookAheadCornerSpeedCapAndPrediction) {
  LoadChain(10, false);
  const float c = 1.0f / 80.0f;
  W(4).lineCurvature = c;  // the second successor of waypoint 2
  const float h = CornerAt(c);
  struct Row {
    float speed, cap;
  } rows[] = {{0.99f * h, h}, {1.019f * h, h}, {0.97f * h, AIDriver::kNoCap}, {1.03f * h, AIDriver::kNoCap}};
  for (const Row& r : rows) {
    PoseAt(2, r.speed);
    AIDriver& d = Driver();
    d.states.speedCap = AIDriver::kNoCap;
    d.clock = 0.0f;
    d.speedWalk.predictedHoldUntil = -1.0f;
    d.UpdateSpeedTarget();
    EXPECT_FLOAT_EQ(d.states.speedCap, r.cap) << r.speed / h;
    EXPECT_FLOAT_EQ(d.speedWalk.predictedSpeed, std::min(h, 80.0f) * 0.92f);
  }
  // The profile speed and 80 m/s bound the prediction; the hold makes it the car's speed.
  W(4).profileSpeed = 20.0f;
  PoseAt(2, 9.0f);
  Driver().UpdateSpeedTarget();
  EXPECT_FLOAT_EQ(Driver().speedWalk.predictedSpeed, 20.0f * 0.92f);
  Driver().speedWalk.predictedHoldUntil = 1.0f;
  Driver().UpdateSpeedTarget();
  EXPECT_FLOAT_EQ(Driver().speedWalk.predictedSpeed, 9.0f * 0.92f);
}

TEST_F(SpeedChain, BrakingWalkFindsTheFirstPointOverItsLimit) {
  // Straight to waypoint 29, a 60-m bend from 30 on.
  LoadChain(60, false);
  const float c = 1.0f / 60.0f;
  for (int i = 30; i < 60; ++i) W(i).lineCurvature = W(i).lane0Curvature = W(i).lane1Curvature = c;
  const float vb = CornerAt(c);
  struct Row {
    int car;
    float speed;
    int braking;  // -1: none
  } rows[] = {
      // From 28 (e): 29 at 40 - 72/40 = 38.2 < 85, 30 at 38.2 - 72/38.2 * vb/70 = 37.5 >= vb.
      {26, 40.0f, 30},
      // Braking all the way from 22 leaves 25.0 at 29 and 23.95 at 30, under vb: none.
      {20, 40.0f, -1},
      // Already over the bend's limit at e.
      {28, 30.0f, 30},
  };
  for (const Row& r : rows) {
    PoseAt(r.car, r.speed);
    AIDriver& d = Driver();
    d.controls.previousBrake = 1.0f;
    d.UpdateSpeedTarget();
    if (r.braking < 0) {
      EXPECT_EQ(d.speedWalk.brakingWaypoint, nullptr) << r.car;
      EXPECT_EQ(d.controls.brake, 0.0f);
      continue;
    }
    EXPECT_EQ(d.speedWalk.brakingWaypoint, &W(r.braking)) << r.car;
    EXPECT_FLOAT_EQ(d.speedWalk.brakingSpeed, vb);
    // Braking: the traction limit times the brake factor, throttle 0.
    EXPECT_FLOAT_EQ(d.controls.brake, 0.9f * d.following.brakeFactor);
    EXPECT_EQ(d.controls.throttle, 0.0f);
  }
  // The brake rises at most 0.2 a tick; just over the limit the car coasts.
  PoseAt(26, 40.0f);
  Driver().controls.previousBrake = 0.1f;
  Driver().UpdateSpeedTarget();
  EXPECT_FLOAT_EQ(Driver().controls.brake, 0.3f);
  PoseAt(28, vb + 0.3f);
  Driver().UpdateSpeedTarget();
  EXPECT_EQ(Driver().speedWalk.brakingWaypoint, &W(30));
  EXPECT_FLOAT_EQ(Driver().controls.throttle, model.idle);
  EXPECT_EQ(Driver().controls.brake, 0.0f);
}

TEST_F(SpeedChain, GripIsAskedOnEveryOtherStepAndTheProfileKeepsTwenty) {
  LoadChain(60, false);
  model.decel = 0.5f;  // slow braking: the walk runs to the chain's end
  PoseAt(0, 40.0f);
  AIDriver& d = Driver();
  d.UpdateSpeedTarget();
  ASSERT_EQ(d.speedWalk.walkSteps, 57);  // from e = 2 to the last waypoint
  EXPECT_EQ(d.speedWalk.speedProfileCount, AIDriver::kSpeedProfileEntries);
  ASSERT_EQ(model.asks.size(), 29u);  // steps 1, 3, ..., 57
  // Each ask is at the speed the walk had before its step.
  EXPECT_FLOAT_EQ(model.asks[0], 40.0f);
  for (size_t j = 1; 2 * j - 1 < AIDriver::kSpeedProfileEntries; ++j)
    EXPECT_FLOAT_EQ(model.asks[j], d.speedWalk.speedProfile[2 * j - 1]) << j;
  // The profile falls by the asked grip over each segment.
  EXPECT_NEAR(d.speedWalk.speedProfile[0], 40.0f - 0.8f * 0.5f * 10.0f / 40.0f, 1e-5f);
}

TEST_F(SpeedChain, WalkIsBoundedOnARingWithoutGrip) {
  LoadChain(40, true);
  model.decel = 0.0f;
  PoseAt(0, 30.0f);
  AIDriver& d = Driver();
  d.UpdateSpeedTarget();
  // Round and round the 400-m ring to the walk's distance, never slowing.
  EXPECT_EQ(d.speedWalk.walkSteps, static_cast<int32_t>(AIDatabase::kBrakingWalk_m / kSpacing));
  EXPECT_EQ(d.speedWalk.brakingWaypoint, nullptr);
  EXPECT_FLOAT_EQ(d.controls.throttle, 1.0f);
  EXPECT_EQ(d.speedWalk.speedProfileCount, AIDriver::kSpeedProfileEntries);
  // A grip that speeds the car up ends by the same bound (or at a limit it outruns).
  model.decel = -2.0f;
  PoseAt(0, 30.0f);
  d.UpdateSpeedTarget();
  EXPECT_LE(d.speedWalk.walkSteps, static_cast<int32_t>(AIDatabase::kBrakingWalk_m / kSpacing));
  EXPECT_GT(d.speedWalk.speedProfile[AIDriver::kSpeedProfileEntries - 1], 30.0f);
}

// On a ring of waypoints that all coincide the walk used to take a step per
// waypoint of the database every tick; each step now counts at least the floor.
TEST_F(SpeedChain, WalkOnCoincidentWaypointsIsBoundedByDistance) {
  LoadChain(20000, true);
  for (Waypoint& w : gAIDatabase.waypoints) w.segmentLength = 0.0f;
  model.decel = 9.0f;
  PoseAt(0, 30.0f);
  AIDriver& d = Driver();
  d.UpdateSpeedTarget();
  EXPECT_EQ(d.speedWalk.walkSteps, static_cast<int32_t>(AIDatabase::kBrakingWalk_m / AIDatabase::kWalkStepFloor_m));
  EXPECT_EQ(d.speedWalk.brakingWaypoint, nullptr);
}

TEST_F(SpeedChain, SpeedZonesLowerTheLimit) {
  LoadChain(30, false);
  float source = 30.0f;
  gAIDatabase.minZoneSpeed = 20.0f;
  auto zone = [&](Waypoint& w, const float* src) {
    w.zoneFlag = 1;
    w.zoneSource = src;
    w.zoneExpiry = 100.0f;
    w.zoneLow = -4.0f;
    w.zoneHigh = 4.0f;
  };
  // On waypoint 5 (the first walk step from e = 4), the zone's speed inside its band
  // plus 1 is z = 31: S = 40 - (40 - 31)^2 / 40 = 37.975, met at 40 - 1.8 x S / 70 = 39.02.
  zone(W(5), &source);
  PoseAt(2, 40.0f);
  AIDriver& d = Driver();
  d.clock = 10.0f;
  d.UpdateSpeedTarget();
  EXPECT_EQ(d.speedWalk.brakingWaypoint, &W(5));
  EXPECT_EQ(d.speedWalk.zoneWaypoint, &W(5));
  EXPECT_EQ(d.speedWalk.blockedBand[0], -4.0f);
  EXPECT_EQ(d.speedWalk.blockedBand[1], 4.0f);
  EXPECT_FLOAT_EQ(d.speedWalk.zoneTime, 12.0f);
  EXPECT_EQ(d.speedWalk.brakingSpeed, AIDriver::kNoBraking);  // a zone leaves the braking speed alone

  // The zone waypoint and its band hold 2 s, then clear.
  W(5).zoneExpiry = 0.0f;
  d.clock = 11.0f;
  d.UpdateSpeedTarget();
  EXPECT_EQ(d.speedWalk.zoneWaypoint, &W(5));
  d.clock = 12.5f;
  d.UpdateSpeedTarget();
  EXPECT_EQ(d.speedWalk.zoneWaypoint, nullptr);
  EXPECT_GT(d.speedWalk.blockedBand[0], d.speedWalk.blockedBand[1]);

  // Raised to the minimum zone speed: S = 37.975 lifted to 39.5 is met only later.
  zone(W(5), &source);
  gAIDatabase.minZoneSpeed = 39.5f;
  d.clock = 20.0f;
  d.speedWalk.zoneWaypoint = nullptr;
  PoseAt(2, 40.0f);
  d.UpdateSpeedTarget();
  EXPECT_EQ(d.speedWalk.brakingWaypoint, nullptr);

  // A pit-limit source makes the limit the pit-lane limit itself.
  gAIDatabase.minZoneSpeed = 20.0f;
  const float pit_limit = gSteward.pitSpeedLimit;
  gSteward.pitSpeedLimit = 15.0f;
  zone(W(5), &gSteward.pitSpeedLimit);
  PoseAt(2, 40.0f);
  d.UpdateSpeedTarget();
  EXPECT_EQ(d.speedWalk.brakingWaypoint, &W(5));
  EXPECT_FLOAT_EQ(d.speedWalk.brakingSpeed, 15.0f);
  gSteward.pitSpeedLimit = pit_limit;

  // An expired zone, or one without a source, does nothing.
  zone(W(5), &source);
  W(5).zoneExpiry = 19.0f;
  d.UpdateSpeedTarget();
  EXPECT_EQ(d.speedWalk.brakingWaypoint, nullptr);
  zone(W(5), nullptr);
  d.UpdateSpeedTarget();
  EXPECT_EQ(d.speedWalk.brakingWaypoint, nullptr);

  // The file's pit-lane zones brake for the limit race control read for the track.
  KeyTreeNode* scoring = gGameDatabase.AddNode("DefaultScoring", "", nullptr, nullptr);
  gGameDatabase.AddNode("NormalPitMPH", "30", nullptr, scoring);
  gGame.sessionType = kSessionPractice1;
  gSteward.Restart();
  ASSERT_FLOAT_EQ(gSteward.pitSpeedLimit, 30 * 0.44704f);
  LoadChain(30, false, 5);
  PoseAt(2, 40.0f);
  d.clock = 20.0f;
  d.UpdateSpeedTarget();
  EXPECT_EQ(d.speedWalk.brakingWaypoint, &W(5));
  EXPECT_FLOAT_EQ(d.speedWalk.brakingSpeed, 30 * 0.44704f);
}

TEST_F(SpeedChain, CheatSpeedsTakeTheLinesAdjustment) {
  LoadChain(30, false);
  gAIDatabase.outsideAdjustment = -0.5f;
  gAIDatabase.insideAdjustment = -1.0f;
  W(5).speedFactor = 30.0f;  // the first walk step from e = 4
  struct Row {
    int32_t line;
    float limit;
  } rows[] = {{8, 29.5f}, {11, 30.0f}, {6, 28.0f}, {7, 29.0f}, {9, 29.0f}};
  for (const Row& r : rows) {
    PoseAt(2, 35.0f);
    AIDriver& d = Driver();
    d.lines.lineWord = r.line;
    d.talent.skillSurplus = 0.0f;
    d.talent.raceSkill = 1.0f;
    d.UpdateSpeedTarget();
    EXPECT_EQ(d.speedWalk.brakingWaypoint, &W(5)) << r.line;
    EXPECT_FLOAT_EQ(d.speedWalk.brakingSpeed, r.limit) << r.line;
  }
  // On e itself the cheat is taken as it stands: cheat x (surplus + race skill).
  W(4).speedFactor = 20.0f;
  PoseAt(2, 35.0f);
  Driver().talent.skillSurplus = 0.1f;
  Driver().lines.lineWord = 8;
  Driver().UpdateSpeedTarget();
  EXPECT_EQ(Driver().speedWalk.brakingWaypoint, &W(4));
  EXPECT_FLOAT_EQ(Driver().speedWalk.brakingSpeed, 22.0f);
}

TEST_F(SpeedChain, LimitSpeedLowersButNotBelowFive) {
  LoadChain(3, false);
  AIDriver& d = Driver();
  struct Row {
    float target, value, want;
  } rows[] = {{30.0f, 20.0f, 20.0f}, {30.0f, 40.0f, 30.0f}, {30.0f, 2.0f, 5.0f}, {4.0f, 3.0f, 4.0f},
              {30.0f, NAN, 30.0f}};
  for (const Row& r : rows) {
    d.speedWalk.speedTarget = r.target;
    d.LimitSpeed(r.value);
    EXPECT_FLOAT_EQ(d.speedWalk.speedTarget, r.want) << r.target << " " << r.value;
  }
}

TEST_F(SpeedChain, StallApproachNeverTakesOver) {
  LoadChain(3, false);
  EXPECT_FALSE(Driver().StallApproachSpeed(&W(0)));
}
