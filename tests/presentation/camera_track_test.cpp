// Splines and tracking on plain values, checked against numpy and scipy
// (tests/presentation/camera_reference.py, written from the camera text): cars
// posed on the generated oval's straight and banked turn, in both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/config_line.h"
#include "common/data_file.h"
#include "common/random.h"
#include "common/rotation.h"
#include "presentation/camera.h"
#include "presentation/camera_spline.h"
#include "tests/support/test_support.h"
#include "tools/trackgen/cameras.h"
#include "tools/trackgen/oval.h"

namespace {

struct Pose {
  const char* name;
  float pos[3], ori[3];
};

// Gives four poses in pairs: 0 and 1 on the straight, 2 and 3 in the banked turn, the second of
// each pair facing the other way. The tracking test finds the opposite pose as i ^ 1, so this
// order must stay.
std::vector<Pose> OvalPoses() {
  const oval::Oval o{};
  std::vector<Pose> poses;
  const struct {
    const char* name;
    double s;
  } places[] = {{"straight", 30.0}, {"banked turn", o.Half() + o.Arc() / 2}};
  for (const auto& p : places) {
    for (const double heading : {1.0, -1.0}) {
      oval::V3 dir, right, up;
      o.Frame(p.s, dir, right, up);
      Pose pose{p.name, {}, {}};
      // The car stands 0.5 above the centre line, measured along the track's own up direction, so
      // in the banked turn the offset leans with the surface.
      oval::Put(pose.pos, o.Centre(p.s) + up * 0.5);
      oval::Orientation(dir * heading, up, pose.ori);
      poses.push_back(pose);
    }
  }
  return poses;
}

// Nine significant digits are enough to write a float as decimal text and read the same value
// back, so the reference script works on exactly the numbers used here.
std::string List(const float* v, int n) {
  std::ostringstream out;
  out.precision(9);
  out << "[";
  for (int i = 0; i < n; ++i) out << (i ? "," : "") << v[i];
  out << "]";
  return out.str();
}

// The cases go to the reference script as one JSON list.
class Reference {
 public:
  // The caller passes the inside of a JSON object, and the braces are added here.
  void Add(const std::string& fields) { cases_.push_back("{" + fields + "}"); }
  void Check(const swtest::ScopedTempDir& dir) {
    std::string text = "[";
    for (size_t i = 0; i < cases_.size(); ++i) text += (i ? ",\n" : "") + cases_[i];
    text += "]";
    ASSERT_TRUE(swtest::WriteFile(dir.Join("cases.json"), text));
    // With the variable set, the cases are also written to the path it names, which outlasts the
    // temporary folder and lets the script be run by hand.
    if (const char* keep = std::getenv("SW_CAMERA_CASES")) swtest::WriteFile(keep, text);
    std::string out;
    // Error output is merged into the captured text, so a Python traceback shows up in the failure
    // message. Both the exit code and the summary text are checked.
    const int rc = swtest::RunCommand("/usr/bin/python3 " + swtest::SourceDir() +
                                          "/tests/presentation/camera_reference.py " + dir.Join("cases.json") + " 2>&1",
                                      &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("0 failed"), std::string::npos) << out;
  }

 private:
  std::vector<std::string> cases_;
};

// A camera from one block of file text.
void ReadCamera(Camera& c, const swtest::ScopedTempDir& dir, const std::string& keys) {
  // The block is read straight from the top of the file, without a manager. A failed ASSERT leaves
  // this helper only, and the caller would go on with an incomplete camera.
  ASSERT_TRUE(swtest::WriteFile(dir.Join("one.cam"), keys));
  DataFile f;
  ASSERT_TRUE(f.OpenRead("one.cam", true));
  ConfigLine cl;
  ASSERT_TRUE(c.Read(f, cl, "T"));
}

// Builds a control point from its position and, optionally, its angles, which default to 0 as they
// do for a file's point with three numbers.
CameraControlPoint Point(float x, float y, float z, float p = 0, float yaw = 0, float r = 0) {
  CameraControlPoint c;
  c.pos[0] = x, c.pos[1] = y, c.pos[2] = z;
  c.ori[0] = p, c.ori[1] = yaw, c.ori[2] = r;
  return c;
}

// The tests use cameras and splines of their own, so only the working folder is prepared and no
// manager is reset.
class CameraTrackTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.Enter(); }
  swtest::ScopedTempDir dir;
};

