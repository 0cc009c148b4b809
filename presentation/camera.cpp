/*
 * Reads one camera's definition from a file block and, frame by frame, turns it and the followed
 * car's motion into a live position and orientation. Read fills the definition fields, and Track
 * then picks one of three placing methods by type_ and writes the result to curPos_ and curOri_.
 * Definition and live state are kept apart, so a track step can start again from the same numbers.
 * Base copies of the orientation and field of view let temporary turns and zooms be undone. The
 * spline parameter and the restart flag carry over from one Track call to the next.
 */
#include "presentation/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/ascii.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/random.h"
#include "common/rotation.h"
#include "common/trace.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The test is written as a negated <= so that a NaN, for which every comparison is false, fails it
// as well.
bool AllWithin(const float* v, int n, float limit) {
  for (int i = 0; i < n; ++i)
    if (!(std::fabs(v[i]) <= limit)) return false;
  return true;
}

// A key's numbers replace its values only when every one is finite and, except
// for angles, within kCameraMaxMagnitude: otherwise the default stays, so no view,
// projection or listener ever sees a NaN or an infinity (a sum of huge finite
// values overflows to one).
bool ReadFinite(ConfigLine& cl, const char* key, float* dest, int n, float limit = kCameraMaxMagnitude) {
  float v[3] = {};
  const bool got = ReadCameraFloats(cl, key, v, n);
  if (!got) return cl.MatchKey(key);  // matched, yet not readable: the key is used up
  if (AllWithin(v, n, limit)) std::memcpy(dest, v, sizeof(float) * static_cast<size_t>(n));
  else SW_TRACE(1, "Camera::Read: %s out of range, its default kept", key);
  return true;
}

// Leaves `dest` as it was when the line does not hold `key`, so the same string can be offered to
// one key after another.
bool ReadName(ConfigLine& cl, const char* key, std::string& dest) {
  char text[ConfigLine::kLineChars] = {};
  if (!cl.ReadNamePair(key, text, sizeof text, nullptr, 0)) return false;
  dest = text;
  return true;
}

