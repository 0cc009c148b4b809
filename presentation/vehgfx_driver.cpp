// What moves with the driver and the view: the cameras' anchors on the car, the
// helmets' lean, the arms' steering times, the suspension bent to the wheels, and the
// sparks of the car's emitters.
#include <cmath>

#include "common/rotation.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/view.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "presentation/vehgfx.h"

#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/plrfile.h"

namespace {

// Turns the car's pose and the driver's input into what the view shows. The three camera getters
// pass body-frame anchors through AnchorAt, while the other updates write helmet poses, arm times
// and sparks. MorphSuspension first asks MorphWanted, then moves the vertices recorded at set-up
// towards where the tyres now stand. It reads morphVertices, spindles and the wheels' rest
// positions, so the parts must have been collected before it runs.
constexpr float kHelmetShift_m = 0.2f;  // per radian of lean
constexpr float kArmRestTime = 1.0f;
constexpr float kArmTimeBias = 0.025f;
constexpr float kMorphRange2_m2 = 2500.0f;  // 50 m

void Turn(const float m[9], const float v[3], float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

}  // namespace

// The body part stands at position + R x body offset; the anchors are in its frame.
static void AnchorAt(const VehicleGraphics& g, const float local[3], float pos[3]) {
  float o[3];
  const float p[3] = {g.bodyOffset[0] + local[0], g.bodyOffset[1] + local[1], g.bodyOffset[2] + local[2]};
  Turn(g.matrix, p, o);
  for (int i = 0; i < 3; ++i) pos[i] = g.position[i] + o[i];
}

void VehicleGraphics::GetCameraTarget(float pos[3], float ori[3]) const {
  AnchorAt(*this, cameraTarget, pos);
  for (int i = 0; i < 3; ++i) ori[i] = angles[i];
}

// Unlike the other two getters, ori is a 3x3 matrix here, not three angles. The head's matrix
// stands on the right of the product, so the head turns within the car's frame and the car's own
// turn comes last.
void VehicleGraphics::GetEyepoint(float pos[3], float ori[9]) const {
  const float eye[3] = {eyePoint[0] + headOffset[0], eyePoint[1] + headOffset[1], eyePoint[2] + headOffset[2]};
  AnchorAt(*this, eye, pos);
  float head[9];
  EulerToMatrix(headAngles, head);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      ori[3 * r + c] = matrix[3 * r] * head[c] + matrix[3 * r + 1] * head[3 + c] + matrix[3 * r + 2] * head[6 + c];
}

void VehicleGraphics::GetMirrorPoint(float pos[3], float ori[3]) const {
  AnchorAt(*this, mirrorPos, pos);
  for (int i = 0; i < 3; ++i) ori[i] = angles[i];
}

// A lean that is not finite keeps the former pose. x is counted from helmetRestX, so repeated
// calls do not add up: a lean of 0.1 puts the helmet 0.02 m below its rest x.
void VehicleGraphics::SetHelmetLean(float angle) {
  if (!std::isfinite(angle)) return;
  helmetLean = angle;
  for (int32_t k = 0; k < 3; ++k) {
    VornInstance* helmet = named[kHelmet + k];
    if (!helmet) continue;
    helmet->SetPositionOrientation(helmetRestX[k] - kHelmetShift_m * angle, helmet->position.y, helmet->position.z,
                                   0.0f, 0.0f, angle);
  }
}

// Returns the sum of what EmitMoving reports, or 0 without a matrix, a position or a spark effect.
// Only the point is turned by m; the velocity goes on as stored. The cast checks nothing, so cell
// has to be a HatCell pointer.
int32_t VehicleGraphics::UpdateEmitters(const float m[9], const float p[3], const void* cell) {
  Reaction* spark = gSpecialFX.spark;
  if (!m || !p || !spark) return 0;
  int32_t emitted = 0;
  for (const Emitter& e : emitters) {
    if (e.particles == 0) continue;
    const float at[3] = {p[0] + m[0] * e.point[0] + m[1] * e.point[1] + m[2] * e.point[2],
                         p[1] + m[3] * e.point[0] + m[4] * e.point[1] + m[5] * e.point[2],
                         p[2] + m[6] * e.point[0] + m[7] * e.point[1] + m[8] * e.point[2]};
    emitted += spark->EmitMoving(at, e.particles, e.velocity, e.intensity, static_cast<const HatCell*>(cell),
                                 0xFFFFFFu, 0.0f);
  }
  return emitted;
}

void VehicleGraphics::UpdateArms(float steer) {
  if (!named[kLeftArm] || !named[kRightArm] || !driverShown) return;
  const bool current = owner && gDynMan.currentSlot == owner;
  if (current) {
    armsAtRest = false;
  } else {
    // A car that is not the current one gets the rest time once; armsAtRest spares further writes
    // until it has been current again.
    if (armsAtRest) return;
    armsAtRest = true;
  }
  const float time = current ? steer + 1.0f - kArmTimeBias : kArmRestTime;
  for (int32_t a = 0; a < 2; ++a)
    for (int32_t k = 0; k < 2; ++k)
      if (armMeshes[a][k]) armTimes[a][k] = time;
}

bool VehicleGraphics::MorphWanted() const {
  const VornView* view = gCameraManager.GetMainView();
  if (!view || !suspensionMesh || !bodyInstance) return false;
  float cx = 0, cy = 0, cz = 0;
  view->GetPosition(&cx, &cy, &cz);
  const VornVec3& b = bodyInstance->position;
  const float dx = b.x - cx, dy = b.y - cy, dz = b.z - cz;
  // Written as a negated "less than" so that a NaN distance also ends here. With dx 30 and dy 40
  // the sum is exactly 2500, which is already too far.
  if (!(dx * dx + dy * dy + dz * dz < kMorphRange2_m2)) return false;
  const Camera* camera = gCameraManager.GetCurrent();
  if (camera && camera->IsNamed("Cockpit") && !gPlayerFile.wheelsVisibleInCockpit.value) return false;
  const bool current = owner && gDynMan.currentSlot == owner;
  return (current && gPlayerFile.playerDetail.value > 0) || gReplayManager.mode == 2;
}

void VehicleGraphics::MorphSuspension() {
  morphedVertices = 0;
  // Wheels count from index 0, so view mode 1 bends the mesh only for LFTIRE and RFTIRE.
  const int32_t wheels_shown = viewMode == 0 ? 4 : viewMode == 1 ? 2 : 0;
  if (wheels_shown == 0 || !MorphWanted()) return;
  float roll[kWheelParts] = {};
  bool follows[kWheelParts] = {};
  for (int32_t w = 0; w < wheels_shown; ++w) {
    follows[w] = partInstances[w] && !partDetached[w];
    if (!follows[w]) continue;
    const VornInstance* spindle = spindles[w].instance;
    const float a[3] = {spindle->angles.x, spindle->angles.y, spindle->angles.z};
    float m[9];
    EulerToMatrix(a, m);
    // For a turn about z the second row begins with sin, cos, so this yields the roll angle.
    roll[w] = std::atan2(m[3], m[4]);
  }
  for (const MorphVertex& mv : morphVertices) {
    if (mv.wheel < 0 || mv.wheel >= kWheelParts || !follows[mv.wheel]) continue;
    VornVertexRef v;
    int surface = 0;
    if (suspensionMesh->LocateVertex(mv.vertex, &v, &surface) != 0 || !v.valid()) continue;
    const float c = std::cos(roll[mv.wheel]), s = std::sin(roll[mv.wheel]);
    const VornVec3& tyre = partInstances[mv.wheel]->position;
    // x and y follow the tyre's present position, but z uses the rest position, so a vertex does
    // not move along the car.
    const float target[3] = {c * mv.offset[0] - s * mv.offset[1] + tyre.x, s * mv.offset[0] + c * mv.offset[1] + tyre.y,
                             mv.offset[2] + parts[mv.wheel].restPosition[2]};
    VornVec3 out;
    // Blends from the rest position, not from the last result, so frames do not add up. Rest x
    // 0.5, target 0.6 and weight 0.5 give 0.55.
    out.x = mv.rest[0] + (target[0] - mv.rest[0]) * mv.weight;
    out.y = mv.rest[1] + (target[1] - mv.rest[1]) * mv.weight;
    out.z = mv.rest[2] + (target[2] - mv.rest[2]) * mv.weight;
    v.SetPosition(out);
    ++morphedVertices;
  }
  if (morphedVertices > 0) suspensionMesh->MarkVerticesChanged();
}
