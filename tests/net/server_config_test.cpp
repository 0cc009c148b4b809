/*
 * Checks how the dedicated server's settings file is read, formatted and written, and which events
 * the server runs when the file names none. Reading fills a ServerConfig and an event list, and
 * formatting turns the two back into text, so the tests compare whole files as well as fields.
 * Each test works in its own temporary folder, which is why the paths are relative.
 */
#include "net/server_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "net/dedicated_server.h"
#include "net/server_scenes.h"
#include "tests/net/season_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

class ServerConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
    // A fatal failure in SetUp() keeps the test body from running, so a missing data file is not
    // mistaken for a parsing error.
    ASSERT_TRUE(swtest::ReadFile(swtest::SourceDir() + "/tests/net/data/DedicatedServer.ini", fixture));
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  swtest::ScopedTempDir dir;
  std::string fixture;
};

TEST_F(ServerConfigTest, ReadsEveryKeyOfTheHandTypedFile) {
  ASSERT_TRUE(swtest::WriteFile(dir.Join("Save/DedicatedServer.ini"), fixture));
  ServerConfig c;
  std::vector<std::string> events;
  ASSERT_TRUE(ReadServerConfig("Save\\DedicatedServer.ini", c, events));
  EXPECT_EQ(c.dsfm, 1);
  EXPECT_EQ(c.connectionType, 3);
  EXPECT_EQ(c.uploadSpeed_kbps, 205);
  EXPECT_EQ(c.maxPlayers, 11);
  EXPECT_STREQ(c.raceName, "Sunday Cup");
  EXPECT_STREQ(c.password, "pw 123");
  EXPECT_EQ(c.flagRules, 1);
  EXPECT_EQ(c.fuelUsage, 2);
  EXPECT_EQ(c.tireUsage, 3);
  EXPECT_EQ(c.mechFailures, 2);
  EXPECT_EQ(c.weather, 0);
  // Neighbouring values differ, so a key read into the slot beside its own shows up. The loop runs
  // to kAllowCount, so a new key needs an entry here too.
  const bool allow[] = {false, true, false, true, false, true, false, true, false, true, false, true};
  for (int i = 0; i < ServerConfig::kAllowCount; ++i) EXPECT_EQ(c.allow[i], allow[i]) << kAllowKeys[i];
  EXPECT_FLOAT_EQ(c.raceLength, 0.25f);
  EXPECT_EQ(c.damageMultiplier, 75);
  EXPECT_EQ(events, (std::vector<std::string>{"Marrowby 200", "Harbour 150"}));
  // Formatting what was read must give back the file byte for byte, which also fixes key order,
  // spacing and number format.
  EXPECT_EQ(FormatServerConfig(c, events), fixture);

  // A gzip copy reads the same.
  ASSERT_EQ(swtest::RunCommand("gzip -c Save/DedicatedServer.ini > Save/Zipped.ini"), 0);
  ServerConfig z;
  std::vector<std::string> z_events;
  ASSERT_TRUE(ReadServerConfig("Save\\Zipped.ini", z, z_events));
  EXPECT_EQ(FormatServerConfig(z, z_events), fixture);
}

TEST_F(ServerConfigTest, LineRules) {
  // A race length of 0.1 and a connection type of 0 are the defaults, so a row that expects them
  // says the line was not taken. In the last row the blanks around an event name are kept, and a
  // line holding only a comment gives no event.
  const struct {
    const char* name;
    const char* text;
    float race_length;
    int32_t connection;
    std::vector<std::string> events;
  } kCases[] = {
      {"comment after a value", "RaceLength=0.5 // half\n", 0.5f, 0, {}},
      {"carriage returns", "RaceLength=0.3\r\n[TRACKS]\r\nOval 100\r\n\r\n", 0.3f, 0, {"Oval 100"}},
      {"unknown keys and a section header", "[SETTINGS]\nColour=red\nRaceLength=(0.2)\n", 0.2f, 0, {}},
      {"unreadable connection type is not taken", "ConnectionType=fast\n", 0.1f, 0, {}},
      {"connection type in parentheses", "ConnectionType=(4)\n", 0.1f, 4, {}},
      {"[TRACKS] only at the start of a line", " [TRACKS]\nOval\n", 0.1f, 0, {}},
      {"events stay as written", "[TRACKS]\n  Oval  Night \n//x\nRoad//comment\n", 0.1f, 0, {"  Oval  Night ", "Road"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(swtest::WriteFile(dir.Join("Save/DedicatedServer.ini"), c.text));
    ServerConfig config;
    // Starts with an old entry to show that reading replaces the list instead of adding to it.
    std::vector<std::string> events{"stale"};
    ASSERT_TRUE(ReadServerConfig("Save\\DedicatedServer.ini", config, events));
    EXPECT_FLOAT_EQ(config.raceLength, c.race_length);
    EXPECT_EQ(config.connectionType, c.connection);
    EXPECT_EQ(events, c.events);
  }
}

TEST_F(ServerConfigTest, MissingFileKeepsDefaultsAndSelectsEverySceneInListOrder) {
  ASSERT_EQ(MakeSeason(dir, {{"Alpha", "Alpha 100", "A"}, {"Bravo", "Bravo 200", "B"}}), 2);
  DedicatedServer& server = GetDedicatedServer();
  // The result says only whether a file was read; the event list is filled from the scanned season
  // in either case.
  EXPECT_FALSE(server.ReadConfig());
  EXPECT_EQ(server.Events(), (std::vector<std::string>{"Alpha 100", "Bravo 200"}));
  // An empty [TRACKS] section runs every event of the season too.
  ASSERT_TRUE(swtest::WriteFile(dir.Join("Save/DedicatedServer.ini"), "UploadSpeed=51\n\n[TRACKS]\n\n"));
  EXPECT_TRUE(server.ReadConfig());
  EXPECT_EQ(server.Events(), (std::vector<std::string>{"Alpha 100", "Bravo 200"}));
}

// The file holds the password: it is created owner-only and replaces the old file,
// whose wider mode must not survive.
TEST_F(ServerConfigTest, WrittenOwnerOnlyOverAnOldFile) {
  ASSERT_TRUE(swtest::WriteFile(dir.Join("Save/DedicatedServer.ini"), "old"));
  ASSERT_EQ(chmod(dir.Join("Save/DedicatedServer.ini").c_str(), 0644), 0);
  ServerConfig c;
  std::snprintf(c.password, sizeof c.password, "%s", "secret");
  // The path differs from the real name in case and in its separator, yet it has to reach the
  // existing file, not create a second one beside it.
  ASSERT_TRUE(WriteServerConfig("save\\dedicatedserver.ini", c, {"Oval 100"}));
  struct stat st {};
  ASSERT_EQ(stat(dir.Join("Save/DedicatedServer.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("Save/DedicatedServer.ini"), text));
  EXPECT_EQ(text, FormatServerConfig(c, {"Oval 100"}));
  // The temporary name must be gone after a successful write, since a copy left there would hold
  // the password too.
  EXPECT_FALSE(swtest::ReadFile(dir.Join("Save/DedicatedServer.ini.tmp"), text));
  // No folder to write into: false, nothing half-written.
  EXPECT_FALSE(WriteServerConfig("Missing\\DedicatedServer.ini", c, {}));
}

}  // namespace
