/*
 * Turns vehicle and loose-object messages into a pose for a requested time. Network and replay
 * messages are checked first, then stored as the newer or older state; a refused one leaves both
 * as they were. Prediction extrapolates the newer state past the wanted time and blends from the
 * pose shown last, which it stores back as the older, so successive calls depend on each other.
 * Replay interpolation only reads the two held states. Ground clamping comes last and can only
 * raise a car.
 */
#include "race/state_interpolator.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/waypoint.h"
#include "common/byte_order.h"
#include "common/rotation.h"
#include "common/trace.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/htree.h"
#include "race/vehicle_snapshot.h"

namespace {

using snapshot::kCompactBytes;
using snapshot::kFullBytes;

// A blend whose horizontal move per second of gap reaches this jumps to the newer.
constexpr float kJumpRatio = 14981.386f;
// Serves two rules: a network message more than this far behind the last one is accepted as a
// restarted clock, and two states further apart than this are not interpolated.
constexpr float kMaxGap_s = 5.0f;
// Far beyond any race; keeps products with angular velocities finite.
constexpr float kMaxElapsed_s = 1.0e30f;

struct Pose {
  float p[3];
  float a[3];
};

// Full-form layout: three position floats from byte 28 and three angle floats from byte 40, ending
// at byte 52. The two writers below must keep the same offsets.
Pose ReadPose(const EventMessage& m) {
  Pose r;
  for (int i = 0; i < 3; ++i) {
    r.p[i] = ReadF32(m.payload + 28 + 4 * i);
    r.a[i] = ReadF32(m.payload + 40 + 4 * i);
  }
  return r;
}

void WritePosition(EventMessage* m, const float p[3]) {
  for (int i = 0; i < 3; ++i) WriteF32(m->payload + 28 + 4 * i, p[i]);
}

void WriteAngles(EventMessage* m, const float a[3]) {
  for (int i = 0; i < 3; ++i) WriteF32(m->payload + 40 + 4 * i, a[i]);
}

// A double result back to float without leaving the finite range.
float Narrow(double x) {
  // NaN is the one value unequal to itself; it becomes 0 so that no broken coordinate is written
  // to a message.
  if (!(x == x)) return 0.0f;
  if (x > FLT_MAX) return FLT_MAX;
  if (x < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(x);
}

bool Finite(float x) { return std::isfinite(x); }

// Null for a slot id outside the table, so callers must test the result before using it.
VehicleSlot* SlotOf(const EventMessage& m) {
  const int32_t s = m.Slot();
  return s >= 0 && s < DynMan::kSlotCount ? &gDynMan.slots[s] : nullptr;
}

// The time must be set after the wipe, because HasOlder and HasNewer judge emptiness by the time
// word alone.
void Empty(EventMessage& m, float t) {
  std::memset(static_cast<void*>(&m), 0, sizeof m);
  m.SetTime(t);
}

}  // namespace

// Computed in double and narrowed at the end. Only the directions of vA and vB matter, not their
// speeds, since the outer points lie at the distance between pA and pB. With pA = 0, pB = 10 and
// both velocities along +x, the outer points are -10 and 20, and u = 0.5 gives 5.
void CatmullRomPosition(const float pA[3], const float vA[3], const float pB[3], const float vB[3], float u,
                        float out[3]) {
  double d2 = 0.0;
  for (int i = 0; i < 3; ++i) d2 += (static_cast<double>(pB[i]) - pA[i]) * (static_cast<double>(pB[i]) - pA[i]);
  const double d = std::sqrt(d2);
  // The negated test also catches a NaN distance. Coincident points need no curve, and both ends
  // return their input exactly, without rounding.
  if (!(d > 0.0) || u == 0.0f) {
    for (int i = 0; i < 3; ++i) out[i] = pA[i];
    return;
  }
  if (u == 1.0f) {
    for (int i = 0; i < 3; ++i) out[i] = pB[i];
    return;
  }
  auto unit = [](const float v[3], double o[3]) {
    const double n = std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                               static_cast<double>(v[2]) * v[2]);
    // A zero velocity gives a zero direction, so that side's outer point falls on the end point
    // itself.
    for (int i = 0; i < 3; ++i) o[i] = n > 0.0 ? v[i] / n : 0.0;
  };
  double ua[3], ub[3];
  unit(vA, ua);
  unit(vB, ub);
  const double s = u, s2 = s * s, s3 = s2 * s;
  // The four weights add up to 2 for any u, which the factor 0.5 below brings back to 1. At u =
  // 0.5 they are -0.125, 1.125, 1.125 and -0.125.
  const double ka = -s3 + 2 * s2 - s, kpa = 3 * s3 - 5 * s2 + 2, kpb = -3 * s3 + 4 * s2 + s, kb = s3 - s2;
  for (int i = 0; i < 3; ++i) {
    const double qa = pA[i] - d * ua[i];
    const double qb = pB[i] + d * ub[i];
    out[i] = Narrow(0.5 * (ka * qa + kpa * pA[i] + kpb * pB[i] + kb * qb));
  }
}