// Collects the spline's own parameters and samples as JSON text and lets the script judge them.
// The points are unevenly spaced and turn about several axes, so equal steps or a single angle
// would not hide an error.
TEST_F(CameraTrackTest, SplineAgainstNumpyAndScipy) {
  const std::vector<CameraControlPoint> pts = {Point(-5, 0, -8, 0, 0, 0),      Point(0, 1, 0, 0.1f, 0.2f, 0),
                                               Point(12, 3, 4, 0.3f, 0.9f, 0.1f), Point(20, 2, 15, -0.2f, 1.6f, 0.2f),
                                               Point(22, 0, 30, 0.2f, 3.0f, -0.1f), Point(30, 1, 45, 0.25f, 3.02f, -0.1f),
                                               Point(40, 0, 50)};
  CameraSpline s;
  ASSERT_TRUE(s.SetPoints(pts.data(), static_cast<int32_t>(pts.size())));
  std::string points = "[", t = "[", samples = "[";
  for (size_t i = 0; i < pts.size(); ++i) {
    float row[6] = {pts[i].pos[0], pts[i].pos[1], pts[i].pos[2], pts[i].ori[0], pts[i].ori[1], pts[i].ori[2]};
    const float ti = s.GetParameter(static_cast<int32_t>(i));
    points += (i ? "," : "") + List(row, 6);
    // List puts brackets around even a single number. The substr drops the first and last
    // character, so "[5]" becomes "5" and fits into the enclosing list.
    t += (i ? "," : "") + List(&ti, 1).substr(1, List(&ti, 1).size() - 2);
  }
  const float length = s.Length();
  // Steps of a fortieth of the length, from -2 to 42, start 5 percent before the spline and end 5
  // percent after it. That covers the held ends as well as the inside.
  for (int k = -2; k <= 42; ++k) {
    const float at = length * static_cast<float>(k) / 40.0f;
    float pos[3], ori[3];
    ASSERT_TRUE(s.Evaluate(at, pos, ori));
    samples += std::string(k > -2 ? "," : "") + "[" + List(&at, 1).substr(1, List(&at, 1).size() - 2) + "," +
               List(pos, 3) + "," + List(ori, 3) + "]";
  }
  Reference ref;
  // The three lists were opened with a bracket above and are closed here, so leaving one out would
  // break the JSON.
  ref.Add("\"name\":\"seven points\",\"kind\":\"spline\",\"points\":" + points + "],\"t\":" + t + "],\"samples\":" +
          samples + "]");
  ref.Check(dir);
}

