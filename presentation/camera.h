// Camera: one named definition from a camera file ("Cams.cam" or a track's
// ".CAM") and its live state: where it stands now, where it looks, its field of
// view and the velocity of what it follows. Track places it by its type:
//   0 "Local"    fixed to the car (eye point in the car's frame)
//   1 "Swingman" orbiting the car
//   2 any other  placed in the world, looking at the car (trackside)
// A camera without a Type (-1) is listed but never moved.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "presentation/camera_spline.h"

class DataFile;
class ConfigLine;

class Camera {
 public:
  static constexpr uint32_t kZoom = 1;
  static constexpr uint32_t kSpeedScaled = 2;
  static constexpr uint32_t kShake = 4;
  static constexpr uint32_t kNoActivation = 8;
  static constexpr uint32_t kSlowEnd = 16;

  Camera() { Reset(); }
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Resets to the defaults and takes `name`, then reads the block's key lines
  // through `cl` up to its "}" line, a line without a key or the end of the file.
  // False only when the file is not open.
  bool Read(DataFile& file, ConfigLine& cl, const char* name);
  void ResetTracking();
  // Places the camera after its target; nothing for type -1 or a missing argument.
  void Track(const float target_pos[3], const float target_ori[3], const float target_vel[3], float frame_seconds,
             float step);
  void Shake(float amount, float step);
  void Rotate(const float axis[3], float scale, float seconds);

  const char* GetName() const { return name_.c_str(); }
  int32_t GetType() const { return type_; }
  const char* GetGroup() const { return group_.c_str(); }
  bool InGroup(const char* group) const;
  bool IsNamed(const char* name) const;
  // Current position and orientation.
  void GetPosition(float pos[3], float ori[3]) const;
  void GetDefinitionPose(float pos[3], float ori[3]) const;
  void GetVelocity(float vel[3]) const;
  void GetFieldOfView(float* h, float* v) const;
  void GetBaseFieldOfView(float* h, float* v) const;
  void GetClipPlanes(float* near_d, float* far_d) const;
  float GetLODMultiplier() const { return lod_; }
  float GetMipmapBias() const { return mipmapBias_; }
  // False (and nothing written) for a camera with flag 8.
  bool GetActivationLocation(float out[3]) const;
  float GetActivationRadius() const { return activationRadius_; }
  float GetSwingmanRadius() const { return swingmanRadius_; }
  bool ShakesNearCars() const { return (flags_ & kShake) != 0; }
  bool HasNoActivation() const { return (flags_ & kNoActivation) != 0; }
  float GetMovementRate() const { return movementRate_; }
  float GetTrackingRate() const { return trackingRate_; }
  uint32_t GetFlags() const { return flags_; }
  float GetSplineParameter() const { return splineParam_; }
  bool TrackingRestart() const { return restart_; }
  const char* GetSpecial1() const { return special1_.c_str(); }
  const char* GetSpecial2() const { return special2_.c_str(); }
  const CameraSpline* GetSpline() const { return spline_.get(); }

  void SetName(const char* name) { name_ = name ? name : ""; }
  void SetType(int32_t type) { type_ = type; }
  // Either pointer may be null; with set_base the orientation is also the base.
  void SetPose(const float pos[3], const float ori[3], bool set_base);
  void SetFieldOfView(float h, float v);
  // Either may be left out (null).
  void SetClipPlanes(const float* near_d, const float* far_d);
  void SetLODMultiplier(float m) { lod_ = m; }
  void SetTrackingRate(float rate);
  void SetSwingmanRadius(float r) { swingmanRadius_ = r; }
  void SetMovementRate(float r) { movementRate_ = r; }
  void SetSpline(std::unique_ptr<CameraSpline> spline) { spline_ = std::move(spline); }

 private:
  void Reset();
  void ReadKeys(ConfigLine& cl);
  void TrackLocal(const float pos[3], const float ori[3], float frame_seconds);
  void TrackSwingman(const float pos[3], const float ori[3], float frame_seconds);
  void TrackWorld(const float pos[3], const float vel[3], float step);
  // Advances the spline parameter by `movement` and takes the spline's pose there.
  bool FollowSpline(float movement, float pos[3], float ori[3]);

  std::string name_;
  int32_t type_ = -1;
  std::string group_;
  float position_[3] = {};
  float orientation_[3] = {};
  float velocity_[3] = {};
  float fov_[2] = {};
  float baseFov_[2] = {};
  float clip_[2] = {};
  float lod_ = 1.0f;
  float mipmapBias_ = 0.0f;
  float activation_[3] = {};
  float activationRadius_ = 10.0f;
  float baseOrientation_[3] = {};
  bool restart_ = false;
  std::unique_ptr<CameraSpline> spline_;
  float movementRate_ = 0.0f;
  float speedFactor_ = 1.0f;
  float splineParam_ = 0.0f;
  float trackingRate_ = 100.0f;
  uint32_t flags_ = 0;
  float swingmanRadius_ = 5.0f;
  float curPos_[3] = {};
  float curOri_[3] = {};
  std::string special1_, special2_;
};

// An angle wrapped into [-pi, pi] by a remainder (never a loop); non-finite stays.
float WrapPi(float a);
