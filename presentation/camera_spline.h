// CameraSpline: the path a camera moves along. Control points (position and
// pitch, yaw, roll) form a Catmull-Rom curve parametrised by arc length; the
// path runs from point 1 to point count - 2, the end points only bend it.
#pragma once
#include <cstdint>
#include <vector>

class DataFile;
class ConfigLine;

// Larger numbers in a camera file (lengths, rates, coordinates) are refused as a
// NaN is: sums of them could overflow to infinity. Angles need only be finite.
constexpr float kCameraMaxMagnitude = 1.0e6f;

struct CameraControlPoint {
  float pos[3] = {};
  float ori[3] = {};  // pitch, yaw, roll (radians)
  float t = 0.0f;     // arc length from point 1 (0 for both end points)
};

class CameraSpline {
 public:
  static constexpr int32_t kMinPoints = 4;
  // A file's "SplinePath" keeps at most this many points.
  static constexpr int32_t kMaxFilePoints = 50;
  // Points a caller may hand to SetPoints: the arc-length estimate costs up to a few
  // hundred samples a segment.
  static constexpr int32_t kMaxPoints = 1024;

  // The "ControlPoint" lines after a "SplinePath" line, up to the spline's "}" line,
  // a line without a key, the end of the file or a 51st point. `cl` is the caller's
  // line buffer. True when at least 4 points were read and the spline was built.
  bool Read(DataFile& file, ConfigLine& cl);
  // Fewer than 4 points, more than kMaxPoints, a coordinate beyond
  // kCameraMaxMagnitude or an angle that is not finite: false, and the spline is
  // left as it was.
  bool SetPoints(const CameraControlPoint* points, int32_t count);
  bool IsValid() const { return !points_.empty(); }
  float Length() const;
  int32_t GetCount() const { return static_cast<int32_t>(points_.size()); }
  float GetParameter(int32_t i) const;
  // Position and orientation at arc length s (point 1 at or below 0, point
  // count - 2 at or beyond the length). False without points.
  bool Evaluate(float s, float pos[3], float ori[3]) const;

 private:
  void Build();

  std::vector<CameraControlPoint> points_;
};

// KEY=(a,b,...) or KEY=a,b,...: true when the key holds `n` numbers (1..6), stored in `out`.
bool ReadCameraFloats(ConfigLine& cl, const char* key, float* out, int n);

// The Catmull-Rom blend of four points at u in [0, 1] (between p1 and p2).
void CatmullRomPoint(const float p0[3], const float p1[3], const float p2[3], const float p3[3], float u,
                     float out[3]);
