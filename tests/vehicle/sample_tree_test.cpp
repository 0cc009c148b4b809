// The sample tree as tools/make-sample.sh lays it out: every car reads without a
// level-1 message, with the setups the session choice picks for it.
#include <gtest/gtest.h>

#include <string>

#include "race/dynman.h"
#include "race/garage.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/vehicle_params.h"

namespace {

using swtest::VehDataTest;

class SampleTreeTest : public VehDataTest {
 protected:
  void SetUp() override {
    VehDataTest::SetUp();
    ASSERT_EQ(swtest::RunCommand("bash '" + swtest::SourceDir() + "/tools/make-sample.sh' '" + swtest::BinaryDir() +
                                 "' '" + dir.path() + "' >/dev/null"),
              0);
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetSaveDir("Save\\");
    ASSERT_TRUE(gTireManager.LoadBrands());
    ASSERT_TRUE(gGameDatabase.Load("Season04\\game.gdb", nullptr));
    ASSERT_TRUE(LoadSeasonRaceFile("Season04\\Tracks\\Oval\\Oval.scn"));
    CopyBounded(gSceneList.currentName, "Oval", sizeof gSceneList.currentName - 1);
    ASSERT_EQ(gVehicleList.Scan(), 2);
    gGame.sessionType = 0;
  }
  std::string Messages() { return LevelOneFrom("vehload.cpp") + LevelOneFrom("tire_manager") + LevelOneFrom("garage.cpp"); }
};

TEST_F(SampleTreeTest, CarsReadWithTheirSessionSetups) {
  EXPECT_STREQ(gVehicleList.At(0)->driver, "Ada Harrow");  // the racing car stays the first entry
  EXPECT_STREQ(gVehicleList.At(1)->driver, "Pace Car");
  gDynMan.ResetAllSlots();
  for (int i = 0; i < 2; ++i) gDynMan.slots[i].dynamics.SetControlMode(1, false);
  gDynMan.activeCount = gDynMan.BuildActiveList();
  for (int i = 0; i < 2; ++i)
    CopyBounded(gDynMan.activeList[i]->vehiclePath, gVehicleList.At(i)->file.CStr(),
                sizeof gDynMan.activeList[i]->vehiclePath - 1);
  gPlayerFile.vehicleSpecificAiSetups.value = 1;
  ChooseSessionSetupFiles();
  EXPECT_STREQ(gDynMan.activeList[0]->setupPath, "SEASON04\\VEHICLES\\STELLWYN\\ai.svm");
  EXPECT_STREQ(gDynMan.activeList[1]->setupPath, "Save\\Setups\\Oval_AI.svm");
  for (int i = 0; i < 2; ++i) {
    const VehicleEntry* car = gVehicleList.At(i);
    SCOPED_TRACE(car->file.CStr());
    ASSERT_STRNE(car->physicsFile.CStr(), "");
    VehicleParams p;
    VehicleSetup s;
    ASSERT_EQ(ReadVehiclePhysicsFile(p, car->physicsFile.CStr(), s, kReadVehicle), 0);
    s.StoreDefaults();
    EXPECT_NE(p.tireIntegrity, -1);
    EXPECT_GE(p.torquePointCount, 8);
    EXPECT_EQ(s.general[VehicleSetup::kTireCompound].count, 2);
    EXPECT_GT(s.GetGearRatio(44), s.GetGearRatio(45));
    EXPECT_GT(s.GetGearRatio(46), s.GetGearRatio(47));
    EXPECT_GT(s.GetGearRatio(47), 0);
    EXPECT_LT(s.GetGearRatio(43), 0);
    ASSERT_EQ(ReadVehiclePhysicsFile(p, gDynMan.activeList[i]->setupPath, s, kReadSetup), 0);
    if (i == 0) {  // the racing car's own setup: the oval's rules move no index
      for (int n = 0; n < VehicleSetup::kGeneralSettings; ++n)
        EXPECT_EQ(s.general[n].index, s.general[n].defaultIndex) << n;
      for (int c = 0; c < 4; ++c)
        for (int j = 0; j < 11; ++j) EXPECT_EQ(s.corner[c][j].index, s.corner[c][j].defaultIndex) << c << j;
    }
  }
  EXPECT_EQ(Messages(), "") << Log();
}

}  // namespace
