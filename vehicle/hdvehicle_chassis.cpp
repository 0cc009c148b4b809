// The car's parts looked up in its physics model, and the chassis built around them:
// wheel geometry from the graphics and the vehicle file, masses, the centre of mass,
// static loads, wheel placement, inertia and the spring geometry.
#include <cmath>
#include <cstdio>

#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_setup.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/telemetry.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

constexpr double kGravity = 9.81;
constexpr double kFuelDensity = 0.726;  // kg per litre
constexpr double kUnknownBrandRadius = 0.325;
constexpr double kUnknownBrandRate = 275000.0;
constexpr int32_t kFrontToeIn = 7, kRearToeIn = 8, kLeftTrackBar = 13, kRightTrackBar = 14, kFront3rdSpring = 16,
                  kRear3rdSpring = 22;

// Corner order for every four-element array here: bit 0 of the index means right, and an index
// below 2 means front. Code such as wp[2 + s] and corners[2] relies on it.
const char* const kWheelNames[4] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
const char* const kSpindleNames[4] = {"fl_spindle", "fr_spindle", "rl_spindle", "rr_spindle"};

// Both tests turn away NaN and infinity. This one is for masses and moments; UsableDivisor lets
// negative values through because it only guards divisions.
bool FinitePositive(double v) { return std::isfinite(v) && v > 0.0; }
bool UsableDivisor(double v) { return std::isfinite(v) && v != 0.0; }

// The bar's entry on the given body (none when the bar does not end on it).
BarEntry* EntryOn(PModelBar* bar, const PModelBody* b) {
  if (!bar) return nullptr;
  if (bar->posBody == b) return bar->posEntry;
  if (bar->negBody == b) return bar->negEntry;
  return nullptr;
}

// Uses the body's pose at the moment of the call, so a body has to be in its new place before
// points are converted into its frame.
Vec3 LocalOf(const PModelBody& b, const Vec3& world) {
  return Mat3::InverseTransformPoint(b.orientation, b.position, world);
}

// A joint, hinge or bar between the two bodies, either way round.
template <class Constraint>
bool Between(const Constraint& c, const PModelBody* a, const PModelBody* b) {
  return (c.posBody == a && c.negBody == b) || (c.posBody == b && c.negBody == a);
}

}  // namespace

// Reads the model and keeps pointers to its bodies and bar entries for BuildChassis. The body and
// the four wheels are required; rear axle, fuel tank and driver's head may be null, as may a rack
// point whose steering bar is absent or does not end on the body.
bool HDVehicle::FindParts(const char* model_file) {
  modelFile_ = model_file ? model_file : "";
  if (model.Read(modelFile_) != 0) return Refuse(modelFile_, "the physics model does not read");
  body = model.FindBody("body");
  if (!body) return Refuse(modelFile_, "no body \"body\"");
  rackPoint[0] = EntryOn(model.FindBar("fl_steering"), body);
  rackPoint[1] = EntryOn(model.FindBar("fr_steering"), body);
  rearAxle = model.FindBody("rear_axle");
  fuelTank = model.FindBody("fuel_tank");
  driverHead = model.FindBody("driver_head");
  char what[96];
  // Writes its message into what only on failure, so each caller must hand what to Refuse straight
  // after a false result.
  auto usable = [&](const PModelBody* b) {
    if (FinitePositive(b->mass) && FinitePositive(b->inertia.x) && FinitePositive(b->inertia.y) &&
        FinitePositive(b->inertia.z))
      return true;
    std::snprintf(what, sizeof what, "body \"%s\" has a mass or moment that is not finite and positive",
                  b->name.c_str());
    return false;
  };
  if (rearAxle && !usable(rearAxle)) return Refuse(modelFile_, what);
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = corners[i];
    c.wheel = model.FindBody(kWheelNames[i]);
    c.spindle = model.FindBody(kSpindleNames[i]);
    if (!c.wheel) {
      std::snprintf(what, sizeof what, "no body \"%s\"", kWheelNames[i]);
      return Refuse(modelFile_, what);
    }
    // A corner may lack a spindle only if there is a rear axle. BuildChassis depends on this when
    // it takes rearAxle as the carrier without testing it for null.
    if (!c.spindle && !rearAxle) {
      std::snprintf(what, sizeof what, "neither \"%s\" nor \"rear_axle\"", kSpindleNames[i]);
      return Refuse(modelFile_, what);
    }
    if (!usable(c.wheel) || (c.spindle && !usable(c.spindle))) return Refuse(modelFile_, what);
  }
  return true;
}

