// The game's gizmo factory: names found without case, the arguments of the
// shared classes and of the single-instance gizmos, the types that never make
// a gizmo, and the single-instance rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/frontend/osc_fixture.h"

namespace {

using GizmoFactory = OscTest;

// Puts recording stubs in place of the game's gizmo classes, asks the factory for gizmos by name
// or index, and reads back from each stub the type entry it was built from. StubAllTypes has to
// come before such requests, and a later registration for a single type replaces its stub. Types
// numbered below kUniqueGizmoTypes can exist once only and are also reachable through
// GetUniqueGizmo. The last two tests go through Load instead, where a type that makes nothing is
// skipped and counted.
const StubGizmo* Made(BaseGizmo* g) { return dynamic_cast<const StubGizmo*>(g); }

std::vector<int32_t> Args(const BaseGizmo* g) {
  const auto* s = dynamic_cast<const StubGizmo*>(g);
  // The -1 marks a gizmo that is no stub, which an empty list could not do, as that is the right
  // answer for types without arguments.
  if (!s) return {-1};
  return std::vector<int32_t>(s->entry.args, s->entry.args + s->entry.argCount);
}

TEST_F(GizmoFactory, NamesAreFoundWithoutCase) {
  StubAllTypes();
  int32_t asked = 0;
  // First and last index are both 33, so only this type gets the counting maker; it must follow
  // StubAllTypes, which would otherwise put the plain stub back.
  RegisterGizmoTypes(33, 33, [&asked](const GizmoTypeEntry& e) {
    ++asked;
    return new StubGizmo(e);
  });
  EXPECT_EQ(game_.CreateGizmo(nullptr), nullptr);
  EXPECT_EQ(game_.CreateGizmo(""), nullptr);
  // A null or empty name is turned down before any maker of type 33 is called.
  EXPECT_EQ(asked, 0);
  const struct {
    const char* name;
    int32_t index;
  } kNames[] = {{"app_button_addprofile", 33},
                {"APP_BUTTON_ADDPROFILE", 33},
                {"App_SpinBox_GameOpt_MessageCenterDetail", 332},
                {"APP_SPINBOX_GAMEOPT_MESSAGECENTERDETAIL", 332},
                {"app_spinbox_graphopt_opponentsvisible", 453},
                {"APP_SPINBOX_MP_MECHFAIL_MECHFAILURE", 471},
                {"APP_TEXTVALUE_VERSIONINFO", 667},
                {"TEXTINPUT_QUICKCHAT_07", 557}};
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    BaseGizmo* g = game_.CreateGizmo(c.name);
    ASSERT_NE(Made(g), nullptr);
    EXPECT_EQ(Made(g)->entry.index, c.index);
    delete g;
  }
  // Both spellings of the profile button reached the counting maker and no other name did.
  EXPECT_EQ(asked, 2);
  // The whole name has to match: neither a beginning nor a name with one more letter will do.
  // Generic_Button_Normal is no game type, so it fails here although the screen reader can make
  // it.
  for (const char* unknown : {"APP_Button_", "APP_Button_AddProfileX", "Generic_Button_Normal",
                              "APP_Unique_Selbox_GarageSettingsFolderContentDisplayX"})
    EXPECT_EQ(game_.CreateGizmo(unknown), nullptr) << unknown;
}

