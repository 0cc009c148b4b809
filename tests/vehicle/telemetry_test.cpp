// The telemetry recorder (when it records, its interval, the aids word, the close,
// the viewer) and the shared block's words, in-process. The file's layout is read by
// an independent reader in spt_reader.py.
#include "vehicle/telemetry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "common/byte_order.h"
#include "engine/vidman.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/telemetry_integrity.h"
#include "vehicle/telemetry_shm.h"

namespace {

class TelemetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  // Cars in the given control modes, slot i at active place i; slot `player` the player's.
  static void Field(const std::vector<int>& modes, int player = 0) {
    gDynMan.ResetAllSlots();
    for (size_t i = 0; i < modes.size(); ++i) gDynMan.slots[i].dynamics.SetControlMode(modes[i], false);
    gDynMan.activeCount = gDynMan.BuildActiveList();
    gDynMan.SetPlayerVehicle(player);
  }
  static std::string Read(const std::string& path) {
    std::string s;
    swtest::ReadFile(path, s);
    return s;
  }

  swtest::ScopedTempDir dir_;
};

// Indices 4, 5-7, 8, 9, 10-15 (each raw input before its applied one), 16, 17, a wheel's nine channels (negative clearance to 0)
// and the gear, over a car turned 90 degrees about y so that a matrix used the wrong
// way round, or a sign, shows.
TEST_F(TelemetryTest, TheSampleTakesTheCarsStateInChannelOrder) {
  HDVehicle& h = gHDVehicle;
  h.time = 12.5;
  const double m[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // body x = world -z, body z = world x
  for (int i = 0; i < 9; ++i) h.state.matrix[i] = m[i];
  const double p[3] = {1, 2, 3}, v[3] = {3, 0, 4}, f[3] = {10, 20, 30};
  for (int i = 0; i < 3; ++i) h.state.position[i] = p[i], h.state.velocity[i] = v[i], h.state.forceSum[i] = f[i];
  h.state.inverseMass = 0.5;
  h.driveline.engineSpeed = 500;
  h.driveline.gearboxSpeed = 200;
  h.throttle = 0.75;
  h.brake = 0.25;
  h.state.steering = -0.5;
  // The pedals and wheel before the aids, each unlike what the aids made of it.
  h.controlState.rawThrottle = 1.0;
  h.controlState.rawBrake = 0.5;
  h.controlState.rawSteer = -0.875;
  h.driveline.clutchOpen[0] = 0.25;
  h.driveline.clutchOpen[1] = 0.5;
  for (int w = 0; w < 4; ++w) {
    HDCorner& c = h.corners[w];
    c.spin = 10 + w;
    c.compression = 0.01 * (w + 1);
    h.undertrayClearance[w] = w == 2 ? -0.02 : 0.05 + 0.01 * w;
    for (int j = 0; j < 3; ++j) c.tireTemp_k[j] = 300 + 10 * w + j;
    c.pressure_kpa = 150 + w;
    c.wear = 0.9 - 0.1 * w;
    c.tireLoad = 3000 + 100 * w;
  }
  h.driveline.gear = -1;
  h.waterTemp_k = 360;
  h.oilTemp_k = 380;

  float out[57];
  h.FillTelemetry(out);
  const struct {
    int index;
    double expected;
  } cases[] = {
      {0, 12.5}, {1, 1}, {2, 2}, {3, 3},
      // Body-frame velocity (-4, 0, 3): atan2(4, -3).
      {4, 2.214297435588181},
      // Body-frame force (-30, 20, 10) / 2.
      {5, -15}, {6, 10}, {7, 5},
      {8, 500 * 9.549296585513721}, {9, 200 * 9.549296585513721},
      {10, 1.0}, {11, 0.75}, {12, 0.5}, {13, 0.25}, {14, -0.875}, {15, -0.5},
      {16, 0.75}, {17, 0.375},
      // Front right (w = 1) whole, and the rear left's negative clearance.
      {27, 11}, {28, 0.02}, {29, 0.06}, {30, 310}, {31, 311}, {32, 312}, {33, 151}, {34, 0.8}, {35, 3100},
      {18 + 9 * 2 + 2, 0}, {18 + 9 * 3 + 0, 13}, {18 + 9 * 3 + 8, 3300},
      {54, -1}, {55, 360}, {56, 380},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(out[c.index], static_cast<float>(c.expected));
  }
}

TEST_F(TelemetryTest, TheIntervalRoundsTheRateInFloatHalvesToEven) {
  const int rates[][2] = {{40, 8}, {20, 16}, {16, 16}, {13, 24}, {3, 104}, {1, 320}, {30, 8}, {6, 56}};
  for (const auto& r : rates) EXPECT_EQ(Telemetry::IntervalForRate(r[0]), r[1]) << "rate " << r[0];
}

TEST_F(TelemetryTest, ARecordingStartsOnlyForALocalCarWithAFileAndARate) {
  const struct {
    const char* name;
    int session, rate, in_race, no_player;
    const char* file;
    std::vector<int> modes;
    int recorded;  // the slot recorded, or -1 for no file
  } cases[] = {
      {"rate 0", kSessionPractice1, 0, 1, 0, "rec.spt", {0, 1}, -1},
      {"race forbidden", kSessionRace, 40, 0, 0, "rec.spt", {0, 1}, -1},
      {"race allowed", kSessionRace, 40, 1, 0, "rec.spt", {0, 1}, 0},
      {"practice", kSessionPractice1, 40, 0, 0, "rec.spt", {0, 1}, 0},
      {"qualifying", kSessionQualify, 40, 0, 0, "rec.spt", {0, 1}, 0},
      {"no mode-0 car", kSessionPractice1, 40, 1, 0, "rec.spt", {1, 1}, -1},
      {"no file name", kSessionPractice1, 40, 1, 0, "", {0, 1}, -1},
      {"no local player", kSessionPractice1, 40, 1, 1, "rec.spt", {0, 1}, -1},
      {"first mode-0 car in list order", kSessionPractice1, 40, 1, 0, "rec.spt", {1, 0, 0}, 1},
      {"folder missing", kSessionPractice1, 40, 1, 0, "missing/rec.spt", {0, 1}, -1},
      {"outside the tree", kSessionPractice1, 40, 1, 0, "../rec.spt", {0, 1}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("rec.spt");
    gTelemetry.ResetForTest();
    Field(c.modes);
    gGame.sessionType = c.session;
    gPlayerFile.telemetryRate.value = c.rate;
    gPlayerFile.telemetryInRace.value = c.in_race;
    gPlayerFile.noPlayer = c.no_player;
    gPlayerFile.telemetryFile.Set(c.file);
    gTelemetry.StartRecording();
    EXPECT_EQ(gTelemetry.IsOpen(), c.recorded >= 0);
    if (c.recorded >= 0) {
      ASSERT_NE(gTelemetry.RecordedSlot(), nullptr);
      EXPECT_EQ(gTelemetry.RecordedSlot()->slotId, c.recorded);
    }
    gTelemetry.CloseFile();
    EXPECT_EQ(!Read("rec.spt").empty(), c.recorded >= 0);
    EXPECT_TRUE(Read(dir_.path() + "/../rec.spt").empty());
  }
}

// Two slots in reverse list order: the first mode-0 car of the list, not of the slots.
TEST_F(TelemetryTest, TheFirstLocalCarOfTheActiveListIsRecorded) {
  Field({0, 0});
  std::swap(gDynMan.activeList[0], gDynMan.activeList[1]);
  gPlayerFile.telemetryRate.value = 40;
  gPlayerFile.telemetryFile.Set("rec.spt");
  gTelemetry.StartRecording();
  ASSERT_TRUE(gTelemetry.IsOpen());
  EXPECT_EQ(gTelemetry.RecordedSlot()->slotId, 1);
}

TEST_F(TelemetryTest, TheAidsWordPacksEveryLevelInItsField) {
  PlayerFile& p = gPlayerFile;
  auto base = [] {
    PlayerFile& p = gPlayerFile;
    p.throttleControl.value = 1;
    p.antilockBrakes.value = 2;
    p.stabilityControl.value = 1;
    p.shiftMode.value = 3;
    p.autoClutch.value = 1;
    p.invulnerability.value = 1;
    p.oppositeLock.value = 1;
    p.steeringHelp.value = 1;
    p.brakeHelp.value = 1;
    p.spinRecovery.value = 0;
    p.autopit.value = 0;
    p.autoPaceLap.value = 0;
    p.steeringHelpFunctionality.value = 1;
    p.halfRate.value = 1;
    p.autoLift.value = 0;
    p.autoBlip.value = 1;
    p.failureRate[PlayerFile::kCurrent].value = 2;
  };
  Field({0});
  VehicleSlot& car = gDynMan.slots[0];
  const struct {
    const char* name;
    void (*change)(PlayerFile&);
    int view;
    uint32_t expected;  // from Python: sum(level << 2i) | ...
  } cases[] = {
      {"cockpit", [](PlayerFile&) {}, 1, 0x2D0155D9u},
      {"outside view", [](PlayerFile&) {}, 0, 0x250155D9u},
      // No failures: invulnerability counts as on whatever its setting.
      {"failure rate 0", [](PlayerFile& f) { f.invulnerability.value = 0, f.failureRate[PlayerFile::kCurrent].value = 0; },
       1, 0x2D0155D9u},
      {"invulnerability off", [](PlayerFile& f) { f.invulnerability.value = 0; }, 1, 0x2D0151D9u},
      // Shift mode 4 is cut to 3, not spilled into the auto clutch's field.
      {"shift mode 4", [](PlayerFile& f) { f.shiftMode.value = 4, f.autoClutch.value = 0; }, 1, 0x2D0154D9u},
      {"auto lift, spin recovery 2, auto pit, pace lap",
       [](PlayerFile& f) { f.autoLift.value = 1, f.spinRecovery.value = 2, f.autopit.value = 1, f.autoPaceLap.value = 1; },
       1, 0x3D5955D9u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base();
    c.change(p);
    car.dynamics.graphics.viewMode = c.view;
    EXPECT_EQ(Telemetry::AidsWord(&car), c.expected);
  }
}

// The sum lands at offset 0 only at the close; a second start closes the first file.
TEST_F(TelemetryTest, TheCheckSumIsWrittenOnlyAtTheClose) {
  Field({0});
  gPlayerFile.telemetryRate.value = 40;
  gPlayerFile.telemetryFile.Set("first.spt");
  gTelemetry.StartRecording();
  ASSERT_TRUE(gTelemetry.IsOpen());
  for (int i = 0; i < 40; ++i) gTelemetry.WriteSample();  // past the stream's buffer
  const std::string open = Read("first.spt");
  ASSERT_GE(open.size(), 4096u);
  EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(open.data())), 0u);

  gPlayerFile.telemetryFile.Set("second.spt");
  gTelemetry.StartRecording();
  const std::string closed = Read("first.spt");
  ASSERT_GE(closed.size(), open.size());
  const auto* b = reinterpret_cast<const uint8_t*>(closed.data());
  uint32_t w[3];
  telemetry_integrity::WeightsFromSeed(b + 4, w);
  uint32_t sum = 0;
  for (size_t i = 8; i < closed.size(); ++i) {
    sum += b[i] * w[0];
    const uint32_t first = w[0];
    w[0] = w[1], w[1] = w[2], w[2] = first;
  }
  EXPECT_NE(sum, 0u);
  EXPECT_EQ(ReadU32(b), sum);
  EXPECT_TRUE(gTelemetry.IsOpen());
  gTelemetry.CloseFile();
  EXPECT_NE(ReadU32(reinterpret_cast<const uint8_t*>(Read("second.spt").data())), 0u);
}

// The embedded setup: up to 1 MiB copied (in blocks, the key running across them),
// larger or missing ones written with length 0.
TEST_F(TelemetryTest, TheSetupIsEmbeddedUpToOneMebibyte) {
  const struct {
    const char* name;
    int64_t size;  // -1: no file
    uint32_t length;
  } cases[] = {{"missing", -1, 0}, {"small", 5000, 5000}, {"the limit", 1 << 20, 1u << 20},
               {"one byte over", (1 << 20) + 1, 0}};
  Field({0});
  gPlayerFile.telemetryRate.value = 40;
  gPlayerFile.telemetryFile.Set("rec.spt");
  std::snprintf(gDynMan.slots[0].setupPath, sizeof gDynMan.slots[0].setupPath, "none.svm");
  gTelemetry.StartRecording();
  gTelemetry.CloseFile();
  const size_t headerSize = Read("rec.spt").size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string setup;
    for (int64_t i = 0; i < c.size; ++i) setup.push_back(static_cast<char>(i * 7 + i / 251));
    std::remove("car.svm");
    if (c.size >= 0) {
      ASSERT_TRUE(swtest::WriteFile(dir_.Join("car.svm"), setup));
    }
    std::snprintf(gDynMan.slots[0].setupPath, sizeof gDynMan.slots[0].setupPath, "car.svm");
    gTelemetry.StartRecording();
    gTelemetry.CloseFile();
    const std::string data = Read("rec.spt");
    // The header without a setup ends with its length word (the same names each time).
    if (c.size < 0) {
      EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(data.data() + data.size() - 4)), 0u);
      continue;
    }
    ASSERT_EQ(data.size(), headerSize + c.length);
    const size_t header = headerSize - 4;
    EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(data.data() + header)), c.length);
    bool same = true;
    for (uint32_t i = 0; i < c.length && same; ++i)
      same = static_cast<uint8_t>(data[header + 4 + i] ^ telemetry_integrity::kSetupKey[i % 3]) ==
             static_cast<uint8_t>(setup[i]);
    EXPECT_TRUE(same);
  }
}

