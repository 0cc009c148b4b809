// The garage's setting boxes, setup selector, symmetric switch and basic sliders,
// made by the type registry and driven by clicks through the front-end driver,
// over the sample car or a small car whose setups differ in their fuel.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/key_tree.h"
#include "frontend/app_slider.h"
#include "frontend/scroll_box.h"
#include "frontend/screens/garage_boxes.h"
#include "frontend/screens/gizmo_types.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/dynman.h"
#include "race/garage.h"
#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/frontend/sample_car_fixture.h"
#include "tests/frontend/value_gizmo_fixture.h"
#include "tests/support/test_support.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

using Rows = std::vector<std::string>;

class GarageBoxes : public ValueGizmoTest {
 protected:
  void SetUp() override {
    ValueGizmoTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    gVehicleSetup = VehicleSetup();
  }
  // The type's gizmo from the registry, placed: the value field 200..400, the
  // arrows left and right of it, rows 40 apart from y 100.
  template <class G = GarageSpinBox>
  G* Box(const std::string& type, int32_t row) {
    BaseGizmo* made = CreateGizmoOfType(FindGizmoType(type.c_str()));
    G* g = dynamic_cast<G*>(made);
    if (!g) {
      delete made;
      ADD_FAILURE() << type << " makes no box of its class";
      return nullptr;
    }
    Place(g, 100, 100 + 40 * row, 400, 30, {{100, 0}, {300, 30}});
    g->SetName(type.c_str());
    g->Init();
    return g;
  }
  static int32_t RowY(int32_t row) { return 115 + 40 * row; }
  void Click(int32_t x, int32_t y) {
    Step(x, y, -1);
    Step(-1, -1, 1);
    Step(-1, -1, 0);
  }
  void Next(int32_t row) { Click(450, RowY(row)); }
  void Previous(int32_t row) { Click(150, RowY(row)); }
  void Frames(int32_t n) { Step(-1, -1, -1, n); }

  // The sample tree's racing car read into the garage's setup, at the oval.
  void SampleCar() {
    ReadSampleCarAtOval(dir_.path());
    if (HasFatalFailure()) return;
    ASSERT_EQ(gVehicleSetup.rules, 1);
  }
};

// ---- Setting boxes ----

