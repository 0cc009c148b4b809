// The high-detail car build over a vehicle file and a physics model from one input:
// parts, each a 4-byte little-endian length and its bytes (.hdv, .pm, then optionally
// the tyre brand .tbc and the engine file; fixed ones stand in for missing parts), the
// rest of the input the controls. Cars are local files, never from peers; still, no
// file may crash the build, and a car the build accepts has finite masses, inertias
// and poses, stays finite over 16 ticks, and on flat ground steps 1 s with the
// controls (pedals, steering, handbrake and gear requests through the controls pass): every tyre and brake state finite, adhesion
// in 0..1; engine failures and the aero pass at arbitrary velocities stay finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_file.h"
#include "race/dynman.h"
#include "race/htree.h"
#include "shell/hwinput.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/tire_manager.h"

namespace {

// The sample's tyre brand.
constexpr char kBrand[] =
    "[SLIPCURVE]\nName=\"Lat\"\nStep=0.01\nDropoffFunction=0.6\nData:\n0.0 0.35 0.7 0.92 1.0 0.97 0.92 0.88 0.85\n"
    "[SLIPCURVE]\nName=\"Brake\"\nStep=0.01\nDropoffFunction=0.6\nData:\n0.0 0.4 0.75 0.95 1.0 0.96 0.9 0.86\n"
    "[SLIPCURVE]\nName=\"Tract\"\nStep=0.01\nDropoffFunction=0.6\nData:\n0.0 0.38 0.72 0.93 1.0 0.95 0.9 0.87\n"
    "[COMPOUND]\nName=\"Dry\"\nWetWeather=0\nALL:\nRadius=0.330\nDryLatLong=(1.35,1.35)\nSoftness=0.50\n"
    "LatCurve=\"Lat\"\nBrakingCurve=\"Brake\"\nTractiveCurve=\"Tract\"\n";

// The engine file a seed's .hdv names ("car_engine"): the driveline's inertia.
constexpr char kEngine[] = "IdleRPMLogic=(1000,1500)\nEngineInertia=0.12\n";

// The next length-prefixed part; false when the input ends first.
bool Part(const uint8_t*& data, size_t& size, std::string* out) {
  if (size < 4) return false;
  const size_t n = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<size_t>(data[3]) << 24);
  data += 4, size -= 4;
  if (n > size) return false;
  out->assign(reinterpret_cast<const char*>(data), n);
  data += n, size -= n;
  return true;
}

bool Write(const char* name, const std::string& text) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return false;
  const bool whole = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && whole;
}

bool Finite(const Vec3& v) { return v.IsFinite(); }

bool CornerFinite(const HDCorner& c) {
  const double values[] = {c.tireLoad,    c.deflection,    c.slideSpeed,   c.maxFriction,     c.lateralForce,
                           c.carcassTemp_k, c.pressure_kpa, c.wear,         c.gripFactor,      c.brakeTemp_k,
                           c.discThickness_m, c.brakeCapacity, c.tireRate,  c.tireTemp_k[0],   c.tireTemp_k[1],
                           c.tireTemp_k[2], c.spin,          c.camber,       c.inverseWheelInertia};
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return c.adhesion >= 0 && c.adhesion <= 1 && c.rootAdhesion >= 0 && c.rootAdhesion <= 1;
}

