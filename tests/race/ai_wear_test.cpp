// Brake heat, fuel, tyre wear, grip and the mechanical failures of the computer-driven
// car, with the random draws set through the shared source's tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "ai/weather.h"
#include "common/random.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/race/ai_car_fixture.h"
#include "tests/race/plane_ground.h"

namespace {

uint32_t FixedTicks() { return 1234u; }
uint32_t CountingCycles() {
  static uint32_t n = 0;
  return n += 2654435761u;
}

class AIWear : public racetest::AICarTest {
 protected:
  void SetUp() override {
    AICarTest::SetUp();
    Run();
    gDynMan.ResetAllSlots();  // numbered: slot 3 is nobody's player car
    gGame.racePhase = 5;
    gGame.sessionType = 7;
  }
  void TearDown() override {
    Random::SetTimeSources(nullptr, nullptr);
    AICarTest::TearDown();
  }
  // Every uniform draw u, every signed draw s.
  static void Draws(float u, float s) {
    std::vector<float> uniform(Random::kTableSize, u), signed_values(Random::kTableSize, s);
    Random::FillTablesForTest(uniform.data(), signed_values.data());
  }
  int32_t& Reason() { return gDynMan.slots[d->slotId].scoring.retireReason; }
  // Only component `i` due now, the others never.
  void OnlyDue(int i) {
    for (float& life : d->componentLife) life = 3.4e38f;
    d->componentLife[i] = 0.5f;
  }
  void Moving(float v) { d->SetForwardSpeed(v); }
};

TEST_F(AIWear, BrakesSettleByNewtonsLawAndCoolExponentially) {
  const float ambient = 20.0f + 273.16f;
  d->frontBrakes.ductCooling = 0.001f, d->frontBrakes.brakeCooling = 0.01f, d->frontBrakes.brakeHeating = 0.002f;
  d->localVelocity[2] = -20.0f;
  d->wheels[0].spin = -60.0f, d->wheels[1].spin = 62.0f;
  d->wheels[0].brakeTorque = 1000.0f, d->wheels[1].brakeTorque = 900.0f;
  const double k = 20.0 * 0.001 + 0.01;
  const double heat = (60.0 * 1000.0 + 62.0 * 900.0) * 0.002 * 0.5;
  for (int i = 0; i < 8000; ++i) d->UpdateAIBrakeTemperatures(0.125f);
  EXPECT_NEAR(d->wheels[0].brakeTemperature, ambient + heat / k, 0.1);
  EXPECT_EQ(d->wheels[1].brakeTemperature, d->wheels[0].brakeTemperature);

  d->localVelocity[2] = 0.0f;
  d->wheels[0].spin = d->wheels[1].spin = 0.0f;
  const double t0 = d->wheels[0].brakeTemperature - ambient;
  for (int step = 1; step <= 480; ++step) {
    d->UpdateAIBrakeTemperatures(0.125f);
    const double want = t0 * std::exp(-0.01 * step * 0.125);
    ASSERT_NEAR(d->wheels[0].brakeTemperature - ambient, want, 0.01 * want) << step;
  }

  const struct {
    float celsius, glow;
  } kGlow[] = {{750.0f, 0.0f}, {875.0f, 0.5f}, {1000.0f, 1.0f}, {1500.0f, 1.0f}, {20.0f, 0.0f}};
  for (const auto& c : kGlow) {
    for (AIWheel& w : d->wheels) w.brakeTemperature = c.celsius + 273.16f, w.spin = 0.0f;
    d->UpdateAIBrakeTemperatures(0.0f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(d->graphics.discGlow[i], c.glow, 1e-3) << c.celsius;
  }
}

TEST_F(AIWear, LifetimesByFailureRate) {
  params->lifetimeAvg = 1000.0;
  params->lifetimeVar = 100.0;
  for (int rate : {0, 3}) {
    gPlayerFile.failureRate[PlayerFile::kCurrent].value = rate;
    d->RollComponentLifetimes(*params);
    for (float life : d->componentLife) EXPECT_EQ(life, 3.4e38f) << rate;
  }
  Random::SetTimeSources(FixedTicks, CountingCycles);
  Random::Seed();
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 1;
  double sum = 0.0, squares = 0.0;
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    d->RollComponentLifetimes(*params);
    for (float life : d->componentLife) sum += life, squares += static_cast<double>(life) * life;
  }
  const double mean = sum / (5 * n), sd = std::sqrt(squares / (5 * n) - mean * mean);
  EXPECT_NEAR(mean, 2100.0, 0.02 * 2100.0);
  EXPECT_NEAR(sd, 210.0 * 1.005, 0.05 * 210.0 * 1.005);

  // "Failure Rate" 2 scales a race by the race-length ratio; a bad ratio scales nothing.
  params->lifetimeVar = 0.0;
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 2;
  const struct {
    int session;
    float ratio, want;
  } kScaled[] = {{7, 2.0f, 1050.0f}, {0, 2.0f, 2100.0f}, {7, 0.0f, 2100.0f}, {7, NAN, 2100.0f}, {7, -1.0f, 2100.0f}};
  for (const auto& c : kScaled) {
    gGame.sessionType = c.session;
    gSteward.lapsRatio = c.ratio;
    d->RollComponentLifetimes(*params);
    EXPECT_FLOAT_EQ(d->componentLife[3], c.want) << c.session << " " << c.ratio;
  }
  params->lifetimeAvg = 1e300;
  d->RollComponentLifetimes(*params);
  EXPECT_EQ(d->componentLife[0], 3.4e38f);
}

TEST_F(AIWear, SlowUpdateFuelWearGripAndRefresh) {
  gGame.racePhase = 0;  // no failures here
  // Fuel: burnt by speed x rate x throttle; at 0 reason 8, kept once set.
  d->fuel = 1.0f;
  d->engineSpeed = 500.0f, d->fuelRate = 0.001f, d->throttle = 0.5f;
  d->RollMechanicalFailures(1.0f);
  EXPECT_NEAR(d->fuel, 0.75f, 1e-6);
  EXPECT_NEAR(d->mass, d->baseMass + 0.75f * 0.726f, 1e-3);
  EXPECT_EQ(Reason(), 0);
  d->RollMechanicalFailures(4.0f);
  EXPECT_EQ(d->fuel, 0.0f);
  EXPECT_EQ(Reason(), 8);
  EXPECT_EQ(d->mass, d->baseMass);
  Reason() = 5;
  d->fuel = 0.1f;
  d->RollMechanicalFailures(1.0f);
  EXPECT_EQ(Reason(), 5);

  // Wear: none at 1 m/s; f = 1 - 0.2325 sum(gripUse); the floor stops the decrease only.
  gPlayerFile.tireWearMultiplier[PlayerFile::kCurrent].value = 2;
  for (AIWheel& w : d->wheels) w.load = 4000.0f, w.wearRate = 1e-5f, w.gripUse = 0.5f, w.wear = 1.0f;
  d->wheels[3].load = 0.0f;
  Moving(1.0f);
  d->RollMechanicalFailures(1.0f);
  EXPECT_EQ(d->wheels[0].wear, 1.0f);
  Moving(20.0f);
  d->RollMechanicalFailures(1.0f);
  const float f = 1.0f - 0.2325f * 2.0f;
  EXPECT_NEAR(d->wheels[0].wear, 1.0f - f * 4000.0f * 1e-5f * 2.0f, 1e-6);
  EXPECT_EQ(d->wheels[3].wear, 1.0f);  // no load
  d->wheels[0].wear = 0.69f;
  d->wheels[1].wear = 0.5f;  // a failed tyre
  d->RollMechanicalFailures(1.0f);
  EXPECT_EQ(d->wheels[0].wear, VehicleDynamics::kWearFloor);
  EXPECT_EQ(d->wheels[1].wear, 0.5f);

  // Grip: wetness 0.5 takes the means of tyre and track grips.
  gWeatherMan.onPathWetness = 0.5f;
  gSpecialFX.aiDryGrip = 1.0f, gSpecialFX.aiWetGrip = 0.6f;
  d->aiGripFactor = 1.1f;
  d->wheels[2].dryGrip = 1.6f, d->wheels[2].wetGrip = 1.2f, d->wheels[2].wear = 0.9f;
  d->wheels[2].load = 0.0f;
  d->RollMechanicalFailures(1.0f);
  EXPECT_NEAR(d->wheels[2].grip, 1.4f * 0.9f * 1.1f * 0.8f, 1e-6);
}

TEST_F(AIWear, TablesRefreshOnTheFirstCallThenEveryEightSeconds) {
  gGame.racePhase = 0;
  std::vector<double> rebuilt;
  d->nextGripRefresh = -3.4e38f;
  for (int s = 0; s <= 20; ++s) {
    gVidMan.raceClock = 100.0 + s;
    const float before = d->nextGripRefresh;
    d->RollMechanicalFailures(1.0f);
    if (d->nextGripRefresh != before) rebuilt.push_back(s);
  }
  EXPECT_EQ(rebuilt, (std::vector<double>{0, 8, 16}));
}

TEST_F(AIWear, GatesRollNothing) {
  const struct {
    const char* what;
    int phase, session;
    bool caution;
    float speed;
    bool player, rolls;
  } kGates[] = {
      {"running race", 5, 7, false, 20.0f, false, true},
      {"phase 4", 4, 7, false, 20.0f, false, false},
      {"caution place slow", 5, 7, true, 29.0f, false, false},
      {"caution place fast", 5, 7, true, 30.0f, false, true},
      {"session 5", 5, 5, false, 20.0f, false, false},
      {"the local player's car", 5, 7, false, 20.0f, true, false},
  };
  for (const auto& c : kGates) {
    SCOPED_TRACE(c.what);
    gGame.racePhase = c.phase;
    gGame.sessionType = c.session;
    gDynMan.slots[d->slotId].scoring.raceStatus = c.caution ? 10 : 0;
    gDynMan.playerIndex = 0;
    gDynMan.activeList[0] = &gDynMan.slots[c.player ? d->slotId : 0];
    Moving(c.speed);
    d->componentLife[0] = 100.0f;
    d->RollMechanicalFailures(1.0f);
    EXPECT_EQ(d->componentLife[0], c.rolls ? 99.0f : 100.0f);
  }
}

TEST_F(AIWear, EngineWaitsSmokesAndDies) {
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 1;
  Moving(20.0f);
  // Below half the rev limit the failure waits; the smallest life is kept.
  OnlyDue(0);
  d->engineSpeed = 0.4f * d->revLimit;
  d->RollMechanicalFailures(1.0f);
  EXPECT_EQ(d->componentLife[0], 0.0f);
  d->componentLife[0] = VehicleDynamics::kSmallestLife;
  d->RollMechanicalFailures(1.0f);
  EXPECT_EQ(d->componentLife[0], VehicleDynamics::kSmallestLife);
  EXPECT_EQ(d->damageLevel, 0.0f);

  const struct {
    float u;
    int channel;
    float life;
    int rate;
  } kSmoke[] = {{0.2f, 0, 200.0f, 1}, {0.35f, 1, 22.5f, 1}, {0.45f, 2, 2.5f, 1}, {0.2f, 0, 60.0f, 3}};
  for (const auto& c : kSmoke) {
    SCOPED_TRACE(c.u);
    TearDown();
    SetUp();
    gPlayerFile.failureRate[PlayerFile::kCurrent].value = c.rate;
    Moving(20.0f);
    const std::vector<float> table = d->torqueTable;
    OnlyDue(0);
    d->engineSpeed = 0.6f * d->revLimit;
    Draws(c.u, 0.0f);
    d->RollMechanicalFailures(1.0f);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(d->smokeLevels[ch], ch == c.channel ? -789.0f : 0.0f) << ch;
    EXPECT_NEAR(d->componentLife[0], c.life, 1e-3);
    EXPECT_FLOAT_EQ(d->torqueTable[1], table[1] * 0.9f);
    EXPECT_EQ(d->torqueTable[0], table[0]);
    EXPECT_EQ(d->damageLevel, 1.0f);
    EXPECT_EQ(Reason(), 0);
  }

  // u = 0.7: dies at once; channel 2 flagged (0.65..0.9) then given levels.
  TearDown();
  SetUp();
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 1;
  Moving(20.0f);
  const std::vector<float> table = d->torqueTable;
  OnlyDue(0);
  d->engineSpeed = 0.6f * d->revLimit;
  Draws(0.7f, 0.0f);
  d->RollMechanicalFailures(1.0f);
  EXPECT_NEAR(d->smokeLevels[2], 1.0f - 0.3f * 0.7f, 1e-6);
  EXPECT_NEAR(d->smokeLevels[1], 1.0f - 0.3f * 0.7f, 1e-6);
  EXPECT_EQ(d->smokeLevels[0], 0.0f);
  for (size_t e = 0; e < table.size(); ++e) EXPECT_EQ(d->torqueTable[e], e % 2 ? 0.0f : table[e]) << e;
  EXPECT_EQ(d->damageLevel, 2.0f);
  EXPECT_EQ(Reason(), 1);
  // FailEngine's shortened life fails at the next roll at half revs or above.
  TearDown();
  SetUp();
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 1;
  Moving(20.0f);
  for (float& life : d->componentLife) life = 3.4e38f;
  d->componentLife[0] = 500.0f;
  d->FailEngine();
  d->engineSpeed = 0.6f * d->revLimit;
  Draws(0.7f, 0.0f);
  d->RollMechanicalFailures(1.0f);
  EXPECT_EQ(d->damageLevel, 2.0f);
}

// A failed axle keeps a 32nd of its brake torque. The brake limit must then ask
// for the input that brings that axle's wheels to their limit again: asking the
// sound car's input (the stale inverse torque) left the car braking far longer
// and overshooting every corner.
TEST_F(AIWear, ABrakeFailureRaisesTheBrakeLimit) {
  // Brakes six times the fixture's: a sound car locks its wheels at a small input, and
  // a failed front axle at full input brings its wheels to about half their grip, so
  // the failed car's stopping distance hangs on the input the limit asks for.
  for (CornerParams& c : params->corners) c.brakeTorque *= 6;
  Run();
  racetest::BuildPlaneGround(0.0, 0.0, 0.0);
  float t = 0.0f;
  // From 20 m/s in neutral on flat ground, braking at the brake limit read with the
  // inverse torques `inverses` (null: the car's own): metres to a stop, and the limit.
  auto stop = [&](const float* inverses, float& limit) {
    for (float& x : d->position) x = 0.0f;
    d->position[1] = d->wheels[0].radius - d->wheels[0].staticHeight;
    d->gear = 0;
    d->throttle = d->brake = 0.0f;
    d->SetForwardSpeed(20.0f);
    for (int i = 0; i < 2; ++i) d->StepAIModel(t += 0.025f);
    float own[4];
    for (int i = 0; i < 4; ++i) own[i] = d->wheels[i].inverseAxleBrakeTorque;
    if (inverses)
      for (int i = 0; i < 4; ++i) d->wheels[i].inverseAxleBrakeTorque = inverses[i];
    limit = d->AIBrakeLimit();
    for (int i = 0; i < 4; ++i) d->wheels[i].inverseAxleBrakeTorque = own[i];
    const float z0 = d->position[2];
    d->brake = limit;
    for (int i = 0; i < 4000 && -d->localVelocity[2] > 0.05f; ++i) d->StepAIModel(t += 0.025f);
    return z0 - d->position[2];
  };
  d->StartEngine(true);
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 1;
  // The slow update refreshes the grip: run it once with nothing due, so the sound and
  // the failed car brake on the same grip.
  for (float& life : d->componentLife) life = 3.4e38f;
  Moving(20.0f);
  d->RollMechanicalFailures(1.0f);
  float sound_inverses[4];
  for (int i = 0; i < 4; ++i) sound_inverses[i] = d->wheels[i].inverseAxleBrakeTorque;
  float sound_limit = 0.0f, stale_limit = 0.0f, new_limit = 0.0f;
  const float sound = stop(nullptr, sound_limit);

  OnlyDue(1);
  Moving(20.0f);
  d->brake = 0.5f;
  Draws(0.5f, 0.5f);  // s <= 0.6: the front axle
  d->RollMechanicalFailures(1.0f);
  ASSERT_EQ(Reason(), 5);
  EXPECT_EQ(d->wheels[0].inverseAxleBrakeTorque, 1.0f / d->frontBrakes.brakeTorque);
  EXPECT_EQ(d->wheels[2].inverseAxleBrakeTorque, 1.0f / d->rearBrakes.brakeTorque);
  const float stale = stop(sound_inverses, stale_limit);
  const float failed = stop(nullptr, new_limit);
  std::printf("stop from 20 m/s: sound %.2f m (limit %.3f); front brakes failed: %.2f m at the stale limit %.3f, "
              "%.2f m at the new %.3f\n",
              sound, sound_limit, stale, stale_limit, failed, new_limit);
  EXPECT_LT(sound_limit, 0.25f);
  // The failed front wheels reach their grip only past full brake: full brake it is.
  EXPECT_EQ(new_limit, 1.0f);
  EXPECT_GT(failed, 1.2f * sound);
  EXPECT_LT(failed, 0.8f * stale);
}

TEST_F(AIWear, BrakesGearboxSuspensionAndTyre) {
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 1;
  const float front = d->frontBrakes.brakeTorque, rear = d->rearBrakes.brakeTorque;
  // Brakes: not coasting, not below 10 m/s; s > 0.6 takes the rear axle.
  OnlyDue(1);
  Moving(20.0f);
  d->brake = 0.0f;
  d->RollMechanicalFailures(1.0f);
  EXPECT_EQ(d->componentLife[1], 0.0f);
  d->brake = 0.5f;
  Moving(9.0f);
  d->RollMechanicalFailures(1.0f);
  EXPECT_EQ(d->componentLife[1], 0.0f);
  Moving(20.0f);
  Draws(0.5f, 0.7f);
  d->RollMechanicalFailures(1.0f);
  EXPECT_EQ(d->rearBrakes.brakeTorque, rear / 32.0f);
  EXPECT_EQ(d->frontBrakes.brakeTorque, front);
  EXPECT_EQ(Reason(), 5);
  EXPECT_EQ(d->damageLevel, 2.0f);

  // Gearbox: only at half revs; then the driver's gear requests only end the launch.
  Reason() = 0;
  d->damageLevel = 0.0f;
  OnlyDue(2);
  d->engineSpeed = 0.4f * d->revLimit;
  d->RollMechanicalFailures(1.0f);
  EXPECT_EQ(d->gearboxFailed, 0);
  d->engineSpeed = 0.6f * d->revLimit;
  d->RollMechanicalFailures(1.0f);
  EXPECT_EQ(d->gearboxFailed, 1);
  EXPECT_EQ(d->damageLevel, 1.0f);
  EXPECT_EQ(Reason(), 2);
  d->gear = 2, d->launchActive = 1, d->shiftTimer = 0.0f;
  d->AIRequestGear(3);
  EXPECT_EQ(d->gear, 2);
  EXPECT_EQ(d->launchActive, 0);

  // Suspension: the C-library-compatible generator's wheel, 5 cm up.
  Reason() = 0;
  OnlyDue(3);
  float heights[4];
  for (int i = 0; i < 4; ++i) heights[i] = d->wheels[i].staticHeight;
  SwSrand(7);
  const int wheel = SwRand() % 4;
  SwSrand(7);
  d->RollMechanicalFailures(1.0f);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(d->wheels[i].staticHeight, heights[i] + (i == wheel ? 0.05f : 0.0f)) << i;
  EXPECT_EQ(Reason(), 4);

  // Tyre: that wheel's wear halved, no reason.
  Reason() = 0;
  OnlyDue(4);
  for (AIWheel& w : d->wheels) w.wear = 0.9f;
  SwSrand(7);
  d->RollMechanicalFailures(1.0f);
  EXPECT_NEAR(d->wheels[wheel].wear, 0.45f, 1e-6);
  EXPECT_EQ(Reason(), 0);
}

}  // namespace

