// The high-detail car on the sample tree: the racing car builds as the player's car
// through its dynamics reset, variants of its files build or are refused whole, the
// garage gets the session's state once, and the pose services move the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "race/dynman.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "career/championship.h"
#include "race/step_probe.h"
#include "shell/plrfile.h"
#include "tests/vehicle/pmodel_fixture.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/telemetry.h"

namespace {

namespace fs = std::filesystem;

// The cast to unsigned char comes first because tolower on a negative char is undefined. The
// refusal test lowers both the log and the wanted text with it, so a body named in another case
// still matches.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Written in capitals with backslashes, while CarFile() walks Season04/Vehicles/Stellwyn on disk,
// so a build from this path also needs the lookup to bridge case and separator.
constexpr char kSampleSetup[] = "SEASON04\\VEHICLES\\STELLWYN\\ai.svm";

// Tests follow one cycle: Restore() puts the pristine files back, Edit() changes them on disk,
// ClearLog() empties the log, Build() resets slot 0 and so fills the global gHDVehicle, and
// BuildMessages() reads what that build said. Edits stay on disk from one build to the next within
// a test, which is why loops over variants begin with Restore().
class HDVehicleTest : public swtest::SampleCarTest {
 protected:
  // An ASSERT in the base SetUp leaves that function alone, so the fatal-failure check is needed
  // to stop here as well. The originals are read before a test can edit them.
  void SetUp() override {
    SampleCarTest::SetUp();
    if (HasFatalFailure()) return;
    gDynMan.ResetAllSlots();
    // The index is the truth value of the extension's first letter being h: ".hdv" goes to
    // original_[1] and ".pm" to original_[0]. Restore() uses the same expression, and the two must
    // stay in step.
    for (const char* ext : {".hdv", ".pm"}) ASSERT_TRUE(swtest::ReadFile(CarFile(ext), original_[ext[1] == 'h']));
  }
  // The racing car's .hdv and .pm as the sample has them.
  void Restore() {
    // Writes whole files, so it undoes the number of edits made so far whatever they were, and
    // also a .pm replaced outright by WriteFile. Other files of the car, such as the engine's, are
    // not put back.
    for (const char* ext : {".hdv", ".pm"}) ASSERT_TRUE(swtest::WriteFile(CarFile(ext), original_[ext[1] == 'h']));
  }
  // [0] holds the .pm text and [1] the .hdv text, as SetUp() found them.
  std::string original_[2];
  // The racing car's file with this extension, on disk.
  std::string CarFile(const std::string& ext) {
    // Takes the first entry whose extension matches exactly, case included, so the folder should
    // hold one file of each kind. With no match it records a non-fatal failure and returns an
    // empty path, on which the caller's own read is then tried.
    for (const auto& e : fs::directory_iterator(dir.Join("Season04/Vehicles/Stellwyn")))
      if (e.path().extension() == ext) return e.path().string();
    ADD_FAILURE() << "no " << ext;
    return "";
  }
  // Replaces the first occurrence of `from`, or every one.
  void Edit(const std::string& ext, const std::string& from, const std::string& to, bool all = false) {
    // The ASSERTs below return from Edit() and not from the test, so a test whose edit failed runs
    // on with the file unchanged, though it is already marked as failed.
    const std::string path = CarFile(ext);
    std::string text;
    ASSERT_TRUE(swtest::ReadFile(path, text));
    size_t at = text.find(from);
    // A text that is not in the file is a failure. Without this a changed sample would make the
    // edit do nothing, and the test would check the unedited car.
    ASSERT_NE(at, std::string::npos) << from;
    // The search resumes after the inserted text, not at it. Replacing "Mass=" by
    // "Mass=10\nOldMass=" puts "Mass=" back twice, so a search from the old position would find
    // its own output and loop forever.
    for (; at != std::string::npos; at = all ? text.find(from, at + to.size()) : std::string::npos)
      text.replace(at, from.size(), to);
    ASSERT_TRUE(swtest::WriteFile(path, text));
  }
  // Slot 0 holds the racing car as the player's car and is reset. The graphics' wheel
  // positions are none (the keys decide) unless the test keeps what it set.
  VehicleDynamics& Build(const char* setup = kSampleSetup, bool keep_graphics = false) {
    // The reference returned is to slot 0's dynamics, whether or not the car was built. Tests
    // therefore look at gHDVehicle.Built() before they use the model's pointers.
    VehicleSlot& s = gDynMan.slots[0];
    // All-zero rest positions stand for no graphics, which leaves track and wheelbase to the
    // vehicle file's keys. A test that fills wheelRest itself must pass keep_graphics, or its
    // values are wiped here.
    if (!keep_graphics)
      for (auto& w : s.dynamics.graphics.wheelRest) w[0] = w[1] = w[2] = 0.0f;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns a reference.
    EXPECT_TRUE(s.AssignVehicle(0));
    CopyBounded(s.setupPath, setup, sizeof s.setupPath - 1);
    // The setup path and the control mode must be in place before Reset(), as the reset is the
    // step that builds the player's car.
    s.dynamics.SetControlMode(0, false);
    s.dynamics.Reset();
    return s.dynamics;
  }
  // The text holds one line per message and is empty when the build said nothing. Clear the log
  // before the build, or messages of an earlier one are counted too.
  std::string BuildMessages() { return LevelOneFrom("hdvehicle"); }
};

// The whole car's centre of mass over the model's bodies.
Vec3 CentreOfMass(const PModel& m) {
  // Sums mass times position over the bodies and divides by the total mass, so wheels and spindles
  // count as well as the main body. It relies on a built model: with no bodies the division would
  // be by zero.
  Vec3 sum;
  double mass = 0;
  for (int32_t i = 0; i < m.bodyCount; ++i) sum += m.bodies[i].mass * m.bodies[i].position, mass += m.bodies[i].mass;
  return (1.0 / mass) * sum;
}

// The third case names a setup file that does not exist and still expects a silent build with the
// same rates and gains as the second.
TEST_F(HDVehicleTest, SampleCarBuildsAtBothRatesAndWithoutItsSetup) {
  struct Case {
    int32_t halfRate;
    const char* setup;
    double dt, positionGain, velocityGain, springFactor, damperFactor;
  };
  // The half rate doubles the step, and the gains follow it: the position gain goes with 1/dt
  // squared (65536 / 4 = 16384) and the velocity gain with 1/dt (512 / 2 = 256). Springs and
  // dampers are softened by their own factors.
  const Case cases[] = {
      {0, kSampleSetup, 1.0 / 320, 65536.0, 512.0, 1.0, 1.0},
      {1, kSampleSetup, 1.0 / 160, 16384.0, 256.0, 0.875, 0.9},
      {1, "Save\\Setups\\missing.svm", 1.0 / 160, 16384.0, 256.0, 0.875, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.halfRate) + " " + c.setup);
    ClearLog();
    // Must be set before Build(), since the step, the gains and both factors are fixed during the
    // build.
    gPlayerFile.halfRate.value = c.halfRate;
    Build(c.setup);
    const HDVehicle& h = gHDVehicle;
    ASSERT_TRUE(h.Built());
    EXPECT_EQ(BuildMessages(), "");
    EXPECT_EQ(h.timeStep, c.dt);
    EXPECT_EQ(ConstraintPositionGain, c.positionGain);
    EXPECT_EQ(ConstraintVelocityGain, c.velocityGain);
    EXPECT_EQ(h.springFactor, c.springFactor);
    EXPECT_EQ(h.damperFactor, c.damperFactor);
    double loads = 0;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(h.corners[i].index, i);
      EXPECT_EQ(h.corners[i].onAxle, 0);
      EXPECT_NE(h.corners[i].spindle, nullptr);
      loads += h.corners[i].load;
    }
    // The corner loads share out the sprung weight completely. The tolerance is relative to the
    // sum because it is thousands of newtons, where a fixed 1e-9 would be close to rounding.
    EXPECT_NEAR(loads, h.sprungMass * 9.81, 1e-9 * loads);
    // Track and wheelbase are the vehicle file's keys (1.6 m and 2.75 m on the sample);
    // the graphics say nothing yet.
    const Vec3 fl = h.corners[0].wheel->position, fr = h.corners[1].wheel->position;
    const Vec3 rl = h.corners[2].wheel->position;
    // Left minus right is positive, so +x points to the car's left, and in the next check rear
    // minus front is positive, so +z points backwards. The signs in the later tests depend on
    // these two directions.
    EXPECT_NEAR(fl.x - fr.x, 1.6, 1e-12);
    EXPECT_NEAR(rl.z - fl.z, 2.75, 1e-12);
    // The built car's centre of mass is the target: the CG offset from the body centre.
    const Vec3 cm = CentreOfMass(h.model), target = h.body->position + h.cgOffset;
    EXPECT_NEAR(cm.x, target.x, 1e-9);
    EXPECT_NEAR(cm.y, target.y, 1e-9);
    EXPECT_NEAR(cm.z, target.z, 1e-9);
    // The reference point (the graphics origin) sits at height 0 below the CG by CGHeight.
    EXPECT_NEAR(target.y, 0.0, 1e-12);
    // Indexing from the address of x treats the vector as three consecutive doubles, so x, y and z
    // must stay adjacent and in that order. Several tests below read vectors this way.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.state.bodyOffset[i], (&h.originOffset.x)[i]);
  }
}