std::vector<std::vector<std::string>> gSpawned;
int FakeSpawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>&) {
  gSpawned.push_back(argv);
  return 4242;
}

TEST_F(TelemetryTest, TheViewerGetsTwoArgumentsWithoutAShell) {
  plat::SetSpawnForTest(FakeSpawn);
  const struct {
    const char* exe;
    const char* file;
    bool started;
  } cases[] = {
      {"telemetry\\viewer.exe", "telemetry\\telemetry.spt", true},
      {"telemetry\\viewer.exe", "my \"best\" lap; rm -rf x.spt", true},
      {"", "telemetry\\telemetry.spt", false},
      {"/bin/sh", "telemetry\\telemetry.spt", false},
      {"..\\viewer", "telemetry\\telemetry.spt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    gSpawned.clear();
    gPlayerFile.telemetryExe.Set(c.exe);
    gPlayerFile.telemetryFile.Set(c.file);
    EXPECT_EQ(gTelemetry.LaunchViewer(), c.started);
    if (!c.started) {
      EXPECT_TRUE(gSpawned.empty());
      continue;
    }
    ASSERT_EQ(gSpawned.size(), 1u);
    const std::vector<std::string> want = {plat::ResolvePath(c.exe), plat::ResolvePath(c.file)};
    EXPECT_EQ(gSpawned[0], want);
  }
  plat::SetSpawnForTest(nullptr);
}

}  // namespace
