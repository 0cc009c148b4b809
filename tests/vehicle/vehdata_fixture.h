// A temporary data tree entered as the working folder, with the trace log on at
// level 2 so tests can read the readers' messages.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "common/key_tree.h"
#include "common/trace.h"
#include "race/dynman.h"
#include "shell/plrfile.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/tire_manager.h"

namespace swtest {

class VehDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllManagers();
    dir.Enter();
    gTrace.ReadCommandLine("trace=2", "Log\\");
    gConfig.SetSeasonDir("Season\\");
    gConfig.SetVehiclesDir("Vehicles\\");
  }
  void TearDown() override { ResetAllManagers(); }
  void Write(const std::string& rel, const std::string& text) { ASSERT_TRUE(WriteFile(dir.Join(rel), text)); }
  std::string Log() {
    std::string s;
    ReadFile(dir.Join("Log/trace.txt"), s);
    return s;
  }
  bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
  // Level-1 lines of the named source file, joined.
  std::string LevelOneFrom(const std::string& source) {
    std::string log = Log(), out;
    size_t at = 0;
    while ((at = log.find("\n" + source, at)) != std::string::npos) {
      const size_t end = log.find('\n', at + 1);
      out += log.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1) + "\n";
      at = end == std::string::npos ? log.size() : end;
    }
    return out;
  }
  void ClearLog() {
    gTrace.Close();
    gTrace.ReadCommandLine("trace=2", "Log\\");
  }
  // A gzip copy of a file beside it (name + ".gz"), made by the gzip program.
  std::string Gzip(const std::string& rel) {
    EXPECT_EQ(RunCommand("gzip -c -n '" + dir.Join(rel) + "' > '" + dir.Join(rel) + ".gz'"), 0);
    return rel + ".gz";
  }
  // A key of the current track's season entry (track "Oval" unless changed).
  void SeasonKey(const char* key, const char* value, const char* track = "Oval") {
    CopyBounded(gSceneList.currentName, track, sizeof gSceneList.currentName - 1);
    KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
    if (!races) races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    KeyTreeNode* race = races->FindChild(track);
    if (!race) race = gGameDatabase.AddNode(track, "", nullptr, races);
    gGameDatabase.AddNode(key, value, nullptr, race);
  }
  // The sample tree of tools/make-sample.sh in the working folder, its tyre brands,
  // game database and oval loaded, its two cars in the vehicle list.
  void LayOutSample() {
    ASSERT_TRUE(LayOutSampleTree(dir.path()));
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetSaveDir("Save\\");
    ASSERT_TRUE(gTireManager.LoadBrands());
    ASSERT_TRUE(gGameDatabase.Load("Season04\\game.gdb", nullptr));
    ASSERT_TRUE(LoadSeasonRaceFile("Season04\\Tracks\\Oval\\Oval.scn"));
    CopyBounded(gSceneList.currentName, "Oval", sizeof gSceneList.currentName - 1);
    ASSERT_EQ(gVehicleList.Scan(), 2);
  }
  ScopedTempDir dir;
};

// The sample tree laid out in a practice session (the setup's fuel as set).
class SampleCarTest : public VehDataTest {
 protected:
  void SetUp() override {
    VehDataTest::SetUp();
    LayOutSample();
    if (HasFatalFailure()) return;
    gGame.sessionType = 0;
  }
  // Slot 0's racing car built as the player's car at the Half Rate given, through its
  // dynamics' reset; the graphics' wheel positions are none (the keys decide).
  static HDVehicle& BuildPlayerCar(int32_t half_rate) {
    gPlayerFile.halfRate.value = half_rate;
    VehicleSlot& s = gDynMan.slots[0];
    for (auto& w : s.dynamics.graphics.wheelRest) w[0] = w[1] = w[2] = 0.0f;
    EXPECT_TRUE(s.AssignVehicle(0));
    CopyBounded(s.setupPath, "SEASON04\\VEHICLES\\STELLWYN\\ai.svm", sizeof s.setupPath - 1);
    s.dynamics.SetControlMode(0, false);
    s.dynamics.Reset();
    EXPECT_TRUE(gHDVehicle.Built());
    return gHDVehicle;
  }
};

}  // namespace swtest