TEST_F(GarageBoxes, EveryNamedTypeShowsItsOwnRecord) {
  // The type names as the screens spell them, composed here from the two lists.
  std::vector<std::string> names;
  for (const char* n : kGarageGeneralNames) names.push_back(std::string("APP_SpinBox_Garage_") + n);
  for (const char* c : kGarageCornerPrefixes)
    for (const char* s : kGarageCornerNames) names.push_back(std::string("APP_SpinBox_Garage_") + c + s);
  ASSERT_EQ(names.size(), 99u);
  std::set<const SetupSetting*> records;
  for (size_t i = 0; i < names.size(); ++i) {
    auto* b = Box(names[i], static_cast<int32_t>(i % 10));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->record, nullptr) << names[i];
    EXPECT_EQ(b->typeIndex, FindGizmoType(names[i].c_str()));
    records.insert(b->record);
  }
  EXPECT_EQ(records.size(), 99u);

  const struct {
    const char* name;
    int32_t general, corner, setting;
  } kCases[] = {
      {"APP_SpinBox_Garage_TireCompound", 0, -1, -1},   {"APP_SpinBox_Garage_BrakeBalance", 31, -1, -1},
      {"APP_SpinBox_Garage_RevLimiter", 39, -1, -1},    {"APP_SpinBox_Garage_PitStopThree", 54, -1, -1},
      {"APP_SpinBox_Garage_WeightWedge", 3, -1, -1},    {"APP_SpinBox_Garage_FLCamber", -1, 0, 0},
      {"APP_SpinBox_Garage_RRBrakePad", -1, 3, 10},     {"APP_SpinBox_Garage_FRPressure", -1, 1, 1},
      {"APP_SpinBox_Garage_RLFastRebound", -1, 2, 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto* b = Box(c.name, 0);
    ASSERT_NE(b, nullptr);
    const SetupSetting* want =
        c.general >= 0 ? &gVehicleSetup.general[c.general] : &gVehicleSetup.corner[c.corner][c.setting];
    EXPECT_EQ(b->record, want);
  }
  // The selector and the switch between the two runs are not setting boxes.
  GarageSettingRef r;
  for (const char* other : {"APP_SpinBox_Garage_Symmetric", "APP_SpinBox_Garage_SetupSelect",
                            "APP_SpinBox_GameOpt_MP_TireWear", "APP_Slider_Garage_BasicRide"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(GarageSettingOfType(FindGizmoType(other), &r));
    BaseGizmo* made = CreateGizmoOfType(FindGizmoType(other));
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(dynamic_cast<GarageSpinBox*>(made), nullptr);
    delete made;
  }
}

TEST_F(GarageBoxes, SampleCarAtTheOval) {
  SampleCar();
  if (HasFatalFailure()) return;
  auto* balance = Box("APP_SpinBox_Garage_BrakeBalance", 0);
  auto* tyres = Box("APP_SpinBox_Garage_TireCompound", 1);
  ASSERT_TRUE(balance && tyres);
  Frames(1);
  const int32_t start = gVehicleSetup.general[31].index;
  // The next value's text, formatted by a copy of the setup.
  VehicleSetup next = gVehicleSetup;
  next.general[31].index = start + 1;
  next.FormatGeneralSetting(31);
  ASSERT_STRNE(next.general[31].text, balance->GetText());
  // The press frame already shows it.
  Step(450, RowY(0), -1);
  Step(-1, -1, 1);
  EXPECT_EQ(gVehicleSetup.general[31].index, start + 1);
  EXPECT_STREQ(balance->GetText(), next.general[31].text);
  Step(-1, -1, 0);
  // The car's rules keep the compound at 0 on an oval: the box is greyed and a
  // click moves nothing.
  EXPECT_EQ(tyres->disabled, 1);
  Next(1);
  EXPECT_EQ(gVehicleSetup.general[0].index, 0);
  EXPECT_EQ(tyres->disabled, 1);
}

// ---- Setup selector ----

class SetupSelector : public GarageBoxes {
 protected:
  void SetUp() override {
    GarageBoxes::SetUp();
    gConfig.SetSaveDir("Save\\");
    gConfig.SetSeasonDir("Season\\");
    gConfig.SetVehiclesDir("Vehicles\\");
    Write("Season/Vehicles/P/p.veh", "HDVehicle=\"p.hdv\"\nClasses=\"STOCK\"\n");
    Write("Season/Vehicles/P/p.hdv", "[GENERAL]\nTireBrand=\"b\"\nFuelRange=(0,1,50) FuelSetting=10\n");
    ASSERT_EQ(gVehicleList.Scan(), 1);
    gPlayerFile.vehicleFile.Set(gVehicleList.At(0)->file.CStr());
    gPlayerFile.noPlayer = 0;
    ASSERT_TRUE(gDynMan.HasPlayerVehicle());
    Profile("Joe");
  }
  void Profile(const std::string& name) {
    CopyBounded(gPlayerFile.path, ("Save\\" + name + "\\" + name + ".PLR").c_str(), sizeof gPlayerFile.path - 1);
    gSetupBrowser.OpenSettingsRoot();
  }
  // A setup whose fuel index is `fuel`.
  void Svm(const std::string& rel, int32_t fuel) {
    Write("Save/" + rel, "[GENERAL]\nFuelSetting=" + std::to_string(fuel) + "\n");
  }
  void JoeFiles() {
    Svm("Joe/Settings/b.svm", 1);
    Svm("Joe/Settings/A.svm", 2);
    Svm("Joe/Settings/C.svm", 3);
    Svm("Joe/Settings/my+~20setup.svm", 7);
    Svm("Joe/Settings/my setup.svm", 9);  // the label escaped again would name this file
    Svm("Joe/Settings/fast.base.svm", 4);
    Write("Save/Joe/Settings/notes.txt", "not a setup");
    Svm("Joe/Settings/Oval/x.svm", 5);
  }
  // The selector's drop-down list and the box on row 0.
  GarageSetupSelectBox* Selector() {
    auto* list = Place(new GenericScrollBox, 200, 300, 200, 200, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {200, 200}});
    list->SetName("SETUPLIST");
    list->SetVisible(0);
    list->Init();
    BaseGizmo* made = CreateGizmoOfType(FindGizmoType("APP_SpinBox_Garage_SetupSelect"));
    auto* box = dynamic_cast<GarageSetupSelectBox*>(made);
    if (!box) {
      delete made;
      ADD_FAILURE() << "no selector";
      return nullptr;
    }
    Place(box, 100, 100, 400, 30, {{100, 0}, {300, 30}});
    box->AddFriendGizmo("SETUPLIST");
    box->Init();
    return box;
  }
  static Rows Entries(const ListSpinBox* b) {
    Rows r;
    for (int32_t i = 0; i < b->EntryCount(); ++i) r.push_back(b->EntryAt(i)->label.CStr());
    return r;
  }
};