TEST_F(CameraTrackTest, SplineEdgeCases) {
  // Four points: one segment from the second to the third, held exactly beyond it.
  const CameraControlPoint four[] = {Point(0, 0, 0), Point(1, 2, 3, 0.1f, 0.2f, 0.3f), Point(4, 2, 3, 0.4f, 0.5f, 0.6f),
                                     Point(9, 9, 9)};
  CameraSpline s;
  ASSERT_TRUE(s.SetPoints(four, 4));
  // The parameter runs from 0 at point 1 to the full length at the last point but one. The outer
  // points only shape the curve and report 0, as does index 4, which is past the end.
  EXPECT_EQ(s.GetParameter(0), 0.0f);
  EXPECT_EQ(s.GetParameter(1), 0.0f);
  EXPECT_EQ(s.GetParameter(2), s.Length());
  EXPECT_EQ(s.GetParameter(3), 0.0f);
  EXPECT_EQ(s.GetParameter(4), 0.0f);
  // Points 1 and 2 are 3 apart in a straight line, and the outer points bend the curve, so it must
  // be longer than that.
  EXPECT_GT(s.Length(), 3.0f);
  // Beyond either end the pose is exactly that of the nearest inner point, so the comparison needs
  // no tolerance. A NaN parameter is treated like the start.
  const struct {
    float s;
    const CameraControlPoint* want;
  } held[] = {{-1.0f, &four[1]}, {0.0f, &four[1]}, {s.Length(), &four[2]}, {s.Length() + 1.0f, &four[2]},
              {std::nanf(""), &four[1]}};
  for (const auto& h : held) {
    float pos[3], ori[3];
    ASSERT_TRUE(s.Evaluate(h.s, pos, ori));
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(pos[k], h.want->pos[k]) << h.s;
      EXPECT_EQ(ori[k], h.want->ori[k]) << h.s;
    }
  }
  EXPECT_FALSE(s.SetPoints(four, 3));
  EXPECT_EQ(s.GetCount(), 4);  // a refused set leaves the spline as it was
  // SetPoints takes more than a file's 50 (the grid walk passes 53).
  std::vector<CameraControlPoint> many;
  // The points are 1 apart, and the curve runs from point 1 to point 51, which gives the length of
  // 50 checked below.
  for (int i = 0; i < 53; ++i) many.push_back(Point(static_cast<float>(i), 0, 0));
  ASSERT_TRUE(s.SetPoints(many.data(), 53));
  EXPECT_EQ(s.GetCount(), 53);
  EXPECT_NEAR(s.Length(), 50.0f, 1e-3f);
  // A file: three numbers give orientation 0; a 51st point and beyond are not kept;
  // a point holding a NaN is skipped.
  std::string text = "tvkCam=A\n{\nSplinePath\n{\nControlPoint=(nan,0,0)\nControlPoint=0,0,0,0.5,0.5,0.5\n";
  // With the NaN point skipped, the points at x = 0 to 59 are readable, and the first 50 of them,
  // up to x = 49, are kept. The curve then runs from x = 1 to x = 48, hence the length of 47 at
  // the end.
  for (int i = 1; i < 60; ++i) text += "ControlPoint=(" + std::to_string(i) + ",0,0)\n";
  text += "}\n}\n";
  Camera c;
  ReadCamera(c, dir, text);
  ASSERT_NE(c.GetSpline(), nullptr);
  EXPECT_EQ(c.GetSpline()->GetCount(), 50);
  float pos[3], ori[3];
  // If the skipped NaN point had taken a place in the list, the start would be the point at 0 with
  // angles of 0.5.
  ASSERT_TRUE(c.GetSpline()->Evaluate(0.0f, pos, ori));  // point 1: (1, 0, 0), three numbers
  EXPECT_EQ(pos[0], 1.0f);
  EXPECT_EQ(ori[0], 0.0f);
  EXPECT_EQ(ori[1], 0.0f);
  EXPECT_EQ(ori[2], 0.0f);
  EXPECT_NEAR(c.GetSpline()->Length(), 47.0f, 1e-3f);
}

// Orientations 0.4 rad apart blend by the short-weight rule; unnormalised, the
// matrix is no rotation and the angles drift by about 0.01 rad.
TEST_F(CameraTrackTest, SplineOrientationIsARotation) {
  const CameraControlPoint pts[] = {Point(0, 0, 0), Point(0, 0, 1, 0.0f, 0.0f, 0.0f), Point(0, 0, 2, 0.0f, 0.4f, 0.0f),
                                    Point(0, 0, 3)};
  CameraSpline s;
  ASSERT_TRUE(s.SetPoints(pts, 4));
  float pos[3], ori[3];
  // Halfway along the segment both inner orientations count alike, so the yaw must be half of 0.4.
  ASSERT_TRUE(s.Evaluate(s.Length() * 0.5f, pos, ori));
  EXPECT_NEAR(ori[1], 0.2f, 1e-4f);
}

