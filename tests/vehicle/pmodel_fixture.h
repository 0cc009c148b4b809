// Shared by the physics-model tests: a temporary working folder (the reader writes
// "pmodel_error.txt" there), a Python runner, and two car models typed here: the
// sample car (a body, four wheels on four spindles: per corner a hub joint, an axle
// hinge and five bars to the body; the front bars named) and a car whose rear wheels
// turn on a rear axle held to the body by a joint and a track bar.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "vehicle/pmodel.h"

namespace pmtest {

// Blocks end at a blank line, and a constraint can only name bodies already read, so the nine
// bodies come first. Left is +x and the front is -z. Each corner adds 3 rows for the joint, 2 for
// the hinge and 5 for the bars, 40 in all. Nine bodies have 54 freedoms, which leaves 14: six for
// the body, one of travel per corner and one spin per wheel. A constraint's pos may be a body
// name, which takes that body's position.
inline const char kSampleCar[] = R"PM(// four independent corners
[BODY]
name=body mass=1200 inertia=(800,1300,500) pos=(0,0.45,0)

[BODY]
name=fl_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(0.8,0.32,-1.35)

[BODY]
name=fl_spindle mass=12 inertia=(0.15,0.12,0.12) pos=(0.7,0.32,-1.35)

[BODY]
name=fr_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(-0.8,0.32,-1.35)

[BODY]
name=fr_spindle mass=12 inertia=(0.15,0.12,0.12) pos=(-0.7,0.32,-1.35)

[BODY]
name=rl_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(0.8,0.32,1.35)

[BODY]
name=rl_spindle mass=12 inertia=(0.15,0.12,0.12) pos=(0.7,0.32,1.35)

[BODY]
name=rr_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(-0.8,0.32,1.35)

[BODY]
name=rr_spindle mass=12 inertia=(0.15,0.12,0.12) pos=(-0.7,0.32,1.35)

[JOINT]
name=fl_hub posbody=fl_wheel negbody=fl_spindle pos=fl_wheel

[HINGE]
name=fl_axle posbody=fl_wheel negbody=fl_spindle axis=(1,0,0)

[BAR]
name=fl_fore_upper posbody=fl_spindle negbody=body pos=(0.68,0.5,-1.35) neg=(0.3,0.52,-1.6)

[BAR]
name=fl_aft_upper posbody=fl_spindle negbody=body pos=(0.68,0.5,-1.35) neg=(0.3,0.52,-1.1)

[BAR]
name=fl_fore_lower posbody=fl_spindle negbody=body pos=(0.72,0.16,-1.35) neg=(0.25,0.18,-1.65)

[BAR]
name=fl_aft_lower posbody=fl_spindle negbody=body pos=(0.72,0.16,-1.35) neg=(0.25,0.18,-1.05)

[BAR]
name=fl_steering posbody=fl_spindle negbody=body pos=(0.66,0.3,-1.21) neg=(0.28,0.3,-1.19)

[JOINT]
name=fr_hub posbody=fr_wheel negbody=fr_spindle pos=fr_wheel

[HINGE]
name=fr_axle posbody=fr_wheel negbody=fr_spindle axis=(1,0,0)

[BAR]
name=fr_fore_upper posbody=fr_spindle negbody=body pos=(-0.68,0.5,-1.35) neg=(-0.3,0.52,-1.6)

[BAR]
name=fr_aft_upper posbody=fr_spindle negbody=body pos=(-0.68,0.5,-1.35) neg=(-0.3,0.52,-1.1)

[BAR]
name=fr_fore_lower posbody=fr_spindle negbody=body pos=(-0.72,0.16,-1.35) neg=(-0.25,0.18,-1.65)

[BAR]
name=fr_aft_lower posbody=fr_spindle negbody=body pos=(-0.72,0.16,-1.35) neg=(-0.25,0.18,-1.05)

[BAR]
name=fr_steering posbody=fr_spindle negbody=body pos=(-0.66,0.3,-1.21) neg=(-0.28,0.3,-1.19)

[JOINT]
name=rl_hub posbody=rl_wheel negbody=rl_spindle pos=rl_wheel

[HINGE]
name=rl_axle posbody=rl_wheel negbody=rl_spindle axis=(1,0,0)

[BAR]
posbody=rl_spindle negbody=body pos=(0.68,0.5,1.35) neg=(0.3,0.52,1.1)

[BAR]
posbody=rl_spindle negbody=body pos=(0.68,0.5,1.35) neg=(0.3,0.52,1.6)

[BAR]
posbody=rl_spindle negbody=body pos=(0.72,0.16,1.35) neg=(0.25,0.18,1.05)

[BAR]
posbody=rl_spindle negbody=body pos=(0.72,0.16,1.35) neg=(0.25,0.18,1.65)

[BAR]
posbody=rl_spindle negbody=body pos=(0.66,0.3,1.49) neg=(0.28,0.3,1.51)

[JOINT]
name=rr_hub posbody=rr_wheel negbody=rr_spindle pos=rr_wheel

[HINGE]
name=rr_axle posbody=rr_wheel negbody=rr_spindle axis=(1,0,0)

[BAR]
posbody=rr_spindle negbody=body pos=(-0.68,0.5,1.35) neg=(-0.3,0.52,1.1)

[BAR]
posbody=rr_spindle negbody=body pos=(-0.68,0.5,1.35) neg=(-0.3,0.52,1.6)

[BAR]
posbody=rr_spindle negbody=body pos=(-0.72,0.16,1.35) neg=(-0.25,0.18,1.05)

[BAR]
posbody=rr_spindle negbody=body pos=(-0.72,0.16,1.35) neg=(-0.25,0.18,1.65)

[BAR]
posbody=rr_spindle negbody=body pos=(-0.66,0.3,1.49) neg=(-0.28,0.3,1.51)

)PM";

