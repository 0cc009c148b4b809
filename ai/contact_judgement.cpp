// Contact between the local player's car and another: its severity when it happens,
// the judgement 1.5 s later. Run on the authority only, for a car driven there: the
// server has no inputs or contacts of a remote car.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ai/ai_db.h"
#include "ai/rule_helpers.h"
#include "ai/scoring.h"
#include "audio/commentary.h"
#include "common/rotation.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

// In seconds. A touch within this time of the last one only renews lastContactTime, so a long rub
// is scored once, at its first touch.
constexpr float kRefresh = 2.0f;
// Seconds after a verdict during which further contacts are not scored.
constexpr float kQuiet = 9.0f;
constexpr float kWait = 1.5f;

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The car's velocity against its heading (0 standing still).
float HeadingCosine(const VehicleDynamics& d) {
  float fwd[3], up[3], side[3];
  EulerToAxes(d.angles, fwd, up, side);
  const float n = rules::Speed(d);
  return n > 0.0f ? Dot3(d.velocity, fwd) / n : 0.0f;
}

// (x, y) scaled to unit length; zero stays zero.
void Unit2(float& x, float& y) {
  const float n = std::sqrt(x * x + y * y);
  if (n > 0.0f && std::isfinite(n)) {
    x /= n;
    y /= n;
  } else {
    x = y = 0.0f;
  }
}

}  // namespace

// Scores how far this car is to blame, higher being worse, and stores the result with contactOther
// as the mark that a verdict is due. JudgeDangerousDriving picks it up once kWait has passed.
void ScoringRecord::JudgeContact(int32_t other_slot, float t) {
  if (!rules::Authority() || gPlayerFile.flagRules[PlayerFile::kCurrent].value < 1) return;
  if (other_slot < 0 || other_slot >= DynMan::kMaxActive || other_slot == slotId) return;
  VehicleSlot* owner = Owner();
  if (!owner) return;
  if (t - lastContactTime < kRefresh) {
    lastContactTime = t;
    return;
  }
  if (t - lastJudgementTime < kQuiet) return;
  lastContactTime = contactTime = t;
  const VehicleDynamics& a = owner->dynamics;
  const VehicleDynamics& b = gDynMan.slots[other_slot].dynamics;

  // The track's frame at the waypoint nearest the midpoint; its profile speed is the reference.
  const float mid[3] = {0.5f * (a.position[0] + b.position[0]), 0.5f * (a.position[1] + b.position[1]),
                        0.5f * (a.position[2] + b.position[2])};
  // Without a waypoint these stay zero, so the speed terms along and across the track drop out of
  // the score.
  float along[3] = {}, across[3] = {};
  float reference = 0.0f;
  if (const Waypoint* w = gAIDatabase.NearestWaypoint(mid, nullptr)) {
    rules::PathDirection(*w, along);
    for (int k = 0; k < 3; ++k) across[k] = w->perp[k];
    reference = std::isfinite(w->profileSpeed) ? w->profileSpeed : 0.0f;
  }
  const float this_forward = Dot3(a.velocity, along), other_forward = Dot3(b.velocity, along);
  const float this_excess = this_forward - reference, other_excess = other_forward - reference;
  const float this_lateral = Dot3(a.velocity, across), other_lateral = Dot3(b.velocity, across);
  const float sep[3] = {b.position[0] - a.position[0], b.position[1] - a.position[1], b.position[2] - a.position[2]};
  float sep_along = Dot3(sep, along), sep_across = Dot3(sep, across);

  // The direction to the other car in this car's frame: x right, y up, z backwards.
  float fwd[3], up[3], side[3];
  EulerToAxes(a.angles, fwd, up, side);
  const float sep_length = std::sqrt(Dot3(sep, sep));
  float x = 0.0f, z = 0.0f;
  if (sep_length > 0.0f && std::isfinite(sep_length)) {
    // With both signs turned, z runs from -1 for a car dead ahead to 1 for one directly behind.
    x = -Dot3(sep, side) / sep_length;
    z = -Dot3(sep, fwd) / sep_length;
  }

  float severity = 0.05f * wrongWayDistance;
  float c = std::fabs(other_lateral) / 14.0f;
  c += other_excess > 0.0f ? other_excess / 18.0f : -other_excess / 70.0f;
  // The other car's driving shifts the score between 0.5 and -0.5. One on the profile speed with
  // no sideways motion adds 0.5; one moving sideways at 7 and going 9 too fast has c = 0.5 + 0.5 =
  // 1 and takes off 0.5.
  severity += c > 1.0f ? -0.5f : 0.5f - c;
  float d = std::fabs(this_lateral) / 35.0f;
  d += this_excess > 0.0f ? 0.025f * this_excess : -0.0044444446f * other_excess;
  severity += d > 1.0f ? 1.0f : d;
  float close_along = this_forward - other_forward, close_across = this_lateral - other_lateral;
  Unit2(close_along, close_across);
  Unit2(sep_along, sep_across);
  // The sum is the cosine between the closing velocity and the direction to the other car: driving
  // straight at it adds 0.225, moving straight away takes off as much.
  severity += 0.225f * (close_along * sep_along + close_across * sep_across);
  severity += 0.25f * (z * (0.75f * a.throttle - 2.0f * a.brake) - x * a.steering);
  float grip = 0.0f;
  for (const AIWheel& wheel : a.wheels) grip += wheel.grip;
  // A grip sum of 2 is neutral; a sum of 4 adds 0.125.
  severity += (grip - 2.0f) / 16.0f;
  // A car hit from directly behind (z = 1) is relieved of 0.25.
  if (z > 0.0f) severity -= 0.25f * std::sqrt(z);
  const float rel[3] = {a.velocity[0] - b.velocity[0], a.velocity[1] - b.velocity[1], a.velocity[2] - b.velocity[2]};
  const float relative_speed = std::sqrt(Dot3(rel, rel));
  // Light touches count for less: at a relative speed of 3 a quarter of the score is left.
  if (relative_speed < 12.0f) severity *= relative_speed / 12.0f;
  if (!std::isfinite(severity)) return;

  contactSeverity = severity;
  contactOther = other_slot;
  contactOtherCosine = HeadingCosine(b);
  contactZ = z;
}

