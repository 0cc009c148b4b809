// A car's graphics template expanded into its scene file: tags, detail variants,
// dashboards, the 3-D display's prefix, the messages, the bounds of the work, and a
// gzip-compressed template (gzip itself makes it).
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/trace.h"
#include "presentation/vehgfx_template.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Upper-cased by the line reader, the comment after "//" gone, comment-only lines
// dropped, empty lines kept, tags in any case.
const char kTemplate[] =
    "// The test car\n"
    "  Instance=SLOT<ID>   // the body\n"
    "\n"
    "<low>Mesh=low.mts\n"
    "<MED>Mesh=med.mts\n"
    "<High>Mesh=high.mts\n"
    "<MAX>Mesh=max.mts\n"
    "<SPIN>Spin=1\n"
    "<NOTSPIN>Race=1\n"
    "<DASHLOW>Dash=low.mts\n"
    "<DashHigh>Dash=high.mts\n"
    "Team=<TEAMDIR>car.dds Vehicles=<VEHDIR>\n"
    "Keep=<ODD> a<b\n";

// Holds a comment-only line and spaces inside the brackets, so the expected STAND=(0,1,2) shows
// that the prefix goes through the same line clean-up as the template.
const char kPrefix[] = "// the display's stand\nStand=(0, 1, 2)\n";

// Gives each test its own temporary directory with the template and the prefix in it, and a trace
// log to search for messages. Tests name files relative to that directory and read results back
// through dir.Join.
class VehicleTemplate : public ::testing::Test {
 protected:
  // The order matters: the managers are reset before settings are registered, and the directory is
  // entered before the trace opens, since Log looks for trace.txt there.
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
    gTrace.ReadCommandLine("trace=1", "");
    if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
    ASSERT_TRUE(swtest::WriteFile(dir.Join("CAR.GEN"), kTemplate));
    ASSERT_TRUE(swtest::WriteFile(dir.Join("vview.scn"), kPrefix));
  }
  // Closes the log while the directory still exists; the dir member is destroyed only after this
  // returns.
  void TearDown() override {
    gTrace.Close();
    swtest::ResetAllManagers();
  }
  std::string Log() {
    std::string out;
    swtest::ReadFile(dir.Join("trace.txt"), out);
    return out;
  }
  // Builds the whole expected output. Each argument from low to dash_high is put before its line:
  // an empty string keeps the line, "//" comments it out, so an unselected variant stays in the
  // file as a comment. The unknown tag and the lone '<' come through unchanged apart from upper
  // case, and the text ends with an extra empty line.
  static std::string Expected(const char* low, const char* med, const char* high, const char* max, const char* spin,
                              const char* race, const char* dash_low, const char* dash_high, const char* id) {
    return std::string("INSTANCE=SLOT") + id + "\n\n" + low + "MESH=LOW.MTS\n" + med + "MESH=MED.MTS\n" + high +
           "MESH=HIGH.MTS\n" + max + "MESH=MAX.MTS\n" + spin + "SPIN=1\n" + race + "RACE=1\n" + dash_low +
           "DASH=LOW.MTS\n" + dash_high + "DASH=HIGH.MTS\nTEAM=S\\V\\CAR\\CAR.DDS VEHICLES=S\\V\\\nKEEP=<ODD> A<B\n\n";
  }

  swtest::ScopedTempDir dir;
};

// States 1 to 4 each keep one detail line, LOW to MAX, along with the NOTSPIN line. State 0 keeps
// none of the four and swaps NOTSPIN for SPIN. The dash flag picks DASHLOW at 0 and DASHHIGH at 1,
// independently of the state, and the slot is padded to three digits, so 7 becomes 007.
TEST_F(VehicleTemplate, DetailStatesDashboardsAndPrefix) {
  const char* c = "//";
  const struct {
    int32_t state, dash, slot;
    bool prefix;
    std::string want;
  } cases[] = {
      {1, 0, 7, false, Expected("", c, c, c, c, "", "", c, "007")},
      {2, 1, 48, false, Expected(c, "", c, c, c, "", c, "", "048")},
      {3, 0, 0, false, Expected(c, c, "", c, c, "", "", c, "000")},
      {4, 1, 12, false, Expected(c, c, c, "", c, "", c, "", "012")},
      // The prefix's lines first (normalized, its comment-only line dropped).
      {0, 0, 0, true, "STAND=(0,1,2)\n" + Expected(c, c, c, c, "", c, "", c, "000")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "state " << k.state << " slot " << k.slot);
    VehicleTemplateJob job;
    job.templatePath = "CAR.GEN";
    job.outputPath = "out.scn";
    job.prefixPath = k.prefix ? "vview.scn" : nullptr;
    job.slotId = k.slot;
    job.detailState = k.state;
    job.dashFlag = k.dash;
    job.vehiclesFolder = "S\\V\\";
    job.teamFolder = "S\\V\\CAR\\";
    ASSERT_TRUE(ExpandTemplateFile(job));
    std::string got;
    ASSERT_TRUE(swtest::ReadFile(dir.Join("out.scn"), got));
    EXPECT_EQ(got, k.want);
  }
  // The odd tag is named once per template, the unmatched '<' at every line.
  const std::string log = Log();
  EXPECT_NE(log.find("Unknown tag <ODD> in CAR.GEN"), std::string::npos) << log;
  EXPECT_NE(log.find("< does not have matching > in CAR.GEN"), std::string::npos) << log;
}