TEST_F(SetupSelector, ListsTheFolderAndLoadsTheFileItFound) {
  JoeFiles();
  // The setup in the garage: the car's own, fuel 10, no file.
  ASSERT_EQ(gAutoLoadList.LoadSetupFile("Save\\Joe\\Settings\\none.svm", false), 1);
  auto* box = Selector();
  ASSERT_NE(box, nullptr);
  Frames(1);
  // Byte order, unescaped, cut at the last '.', no sub-folder, no other extension.
  EXPECT_EQ(Entries(box), (Rows{"A", "C", "b", "fast.base", "my setup", "my setup"}));
  // " - ": the first entry shown, nothing loaded.
  EXPECT_STREQ(box->GetText(), "A");
  EXPECT_EQ(box->position, 0);
  EXPECT_STREQ(gAutoLoadList.CurrentSetupFile(), "");
  EXPECT_EQ(gVehicleSetup.general[VehicleSetup::kFuel].index, 10);

  // Down from the first: the last entry, loaded from the name it was found under.
  Previous(0);
  EXPECT_EQ(box->position, 5);
  const std::string found = box->Selected()->key.CStr();
  EXPECT_STREQ(box->GetText(), "my setup");
  EXPECT_EQ(std::string(gAutoLoadList.CurrentSetupFile()), "Save\\Joe\\Settings\\" + found);
  EXPECT_EQ(gVehicleSetup.general[VehicleSetup::kFuel].index, found == "my+~20setup.svm" ? 7 : 9);
  // The other entry of the same label loads its own file.
  Previous(0);
  EXPECT_EQ(box->position, 4);
  const std::string other = box->Selected()->key.CStr();
  EXPECT_NE(other, found);
  EXPECT_EQ(std::string(gAutoLoadList.CurrentSetupFile()), "Save\\Joe\\Settings\\" + other);
  EXPECT_EQ(gVehicleSetup.general[VehicleSetup::kFuel].index, other == "my+~20setup.svm" ? 7 : 9);
  Previous(0);
  EXPECT_STREQ(box->GetText(), "fast.base");
  EXPECT_EQ(gVehicleSetup.general[VehicleSetup::kFuel].index, 4);

  // A stepped setting marks the garage's name; the folder is not listed again.
  auto* fuel = Box("APP_SpinBox_Garage_FuelLevel", 2);
  ASSERT_NE(fuel, nullptr);
  Frames(1);
  const int32_t builds = box->rebuildCount;
  Next(2);
  ASSERT_EQ(gVehicleSetup.general[VehicleSetup::kFuel].index, 5);
  char name[64];
  gAutoLoadList.GetCurrentSetupName(name, sizeof name, nullptr);
  ASSERT_STREQ(name, "fast.base*");
  Frames(100);
  EXPECT_EQ(box->rebuildCount, builds);
  EXPECT_STREQ(box->GetText(), "fast.base");
}

TEST_F(SetupSelector, EmptyFolderAndAnotherProfile) {
  Svm("Ann/Settings/zed.svm", 6);
  Write("Save/Joe/Settings/readme.txt", "");
  auto* box = Selector();
  ASSERT_NE(box, nullptr);
  Frames(1);
  EXPECT_EQ(box->EntryCount(), 0);
  EXPECT_STREQ(box->GetText(), "");
  Next(0);
  Previous(0);
  EXPECT_EQ(box->position, -1);
  EXPECT_STREQ(box->GetText(), "");
  EXPECT_STREQ(gAutoLoadList.CurrentSetupFile(), "");
  const int32_t builds = box->rebuildCount;
  Frames(5);
  EXPECT_EQ(box->rebuildCount, builds);
  // Another profile while the page shows: its list in the next frame.
  Profile("Ann");
  Frames(1);
  EXPECT_EQ(Entries(box), (Rows{"zed"}));
  EXPECT_STREQ(box->GetText(), "zed");
  EXPECT_EQ(box->rebuildCount, builds + 1);
  EXPECT_STREQ(gAutoLoadList.CurrentSetupFile(), "");
}

TEST_F(SetupSelector, ACraftedNameLoadsOnlyItself) {
  // Unescaped and escaped again this name would climb two folders up.
  Svm("Joe/Settings/..+~5C..+~5Cx.svm", 8);
  Svm("x.svm", 3);
  Svm("Joe/x.svm", 3);
  auto* box = Selector();
  ASSERT_NE(box, nullptr);
  Frames(1);
  ASSERT_EQ(box->EntryCount(), 1);
  Next(0);
  EXPECT_EQ(std::string(gAutoLoadList.CurrentSetupFile()), "Save\\Joe\\Settings\\..+~5C..+~5Cx.svm");
  EXPECT_EQ(gVehicleSetup.general[VehicleSetup::kFuel].index, 8);
}

