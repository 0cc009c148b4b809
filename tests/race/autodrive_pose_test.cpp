// The player's sample car on flat ground, handed to the computer and back: its pose
// (the point its body is drawn at) stays where the high-detail model has it and where
// a computer-driven copy of the car stands, and a second set-up of the car gives the
// same model as the first.
#include <gtest/gtest.h>

#include <cmath>

#include "race/dynman.h"
#include "shell/game.h"
#include "tests/race/plane_ground.h"
#include "tests/vehicle/vehdata_fixture.h"

namespace {

constexpr float kTick = 0.025f;
// Settling on the springs moves the pose by millimetres; the fault put it 0.5 m and more off.
constexpr float kTolerance_m = 0.03f;

class AutoDrivePose : public swtest::SampleCarTest {
 protected:
  static float PoseHeight(const VehicleDynamics& d) {
    float p[3], a[3];
    d.GetPose(p, a);
    return p[1];
  }
  // The computer-driven copy in slot 1, at rest with its wheels just above the ground.
  static VehicleDynamics& ComputerCar() {
    VehicleSlot& s = gDynMan.slots[1];
    EXPECT_TRUE(s.AssignVehicle(0));
    CopyBounded(s.setupPath, "SEASON04\\VEHICLES\\STELLWYN\\ai.svm", sizeof s.setupPath - 1);
    VehicleDynamics& d = s.dynamics;
    d.SetControlMode(1, false);
    d.Reset();
    float lowest = 1e30f;
    for (const AIWheel& w : d.wheels) lowest = std::fmin(lowest, w.staticHeight - w.radius);
    const float p[3] = {10.0f, 0.01f - lowest, 0.0f}, a[3] = {};
    d.SetPose(p, a);
    d.position[1] = p[1];
    return d;
  }
};

TEST_F(AutoDrivePose, PlayersCarKeepsItsPoseThroughTheHandOvers) {
  gDynMan.ResetAllSlots();
  HDVehicle& h = BuildPlayerCar(0);
  ASSERT_TRUE(h.Built());
  VehicleDynamics& player = gDynMan.slots[0].dynamics;
  float first[3];
  player.GetBodyOffset(first);
  player.Reset();  // the next session's set-up of the same car
  ASSERT_TRUE(h.Built());
  float second[3];
  player.GetBodyOffset(second);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(second[c], first[c]) << "axis " << c;

  racetest::BuildPlaneGround(0, 0, 0);
  double low = 1e9;
  for (const HDCorner& c : h.corners) low = std::fmin(low, c.wheel->position.y - c.radius);
  const double up[3] = {0, 0.01 - low, 0};
  h.Translate(up);
  VehicleDynamics& computer = ComputerCar();

  float t = 0.0f;
  auto run = [&](int ticks, float& jump, float from) {
    jump = 0.0f;
    for (int i = 0; i < ticks; ++i) {
      t += kTick;
      player.Step(t);
      computer.Step(t);
      jump = std::fmax(jump, std::fabs(PoseHeight(player) - from));
    }
  };
  float jump = 0.0f;
  run(80, jump, 0.0f);  // two seconds: both settle on their springs
  const float computer_y = PoseHeight(computer), settled_y = PoseHeight(player);
  EXPECT_NEAR(settled_y, computer_y, kTolerance_m) << "the player's car in its own hands";

  player.SetControlMode(1, true);  // the program drives it
  EXPECT_NEAR(PoseHeight(player), settled_y, kTolerance_m) << "at the hand-over";
  run(80, jump, settled_y);
  EXPECT_LT(jump, kTolerance_m) << "while the program holds it";
  EXPECT_NEAR(PoseHeight(player), PoseHeight(computer), kTolerance_m) << "beside the computer's car";

  gGame.phase = Game::kRun;
  const float driven_y = PoseHeight(player);
  player.SetControlMode(0, true);  // handed back
  run(40, jump, driven_y);
  EXPECT_LT(jump, kTolerance_m) << "after the hand-back";
  EXPECT_NEAR(PoseHeight(player), PoseHeight(computer), kTolerance_m) << "back in the player's hands";
}

}  // namespace