// A refusal must leave nothing half made: no bodies in the model, a null main body and exactly one
// message. In the pushrod cases the spindle end is moved against the default body end (0,0.2,0):
// at (0,0.2,0) the length is 0, and at (0,0.2,0.1) the rod is 0.1 long but has no height, which is
// refused with the same message.
TEST_F(HDVehicleTest, ModelsTheBuildCannotUseAreRefusedWhole) {
  struct Case {
    const char* what;
    const char* ext;
    const char* from;
    const char* to;
    const char* message;
  };
  // Renamed bodies are renamed wherever the model names them.
  const Case cases[] = {
      {"no body", ".pm", "=body\n", "=chassis\n", "no body \"body\""},
      {"no wheel", ".pm", "rr_wheel", "rr_rim", "no body \"rr_wheel\""},
      {"no spindle nor axle", ".pm", "rl_spindle", "rl_knuckle", "neither \"rl_spindle\" nor \"rear_axle\""},
      {"a wheel of mass 0", ".pm", "name=fr_wheel\nmass=(20.0)", "name=fr_wheel\nmass=(0)",
       "body \"FR_WHEEL\" has a mass or moment that is not finite and positive"},
      {"sprung mass not positive", ".hdv", "Mass=", "Mass=10\nOldMass=", "the sprung mass is not finite and positive"},
      {"no front track", ".hdv", "FrontWheelTrack=1.600", "FrontWheelTrack=0", "a zero track or wheelbase"},
      {"zero pushrod", ".hdv", "[FRONTLEFT]\n", "[FRONTLEFT]\nPushrodSpindle=(0,0.2,0)\n",
       "corner 0: a zero pushrod length"},
      {"level pushrod", ".hdv", "[REARRIGHT]\n", "[REARRIGHT]\nPushrodSpindle=(0,0.2,0.1)\n",
       "corner 3: a zero pushrod length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before left its edit on disk. Without this the faults would pile up, and the build
    // would report an earlier case's fault.
    Restore();
    // Replaces every occurrence, so that a renamed body is also renamed in the bars and joints
    // that refer to it and the missing body is the one fault in the file.
    Edit(c.ext, c.from, c.to, true);
    ClearLog();
    Build();
    EXPECT_FALSE(gHDVehicle.Built());
    EXPECT_EQ(gHDVehicle.model.bodyCount, 0);
    EXPECT_EQ(gHDVehicle.body, nullptr);
    const std::string log = BuildMessages();
    EXPECT_NE(Lower(log).find(Lower(c.message)), std::string::npos) << log;
    EXPECT_NE(Lower(log).find(std::string(c.ext) + ":"), std::string::npos) << log;  // the file at fault is named
    // One newline means one message: the build stops at the first fault and does not go on to
    // report what follows from it.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

// Each block restores the files, makes one change and builds again. The first block varies the
// track against the graphics' wheels, and the others check an inertia message that does not stop
// the build, an unknown tyre brand, and silence in the Run phase.
TEST_F(HDVehicleTest, VariantsOfTheSampleBuild) {
  // FrontWheelTrack 0 keeps the graphics' track; a value moves both wheels about their centre.
  for (const double track : {0.0, 1.5, 1.9}) {
    SCOPED_TRACE(track);
    Restore();
    Edit(".hdv", "FrontWheelTrack=1.600", "FrontWheelTrack=" + std::to_string(track));
    Edit(".hdv", "AlignWheels=1", "AlignWheels=0");
    VehicleGraphics& g = gDynMan.slots[0].dynamics.graphics;
    // The front wheels stand 0.95 + 0.75 = 1.7 apart with their centre at x = 0.1, and the rear
    // ones 1.7 apart about 0. The offset front pair shows whether a new track is laid out about
    // the pair's own centre or about the car's.
    const float rest[4][3] = {{0.95f, 0, -1.4f}, {-0.75f, 0, -1.4f}, {0.85f, 0, 1.4f}, {-0.85f, 0, 1.4f}};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) g.wheelRest[i][k] = rest[i][k];
    Build(kSampleSetup, true);
    ASSERT_TRUE(gHDVehicle.Built());
    const Vec3 fl = gHDVehicle.corners[0].wheel->position, fr = gHDVehicle.corners[1].wheel->position;
    const Vec3 rl = gHDVehicle.corners[2].wheel->position, rr = gHDVehicle.corners[3].wheel->position;
    // Track 0 must give the graphics' 1.7, and 1.5 or 1.9 must replace it. The tolerance is 1e-6
    // and not 1e-12 because the rest positions are floats, which hold values like 0.95 to about
    // seven digits.
    EXPECT_NEAR(fl.x - fr.x, track == 0 ? 1.7 : track, 1e-6);
    // The front pair's centre stays where the graphics put it, relative to the rear pair's.
    EXPECT_NEAR((fl.x + fr.x) / 2 - (rl.x + rr.x) / 2, 0.1, 1e-6);
  }

  // Inertia below the other bodies' terms: the message, and the car still builds.
  Restore();
  // Just the z moment falls, from 500 to 5, so one direction is enough to bring the message.
  Edit(".hdv", "Inertia=(2000,2200,500)", "Inertia=(2000,2200,5)");
  ClearLog();
  Build();
  EXPECT_TRUE(gHDVehicle.Built());
  EXPECT_NE(BuildMessages().find("Vehicle has zero or negative inertia in at least one direction"), std::string::npos);

  // An unknown tyre brand: the chassis places radius 0.325 at rate 275000; the tyre
  // build then leaves the tyre without a rate (no tyre force).
  Restore();
  // The replacement ends inside the quotes, so it puts a prefix on the brand's name and the line
  // stays well formed.
  Edit(".hdv", "TireBrand=\"", "TireBrand=\"Unknown");
  Build();
  ASSERT_TRUE(gHDVehicle.Built());
  for (const HDCorner& c : gHDVehicle.corners) {
    EXPECT_EQ(c.radius, 0.325);
    // The tyre carries the corner's sprung load plus the weight of its own wheel and spindle, and
    // sinks by that force over its rate. The null check covers a corner without a spindle, as on a
    // rear-axle car.
    EXPECT_NEAR(c.staticDeflection, ((c.spindle ? c.spindle->mass : 0.0) + c.wheel->mass) * 9.81 / 275000.0 +
                                        c.load / 275000.0, 1e-12);
    // The two steps differ on purpose: the placing used 275000 above, yet the corner's own rate
    // ends at 0, so do not expect staticDeflection times tireRate to give the load here.
    EXPECT_EQ(c.tireRate, 0.0);
  }

  // No message of the build in the Run phase.
  Restore();
  Edit(".pm", "=body\n", "=chassis\n", true);
  ClearLog();
  // Set for this last build because it silences the messages that the blocks above depend on. The
  // same fault is refused as before, and only the log differs.
  gGame.phase = Game::kRun;
  Build();
  EXPECT_FALSE(gHDVehicle.Built());
  EXPECT_EQ(BuildMessages(), "");
}

// At full rate no preload is given. At half rate a lift of -500 yields 0.125 x 0.5 x 500 x 0.44 =
// 13.75 on each axle, so downforce comes out as a positive preload.
TEST_F(HDVehicleTest, HalfRateScalesTheSpringsAndGivesAeroPreloads) {
  // The default pushrods (0, -0.1, 0) to (0, 0.2, 0) are vertical: every motion-ratio term
  // is 1, so a preload is 0.125 x the axle's share (CGRear 0.5) x sqrt(1) x 500 x 0.44.
  struct Case {
    int32_t halfRate;
    double preload;
  };
  for (const Case c : {Case{0, 0.0}, Case{1, 0.125 * 0.5 * 500 * 0.88 * 0.5}}) {
    SCOPED_TRACE(c.halfRate);
    gPlayerFile.halfRate.value = c.halfRate;
    // Has to be set before Build(), because the preloads are worked out during the build.
    gHDVehicle.liftForTest = -500;
    Build();
    ASSERT_TRUE(gHDVehicle.Built());
    const HDVehicle& h = gHDVehicle;
    // 80000 + 10 x 5000 = 130000, and at half rate 130000 x 0.875 = 113750. The load stays the
    // same, so the softer spring must stand further compressed.
    const double rate = 130000.0 * (c.halfRate ? 0.875 : 1.0);  // SpringSetting 10 of (80000, 5000)
    EXPECT_NEAR(h.corners[0].staticCompression, h.corners[0].load / rate, 1e-12);
    EXPECT_NEAR(h.frontAeroPreload, c.preload, 1e-12);
    EXPECT_NEAR(h.rearAeroPreload, c.preload, 1e-12);
  }
}

TEST_F(HDVehicleTest, ARearAxleCarsRearWheelsRideOnTheAxle) {
  // The rear track widened past the axle's hubs (±0.8 m in the model), and track-bar
  // ranges whose first values (the sample setup's index 0) differ.
  ASSERT_TRUE(swtest::WriteFile(CarFile(".pm"), pmtest::kRearAxleCar));
  // Moves each rear wheel 0.05 m outwards, from 0.8 to 0.85, so the hub points on the axle no
  // longer match the wheels and the build has to move them.
  Edit(".hdv", "RearWheelTrack=1.600", "RearWheelTrack=1.700");
  Edit(".hdv", "AlignWheels=1\n",
       "AlignWheels=1\nLeftTrackBarRange=(0.1,0.01,21)\nRightTrackBarRange=(0.2,0.01,21)\n");
  Build();
  HDVehicle& h = gHDVehicle;
  ASSERT_TRUE(h.Built());
  ASSERT_NE(h.rearAxle, nullptr);
  // Rear corners on the axle with half its mass each; the front ones on their spindles.
  for (int i = 0; i < 4; ++i) {
    const HDCorner& c = h.corners[i];
    EXPECT_EQ(c.onAxle, i >= 2 ? 1 : 0) << i;
    // On the rear corners the spindle pointer is null and the axle takes its place. Code that
    // follows c.spindle must test onAxle or the pointer first.
    EXPECT_EQ(c.spindle == nullptr, i >= 2) << i;
    // What rides on the tyre besides the wheel: a spindle of 12 kg in front, half of the axle's
    // mass, 30 kg, at the back. The 20.0 in the check below is the wheel's own mass.
    const double carrier = i >= 2 ? 30.0 : 12.0;
    // The chassis's rate: the compound's at the set pressure, scaled to its optimum temperature.
    const double rate =
        TireCompound::TemperatureScaled(h.tireBrand->CompoundByIndex(h.compoundIndex)->wheels[i], c.setPressure_kpa);
    EXPECT_NEAR(c.staticDeflection, ((carrier + 20.0) * 9.81 + c.load) / rate, 1e-15) << i;
  }
  const Vec3 rl = h.corners[2].wheel->position, rr = h.corners[3].wheel->position;
  EXPECT_NEAR(rl.x - rr.x, 1.7, 1e-12);
  // The axle's x axis runs from the rear-right to the rear-left wheel centre.
  const Vec3 along = (1.0 / (rl - rr).Length()) * (rl - rr);
  // The matrix is stored by rows, so elements 0, 3 and 6 form its first column, which is the
  // body's x axis in world terms. Elements 2, 5 and 8 give the z axis in the same way.
  const Mat3& a = h.rearAxle->orientation;
  EXPECT_NEAR(a.m[0], along.x, 1e-12);
  EXPECT_NEAR(a.m[3], along.y, 1e-12);
  EXPECT_NEAR(a.m[6], along.z, 1e-12);
  // Every joint and hinge closed where the build left them: the hubs at the moved wheels,
  // the torque arm at its model point moved with the axle.
  auto world = [](const PModelBody* b, const Vec3& local) {
    return Mat3::TransformPoint(b->orientation, b->position, local);
  };
  // How far the build carried the axle from its place in the model file, (0,0.32,1.35). Points
  // fixed to the axle are expected at their model position plus this shift.
  const Vec3 moved = h.rearAxle->position - Vec3{0, 0.32, 1.35};
  for (int32_t k = 0; k < h.model.jointCount; ++k) {
    const PModelJoint& j = h.model.joints[k];
    const Vec3 p = world(j.posBody, j.posEntry->local), n = world(j.negBody, j.negEntry->local);
    // A joint is closed when its two local anchors, each taken through its own body's pose, land
    // on one world point. A gap left by the build would act as a constraint error from the first
    // step.
    EXPECT_NEAR((p - n).Length(), 0.0, 1e-12) << j.name;
    if (j.name == "torque_arm") {
      EXPECT_NEAR((p - (Vec3{0, 0.35, 0.6} + moved)).Length(), 0.0, 1e-12);
    }
  }
  for (int32_t k = 0; k < h.model.hingeCount; ++k) {
    const PModelHinge& g = h.model.hinges[k];
    const Vec3 p = Mat3::Rotate(g.posBody->orientation, g.posEntry->axis);
    const Vec3 n = Mat3::Rotate(g.negBody->orientation, g.negEntry->axis);
    // The axes are compared by difference, so they must be parallel and also point the same way.
    // Opposite axes would give a length of 2.
    EXPECT_NEAR((p - n).Length(), 0.0, 1e-12) << g.name;
  }
  // The track bar's ends on the rear wheels' (level) line plus LeftTrackBar (axle end)
  // and RightTrackBar (body end); the base height is the body end's less RightTrackBar.
  const PModelBar& bar = *h.model.FindBar("track_bar");
  const Vec3 onAxle = world(bar.posBody, bar.posEntry->local), onBody = world(bar.negBody, bar.negEntry->local);
  // Index 0 of the range (0.1,0.01,21) is 0.1 for the axle end, and index 0 of (0.2,0.01,21) is
  // 0.2 for the body end.
  EXPECT_NEAR(onAxle.y, rl.y + 0.1, 1e-12);
  EXPECT_NEAR(onBody.y, rl.y + 0.2, 1e-12);
  EXPECT_NEAR(onAxle.x, -0.5 + moved.x, 1e-12);
  EXPECT_NEAR(onBody.z, 1.35 + moved.z, 1e-12);
  // The base is stored without the setting, so a later adjustment can place the end at base plus
  // the new value whatever was set before.
  EXPECT_NEAR(h.trackBarBase, bar.negEntry->local.y - 0.2, 1e-15);
  EXPECT_NEAR(bar.posEntry->restLength, (onAxle - onBody).Length(), 1e-12);
}

// A pit stop's right track-bar value moves the body end of the first body-to-axle bar
// to that height over the base and makes its new length the rest length; the axle end
// and every other bar stay. A car without such a bar takes nothing.
TEST_F(HDVehicleTest, TheRightTrackBarAdjustmentMovesTheBodyEndOfTheAxleBar) {
  // ApplyAdjustment() takes 64 raw bits, so the double's bytes are copied into the integer
  // unchanged. A cast would turn 0.05 into 0, and reading through a converted pointer would break
  // the aliasing rule. Number 14 is the right track bar.
  auto adjust = [](VehicleDynamics& v, double value) {
    int64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    v.ApplyAdjustment(14, bits);
  };
  {
    VehicleDynamics& v = Build();
    HDVehicle& h = gHDVehicle;
    ASSERT_TRUE(h.Built());
    ASSERT_EQ(h.rearAxle, nullptr);
    std::vector<double> rest;
    // Every bar's rest length is kept, and compared exactly afterwards, since a bar that is left
    // alone should not even be recomputed.
    for (int32_t k = 0; k < h.model.barCount; ++k) rest.push_back(h.model.bars[k].posEntry->restLength);
    adjust(v, 0.05);
    for (int32_t k = 0; k < h.model.barCount; ++k) {
      EXPECT_EQ(h.model.bars[k].posEntry->restLength, rest[k]) << k;
    }
  }
  ASSERT_TRUE(swtest::WriteFile(CarFile(".pm"), pmtest::kRearAxleCar));
  VehicleDynamics& v = Build();
  HDVehicle& h = gHDVehicle;
  ASSERT_TRUE(h.Built());
  ASSERT_NE(h.rearAxle, nullptr);
  PModelBar& bar = *h.model.FindBar("track_bar");
  // The adjustment moves the bar's negative end, so the checks below make sense only if that end
  // sits on the main body.
  ASSERT_EQ(bar.negBody, h.body);
  // Copies and not references, because the entries themselves change in the loop.
  const Vec3 axle_local = bar.posEntry->local, body_local = bar.negEntry->local;
  std::vector<double> rest;
  for (int32_t k = 0; k < h.model.barCount; ++k) rest.push_back(h.model.bars[k].posEntry->restLength);
  // The second value shows that a setting replaces the one before: the end goes to base - 0.03,
  // not to base + 0.05 - 0.03 = base + 0.02.
  for (const double value : {0.05, -0.03}) {
    SCOPED_TRACE(value);
    adjust(v, value);
    EXPECT_EQ(bar.negEntry->local.y, value + h.trackBarBase);
    EXPECT_EQ(bar.negEntry->local.x, body_local.x);
    EXPECT_EQ(bar.negEntry->local.z, body_local.z);
    EXPECT_EQ(bar.posEntry->local.x, axle_local.x);
    EXPECT_EQ(bar.posEntry->local.y, axle_local.y);
    EXPECT_EQ(bar.posEntry->local.z, axle_local.z);
    const Vec3 p = Mat3::TransformPoint(bar.posBody->orientation, bar.posBody->position, bar.posEntry->local);
    const Vec3 n = Mat3::TransformPoint(bar.negBody->orientation, bar.negBody->position, bar.negEntry->local);
    // The rest length is the distance between the two ends in the present pose, so the moved bar
    // starts with no stretch. Both ends' entries hold a copy, and the next check keeps them equal.
    EXPECT_NEAR(bar.posEntry->restLength, (p - n).Length(), 1e-15);
    EXPECT_EQ(bar.negEntry->restLength, bar.posEntry->restLength);
    // The bars lie in one array, so subtracting its start from the bar's address gives the bar's
    // index in the saved lengths.
    EXPECT_NE(bar.posEntry->restLength, rest[&bar - h.model.bars.get()]);
    for (int32_t k = 0; k < h.model.barCount; ++k) {
      if (&h.model.bars[k] != &bar) {
        EXPECT_EQ(h.model.bars[k].posEntry->restLength, rest[k]) << k;
      }
    }
  }
}

// Follows the order the stepper needs: a half step saves the start and moves the car, a rejection
// puts the start back, and then a new half step and the full step run from that same start.
TEST_F(HDVehicleTest, ARejectedSubStepPutsTheCarBack) {
  Build();
  HDVehicle& h = gHDVehicle;
  ASSERT_TRUE(h.Built());
  // A first force pass of our own: gravity and a push; the wheels turning, the engine
  // running in first gear.
  for (int32_t i = 0; i < h.model.bodyCount; ++i) {
    PModelBody& b = h.model.bodies[i];
    // The forces and torques differ from body to body, so a state restored to the wrong body would
    // show.
    b.force = {50.0 * i, -9.81 * b.mass, 10};
    b.torque = {1, -2.0 * i, 3};
  }
  h.driveline.gear = 1;
  h.driveline.engineSpeed = h.driveline.gearboxSpeed = 200;
  for (HDCorner& c : h.corners) c.spin = -20, c.wheelAngle = 0.5, c.stickTime = 1.0;
  struct Body {
    Vec3 p, v, l, f, t;
    Mat3 m;
  };
  Body before[PModel::kMaxBodies];
  for (int32_t i = 0; i < h.model.bodyCount; ++i) {
    const PModelBody& b = h.model.bodies[i];
    before[i] = {b.position, b.velocity, b.angularMomentum, b.force, b.torque, b.orientation};
  }
  const double dt = h.timeStep;
  h.HalfStep(dt / 2);
  // Makes sure that the half step really moved something. Otherwise the comparisons after the
  // rejection would pass even if nothing had been restored.
  EXPECT_NE(h.corners[0].wheelAngle, 0.5);
  EXPECT_FALSE(h.model.bodies[0].velocity == before[0].v);
  h.RejectStep();
  for (int32_t i = 0; i < h.model.bodyCount; ++i) {
    const PModelBody& b = h.model.bodies[i];
    SCOPED_TRACE(b.name);
    // Exact equality, here and below: the state has to come back from saved values. Integrating
    // backwards would leave rounding differences.
    EXPECT_EQ(b.position, before[i].p);
    EXPECT_EQ(b.velocity, before[i].v);
    EXPECT_EQ(b.angularMomentum, before[i].l);
    EXPECT_EQ(b.force, before[i].f);
    EXPECT_EQ(b.torque, before[i].t);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(b.orientation.m[k], before[i].m.m[k]);
  }
  for (const HDCorner& c : h.corners) {
    EXPECT_EQ(c.spin, -20);
    EXPECT_EQ(c.wheelAngle, 0.5);
    EXPECT_EQ(c.stickTime, 1.0);
  }
  EXPECT_EQ(h.driveline.engineSpeed, 200);
  EXPECT_EQ(h.driveline.gearboxSpeed, 200);
  // The corrector from the same start answers its step factor and leaves the wheels on
  // their carriers.
  h.HalfStep(dt / 2);
  const double s = h.FullStep(dt);
  EXPECT_GT(s, 0.0);
  EXPECT_LE(s, 1.0);
  for (int i = 0; i < 4; ++i) {
    const HDCorner& c = h.corners[i];
    // The wheel has no free orientation of its own: it is the spindle's, turned by wheelAngle
    // about the local x axis, which is the axle line. The spindle can be read without a check
    // because the sample car has no rear axle.
    Mat3 want = c.spindle->orientation;
    Mat3::RotateAboutLocalX(want, c.wheelAngle);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(c.wheel->orientation.m[k], want.m[k], 1e-15) << i;
  }
}

TEST_F(HDVehicleTest, UpgradeMultipliersComeFromACareerThatAnswers) {
  // Six different values, so a multiplier stored in the wrong place is noticed.
  const float six[6] = {1.1f, 0.9f, 1.2f, 0.8f, 1.05f, 0.95f};
  struct Case {
    int32_t mode;
    bool answers;
    bool fromCareer;
  };
  const Case cases[] = {
      {PlayerFile::kPractice, true, false},
      {PlayerFile::kCareer, false, false},
      {PlayerFile::kCareer, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.answers ? " answers" : ""));
    // Clears the upgrades a former case installed, so that a case which does not answer is not
    // answered by old data.
    gChampionship.ResetForTest();
    if (c.answers) gChampionship.InstallUpgradesForTest(six);
    ASSERT_TRUE(gPlayerFile.SetSettingsType(c.mode));
    // 7.0 is neither the neutral 1.0 nor one of the six, so a multiplier the import fails to write
    // is caught, also when it should fall back to 1.0.
    for (double& u : gHDVehicle.upgrade) u = 7.0;
    gHDVehicle.ImportUpgradeMultipliers();
    // The comparison is exact because the floats are widened and not rounded again: 1.1f is held
    // as the double nearest to that float, not as 1.1.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(gHDVehicle.upgrade[i], c.fromCareer ? six[i] : 1.0) << i;
  }
}

TEST_F(HDVehicleTest, GeometrySignatureWeighsTheWheelsHorizontalCoordinates) {
  VehicleGraphics& g = gDynMan.slots[0].dynamics.graphics;
  const float rest[4][3] = {{0.8f, 0.3f, -1.4f}, {-0.8f, 0.3f, -1.4f}, {0.8f, 0.3f, 1.35f}, {-0.8f, 0.3f, 1.35f}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) g.wheelRest[i][k] = rest[i][k];
  Build(kSampleSetup, true);
  ASSERT_TRUE(gHDVehicle.Built());
  // 1(0.8) + 3(-1.4) + 5(-0.8) + 7(-1.4) + 11(0.8) + 13(1.35) + 17(-0.8) + 19(1.35)
  EXPECT_FLOAT_EQ(gHDVehicle.geometrySignature, 21.2f);
  // Heights do not count; a car with left and right swapped reads differently.
  float raised[4][3], swapped[4][3];
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) {
      raised[i][k] = rest[i][k] + (k == 1 ? 5.0f : 0.0f);
      // Flipping the lowest bit exchanges 0 with 1 and 2 with 3, which swaps left and right on
      // each axle and leaves front and rear as they are.
      swapped[i ^ 1][k] = rest[i][k];
    }
  EXPECT_FLOAT_EQ(Telemetry::GeometrySignature(raised), 21.2f);
  // The z terms add up to 29.2 either way, since both wheels of an axle share their z. The x terms
  // sum to 0.8 x (1 - 5 + 11 - 17) = -8 and change sign: 29.2 - 8 = 21.2 turns into 29.2 + 8 =
  // 37.2.
  EXPECT_FLOAT_EQ(Telemetry::GeometrySignature(swapped), 37.2f);
}

