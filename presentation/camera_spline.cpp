/*
 * Turns a short list of control points into a smooth camera path that can be sampled by distance
 * travelled. Read gathers points from an open config file and passes them to SetPoints, which
 * checks the whole list before it replaces the stored one and has Build measure it. Build writes a
 * running distance into each point's t, and Length, GetParameter and Evaluate work from those
 * values. Since SetPoints is the one place that fills points_, a list that is not empty has been
 * measured, and a refused list leaves the former path in use.
 */
#include "presentation/camera_spline.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/config_line.h"
#include "common/data_file.h"
#include "common/rotation.h"
#include "common/trace.h"

namespace {

bool Finite(const CameraControlPoint& p) {
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(p.pos[k]) <= kCameraMaxMagnitude) || !std::isfinite(p.ori[k])) return false;
  return true;
}

float Distance(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

bool ReadCameraFloats(ConfigLine& cl, const char* key, float* out, int n) {
  if (n < 1 || n > 6) return false;
  // Values are gathered in v and copied at the end, so a key that does not match or holds the
  // wrong count leaves out untouched.
  float v[6] = {};
  float* d[6] = {};
  for (int i = 0; i < n; ++i) d[i] = &v[i];
  bool got = cl.ReadFloats(key, d[0], d[1], d[2], d[3], d[4], d[5]);
  // All six conversions are attempted whatever n is, so a line with six numbers gives 6 and fails
  // for n = 3 instead of passing with half its values.
  if (!got && n > 1 && cl.MatchKey(key)) {
    // Without parentheses: exactly n numbers between commas.
    got = std::sscanf(cl.value, "%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == n;
  }
  if (got) std::memcpy(out, v, sizeof(float) * static_cast<size_t>(n));
  return got;
}

void CatmullRomPoint(const float p0[3], const float p1[3], const float p2[3], const float p3[3], float u,
                     float out[3]) {
  const float u2 = u * u, u3 = u2 * u;
  // At u = 0.5 these are -0.125, 1.125 and -0.125, so after halving the result is 9/16 of p1 and
  // of p2 less 1/16 of p0 and of p3; at u = 1 they are 0, 2 and 0, which gives p2.
  const float a = 2 * u2 - u3 - u, c = u + 4 * u2 - 3 * u3, d = u3 - u2;
  // The four weights add up to 2, so the blend is p1 plus the others' offsets from
  // it: coincident points give exactly p1 (a path of length 0), as does u = 0.
  for (int k = 0; k < 3; ++k) out[k] = p1[k] + 0.5f * ((p0[k] - p1[k]) * a + (p2[k] - p1[k]) * c + (p3[k] - p1[k]) * d);
}

bool CameraSpline::Read(DataFile& file, ConfigLine& cl) {
  std::vector<CameraControlPoint> read;
  while (file.ReadLine(cl.line, static_cast<int32_t>(ConfigLine::kLineChars))) {
    const int kind = cl.Normalize();
    if (kind == ConfigLine::kEmpty || kind == ConfigLine::kCommentOnly) continue;
    if (kind == ConfigLine::kEndOfBlock) break;
    if (std::strcmp(cl.line, "{") == 0) continue;  // the spline's own block opens
    if (!std::strchr(cl.line, '=')) break;          // nothing to scan
    if (!cl.MatchKey("CONTROLPOINT")) continue;
    if (static_cast<int32_t>(read.size()) == kMaxFilePoints) {
      SW_TRACE(1, "CameraSpline::Read: more than %d control points, the rest ignored", kMaxFilePoints);
      break;
    }
    CameraControlPoint p;
    float v[6] = {};
    if (ReadCameraFloats(cl, "CONTROLPOINT", v, 6)) {
      std::memcpy(p.pos, v, sizeof p.pos);
      std::memcpy(p.ori, v + 3, sizeof p.ori);
    } else if (ReadCameraFloats(cl, "CONTROLPOINT", v, 3)) {
      std::memcpy(p.pos, v, sizeof p.pos);
    } else {
      continue;
    }
    if (!Finite(p)) {
      SW_TRACE(1, "CameraSpline::Read: a control point out of range skipped");
      continue;
    }
    read.push_back(p);
  }
  return SetPoints(read.data(), static_cast<int32_t>(read.size()));
}

bool CameraSpline::SetPoints(const CameraControlPoint* points, int32_t count) {
  if (!points || count < kMinPoints || count > kMaxPoints) return false;
  for (int32_t i = 0; i < count; ++i)
    if (!Finite(points[i])) return false;
  points_.assign(points, points + count);
  Build();
  return true;
}

void CameraSpline::Build() {
  const int32_t n = GetCount();
  // Provisional uniform parameters shape the curve whose segments are measured; with
  // uniform spacing every segment is the blend over u in [0, 1].
  std::vector<float> length(static_cast<size_t>(n), 0.0f);
  for (int32_t i = 1; i <= n - 3; ++i) {
    const float* p0 = points_[static_cast<size_t>(i - 1)].pos;
    const float* p1 = points_[static_cast<size_t>(i)].pos;
    const float* p2 = points_[static_cast<size_t>(i + 1)].pos;
    const float* p3 = points_[static_cast<size_t>(i + 2)].pos;
    float previous = Distance(p1, p2);
    float estimate = previous;
    // The sample count doubles from 10 until two estimates differ by under 5 percent, or until a
    // pass with 320 has been made. Coincident points end by the second rule, because 0 < 0 never
    // holds.
    for (int32_t g = 10;; g *= 2) {
      estimate = 0.0f;
      float last[3];
      CatmullRomPoint(p0, p1, p2, p3, 0.0f, last);
      for (int32_t k = 1; k <= g; ++k) {
        float at[3];
        CatmullRomPoint(p0, p1, p2, p3, static_cast<float>(k) / static_cast<float>(g), at);
        estimate += Distance(last, at);
        std::memcpy(last, at, sizeof last);
      }
      if (std::fabs(estimate - previous) < 0.05f * estimate || g > 200) break;
      previous = estimate;
    }
    length[static_cast<size_t>(i)] = estimate;
  }
  points_[0].t = 0.0f;
  points_[1].t = 0.0f;
  // With five points and segments of 5 and 7 the t values become 0, 0, 5, 12, 0, and Length reads
  // the 12.
  for (int32_t i = 1; i <= n - 3; ++i)
    points_[static_cast<size_t>(i + 1)].t = points_[static_cast<size_t>(i)].t + length[static_cast<size_t>(i)];
  points_[static_cast<size_t>(n - 1)].t = 0.0f;
}

float CameraSpline::Length() const {
  return points_.size() < static_cast<size_t>(kMinPoints) ? 0.0f : points_[points_.size() - 2].t;
}

float CameraSpline::GetParameter(int32_t i) const {
  return i < 0 || i >= GetCount() ? 0.0f : points_[static_cast<size_t>(i)].t;
}

bool CameraSpline::Evaluate(float s, float pos[3], float ori[3]) const {
  if (!IsValid() || !pos || !ori) return false;
  const int32_t n = GetCount();
  const CameraControlPoint* hold = nullptr;
  if (s <= 0.0f) hold = &points_[1];
  else if (s >= Length()) hold = &points_[static_cast<size_t>(n - 2)];
  int32_t seg = 0;
  for (int32_t i = 1; !hold && i <= n - 3; ++i) {
    // A segment of zero length cannot pass this half-open test, so the division by b.t - a.t below
    // has a divisor above zero. With points 1 to 3 at 0, 5 and 12, s = 8 picks segment 2 and u =
    // 3/7.
    if (points_[static_cast<size_t>(i)].t <= s && s < points_[static_cast<size_t>(i + 1)].t) {
      seg = i;
      break;
    }
  }
  if (!hold && seg == 0) hold = &points_[1];  // s is not a number
  if (hold) {
    std::memcpy(pos, hold->pos, sizeof hold->pos);
    std::memcpy(ori, hold->ori, sizeof hold->ori);
    return true;
  }
  const CameraControlPoint& a = points_[static_cast<size_t>(seg)];
  const CameraControlPoint& b = points_[static_cast<size_t>(seg + 1)];
  const float u = (s - a.t) / (b.t - a.t);
  CatmullRomPoint(points_[static_cast<size_t>(seg - 1)].pos, a.pos, b.pos, points_[static_cast<size_t>(seg + 2)].pos, u,
                  pos);
  EulerSlerp(a.ori, b.ori, u, ori);
  return true;
}
