/*
 * Checks how session settings travel between three forms: the global player profile, the
 * SessionSettings record and its 92-byte packed image. Packing reads gPlayerFile and gNetComm into
 * a record, Serialize and Deserialize move it to and from bytes, and ApplyToSettings writes it
 * back to the profile. Tests share those globals, so each must fill in the profile values it
 * relies on before packing or applying.
 */
#include "net/session_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/plrfile.h"
#include "net/server_scenes.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

class SessionSettingsTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps a test independent of state left earlier and stops its own
  // changes to the globals from leaking onward.
  void SetUp() override { swtest::ResetAllManagers(); }
  void TearDown() override { swtest::ResetAllManagers(); }
};

std::string Hex(const uint8_t* p, size_t n) {
  std::string out;
  // Two hex digits plus the terminator; a byte of 5 gives "05", so the text stays aligned with
  // Python's hex().
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}

// The bytes of a packed record, laid out independently by Python's struct module.
TEST_F(SessionSettingsTest, SerializedBytesMatchPythonStruct) {
  SessionSettings r;
  std::snprintf(r.hostName, sizeof r.hostName, "%s", "Friday Night");
  std::snprintf(r.track, sizeof r.track, "%s", "MARROWBY_BEACH");
  r.raceLength = 0.25f;
  r.opponents = 3;
  r.players = 4;
  r.maxPlayers = 12;
  r.fuelUsage = 2;
  r.tyreUsage = 3;
  r.damage = 150;
  r.failures = 2;
  r.dataRate = 32;
  r.weather = 3;
  r.flagRules = 1;
  r.ruleSensitivity = 33;
  r.flags = 0x03;
  // Unequal halves expose a byte-order mistake: little-endian output must be 34 12.
  r.ping_ms = 0x1234;
  r.hostPort = 13433;
  r.allowedAids = -2;
  r.physics = 0x1c50;
  r.collisionThreshold_ms = 300;
  uint8_t bytes[SessionSettings::kBytes];
  r.Serialize(bytes);

  std::string expected;
  // The format adds up to the record size: 32 + 32 + 4 + 12 + 10 + 2 padding = 92. The "<" fixes
  // little-endian order and stops struct from inserting its own alignment. Since 32s pads with
  // zeros, the bytes after each name must also be zero in the record.
  const std::string script =
      "/usr/bin/python3 -c 'import struct,sys;"
      "sys.stdout.write(struct.pack(\"<32s32sf12BHHhHH2x\",b\"Friday Night\",b\"MARROWBY_BEACH\",0.25,"
      "3,4,12,2,3,150,2,32,3,1,33,3,0x1234,13433,-2,0x1c50,300).hex())'";
  // A failed command ends the test here, since there would be no reference bytes to compare.
  ASSERT_EQ(swtest::RunCommand(script, &expected), 0);
  EXPECT_EQ(Hex(bytes, sizeof bytes), expected);

  SessionSettings back;
  ASSERT_TRUE(back.Deserialize(bytes, sizeof bytes));
  EXPECT_STREQ(back.hostName, "Friday Night");
  EXPECT_EQ(back.allowedAids, -2);
  EXPECT_EQ(back.physics, 0x1c50);
  EXPECT_FLOAT_EQ(back.raceLength, 0.25f);
}

TEST_F(SessionSettingsTest, PackFromProfile) {
  PlayerFile& p = gPlayerFile;
  constexpr int32_t m = PlayerFile::kMulti;
  p.collisionThreshold.value = 0.3f;
  p.forcePhysics.value = 0x1F | 0x40;  // only bits 0-5 travel
  p.autoLift.value = 1;
  p.autoBlip.value = 0;
  p.halfRate.value = 1;
  p.reconnaissance[m].value = 3;  // bit 0 of it
  p.gridWalkthrough[m].value = 1;
  p.formationLap[m].value = 0;
  p.netConnectionType.value = 3;
  p.multiAllowedAids.value = 0x12345678;
  p.unsportsmanlikeSensitivitity[m].value = 10.0f;
  p.sceneFile.Set("SEASON04\\TRACKS\\Oval\\MARROWBY_BEACH.SCN");

  SessionSettings r;
  std::snprintf(r.hostName, sizeof r.hostName, "%s", "kept");
  r.PackFromSettings();
  EXPECT_STREQ(r.hostName, "kept");
  EXPECT_STREQ(r.track, "MARROWBY_BEACH");
  EXPECT_EQ(r.collisionThreshold_ms, 300);
  // Bits 0-5 carry the forcePhysics mask; 6, 7 and 8 carry autoLift, autoBlip and halfRate; 10, 11
  // and 12 carry the multiplayer reconnaissance, grid walkthrough and formation lap. The two zero
  // settings leave bits 7 and 12 clear, giving 0xD5F.
  EXPECT_EQ(r.physics, 0x1F | (1 << 6) | (1 << 8) | (1 << 10) | (1 << 11));
  EXPECT_EQ(r.dataRate, 14);
  EXPECT_EQ(p.netDataRate.value, 14);  // stored back into the setting
  // Only the low 16 bits of 0x12345678 fit the field.
  EXPECT_EQ(r.allowedAids, 0x5678);
  // The 10.0 set above saturates at the top of a byte instead of wrapping.
  EXPECT_EQ(r.ruleSensitivity, 255);
  EXPECT_EQ(r.players, 0);
  EXPECT_EQ(r.maxPlayers, 16);
  EXPECT_FALSE(r.HasFlag(SessionSettings::kDedicated));
  EXPECT_TRUE(r.HasFlag(SessionSettings::kDamageDynamics));

  gNetComm.Impl().dedicatedFlag = true;
  r.PackFromSettings();
  EXPECT_TRUE(r.HasFlag(SessionSettings::kDedicated));
}