namespace {

uint32_t gRunCycles = 0;
uint32_t RunCycles() { return gRunCycles += 2654435761u; }

}  // namespace

// A field of 8 cars rolled and stepped at 1 Hz as the race field does: every draw
// comes from the shared source, so two runs seeded alike fail the same components at
// the same seconds on the same wheels.
TEST_F(AIWear, SeededFieldsFailAlike) {
  constexpr int kCars = 8;
  auto run = [&] {
    TearDown();
    SetUp();
    gPlayerFile.noPlayer = 1;
    gPlayerFile.failureRate[PlayerFile::kCurrent].value = 1;
    params->lifetimeAvg = 8.0;  // lives of about 17 +- 8 s
    params->lifetimeVar = 4.0;
    gRunCycles = 0;
    Random::SetTimeSources(FixedTicks, RunCycles);
    Random::Seed();
    gDynMan.ResetAllSlots();
    for (int i = 0; i < kCars; ++i) {
      VehicleDynamics& c = gDynMan.slots[i].dynamics;
      for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 3; ++k) c.graphics.wheelRest[w][k] = d->graphics.wheelRest[w][k];
      c.SetControlMode(1, false);
      c.ResetWith(*params, *setup);
    }
    gDynMan.activeCount = gDynMan.BuildActiveList();
    std::vector<std::string> log;
    for (int second = 1; second <= 90; ++second) {
      gVidMan.raceClock = 100.0 + second;
      for (int i = 0; i < gDynMan.activeCount; ++i) {
        VehicleDynamics& c = gDynMan.activeList[i]->dynamics;
        c.SetForwardSpeed(25.0f);
        c.engineSpeed = 0.7f * c.revLimit;
        c.brake = 0.3f, c.throttle = 0.0f;
        const VehicleDynamics before = c;
        c.RollMechanicalFailures(1.0f);
        auto note = [&](const char* what, int where) {
          log.push_back(std::to_string(second) + " car " + std::to_string(c.slotId) + " " + what + " " +
                        std::to_string(where));
        };
        for (int ch = 0; ch < 3; ++ch)
          if (c.smokeLevels[ch] != before.smokeLevels[ch]) note("engine", ch);
        if (c.frontBrakes.brakeTorque != before.frontBrakes.brakeTorque) note("brakes", 0);
        if (c.rearBrakes.brakeTorque != before.rearBrakes.brakeTorque) note("brakes", 1);
        if (c.gearboxFailed != before.gearboxFailed) note("gearbox", 0);
        for (int w = 0; w < 4; ++w) {
          if (c.wheels[w].staticHeight != before.wheels[w].staticHeight) note("suspension", w);
          if (c.wheels[w].wear < 0.75f * before.wheels[w].wear) note("tyre", w);
        }
      }
    }
    return log;
  };
  const std::vector<std::string> first = run(), second = run();
  EXPECT_EQ(first, second);
  std::set<std::string> kinds, cars;
  for (const std::string& e : first) {
    std::istringstream in(e);
    std::string t, car, id, kind;
    in >> t >> car >> id >> kind;
    kinds.insert(kind);
    cars.insert(id);
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"brakes", "engine", "gearbox", "suspension", "tyre"}));
  EXPECT_EQ(cars.size(), static_cast<size_t>(kCars));
}