// Has to be called repeatedly, since it returns until the wait is over. It clears contactOther
// before judging, so one contact leads to at most one verdict.
void ScoringRecord::JudgeDangerousDriving(float now) {
  if (contactOther < 0 || now - contactTime < kWait) return;
  const int32_t other = contactOther;
  contactOther = -1;
  if (other >= DynMan::kMaxActive) return;
  const VehicleDynamics& b = gDynMan.slots[other].dynamics;
  if (b.controlMode != 1 && b.controlMode != 2) return;
  // How far the other car was turned from its path since the contact: a cosine falling from 1 to
  // 0.4 gives 0.6. A car that straightened out gives 0.
  const float e = std::clamp(contactOtherCosine - HeadingCosine(b), 0.0f, 0.7f);
  // The spin counts in full when the other car was ahead or alongside, and not at all when it was
  // directly behind.
  const float g = contactZ > 0.0f ? 1.0f - std::sqrt(contactZ) : 1.0f;
  const float level = e * g + contactSeverity;
  const float sensitivity = gPlayerFile.unsportsmanlikeSensitivitity[PlayerFile::kCurrent].value;
  // Written as a negation so that a NaN level also ends here.
  if (!(level > sensitivity)) return;
  // In a race the steps are warning, penalty, disqualification, and a level above twice the
  // sensitivity skips the warning. In other sessions the first two offences both bring warnings.
  if (dangerousCount >= 2) {
    Disqualify("Dangerous Driving");
  } else if (gGame.sessionType == kSessionRace && (level > 2.0f * sensitivity || dangerousCount > 0)) {
    IssuePenalty("Dangerous Driving", 1, 10);
    race::NoteStep("Commentary::OnPenalty", slotId);
    if (const VehicleSlot* o = Owner(); o && rules::IsLocalPlayerCar(*o)) gCommentary.OnPenalty("Dangerous Driving");
  } else {
    Warning("Dangerous Driving");
  }
  ++dangerousCount;
  lastJudgementTime = now;
}
