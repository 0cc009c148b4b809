// The profile's table and presets against files typed from the settings tables.
#include <gtest/gtest.h>

#include <string>

#include "common/data_file.h"
#include "common/key_tree.h"
#include "common/text_dictionary.h"
#include "net/NetComm.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/shell/profile_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Moves settings through small files in the temporary folder, so the tests cover the real text
// format in both directions.
class ProfileTableTest : public ProfileFixture {
 protected:
  static std::string Fixture(const char* name) {
    std::string s;
    // EXPECT is used because ASSERT cannot return from a function that has a value. A missing file
    // yields an empty text, and the comparison then fails as well.
    EXPECT_TRUE(swtest::ReadFile(swtest::SourceDir() + "/tests/shell/data/" + name, s));
    return s;
  }
  std::string WriteAll(const char* banner = nullptr) {
    DataFile f;
    EXPECT_TRUE(f.OpenWrite("all.plr", 0, true, false));
    pf.settings.WriteAll(f, banner);
    // Closed before the file is read back, so that everything written has reached it.
    f.Close();
    std::string s;
    swtest::ReadFile(dir.Join("all.plr"), s);
    return s;
  }
  // Reads one profile line into the profile.
  void ReadLine(const std::string& line) {
    swtest::WriteFile(dir.Join("one.plr"), line + "\n");
    DataFile f;
    // A failed ASSERT leaves only this helper; the calling test goes on with the values it had.
    ASSERT_TRUE(f.OpenRead("one.plr", true));
    pf.settings.ReadAll(f);
  }
};

// Reports the first differing line rather than two 40 KB texts.
void ExpectSameLines(const std::string& got, const std::string& want) {
  size_t g = 0, w = 0;
  int line = 1;
  while (g < got.size() && w < want.size()) {
    const size_t ge = got.find('\n', g), we = want.find('\n', w);
    // On a last line without a newline the end is npos and the length wraps to a huge number,
    // which substr cuts to the rest of the text.
    const std::string gl = got.substr(g, ge - g), wl = want.substr(w, we - w);
    ASSERT_EQ(gl, wl) << "line " << line;
    if (ge == std::string::npos || we == std::string::npos) break;
    g = ge + 1;
    w = we + 1;
    ++line;
  }
  // Catches the case where one text is merely the beginning of the other, which the loop cannot
  // see.
  EXPECT_EQ(got.size(), want.size());
}

}  // namespace

TEST_F(ProfileTableTest, RegisteredDefaultsMatchTheTables) {
  pf.settings.ResetAll();
  ExpectSameLines(WriteAll(), Fixture("profile_registered_defaults.plr"));
  // Control 41 is constructed unbound and never registered.
  EXPECT_EQ(pf.controls[PlayerFile::kHeadTrackerZeroControl].y, 89);
  EXPECT_STREQ(pf.controls[PlayerFile::kHeadTrackerZeroControl].Key(), "");
}

TEST_F(ProfileTableTest, NewProfileCarriesThePresets) {
  // The expected file describes a profile made while no scenes are known, so the list must be
  // empty before Create runs.
  ASSERT_EQ(gSceneList.Count(), 0);
  ASSERT_EQ(pf.Create("Player"), 0);
  std::string saved;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("Save/Player/Player.PLR"), saved));
  ExpectSameLines(saved, Fixture("profile_new_player.plr"));
}

TEST_F(ProfileTableTest, RegistrationTakesConstructionValues) {
  // Config.ini and the dictionary are read after registration: the detail defaults
  // stay Config's construction value and the chat texts stay English.
  swtest::WriteFile(dir.Join("Config.ini"), "[COMPONENTS]\nTEXDETAIL=3\nOBJDETAIL=3\n");
  swtest::WriteFile(dir.Join("Options/GAME.DIC"), "\"Go LOW.\" = \"Passe en bas.\"\n");
  pf.RegisterSettings();  // as the entry point does, first
  ASSERT_TRUE(gConfig.Load(nullptr));
  ASSERT_EQ(gTextDictionary.Load(gConfig.optionsDir.CStr(), nullptr), 1);
  EXPECT_EQ(gConfig.texDetail, 3);
  // The default is still 1 although Config now holds 3: registration copied the number and does
  // not follow later changes.
  EXPECT_EQ(pf.textureDetail.defaultValue, 1);
  EXPECT_EQ(pf.playerDetail.defaultValue, 1);
  EXPECT_EQ(pf.opponentDetail.defaultValue, 1);
  EXPECT_STREQ(pf.quickChat3.Get(), "Go LOW.");
}

// A number outside a setting's range is moved to the nearest limit instead of being rejected, so a
// damaged or hand-edited profile still loads. The 40 lies within its range and passes unchanged.
TEST_F(ProfileTableTest, ReadValuesAreClamped) {
  // Each row points at the field its line should change, so a single loop can check unrelated
  // settings.
  const struct {
    const char* line;
    int32_t* value;
    int32_t want;
  } ints[] = {
      {"Max Visible Vehicles=\"2\"", &pf.maxVisibleVehicles.value, 5},
      {"Texture Detail=\"0\"", &pf.textureDetail.value, 1},
      {"Options Num Controls=\"0\"", &pf.optionsNumControls.value, 1},
      {"Options Num Controls=\"99\"", &pf.optionsNumControls.value, 61},
      {"CAREER=\"40\"", &pf.opponents[PlayerFile::kCareer].value, 40},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.line);
    ReadLine(c.line);
    EXPECT_EQ(*c.value, c.want);
  }
  ReadLine("Axis [00, 03] Dead Zone=\"0.7\"");
  EXPECT_FLOAT_EQ(pf.axisDeadZone[0][3].value, 0.5f);
  ReadLine("FFB steer friction saturation=\"1.15\"");
  EXPECT_FLOAT_EQ(pf.ffbSteerFrictionSaturation.value, 1.0f);
  ReadLine("Port Start=\"70000\"");
  // The port is cut to 16 bits rather than held to a limit: 70000 - 65536 = 4464.
  EXPECT_EQ(pf.portStart.value, 4464);
  ReadLine("Control - Brake=\"(7)\"");
  // A binding with a single number fills x and leaves y at 0.
  EXPECT_EQ(pf.controls[1].x, 7);
  EXPECT_EQ(pf.controls[1].y, 0);
}

TEST_F(ProfileTableTest, MultiplayerRowsTheServerReads) {
  EXPECT_STREQ(pf.portStart.Key(), "Port Start");
  EXPECT_EQ(pf.portStart.value, 13433);
  EXPECT_EQ(pf.gamespyQueryPortStart.value, 13333);
  EXPECT_EQ(pf.gamespyQueryPortStart.minimum, 1025);
  EXPECT_EQ(pf.dedicatedTargetRate.value, 512);
  EXPECT_EQ(pf.dedicatedTargetRate.minimum, 32);
  EXPECT_EQ(pf.dedicatedTargetRate.maximum, 1024);
  EXPECT_EQ(pf.maxMpPlayers.value, 16);
  EXPECT_EQ(pf.maxMpPlayers.maximum, 48);
  EXPECT_EQ(pf.throttling.value, 1);
  EXPECT_EQ(pf.netDataRate.value, 12);
  EXPECT_EQ(pf.multiAllowedAids.value, -1);
  // The aids are a bit mask kept in a signed number, where a set top bit makes the value negative.
  // A minimum of 0 would destroy the default of -1, which allows everything.
  EXPECT_EQ(pf.multiAllowedAids.minimum, INT32_MIN);
}