// The refusal counts and the ground query record survive a reset.
void VehicleStateInterpolator::Reset() {
  lastTime = kOlderEmpty;
  sessionType = kSessionNone;
  ClearOlder();
  ClearNewer();
}

void VehicleStateInterpolator::ClearOlder() { Empty(older, kOlderEmpty); }
void VehicleStateInterpolator::ClearNewer() { Empty(newer, kNewerEmpty); }

// Returns false so that callers can refuse and return in one statement. Each reason has its own
// count, and LogThisOccurrence decides from that count whether this one is traced.
bool VehicleStateInterpolator::Refuse(const EventMessage& m, Refusal r) {
  const uint64_t n = ++refused_[static_cast<int>(r)];
  if (LogThisOccurrence(n))
    SW_TRACE(2, "Vehicle state %d/%d length %d for slot %d refused (%d, %llu so far)", m.Category(), m.Subtype(),
             m.Length(), m.Slot(), static_cast<int>(r), static_cast<unsigned long long>(n));
  return false;
}

namespace {

// The exact length matters: later code reads fixed offsets up to byte 51 without checking again.
bool IsFull(const EventMessage& m) {
  return m.Category() == event::kVehicleState && m.Subtype() == snapshot::kFullSubtype && m.Length() == kFullBytes;
}
bool IsCompact(const EventMessage& m) {
  return m.Category() == event::kVehicleState && m.Subtype() == snapshot::kCompactSubtype &&
         m.Length() == kCompactBytes;
}
bool IsLoosePose(const EventMessage& m) {
  return m.Category() == event::kVehicleState && m.Subtype() >= 1 && m.Subtype() <= 6 &&
         m.Length() >= VehicleStateInterpolator::kPoseBytes && m.Length() <= event::kMaxPayload;
}
// Checks the six pose floats only; the packed words before byte 28 are not looked at.
bool FullWordsFinite(const EventMessage& m) {
  const Pose p = ReadPose(m);
  for (int i = 0; i < 3; ++i)
    if (!Finite(p.p[i]) || !Finite(p.a[i])) return false;
  return true;
}

}  // namespace

// Every refusal comes before the first assignment, so a refused message leaves the time, session
// and newer state untouched.
bool VehicleStateInterpolator::PushNetworkSnapshot(const EventMessage& m) {
  const bool full = IsFull(m);
  if (!full && !IsCompact(m)) return Refuse(m, Refusal::kShape);
  const float t = m.Time();
  if (!Finite(t) || (full && !FullWordsFinite(m))) return Refuse(m, Refusal::kNonFinite);
  const int32_t s = m.SessionType();
  // Within one session, with lastTime at 100, a message for 97 is refused as late, while one for
  // 94 is over five seconds back and taken as a new start. A changed session or an empty newer
  // state also lifts the rule.
  if (t <= lastTime && t >= lastTime - kMaxGap_s && HasNewer() && s == sessionType)
    return Refuse(m, Refusal::kNotNewer);
  lastTime = t;
  sessionType = s;
  if (full) {
    newer.Copy(m);
  } else if (HasNewer()) {
    // A compact message is decoded onto the newer state already held; without one, the call below
    // also gets the slot number, since there is no held message to supply it.
    VehicleSnapshot::DecodeCompact(m.payload, &newer, t, &ground_);
  } else {
    VehicleSnapshot::DecodeCompactMessage(m.payload, &newer, m.Slot(), t, &ground_);
  }
  if (VehicleSlot* slot = SlotOf(m)) {
    // Read from the merged newer state, not from m, because a compact message has no floats at the
    // full-form offsets.
    const Pose p = ReadPose(newer);
    slot->dynamics.SmoothGroundClearance(p.p);
  }
  return true;
}

