// hdcar_probe's stepping mode: a physics model stepped free by the library's midpoint
// pair, its bodies printed for the Python checks.
//   hdcar_probe step FILE HZ SECONDS EVERY [weight BODY G] [yaw W] [spin S] [gains K1 K2]
// FILE is a .pm file, stepped at HZ with the gains the car's build sets for that rate
// (w = 0.8 HZ: w^2 and 2w) unless `gains` names them. `weight` pulls BODY alone down by
// G m/s^2 (a pendulum on a fixed pivot); `yaw` turns every body rigidly at W rad/s
// about the vertical through the centre of mass; `spin` adds S rad/s about x to every
// body whose name holds "wheel". Prints "dt H", then after every EVERY steps (and at
// the start) "t T", one line a body
//   body NAME MASS IX IY IZ PX PY PZ VX VY VZ LX LY LZ M0..M8
// (L the world angular momentum, M the orientation) and "closure GAP MISALIGNMENT",
// the largest joint gap (m) and hinge misalignment (rad).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "tools/hdcar_probe/scripted.h"
#include "vehicle/pmodel.h"

namespace {

struct StepOptions {
  const char* weightBody = nullptr;
  double weight = 0, yaw = 0, spin = 0;
  bool gains = false;
  double k1 = 0, k2 = 0;
};

bool ParseOptions(int argc, char** argv, int first, StepOptions* o) {
  for (int i = first; i < argc;) {
    const char* key = argv[i];
    if (std::strcmp(key, "weight") == 0 && i + 2 < argc) {
      o->weightBody = argv[i + 1];
      o->weight = std::strtod(argv[i + 2], nullptr);
      i += 3;
    } else if (std::strcmp(key, "yaw") == 0 && i + 1 < argc) {
      o->yaw = std::strtod(argv[i + 1], nullptr);
      i += 2;
    } else if (std::strcmp(key, "spin") == 0 && i + 1 < argc) {
      o->spin = std::strtod(argv[i + 1], nullptr);
      i += 2;
    } else if (std::strcmp(key, "gains") == 0 && i + 2 < argc) {
      o->gains = true;
      o->k1 = std::strtod(argv[i + 1], nullptr);
      o->k2 = std::strtod(argv[i + 2], nullptr);
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

bool IsWheel(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = AsciiToLower(c);
  return lower.find("wheel") != std::string::npos;
}

void SetMotion(PModel& m, const StepOptions& o) {
  double mass = 0;
  Vec3 centre;
  for (int32_t i = 0; i < m.bodyCount; ++i) {
    mass += m.bodies[i].mass;
    centre += m.bodies[i].mass * m.bodies[i].position;
  }
  centre = (1 / mass) * centre;
  const Vec3 yaw{0, o.yaw, 0};
  for (int32_t i = 0; i < m.bodyCount; ++i) {
    PModelBody& b = m.bodies[i];
    if (o.yaw == 0 && o.spin == 0) continue;
    b.velocity = Cross(yaw, b.position - centre);
    b.SetAngularVelocity(IsWheel(b.name) ? yaw + Vec3{o.spin, 0, 0} : yaw);
  }
}

void Forces(PModel& m, PModelBody* weighted, double g) {
  m.ClearForces();
  if (weighted) weighted->force = {0, -g * weighted->mass, 0};
  m.Solve();
  m.ApplyConstraintForces();
}

void Closure(const PModel& m) {
  double gap = 0, misalignment = 0;
  for (int32_t i = 0; i < m.jointCount; ++i) {
    const PModelJoint& j = m.joints[i];
    const Vec3 p = Mat3::TransformPoint(j.posBody->orientation, j.posBody->position, j.posEntry->local);
    const Vec3 q = Mat3::TransformPoint(j.negBody->orientation, j.negBody->position, j.negEntry->local);
    gap = std::fmax(gap, (p - q).Length());
  }
  for (int32_t i = 0; i < m.hingeCount; ++i) {
    const PModelHinge& h = m.hinges[i];
    const Vec3 p = Mat3::Rotate(h.posBody->orientation, h.posEntry->axis);
    const Vec3 q = Mat3::Rotate(h.negBody->orientation, h.negEntry->axis);
    misalignment = std::fmax(misalignment, RotationVectorBetween(q, p).Length());
  }
  std::printf("closure %.17g %.17g\n", gap, misalignment);
}

}  // namespace

static void PrintBodies(const PModel& m, double t) {
  std::printf("t %.17g\n", t);
  for (int32_t i = 0; i < m.bodyCount; ++i) {
    const PModelBody& b = m.bodies[i];
    std::printf("body %s %.17g %.17g %.17g %.17g", b.name.c_str(), b.mass, b.inertia.x, b.inertia.y, b.inertia.z);
    for (const Vec3* v : {&b.position, &b.velocity, &b.angularMomentum}) std::printf(" %.17g %.17g %.17g", v->x, v->y, v->z);
    for (double e : b.orientation.m) std::printf(" %.17g", e);
    std::printf("\n");
  }
  Closure(m);
}

int StepModel(int argc, char** argv) {
  StepOptions o;
  if (argc < 6 || !ParseOptions(argc, argv, 6, &o)) {
    std::fprintf(stderr, "usage: hdcar_probe step FILE HZ SECONDS EVERY [weight BODY G] [yaw W] [spin S] [gains K1 K2]\n");
    return 2;
  }
  const double hz = std::strtod(argv[3], nullptr), seconds = std::strtod(argv[4], nullptr);
  const long every = std::strtol(argv[5], nullptr, 10);
  if (!(hz >= 1 && hz <= 1e5 && seconds >= 0 && seconds * hz <= 1e8 && every >= 1)) return 2;
  PModel m;
  if (m.Read(argv[2]) != 0) {
    std::fprintf(stderr, "hdcar_probe: cannot read %s\n", argv[2]);
    return 1;
  }
  const double w = 0.8 * hz;
  ConstraintPositionGain = o.gains ? o.k1 : w * w;
  ConstraintVelocityGain = o.gains ? o.k2 : 2 * w;
  PModelBody* weighted = o.weightBody ? m.FindBody(o.weightBody) : nullptr;
  if (o.weightBody && !weighted) return 1;
  SetMotion(m, o);
  const double h = 1 / hz;
  std::printf("dt %.17g\n", h);
  PrintBodies(m, 0);
  const long steps = std::lround(seconds * hz);
  for (long i = 1; i <= steps; ++i) {
    Forces(m, weighted, o.weight);
    m.IntegrateAll(h / 2);
    Forces(m, weighted, o.weight);
    m.RestepAll(h);
    if (i % every == 0) PrintBodies(m, i * h);
  }
  return 0;
}
