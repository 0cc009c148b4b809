// The garage's setup files: the .svm writer, setup folders, the auto-load rules and
// the setups chosen for every car at session start.
#include "race/garage.h"

#include <cstring>
#include <string>

#include "common/atomic_write.h"
#include "common/data_file.h"
#include "common/trace.h"
#include "race/vehicle_setup.h"

namespace {

void WriteChunkedNotes(DataFile& f, const char* notes) {
  const size_t len = std::strlen(notes);
  size_t at = 0;
  for (;;) {
    const size_t n = len - at < 128 ? len - at : 128;
    f.Printf("Notes=\"%.*s\"\n", static_cast<int>(n), notes + at);
    at += n;
    if (n < 128) break;  // a full chunk is always followed by another, maybe empty
  }
}

}  // namespace

int32_t VehicleSetup::WriteSetupFile(const char* path, bool force) {
  if (!force && !changed) return 0;
  DataFile f;
  std::string temp;
  if (!BeginAtomicWrite(path, f, temp)) {
    SW_TRACE(1, "Failed to open %s for writing", path ? path : "");
    return -1;
  }
  auto g = [this](int32_t n) { return general[n].index; };
  f.Printf("[GENERAL]\n");
  WriteChunkedNotes(f, notes.CStr());
  f.Printf("Symmetric=%d\n", symmetric ? 1 : 0);
  f.Printf("CGRightSetting=%d\nCGRearSetting=%d\nWedgeSetting=%d\n", g(1), g(2), g(3));
  f.Printf("TireCompoundSetting=%d\nFuelSetting=%d\nNumPitstopsSetting=%d\n", g(0), g(4), g(51));
  f.Printf("Pitstop1Setting=%d\nPitstop2Setting=%d\nPitstop3Setting=%d\n\n", g(52), g(53), g(54));
  f.Printf("[LEFTFENDER]\nFenderFlareSetting=%d\n\n", g(9));
  f.Printf("[RIGHTFENDER]\nFenderFlareSetting=%d\n\n", g(10));
  f.Printf("[FRONTWING]\nFWSetting=%d\n\n", g(27));
  f.Printf("[REARWING]\nRWSetting=%d\n\n", g(28));
  f.Printf("[BODYAERO]\nRadiatorSetting=%d\nBrakeDuctSetting=%d\n\n", g(29), g(30));
  f.Printf("[SUSPENSION]\n");
  const struct {
    const char* key;
    int32_t n;
  } susp[] = {{"FrontAntiSway", 5},        {"RearAntiSway", 6},         {"FrontToeIn", 7},
              {"RearToeIn", 8},            {"LeftCaster", 11},          {"RightCaster", 12},
              {"LeftTrackBar", 13},        {"RightTrackBar", 14},       {"Front3rdPacker", 15},
              {"Front3rdSpring", 16},      {"Front3rdSlowBump", 17},    {"Front3rdFastBump", 18},
              {"Front3rdSlowRebound", 19}, {"Front3rdFastRebound", 20}, {"Rear3rdPacker", 21},
              {"Rear3rdSpring", 22},       {"Rear3rdSlowBump", 23},     {"Rear3rdFastBump", 24},
              {"Rear3rdSlowRebound", 25},  {"Rear3rdFastRebound", 26}};
  for (const auto& s : susp) f.Printf("%sSetting=%d\n", s.key, g(s.n));
  f.Printf("\n[CONTROLS]\nSteerLockSetting=%d\nRearBrakeSetting=%d\nBrakePressureSetting=%d\n", g(34), g(31), g(32));
  f.Printf("HandbrakePressSetting=%d\n\n", g(33));
  f.Printf("[ENGINE]\nRevLimitSetting=%d\nEngineMapSetting=%d\nEngineBrakingMapSetting=%d\n\n", g(39), g(40), g(41));
  for (int32_t n = kGear1 + 1; n <= kGear7; ++n)
    if (general[n].index < general[n - 1].index) general[n].index = general[n - 1].index;
  f.Printf("[DRIVELINE]\nFinalDriveSetting=%d\nReverseSetting=%d\n", g(42), g(43));
  for (int32_t n = kGear1; n <= kGear7; ++n)
    if (general[n].available) f.Printf("Gear%dSetting=%d\n", n - kGear1 + 1, g(n));
  f.Printf("DiffPumpSetting=%d\nDiffPowerSetting=%d\nDiffCoastSetting=%d\nDiffPreloadSetting=%d\n\n", g(35), g(36),
           g(37), g(38));
  const char* const corners[] = {"[FRONTLEFT]", "[FRONTRIGHT]", "[REARLEFT]", "[REARRIGHT]"};
  for (int32_t c = 0; c < kCorners; ++c) {
    const SetupSetting* s = corner[c];
    f.Printf("%s\nCamberSetting=%d\nPressureSetting=%d\nPackerSetting=%d\nSpringSetting=%d\n", corners[c], s[0].index,
             s[1].index, s[3].index, s[4].index);
    f.Printf("RideHeightSetting=%d\nSlowBumpSetting=%d\nFastBumpSetting=%d\nSlowReboundSetting=%d\n", s[2].index,
             s[5].index, s[6].index, s[7].index);
    f.Printf("FastReboundSetting=%d\nBrakeDiscSetting=%d\nBrakePadSetting=%d\n\n", s[8].index, s[9].index,
             s[10].index);
  }
  f.Printf("[BASIC]\nDownforce=%f\nBalance=%f\nRide=%f\nGearing=%f\nCustom=%d\n\n", sliders[0], sliders[1],
           sliders[2], sliders[3], custom ? 1 : 0);
  if (!CommitAtomicWrite(f, temp, path)) {
    SW_TRACE(1, "Failed to open %s for writing", path);
    return -1;
  }
  changed = 0;
  return 0;
}