bool VehicleStateInterpolator::AddReplaySnapshot(float t, const EventMessage& m) {
  if (!IsFull(m) && !IsLoosePose(m)) return Refuse(m, Refusal::kShape);
  const float mt = m.Time();
  if (!Finite(mt) || (IsFull(m) && !FullWordsFinite(m))) return Refuse(m, Refusal::kNonFinite);
  // The empty marks of -1.0e38 and 1.0e38 let the first message on either side of t win. After
  // that only a message closer to t replaces the held one; a farther one returns false without
  // being counted as refused.
  if (mt <= t && mt > older.Time()) {
    older.Copy(m);
    return true;
  }
  if (mt > t && mt < newer.Time()) {
    newer.Copy(m);
    return true;
  }
  return false;
}

// Follows delta at first, then flattens to half the limit, joining without a step where |delta|
// equals the limit. With limit 0.25, a delta of 0.1 gives 0.08 and a delta of 1 gives 0.125.
float VehicleStateInterpolator::TimeFactor(float delta, float limit) {
  const float a = std::fabs(delta);
  if (a < limit) return delta * (1.0f - a / (2.0f * limit));
  return delta < 0.0f ? -limit / 2.0f : limit / 2.0f;
}

// Moves the source to time t by its own velocity, acceleration and spin. The result is built in a
// local message, so out may be the source itself.
bool VehicleStateInterpolator::ExtrapolateSnapshot(float t, const EventMessage& source, EventMessage* out,
                                                   float gravity) {
  float delta = t - source.Time();
  if (!(delta == delta)) delta = 0.0f;
  // However old the source is, the pose moves at most 1.25 seconds from it.
  if (delta > 1.25f) delta = 1.25f;
  if (delta < -1.25f) delta = -1.25f;
  const float k1 = TimeFactor(delta, 0.25f), k2 = TimeFactor(delta, 0.5f), k3 = TimeFactor(delta, 1.3f);

  EventMessage w;
  w.header = source.header;
  w.origin = source.origin;
  w.SetTime(t);
  std::memcpy(w.payload, source.payload, kFullBytes);

  float v[3], spin[3], ax, az;
  VehicleSnapshot::DecodeMotion(source.payload + 16, v, spin, &ax, &az);
  const float a[3] = {ax, -9.81f * gravity, az};
  const Pose src = ReadPose(source);
  float p[3];
  // The acceleration's share saturates early through k1: with delta 1, speed 10 and acceleration
  // 4, the move is 1 * (10 + 0.5 * 0.125 * 4) = 10.25.
  for (int i = 0; i < 3; ++i) p[i] = Narrow(src.p[i] + static_cast<double>(delta * (v[i] + 0.5f * k1 * a[i])));

  // Keep the predicted car inside the track's outer limit.
  Waypoint* hint = nullptr;
  if (VehicleSlot* slot = SlotOf(source)) hint = slot->dynamics.nearestWaypoint;
  if (const Waypoint* wp = gAIDatabase.NearestWaypoint(p, hint)) {
    if (wp->branchId == 0) {
      const float d = wp->drivableWidth[1];  // the second "wp_dwidth"
      // How far the car passes the limit on the side perp points to, with a margin of 0.75. At 7.5
      // sideways and a width of 8, m is 0.25 and the car is moved back to 7.25.
      const float m = (p[0] - wp->pos[0]) * wp->perp[0] + (p[1] - wp->pos[1]) * wp->perp[1] +
                      (p[2] - wp->pos[2]) * wp->perp[2] + 0.75f - d;
      if (m > 0.0f && d < 28.5f)
        for (int i = 0; i < 3; ++i) p[i] = Narrow(p[i] - static_cast<double>(m) * wp->perp[i]);
    }
  }
  WritePosition(&w, p);

  // The angular velocity is in car axes: the rotation applies from the right.
  const float turn[3] = {spin[0] * k2, spin[1] * k3, spin[2] * k2};
  float m[9], angles[3];
  EulerToMatrix(src.a, m);
  RotateMatrixAboutAxis(m, turn, angles);
  WriteAngles(&w, angles);
  *out = w;
  return true;
}

