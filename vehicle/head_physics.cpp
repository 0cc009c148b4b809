/*
 * Reads a head body's mass, inertia, movement limits and springs from a text file, pulls the head
 * towards the car with those springs, and turns its displacement into a view offset. Read resets
 * everything and must come first, since the other two steps do nothing useful without headBody and
 * the rest position. Spring anchors are kept in the frames of the head and the car, and
 * ApplySpringForces turns them into world axes on each call. GetViewOffset only reads the state
 * that results.
 */
#include "vehicle/head_physics.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "common/trace.h"
#include "shell/plrfile.h"
#include "vehicle/data_lines.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

bool Finite3(const double v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Clamped into [lo, hi]; a pair with lo above hi gives lo.
double Limit(double v, double lo, double hi) { return std::fmax(lo, std::fmin(v, hi)); }

Vec3 Limit(const Vec3& v, const Vec3& lo, const Vec3& hi) {
  return {Limit(v.x, lo.x, hi.x), Limit(v.y, lo.y, hi.y), Limit(v.z, lo.z, hi.z)};
}

// Leaves *out untouched when the key does not match, so each limit keeps its value until its own
// line turns up.
bool ReadVec(ConfigLine& cl, const char* key, Vec3* out, double scale = 1.0) {
  double v[3];
  if (!cl.ReadDoubles(key, &v[0], &v[1], &v[2])) return false;
  *out = {v[0] * scale, v[1] * scale, v[2] * scale};
  return true;
}

}  // namespace

void HeadPhysics::Clear() {
  headBody = nullptr;
  restPosition = minPosition = maxPosition = Vec3();
  restOrientation = minOrientation = maxOrientation = Vec3();
  capacity = count = 0;
  springs.reset();
}

// Growing replaces the array, so pointers to springs taken before the call may dangle after it.
bool HeadPhysics::AddSpring(int32_t type) {
  if (count >= kMaxSprings) return false;
  if (count >= capacity) {
    const int32_t grown = capacity + 3;
    std::unique_ptr<HeadSpring[]> fresh(new HeadSpring[grown]);
    for (int32_t i = 0; i < count; ++i) fresh[i] = springs[i];
    springs = std::move(fresh);
    capacity = grown;
  }
  springs[count] = HeadSpring();
  springs[count].type = type;
  ++count;
  return true;
}

// The rest pose and head are stored before the early returns, so a head without a usable file
// still has its rest position for GetViewOffset.
void HeadPhysics::Read(PModelBody* head, const char* file, const Vec3& rest_position, const Vec3& rest_orientation) {
  Clear();
  restPosition = rest_position;
  restOrientation = rest_orientation;
  headBody = head;
  if (!head || !file || !file[0]) return;
  DataLineReader in;
  if (!in.Open(file)) return;
  const Mat3 rest = Mat3::FromEuler(restOrientation);
  ConfigLine cl;
  bool warnedCount = false;
  while (in.Next(cl) != DataLineReader::kEnd) {
    // Fetched again for every line because AddSpring may have moved the array; the continue after
    // a Spring line keeps the old pointer from being used.
    HeadSpring* last = count > 0 ? &springs[count - 1] : nullptr;
    double v[3];
    char word[64];
    if (cl.ReadDoubles("HeadMass", &v[0])) {
      // 1/m goes into the model: a mass it cannot invert would poison every body.
      if (std::isfinite(v[0]) && v[0] > 0) {
        head->mass = v[0];
        head->inverseMass = 1.0 / v[0];
      } else {
        SW_TRACE(1, "%s: HeadMass %g is not finite and positive; ignored", file, v[0]);
      }
    }
    if (cl.ReadDoubles("HeadInertia", &v[0], &v[1], &v[2])) {
      if (Finite3(v) && v[0] > 0 && v[1] > 0 && v[2] > 0)
        head->SetInertia({v[0], v[1], v[2]});
      else
        SW_TRACE(1, "%s: HeadInertia is not finite and positive; ignored", file);
    }
    ReadVec(cl, "MinPos", &minPosition);
    ReadVec(cl, "MaxPos", &maxPosition);
    // Angles are in degrees in the file and radians in memory: 90 becomes about 1.571.
    ReadVec(cl, "MinOri", &minOrientation, kDegree);
    ReadVec(cl, "MaxOri", &maxOrientation, kDegree);
    if (cl.ReadString("Spring", word, sizeof word)) {
      const int32_t type = strcasecmp(word, "SLIDING") == 0       ? HeadSpring::kSliding
                           : strcasecmp(word, "NORMAL") == 0      ? HeadSpring::kNormal
                           : strcasecmp(word, "FREEDAMPING") == 0 ? HeadSpring::kFreeDamping
                                                                  : -1;
      // The condition itself adds the spring, and only for a known word. Refusals past the limit
      // are reported once per file.
      if (type >= 0 && !AddSpring(type) && !warnedCount) {
        SW_TRACE(1, "%s: more than %d springs; the rest are ignored", file, kMaxSprings);
        warnedCount = true;
      }
      continue;  // a new spring's keys come on their own lines
    }
    // Spring keys ahead of the first spring have nothing to apply to and are skipped.
    if (!last) continue;
    ReadVec(cl, "SpringDir", &last->direction);
    ReadVec(cl, "SpringHead", &last->headPoint);
    Vec3 b;
    // The file gives this anchor relative to the head's rest pose. With an unrotated rest at (0,
    // 0.6, 0.2), an entry of (0, 0.1, 0) becomes (0, 0.7, 0.2) in the car frame.
    if (ReadVec(cl, "SpringBody", &b)) last->bodyPoint = Mat3::Rotate(rest, b) + restPosition;
    cl.ReadDoubles("SpringCollLen", &last->freeLength);
    cl.ReadDoubles("SpringParams", &last->stiffness, &last->damping);
  }
  in.Close();
}

