// The driver's head: its file, its springs on a standalone head body, the view
// offsets it gives, and a damped spring against the textbook's closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "shell/plrfile.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/head_physics.h"
#include "vehicle/hdvehicle.h"

namespace {

class HeadTest : public swtest::VehDataTest {
 protected:
  void SetUp() override {
    VehDataTest::SetUp();
    car.Init("body", 1000, {500, 500, 500});
    headBody.Init("driver_head", 5, {0.1, 0.1, 0.1});
  }
  // The file's text read onto the head body with rest position (0, 1, 0).
  void ReadText(const std::string& text, const char* name = "HEAD.INI") {
    Write(name, text);
    head.Read(&headBody, name, {0, 1, 0}, {0, 0, 0});
  }
  // One evaluation's force on the head from one spring along y (head 1 m up at rest).
  Vec3 Force(double stretch, double velocity = 0) {
    headBody.position = {0, 1 - stretch, 0};
    headBody.velocity = {0, -velocity, 0};
    headBody.force = headBody.torque = Vec3();
    car.force = Vec3();
    head.ApplySpringForces(car, 0);
    EXPECT_EQ(car.force, Vec3());
    return headBody.force;
  }
  PModelBody car, headBody;
  HeadPhysics head;
};

TEST_F(HeadTest, TheFileReadsAsItsKeysSay) {
  struct Row {
    const char* name;
    std::string text;
    int32_t count;
    std::function<void(const HeadPhysics&)> check;
  };
  const Row rows[] = {
      {"MinOri in degrees", "MinOri=(-10,-10,-10)\nMaxPos=(0.1,0.2,0.3)\n", 0,
       [](const HeadPhysics& h) {
         EXPECT_EQ(h.minOrientation, (Vec3{-0.17453292519943295, -0.17453292519943295, -0.17453292519943295}));
         EXPECT_EQ(h.maxPosition, (Vec3{0.1, 0.2, 0.3}));
       }},
      {"spring keys before the first Spring are ignored; after an unknown word they go to the previous one",
       "SpringParams=(1,2)\nSpring=NORMAL\nSpringParams=(400,8)\nSpring=WOBBLY\nSpringCollLen=0.05\n", 1,
       [](const HeadPhysics& h) {
         EXPECT_EQ(h.springs[0].type, HeadSpring::kNormal);
         EXPECT_EQ(h.springs[0].stiffness, 400);
         EXPECT_EQ(h.springs[0].damping, 8);
         EXPECT_EQ(h.springs[0].freeLength, 0.05);
       }},
      {"a fourth spring grows 3 to 6 and keeps the first three",
       "Spring=SLIDING\nSpringDir=(1,0,0)\nSpring=normal\nSpringHead=(0,0.1,0)\nSpring=FREEDAMPING\nSpringParams=(3,4)\n"
       "Spring=NORMAL\n",
       4,
       [](const HeadPhysics& h) {
         EXPECT_EQ(h.capacity, 6);
         EXPECT_EQ(h.springs[0].type, HeadSpring::kSliding);
         EXPECT_EQ(h.springs[0].direction, (Vec3{1, 0, 0}));
         EXPECT_EQ(h.springs[1].headPoint, (Vec3{0, 0.1, 0}));
         EXPECT_EQ(h.springs[2].stiffness, 3);
         EXPECT_EQ(h.springs[3].type, HeadSpring::kNormal);
         EXPECT_EQ(h.springs[3].direction, (Vec3{0, 1, 0}));
       }},
      {"SpringBody is rest position plus the rotated point", "Spring=NORMAL\nSpringBody=(0.5,0,0)\n", 1,
       [](const HeadPhysics& h) { EXPECT_EQ(h.springs[0].bodyPoint, (Vec3{0.5, 1, 0})); }},
      {"a mass or inertia that is not positive is refused", "HeadMass=0\nHeadInertia=(1,-1,1)\nHeadMass=nan\n", 0,
       [](const HeadPhysics& h) {
         EXPECT_EQ(h.headBody->mass, 5);
         EXPECT_EQ(h.headBody->inverseMass, 1.0 / 5);
         EXPECT_EQ(h.headBody->inertia, (Vec3{0.1, 0.1, 0.1}));
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    headBody.Init("driver_head", 5, {0.1, 0.1, 0.1});
    ReadText(r.text);
    EXPECT_EQ(head.count, r.count);
    r.check(head);
    const std::string gz = Gzip("HEAD.INI");
    HeadPhysics packed;
    packed.Read(&headBody, gz.c_str(), {0, 1, 0}, {0, 0, 0});
    ASSERT_EQ(packed.count, head.count);
    for (int32_t i = 0; i < head.count; ++i) EXPECT_EQ(packed.springs[i].stiffness, head.springs[i].stiffness);
  }
  EXPECT_NE(LevelOneFrom("head_physics").find("HeadMass"), std::string::npos);
  // No head body: the file is not opened; a missing file: nothing, no message.
  ReadText("Spring=NORMAL\n");
  head.Read(nullptr, "HEAD.INI", {0, 1, 0}, {0, 0, 0});
  EXPECT_EQ(head.count, 0);
  ClearLog();
  head.Read(&headBody, "MISSING.INI", {0, 1, 0}, {0, 0, 0});
  EXPECT_EQ(head.count, 0);
  EXPECT_EQ(LevelOneFrom("head_physics"), "");
  // At most 64 springs, with one line naming the file.
  std::string many;
  for (int32_t i = 0; i < 70; ++i) many += "Spring=NORMAL\n";
  ReadText(many);
  EXPECT_EQ(head.count, HeadPhysics::kMaxSprings);
  EXPECT_EQ(swtest::CountOccurrences(LevelOneFrom("head_physics"), "HEAD.INI"), 1u);
}

TEST_F(HeadTest, SpringsPushTheHeadOnly) {
  // A NORMAL spring with a 0.05 m free length: no force inside it, and outside only
  // while the force has the sign of the stretch.
  ReadText("Spring=NORMAL\nSpringBody=(0,0,0)\nSpringParams=(100,50)\nSpringCollLen=0.05\n");
  EXPECT_EQ(Force(0.04), Vec3());
  EXPECT_NEAR(Force(0.06).y, 100 * 0.06, 1e-12);
  EXPECT_NEAR(Force(0.06, 0.1).y, 100 * 0.06 + 50 * 0.1, 1e-12);
  EXPECT_EQ(Force(0.06, -0.5), Vec3());  // the damper outpulls the spring
  // SLIDING acts along the car's direction only; FREEDAMPING damps on every axis.
  ReadText("Spring=SLIDING\nSpringDir=(0,1,0)\nSpringBody=(0,0,0)\nSpringParams=(100,0)\n");
  headBody.position = {0.3, 0.9, 0};
  headBody.velocity = Vec3();
  headBody.force = Vec3();
  head.ApplySpringForces(car, 0);
  EXPECT_NEAR(headBody.force.x, 0, 1e-12);
  EXPECT_NEAR(headBody.force.y, 10, 1e-12);
  ReadText("Spring=FREEDAMPING\nSpringParams=(0,2)\n");
  headBody.position = {0, 1, 0};
  headBody.velocity = {1, 0, -3};
  headBody.force = Vec3();
  head.ApplySpringForces(car, 0);
  EXPECT_NEAR(headBody.force.x, -2, 1e-12);
  EXPECT_NEAR(headBody.force.z, 6, 1e-12);
}

TEST_F(HeadTest, TheViewFollowsTheHeadScaledAndClamped) {
  ReadText("MinPos=(-0.05,-0.05,-0.05)\nMaxPos=(0.05,0.05,0.05)\nMinOri=(-10,-10,-10)\nMaxOri=(10,10,10)\n");
  headBody.position = {0.01, 1.2, -0.02};
  headBody.SetOrientation({0.01, 0.5, 0});
  gPlayerFile.headPhysics.value = 1.5f, gPlayerFile.headRotation.value = 2.0f;
  Vec3 o, r;
  head.GetViewOffset(car, &o, &r);
  EXPECT_NEAR(o.x, 0.015, 1e-12);
  EXPECT_NEAR(o.y, 0.05, 1e-12);  // 0.3 clamped
  EXPECT_NEAR(o.z, -0.03, 1e-12);
  const Vec3 e = Mat3::ToEuler(headBody.orientation);
  EXPECT_NEAR(r.x, 0.03 * (e.x / 0.01), 1e-9);
  EXPECT_NEAR(r.y, 0.17453292519943295, 1e-12);  // clamped
  gPlayerFile.headPhysics.value = 0;
  head.GetViewOffset(car, &o, &r);
  EXPECT_EQ(o, Vec3());
  EXPECT_EQ(r, Vec3());
  // Limits in the wrong order clamp to the minimum; no head body: zeros.
  gPlayerFile.headPhysics.value = 1;
  ReadText("MinPos=(0.1,0.1,0.1)\nMaxPos=(-0.1,-0.1,-0.1)\n");
  head.GetViewOffset(car, &o, &r);
  EXPECT_EQ(o, (Vec3{0.1, 0.1, 0.1}));
  head.Read(nullptr, "HEAD.INI", {}, {});
  head.GetViewOffset(car, &o, &r);
  EXPECT_EQ(o, Vec3());
  float fo[3] = {9, 9, 9}, fr[3] = {9, 9, 9};
  gHDVehicle.HeadViewOffset(fo, fr);
  EXPECT_EQ(fo[0], 0.0f);
  EXPECT_EQ(fr[2], 0.0f);
}

// 400 N/m and 8 N s/m on 5 kg, released 0.05 m out, stepped by the library's
// midpoint pair at 1/160 s: within 1 % of x0 of the damped oscillator over 2 s.
TEST_F(HeadTest, ADampedSpringFollowsTheTextbook) {
  ReadText("Spring=NORMAL\nSpringBody=(0,0,0)\nSpringParams=(400,8)\n");
  headBody.position = {0, 1 - 0.05, 0};
  const double k = 400, c = 8, m = 5, x0 = 0.05, h = 1.0 / 160;
  const double w = std::sqrt(k / m), z = c / (2 * std::sqrt(k * m)), wd = w * std::sqrt(1 - z * z);
  double worst = 0;
  for (int32_t n = 1; n <= 320; ++n) {
    headBody.force = headBody.torque = Vec3();
    head.ApplySpringForces(car, 0);
    headBody.Integrate(h / 2);
    headBody.force = headBody.torque = Vec3();
    head.ApplySpringForces(car, 0);
    headBody.Restep(h);
    const double t = n * h;
    const double want = x0 * std::exp(-z * w * t) * (std::cos(wd * t) + z * w / wd * std::sin(wd * t));
    worst = std::fmax(worst, std::fabs((1 - headBody.position.y) - want));
  }
  EXPECT_LT(worst, 0.01 * x0);
}

}  // namespace
