// snapshot_probe: the game's vehicle-state codecs on text lines, for outside checks.
//   enc <36 fields>  ->  <52-byte hex> <40-byte hex> <14-byte hex>
//   dec52|dec40|dec14 <hex>  ->  <36 fields>
// Fields, in order: steering car_flag gear throttle horn engine parts viewed on_track
// pit brake shown status caution, suspension x4, spin x4, velocity x3, angular
// velocity x3, acceleration x z, position x3, angles (pitch yaw roll). A compact state
// decodes as a car first seen through it (slot 0, time 0).
//   hdangles <9 matrix entries, row by row>  ->  <pitch yaw roll> as the dynamics
//     object takes them from the high-detail model
//   catmull <pA x3> <vA x3> <pB x3> <vB x3> <u>  ->  <x y z>
//   blend <t> <older time> <newer time> <older angles x3> <newer angles x3>  ->  the
//     blended state's angles (both states at rest at one point)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "race/event_message.h"
#include "race/state_interpolator.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_snapshot.h"
#include "vehicle/hdvehicle.h"
#include "tools/probe_text.h"

namespace {

constexpr int kFields = 36;

using probe_text::Hex;

bool Unhex(const char* text, std::vector<uint8_t>* out) {
  const size_t n = std::strlen(text);
  if (n % 2) return false;
  for (size_t i = 0; i < n; i += 2) {
    char b[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(b, &end, 16);
    if (*end) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

void Print(const SnapshotFields& f) {
  std::printf("%.9g %d %d %.9g %d %.9g %u %d %d %d %d %d %d %d", f.steering, f.carFlag, f.gear, f.throttle, f.horn,
              f.engineSpeed, f.detachedParts, f.viewedSlot, f.onTrack, f.pitFlag, f.brakeLight, f.shown, f.status,
              f.cautionPlace);
  for (float v : f.suspension_m) std::printf(" %.9g", v);
  for (float v : f.spin) std::printf(" %.9g", v);
  for (float v : f.velocity) std::printf(" %.9g", v);
  for (float v : f.angularVelocity) std::printf(" %.9g", v);
  std::printf(" %.9g %.9g", f.accelX, f.accelZ);
  for (float v : f.position) std::printf(" %.9g", v);
  for (float v : f.angles) std::printf(" %.9g", v);
  std::printf("\n");
}

bool Parse(char* rest, SnapshotFields* f) {
  float v[kFields];
  int n = 0;
  for (char* tok = std::strtok(rest, " \t\r\n"); tok && n < kFields; tok = std::strtok(nullptr, " \t\r\n"))
    v[n++] = std::strtof(tok, nullptr);
  if (n != kFields) return false;
  int k = 0;
  f->steering = v[k++];
  f->carFlag = v[k++] != 0.0f;
  f->gear = static_cast<int32_t>(v[k++]);
  f->throttle = v[k++];
  f->horn = v[k++] != 0.0f;
  f->engineSpeed = v[k++];
  f->detachedParts = static_cast<uint32_t>(v[k++]);
  f->viewedSlot = static_cast<int32_t>(v[k++]);
  f->onTrack = v[k++] != 0.0f;
  f->pitFlag = v[k++] != 0.0f;
  f->brakeLight = v[k++] != 0.0f;
  f->shown = v[k++] != 0.0f;
  f->status = static_cast<int32_t>(v[k++]);
  f->cautionPlace = v[k++] != 0.0f;
  for (float& x : f->suspension_m) x = v[k++];
  for (float& x : f->spin) x = v[k++];
  for (float& x : f->velocity) x = v[k++];
  for (float& x : f->angularVelocity) x = v[k++];
  f->accelX = v[k++];
  f->accelZ = v[k++];
  for (float& x : f->position) x = v[k++];
  for (float& x : f->angles) x = v[k++];
  return true;
}

// Up to n numbers from the rest of the line; false when fewer.
bool Numbers(char* rest, float* v, int n) {
  int k = 0;
  for (char* tok = std::strtok(rest, " \t\r\n"); tok && k < n; tok = std::strtok(nullptr, " \t\r\n"))
    v[k++] = std::strtof(tok, nullptr);
  return k == n;
}

EventMessage RestingState(float t, const float angles[3]) {
  SnapshotFields f;
  for (int i = 0; i < 3; ++i) f.angles[i] = angles[i];
  EventMessage m;
  m.EncodeHeader(event::kVehicleState, snapshot::kFullSubtype, snapshot::kFullBytes, 0, EventMessage::FloatBits(t),
                 event::kOrdinary);
  VehicleSnapshot::Encode(f, m.payload);
  return m;
}

// The other commands; false when `cmd` is none of them.
bool Geometry(const std::string& cmd, char* rest) {
  float v[13];
  if (cmd == "hdangles") {
    if (!Numbers(rest, v, 9)) return std::printf("error\n"), true;
    for (int i = 0; i < 9; ++i) gHDVehicle.state.matrix[i] = v[i];
    gHDVehicle.MarkBuiltForTest();  // the state is ours, not a built model's
    static VehicleDynamics d;
    d.CopyFromHDVehicle();
    std::printf("%.9g %.9g %.9g\n", d.angles[0], d.angles[1], d.angles[2]);
    return true;
  }
  if (cmd == "catmull") {
    if (!Numbers(rest, v, 13)) return std::printf("error\n"), true;
    float out[3];
    CatmullRomPosition(v, v + 3, v + 6, v + 9, v[12], out);
    std::printf("%.9g %.9g %.9g\n", out[0], out[1], out[2]);
    return true;
  }
  if (cmd == "blend") {
    if (!Numbers(rest, v, 9)) return std::printf("error\n"), true;
    const VehicleStateInterpolator interp;
    EventMessage out;
    SnapshotFields f;
    if (!interp.BlendSnapshots(v[0], RestingState(v[1], v + 3), RestingState(v[2], v + 6), &out))
      return std::printf("error\n"), true;
    VehicleSnapshot::Decode(out.payload, &f);
    std::printf("%.9g %.9g %.9g\n", f.angles[0], f.angles[1], f.angles[2]);
    return true;
  }
  return false;
}

}  // namespace

int main() {
  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    char* sp = std::strchr(line, ' ');
    if (!sp) continue;
    *sp = 0;
    const std::string cmd = line;
    char* rest = sp + 1;
    if (Geometry(cmd, rest)) continue;
    if (cmd == "enc") {
      SnapshotFields f;
      if (!Parse(rest, &f)) {
        std::printf("error\n");
        continue;
      }
      EventMessage m;
      m.EncodeHeader(event::kVehicleState, snapshot::kFullSubtype, snapshot::kFullBytes, 0, 0, event::kOrdinary);
      VehicleSnapshot::Encode(f, m.payload);
      const std::string full = Hex(m.payload, snapshot::kFullBytes);
      uint8_t compact[snapshot::kCompactBytes];
      VehicleSnapshot::EncodeCompact(m.payload, compact);
      m.CompressVehicleState();
      std::printf("%s %s %s\n", full.c_str(), Hex(m.payload, snapshot::kNetworkBytes).c_str(),
                  Hex(compact, snapshot::kCompactBytes).c_str());
      continue;
    }
    std::vector<uint8_t> bytes;
    char* tok = std::strtok(rest, " \t\r\n");
    if (!tok || !Unhex(tok, &bytes)) {
      std::printf("error\n");
      continue;
    }
    EventMessage m;
    SnapshotFields f;
    if (cmd == "dec52" && bytes.size() == snapshot::kFullBytes) {
      VehicleSnapshot::Decode(bytes.data(), &f);
    } else if (cmd == "dec40" && bytes.size() == snapshot::kNetworkBytes) {
      m.EncodeHeader(event::kVehicleState, 0, snapshot::kNetworkBytes, 0, 0, event::kOrdinary);
      std::memcpy(m.payload, bytes.data(), bytes.size());
      m.ExpandVehicleState();
      VehicleSnapshot::Decode(m.payload, &f);
    } else if (cmd == "dec14" && bytes.size() == snapshot::kCompactBytes) {
      VehicleSnapshot::DecodeCompactMessage(bytes.data(), &m, 0, 0.0f);
      VehicleSnapshot::Decode(m.payload, &f);
    } else {
      std::printf("error\n");
      continue;
    }
    Print(f);
  }
  return 0;
}