// Needs a successful FindParts first, since it dereferences the body and wheels. The numbered
// steps feed one another and write into the model as they go, so their order matters and a late
// refusal comes after bodies have already been changed.
bool HDVehicle::BuildChassis(const VehicleSetup& setup, const VehicleParams& p) {
  if (slotId < 0 || slotId >= DynMan::kSlotCount) return Refuse(modelFile_, "no car slot");
  VehicleGraphics& graphics = gDynMan.slots[slotId].dynamics.graphics;
  char what[96];

  // 1. Wheel positions: the graphics', then the vehicle file's alignment and keys.
  Vec3 wp[4];
  for (int32_t i = 0; i < 4; ++i) wp[i] = ToVec(graphics.wheelRest[i]);
  // Taken from the graphics' own rest positions, so the alignment, track and wheelbase changes
  // below do not affect the signature.
  geometrySignature = Telemetry::GeometrySignature(graphics.wheelRest);
  // Makes each axle symmetric about x = 0 at a common z. Left is positive x: wheels at 0.80 and
  // -0.70 become 0.75 and -0.75.
  if (p.alignWheels) {
    for (int32_t a = 0; a < 4; a += 2) {
      const double z = (wp[a].z + wp[a + 1].z) / 2, hx = (wp[a].x - wp[a + 1].x) / 2;
      wp[a].z = wp[a + 1].z = z;
      wp[a].x = hx;
      wp[a + 1].x = -hx;
    }
  }
  const double tracks[2] = {p.frontWheelTrack, p.rearWheelTrack};
  // Zero keeps the track as it is. Otherwise each wheel takes half the difference: a track of 1.50
  // with wheels at 0.70 and -0.70 gives d = 0.05, hence 0.75 and -0.75.
  for (int32_t a = 0; a < 2; ++a) {
    if (tracks[a] == 0) continue;
    const double d = (tracks[a] - (wp[2 * a].x - wp[2 * a + 1].x)) / 2;
    wp[2 * a].x += d;
    wp[2 * a + 1].x -= d;
  }
  const double bases[2] = {p.leftWheelBase, p.rightWheelBase};
  // The same for each side's wheelbase. The z axis grows towards the rear, so a longer base moves
  // the front wheel to smaller z and the rear one to larger z.
  for (int32_t s = 0; s < 2; ++s) {
    if (bases[s] == 0) continue;
    const double d = (bases[s] - (wp[2 + s].z - wp[s].z)) / 2;
    wp[s].z -= d;
    wp[2 + s].z += d;
  }

  // 2. Tyre radii and wheel-centre heights.
  const TireBrand* brand = gTireManager.FindTireBrand(p.tireBrand);
  const TireCompound* compound =
      brand ? brand->CompoundByIndex(setup.general[VehicleSetup::kTireCompound].index) : nullptr;
  const double g = graphics.referenceHeight - p.graphicalOffset[1];
  double rideHeight[4];
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = corners[i];
    c.radius = compound ? compound->wheels[i].radius : kUnknownBrandRadius;
    rideHeight[i] = setup.corner[i][VehicleSetup::kRideHeight].Value();
    // The wheel centre is one tyre radius above the ground, which lies a ride height below g. With
    // g = 0.10, ride height 0.05 and radius 0.33 the centre is at 0.38; more ride height lowers
    // the wheels relative to the car.
    wp[i].y = g - rideHeight[i] + c.radius;
  }
  // Car graphics issue: the wheel instances go back to their rest positions.
  race::NoteStep("VehicleGraphics::ResetWheelInstances", slotId);

  // The wheels' final orientations (steps 5 and 6) are known now; the spindles keep
  // their offsets from the wheels turned with them, so their masses count where they end.
  const double frontTrack = wp[0].x - wp[1].x, rearTrack = wp[2].x - wp[3].x;
  const double wheelBase = ((wp[2].z + wp[3].z) - (wp[0].z + wp[1].z)) / 2;
  // Checked before the roll formula divides by the tracks. The axle length and the load shares
  // further down also divide by distances built from these.
  if (!UsableDivisor(frontTrack) || !UsableDivisor(rearTrack) || !UsableDivisor(wheelBase))
    return Refuse(vehicleFile_, "a zero track or wheelbase");
  // The mean of the front and rear roll angles, negated. With the left side 0.01 higher than the
  // right on both axles and tracks of 1.5, roll is about -0.0067 rad.
  const double roll = -(std::atan((rideHeight[0] - rideHeight[1]) / frontTrack) +
                        std::atan((rideHeight[2] - rideHeight[3]) / rearTrack)) /
                      2;
  // A rear axle jointed to the body turns so that its x axis runs from the rear-right
  // to the rear-left wheel centre; the rear wheels take its angles.
  Vec3 axleAngles;
  if (rearAxle) {
    bool joined = false;
    for (int32_t k = 0; k < model.jointCount; ++k) joined |= Between(model.joints[k], body, rearAxle);
    const Vec3 d = wp[2] - wp[3];
    const double len = d.Length();
    // The second and third angles aim the axle's x axis along d: wheels 1.5 apart with the left
    // 0.015 higher give 0 and about 0.01 rad. The length cannot be zero because d.x is the rear
    // track tested above. An axle without a joint to the body keeps the model's orientation.
    axleAngles = joined ? Vec3{0.0, std::atan2(-d.z, d.x), std::asin(d.y / len)} : Mat3::ToEuler(rearAxle->orientation);
  }
  Mat3 wheelM[4];
  Vec3 spindleP[4];
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = corners[i];
    const bool front = i < 2, right = (i & 1) != 0;
    // The toe setting belongs to the axle, so each wheel gets half, with opposite signs left and
    // right: 0.004 becomes 0.002 and -0.002. Camber is set per corner and only mirrored.
    const double toe = setup.general[front ? kFrontToeIn : kRearToeIn].Value() / 2;
    const double camber = setup.corner[i][VehicleSetup::kCamber].Value();
    c.staticRotation = {0.0, right ? -toe : toe, right ? camber : -camber};
    wheelM[i] = Mat3::FromEuler(rearAxle && !front ? axleAngles : Vec3{0.0, 0.0, roll});
    Mat3::RotateLocal(wheelM[i], c.staticRotation);
    if (c.spindle) {
      // New orientation times the inverse of the old one gives the turn between the two. The wheel
      // still has its model pose here; step 6 overwrites it, so this cannot move below that.
      const Mat3 turn = Mat3::Multiply(wheelM[i], Mat3::Transposed(c.wheel->orientation));
      spindleP[i] = wp[i] + Mat3::Rotate(turn, c.spindle->position - c.wheel->position);
    }
  }

  // 3. Masses.
  if (fuelTank) {
    // The tank body counts as 1 kg in the sum of the other bodies, and fuelTankMass adds the same
    // 1.0 to the fuel, so the fuel itself comes on top of the vehicle's mass.
    fuelTank->mass = 1.0;
    fuelTank->inverseMass = 1.0;
  }
  double others = 0;
  for (int32_t i = 0; i < model.bodyCount; ++i) {
    const PModelBody& b = model.bodies[i];
    // The driver's head is left out of the sum, so its mass remains part of the sprung mass.
    if (&b != body && &b != driverHead) others += b.mass;
  }
  sprungMass = p.mass - others;
  if (!FinitePositive(sprungMass)) return Refuse(vehicleFile_, "the sprung mass is not finite and positive");
  body->mass = sprungMass;
  body->inverseMass = 1.0 / sprungMass;
  double unsprung = 0;
  Vec3 moment;
  for (int32_t i = 0; i < 4; ++i) {
    const HDCorner& c = corners[i];
    unsprung += c.wheel->mass;
    moment += c.wheel->mass * wp[i];
    if (c.spindle) {
      unsprung += c.spindle->mass;
      moment += c.spindle->mass * spindleP[i];
    }
  }
  Vec3 axleP;
  if (rearAxle) {
    // The axle moves by the average shift of the two rear wheels, measured from their model
    // positions, which are still untouched at this point.
    const Vec3 shift = 0.5 * ((wp[2] - corners[2].wheel->position) + (wp[3] - corners[3].wheel->position));
    axleP = rearAxle->position + shift;
    unsprung += rearAxle->mass;
    moment += rearAxle->mass * axleP;
  }
  const SetupSetting& fuelRange = setup.general[VehicleSetup::kFuel];
  // Takes the fuel setting's last step, not the chosen one; an empty range falls back to step 0. A
  // last step of 100 litres gives 100 * 0.726 + 1 = 73.6.
  fuelTankMass = fuelRange.ValueAt(fuelRange.count > 0 ? fuelRange.count - 1 : 0) * kFuelDensity + 1.0;
  // Without a tank body the fuel has no body and no mass here.
  const double fuelMass = fuelTank ? fuelTankMass : 0.0;

  // 4. Centre of mass.
  const double xLeft = (wp[0].x + wp[2].x) / 2, xRight = (wp[1].x + wp[3].x) / 2;
  const double zFront = (wp[0].z + wp[1].z) / 2, zRear = (wp[2].z + wp[3].z) / 2;
  // The setup's two fractions interpolate between the wheel lines: 0 for CGRear is the front line,
  // 1 the rear line, and 0.55 lies 55 percent of the way back.
  Vec3 target = {xLeft + (xRight - xLeft) * setup.general[VehicleSetup::kCGRight].Value(), g + p.cgHeight,
                 zFront + (zRear - zFront) * setup.general[VehicleSetup::kCGRear].Value()};
  Vec3 tankP;
  if (fuelTank) {
    if (!UsableDivisor(p.fuelTankMotion[0])) return Refuse(vehicleFile_, "a zero first FuelTankMotion value");
    tankP = Vec3{(wp[2].x + wp[3].x) / 2, g, zRear} + Vec3{p.fuelTankPos[0], p.fuelTankPos[1], p.fuelTankPos[2]};
    // Lowers the tank by gravity over the first motion value: 981 would give 0.01. This division
    // is the reason for the zero check above.
    tankP.y -= kGravity / p.fuelTankMotion[0];
    moment += fuelMass * tankP;
  }
  const double mo = unsprung + fuelMass;
  const Vec3 co = (1.0 / mo) * moment;
  // Places the sprung mass so that, together with the unsprung parts and the fuel, the whole car
  // balances at target. Along one axis: target 1.5, sprung mass 800, the rest 200 centred at 1.7
  // gives 1.5 - 0.25 * 0.2 = 1.45, and 800 * 1.45 + 200 * 1.7 = 1000 * 1.5.
  Vec3 centre = target - (mo / sprungMass) * (co - target);
  cgOffset = target - centre;
  // After the shift the car's centre of mass is at height 0, while the body's centre has the
  // graphical offset's x and z.
  originOffset = {p.graphicalOffset[0] - centre.x, -target.y, p.graphicalOffset[2] - centre.z};
  ToFloats(originOffset, graphics.originOffset);
  // One frame from here on: everything moves by the origin offset.
  for (int32_t i = 0; i < 4; ++i) wp[i] += originOffset, spindleP[i] += originOffset;
  axleP += originOffset;
  tankP += originOffset;
  centre += originOffset;
  target += originOffset;

  // 5. Static loads.
  const double w = (fuelMass + sprungMass) * kGravity;
  // Without a tank the fuel mass is zero, so tankP carries no weight in this average.
  const Vec3 cg = (1.0 / (fuelMass + sprungMass)) * (sprungMass * centre + fuelMass * tankP);
  // f is the rear share of the weight and r the right share. zFront and xLeft were computed before
  // the shift, hence the added origin offset; the differences below the line need none.
  const double f = (zFront + originOffset.z - cg.z) / (zFront - zRear);
  const double r = (xLeft + originOffset.x - cg.x) / (xLeft - xRight);
  // The four loads add up to w. With w = 8000, f = 0.55 and r = 0.5 the front wheels carry 1800
  // each and the rear ones 2200 each. Wheels, spindles and axle are not included; the deflection
  // below adds them.
  const double loads[4] = {w * (1 - f) * (1 - r), w * r * (1 - f), w * f * (1 - r), w * f * r};
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = corners[i];
    c.load = loads[i];
    const double pressure = setup.corner[i][VehicleSetup::kPressure].Value();
    c.tireRate = compound ? TireCompound::TemperatureScaled(compound->wheels[i], pressure) : kUnknownBrandRate;
    if (!UsableDivisor(c.tireRate)) return Refuse(vehicleFile_, "a zero tyre rate");
    c.tireDamper = compound ? compound->wheels[i].damper : 0.0;
    c.onAxle = c.spindle ? 0 : 1;
    // Without a spindle, each rear wheel bears half the axle's mass.
    const double carrier = c.spindle ? c.spindle->mass : rearAxle->mass / 2;
    // The tyre carries the corner's load plus its own carrier and wheel. For 35 kg of those, a
    // load of 2200 and a rate of 275000 it sinks about 0.0092, and the loaded radius shrinks by as
    // much.
    c.staticDeflection = ((carrier + c.wheel->mass) * kGravity + c.load) / c.tireRate;
    c.loadedRadius = c.radius - c.staticDeflection;
    c.spinInertia = p.corners[i].spinInertia;
  }

  // 6. Placement. The body-side ends of the suspension bars follow their wheels.
  const Vec3 bodyOld = body->position;
  const Mat3 bodyOldM = body->orientation;
  body->position = centre;
  // The axle goes before the wheels because SeatOnAxle converts wheel points into the axle's final
  // frame.
  if (rearAxle)
    PlaceRearAxle(axleP, axleAngles, bodyOld, bodyOldM, wp, setup.general[kLeftTrackBar].Value(),
                  setup.general[kRightTrackBar].Value());
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = corners[i];
    // Must be read before the wheel's position is overwritten just below.
    Vec3 shift = wp[i] - c.wheel->position;
    // -1.0 means no override. Any other value replaces the vertical shift of the bars' inner ends,
    // so 0 leaves them at their old height.
    if (p.fixInnerSuspHeight != -1.0) shift.y = p.fixInnerSuspHeight;
    Vec3 euler = Mat3::ToEuler(wheelM[i]);
    c.wheel->position = wp[i];
    c.wheel->SetOrientation(euler);
    if (!c.spindle) {
      SeatOnAxle(*c.wheel);
      continue;
    }
    c.spindle->position = spindleP[i];
    // Both rest points are in the body's frame, which is valid only because the body was placed
    // before this loop.
    c.restPoint = LocalOf(*body, spindleP[i]);
    c.wheelRestPoint = LocalOf(*body, wp[i]);
    c.spindle->SetOrientation(euler);
    for (int32_t k = 0; k < model.barCount; ++k) {
      PModelBar& b = model.bars[k];
      if (!((b.posBody == body && b.negBody == c.spindle) || (b.negBody == body && b.posBody == c.spindle))) continue;
      BarEntry* e = EntryOn(&b, body);
      const Vec3 old = Mat3::TransformPoint(bodyOldM, bodyOld, e->local);
      // Only the body's end moves here: its old world position plus the wheel's shift, converted
      // into the frame of the moved body.
      e->local = LocalOf(*body, old + shift);
    }
    // Toe and camber are already in the orientations just given to wheel and spindle, so they are
    // kept as the rest rotation and the static one is cleared. Corners on the axle skip this and
    // keep theirs.
    c.restRotation = c.staticRotation;
    c.staticRotation = Vec3();
  }
  if (fuelTank) {
    fuelTank->position = tankP;
    fuelTankRest = tankP;
  }

  // 7. Inertia: the car's, less every other body's own and its parallel-axis term.
  carInertia = {p.inertia[0], p.inertia[1], p.inertia[2]};
  for (int32_t i = 0; i < model.bodyCount; ++i) {
    const PModelBody& b = model.bodies[i];
    // Tank and driver's head are not subtracted from the car's inertia.
    if (&b == body || &b == fuelTank || &b == driverHead) continue;
    const Vec3 d = b.position - target;
    carInertia -= b.inertia;
    carInertia -= b.mass * Vec3{std::sqrt(d.y * d.y + d.z * d.z), std::sqrt(d.x * d.x + d.z * d.z),
                                std::sqrt(d.x * d.x + d.y * d.y)};
  }
  // Written as a negation so that NaN fails it too. A bad value only brings a warning here; one
  // that is not finite is refused by the check at the end.
  if (!(carInertia.x > 0 && carInertia.y > 0 && carInertia.z > 0))
    Warn("Vehicle has zero or negative inertia in at least one direction");
  body->SetInertia(carInertia);

  // 8. Bars at rest at their built lengths.
  ApplyCaster(setup);
  SetUpSteering(setup);
  // Comes after the bar ends have been moved, so that the new geometry sets the rest lengths, not
  // the model's original one.
  for (int32_t k = 0; k < model.barCount; ++k) model.bars[k].ResetLength();
  model.UpdateConstraintGeometry();

  // 9. Rate factors.
  const bool halfRate = gPlayerFile.halfRate.value == 1;
  // Set before the spring geometry and the aero preloads, which both read it.
  springFactor = halfRate ? 0.875 : 1.0;
  damperFactor = halfRate ? 0.9 : 1.0;

  // 10. Spring geometry.
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = corners[i];
    const CornerParams& k = p.corners[i];
    PModelBody& carrier = c.spindle ? *c.spindle : *rearAxle;
    const Vec3 wc = c.wheel->position;
    // The pushrod ends are given as offsets from the wheel centre along world axes; the wheel's
    // toe, camber and roll do not turn them.
    const Vec3 cm = wc + Vec3{k.pushrodSpindle[0], k.pushrodSpindle[1], k.pushrodSpindle[2]};
    const Vec3 bm = wc + Vec3{k.pushrodBody[0], k.pushrodBody[1], k.pushrodBody[2]};
    c.carrierMount = LocalOf(carrier, cm);
    c.bodyMount = LocalOf(*body, bm);
    const double len = (bm - cm).Length();
    std::snprintf(what, sizeof what, "corner %d: a zero pushrod length, vertical share or spring rate", i);
    if (!UsableDivisor(len)) return Refuse(vehicleFile_, what);
    // The vertical share of the pushrod's direction. A rise of 0.3 over a length of 0.5 gives 0.6
    // and a motion ratio of 0.36; a level pushrod gives 0 and is refused below.
    const double uy = (bm.y - cm.y) / len;
    c.motionRatio = uy * uy;
    const double third = setup.general[i < 2 ? kFront3rdSpring : kRear3rdSpring].Value();
    // The third spring is shared equally by the axle's two corners, hence the half.
    double rate = (third * 0.5 + setup.corner[i][VehicleSetup::kSpring].Value() * k.springMult) * springFactor;
    if (!UsableDivisor(c.motionRatio) || !UsableDivisor(rate)) return Refuse(vehicleFile_, what);
    // Uses the rate before the motion ratio is divided out, so the order of these two lines
    // matters.
    c.staticCompression = c.load / rate;
    if (p.adjustSuspRates) rate /= c.motionRatio;
    c.springRate = rate;
    // Adds the compression along the pushrod, so that the spring holds the static load at the
    // built length. Load 2000, rate 100000 and uy 0.6 adjust the rate to about 277778 and add
    // 0.012. The absolute value covers a pushrod that points downwards.
    c.freeLength = len + c.load / (std::fabs(uy) * rate);
  }

  // 11. Wedge.
  wedge = 0;
  // The square root turns the motion ratio back into the pushrod's vertical share. A ratio of 0.36
  // and a wedgePushrod of 0.001 give -0.0006, so a wedge of 5 shortens the rear-left spring by
  // 0.003.
  wedgeFactor = -std::sqrt(corners[2].motionRatio) * p.wedgePushrod;
  ApplyWedge(setup.general[VehicleSetup::kWedge].Value());

  // 12. Aero preloads, nonzero only at the half rate's spring factor.
  const double lift = std::isfinite(liftForTest) ? liftForTest : TotalAeroLift(setup, p);
  const double rho = setup.general[VehicleSetup::kCGRear].Value();
  const double m[4] = {corners[0].motionRatio, corners[1].motionRatio, corners[2].motionRatio, corners[3].motionRatio};
  // Lift is negated so that downforce gives a positive preload. Springs at 0.875, rho 0.5, both
  // ratios 0.36 and a lift of -4000 give about 183. The divisions are covered by the motion ratio
  // check in step 10.
  frontAeroPreload = (1 - springFactor) * (1 - rho) * std::sqrt(0.5 / m[0] + 0.5 / m[1]) * -lift * 0.88 * 0.5;
  rearAeroPreload = (1 - springFactor) * rho * std::sqrt(0.5 / m[2] + 0.5 / m[3]) * -lift * 0.88 * 0.5;

  // 13. Where the engine's effects appear.
  const Vec3 mid = 0.5 * (corners[2].wheel->position + corners[3].wheel->position);
  engineEmission = Mat3::RotateTransposed(body->orientation, mid) +
                   Vec3{p.engineEmission[0], p.engineEmission[1], p.engineEmission[2]};
  // Replaces the height from the rotated midpoint; only x and z of that result are kept.
  engineEmission.y = -p.cgHeight + p.engineEmission[1];

  for (const double v : {carInertia.x, carInertia.y, carInertia.z, cgOffset.x, cgOffset.y, cgOffset.z, frontAeroPreload,
                         rearAeroPreload})
    if (!std::isfinite(v)) return Refuse(vehicleFile_, "a value of the build is not finite");
  return true;
}