// Row-major 3x3 product a * b. `out` must not be the array of `a` or `b`, since elements are
// written while both are still being read.
void Multiply(const float a[9], const float b[9], float out[9]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

// Row-major matrix times column vector; `out` must be a different array from `v`.
void Apply(const float m[9], const float v[3], float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

}  // namespace

// For example 4.0 becomes 4.0 - 2 pi = -2.283. The clamp catches a remainder that float rounding
// leaves just outside the range.
float WrapPi(float a) {
  if (!std::isfinite(a) || (a >= -kPi && a <= kPi)) return a;
  float r = std::remainder(a, 2.0f * kPi);
  return std::clamp(r, -kPi, kPi);
}

// Type -1 makes Track do nothing until a TYPE key or SetType gives the camera a type. A movement
// rate of 0 holds a camera at the start of its spline.
void Camera::Reset() {
  name_.clear();
  type_ = -1;
  group_.clear();
  for (int k = 0; k < 3; ++k) {
    position_[k] = orientation_[k] = velocity_[k] = activation_[k] = baseOrientation_[k] = 0.0f;
    curPos_[k] = curOri_[k] = 0.0f;
  }
  fov_[0] = baseFov_[0] = 60.0f;
  fov_[1] = baseFov_[1] = 45.0f;
  clip_[0] = 0.5f;
  clip_[1] = 500.0f;
  lod_ = 1.0f;
  mipmapBias_ = 0.0f;
  activationRadius_ = 10.0f;
  restart_ = false;
  spline_.reset();
  movementRate_ = 0.0f;
  speedFactor_ = 1.0f;
  splineParam_ = 0.0f;
  trackingRate_ = 100.0f;
  flags_ = 0;
  swingmanRadius_ = 5.0f;
  special1_.clear();
  special2_.clear();
}

// Reset clears the name too, so SetName has to follow it. A block cut short by the end of the file
// still returns true, with defaults for the keys that were not reached.
bool Camera::Read(DataFile& file, ConfigLine& cl, const char* name) {
  if (!file.IsOpen()) return false;
  Reset();
  SetName(name);
  while (file.ReadLine(cl.line, static_cast<int32_t>(ConfigLine::kLineChars))) {
    const int kind = cl.Normalize();
    if (kind == ConfigLine::kEmpty || kind == ConfigLine::kCommentOnly) continue;
    if (kind == ConfigLine::kEndOfBlock) break;
    if (std::strcmp(cl.line, "{") == 0) continue;  // the block opens
    if (std::strcmp(cl.line, "SPLINEPATH") == 0) {
      if (!spline_) spline_ = std::make_unique<CameraSpline>();
      // A path that cannot be read is dropped whole, and the camera then stands at its POSITION
      // instead.
      if (!spline_->Read(file, cl)) spline_.reset();
      continue;
    }
    if (!std::strchr(cl.line, '=')) break;  // nothing to scan
    cl.IndexKeys();
    ReadKeys(cl);
  }
  return true;
}

// The else-if chain takes at most one key from a line. A number key that matches but is unreadable
// or out of range still ends the chain, so the keys after it are not tried.
void Camera::ReadKeys(ConfigLine& cl) {
  std::string text;
  char quoted[ConfigLine::kLineChars] = {};
  int32_t flags = 0;
  if (ReadName(cl, "TYPE", text)) {
    // Any other text, misspelled names included, makes a type 2 camera.
    type_ = text == "LOCAL" ? 0 : text == "SWINGMAN" ? 1 : 2;
  } else if (ReadName(cl, "GROUP", text)) {
    group_ = text;
  } else if (ReadFinite(cl, "POSITION", position_, 3)) {
  } else if (ReadFinite(cl, "ORIENTATION", orientation_, 3, std::numeric_limits<float>::max())) {
    // ResetTracking goes back to this copy after Rotate or SetPose has changed the orientation.
    std::memcpy(baseOrientation_, orientation_, sizeof orientation_);
  } else if (ReadFinite(cl, "FOV", fov_, 2)) {
    // Zoom multiplies this copy every step; scaling fov_ itself would shrink the view further with
    // each call.
    std::memcpy(baseFov_, fov_, sizeof fov_);
  } else if (ReadFinite(cl, "CLIPPLANES", clip_, 2)) {
  } else if (ReadFinite(cl, "LODMULTIPLIER", &lod_, 1)) {
  } else if (ReadFinite(cl, "MIPMAPBIAS", &mipmapBias_, 1)) {
  } else if (ReadFinite(cl, "ACTIVATIONLOCATION", activation_, 3)) {
  } else if (ReadFinite(cl, "ACTIVATIONRADIUS", &activationRadius_, 1)) {
  } else if (ReadFinite(cl, "TRACKINGRATE", &trackingRate_, 1)) {
  } else if (cl.ReadInts("FLAGS1", &flags)) {
    flags_ = static_cast<uint32_t>(flags);
  } else if (ReadFinite(cl, "MOVEMENTRATE", &movementRate_, 1)) {
  } else if (ReadFinite(cl, "SWINGMANRADIUS", &swingmanRadius_, 1)) {
  } else if (cl.ReadString("SPECIAL1", quoted)) {
    special1_ = quoted;
  } else if (cl.ReadString("SPECIAL2", quoted)) {
    special2_ = quoted;
  }
}

bool Camera::InGroup(const char* group) const { return group && AsciiEqualNoCase(group_.c_str(), group); }
bool Camera::IsNamed(const char* name) const { return name && AsciiEqualNoCase(name_.c_str(), name); }

// Puts the camera at the beginning of its spline and makes the next swingman step snap to its
// target angles. The live pose stays as it was until Track runs.
void Camera::ResetTracking() {
  std::memcpy(orientation_, baseOrientation_, sizeof orientation_);
  splineParam_ = 0.0f;
  restart_ = true;
}

void Camera::GetPosition(float pos[3], float ori[3]) const {
  if (pos) std::memcpy(pos, curPos_, sizeof curPos_);
  if (ori) std::memcpy(ori, curOri_, sizeof curOri_);
}

// Gives the pose as defined or last set, in the car's frame for types 0 and 1, whereas GetPosition
// gives the result of the last Track.
void Camera::GetDefinitionPose(float pos[3], float ori[3]) const {
  if (pos) std::memcpy(pos, position_, sizeof position_);
  if (ori) std::memcpy(ori, orientation_, sizeof orientation_);
}

void Camera::GetVelocity(float vel[3]) const {
  if (vel) std::memcpy(vel, velocity_, sizeof velocity_);
}

void Camera::GetFieldOfView(float* h, float* v) const {
  if (h) *h = fov_[0];
  if (v) *v = fov_[1];
}

void Camera::GetBaseFieldOfView(float* h, float* v) const {
  if (h) *h = baseFov_[0];
  if (v) *v = baseFov_[1];
}

void Camera::GetClipPlanes(float* near_d, float* far_d) const {
  if (near_d) *near_d = clip_[0];
  if (far_d) *far_d = clip_[1];
}

bool Camera::GetActivationLocation(float out[3]) const {
  if (HasNoActivation()) return false;
  if (out) std::memcpy(out, activation_, sizeof activation_);
  return true;
}

// Without set_base the new orientation lasts only until the next ResetTracking.
void Camera::SetPose(const float pos[3], const float ori[3], bool set_base) {
  if (pos) std::memcpy(position_, pos, sizeof position_);
  if (ori) {
    std::memcpy(orientation_, ori, sizeof orientation_);
    if (set_base) std::memcpy(baseOrientation_, ori, sizeof baseOrientation_);
  }
}

// The base field of view is untouched, so a type 2 camera with kZoom replaces these values the
// next time it aims.
void Camera::SetFieldOfView(float h, float v) {
  fov_[0] = h;
  fov_[1] = v;
}

void Camera::SetClipPlanes(const float* near_d, const float* far_d) {
  if (near_d) clip_[0] = *near_d;
  if (far_d) clip_[1] = *far_d;
}

void Camera::SetTrackingRate(float rate) { trackingRate_ = std::clamp(rate, 0.0f, 1.0f); }

void Camera::Shake(float amount, float step) {
  if (!(amount > 0.0f)) return;
  const float d = std::min(amount * step * 0.35f, 0.35f);
  for (float& a : curOri_) a += (SwRand() & 1) ? -d : d;
}

// Turns the defined orientation, not the live one, so the effect shows at the next Track and
// ResetTracking takes it back.
void Camera::Rotate(const float axis[3], float scale, float seconds) {
  if (!axis) return;
  for (int k = 0; k < 3; ++k) orientation_[k] += axis[k] * scale * seconds;
}

// The parameter stops at either end of the path and does not wrap: on a length of 10, a move of 1
// from 9.5 ends at 10. False tells the caller to use its fixed pose.
bool Camera::FollowSpline(float movement, float pos[3], float ori[3]) {
  if (!spline_ || !spline_->IsValid()) return false;
  splineParam_ = std::clamp(splineParam_ + movement, 0.0f, spline_->Length());
  // A NaN passes through std::clamp, and without this it would stay in the parameter for good.
  if (!std::isfinite(splineParam_)) splineParam_ = 0.0f;
  return spline_->Evaluate(splineParam_, pos, ori);
}

// Types 0 and 1 advance by frame_seconds, type 2 by step. The velocity is stored only when the
// camera was really placed.
void Camera::Track(const float target_pos[3], const float target_ori[3], const float target_vel[3],
                   float frame_seconds, float step) {
  if (!target_pos || !target_ori || !target_vel) return;
  switch (type_) {
    case 0: TrackLocal(target_pos, target_ori, frame_seconds); break;
    case 1: TrackSwingman(target_pos, target_ori, frame_seconds); break;
    case 2: TrackWorld(target_pos, target_vel, step); break;
    default: return;
  }
  std::memcpy(velocity_, target_vel, sizeof velocity_);
}

// The eye offset is turned by the same matrix as the view, so the camera's own orientation also
// swings the eye point around the car's origin.
void Camera::TrackLocal(const float pos[3], const float ori[3], float frame_seconds) {
  float eye[3], cam[3];
  if (!FollowSpline(speedFactor_ * movementRate_ * frame_seconds, eye, cam)) {
    std::memcpy(eye, position_, sizeof eye);
    std::memcpy(cam, orientation_, sizeof cam);
  }
  float rot[9];
  // A rate of 0 leaves the car's rotation out: the camera keeps its own heading and only moves
  // along with the car.
  if (trackingRate_ != 0.0f) {
    float car[9], own[9];
    EulerToMatrix(ori, car);
    EulerToMatrix(cam, own);
    Multiply(car, own, rot);
    MatrixToEuler(rot, curOri_);
  } else {
    std::memcpy(curOri_, cam, sizeof curOri_);
    EulerToMatrix(cam, rot);
  }
  float turned[3];
  Apply(rot, eye, turned);
  for (int k = 0; k < 3; ++k) curPos_[k] = pos[k] + turned[k];
}

// The pivot is position_ in the car's frame. The angles ease towards the car's heading plus the
// camera's own, and the camera then backs away from the pivot along its line of sight.
void Camera::TrackSwingman(const float pos[3], const float ori[3], float frame_seconds) {
  // A thousand seconds makes the step larger than the error for ordinary rates, so the cap below
  // turns it into a jump straight to the target.
  const float k = restart_ ? 1000.0f : frame_seconds;
  restart_ = false;
  const float rate = trackingRate_ * 4.0f * kPi;
  for (int i : {1, 0}) {  // yaw, then pitch
    // Wrapping takes the shorter way round: wanted 3.0 and current -3.0 differ by 6.0, which
    // becomes -0.283.
    const float error = WrapPi(orientation_[i] + ori[i] - curOri_[i]);
    float delta = error * rate * k;
    // Caps the step at the error itself, so a long frame or a high rate lands on the target and
    // does not swing past it. At rate 0.5 and 0.02 s the step is about 0.126 of the error.
    if (std::fabs(delta) > std::fabs(error)) delta = error;
    curOri_[i] = WrapPi(curOri_[i] + delta);
  }
  // Roll is not followed, which keeps the horizon level when the car leans.
  curOri_[2] = 0.0f;
  float car[9], offset[3];
  EulerToMatrix(ori, car);
  Apply(car, position_, offset);
  float forward[3], up[3], side[3];
  EulerToAxes(curOri_, forward, up, side);
  const float len = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
  if (len > 0.0f)
    for (float& c : forward) c /= len;
  for (int i = 0; i < 3; ++i) curPos_[i] = pos[i] + offset[i] - forward[i] * swingmanRadius_;
}

// Finds the position first, from the spline or the definition, and only then aims at the car,
// since the line of sight depends on it.
void Camera::TrackWorld(const float pos[3], const float vel[3], float step) {
  bool on_spline = false;
  if (spline_ && spline_->IsValid()) {
    float movement = speedFactor_ * movementRate_ * step;
    const float length = spline_->Length();
    if ((flags_ & kSlowEnd) && length > 0.0f) {
      // u is held at 0.95 so the slow-down never divides by 0.95 - e <= 0.
      const float u = std::min(splineParam_ / length, 0.95f);
      // The slow-down begins at the third spline point from the end. With e = 0.7 and u = 0.825
      // the movement is scaled by 0.525; from u = 0.95 on it stays at 0.05, so the camera still
      // reaches the end.
      const float e = spline_->GetParameter(spline_->GetCount() - 3) / length;
      if (u > e) movement *= 1.0f - (u - e) / (0.95f - e) * 0.95f;
    }
    if (flags_ & kSpeedScaled) movement *= std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
    on_spline = FollowSpline(movement, curPos_, curOri_);
  }
  if (!on_spline) std::memcpy(curPos_, position_, sizeof curPos_);
  // A camera that does not track keeps the spline's or its defined orientation, and the return
  // skips the zoom as well.
  if (trackingRate_ <= 0.0f) {
    if (!on_spline) std::memcpy(curOri_, orientation_, sizeof curOri_);
    return;
  }
  const float dir[3] = {pos[0] - curPos_[0], pos[1] - curPos_[1], pos[2] - curPos_[2]};
  const float d = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // With the car exactly at the camera there is no direction, so the last orientation is kept.
  if (d > 0.0f) {
    // The world's vertical made perpendicular to the line of sight is the up axis.
    const float f1 = dir[1] / d;
    // For dir = (3, 4, 0), d is 5, f1 is 0.8 and up is (-0.48, 0.36, 0), whose dot product with
    // dir is 0.
    const float up[3] = {-f1 * dir[0] / d, 1.0f - f1 * f1, -f1 * dir[2] / d};
    float angles[3];
    if (DirectionToEuler(dir, up, angles)) std::memcpy(curOri_, angles, sizeof curOri_);
  }
  // Full view up to 35 units, half of the base angles at 70, and a tenth from 350 on.
  if (flags_ & kZoom) {
    const float zoom = d > 0.0f ? std::clamp(35.0f / d, 0.1f, 1.0f) : 1.0f;
    fov_[0] = baseFov_[0] * zoom;
    fov_[1] = baseFov_[1] * zoom;
  }
}