// ApplyWedge() takes the new absolute wedge and moves the free length by the factor times the
// change since the last one, so applying the same value twice moves it once.
TEST_F(HDVehicleTest, WedgeMovesTheRearLeftFreeLengthByTheChange) {
  Build();
  ASSERT_TRUE(gHDVehicle.Built());
  HDVehicle& h = gHDVehicle;
  h.wedgeFactor = -0.5;
  const double before = h.corners[2].freeLength;
  const double start = h.wedge;
  struct Step {
    double value, moved;
  };
  double sum = 0;
  // With the factor -0.5: +0.25 from the start moves it by -0.125, the same value again by 0, and
  // going from +0.25 to -0.75 is a change of -1 and moves it by +0.5. The sum is 0.375, which is
  // also -0.5 times the whole change of -0.75.
  for (const Step& s : {Step{start + 0.25, -0.125}, Step{start + 0.25, 0.0}, Step{start - 0.75, 0.5}}) {
    const double was = h.corners[2].freeLength;
    h.ApplyWedge(s.value);
    EXPECT_DOUBLE_EQ(h.corners[2].freeLength - was, s.moved) << s.value;
    EXPECT_EQ(h.wedge, s.value);
    sum += s.moved;
  }
  EXPECT_DOUBLE_EQ(h.corners[2].freeLength - before, sum);
  for (int i : {0, 1, 3}) EXPECT_GT(h.corners[i].freeLength, 0.0);
}

