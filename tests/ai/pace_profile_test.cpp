// The pace car's speed profile on the sample tree: its first restart of the event
// computes the oval's corner and profile speeds against its own performance tables
// (no test model), measured on the generated oval's analytic ground.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "race/dynman.h"
#include "race/vehicle_dynamics.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/ai/aidb_fixture.h"
#include "tests/ai/analytic_ground.h"
#include "tools/trackgen/oval.h"
#include "shell/vehicle_list.h"
#include "vehicle/tire_manager.h"

namespace {

class PaceProfile : public aitest::AIDbTest {
 protected:
  void SetUp() override {
    AIDbTest::SetUp();
    // The sample tree as tools/make-sample.sh lays out its oval and cars.
    const std::string root = "'" + dir.path() + "'", bin = swtest::BinaryDir() + "/tools/";
    ASSERT_EQ(swtest::RunCommand("cp -r '" + swtest::SourceDir() + "/data/sample/.' " + root), 0);
    ASSERT_EQ(swtest::RunCommand("'" + bin + "trackgen' " + root + "/Season04/Tracks/Oval --name Oval >/dev/null"), 0);
    ASSERT_EQ(swtest::RunCommand("'" + bin + "cargen' " + root + " >/dev/null"), 0);
    if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetVehiclesDir("Vehicles\\");
    ASSERT_TRUE(gTireManager.LoadBrands());
    ASSERT_TRUE(gAIDatabase.LoadFile("Season04/Tracks/Oval/Oval.AIW"));
    gAIDatabase.Restart();
    gAIDatabase.SetGround(&ground);
  }
  const oval::Oval shape{};
  oval::OvalGround ground{shape};
};

TEST_F(PaceProfile, FirstRestartComputesTheProfileOnThePaceCarsTables) {
  // The pace car's entry from the tree's vehicle list, read by its own restart.
  ASSERT_EQ(gVehicleList.Scan(), 2);
  int32_t entry = -1;
  for (int32_t i = 0; i < gVehicleList.Count(); ++i)
    if (std::strcmp(gVehicleList.At(i)->driver, "Pace Car") == 0) entry = i;
  ASSERT_GE(entry, 0);
  VehicleSlot& pace = gDynMan.slots[DynMan::kExtraSlot];
  pace.SetSlotId(DynMan::kExtraSlot);
  pace.vehicleIndex = entry;
  pace.dynamics.SetControlMode(1, false);
  ASSERT_EQ(gAIDatabase.idealLapTime, -1.0f);

  pace.Restart(true);
  const float lap = gAIDatabase.idealLapTime;
  ASSERT_TRUE(std::isfinite(lap));
  // Round the oval below the 128 m/s ceiling, faster than a crawl.
  EXPECT_GT(lap, static_cast<float>(shape.Lap() / 128.0));
  EXPECT_LT(lap, static_cast<float>(shape.Lap() / 10.0));
  float bend_corner = 0.0f, straight_corner = 1e9f;
  int bends = 0, straights = 0;
  for (const Waypoint& w : gAIDatabase.waypoints) {
    if (w.branchId != 0) continue;
    SCOPED_TRACE(w.lapDistance);
    EXPECT_GT(w.cornerSpeed, 0.0f);
    EXPECT_LE(w.cornerSpeed, 128.0f);
    EXPECT_GT(w.profileSpeed, 0.0f);
    EXPECT_LE(w.profileSpeed, w.cornerSpeed * 1.0001f);
    const double s = w.lapDistance;
    if (shape.At(s - 5.0).bank == 1 && shape.At(s + 5.0).bank == 1) {
      ++bends;
      bend_corner = std::max(bend_corner, w.cornerSpeed);
    } else if (shape.At(s - 50.0).bank == 0 && shape.At(s + 50.0).bank == 0) {
      ++straights;
      straight_corner = std::min(straight_corner, w.cornerSpeed);
    }
  }
  ASSERT_GT(bends, 20);
  ASSERT_GT(straights, 20);
  // The fastest bend waypoint is slower than the slowest waypoint mid-straight.
  EXPECT_LT(bend_corner, straight_corner);
  // Once per event: a second restart leaves the profile as it is.
  const float first = gAIDatabase.waypoints[0].profileSpeed;
  pace.Restart(true);
  EXPECT_EQ(gAIDatabase.idealLapTime, lap);
  EXPECT_EQ(gAIDatabase.waypoints[0].profileSpeed, first);
}

}  // namespace