// For each of the four poses this records two Local cases, two Swingman frames and one World case,
// then has the script check the 20 cases in a single run.
TEST_F(CameraTrackTest, TrackingAgainstNumpyOnTheOval) {
  Reference ref;
  const std::vector<Pose> poses = OvalPoses();
  const float vel[3] = {0, 0, 40};
  for (size_t i = 0; i < poses.size(); ++i) {
    const Pose& p = poses[i];
    const std::string car = "\"car\":" + List(p.pos, 3) + ",\"car_ori\":" + List(p.ori, 3);
    const std::string tag = std::string(p.name) + " " + std::to_string(i);
    // The rate stays text because it goes both into the camera file and into the case name. Its
    // first character selects the script's "local_fixed" rule for rate 0.
    for (const char* rate : {"100", "0"}) {
      Camera c;
      ReadCamera(c, dir, std::string("tvkCam=T\n{\nType=Local\nPosition=(0.3,1.1,-0.4)\nOrientation=(0.05,0.1,0.02)\n"
                                     "TrackingRate=") + rate + "\n}\n");
      c.Track(p.pos, p.ori, vel, 0.01f, 0.01f);
      float eye[3], cam[3], pos[3], ori[3];
      // The definition is read back from the camera, so the reference gets the floats the camera
      // really uses and not the decimal text of the file.
      c.GetDefinitionPose(eye, cam);
      c.GetPosition(pos, ori);
      ref.Add("\"name\":\"local " + tag + " rate " + rate + "\",\"kind\":\"" +
              (rate[0] == '0' ? "local_fixed" : "local") + "\"," + car + ",\"eye\":" + List(eye, 3) +
              ",\"cam_ori\":" + List(cam, 3) + ",\"pos\":" + List(pos, 3) + ",\"ori\":" + List(ori, 3));
    }
    {
      Camera c;
      ReadCamera(c, dir,
                 "tvkCam=T\n{\nType=Swingman\nPosition=(0,0.8,0.2)\nOrientation=(-0.3,2.9,0)\nTrackingRate=0.4\n"
                 "SwingmanRadius=5.5\n}\n");
      // After a reset the first Track call goes straight to its target, which is the snap case.
      // The second call, without a reset, approaches by the tracking rate.
      c.ResetTracking();
      float eye[3], cam[3], before[3] = {0, 0, 0}, pos[3], ori[3];
      c.GetDefinitionPose(eye, cam);
      for (const bool snap : {true, false}) {
        // The later frame follows the car turned round and a little more: the yaw
        // error is beyond pi and wraps (exactly pi would be either end).
        Pose target = snap ? p : poses[i ^ 1];
        if (!snap) target.ori[1] += 0.3f;
        c.Track(target.pos, target.ori, vel, 0.01f, 0.01f);
        c.GetPosition(pos, ori);
        ref.Add("\"name\":\"swingman " + tag + (snap ? " snap" : " later") + "\",\"kind\":\"swingman\",\"car\":" +
                List(target.pos, 3) + ",\"car_ori\":" + List(target.ori, 3) + ",\"eye\":" + List(eye, 3) +
                ",\"cam_ori\":" + List(cam, 3) + ",\"rate\":0.4,\"dt\":0.01,\"radius\":5.5,\"snap\":" +
                (snap ? "true" : "false") + ",\"before\":" + List(before, 3) + ",\"pos\":" + List(pos, 3) +
                ",\"ori\":" + List(ori, 3));
        // The orientation reached in this frame is the starting point of the next, and the script
        // needs it to work out the gradual turn.
        std::copy(ori, ori + 3, before);
      }
    }
    {
      Camera c;
      // Flags1=1 turns on the zoom, so the resulting field of view is sent along with the unzoomed
      // 70,50 for comparison.
      ReadCamera(c, dir, "tvkCam=T\n{\nType=World\nPosition=(140,6,-20)\nFOV=70,50\nFlags1=1\nTrackingRate=1\n}\n");
      c.Track(p.pos, p.ori, vel, 0.01f, 0.01f);
      float pos[3], ori[3], fov[2];
      c.GetPosition(pos, ori);
      c.GetFieldOfView(&fov[0], &fov[1]);
      const float base[2] = {70, 50};
      ref.Add("\"name\":\"world " + tag + "\",\"kind\":\"world\"," + car + ",\"eye\":[0,0,0],\"cam_ori\":[0,0,0]" +
              ",\"pos\":" + List(pos, 3) + ",\"ori\":" + List(ori, 3) + ",\"fov\":" + List(fov, 2) +
              ",\"base_fov\":" + List(base, 2) + ",\"zoom\":true");
    }
  }
  ref.Check(dir);
}

