// A temporary season tree for the race-field tests: generated .veh files (with
// paint schemes where asked), the oval's season data written as a .gdb, the random
// source on fake clocks (a fixed tick count, cycles growing by a fixed step), and
// the trace log at level 2 so messages can be read.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/key_tree.h"
#include "common/random.h"
#include "common/trace.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace fieldtest {

constexpr uint32_t kTicks = 5000;
constexpr uint32_t kCycleStep = 977;
inline uint32_t gCycles = 0;
inline uint32_t FakeTicks() { return kTicks; }
inline uint32_t FakeCycles() { return gCycles += kCycleStep; }

struct CarSpec {
  std::string folder;  // below Season04\Vehicles; the .veh is <folder>/<last part>.veh
  int number;
  std::string driver;
  std::string classes;
  // Paint descriptions: the first is the car's own scheme, the others sit in
  // sub-folders S1, S2, ... (an empty list: no paint scheme at all).
  std::vector<std::string> paints = {};
};

class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.reset();  // a table's cases each start from an empty tree
    dir = std::make_unique<swtest::ScopedTempDir>();
    dir->Enter();
    gTrace.ReadCommandLine("trace=2", "Log\\");
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetVehiclesDir("Vehicles\\");
    gCycles = 0;
    Random::SetTimeSources(FakeTicks, FakeCycles);
    Random::Seed();
    race::SetStepProbe([this](const char* name, int32_t) { steps.push_back(name); });
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  static std::string Leaf(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
  }
  void WriteCar(const CarSpec& c) {
    const std::string base = "Season04/Vehicles/" + c.folder + "/";
    const std::string leaf = Leaf(c.folder);
    ASSERT_TRUE(swtest::WriteFile(Join(base + leaf + ".veh"),
                                  "Number=\"" + std::to_string(c.number) + "\"\nDriver=\"" + c.driver +
                                      "\"\nTeam=\"T\"\nClasses=\"" + c.classes + "\"\n"));
    for (size_t i = 0; i < c.paints.size(); ++i) {
      const std::string stem = i == 0 ? base + leaf : base + "S" + std::to_string(i) + "/S" + std::to_string(i);
      ASSERT_TRUE(swtest::WriteFile(Join(stem + ".dds"), "DDS "));
      ASSERT_TRUE(swtest::WriteFile(Join(stem + ".txt"), "description=" + c.paints[i] + "\n"));
    }
  }
  // Writes the cars and scans the vehicle list (sorted by number).
  void Cars(const std::vector<CarSpec>& cars) {
    for (const auto& c : cars) WriteCar(c);
    ASSERT_EQ(gVehicleList.Scan(), static_cast<int32_t>(cars.size()));
  }
  // n cars numbered 1..n (list index = number - 1), driver "D<number>", the classes given.
  void NumberedCars(int n, const std::string& classes) {
    std::vector<CarSpec> cars;
    for (int i = 1; i <= n; ++i) {
      // Built by append: g++'s Release build warns falsely (-Wrestrict) on "lit" + to_string.
      std::string file = "N/C", driver = "D";
      file += std::to_string(i);
      driver += std::to_string(i);
      cars.push_back({file, i, driver, classes});
    }
    Cars(cars);
  }
  // The oval's season data as a file of its own, loaded the way the scan loads it,
  // and the oval made the current scene.
  void Oval(const std::string& body) {
    ASSERT_TRUE(swtest::WriteFile(Join("Season04/Tracks/Oval/Oval.gdb"), "Oval\n{\n" + body + "}\n"));
    ASSERT_TRUE(swtest::WriteFile(Join("Season04/Tracks/Oval/Oval.scn"), ""));
    ASSERT_NE(gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\Oval.scn"), -1);  // the .gdb checksum
    ASSERT_TRUE(gSceneList.SelectByName("Oval"));
    gPlayerFile.sceneDescription.Set("Oval");
  }
  // A top-level database key with one child (a driver's "QualifyingAbility").
  static void DriverKey(const char* driver, const char* child, const char* value) {
    KeyTreeNode* d = gGameDatabase.AddNode(driver, "", nullptr, nullptr);
    gGameDatabase.AddNode(child, value, nullptr, d);
  }
  int32_t IndexOfDriver(const std::string& driver) const {
    for (int32_t i = 0; i < gVehicleList.Count(); ++i)
      if (driver == gVehicleList.At(i)->driver) return i;
    return -1;
  }
  std::string Log() {
    std::string s;
    swtest::ReadFile(Join("Log/trace.txt"), s);
    return s;
  }
  std::string Join(const std::string& rel) const { return dir->Join(rel); }
  std::unique_ptr<swtest::ScopedTempDir> dir;
  std::vector<std::string> steps;
};

}  // namespace fieldtest
