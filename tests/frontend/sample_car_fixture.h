// The sample tree's racing car read into the garage's setup at the oval, for the
// garage's screen tests (the tree laid out in `dir`, the working folder).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "common/key_tree.h"
#include "common/owned_string.h"
#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "shell/scene_list.h"
#include "tests/support/test_support.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

inline void ReadSampleCarAtOval(const std::string& dir) {
  ASSERT_TRUE(swtest::LayOutSampleTree(dir));
  gConfig.SetSeasonDir("Season04\\");
  ASSERT_TRUE(gTireManager.LoadBrands());
  ASSERT_TRUE(gGameDatabase.Load("Season04\\game.gdb", nullptr));
  ASSERT_TRUE(LoadSeasonRaceFile("Season04\\Tracks\\Oval\\Oval.scn"));
  CopyBounded(gSceneList.currentName, "Oval", sizeof gSceneList.currentName - 1);
  ASSERT_EQ(
      ReadVehiclePhysicsFile(gVehicleParams, "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv", gVehicleSetup, kReadVehicle),
      0);
}