TEST_F(GizmoFactory, SharedClassesGetTheirArguments) {
  StubAllTypes();
  const struct {
    const char* name;
    // In the wheel rows the first number is the wheel, FL 0, FR 1 and RR 3, and the last is 400 +
    // 4 * second + first: RRBrakePad has 400 + 40 + 3 = 443. The two-number garage rows differ by
    // 344, as in 54 and 398. An empty list means the type passes no arguments.
    std::vector<int32_t> args;
  } kRows[] = {
      {"APP_Button_ExitGame", {39}},
      {"APP_Button_BackToMainCheckSetup", {41}},
      {"APP_Button_ToRealtime", {0}},
      {"APP_Button_ToRealtimeCheckSetup", {1}},
      {"APP_Button_Multiplayer_Host", {0}},
      {"APP_Button_Multiplayer_HostDedicated", {1}},
      {"APP_Button_ReplayRenameSelect", {1}},
      {"APP_Button_ReplayRenameConfirm", {0}},
      {"APP_Button_CH_GameMode", {4}},
      {"APP_Button_Garage_LoadSetup", {0}},
      {"APP_Button_Garage_LoadSetupConfirm", {1}},
      {"APP_Button_ReplayMinimize", {97}},
      {"APP_Button_ReplayGotoPrevBookmark", {111}},
      {"APP_Button_FinishSession", {}},
      {"APP_Picture_TestSteering", {0}},
      {"APP_Picture_TestClutch", {3}},
      {"APP_Slider_GameOpt_JoystickSensAllAxis", {}},
      {"APP_Slider_GameOpt_JoystickSensXAxis", {239}},
      {"APP_Slider_GameOpt_Joystick2DeadS1Axis", {273}},
      {"APP_Slider_GameOpt_Joystick2DeadAllAxis", {}},
      {"APP_SpinBox_Garage_TireCompound", {0, 344}},
      {"APP_SpinBox_Garage_PitStopThree", {54, 398}},
      {"APP_SpinBox_Garage_Symmetric", {}},
      {"APP_SpinBox_Garage_FLCamber", {0, 0, 400}},
      {"APP_SpinBox_Garage_FRPressure", {1, 1, 405}},
      {"APP_SpinBox_Garage_RRBrakePad", {3, 10, 443}},
      {"APP_SpinBox_MultiAllowedAid_Throttle", {504}},
      {"APP_SpinBox_MultiAllowedAid_AutoPaceLap", {515}},
      {"ZQ_TextInput_NewProfileName", {535}},
      {"TextInput_QuickChat_12", {562}},
      {"APP_TextValue_GarageWaterTemp", {567, 4}},
      {"APP_TextValue_GarageOilTemp", {568, 4}},
      {"APP_TextValue_GarageFLTireTemps", {569, 0}},
      {"APP_TextValue_GarageRRTirePressure", {576, 3}},
      {"APP_TextValue_GameVersion", {600}},
      {"APP_TextValue_ReplayCurrentDriver", {610}},
      {"APP_TextValue_MPSetting_AutoPaceLap", {637}},
      {"APP_TextValue_TrackTemperature", {665}},
      {"APP_SelectBox_CareerStats", {0}},
      {"APP_SelectBox_CareerBestLaps", {1}},
      {"APP_Unique_SelBox_RaceGrid", {0, 1}},
      {"APP_Unique_SelBox_HostRaceGrid", {1, 1}},
      {"APP_Unique_SelBox_ClientRaceGrid", {0, 1}},
      {"APP_Unique_SelBox_PostRaceGrid", {0, 0}},
      {"APP_Unique_Selbox_CH_PreraceDriverStandings", {1}},
      {"APP_Unique_Selbox_CH_PostraceConstructorStandings", {1}},
      {"APP_Unique_Button_FinishSession", {}},
  };
  std::vector<BaseGizmo*> made;
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    BaseGizmo* g = game_.CreateGizmo(r.name);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Args(g), r.args);
    // Only shared types are collected here; the unique ones are fetched from the game below, so no
    // gizmo is deleted twice.
    if (Made(g)->entry.index >= kUniqueGizmoTypes) made.push_back(g);
  }
  for (BaseGizmo* g : made) delete g;
  // Slots for which no row made a gizmo give null, and deleting null does nothing.
  for (int32_t i = 0; i < kUniqueGizmoTypes; ++i) delete game_.GetUniqueGizmo(i);
}

