/*
 * Checks that a VehicleSetup survives the trip to a text file and back. The tests work in the
 * fixture's folder: they fill a setup's indexes, notes and sliders, call WriteSetupFile, then
 * examine the text or feed it to ReadVehiclePhysicsFile over a car already read. That order
 * matters, because the setup file names choices by index and the car's file supplies the ranges
 * they are held to. The changed flag governs writing: an unforced write acts only while it is set,
 * and a successful write clears it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "race/vehicle_setup.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/vehicle_params.h"

namespace {

using swtest::VehDataTest;

class SetupFileTest : public VehDataTest {};

TEST_F(SetupFileTest, WriterOutputMatchesTheHandTypedFile) {
  VehicleSetup s;
  for (int n = 0; n < VehicleSetup::kGeneralSettings; ++n) s.general[n].index = n;
  // Corner entries get numbers of their own, so one written under the wrong corner or key shows
  // up: corner 2, entry 5 holds 305.
  for (int c = 0; c < 4; ++c)
    for (int j = 0; j < 11; ++j) s.corner[c][j].index = (c + 1) * 100 + j;
  // Entries 44 to 46 hold the first three gears; this marks 47 to 50 unavailable.
  for (int g = 3; g < 7; ++g) s.general[44 + g].available = 0;
  s.notes.Assign("ab");
  s.symmetric = 1;
  s.custom = 0;
  s.sliders[1] = 0.25f;
  s.sliders[2] = 1.0f;
  s.sliders[3] = 0.125f;
  // Without this the unforced write would still return 0 but leave no file to compare.
  s.changed = 1;
  ASSERT_EQ(s.WriteSetupFile("out.svm", false), 0);
  EXPECT_EQ(s.changed, 0);
  std::string got, want;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("out.svm"), got));
  ASSERT_TRUE(swtest::ReadFile(swtest::SourceDir() + "/tests/race/data/expected_setup.svm", want));
  EXPECT_EQ(got, want);
  EXPECT_FALSE(swtest::ReadFile(dir.Join("out.svm.tmp"), got));

  // Unchanged and not forced: nothing is written.
  ASSERT_TRUE(swtest::WriteFile(dir.Join("out.svm"), "old"));
  EXPECT_EQ(s.WriteSetupFile("out.svm", false), 0);
  ASSERT_TRUE(swtest::ReadFile(dir.Join("out.svm"), got));
  EXPECT_EQ(got, "old");
}

TEST_F(SetupFileTest, NotesChunksAndGearOrder) {
  const struct {
    size_t length;
    // A chunk holds at most 128 characters and a shorter one ends the notes, so 128 characters
    // give a full chunk plus an empty one, and empty notes still give one empty chunk.
    std::vector<size_t> chunks;
  } kCases[] = {{300, {128, 128, 44}}, {128, {128, 0}}, {0, {0}}, {256, {128, 128, 0}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    VehicleSetup s;
    std::string notes;
    for (size_t i = 0; i < c.length; ++i) notes += static_cast<char>('a' + i % 26);
    s.notes.Assign(notes.c_str());
    s.general[44].index = 3;
    // Gear 2 lies below gear 1 here. The write raises it to 3, both in the file and in the setup
    // itself, while gear 3 at 5 is already in order and stays.
    s.general[45].index = 2;
    s.general[46].index = 5;
    ASSERT_EQ(s.WriteSetupFile("n.svm", true), 0);
    std::string text;
    ASSERT_TRUE(swtest::ReadFile(dir.Join("n.svm"), text));
    std::vector<size_t> chunks;
    // The search skips the seven characters of the key and opening quote, then measures to the
    // next quote; the notes are letters only, so that quote closes the chunk.
    for (size_t at = 0; (at = text.find("Notes=\"", at)) != std::string::npos; at += 7)
      chunks.push_back(text.find('"', at + 7) - (at + 7));
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_NE(text.find("Gear1Setting=3\nGear2Setting=3\nGear3Setting=5\n"), std::string::npos);
    EXPECT_EQ(s.general[45].index, 3);
  }
}

TEST_F(SetupFileTest, FailedWriteKeepsTheOldFile) {
  VehicleSetup s;
  ASSERT_TRUE(swtest::WriteFile(dir.Join("keep/old.svm"), "old"));
  // The temporary file cannot be made (a folder stands in its place): the target stays whole.
  ASSERT_EQ(swtest::RunCommand("mkdir '" + dir.Join("keep/old.svm.tmp") + "'"), 0);
  EXPECT_EQ(s.WriteSetupFile("keep\\old.svm", true), -1);
  EXPECT_TRUE(Logged("Failed to open keep\\old.svm for writing"));
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("keep/old.svm"), text));
  EXPECT_EQ(text, "old");
  EXPECT_EQ(s.WriteSetupFile("missing\\dir\\x.svm", true), -1);
}

// A setup written and read back over a fresh read of its car gives the same choices.
TEST_F(SetupFileTest, WriteThenReadOverTheCar) {
  Write("Season/common/g.ini", "[GEAR_RATIOS]\nratio=(10,30)\nratio=(10,20)\nratio=(10,15)\nratio=(10,12)\n\n"
                               "[FINAL_DRIVE]\nratio=(10,40)\nratio=(10,35)\n");
  const std::string hdv =
      "[GENERAL]\nWedgeRange=(0,1,20) WedgeSetting=3\nFuelRange=(1,1,100) FuelSetting=50\n\n"
      "[DRIVELINE]\nGearFile=\"g\"\nForwardGears=3\nFinalDriveSetting=1\nGear1Setting=0\nGear2Setting=1\n"
      "Gear3Setting=2\n\n"
      "[REARRIGHT]\nSpringRange=(50000,5000,30) SpringSetting=10\nCamberRange=(-4,0.25,17) CamberSetting=8\n";
  Write("Season/Vehicles/c.hdv", hdv);
  VehicleParams p;
  VehicleSetup s;
  ASSERT_EQ(ReadVehiclePhysicsFile(p, "Season\\Vehicles\\c.hdv", s, kReadVehicle), 0);
  s.SetGeneralSetting(3, 7);
  s.SetCornerSetting(3, 4, 22);
  s.SetGeneralSetting(46, 3);
  std::string notes(300, 'n');
  s.notes.Assign(notes.c_str());
  s.symmetric = 1;
  s.sliders[0] = 0.1234567f;
  s.custom = 0;
  ASSERT_EQ(s.WriteSetupFile("Season\\Vehicles\\c.svm", true), 0);

  VehicleParams p2;
  VehicleSetup s2;
  ASSERT_EQ(ReadVehiclePhysicsFile(p2, "Season\\Vehicles\\c.hdv", s2, kReadVehicle), 0);
  ASSERT_EQ(ReadVehiclePhysicsFile(p2, "Season\\Vehicles\\c.svm", s2, kReadSetup), 0);
  for (int n = 0; n < VehicleSetup::kGeneralSettings; ++n) EXPECT_EQ(s2.general[n].index, s.general[n].index) << n;
  for (int c = 0; c < 4; ++c)
    for (int j = 0; j < 11; ++j) EXPECT_EQ(s2.corner[c][j].index, s.corner[c][j].index) << c << " " << j;
  EXPECT_STREQ(s2.notes.CStr(), notes.c_str());
  EXPECT_EQ(s2.symmetric, 1);
  EXPECT_EQ(s2.custom, 0);
  // The file keeps six decimals of a slider, so 0.1234567 comes back as 0.123457.
  EXPECT_NEAR(s2.sliders[0], 0.123457f, 1e-7);
  EXPECT_FLOAT_EQ(s2.sliders[1], 0.5f);

  // Indexes out of the car's ranges are clamped; a gzip copy reads the same.
  Write("Season/Vehicles/o.svm", "[GENERAL]\nWedgeSetting=40\nFuelSetting=-3\n");
  ASSERT_EQ(ReadVehiclePhysicsFile(p2, "Season\\Vehicles\\o.svm", s2, kReadSetup), 0);
  // WedgeRange has 20 steps, indexes 0 to 19, so 40 becomes 19.
  EXPECT_EQ(s2.general[3].index, 19);
  EXPECT_EQ(s2.general[4].index, 0);
  Gzip("Season/Vehicles/c.svm");
  // The copy starts with 19 at entry 3, so finding 7 there afterwards proves the compressed file
  // was read and applied.
  VehicleSetup s3 = s2;
  ASSERT_EQ(ReadVehiclePhysicsFile(p2, "Season\\Vehicles\\c.svm.gz", s3, kReadSetup), 0);
  EXPECT_EQ(s3.general[3].index, 7);
  EXPECT_STREQ(s3.notes.CStr(), notes.c_str());
}

}  // namespace