TEST_F(HDVehicleTest, PostHandsTheSessionsStateToTheGarageOnce) {
  Build();
  ASSERT_TRUE(gHDVehicle.Built());
  gDynMan.activeCount = gDynMan.BuildActiveList();
  ASSERT_GE(gDynMan.activeCount, 1);
  HDVehicle& h = gHDVehicle;
  // Each corner gets its own values, and the three tyre zones add 0 to 2 to a step of 10 per
  // corner, so no two of the twelve temperatures coincide and a mixed-up index shows.
  for (int i = 0; i < 4; ++i) {
    HDCorner& c = h.corners[i];
    c.brakeTemp_k = 600.5 + i;
    c.discThickness_m = 0.0255 - 0.0005 * i;
    for (int j = 0; j < 3; ++j) c.tireTemp_k[j] = 350.25 + 10 * i + j;
    c.pressure_kpa = 170.5 + i;
  }
  h.waterTemp_k = 360.5;
  h.oilTemp_k = 380.25;
  gDynMan.Post();
  const VehicleSetup& g = gVehicleSetup;
  for (int i = 0; i < 4; ++i) {
    // The garage holds floats. The expected value is narrowed from the same double in the same
    // way, which allows an exact comparison.
    EXPECT_EQ(g.brakeTemp_k[i], static_cast<float>(600.5 + i)) << i;
    EXPECT_EQ(g.brakeThickness_m[i], static_cast<float>(0.0255 - 0.0005 * i)) << i;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(g.tireTemp_k[i][j], static_cast<float>(350.25 + 10 * i + j)) << i << j;
    EXPECT_EQ(g.tirePressure_kpa[i], static_cast<float>(170.5 + i)) << i;
  }
  EXPECT_EQ(g.waterTemp_k, 360.5f);
  EXPECT_EQ(g.oilTemp_k, 380.25f);
  // Handing over also takes the car apart: Built() turns false and the fields go back to their
  // defaults, so whatever needs the session's values must read them from the garage afterwards.
  EXPECT_FALSE(h.Built());
  EXPECT_EQ(h.waterTemp_k, 293.16);
  EXPECT_EQ(h.oilTemp_k, 293.16);
  // The corners keep their index through the reset, while temperatures, disc thickness and
  // pressure return to their starting values: 293.16 K, 0.028 m and 155 kPa.
  for (int i = 0; i < 4; ++i) {
    const HDCorner& c = h.corners[i];
    EXPECT_EQ(c.index, i);
    EXPECT_EQ(c.brakeTemp_k, 293.16);
    EXPECT_EQ(c.discThickness_m, 0.028);
    for (double t : c.tireTemp_k) EXPECT_EQ(t, 293.16);
    EXPECT_EQ(c.pressure_kpa, 155.0);
  }
}