TEST_F(CameraTrackTest, ZoomAndTypesThatDoNotMove) {
  Camera c;
  ReadCamera(c, dir, "tvkCam=T\n{\nType=World\nPosition=(0,0,0)\nFOV=70,50\nFlags1=1\n}\n");
  const float ori[3] = {0, 0, 0}, vel[3] = {0, 0, 0};
  // The view stays at 70,50 up to a distance of 35 and then shrinks as 35 / d: at 70 it is halved
  // to 35,25. It does not fall below a tenth of the base: at 700 the ratio would give 3.5, but 7
  // is expected, and 7000 gives the same.
  const struct {
    float d, h, v;
  } zooms[] = {{10, 70, 50}, {35, 70, 50}, {70, 35, 25}, {700, 7, 5}, {7000, 7, 5}};
  for (const auto& z : zooms) {
    // The camera stands at the origin, so a car on the z axis is exactly z.d away.
    const float at[3] = {0, 0, -z.d};
    c.Track(at, ori, vel, 0.01f, 0.01f);
    float h, v;
    c.GetFieldOfView(&h, &v);
    EXPECT_FLOAT_EQ(h, z.h) << z.d;
    EXPECT_FLOAT_EQ(v, z.v) << z.d;
  }
  Camera none;  // no Type: never moved
  ReadCamera(none, dir, "tvkCam=T\n{\nPosition=(1,2,3)\n}\n");
  const float at[3] = {50, 0, 0};
  none.Track(at, ori, vel, 0.01f, 0.01f);
  float pos[3], o[3];
  none.GetPosition(pos, o);
  // Track leaves a camera without a type alone: the position is still 0 and not the 1 from its
  // definition.
  EXPECT_EQ(pos[0], 0.0f);
  // The check here is that the call returns at all with a null position.
  c.Track(nullptr, ori, vel, 0.01f, 0.01f);  // a missing argument: nothing
}