// Eight bodies, with the rear parts ahead of the front ones, so code that relies on the order of
// the sample car shows up here. A JOINT&HINGE block makes a joint and a hinge from one entry, 5
// rows. The rear has two of these, a joint and a bar, 14 rows; the two front corners add 20, which
// makes 34. Of 48 freedoms 14 remain, as in the sample car, though the rear axle now moves as one
// piece.
inline const char kRearAxleCar[] = R"PM(// rear parts first
[BODY]
name=body mass=1200 inertia=(800,1300,500) pos=(0,0.45,0)

[BODY]
name=rear_axle mass=60 inertia=(2,15,15) pos=(0,0.32,1.35)

[BODY]
name=rl_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(0.8,0.32,1.35)

[BODY]
name=rr_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(-0.8,0.32,1.35)

[BODY]
name=fl_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(0.8,0.32,-1.35)

[BODY]
name=fl_spindle mass=12 inertia=(0.15,0.12,0.12) pos=(0.7,0.32,-1.35)

[BODY]
name=fr_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(-0.8,0.32,-1.35)

[BODY]
name=fr_spindle mass=12 inertia=(0.15,0.12,0.12) pos=(-0.7,0.32,-1.35)

[JOINT&HINGE]
name=rl_hub posbody=rl_wheel negbody=rear_axle pos=rl_wheel axis=(1,0,0)

[JOINT&HINGE]
name=rr_hub posbody=rr_wheel negbody=rear_axle pos=rr_wheel axis=(1,0,0)

[JOINT]
name=torque_arm posbody=rear_axle negbody=body pos=(0,0.35,0.6)

[BAR]
name=track_bar posbody=rear_axle negbody=body pos=(-0.5,0.4,1.35) neg=(0.4,0.45,1.35)

[JOINT]
name=fl_hub posbody=fl_wheel negbody=fl_spindle pos=fl_wheel

[HINGE]
name=fl_axle posbody=fl_wheel negbody=fl_spindle axis=(1,0,0)

[BAR]
name=fl_fore_upper posbody=fl_spindle negbody=body pos=(0.68,0.5,-1.35) neg=(0.3,0.52,-1.6)

[BAR]
name=fl_aft_upper posbody=fl_spindle negbody=body pos=(0.68,0.5,-1.35) neg=(0.3,0.52,-1.1)