// ---- Symmetric ----

TEST_F(GarageBoxes, SymmetricSwitch) {
  auto* b = Box<GarageSymmetricBox>("APP_SpinBox_Garage_Symmetric", 0);
  ASSERT_NE(b, nullptr);
  Frames(1);
  EXPECT_STREQ(b->GetText(), "No");
  const struct {
    bool next;
    uint8_t flag;
    const char* text;
  } kClicks[] = {{true, 1, "Yes"}, {true, 0, "No"}, {false, 1, "Yes"}, {false, 0, "No"}};
  for (const auto& c : kClicks) {
    if (c.next) Next(0);
    else Previous(0);
    EXPECT_EQ(gVehicleSetup.symmetric, c.flag);
    EXPECT_STREQ(b->GetText(), c.text);
  }
  // A flag set elsewhere shows in the next frame.
  gVehicleSetup.symmetric = 1;
  Frames(1);
  EXPECT_STREQ(b->GetText(), "Yes");
}

// ---- Basic sliders ----

TEST_F(GarageBoxes, BasicSlidersMoveTheirOwnIndex) {
  SampleCar();
  if (HasFatalFailure()) return;
  gVehicleSetup.custom = 0;
  const char* const kSliders[] = {"APP_Slider_Garage_BasicDownForce", "APP_Slider_Garage_BasicBalance",
                                  "APP_Slider_Garage_BasicRide", "APP_Slider_Garage_BasicGearing"};
  GarageSlider* sliders[4] = {};
  for (int32_t i = 0; i < 4; ++i) {
    BaseGizmo* made = CreateGizmoOfType(FindGizmoType(kSliders[i]));
    sliders[i] = dynamic_cast<GarageSlider*>(made);
    ASSERT_NE(sliders[i], nullptr) << kSliders[i];
    EXPECT_EQ(sliders[i]->sliderIndex, i);
    // Tracks 200..300 at rows 40 apart from y 100.
    Place(sliders[i], 100, 100 + 40 * i, 300, 30, {{100, 5}, {200, 25}, {0, 0}, {100, 27}, {200, 30}});
    sliders[i]->Init();
  }
  // Boxes below the sliders, updated after them in a frame.
  const char* const kBoxes[] = {"APP_SpinBox_Garage_FrontWing", "APP_SpinBox_Garage_RearWing",
                                "APP_SpinBox_Garage_BrakeBalance", "APP_SpinBox_Garage_FLRideHeight",
                                "APP_SpinBox_Garage_RRSpring", "APP_SpinBox_Garage_GearOne",
                                "APP_SpinBox_Garage_GearFour", "APP_SpinBox_Garage_FrontAntisway"};
  std::vector<GarageSpinBox*> boxes;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kBoxes)); ++i) boxes.push_back(Box(kBoxes[i], 5 + i % 2));
  Frames(1);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kSliders[i]);
    float before[4];
    for (int32_t j = 0; j < 4; ++j) before[j] = gVehicleSetup.sliders[j];
    std::vector<std::string> texts;
    for (GarageSpinBox* b : boxes) texts.push_back(b->GetText());
    // Press near the left end, drag to the right end, let go there.
    const int32_t y = 115 + 40 * i;
    Step(210, y, -1);
    Step(-1, -1, 1);
    Step(290, y, -1, 2);
    Step(-1, -1, 0);
    for (int32_t j = 0; j < 4; ++j) {
      if (j == i) {
        EXPECT_NEAR(gVehicleSetup.sliders[j], 0.9f, 0.011f);
      } else {
        EXPECT_EQ(gVehicleSetup.sliders[j], before[j]) << j;
      }
    }
    // In the frame of the release each box shows its record's text as re-derived.
    bool any_changed = false;
    for (size_t k = 0; k < boxes.size(); ++k) {
      VehicleSetup copy = gVehicleSetup;
      GarageSpinBox* b = boxes[k];
      if (b->corner == GarageSpinBox::kWholeCar) copy.FormatGeneralSetting(b->generalIndex);
      else copy.FormatCornerSetting(b->corner, b->cornerSetting);
      const SetupSetting& s = b->corner == GarageSpinBox::kWholeCar ? copy.general[b->generalIndex]
                                                                     : copy.corner[b->corner][b->cornerSetting];
      EXPECT_STREQ(b->GetText(), s.text) << kBoxes[k];
      any_changed |= texts[k] != b->GetText();
    }
    EXPECT_TRUE(any_changed);
  }
}

}  // namespace