TEST_F(SessionSettingsTest, TrackNameIsCutBeforeTheExtensionGoes) {
  const struct {
    const char* name;
    const char* file;
    const char* track;
  } kCases[] = {
      {"folders and extension", "A\\B\\Oval.scn", "Oval"},
      {"long name: cut to 31 first", "X\\ABCDEFGHIJKLMNOPQRSTUVWXYZ012345.SCN", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
      {"cut name keeps a dot inside", "X\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0.12345.SCN", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0"},
      {"no dot", "Plain", "Plain"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Room for 31 characters and the terminator, the same limit the long cases exercise.
    char track[32];
    SceneTrackBase(c.file, track);
    EXPECT_STREQ(track, c.track);
  }
}

TEST_F(SessionSettingsTest, ApplyHonoursTheForcePhysicsBits) {
  PlayerFile& p = gPlayerFile;
  constexpr int32_t m = PlayerFile::kMulti;
  SessionSettings r;
  // With the force bits clear, the driving aids and collision threshold keep their local values
  // although bits 6-8 are set, while the session phases in bits 10-12 still apply.
  r.physics = (1 << 6) | (1 << 7) | (1 << 8) | (1 << 10) | (1 << 11) | (1 << 12);  // bits 0-5 clear
  r.collisionThreshold_ms = 300;
  p.autoLift.value = 0;
  p.autoBlip.value = 0;
  p.halfRate.value = 0;
  p.collisionThreshold.value = 2.0f;
  r.ApplyToSettings();
  EXPECT_EQ(p.autoLift.value, 0);
  EXPECT_EQ(p.autoBlip.value, 0);
  EXPECT_EQ(p.halfRate.value, 0);
  EXPECT_FLOAT_EQ(p.collisionThreshold.value, 2.0f);
  EXPECT_EQ(p.reconnaissance[m].value, 1);
  EXPECT_EQ(p.gridWalkthrough[m].value, 1);
  EXPECT_EQ(p.formationLap[m].value, 1);
  EXPECT_EQ(p.formationLap[PlayerFile::kCurrent].value, 1);  // the block is copied into the current one
  EXPECT_EQ(p.settingsType.value, 5);

  // 0x17 sets force bits 0, 1, 2 and 4. The aids now follow bits 6-8, 300 ms becomes 0.3, and the
  // cleared bit 10 switches reconnaissance off again.
  r.physics = 0x17 | (1 << 6) | (1 << 8);
  r.ApplyToSettings();
  EXPECT_EQ(p.autoLift.value, 1);
  EXPECT_EQ(p.autoBlip.value, 0);
  EXPECT_EQ(p.halfRate.value, 1);
  EXPECT_FLOAT_EQ(p.collisionThreshold.value, 0.3f);
  EXPECT_EQ(p.reconnaissance[m].value, 0);

  // Values from a peer are clamped to the settings' ranges.
  r.damage = 250;
  r.maxPlayers = 99;
  r.raceLength = std::numeric_limits<float>::quiet_NaN();
  r.ApplyToSettings();
  EXPECT_EQ(p.damageMultiplier.value, 200);
  EXPECT_EQ(p.maxMpPlayers.value, 48);
  // NaN fails every ordered comparison, so a plain min/max clamp could let it through; it has to
  // land on the minimum.
  EXPECT_FLOAT_EQ(p.raceLength[m].value, p.raceLength[m].minimum);
}

TEST_F(SessionSettingsTest, OnlyAWhole92ByteRecordReads) {
  // One spare byte keeps the oversized length within a real buffer.
  uint8_t bytes[SessionSettings::kBytes + 1] = {};
  SessionSettings r;
  std::snprintf(r.hostName, sizeof r.hostName, "%s", "unchanged");
  EXPECT_FALSE(r.Deserialize(bytes, SessionSettings::kBytes - 1));
  EXPECT_FALSE(r.Deserialize(bytes, SessionSettings::kBytes + 1));
  EXPECT_STREQ(r.hostName, "unchanged");
  // A host name without its terminator is cut, never read past.
  std::memset(bytes, 'A', 64);
  ASSERT_TRUE(r.Deserialize(bytes, SessionSettings::kBytes));
  // The 64 filled bytes cover both name fields, so a missed cut would run on into the track; 31
  // characters leave room for the terminator.
  EXPECT_EQ(std::string(r.hostName), std::string(31, 'A'));
}
}  // namespace