TEST_F(GizmoFactory, UniqueGizmosAreMadeOnceAndSomeTypesNever) {
  StubAllTypes();
  BaseGizmo* save = game_.CreateGizmo("ZQ_TextInput_Garage_SaveFile");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(game_.GetUniqueGizmo(0), save);
  // A second request returns null, not the existing gizmo, whether it comes by name in another
  // case or by index.
  EXPECT_EQ(game_.CreateGizmo("ZQ_TEXTINPUT_GARAGE_SAVEFILE"), nullptr);
  EXPECT_EQ(game_.CreateUniqueGizmo(0), nullptr);
  // These names yield nothing even though StubAllTypes has run, so the refusal does not come from
  // a missing class.
  for (const char* never : {"APP_Unique_Selbox_GarageSettingsList", "APP_Unique_Picture_ReplayDisplay",
                            "APP_SelectBox_GarageSettingsList", "APP_SpinBox_GraphOpt_BilinearFiltering"})
    EXPECT_EQ(game_.CreateGizmo(never), nullptr) << never;
  // Covers a negative index and 13 and 15, which lie inside the unique range but never make a
  // gizmo.
  for (int32_t index : {-1, 13, 15, 22, 63, 64}) EXPECT_EQ(game_.CreateUniqueGizmo(index), nullptr) << index;
  EXPECT_EQ(game_.GetUniqueGizmo(13), nullptr);
  EXPECT_EQ(game_.GetUniqueGizmo(64), nullptr);
  delete save;
}

TEST_F(GizmoFactory, UnregisteredTypesMakeNothingAndTheReaderSkipsThem) {
  // A game type whose class is not bound is skipped.
  const int32_t exit = FindGizmoType("APP_Button_ExitGame");
  // The empty maker leaves the type known by name but with no class behind it.
  ASSERT_TRUE(RegisterGizmoTypes(exit, exit, {}));
  // Load still returns 0: the block of the skipped gizmo, with its NAME line, is passed over and
  // reading goes on with the next one.
  ASSERT_EQ(Load("GIZMO=\"APP_Button_ExitGame\"\n{\n NAME=\"A\"\n}\nGIZMO=\"Generic_Button_Normal\"\n{\n"
                 " NAME=\"B\"\n}\n"),
            0);
  EXPECT_EQ(game_.FindGizmo("A"), nullptr);
  EXPECT_NE(game_.FindGizmo("B"), nullptr);
  EXPECT_EQ(reader_.counts.undefinedType, 1);
}

TEST_F(GizmoFactory, EveryNameOfAGeneratedFileMakesAGizmoButTheFiveThatNeverDo) {
  StubAllTypes();
  // The generic types need stubs of their own, since the generated file names them after the game
  // types.
  for (int32_t i = 0; i < kGenericGizmoTypes; ++i)
    RegisterGenericGizmo(i, [](int32_t) -> BaseGizmo* { return new StubGizmo; });
  std::string text = "LAYER=\"NORMAL\"\n{\n PAGE=\"\"\n {\n";
  // Each game type's gizmo is called T and its index, so that single types can be looked up after
  // loading.
  for (int32_t i = 0; i < kGizmoTypeCount; ++i)
    text += "  GIZMO=\"" + std::string(kGizmoTypeNames[i]) + "\"\n  {\n   NAME=\"T" + std::to_string(i) + "\"\n  }\n";
  for (int32_t i = 0; i < kGenericGizmoTypes; ++i)
    text += "  GIZMO=\"" + std::string(kGenericGizmoNames[i]) + "\"\n  {\n  }\n";
  text += " }\n}\n";
  // Loading the text twice over gives two layers with the same content, which the two counts below
  // compare.
  ASSERT_EQ(Load(text + text), 0);  // the second copy adds no unique gizmo
  const int32_t per_copy = kGizmoTypeCount + kGenericGizmoTypes - 5;
  EXPECT_EQ(game_.LayerAt(0)->firstPage->gizmoCount, per_copy);
  // The second layer also lacks the unique gizmos that the first already holds. Two are taken off
  // because 13 and 15 are unique types already among the five that never make one.
  EXPECT_EQ(game_.LayerAt(1)->firstPage->gizmoCount, per_copy - (kUniqueGizmoTypes - 2));
  // Four of the five are checked by name; the count of the first page accounts for the fifth.
  for (int32_t never : {13, 15, 204, 445})
    EXPECT_EQ(game_.FindGizmo(("T" + std::to_string(never)).c_str()), nullptr) << never;
  // Five refusals come from each copy, and the second adds one for every unique gizmo that already
  // exists.
  EXPECT_EQ(reader_.counts.undefinedType, 5 + 5 + (kUniqueGizmoTypes - 2));
}

}  // namespace