// Each body's pose in the main body's frame.
struct RelativePoses {
  Vec3 p[PModel::kMaxBodies];
  Mat3 m[PModel::kMaxBodies];
  // Reads h.body, so the car must be built. Entries beyond bodyCount keep what their types'
  // defaults give and should not be compared.
  explicit RelativePoses(const HDVehicle& h) {
    const PModelBody& b = *h.body;
    for (int32_t i = 0; i < h.model.bodyCount; ++i) {
      p[i] = Mat3::InverseTransformPoint(b.orientation, b.position, h.model.bodies[i].position);
      // The transpose of a rotation is its inverse, so this product leaves the body's turn
      // relative to the main body.
      m[i] = Mat3::Multiply(Mat3::Transposed(b.orientation), h.model.bodies[i].orientation);
    }
  }
};

// The car must move as one rigid piece. Poses relative to the main body are taken before the first
// move and compared after each one, so an error that builds up over the poses would show as well.
TEST_F(HDVehicleTest, SetPoseTranslateAndWheelLocalPose) {
  VehicleDynamics& d = Build();
  ASSERT_TRUE(gHDVehicle.Built());
  HDVehicle& h = gHDVehicle;
  const RelativePoses built(h);
  double rest[4][3], restW[4][9], restS[4][9];
  for (int i = 0; i < 4; ++i) h.WheelLocalPose(i, rest[i], restW[i], restS[i]);
  for (int i = 0; i < 4; ++i) {
    // WheelLocalPose() measures from the reference point and not from the body's centre, hence the
    // origin offset taken off after the change to the body's frame.
    const Vec3 want = Mat3::InverseTransformPoint(h.body->orientation, h.body->position, h.corners[i].wheel->position) -
                      h.originOffset;
    EXPECT_NEAR(rest[i][0], want.x, 1e-12);
    EXPECT_NEAR(rest[i][1], want.y, 1e-12);
    EXPECT_NEAR(rest[i][2], want.z, 1e-12);
  }
  struct Pose {
    double p[3], a[3];
  };
  const Pose poses[] = {
      {{10, 2, -30}, {0, 0, 0}},
      {{-250.5, 7.25, 1200}, {0.2, 1.3, -0.4}},
      {{3, -1, 4}, {-1.4, -2.9, 3.0}},
  };
  for (const Pose& c : poses) {
    SCOPED_TRACE(c.p[0]);
    // A value the call has to overwrite: afterwards each corner must read -DBL_MAX, so that no
    // stick time survives the jump to another place.
    for (HDCorner& k : h.corners) k.stickTime = 5.0;
    h.SetPose(c.p, c.a);
    d.CopyFromHDVehicle();
    for (int i = 0; i < 3; ++i) {
      // The tolerance grows with the coordinate, to about 1.2e-3 at 1200 and 1.1e-5 at 10, as a
      // single-precision value loses absolute accuracy with distance.
      EXPECT_NEAR(d.position[i], c.p[i], 1e-6 * (1 + std::fabs(c.p[i])));
      // The same three angles must come back, not merely the same rotation, though other triples
      // can describe it.
      EXPECT_NEAR(d.angles[i], c.a[i], 1e-5);
    }
    const RelativePoses now(h);
    for (int32_t b = 0; b < h.model.bodyCount; ++b)
      for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(now.m[b].m[k], built.m[b].m[k], 1e-12);
        if (k < 3) {
          // Looser than the orientation check because these positions are differences of world
          // coordinates of up to 1200, where subtraction costs digits.
          EXPECT_NEAR((&now.p[b].x)[k], (&built.p[b].x)[k], 1e-9);
        }
      }
    for (const HDCorner& k : h.corners) EXPECT_EQ(k.stickTime, -DBL_MAX);
    for (int i = 0; i < 4; ++i) {
      double pos[3], w[9], s[9];
      h.WheelLocalPose(i, pos, w, s);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(pos[k], rest[i][k], 1e-9);
      for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(w[k], restW[i][k], 1e-12);
        EXPECT_NEAR(s[k], restS[i][k], 1e-12);
      }
    }
    // Translate: every body moves by the offset, the angles stay.
    Vec3 before[PModel::kMaxBodies];
    for (int32_t b = 0; b < h.model.bodyCount; ++b) before[b] = h.model.bodies[b].position;
    const Vec3 a0 = Mat3::ToEuler(h.body->orientation);
    const double off[3] = {1.5, -0.25, 3.0};
    h.Translate(off);
    for (int32_t b = 0; b < h.model.bodyCount; ++b) {
      const Vec3 moved = h.model.bodies[b].position - before[b];
      EXPECT_NEAR(moved.x, 1.5, 1e-9);
      EXPECT_NEAR(moved.y, -0.25, 1e-9);
      EXPECT_NEAR(moved.z, 3.0, 1e-9);
    }
    const Vec3 a1 = Mat3::ToEuler(h.body->orientation);
    EXPECT_NEAR(a1.x, a0.x, 1e-12);
    EXPECT_NEAR(a1.y, a0.y, 1e-12);
    EXPECT_NEAR(a1.z, a0.z, 1e-12);
  }
}

TEST_F(HDVehicleTest, ExternalForcesAddAndClear) {
  Build();
  ASSERT_TRUE(gHDVehicle.Built());
  HDVehicle& h = gHDVehicle;
  // Torques are taken about this point, so the arms of the two pushes are simply the offsets added
  // to it.
  const Vec3 c = h.body->position;
  struct Push {
    Vec3 point, force;
  };
  const Push pushes[] = {{c + Vec3{1, 0, 0}, {0, 100, 0}}, {c + Vec3{0, 0.5, -2}, {300, 0, 40}}};
  Vec3 force;
  for (const Push& p : pushes) {
    const double pt[3] = {p.point.x, p.point.y, p.point.z}, f[3] = {p.force.x, p.force.y, p.force.z};
    h.AddForceAtPoint(pt, f);
    force += p.force;
    // The player's wheel feels the contact forces summed until its next update.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(gHWInput.forceFeedback.contactForce[k], (&force.x)[k]);
  }
  // (1,0,0) x (0,100,0) = (0,0,100); (0,0.5,-2) x (300,0,40) = (20,-600,-150).
  EXPECT_NEAR(h.externalTorque.x, 20, 1e-9);
  EXPECT_NEAR(h.externalTorque.y, -600, 1e-9);
  // The z parts of the two products partly cancel: 100 - 150 = -50.
  EXPECT_NEAR(h.externalTorque.z, -50, 1e-9);
  EXPECT_EQ(h.externalForce, (Vec3{300, 100, 40}));
  gDynMan.activeCount = gDynMan.BuildActiveList();
  h.ClearExternalForces();
  EXPECT_EQ(h.externalForce, Vec3());
  EXPECT_EQ(h.externalTorque, Vec3());
  // The push acts 1 m above the centre, so it leaves a torque of (0,1,0) x (10,0,0) = (0,0,-10) as
  // well as a force, and StopMotion() has both to clear along with the velocities.
  const double pt[3] = {c.x, c.y + 1, c.z}, f[3] = {10, 0, 0};
  h.AddForceAtPoint(pt, f);
  for (int32_t b = 0; b < h.model.bodyCount; ++b) h.model.bodies[b].velocity = {1, 2, 3};
  h.StopMotion();
  EXPECT_EQ(h.externalForce, Vec3());
  EXPECT_EQ(h.externalTorque, Vec3());
  for (int32_t b = 0; b < h.model.bodyCount; ++b) EXPECT_EQ(h.model.bodies[b].velocity, Vec3());
}