TEST_F(VehicleTemplate, GzipCopyExpandsTheSame) {
  // With -c gzip writes to standard output and leaves CAR.GEN in place for the plain pass.
  ASSERT_EQ(swtest::RunCommand("cd '" + dir.path() + "' && gzip -c CAR.GEN > ZIP.GEN"), 0);
  std::string plain, zipped;
  for (const char* name : {"CAR.GEN", "ZIP.GEN"}) {
    VehicleTemplateJob job;
    job.templatePath = name;
    job.outputPath = "out.scn";
    job.slotId = 3;
    job.detailState = 2;
    ASSERT_TRUE(ExpandTemplateFile(job)) << name;
    // Both passes write the same out.scn, so each result is read before the next pass replaces it.
    ASSERT_TRUE(swtest::ReadFile(dir.Join("out.scn"), name[0] == 'C' ? plain : zipped));
  }
  EXPECT_EQ(plain, zipped);
  // Equal texts alone could both be wrong; this checks that the tag was really expanded, with slot
  // 3 as 003.
  EXPECT_NE(plain.find("INSTANCE=SLOT003"), std::string::npos) << plain;
}

TEST_F(VehicleTemplate, FailuresWriteNothingAndRunIsQuiet) {
  // 5 + 400 = 405 characters, past the limit of 382.
  const std::string long_line = "MESH=" + std::string(400, 'A') + "\n";
  ASSERT_TRUE(swtest::WriteFile(dir.Join("LONG.GEN"), "OK=1\n" + long_line));
  // 3,000 lines of 376 bytes would pass the cap.
  std::string big;
  // Each line is 5 + 370 = 375 characters, within the line limit, so only the total can fail: 3000
  // x 376 = 1,128,000 bytes against 1,048,576.
  for (int i = 0; i < 3000; ++i) big += "MESH=" + std::string(370, 'B') + "\n";
  ASSERT_TRUE(swtest::WriteFile(dir.Join("BIG.GEN"), big));
  const struct {
    const char* path;
    bool run;
    const char* message;  // expected in the log; null: the log stays empty
  } cases[] = {
      {"NONE.GEN", false, "Could not open NONE.GEN"},
      {"NONE.GEN", true, nullptr},
      {"LONG.GEN", false, "Line 2 of LONG.GEN is longer than 382 characters"},
      {"BIG.GEN", false, "BIG.GEN expands past 1048576 bytes"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    // Closes, deletes and reopens the log for each case, so a message from the case before cannot
    // satisfy or spoil this one.
    gTrace.Close();
    std::remove(dir.Join("trace.txt").c_str());
    gTrace.ReadCommandLine("trace=1", "");
    VehicleTemplateJob job;
    job.templatePath = k.path;
    job.outputPath = "out.scn";
    job.quiet = k.run;
    EXPECT_FALSE(ExpandTemplateFile(job));
    std::string out;
    // The directory is new for this test and no case here succeeds, so an out.scn could only come
    // from a failed expansion.
    EXPECT_FALSE(swtest::ReadFile(dir.Join("out.scn"), out)) << "nothing written";
    gTrace.Close();
    const std::string log = Log();
    if (k.message) EXPECT_NE(log.find(k.message), std::string::npos) << log;
    else EXPECT_EQ(log.find("Could not open"), std::string::npos) << log;
  }
}

// Modes 0 and 3 use the player's detail and the high dashboard, modes 1 and 2 the opponents'
// detail and the low one. The state is the profile value plus one: 2 gives 3, 0 gives 1. A prefix
// overrides this with state 0, yet the player's high dashboard stays.
TEST_F(VehicleTemplate, ControlModeChoosesTheProfileDetailAndDashboard) {
  // A car file naming its template; the list resolves it in the car's own folder.
  ASSERT_TRUE(swtest::WriteFile(dir.Join("S/V/CAR/CAR.veh"), "Graphics=CAR\nNumber=7\n"));
  ASSERT_TRUE(swtest::WriteFile(dir.Join("S/V/CAR/CAR.GEN"), kTemplate));
  ASSERT_TRUE(swtest::WriteFile(dir.Join("S/V/vview.scn"), kPrefix));
  // Season and vehicles folders join to S\V\, the path that Expected has in its TEAM line; both
  // must be set before the scan.
  gConfig.SetSeasonDir("S\\");
  gConfig.SetVehiclesDir("V\\");
  // Exactly one car must be found, because the calls below ask for list entry 0.
  ASSERT_EQ(gVehicleList.Scan(), 1);
  gPlayerFile.playerDetail.value = 2;
  gPlayerFile.opponentDetail.value = 0;
  const char* c = "//";
  const struct {
    int32_t mode;
    const char* prefix;
    std::string want;
  } cases[] = {
      {0, nullptr, Expected(c, c, "", c, c, "", c, "", "005")},  // player: state 3, DASHHIGH
      {3, nullptr, Expected(c, c, "", c, c, "", c, "", "005")},  // replay as the player
      {1, nullptr, Expected("", c, c, c, c, "", "", c, "005")},  // AI: state 1, DASHLOW
      {2, nullptr, Expected("", c, c, c, c, "", "", c, "005")},  // remote
      {0, "S\\V\\vview.scn", "STAND=(0,1,2)\n" + Expected(c, c, c, c, "", c, "", c, "005")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode);
    // The 0 is the car's place in the list and the 5 its slot, hence the 005 in each expected
    // text.
    ASSERT_TRUE(ExpandVehicleSceneTemplate("out.scn", 0, 5, k.mode, k.prefix));
    std::string got;
    ASSERT_TRUE(swtest::ReadFile(dir.Join("out.scn"), got));
    EXPECT_EQ(got, k.want);
  }
}

}  // namespace