bool VehicleStateInterpolator::BlendSnapshots(float t, const EventMessage& o, const EventMessage& n,
                                              EventMessage* out) const {
  const float ot = o.Time(), nt = n.Time();
  // Not std::clamp: a replay seeking back can hold a newer before the older.
  t = std::fmax(ot, std::fmin(t, nt));
  EventMessage w;
  w.EncodeHeader(o.Category(), o.Subtype(), o.Length(), o.Slot(), EventMessage::FloatBits(t), event::kOrdinary);

  const Pose po = ReadPose(o), pn = ReadPose(n);
  const float gap = nt - ot;
  const float dx = pn.p[0] - po.p[0], dz = pn.p[2] - po.p[2];
  const float h2 = dx * dx + dz * dz;
  float lambda;
  if (gap > kMaxGap_s) {
    // An empty neighbour has a time of about 1e38, so this branch also picks the side that exists:
    // the older state when held, else the newer.
    lambda = HasOlder() ? 0.0f : 1.0f;
  } else if (gap > 0.0f ? h2 / gap >= kJumpRatio : (gap == 0.0f && h2 > 0.0f)) {
    lambda = 1.0f;
  } else if (gap == 0.0f) {
    lambda = 0.0f;
  } else {
    // Reversed times reach this line with t equal to ot, which gives a factor of zero and so the
    // older pose.
    lambda = (t - ot) / gap;
    if (!(lambda == lambda)) lambda = 0.0f;
  }
  const float sigma = 1.0f - lambda;

  float vo[3], vn[3], wo[3], wn[3], axo, azo, axn, azn;
  VehicleSnapshot::DecodeMotion(o.payload + 16, vo, wo, &axo, &azo);
  VehicleSnapshot::DecodeMotion(n.payload + 16, vn, wn, &axn, &azn);

  float p[3];
  // The curve is only used strictly between the states; at either end the weighted sum returns
  // that state's position.
  if (sigma > 0.0f && sigma < 1.0f) {
    CatmullRomPosition(po.p, vo, pn.p, vn, lambda, p);
  } else {
    for (int i = 0; i < 3; ++i) p[i] = Narrow(static_cast<double>(sigma) * po.p[i] + static_cast<double>(lambda) * pn.p[i]);
  }
  WritePosition(&w, p);

  float angles[3];
  EulerSlerp(po.a, pn.a, lambda, angles);
  WriteAngles(&w, angles);

  auto mix = [&](float a, float b) { return sigma * a + lambda * b; };
  for (int i = 0; i < 4; ++i) {
    // Each wheel word packs suspension in the low 7 bits and spin in the 9 above. The fields are
    // unpacked before mixing, since averaging the whole word would carry bits from one into the
    // other.
    const uint32_t a = ReadU16(o.payload + 8 + 2 * i), b = ReadU16(n.payload + 8 + 2 * i);
    const float s = mix(snapshot::DecodeSuspension(a & 127u), snapshot::DecodeSuspension(b & 127u));
    const float r = mix(snapshot::DecodeSpin(a >> 7), snapshot::DecodeSpin(b >> 7));
    WriteU16(w.payload + 8 + 2 * i, snapshot::EncodeSuspension(s) | snapshot::EncodeSpin(r) << 7);
  }
  float v[3], spin[3];
  for (int i = 0; i < 3; ++i) {
    v[i] = mix(vo[i], vn[i]);
    spin[i] = mix(wo[i], wn[i]);
  }
  VehicleSnapshot::EncodeMotion(v, spin, mix(axo, axn), mix(azo, azn), w.payload + 16);

  const EventMessage& words = lambda <= 0.0f ? o : n;
  // The first eight bytes hold packed fields that cannot be averaged as they stand, so they are
  // copied whole from one side; the control word is then rebuilt below when truly between states.
  std::memcpy(w.payload, words.payload, 8);
  if (lambda > 0.0f && lambda < 1.0f) {
    SnapshotFields fo, fn;
    VehicleSnapshot::Decode(o.payload, &fo);
    VehicleSnapshot::Decode(n.payload, &fn);
    SnapshotFields f = fn;
    f.steering = mix(fo.steering, fn.steering);
    f.throttle = mix(fo.throttle, fn.throttle);
    // Engine speeds in different gears have no meaningful average, so on a gear change the value
    // switches halfway: between 10.0 and 10.1 the older one holds until 10.05.
    if (fo.gear == fn.gear) f.engineSpeed = mix(fo.engineSpeed, fn.engineSpeed);
    else f.engineSpeed = t < (ot + nt) / 2.0f ? fo.engineSpeed : fn.engineSpeed;
    uint8_t b[kFullBytes];
    VehicleSnapshot::Encode(f, b);
    // Only the control word's steering, throttle and engine fields change.
    const uint32_t keep = ReadU32(n.payload) & (1u << 7 | 15u << 8 | 1u << 16);
    const uint32_t made = ReadU32(b) & ~(1u << 7 | 15u << 8 | 1u << 16);
    WriteU32(w.payload, keep | made);
  }
  *out = w;
  return true;
}