// With no model the main body is null, so each service has to return before it touches the body
// and must leave its outputs and the wheel's feedback as they were.
TEST_F(HDVehicleTest, AnUnbuiltCarLeavesTheDynamicsAlone) {
  Restore();
  Edit(".pm", "=body\n", "=chassis\n", true);
  VehicleDynamics& d = Build();
  ASSERT_FALSE(gHDVehicle.Built());
  // A marker in the stale state: if the copy went ahead without a built car, 99 would replace the
  // 5 in the dynamics.
  gHDVehicle.state.position[0] = 99;
  d.position[0] = 5.0f;
  d.CopyFromHDVehicle();
  EXPECT_EQ(d.position[0], 5.0f);
  const double p[3] = {1, 2, 3}, a[3] = {0, 0, 0};
  gHDVehicle.SetPose(p, a);
  gHDVehicle.Translate(p);
  gHDVehicle.AddForceAtPoint(p, p);
  gHDVehicle.StopMotion();
  gHDVehicle.MatchVelocity(p);
  // Starts at 7 so that an answer written for the absent car, even one of zero, can be told from
  // no answer.
  double pos[3] = {7, 7, 7}, w[9] = {}, s[9] = {};
  gHDVehicle.WheelLocalPose(0, pos, w, s);
  EXPECT_EQ(pos[0], 7);
  EXPECT_EQ(gHDVehicle.externalForce, Vec3());
  for (double f : gHWInput.forceFeedback.contactForce) EXPECT_EQ(f, 0.0);
}

}  // namespace