[BAR]
name=fl_fore_lower posbody=fl_spindle negbody=body pos=(0.72,0.16,-1.35) neg=(0.25,0.18,-1.65)

[BAR]
name=fl_aft_lower posbody=fl_spindle negbody=body pos=(0.72,0.16,-1.35) neg=(0.25,0.18,-1.05)

[BAR]
name=fl_steering posbody=fl_spindle negbody=body pos=(0.66,0.3,-1.21) neg=(0.28,0.3,-1.19)

[JOINT]
name=fr_hub posbody=fr_wheel negbody=fr_spindle pos=fr_wheel

[HINGE]
name=fr_axle posbody=fr_wheel negbody=fr_spindle axis=(1,0,0)

[BAR]
name=fr_fore_upper posbody=fr_spindle negbody=body pos=(-0.68,0.5,-1.35) neg=(-0.3,0.52,-1.6)

[BAR]
name=fr_aft_upper posbody=fr_spindle negbody=body pos=(-0.68,0.5,-1.35) neg=(-0.3,0.52,-1.1)

[BAR]
name=fr_fore_lower posbody=fr_spindle negbody=body pos=(-0.72,0.16,-1.35) neg=(-0.25,0.18,-1.65)

[BAR]
name=fr_aft_lower posbody=fr_spindle negbody=body pos=(-0.72,0.16,-1.35) neg=(-0.25,0.18,-1.05)

[BAR]
name=fr_steering posbody=fr_spindle negbody=body pos=(-0.66,0.3,-1.21) neg=(-0.28,0.3,-1.19)

)PM";

// Gives each test its own folder and freshly reset managers. A test usually writes a model with
// Write or ReadText, reads it into a PModel and then looks for the error file. Relative names
// resolve inside the folder, so tests do not see each other's error files.
class PModelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whatever an earlier test left in the managers is dropped before this one starts.
    swtest::ResetAllManagers();
    // The reader names its error file without a folder, so the temporary folder has to be the
    // working one before the first read.
    dir_.Enter();
  }
  // Runs while dir_ still exists, because members are destroyed only after TearDown; managers are
  // therefore reset before the folder object goes.
  void TearDown() override { swtest::ResetAllManagers(); }

  std::string Path(const std::string& rel) const { return dir_.Join(rel); }
  // Returns the full path, so the result can go straight into Read or be compared with the start
  // of a message.
  std::string Write(const std::string& rel, const std::string& text) {
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. A failed write is recorded and the test goes on.
    EXPECT_TRUE(swtest::WriteFile(Path(rel), text));
    return Path(rel);
  }
  // Writes and reads a model; the read's result.
  int32_t ReadText(PModel& m, const std::string& text, const std::string& rel = "car.pm") {
    // The temporary string from Write lives until the end of this statement, so the pointer stays
    // valid for the whole read. Calls without a name reuse car.pm; a test that needs two files
    // side by side has to name them.
    return m.Read(Write(rel, text).c_str());
  }
  // Returns false when there is no file, which is how tests check that a good read left no
  // message.
  bool ErrorFile(std::string* text) const { return swtest::ReadFile(Path("pmodel_error.txt"), *text); }
  // Runs a script with Debian's python3 in the working folder; its output in `out`.
  int Python(const std::string& script, std::string* out) {
    // Callers parse this text as numbers, and some pass the same string twice, so the output of an
    // earlier run must not stay in front.
    out->clear();
    // Each run uses the same script name, so a second script in one test replaces the first.
    const std::string file = Path("check.py");
    swtest::WriteFile(file, script);
    // The cd lets a script open files of the test by bare name, as the rotation vector check does
    // with pairs.txt. The quotes keep a path with spaces in one piece. Callers require 0 and print
    // the output when they get something else.
    return swtest::RunCommand("cd '" + dir_.path() + "' && /usr/bin/python3 '" + file + "'", out);
  }

  // Held as a member so that the folder lasts as long as the fixture and can be used from any test
  // body.
  swtest::ScopedTempDir dir_;
};

}  // namespace pmtest