// Expects the body to be in its new position already and gets its old pose as arguments, since the
// stored ends still refer to that one.
void HDVehicle::PlaceRearAxle(const Vec3& to, const Vec3& angles, const Vec3& bodyOld, const Mat3& bodyOldM,
                               const Vec3 wheels[4], double leftTrackBar, double rightTrackBar) {
  const Vec3 axleOld = rearAxle->position;
  const Mat3 axleOldM = rearAxle->orientation;
  const Vec3 moved = to - axleOld;
  rearAxle->position = to;
  rearAxle->SetOrientation(angles);
  // Joints to the body move with the axle.
  for (int32_t k = 0; k < model.jointCount; ++k) {
    PModelJoint& j = model.joints[k];
    if (!Between(j, body, rearAxle)) continue;
    // The body's end decides where the joint sits. Both ends are then set to that one world point,
    // so the joint starts closed.
    const JointEntry* onBody = j.posBody == body ? j.posEntry : j.negEntry;
    const Vec3 at = Mat3::TransformPoint(bodyOldM, bodyOld, onBody->local) + moved;
    j.posEntry->local = LocalOf(*j.posBody, at);
    j.negEntry->local = LocalOf(*j.negBody, at);
  }
  // The track bar's ends move with it, then sit at the rear wheels' line plus the settings.
  const Vec3 &rl = wheels[2], &rr = wheels[3];
  // The divisor is the rear track, which BuildChassis has checked. Wheels at heights 0.34 and
  // 0.32, with x 0.75 and -0.75, put the line at 0.33 for x = 0.
  const double slope = (rl.y - rr.y) / (rl.x - rr.x);
  auto line = [&](double x) { return rr.y + (x - rr.x) * slope; };
  for (int32_t k = 0; k < model.barCount; ++k) {
    PModelBar& b = model.bars[k];
    if (!Between(b, body, rearAxle)) continue;
    BarEntry* onBody = EntryOn(&b, body);
    BarEntry* onAxle = EntryOn(&b, rearAxle);
    Vec3 pb = Mat3::TransformPoint(bodyOldM, bodyOld, onBody->local) + moved;
    Vec3 pa = Mat3::TransformPoint(axleOldM, axleOld, onAxle->local) + moved;
    // The right setting raises the bar's end on the body, the left setting its end on the axle.
    // Only the heights are replaced; x and z keep their shifted values.
    pb.y = line(pb.x) + rightTrackBar;
    pa.y = line(pa.x) + leftTrackBar;
    onBody->local = LocalOf(*body, pb);
    onAxle->local = LocalOf(*rearAxle, pa);
    // Height of the body's end with the right setting taken out, in the body's frame. If several
    // bars join body and axle, the last one's value stays.
    trackBarBase = onBody->local.y - rightTrackBar;
  }
}