namespace {

// Rates go in as the setup gives them and come out scaled for use at the wheel. Damper thresholds
// are multiplied by the factor a, but the stop points are divided by its square root. In the
// second case 1.5625 is 1 / 0.64 and 1.40625 is 0.9 / 0.64.
TEST(SpringDamperTest, SetScalesRatesAndPlacesTheStops) {
  const ThirdSpringParams travels = {0.05, 0.04, 2e5, 1e6, 3000, 500, 0.12, -0.08};
  struct Case {
    const char* what;
    double a, springScale, damperScale;
    ThirdSpringParams t;
    double rate, packer, fastBump, slowBump, fastRebound, slowRebound, ride, compression;
    bool any;
  };
  // Only travels are set, so there is nothing that could push and Set() has to answer false. The
  // last case has a single stop damper and no spring rate, which is enough for true.
  const ThirdSpringParams none = {0.05, 0.04, 0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"unit scales", 1.0, 1.0, 1.0, travels, 100000, 0.01, 1000, 2000, 1500, 3000, 0.06, 0.02, true},
      {"motion ratio 0.64", 0.64, 1.5625, 1.40625, travels, 100000, 0.0, 1000, 2000, 1500, 3000, 0.06, 0.02, true},
      {"no rates, no stops", 0.5, 1.0, 1.0, none, 0, 0, 0, 0, 0, 0, 0.06, 0.02, false},
      {"only a stop damper", 0.5, 1.0, 1.0, {0, 0, 0, 0, 1, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpringDamper s;
    EXPECT_EQ(s.Set(c.a, c.springScale, c.damperScale, c.t, c.rate, c.packer, c.fastBump, c.slowBump, c.fastRebound,
                    c.slowRebound, c.ride, c.compression),
              c.any);
    EXPECT_EQ(s.k, c.springScale * c.rate);
    EXPECT_EQ(s.fastBump, c.damperScale * c.fastBump);
    EXPECT_EQ(s.slowBump, c.damperScale * c.slowBump);
    EXPECT_EQ(s.fastRebound, c.damperScale * c.fastRebound);
    EXPECT_EQ(s.slowRebound, c.damperScale * c.slowRebound);
    EXPECT_EQ(s.bumpThreshold, c.a * c.t.bumpStage2);
    EXPECT_EQ(s.reboundThreshold, c.a * c.t.reboundStage2);
    // The offset joins the two damper lines at the threshold: slow x v equals fast x v + offset
    // when the offset is threshold x (slow - fast). The rebound side works the same way with a
    // negative threshold.
    EXPECT_DOUBLE_EQ(s.bumpOffset, c.a * c.t.bumpStage2 * c.damperScale * (c.slowBump - c.fastBump));
    EXPECT_DOUBLE_EQ(s.reboundOffset, c.a * c.t.reboundStage2 * c.damperScale * (c.slowRebound - c.fastRebound));
    EXPECT_EQ(s.stopSpring, c.springScale * c.t.bumpStopSpring);
    EXPECT_EQ(s.stopRisingSpring, c.springScale * c.t.bumpStopRisingSpring);
    EXPECT_EQ(s.stopDamper, c.damperScale * c.t.bumpStopDamper);
    EXPECT_EQ(s.stopRisingDamper, c.damperScale * c.t.bumpStopRisingDamper);
    // The stop lies at ride plus travel plus compression, and a packer brings it nearer by its own
    // thickness. The rebound stop below has no packer term.
    EXPECT_DOUBLE_EQ(s.bumpStopPoint, (c.ride + c.t.bumpTravel + c.compression - c.packer) / std::sqrt(c.a));
    EXPECT_DOUBLE_EQ(s.reboundStopPoint, (c.compression + c.ride + c.t.reboundTravel) / std::sqrt(c.a));
  }
}

TEST(SpringDamperTest, ForceJoinsItsDamperStagesAndAddsTheStopsOnlyWhenTheyPush) {
  // k 100000; bump 3000 slow, 1500 fast above 0.1 m/s; rebound 4000 slow, 2000 fast
  // below -0.1 m/s; stops at 0.05 and -0.05 with springs 50000 and 1e6 per metre.
  SpringDamper d;
  // The offsets set below are 0.1 x 1500 = 150 and -0.1 x 2000 = -200. They keep the force
  // continuous: at 0.1 m/s both bump lines give 300 and at -0.1 m/s both rebound lines give -400.
  d.k = 100000;
  d.slowBump = 3000, d.fastBump = 1500, d.bumpThreshold = 0.1, d.bumpOffset = 0.1 * (3000 - 1500);
  d.slowRebound = 4000, d.fastRebound = 2000, d.reboundThreshold = -0.1, d.reboundOffset = -0.1 * (4000 - 2000);
  d.stopSpring = 50000, d.stopRisingSpring = 1e6;
  d.bumpStopPoint = 0.05, d.reboundStopPoint = -0.05;
  struct Case {
    const char* what;
    double stopDamper, x, v, force, tolerance;
  };
  const Case cases[] = {
      {"bump threshold", 0, 0, 0.1, 300, 1e-12},
      {"just above it", 0, 0, 0.1 + 1e-9, 300, 1e-5},
      {"fast bump", 0, 0, 0.2, 450, 1e-9},
      {"rebound threshold", 0, 0, -0.1, -400, 1e-12},
      {"just below it", 0, 0, -0.1 - 1e-9, -400, 1e-5},
      {"fast rebound", 0, 0, -0.2, -600, 1e-9},
      {"at the bump stop", 0, 0.05, 0, 5000, 1e-9},
      {"0.01 into the bump stop", 0, 0.06, 0, 6000 + 600, 1e-9},
      {"0.01 past the rebound stop", 0, -0.06, 0, -6000 - 600, 1e-9},
      // A stop damper against the stop's spring: the stop would pull, so it adds nothing.
      {"bump stop opening fast", 1e5, 0.06, -0.1, -400 + 6000, 1e-9},
      {"rebound stop closing fast", 1e5, -0.06, 0.1, 300 - 6000, 1e-9},
      {"bump stop closing", 1e5, 0.06, 0.01, 30 + 6000 + 1e5 * 0.01 + 600, 1e-9},
  };
  for (const Case& c : cases) {
    d.stopDamper = c.stopDamper;
    // Traced at x = 0.06: the spring gives 6000, and 0.01 into the stop adds 50000 x 0.01 + 1e6 x
    // 0.01 squared = 600. Opening at -0.1, the stop's damper adds -10000 to that 600, the stop
    // would pull, and it is dropped whole, leaving 6000 - 400. Closing at 0.01 gives 6000 + 30 +
    // 600 + 1000 = 7630.
    EXPECT_NEAR(d.Force(c.x, c.v), c.force, c.tolerance) << c.what;
  }
  // A corner's spring: compression from its free length, its rate from the length's.
  HDCorner corner;
  corner.spring = d;
  corner.spring.stopDamper = 0;
  corner.freeLength = 0.4;
  // The call takes the spring's length and the rate of that length, so both signs turn: 0.4 - 0.36
  // = 0.04 of compression, and growing at 0.2 means a compression rate of -0.2. The force is 4000
  // from the spring and -0.2 x 2000 - 200 = -600 from fast rebound, short of the stop at 0.05.
  corner.UpdateSpringForce(0.36, 0.2);
  EXPECT_NEAR(corner.compression, 0.04, 1e-15);
  EXPECT_EQ(corner.compressionRate, -0.2);
  EXPECT_NEAR(corner.springForce, 4000 - 600, 1e-9);
}

}  // namespace

namespace {

// The caster test's ball joints: midpoints of the paired spindle ends of the named
// links (body frame), paired by their names, not by distance.
Vec3 SpindleEnd(HDVehicle& h, const char* bar, const PModelBody& spindle) {
  Vec3 p;
  // FindBarPoint() gives a world point, hence the change to the body frame below, where the car's
  // own attitude drops out of the angle. A missing bar fails the test here and leaves p at zero.
  EXPECT_TRUE(h.FindBarPoint(bar, spindle, &p)) << bar;
  return Mat3::InverseTransformPoint(h.body->orientation, h.body->position, p);
}

TEST_F(HDVehicleTest, CasterTiltsTheFrontBallJointsByTheSetting) {
  const double kDeg = 0.017453292519943295;
  // The angle is 2 + 0.5 x setting. The right side gets 12 - setting, so at 0 and 12 the two sides
  // differ by 6 degrees, and a build that used one side's setting for both would be caught.
  for (const int32_t setting : {0, 6, 12}) {  // 2, 5 and 8 degrees
    SCOPED_TRACE(setting);
    Restore();
    Edit(".hdv", "LeftCasterSetting=6", "LeftCasterSetting=" + std::to_string(setting));
    Edit(".hdv", "RightCasterSetting=6", "RightCasterSetting=" + std::to_string(12 - setting));
    // There is no such setup file, so the settings just edited in the .hdv are the ones that
    // count. The sample setup could put its own caster over them.
    Build("Save\\Setups\\none.svm");
    ASSERT_TRUE(gHDVehicle.Built());
    HDVehicle& h = gHDVehicle;
    for (int i = 0; i < 2; ++i) {
      const std::string tag = i == 0 ? "fl_" : "fr_";
      const PModelBody& s = *h.corners[i].spindle;
      const Vec3 upper =
          0.5 * (SpindleEnd(h, (tag + "fore_upper").c_str(), s) + SpindleEnd(h, (tag + "aft_upper").c_str(), s));
      const Vec3 lower =
          0.5 * (SpindleEnd(h, (tag + "fore_lower").c_str(), s) + SpindleEnd(h, (tag + "aft_lower").c_str(), s));
      const double caster = (2.0 + 0.5 * (i == 0 ? setting : 12 - setting)) * kDeg;
      // The slope of the line through the ball joints, backward offset over height, is the tangent
      // of the caster. Since +z points backwards, a positive caster leans the upper joint to the
      // rear.
      EXPECT_NEAR((upper.z - lower.z) / (upper.y - lower.y), std::tan(caster), 1e-12) << i;
    }
  }
}

// A front corner with the wrong number of links is reported and left alone, but the car still
// builds, so this is a message and not a refusal.
TEST_F(HDVehicleTest, FrontSuspensionsThatAreNotFiveLinksKeepTheirLinks) {
  // The spindle-side point of fl_aft_upper moved onto the wheel: three links; a second
  // copy of fl_fore_lower: five.
  const char kAftUpper[] = "name=fl_aft_upper\nposbody=fl_spindle\n";
  struct Case {
    const char* what;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"three links", kAftUpper, "name=fl_aft_upper\nposbody=fl_wheel\n"},
      {"five links", kAftUpper,
       "name=fl_extra\nposbody=fl_spindle\nnegbody=body\npos=(0.7,0.45,-1.45)\n"
       "neg=(0.35,0.45,-1.7)\n\n[BAR]\nname=fl_aft_upper\nposbody=fl_spindle\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore();
    // Caster 0 would move nothing: the untouched links must come from the refusal.
    Edit(".pm", c.from, c.to);
    std::string pm;
    ASSERT_TRUE(swtest::ReadFile(CarFile(".pm"), pm));
    ClearLog();
    Build();
    ASSERT_TRUE(gHDVehicle.Built());
    EXPECT_NE(BuildMessages().find("Sorry, only support independent 5-link front suspensions right now"),
              std::string::npos);
    // fl's links: spindle-side points exactly where the reader put them.
    PModel fresh;
    // A second, plain read of the same edited file supplies the untouched positions. It must come
    // from the edited file, because the added bar exists only there.
    ASSERT_EQ(fresh.Read(CarFile(".pm").c_str()), 0);
    HDVehicle& h = gHDVehicle;
    for (int32_t k = 0; k < h.model.barCount; ++k) {
      const PModelBar& b = h.model.bars[k];
      // Bars that do not start on the left front spindle are passed over, and so is the steering
      // link, which is not covered by the promise to leave the links where they were.
      if (b.posBody != h.corners[0].spindle || b.name == "fl_steering") continue;
      EXPECT_EQ(b.posEntry->local, fresh.FindBar(b.name.c_str())->posEntry->local) << b.name;
    }
  }
}

TEST_F(HDVehicleTest, AMissingSuspensionBarIsNamedAndCountsAsTheOrigin) {
  Edit(".pm", "name=fl_fore_upper\n", "name=fl_fore_high\n");
  ClearLog();
  Build();
  ASSERT_TRUE(gHDVehicle.Built());
  EXPECT_NE(BuildMessages().find("Could not find suspension bar fl_fore_upper"), std::string::npos);
  // Starts away from zero, so the zero found afterwards must have been written by the failed
  // search. Callers that ignore the false answer thus work with the origin and not with an
  // undefined point.
  Vec3 p = {1, 2, 3};
  EXPECT_FALSE(gHDVehicle.FindBarPoint("fl_fore_upper", *gHDVehicle.corners[0].spindle, &p));
  EXPECT_EQ(p, Vec3());
  // The geometry worked out with the origin in place of the missing point must still give a
  // number. A NaN here would spread into the steering.
  EXPECT_TRUE(std::isfinite(gHDVehicle.rackTravel[0]));
}

TEST_F(HDVehicleTest, CornerSpringsAntiSwayUndertrayAndTank) {
  gPlayerFile.halfRate.value = 0;  // unit spring and damper factors
  for (const bool adjust : {false, true}) {
    SCOPED_TRACE(adjust);
    Restore();
    if (adjust) Edit(".hdv", "AlignWheels=1", "AlignWheels=1\nAdjustSuspRates=1");
    Build();
    ASSERT_TRUE(gHDVehicle.Built());
    const HDVehicle& h = gHDVehicle;
    for (int i = 0; i < 4; ++i) {
      const HDCorner& c = h.corners[i];
      // With AdjustSuspRates the rates are divided by the corner's motion ratio, and the dampers
      // by the same factor as the spring. Without it they are used as set.
      const double m = adjust ? 1.0 / c.motionRatio : 1.0;
      EXPECT_DOUBLE_EQ(c.spring.k, m * 130000.0) << i;       // SpringSetting 10 of (80000, 5000)
      EXPECT_DOUBLE_EQ(c.spring.slowBump, m * 4500.0) << i;  // SlowBumpSetting 10 of (2000, 250)
      EXPECT_DOUBLE_EQ(c.spring.fastRebound, m * 3250.0) << i;
    }
    // Anti-sway: FrontAntiSwaySetting 10 of (20000, 1000) at rate (1, 1), base 0.
    const double tf = adjust ? 0.5 / h.corners[0].motionRatio + 0.5 / h.corners[1].motionRatio : 1.0;
    // 20000 + 10 x 1000 = 30000, halved to 15000 when rates are not adjusted. With adjustment the
    // factor is the mean of the two front corners' inverse motion ratios.
    EXPECT_DOUBLE_EQ(h.frontAntiSway, 30000.0 * tf * 0.5);
    EXPECT_FALSE(h.thirdSpring);  // no third-spring settings or stops on the sample
    // Undertray and jacks: wheel midpoints at -CGHeight; clearance from the ride height.
    for (int i = 0; i < 4; ++i) {
      // Entries 0 and 1 both lie at the middle of the front wheels and 2 and 3 at the middle of
      // the rear ones, so each pair shares one point.
      const Vec3 mid = 0.5 * (h.corners[i < 2 ? 0 : 2].wheel->position + h.corners[i < 2 ? 1 : 3].wheel->position);
      EXPECT_DOUBLE_EQ(h.undertray[i].x, mid.x);
      EXPECT_DOUBLE_EQ(h.undertray[i].z, mid.z);
      EXPECT_DOUBLE_EQ(h.undertray[i].y, -0.45);
      // 0.1 + 12 x 0.005 = 0.16, and the jack offset takes the same number.
      EXPECT_DOUBLE_EQ(h.undertrayClearance[i], 0.16);  // RideHeightSetting 12 of (0.1, 0.005)
      EXPECT_DOUBLE_EQ(h.jackOffset[i], 0.16);
    }
    EXPECT_NEAR(h.undertrayWheelbase, 2.75, 1e-12);
  }

  // A tank body: its mass from the fuel, its spring per kg and twice its damping.
  Restore();
  Edit(".pm", "[BODY]\nname=fl_wheel",
       "[BODY]\nname=fuel_tank\nmass=(1.0)\ninertia=(1,1,1)\npos=(0,0.3,1.0)\n\n"
       "[BODY]\nname=fl_wheel");
  Edit(".hdv", "CGHeight=", "FuelTankPos=(0,0.1,-0.4)\nFuelTankMotion=(300,0.4)\nCGHeight=");
  Build("Save\\Setups\\none.svm");  // the .hdv's fuel
  ASSERT_TRUE(gHDVehicle.Built());
  const HDVehicle& h = gHDVehicle;
  ASSERT_NE(h.fuelTank, nullptr);
  // 5 + 40 x 1 = 45 units of fuel at 0.726 kg make 32.67 kg, plus the model's own 1.0 gives 33.67.
  // The full tank below is 58.08 + 1.0 = 59.08. The body carries the first, the mass balance uses
  // the second.
  EXPECT_DOUBLE_EQ(h.fuelTank->mass, 45 * 0.726 + 1.0);  // FuelSetting 40 of (5, 1)
  EXPECT_DOUBLE_EQ(h.fuelTankMass, 80 * 0.726 + 1.0);    // the full tank of the mass balance
  EXPECT_EQ(h.tankStiffness, 300);
  EXPECT_EQ(h.tankDamping, 0.8);
  EXPECT_FALSE(h.jacked);
  EXPECT_EQ(h.fuelTank->velocity, Vec3());
  // The tank starts on its rest position and without speed, so its spring and damper give no force
  // at the first step.
  EXPECT_EQ(h.fuelTank->position, h.fuelTankRest);
}

TEST_F(HDVehicleTest, DrivelineParametersFromTheFileAndSetup) {
  Build();
  ASSERT_TRUE(gHDVehicle.Built());
  const HDDriveline& d = gHDVehicle.driveline;
  VehicleParams p;
  VehicleSetup s;
  // The expected values come from a separate read in the build's order, the vehicle file first and
  // then the setup over the same objects. The other order would let the file's defaults cover the
  // setup's choices.
  ASSERT_EQ(ReadVehiclePhysicsFile(p, gVehicleList.At(0)->physicsFile.CStr(), s, kReadVehicle), 0);
  ASSERT_EQ(ReadVehiclePhysicsFile(p, kSampleSetup, s, kReadSetup), 0);
  EXPECT_EQ(d.forwardGears, 4);
  EXPECT_EQ(d.driveType, 0);
  EXPECT_LT(d.ratio[0], 0);
  // The setup's gear entries start at 43 with reverse, so entry 43 + g belongs to gear g. Reverse
  // is the one ratio that is negative.
  for (int g = 0; g <= 4; ++g) EXPECT_EQ(d.ratio[g], s.GetGearRatio(43 + g)) << g;
  for (int g = 5; g <= 7; ++g) EXPECT_EQ(d.ratio[g], 0) << g;
  EXPECT_DOUBLE_EQ(d.inverseClutchInertia, 1 / 0.05);
  EXPECT_DOUBLE_EQ(d.inverseEngineInertia, 1 / 0.12);
  EXPECT_DOUBLE_EQ(d.diffPump, 200 * 50.0);  // DiffPumpTorque default 200, DiffPumpSetting 5 of (0, 10)
  for (int i = 0; i < 4; ++i)
    EXPECT_DOUBLE_EQ(d.inverseSpinInertia[i], 1 / (1.1 + p.corners[i].brakeDiscInertia * 0.03));

  // Zero inertias are refused whole.
  for (const char* bad : {"ClutchInertia=0.05", "EngineInertia=0.12"}) {
    SCOPED_TRACE(bad);
    const std::string key = std::string(bad).substr(0, std::string(bad).find('='));
    if (key == "ClutchInertia") {
      Restore();
      Edit(".hdv", bad, key + "=0");
    } else {
      Restore();
      // The engine's inertia lives in a file of its own, outside the reach of Restore(), so this
      // change stays on disk. That is why the clutch case runs first.
      ASSERT_TRUE(swtest::RunCommand("sed -i 's/EngineInertia=0.12/EngineInertia=0/' '" +
                                     dir.Join("Season04/Vehicles/Stellwyn") + "'/*engine*") == 0);
    }
    ClearLog();
    Build();
    EXPECT_FALSE(gHDVehicle.Built());
    EXPECT_NE(BuildMessages().find(key + " is not finite and positive"), std::string::npos);
  }
}

// At 10 m/s on a 0.3 m radius the wheels turn at -10 / 0.3 = -33.3, and second gear's 8 gives the
// engine 266.7. At 40 m/s fourth gear's 5 gives 666.7 under the limit of 800, which third's 6
// would just reach. At rest the answer is neutral with the engine at its low idle of 100.
TEST_F(HDVehicleTest, MatchVelocityPicksTheGearAndLinesUpTheFrontSpindles) {
  Build();
  ASSERT_TRUE(gHDVehicle.Built());
  HDVehicle& h = gHDVehicle;
  struct Case {
    double speed;
    int32_t gear;
    double spin, engine;
  };
  const Case cases[] = {
      {0, 0, 0, 100},
      {10, 2, -100.0 / 3, 800.0 / 3},
      {40, 4, -400.0 / 3, 2000.0 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    HDDriveline& d = h.driveline;
    d.forwardGears = 4;
    const double ratios[5] = {-14, 12, 8, 6, 5};
    for (int g = 0; g <= 4; ++g) d.ratio[g] = ratios[g];
    d.revLimit = 800;
    d.lowIdle = 100;
    d.driveType = 0;
    d.engineOn = false;
    d.requestedGear = -1;  // none of the cases' gears: every request is a change
    for (HDCorner& k : h.corners) k.radius = 0.3;
    h.holdBrakes = 1;
    const double a[3] = {0, 0.7, 0}, p[3] = {0, 0, 0};
    h.SetPose(p, a);  // the car level, heading turned
    // A turning body, so that the zero angular velocities checked below must come from
    // MatchVelocity().
    h.body->SetAngularVelocity({0, 0.5, 0});
    const Mat3& m = h.body->orientation;
    const double v[3] = {-c.speed * m.m[2], -c.speed * m.m[5], -c.speed * m.m[8]};  // forward is -z
    h.MatchVelocity(v);
    EXPECT_EQ(d.requestedGear, c.gear);
    EXPECT_EQ(d.requestSource, 4);
    EXPECT_NEAR(d.engineSpeed, c.engine, 1e-9);
    // The saved copies, for the engine here and for the wheels' spin below, have to follow the new
    // speeds, or a step put back later could bring the old ones with it.
    EXPECT_EQ(d.savedEngineSpeed, d.engineSpeed);
    EXPECT_EQ(d.gearboxSpeed, d.engineSpeed);
    EXPECT_TRUE(d.engineOn);
    EXPECT_EQ(h.holdBrakes, 0);
    for (const HDCorner& k : h.corners) {
      EXPECT_NEAR(k.spin, c.spin, 1e-9);
      EXPECT_EQ(k.savedSpin, k.spin);
    }
    for (int32_t b = 0; b < h.model.bodyCount; ++b) {
      const PModelBody& body = h.model.bodies[b];
      for (int k = 0; k < 3; ++k) EXPECT_EQ((&body.velocity.x)[k], v[k]) << body.name;
      // The two front spindles are left out here because they are set again after the common pass.
      // The loop below checks them on their own.
      if (&body == h.corners[0].spindle || &body == h.corners[1].spindle) continue;
      EXPECT_EQ(body.angularVelocity, Vec3()) << body.name;
    }
    for (int i = 0; i < 2; ++i) {
      const PModelBody& s = *h.corners[i].spindle;
      Mat3 want = m;
      // Each front spindle takes the body's orientation turned by its own rest rotation, so
      // steering from before the call is gone.
      Mat3::RotateLocal(want, h.corners[i].restRotation);
      for (int k = 0; k < 9; ++k) EXPECT_NEAR(s.orientation.m[k], want.m[k], 1e-12);
      EXPECT_EQ(s.angularVelocity, Vec3());  // the body's, zeroed by step 1
    }
  }
}

}  // namespace