// Spline advance: type 0 by rate x frame seconds; type 2 by rate x step, times the
// target's speed with flag 2, slowed past the third point from the end with flag 16.
TEST_F(CameraTrackTest, SplineAdvance) {
  std::string path = "SplinePath\n{\n";
  // Six points at z = 0 to 50 make a curve from point 1 to point 4, that is from 10 to 40, which
  // gives the length of 30 the cases count on.
  for (int i = 0; i < 6; ++i) path += "ControlPoint=(0,0," + std::to_string(i * 10) + ")\n";
  path += "}\n";
  const float car[3] = {50, 0, 0}, ori[3] = {0, 0, 0}, vel[3] = {3, 0, 4};  // speed 5
  // Frame seconds and step differ on purpose, so using the wrong one shows: at rate 2, type 0
  // moves 2 x 0.5 = 1 and type 2 moves 2 x 0.25 = 0.5. With flag 2 the target's speed of 5 makes
  // that 2.5. In the slow-down row the factor comes to about 0.44, so 25 advances to about 25.22.
  const struct {
    const char* keys;
    float start;  // spline parameter before the frame
    float frame_s, step, want;
  } cases[] = {
      {"Type=Local\nMovementRate=2\n", 0, 0.5f, 0.25f, 1.0f},
      {"Type=World\nMovementRate=2\n", 0, 0.5f, 0.25f, 0.5f},
      {"Type=World\nMovementRate=2\nFlags1=2\n", 0, 0.5f, 0.25f, 2.5f},
      // length 30, e = 20 / 30; at u = 25 / 30 the movement is x (1 - (u - e) / (0.95 - e) x 0.95)
      {"Type=World\nMovementRate=2\nFlags1=16\n", 25, 0.5f, 0.25f,
       25 + 0.5f * (1 - (25.0f / 30 - 20.0f / 30) / (0.95f - 20.0f / 30) * 0.95f)},
      {"Type=World\nMovementRate=2\nFlags1=16\n", 10, 0.5f, 0.25f, 10.5f},  // before e: full speed
      {"Type=World\nMovementRate=-2\n", 0, 0.5f, 0.25f, 0.0f},              // held at the start
      {"Type=World\nMovementRate=1000\n", 0, 0.5f, 0.25f, 30.0f},           // held at the end
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.keys);
    Camera c;
    ReadCamera(c, dir, std::string("tvkCam=T\n{\n") + k.keys + path + "}\n");
    ASSERT_NE(c.GetSpline(), nullptr);
    ASSERT_NEAR(c.GetSpline()->Length(), 30.0f, 1e-4f);
    // Reach the start parameter with a movement of its own first (u = 0: no slow-down).
    if (k.start > 0) {
      // This rate times the step of 0.25 is the wanted start, so one Track call gets there. The
      // file's rate of 2 is put back before the measured frame.
      c.SetMovementRate(k.start / 0.25f);
      c.Track(car, ori, vel, 0.0f, 0.25f);
      ASSERT_NEAR(c.GetSplineParameter(), k.start, 1e-4f);
      c.SetMovementRate(2.0f);
    }
    c.Track(car, ori, vel, k.frame_s, k.step);
    EXPECT_NEAR(c.GetSplineParameter(), k.want, 1e-4f);
  }
}

TEST_F(CameraTrackTest, ShakeRotateAndReset) {
  Camera c;
  // With TrackingRate=0 the camera does not turn towards the car, so each Track call restores the
  // file's angles and the shake can be measured from them.
  ReadCamera(c, dir, "tvkCam=T\n{\nType=World\nOrientation=(0.1,0.2,0.3)\nTrackingRate=0\n}\n");
  const float car[3] = {0, 0, 0}, ori[3] = {0, 0, 0}, vel[3] = {0, 0, 0};
  // The offset is 0.35 x amount x step, so 1.0 and 0.5 give 0.175. An amount of 10 counts no more
  // than 1, and zero or a negative amount gives no shake.
  const struct {
    float amount, step, d;
  } shakes[] = {{1.0f, 0.5f, 0.175f}, {0.1f, 0.5f, 0.0175f}, {10.0f, 1.0f, 0.35f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}};
  for (const auto& s : shakes) {
    c.Track(car, ori, vel, 0.01f, 0.01f);  // back to (0.1, 0.2, 0.3)
    // The generator is seeded, three draws are noted, and the same seed is set again, so Shake
    // sees the same numbers. It uses one draw per axis in order, and an odd draw makes the offset
    // negative.
    SwSrand(7);
    int32_t draws[3];
    for (int32_t& d : draws) d = SwRand();
    SwSrand(7);
    c.Shake(s.amount, s.step);
    float pos[3], got[3];
    c.GetPosition(pos, got);
    const float base[3] = {0.1f, 0.2f, 0.3f};
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(got[k], base[k] + ((draws[k] & 1) ? -s.d : s.d)) << s.amount;
  }
  const float axis[3] = {1, -1, 0};
  // Rotate changes the definition by axis x rate x time: 2 x 0.5 = 1 is added to the first angle
  // and taken from the second, and the third stays as it was.
  c.Rotate(axis, 2.0f, 0.5f);
  float pos[3], o[3];
  c.GetDefinitionPose(pos, o);
  EXPECT_FLOAT_EQ(o[0], 1.1f);
  EXPECT_FLOAT_EQ(o[1], -0.8f);
  EXPECT_FLOAT_EQ(o[2], 0.3f);
  // ResetTracking brings back the angles read from the file, undoing Rotate, and also marks
  // tracking as restarting with the spline parameter at 0.
  c.ResetTracking();
  c.GetDefinitionPose(pos, o);
  EXPECT_FLOAT_EQ(o[0], 0.1f);
  EXPECT_TRUE(c.TrackingRestart());
  EXPECT_EQ(c.GetSplineParameter(), 0.0f);
}