// Returns true only when the car was raised. With ground at 2.0, lift 0.3 and the car at 2.1, it
// goes up to 2.3; a car already above that stays where it is.
bool VehicleStateInterpolator::ClampToGround(EventMessage* snapshot, float lift, HatQuery* ground) {
  const Pose p = ReadPose(*snapshot);
  HatQuery fresh;
  HatQuery& q = ground ? *ground : fresh;
  // All search inputs are set again on each call because the record may be kept by the caller
  // between frames.
  q.x = p.p[0], q.y = p.p[1], q.z = p.p[2], q.maxRise = 4.0, q.best = static_cast<double>(1e37f);
  if (!gHeightTree.QueryGroundHeight(q)) return false;
  const double top = q.height + lift;
  if (!(top > p.p[1])) return false;
  const float raised[3] = {p.p[0], Narrow(top), p.p[2]};
  WritePosition(snapshot, raised);
  return true;
}

bool VehicleStateInterpolator::PredictPose(float t, EventMessage* out, float lift, bool clamp) {
  if (!HasNewer()) return false;
  EventMessage made;
  if (HasOlder() && older.Time() < t) {
    float h = t - older.Time();
    // The target lies as far beyond t as the older pose lies before it, so the blend normally
    // covers half the difference per call. With the older at 10.00 and t at 10.02, the target is
    // at 10.04 and the factor is 0.5.
    h = h < 0.001f ? 0.001f : h > 0.5f ? 0.5f : h;
    EventMessage work;
    ExtrapolateSnapshot(t + h, newer, &work, 1.0f);
    BlendSnapshots(t, older, work, &made);
  } else {
    ExtrapolateSnapshot(t, newer, &made, 1.0f);
  }
  // The next prediction blends from the pose just shown, before any ground clamp.
  older = made;
  if (clamp) ClampToGround(&made, lift, &ground_);
  *out = made;
  return true;
}

bool VehicleStateInterpolator::Extrapolate(float t, const EventMessage& source, EventMessage* out) {
  return ExtrapolateSnapshot(t, source, out, 0.0f);
}

bool VehicleStateInterpolator::InterpolatePose(float t, EventMessage* out, float lift) {
  if (older.Subtype() == snapshot::kFullSubtype) {
    // A loose-object pose held as the newer has no car state to blend towards.
    const bool car_newer = !HasNewer() || newer.Subtype() == snapshot::kFullSubtype;
    // Passing the older state as both ends gives a zero gap without movement, which returns its
    // own pose.
    BlendSnapshots(t, older, car_newer ? newer : older, out);
    ClampToGround(out, lift, &ground_);
    return true;
  }
  InterpolateLoosePose(t, out);
  return true;
}

