/*
 * Checks the mode, preset, vehicle and setup logic of the profile by writing its fields directly,
 * calling a method and reading the fields back. Inputs that come from outside the profile, such as
 * the machine ratings, network state, season data and attached controllers, are set on the global
 * managers first. All tests work on the one global profile, which the fixture resets between them.
 * Within a test the blocks build on each other: a later check often starts from values an earlier
 * one left, so moving a block can change its result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/key_tree.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/fs.h"
#include "platform/input/scripted_layer.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/shell/profile_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

using ProfileModesTest = ProfileFixture;

TEST_F(ProfileModesTest, SettingsTypeCopiesTheModeBlock) {
  pf.opponents[PlayerFile::kChampionship].value = 42;
  pf.opponents[PlayerFile::kCurrent].value = 0;
  pf.flagRules[PlayerFile::kChampionship].value = 1;
  // The 99 is a marker: if the mode block were copied after the season step, it would show up in
  // the current lap count.
  pf.raceLaps[PlayerFile::kChampionship].value = 99;
  EXPECT_TRUE(pf.SetSettingsType(4));
  EXPECT_EQ(pf.settingsType.value, 4);
  EXPECT_EQ(pf.opponents[PlayerFile::kCurrent].value, 42);
  EXPECT_EQ(pf.flagRules[PlayerFile::kCurrent].value, 1);
  // The season step runs last: the copied lengths never survive a mode change.
  EXPECT_EQ(pf.raceLaps[PlayerFile::kCurrent].value, 5);
  // No season data is loaded here, so these are the fallbacks for a scene without an entry, as in
  // the "Missing" row of SeasonRaceLengths.
  EXPECT_EQ(pf.qualifyLaps[PlayerFile::kCurrent].value, 2);
  EXPECT_EQ(pf.raceTime[PlayerFile::kCurrent].value, 15);
  // A refused mode must leave the earlier choice in place, so mode 4 is checked again after each
  // of the three calls.
  for (int bad : {9, 0, -1}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(pf.SetSettingsType(bad));
    EXPECT_EQ(pf.settingsType.value, 4);
  }
  // Mode 3 leaves the session at 3, mode 1 sets it to 1 and mode 2 to 7. Each call starts from the
  // session the previous one left, so the final 7 cannot be a leftover.
  pf.raceSession.value = 3;
  pf.SetSettingsType(3);
  EXPECT_EQ(pf.raceSession.value, 3);
  pf.SetSettingsType(1);
  EXPECT_EQ(pf.raceSession.value, 1);
  pf.SetSettingsType(2);
  EXPECT_EQ(pf.raceSession.value, 7);
}

TEST_F(ProfileModesTest, SeasonRaceLengths) {
  // "Short" names only its laps, so its qualifying laps and time have to come from the fallbacks.
  swtest::WriteFile(dir.Join("season.gdb"),
                    "SeasonRaces\n{\n  Long\n  {\n    RaceLaps = 500\n    QualifyLaps = 30\n    RaceTime = 120\n  }\n"
                    "  Short\n  {\n    RaceLaps = 10\n  }\n}\n");
  ASSERT_TRUE(gGameDatabase.Load("season.gdb", nullptr));
  // Laps and time are scaled by the fraction, qualifying laps are not. "Long" at 0.1 gives 500 *
  // 0.1 = 50 laps and 120 * 0.1 = 12, while its 30 qualifying laps are held to 24 at any fraction.
  // "Short" at 0.1 would give 10 * 0.1 = 1 lap and is raised to 3.
  const struct {
    const char* scene;
    float fraction;
    int qualify, laps, time;
  } cases[] = {
      {"Long", 0.1f, 24, 50, 12},
      {"Long", -1.0f, 24, 50, 12},  // 0 or less: the CURNT "Race Length" (0.1)
      {"Long", 1.0f, 24, 500, 120},
      {"Short", 0.1f, 2, 3, 15},
      {"Missing", 0.5f, 2, 5, 15},
      {"Long", 1e30f, 24, 32767, INT32_MAX},  // a scaled value past the range is clamped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + " " + std::to_string(c.fraction));
    // The scene description is the key under which the season data is looked up, so it has to be
    // set before the read.
    pf.sceneDescription.Set(c.scene);
    pf.ReadSeasonRaceOptions(c.fraction);
    EXPECT_EQ(pf.qualifyLaps[0].value, c.qualify);
    EXPECT_EQ(pf.raceLaps[0].value, c.laps);
    EXPECT_EQ(pf.raceTime[0].value, c.time);
  }
}

// The buffer's size is the bound: the text is cut to size - 1 characters and
// terminated, and no byte past the buffer is touched.
TEST_F(ProfileModesTest, AllowedVehiclesStayInsideTheBuffer) {
  struct Case {
    int32_t mode;
    size_t size;
    const char* expected;
  };
  // The full text has 18 characters, so 19 is the smallest size that holds it whole. The two modes
  // outside the range give an empty but terminated text.
  const Case cases[] = {
      {PlayerFile::kSchool, 64, "AND: DrivingSchool"},
      {PlayerFile::kSchool, 19, "AND: DrivingSchool"},  // exactly fits with its terminator
      {PlayerFile::kSchool, 18, "AND: DrivingSchoo"},
      {PlayerFile::kSchool, 8, "AND: Dr"},
      {PlayerFile::kSchool, 1, ""},
      {-1, 8, ""},
      {PlayerFile::kModeCount, 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", size " << c.size);
    char buffer[80];
    // The filler makes a stray write visible. The buffer is larger than the largest size passed,
    // 64, so every case has bytes behind its bound to check.
    std::memset(buffer, '#', sizeof buffer);
    pf.GetAllowedVehicles(c.mode, buffer, c.size);
    EXPECT_STREQ(buffer, c.expected);
    for (size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i << " written";
  }
  char untouched = '#';
  // Size 0 is a case of its own because size - 1 would wrap around to a huge unsigned number.
  pf.GetAllowedVehicles(PlayerFile::kSchool, &untouched, 0);  // no room even for a terminator
  EXPECT_EQ(untouched, '#');
}

TEST_F(ProfileModesTest, AidsVehiclesAndSleep) {
  pf.settingsType.value = PlayerFile::kSchool;
  // The value is a bit mask with one bit per aid: 5 is binary 101, which allows aids 0 and 2.
  // Index 40 lies beyond the 32 bits and counts as not allowed.
  pf.schoolAllowedAids.value = 5;
  EXPECT_TRUE(pf.IsAidAllowed(0));
  EXPECT_FALSE(pf.IsAidAllowed(1));
  EXPECT_TRUE(pf.IsAidAllowed(2));
  EXPECT_FALSE(pf.IsAidAllowed(40));
  // Aid 1 was refused a moment ago under the same school mask, so that mask counts only in the
  // school mode.
  pf.settingsType.value = PlayerFile::kQuick;
  EXPECT_TRUE(pf.IsAidAllowed(1));
  pf.SetMultiplayerAidAllowed(0, false);
  EXPECT_EQ(pf.multiAllowedAids.value, -1);  // only in the multiplayer mode
  pf.settingsType.value = PlayerFile::kMulti;
  // Starting from -1, where all bits are set, only bit 3 is cleared. Aid 4 shows that the
  // neighbouring bit survives.
  pf.SetMultiplayerAidAllowed(3, false);
  EXPECT_FALSE(pf.IsAidAllowed(3));
  EXPECT_TRUE(pf.IsAidAllowed(4));


  pf.vehicleFile.Set("a.veh");
  pf.paintSchemeIndex.value = 3;
  pf.RestoreVehicleChoice();  // nothing kept: no change
  EXPECT_STREQ(pf.vehicleFile.Get(), "a.veh");
  // There is one place for a kept choice, holding the vehicle file and its paint scheme together.
  // Restoring empties the kept file name, and an empty name means nothing is kept, so a second
  // restore cannot overwrite a newer choice such as "c.veh".
  pf.SaveVehicleChoice();
  pf.vehicleFile.Set("b.veh");
  pf.paintSchemeIndex.value = 1;
  pf.RestoreVehicleChoice();
  EXPECT_STREQ(pf.vehicleFile.Get(), "a.veh");
  EXPECT_EQ(pf.paintSchemeIndex.value, 3);
  EXPECT_STREQ(pf.previousVehicleFile.Get(), "");
  pf.vehicleFile.Set("c.veh");
  pf.RestoreVehicleChoice();  // a second restore does nothing
  EXPECT_STREQ(pf.vehicleFile.Get(), "c.veh");

  EXPECT_EQ(pf.GetInactiveSleepTime(), 25);
  gNetComm.Impl().networkMode = 2;
  EXPECT_EQ(pf.GetInactiveSleepTime(), 0);
  // The network mode goes back to 0 so that the next result comes from the dedicated flag alone.
  // The 100 set below shows that the flag overrides the profile's own sleep time.
  gNetComm.Impl().networkMode = 0;
  gNetComm.Impl().dedicatedFlag = true;
  pf.inactiveSleepTime.value = 100;
  EXPECT_EQ(pf.GetInactiveSleepTime(), -1);
}

TEST_F(ProfileModesTest, SetupStopsWhenTheProfileCannotBeReadBack) {
  ASSERT_EQ(pf.Create("Gone"), 0);
  gGame.phase = Game::kSetup;
  EXPECT_EQ(pf.Setup(), 0);
  CopyBounded(pf.path, "Save\\Nowhere\\Nowhere.PLR", sizeof pf.path - 1);
  // Setup saves the profile before it reads it back, and saving goes through the .TMP file.
  // Without a folder blocking that name, the save would create the missing profile and the read
  // would succeed.
  ASSERT_TRUE(plat::MakeDir("Save\\Nowhere"));
  ASSERT_TRUE(plat::MakeDir("Save\\Nowhere\\Nowhere.TMP"));  // neither saved nor read
  EXPECT_EQ(pf.Setup(), 1);
}

TEST_F(ProfileModesTest, Presets) {
  pf.difficulty.value = 1;
  pf.ApplyDifficultyPreset();
  EXPECT_EQ(pf.steeringHelp.value, 2);
  EXPECT_EQ(pf.aiDriverStrength.value, 80);
  // Difficulty 0 stands for custom settings: the preset must leave the steering help the player
  // chose.
  pf.difficulty.value = 0;
  pf.steeringHelp.value = 0;
  pf.ApplyDifficultyPreset();
  EXPECT_EQ(pf.steeringHelp.value, 0);

  // This binding is moved off its usual 89 first, so that the check below proves the preset writes
  // it.
  pf.controls[PlayerFile::kHeadTrackerZeroControl].Set(0, 5);
  pf.ApplyControlsPreset(4);
  EXPECT_EQ(pf.basicControls.value, 3);
  EXPECT_EQ(pf.controls[0].x, 1);
  EXPECT_EQ(pf.controls[0].y, 33);
  EXPECT_EQ(pf.controls[PlayerFile::kHeadTrackerZeroControl].y, 89);
  EXPECT_FLOAT_EQ(pf.speedSensitiveSteering.value, 0.25f);
  pf.controls[0].Set(0, 1);
  // The fixture reports no game controllers, so the selector drops from 3 to 1. With false passed,
  // the bindings stay as they are even though the selector changes.
  pf.ApplyAllPresets(false);
  EXPECT_EQ(pf.basicControls.value, 1);
  EXPECT_EQ(pf.controls[0].y, 1);  // no binding changes

  // Display: the machine's values apply whatever the selector.
  gConfig.cpuRating = 2;
  pf.basicDisplay.value = 0;
  pf.ApplyDisplayPreset();
  EXPECT_EQ(pf.trackDetail.value, 0);
  EXPECT_EQ(pf.maxVisibleVehicles.value, 17);
  // With 128 of memory the detail ends at 2 even when the configured value is 3. With 512 the 3
  // stands, and a configured 7 also ends at 3.
  const struct {
    int ram, tex, want;
  } textures[] = {{128, 3, 2}, {512, 3, 3}, {128, 1, 2}, {512, 7, 3}};
  for (const auto& t : textures) {
    SCOPED_TRACE(t.ram);
    // Reset for each row so that no row inherits the result of the one before.
    pf.textureDetail.value = 3;
    gConfig.systemRam = t.ram;
    gConfig.texDetail = t.tex;
    pf.basicDisplay.value = 4;
    pf.ApplyDisplayPreset();
    EXPECT_EQ(pf.textureDetail.value, t.want);
  }
  pf.ffbDeviceType.value = 1;
  pf.ApplyForceFeedbackPreset();
  EXPECT_FLOAT_EQ(pf.ffbSteerForceOutputMax.value, 2.5f);
  EXPECT_FLOAT_EQ(pf.springCoefficientNeg[1][7].value, 0.0f);
  // Going back to device type 0 must replace the 2.5 that type 1 left, so the preset writes its
  // values for both types.
  pf.ffbDeviceType.value = 0;
  pf.ApplyForceFeedbackPreset();
  EXPECT_FLOAT_EQ(pf.ffbSteerForceOutputMax.value, 1.6f);
}

TEST_F(ProfileModesTest, AllPresetsDeriveDisplayAndAudioFromTheMachine) {
  // Only a selector above 0 is derived, from OBJDETAIL (held to 0..3, plus 1) and
  // CPURATING (plus 1), and then held to the selector's own range.
  const struct {
    // Worked rows: OBJDETAIL 7 is held to 3 and gives 3 + 1 = 4, -2 is held to 0 and gives 1.
    // CPURATING 5 gives 6, which the audio range cuts to 3.
    int display_before, obj_detail, display_after;
    int audio_before, cpu_rating, audio_after;
  } cases[] = {
      {0, 3, 0, 0, 2, 0},  // custom stays custom
      {1, 7, 4, 1, 5, 3},
      {4, -2, 1, 3, 0, 1},
      {2, 2, 3, 2, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.display_before << " " << c.obj_detail << " " << c.audio_before << " "
                                    << c.cpu_rating);
    gConfig.objDetail = c.obj_detail;
    gConfig.cpuRating = c.cpu_rating;
    pf.basicDisplay.value = c.display_before;
    pf.basicAudio.value = c.audio_before;
    // Neither 7.0 nor 5 is a value the presets produce here, so finding them afterwards means that
    // the step did not run.
    pf.tooltipDelay.value = 7.0f;
    pf.maximumEffects.value = 5;
    pf.ApplyAllPresets(false);
    EXPECT_EQ(pf.basicDisplay.value, c.display_after);
    EXPECT_EQ(pf.basicAudio.value, c.audio_after);
    // The display preset's last step and the audio preset run only for a selector above 0.
    EXPECT_FLOAT_EQ(pf.tooltipDelay.value, c.display_after ? 1.05f : 7.0f);
    // Audio selector 1 gives 8 effects and selector 3 gives 16.
    EXPECT_EQ(pf.maximumEffects.value, c.audio_after ? 4 + 4 * c.audio_after : 5);
  }
}

TEST_F(ProfileModesTest, LoadPutsTheControllerLayoutUnderAProfileWithoutBindings) {
  ASSERT_EQ(pf.Create("Keys"), 0);
  // A profile that names no control at all: the load's controls preset stays.
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(plat::ResolvePath("Save\\Keys\\Keys.PLR"), text));
  std::string kept;
  // Copies the text line by line without the bindings. A last line without a newline ends at the
  // text's size, which puts pos past the end and stops the loop.
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    if (line.rfind("Control - ", 0) != 0) kept += line + "\n";
    pos = end + 1;
  }
  swtest::WriteFile(plat::ResolvePath("Save\\Keys\\Keys.PLR"), kept);
  // Slot 1 holds an attached controller.
  auto script = std::make_shared<plat::input::Script>();
  script->AddController("Wheel");
  // The scripted layer has to be in place before Attach, which looks for the controller there.
  gHWInput.directInput = plat::input::MakeScriptedLayer(script);
  ASSERT_EQ(gHWInput.controllers[0].Attach(0), 0);
  ASSERT_EQ(pf.LoadFromPath("Keys"), 0);
  EXPECT_EQ(pf.controls[0].x, 1);
  EXPECT_EQ(pf.controls[0].y, 4);
  EXPECT_EQ(pf.controls[7].y, 200);
}

// The two flags choose the layout of a new profile: the second alone gives selector 3, and with
// both set the first one wins and gives 2. The second Create also shows that bindings from the
// earlier profile are replaced.
TEST_F(ProfileModesTest, NewProfileFitsTheControllersPresent) {
  SetGameControllersForTest(false, true);
  ASSERT_EQ(pf.Create("Pad"), 0);
  EXPECT_EQ(pf.basicControls.value, 3);
  EXPECT_EQ(pf.controls[1].x, 1);
  EXPECT_EQ(pf.controls[1].y, 32);
  SetGameControllersForTest(true, true);
  ASSERT_EQ(pf.Create("Wheel"), 0);
  EXPECT_EQ(pf.basicControls.value, 2);
  EXPECT_EQ(pf.controls[1].y, 3);
}