// Angles from a file far outside [-pi, pi] wrap by a remainder, in one step.
TEST_F(CameraTrackTest, HugeAnglesWrapWithoutLooping) {
  Camera c;
  // At 1e30 a float's neighbours are far more than 2 pi apart, so subtracting 2 pi repeatedly
  // would not change the value and such a loop would not end.
  ReadCamera(c, dir, "tvkCam=T\n{\nType=Swingman\nOrientation=(1e30,-1e30,0)\n}\n");
  const float car[3] = {0, 0, 0}, ori[3] = {0, 0, 0}, vel[3] = {0, 0, 0};
  c.ResetTracking();
  c.Track(car, ori, vel, 0.01f, 0.01f);
  float pos[3], o[3];
  c.GetPosition(pos, o);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(std::isfinite(pos[k]));
    // The bound is pi as a float, so an angle wrapped to exactly that value still passes.
    EXPECT_LE(std::fabs(o[k]), 3.1415927f);
  }
  // One turn is removed or added as needed: 7 becomes about 0.717 and -4 about 2.283. A value
  // already in range comes back unchanged.
  EXPECT_FLOAT_EQ(WrapPi(7.0f), 7.0f - 2 * 3.14159265f);
  EXPECT_FLOAT_EQ(WrapPi(-4.0f), -4.0f + 2 * 3.14159265f);
  EXPECT_EQ(WrapPi(1.0f), 1.0f);
}

// A spline whose points coincide has length 0: it stays at point 1, with no 0 / 0.
TEST_F(CameraTrackTest, ZeroLengthSplineStaysAtPointOne) {
  Camera c;
  // Flags1=18 combines 2 and 16, the speed factor and the slow-down near the end. The slow-down
  // depends on the parameter divided by the length, which would be 0 / 0 here.
  ReadCamera(c, dir,
             "tvkCam=T\n{\nType=World\nMovementRate=1\nFlags1=18\nSplinePath\n{\nControlPoint=(1,2,3)\n"
             "ControlPoint=(1,2,3,0.1,0,0)\nControlPoint=(1,2,3,0.2,0,0)\nControlPoint=(1,2,3)\n}\n}\n");
  ASSERT_NE(c.GetSpline(), nullptr);
  EXPECT_EQ(c.GetSpline()->Length(), 0.0f);
  const float car[3] = {10, 2, 3}, ori[3] = {0, 0, 0}, vel[3] = {5, 0, 0};
  // The car's speed of 5 would advance the parameter by 1 x 0.1 x 5 = 0.5, but with a length of 0
  // it has to be held at 0.
  c.Track(car, ori, vel, 0.1f, 0.1f);
  float pos[3], o[3];
  c.GetPosition(pos, o);
  EXPECT_EQ(pos[0], 1.0f);
  EXPECT_EQ(pos[1], 2.0f);
  EXPECT_EQ(pos[2], 3.0f);
  EXPECT_EQ(c.GetSplineParameter(), 0.0f);
}

}  // namespace