void Run(const uint8_t* data, size_t size) {
  std::string hdv, pm, tbc = kBrand, engine = kEngine;
  if (!Part(data, size, &hdv) || !Part(data, size, &pm)) return;
  if (Part(data, size, &tbc)) Part(data, size, &engine);
  static const bool ground = [] {
    BuildFlatGround(1000.0f);
    return true;
  }();
  (void)ground;
  gTireManager.ResetForTest();
  const bool brand = Write("StellTyres.tbc", tbc) && gTireManager.AddBrandFile("StellTyres.tbc");
  std::remove("StellTyres.tbc");
  (void)brand;
  if (!Write("car.hdv", hdv) || !Write("car.pm", pm) || !Write("car_engine.ini", engine)) return;
  HDVehicle& h = gHDVehicle;
  h.ResetForTest();
  h.BuildFromFiles(0, "car.hdv", "");
  if (!h.Built()) return;
  for (int32_t i = 0; i < h.model.bodyCount; ++i) {
    const PModelBody& b = h.model.bodies[i];
    bool ok = std::isfinite(b.mass) && Finite(b.position) && Finite(b.inertia);
    for (double m : b.orientation.m) ok = ok && std::isfinite(m);
    if (!ok) std::abort();
  }
  for (const HDCorner& c : h.corners)
    if (!std::isfinite(c.freeLength) || !std::isfinite(c.load) || !std::isfinite(c.spring.k)) std::abort();
  const double p[3] = {1, 2, 3}, a[3] = {0.1, 0.2, 0.3};
  h.SetPose(p, a);
  h.MatchVelocity(p);
  // Ticks: the state stays finite (a sub-step that would leave it not finite stops the car).
  for (int32_t k = 1; k <= 16; ++k) h.Step(k / 160.0);
  for (int32_t i = 0; i < h.model.bodyCount; ++i) {
    const PModelBody& b = h.model.bodies[i];
    if (!Finite(b.position) || !Finite(b.velocity) || !Finite(b.angularMomentum)) std::abort();
  }
  for (double v : h.state.position)
    if (!std::isfinite(v)) std::abort();
  // On the ground: 1 s with the input's tail as throttle and brakes.
  const double home[3] = {0, 1.0, 0}, level[3] = {0, 0, 0};
  h.SetPose(home, level);
  h.StopMotion();
  auto byte = [&](size_t i) { return i < size ? data[i] / 255.0 : 0.0; };
  for (int32_t k = 1; k <= 160; ++k) {
    const size_t at = (static_cast<size_t>(k) / 32) * 5;
    // The pedals and the wheel as axes: the controls pass and its aids make the rest.
    ControlBinding* c = gHWInput.controls;
    for (int32_t i : {0, 1, 2, 3, 50}) c[i].kind = ControlBinding::kAxis;
    c[0].value = static_cast<float>(byte(at)), c[1].value = static_cast<float>(byte(at + 1));
    c[2].value = static_cast<float>(byte(at + 3)), c[50].value = static_cast<float>(byte(at + 4));
    // Gear requests from the tail, in and out of range.
    if (k % 16 == 0) h.RequestGear(static_cast<int32_t>(byte(at + 2) * 12) - 3, k % 32 == 0 ? 0 : 4);
    h.Step(0.1 + k / 160.0);
  }
  // The failure tree at every kind of state, and the aero pass at arbitrary velocities.
  for (int32_t k = 0; k < 4; ++k) {
    if (k == 2) h.WearOutEngine();
    h.engine.life = k == 1 ? 1e-300 : h.engine.life;
    h.UpdateEngine();
  }
  for (int32_t k = 0; k < 8; ++k) {
    const size_t at = 40 + static_cast<size_t>(k) * 6;
    h.body->velocity = Vec3{(byte(at) - 0.5) * 400, (byte(at + 1) - 0.5) * 400, (byte(at + 2) - 0.5) * 400};
    h.body->SetAngularVelocity(Vec3{(byte(at + 3) - 0.5) * 40, (byte(at + 4) - 0.5) * 40, (byte(at + 5) - 0.5) * 40});
    h.body->force = h.body->torque = Vec3();
    h.ComputeAeroForces();
    if (!Finite(h.body->force) || !Finite(h.body->torque)) std::abort();
  }
  const HDEngine& e = h.engine;
  const double engine_values[] = {e.life, e.extraWear, e.effects[0], e.effects[1], e.effects[2], e.oilPressure,
                                  e.waterPressure, h.oilTemp_k, h.waterTemp_k, h.state.fuel, h.throttle};
  for (double v : engine_values)
    if (std::isnan(v)) std::abort();
  for (int32_t i = 0; i < h.model.bodyCount; ++i) {
    const PModelBody& b = h.model.bodies[i];
    if (!Finite(b.position) || !Finite(b.velocity) || !Finite(b.angularMomentum)) std::abort();
  }
  for (const HDCorner& c : h.corners)
    if (!CornerFinite(c)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!swfuzz::EnterScratchFolder("hd_vehicle")) return 0;
  Run(data, size);
  for (const char* name : {"car.hdv", "car.pm", "car_engine.ini", "pmodel_error.txt"}) std::remove(name);
  swfuzz::LeaveScratchFolder();
  return 0;
}