// Needs wheel and axle both in their final poses, because it carries points and axes from one
// frame to the other through the world.
void HDVehicle::SeatOnAxle(const PModelBody& wheel) {
  // The wheel's own points and axes stay; the axle's ends follow the wheel's new pose.
  for (int32_t k = 0; k < model.jointCount; ++k) {
    PModelJoint& j = model.joints[k];
    if (!Between(j, &wheel, rearAxle)) continue;
    const bool pos = j.posBody == &wheel;
    const Vec3 at = Mat3::TransformPoint(wheel.orientation, wheel.position, (pos ? j.posEntry : j.negEntry)->local);
    (pos ? j.negEntry : j.posEntry)->local = LocalOf(*rearAxle, at);
  }
  for (int32_t k = 0; k < model.hingeCount; ++k) {
    PModelHinge& h = model.hinges[k];
    if (!Between(h, &wheel, rearAxle)) continue;
    const bool pos = h.posBody == &wheel;
    HingeEntry& other = *(pos ? h.negEntry : h.posEntry);
    const Vec3 axis = Mat3::Rotate(wheel.orientation, (pos ? h.posEntry : h.negEntry)->axis);
    // An axis is a direction, so it is only rotated and never offset by a position. The other two
    // vectors of the axle's hinge frame are rebuilt along with it.
    MakeHingeFrame(Mat3::RotateTransposed(rearAxle->orientation, axis), &other.axis, &other.u, &other.v);
  }
}

// Adds only the change since the last value, so repeating a value does nothing and a new one does
// not pile up on the old. BuildChassis zeroes wedge after recomputing the free lengths, which
// makes its call apply the full setting.
void HDVehicle::ApplyWedge(double value) {
  corners[2].freeLength += (value - wedge) * wedgeFactor;
  wedge = value;
}