void HeadPhysics::ApplySpringForces(const PModelBody& car, double time) {
  (void)time;
  PModelBody* head = headBody;
  if (!head) return;
  const Mat3& mh = head->orientation;
  const Mat3& mc = car.orientation;
  for (int32_t i = 0; i < count; ++i) {
    const HeadSpring& s = springs[i];
    const Vec3 rH = Mat3::Rotate(mh, s.headPoint);
    const Vec3 pH = head->position + rH;
    const Vec3 vH = head->velocity + Cross(head->angularVelocity, rH);
    const Vec3 rB = Mat3::Rotate(mc, s.bodyPoint);
    const Vec3 pB = car.position + rB;
    const Vec3 vB = car.velocity + Cross(car.angularVelocity, rB);
    // Both run from the head's anchor to the car's, so a positive force along x draws the head
    // towards the car's anchor.
    const Vec3 x = pB - pH, xv = vB - vH;
    Vec3 d = x;
    if (s.type == HeadSpring::kSliding) {
      d = Mat3::Rotate(mc, s.direction);
    } else {
      const double len = x.Length();
      // When the anchors coincide, d stays the zero vector: no division by zero, and no spring
      // force without a direction.
      if (len > 0) d = (1.0 / len) * x;
    }
    const double e = Dot(d, x);
    const bool dead = s.freeLength > 0;
    // Inside the dead zone neither spring nor damper acts. Outside, the full distance counts, not
    // just the excess: with freeLength 0.02 and stiffness 5000 the spring part starts at 100, not
    // at 0.
    if (dead && std::fabs(e) < s.freeLength) continue;
    Vec3 f;
    if (s.type == HeadSpring::kFreeDamping) {
      // This type damps the whole relative velocity, sideways motion included; the others damp
      // only the part along d.
      f = (e * s.stiffness) * d + s.damping * xv;
    } else {
      const double k = Dot(d, xv) * s.damping + e * s.stiffness;
      // Past the dead zone, damping may weaken the spring force but not reverse it. With e = 0.03,
      // stiffness 5000, a rate of -2 and damping 100, k is 150 - 200 = -50, so no force is
      // applied.
      if (dead && ((e > 0 && k < 0) || (e < 0 && k > 0))) continue;
      f = k * d;
    }
    head->AddForceAtOffset(rH, f);
  }
}

void HeadPhysics::GetViewOffset(const PModelBody& car, Vec3* offset, Vec3* rotation) const {
  *offset = *rotation = Vec3();
  if (!headBody) return;
  // Scaling comes before the clamp, so a high setting cannot push the view past the file's limits:
  // 2 * 0.04 with a maximum of 0.05 gives 0.05.
  const double scale = gPlayerFile.headPhysics.value;
  const Mat3& mc = car.orientation;
  const Vec3 p = Mat3::RotateTransposed(mc, headBody->position - car.position) - restPosition;
  *offset = Limit(scale * p, minPosition, maxPosition);
  const Vec3 r = Mat3::ToEuler(Mat3::Multiply(Mat3::Transposed(mc), headBody->orientation));
  *rotation = Limit((scale * static_cast<double>(gPlayerFile.headRotation.value)) * r, minOrientation, maxOrientation);
}
