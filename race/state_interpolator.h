// VehicleStateInterpolator: the two snapshots that bracket a wanted time, and the
// snapshot produced for any time from them (blended, or moved ahead from the newer).
//
// Held messages (event records, race/event_message.h):
//   newer  the later state; empty (all zero) when its time word is 1.0e38
//   older  the earlier state; empty when its time word is -1.0e38
// Vehicle states are the 52-byte full form (race/vehicle_snapshot.h); received
// compact states (1/7, 14 bytes) are merged into the newer. Loose-object poses
// (1/1-6) hold, in payload bytes: 0 u16 body index | 2 u32 P, 6 u32 Q position (as the
// network form) | 10 u32 orientation word | 20, 22, 24 s16 angular velocity x 128.
#pragma once
#include <cstdint>

#include "race/event_message.h"
#include "race/htree.h"
#include "shell/game.h"

// The Catmull-Rom segment from pA to pB at u, its outer points taken along the unit
// velocities at the distance of the two.
void CatmullRomPosition(const float pA[3], const float vA[3], const float pB[3], const float vB[3], float u,
                        float out[3]);

class VehicleStateInterpolator {
 public:
  static constexpr float kOlderEmpty = -1.0e38f;
  static constexpr float kNewerEmpty = 1.0e38f;
  // Loose-object poses must hold the angular velocity's last word.
  static constexpr int32_t kPoseBytes = 26;

  enum class Refusal : uint8_t { kNotNewer, kShape, kNonFinite, kCount };

  VehicleStateInterpolator() { Reset(); }

  void Reset();
  void Clear() { Reset(); }
  void ClearOlder();
  void ClearNewer();
  bool HasOlder() const { return older.Time() != kOlderEmpty; }
  bool HasNewer() const { return newer.Time() != kNewerEmpty; }

  // Replay: a message at or before t and later than the older becomes the older; one
  // after t and earlier than the newer becomes the newer. Only full states and
  // loose-object poses with finite times; false otherwise.
  bool AddReplaySnapshot(float t, const EventMessage& m);
  // Network: a full state (52 bytes) or a compact one (14). False for an older
  // message of the same session, another shape or a non-finite word: nothing changes.
  bool PushNetworkSnapshot(const EventMessage& m);
  bool PredictPose(float t, EventMessage* out, float lift, bool clamp);
  bool InterpolatePose(float t, EventMessage* out, float lift);
  bool Extrapolate(float t, const EventMessage& source, EventMessage* out);
  // `ground`: the caller's query record for this car, when it keeps one.
  static bool ClampToGround(EventMessage* snapshot, float lift, HatQuery* ground = nullptr);
  bool BlendSnapshots(float t, const EventMessage& older_in, const EventMessage& newer_in, EventMessage* out) const;
  static bool ExtrapolateSnapshot(float t, const EventMessage& source, EventMessage* out, float gravity);
  // The saturating time factor of the extrapolation.
  static float TimeFactor(float delta, float limit);

  uint64_t Refused(Refusal r) const { return refused_[static_cast<int>(r)]; }

  float lastTime = kOlderEmpty;
  int32_t sessionType = kSessionNone;
  EventMessage newer;
  EventMessage older;

 private:
  bool Refuse(const EventMessage& m, Refusal r);
  void InterpolateLoosePose(float t, EventMessage* out) const;
  uint64_t refused_[static_cast<int>(Refusal::kCount)] = {};
  HatQuery ground_;  // this car's ground query record
};
