// Reset reads the car's physics file and the slot's setup file.
#include <gtest/gtest.h>

#include <string>

#include "race/dynman.h"
#include "shell/vehicle_list.h"
#include "tests/vehicle/vehdata_fixture.h"

namespace {

using swtest::VehDataTest;

// Writes a tyre brand, a car and a setup as real files, then resets slot 3 against them in four
// combinations of car and setup. The brand is loaded before the reset because the physics file
// names it, and the scan has to find exactly one car for index 0 to be valid.
TEST_F(VehDataTest, DynamicsResetReadsTheCarAndItsSetup) {
  Write("Season/Vehicles/Tyres/b.tbc", "[COMPOUND]\nName=\"Dry\"\n\n");
  gTireManager.LoadBrands();
  Write("Season/Vehicles/P/p.veh", "HDVehicle=\"p.hdv\"\nClasses=\"STOCK\"\n");
  Write("Season/Vehicles/P/p.hdv",
        "[GENERAL]\nTireBrand=\"b\"\nFuelRange=(0,1,50) FuelSetting=10\nAIMinPassesPerTick=3\nMass=900\n");
  Write("Save/s.svm", "[GENERAL]\nFuelSetting=30\n");
  ASSERT_EQ(gVehicleList.Scan(), 1);
  struct Case {
    const char* name;
    int32_t vehicle;
    const char* setup;
    int32_t passes;
    float fuel;
  };
  const Case cases[] = {
      {"the car with its setup", 0, "Save\\s.svm", 3, 30.0f},
      {"the car alone", 0, "", 3, 10.0f},
      {"a setup file that is missing", 0, "Save\\none.svm", 3, 10.0f},
      {"no car: the parameters' defaults", -1, "Save\\s.svm", 2, 0.0f},
  };
  for (const Case& c : cases) {
    gDynMan.ResetAllSlots();
    VehicleSlot& s = gDynMan.slots[3];
    s.vehicleIndex = c.vehicle;
    CopyBounded(s.setupPath, c.setup, sizeof s.setupPath - 1);
    s.dynamics.SetControlMode(1, false);
    // A value that no case expects, so the count checked below must come from Reset. Three passes
    // give a passDt of 1/120 s, the default two give 1/80 s.
    s.dynamics.passes = 9;
    s.dynamics.Reset();
    EXPECT_EQ(s.dynamics.passes, c.passes) << c.name;
    EXPECT_EQ(s.dynamics.passDt, 1.0f / static_cast<float>(40 * c.passes)) << c.name;
    EXPECT_EQ(s.dynamics.fuel, c.fuel) << c.name;
    // FuelRange=(0,1,50) is a start, a step and a count, so the last setting is 0 + 1 * 49 = 49.
    EXPECT_EQ(s.dynamics.fuelCapacity, c.vehicle < 0 ? 0.0f : 49.0f) << c.name;
    EXPECT_EQ(s.dynamics.baseMass, c.vehicle < 0 ? 0.0f : 900.0f) << c.name;
  }
}

}  // namespace
