// Peer timing as NetComm uses it: the latency queries, late remote cars, the remote
// cars' smoothed motion and send intervals (the host's clock checks are in
// session_host.cpp, the client's clock in session_client.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/byte_order.h"
#include "common/text_dictionary.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/session_subtypes.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/vehicle_snapshot.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {
constexpr float kMphPerMetrePerSecond = 2.2369363f;

float Threshold(float limit) { return limit < 0.0f ? gPlayerFile.collisionThreshold.value : limit; }

// The range test comes first, so any place number may be passed.
bool IsRemote(int32_t place) {
  return place >= 0 && place < DynMan::kSlotCount && gDynMan.slots[place].dynamics.controlMode == 2;
}
}  // namespace

float NetComm::GetNodeLatency(int32_t place) {
  float latency = PeerTiming::kUnknownLatency;
  impl_->peerTiming.MedianLatency(place, latency, false);
  return latency;
}

bool NetComm::IsNodeLatencyAbove(int32_t place, float limit) {
  // The size of the latency counts, not its sign. A place without samples reads 9.999 and so
  // exceeds any smaller limit.
  return std::fabs(GetNodeLatency(place)) > Threshold(limit);
}

bool NetComm::IsPeerSilentLongerThan(int32_t place, float limit) {
  if (place < 0 || place >= PeerTiming::kPlaces) return false;
  return impl_->peerTiming.silence_s[place] > Threshold(limit);
}

void NetComm::DropLateCars() { impl_->DropLateCars(); }

void NetCommImpl::DropLateCars() {
  const float threshold = gPlayerFile.collisionThreshold.value;
  for (int32_t p = 0; p < DynMan::kSlotCount; ++p) {
    if (!IsRemote(p)) continue;
    float offset = 0.0f;
    const float silence = peerTiming.silence_s[p];
    // Either reason is enough: silence beyond the threshold, or a delay reported by DelayOffset,
    // which is asked only when the silence test fails. The offset itself is not used.
    if (!(silence > threshold) && !peerTiming.DelayOffset(p, offset)) continue;
    VehicleSlot& s = gDynMan.slots[p];
    s.SetActive(false);
    // With a threshold of 0.3, a silence of 0.5 s only makes the car inactive, while 1.2 s also
    // takes it off the track.
    if (silence > 1.0f) s.SetOnTrack(false);
  }
}

// Spreads a clock correction over many frames, at most 1% of each step, so a positive step never
// turns the clock back. With a step of 0.02 and 0.05 pending, it returns 0.0202 and leaves 0.0498;
// the whole correction takes about 250 such frames.
double NetComm::SlewClock(double step) {
  double& pending = impl_->pendingCorrection_s;
  if (pending == 0.0) return step;
  const double q = 0.01 * step;
  if (std::fabs(pending) > q) {
    if (pending > 0.0) {
      pending -= q;
      return step + q;
    }
    pending += q;
    return step - q;
  }
  // The remainder fits in one step. Setting it to exactly zero lets later calls leave at the first
  // test.
  const double out = step + pending;
  pending = 0.0;
  return out;
}

void NetComm::StoreVehicleSnapshot(int32_t place, const EventMessage& message) {
  if (place < 0 || place >= NetCommImpl::kVehiclePlaces) return;
  impl_->interpolators[place].PushNetworkSnapshot(message);
}

bool NetComm::MaySenderPost(const EventMessage& message) { return NetCommImpl::DispatchSenderCheck(message); }

const VehicleStateInterpolator* NetComm::GetRemoteVehicleState(int32_t place) {
  if (place < 0 || place >= NetCommImpl::kVehiclePlaces) return nullptr;
  const VehicleStateInterpolator& i = impl_->interpolators[place];
  // The pointer is borrowed from the implementation's own storage; the caller must not free it.
  return i.HasNewer() ? &i : nullptr;
}

bool NetComm::PredictRemoteVehicle(int32_t slot, EventMessage* out, float time) {
  if (!out || slot < 0 || slot >= NetCommImpl::kVehiclePlaces) return false;
  if (!impl_->interpolators[slot].PredictPose(time, out, 0.0f, false)) return false;
  // Only a full snapshot of the exact length is known to hold the position at payload offsets 28,
  // 32 and 36.
  if (out->Subtype() == snapshot::kFullSubtype && out->Length() == snapshot::kFullBytes) {
    // A long frame counts as 1/30 s at most, so a 0.2 s hitch does not make the smoothing jump.
    const float dt = std::clamp(static_cast<float>(gVidMan.frameTime), 0.0f, 1.0f / 30.0f);
    float latency = -1.0f;
    // The smoother gets -1 when there is no median to use.
    if (!impl_->peerTiming.MedianLatency(slot, latency, true)) latency = -1.0f;
    float p[3], smoothed[3];
    for (int i = 0; i < 3; ++i) out->ReadF32(28 + 4 * i, &p[i]);
    // A paused frame (dt 0) leaves the message and the history as they are.
    if (SmoothRemoteMotion(impl_->peerTiming.history[slot], p, dt, latency, smoothed))
      for (int i = 0; i < 3; ++i) WriteF32(out->payload + 28 + 4 * i, smoothed[i]);
  }
  // Where the height tree has no ground under the car the pose stays as predicted.
  VehicleStateInterpolator::ClampToGround(out, 0.0f, &gDynMan.slots[slot].dynamics.groundQuery);
  const bool on_track = gDynMan.slots[slot].HasFlag(VehicleSlot::kOnTrack);
  const uint32_t status = ReadU32(out->payload + 4);
  // The bit is set or cleared from the local slot, so whatever the snapshot carried there is
  // overwritten.
  WriteU32(out->payload + 4, on_track ? status | 1u << 24 : status & ~(1u << 24));
  return true;
}

float NetComm::UpdateIntervalForSpeed(int32_t place, float base) {
  float i = base > 0.0f ? base : impl_->sendInterval_s;
  if (place < 0 || place >= DynMan::kSlotCount) return i;
  const VehicleSlot& s = gDynMan.slots[place];
  const float* v = s.dynamics.velocity;
  const float mph = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * kMphPerMetrePerSecond;
  // Slow cars send less often. The factor falls from 2.25 at rest to exactly 1 at 25 mph, so there
  // is no jump at the limit; at 5 mph a base of 0.1 s becomes 0.2 s.
  if (mph < 25.0f) i *= 2.25f - 0.05f * mph;
  const bool on_track = s.HasFlag(VehicleSlot::kOnTrack);
  // A computer-driven car.
  if (s.dynamics.controlMode == 1) return on_track ? i : 2.0f;
  // A car at rest off the track with a base of 0.1 s reaches 0.9 s here, and the clamp brings it
  // to 0.5.
  if (!on_track) i *= 4.0f;
  return std::clamp(i, 0.0f, 0.5f);
}