// Turns the older orientation by its angular velocity, then adds a growing part of the error that
// this prediction has at the newer time. At that time the whole error is added, so the result
// meets the newer pose exactly, while short spans still follow the spin.
void VehicleStateInterpolator::InterpolateLoosePose(float t, EventMessage* out) const {
  const float ot = older.Time(), nt = newer.Time();
  out->EncodeHeader(older.Category(), older.Subtype(), older.Length(), older.Slot(), EventMessage::FloatBits(t),
                    event::kOrdinary);
  // Not limited to 0..1, so a time outside the two states extends the line through them.
  float lambda = ot == nt ? 0.0f : (t - ot) / (nt - ot);
  if (!std::isfinite(lambda)) lambda = 0.0f;
  const float sigma = 1.0f - lambda;

  float po[3], pn[3], p[3];
  snapshot::DecodePosition(ReadU32(older.payload + 2), ReadU32(older.payload + 6), po);
  snapshot::DecodePosition(ReadU32(newer.payload + 2), ReadU32(newer.payload + 6), pn);
  for (int i = 0; i < 3; ++i) p[i] = sigma * po[i] + lambda * pn[i];
  uint32_t wp, wq;
  snapshot::EncodePosition(p, &wp, &wq);
  WriteU32(out->payload + 2, wp);
  WriteU32(out->payload + 6, wq);

  float q0[4], q1[4], r0[9], r1[9];
  snapshot::DecodeQuaternion(ReadU32(older.payload + 10), q0);
  snapshot::DecodeQuaternion(ReadU32(newer.payload + 10), q1);
  QuaternionToMatrix(q0, r0);
  QuaternionToMatrix(q1, r1);
  float wb[3];
  // Signed 16-bit values in steps of 1/128: a stored 256 means 2.0.
  for (int i = 0; i < 3; ++i) wb[i] = static_cast<float>(static_cast<int16_t>(ReadU16(older.payload + 20 + 2 * i))) / 128.0f;
  // The body's angular velocity in world axes.
  float w[3];
  for (int i = 0; i < 3; ++i) w[i] = r0[3 * i] * wb[0] + r0[3 * i + 1] * wb[1] + r0[3 * i + 2] * wb[2];
  // Keeps the products with the angular velocity finite when one neighbour is empty and the span
  // is near 1e38.
  auto bounded = [](float x) { return !(x == x) ? 0.0f : x > kMaxElapsed_s ? kMaxElapsed_s : x < -kMaxElapsed_s ? -kMaxElapsed_s : x; };
  const float span = bounded(nt - ot), elapsed = bounded(t - ot);
  // Both turns are about world axes (R M): ω is in world axes and C is a world-frame
  // correction; turned in body axes (M R) the newer time would miss the newer pose.
  auto turn_in_world = [](float m[9], const float v[3]) {
    float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, angles[3], out[9];
    RotateMatrixAboutAxis(r, v, angles);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out[3 * i + j] = r[3 * i] * m[j] + r[3 * i + 1] * m[3 + j] + r[3 * i + 2] * m[6 + j];
    std::memcpy(m, out, sizeof out);
  };
  float rp[9];
  std::memcpy(rp, r0, sizeof rp);
  const float whole[3] = {w[0] * span, w[1] * span, w[2] * span};
  turn_in_world(rp, whole);
  // C = R1 Rp^T.
  float c[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      c[3 * i + j] = r1[3 * i] * rp[3 * j] + r1[3 * i + 1] * rp[3 * j + 1] + r1[3 * i + 2] * rp[3 * j + 2];
  float qc[4], axis[3];
  MatrixToQuaternion(c, qc);
  QuaternionToAxisAngle(qc, axis);
  float r[9];
  std::memcpy(r, r0, sizeof r);
  const float part[3] = {w[0] * elapsed, w[1] * elapsed, w[2] * elapsed};
  turn_in_world(r, part);
  const float fix[3] = {axis[0] * lambda, axis[1] * lambda, axis[2] * lambda};
  turn_in_world(r, fix);
  float q[4];
  MatrixToQuaternion(r, q);
  WriteU32(out->payload + 10, snapshot::EncodeQuaternion(q));
  WriteU16(out->payload, ReadU16(older.payload));
}
