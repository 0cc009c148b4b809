// The car displays on the headless device over a small test car: the scene written
// from the car's template into the save folder, loaded and deleted; the cockpit
// parts hidden; paint applied at once and the reload countdown for another car;
// the career cars' requests and their vehicle; the composite stretched onto the
// body (numpy's nearest-sample model through Pillow).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "career/career_data.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "career/create_a_car.h"
#include "career/sponsor_contract.h"
#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "frontend/object3d_gizmo.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/shared_texts.h"
#include "frontend/vehicle_display.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_writer.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/paint_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Declares a view and no instances, so whatever instances the tests look up by name come from
// kTemplate.
constexpr const char* kView = "// the stand\nVIEW=STAND\n{\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\nCLEAR=TRUE\n}\n";
// The car, its cockpit parts and four tyres below it, and one more ARMS and a
// tyre outside it.
constexpr const char* kTemplate =
    "INSTANCE=SLOT<ID>\n{\nMESHFILE=BODY.MTS\n"
    "INSTANCE=ARMS\n{\nMESHFILE=PART.MTS\n}\nINSTANCE=COCKPIT\n{\nMESHFILE=PART.MTS\n}\n"
    "INSTANCE=MIRROR\n{\nMESHFILE=PART.MTS\n}\nINSTANCE=LFTIRE\n{\nMESHFILE=TYRE.MTS\n}\n"
    "INSTANCE=RFTIRE\n{\nMESHFILE=TYRE.MTS\n}\nINSTANCE=LRTIRE\n{\nMESHFILE=TYRE.MTS\n}\n"
    "INSTANCE=RRTIRE\n{\nMESHFILE=TYRE.MTS\n}\n}\n"
    "INSTANCE=ARMS\n{\nMESHFILE=PART.MTS\n}\nINSTANCE=SPARE\n{\nMESHFILE=TYRE.MTS\n}\n";
// WriteMeshes gives BODY.MTS one material and one box surface per name, in this order, so surface
// i uses material i. Stage() then finds the materials by these names.
const char* const kPainted[] = {"wccarbody", "wccarwndw", "wccarspoiler", "wcrims", "wccardriver", "wcdriverhelm"};

// A 4 x 4 picture of one colour. The 24-bit file has no room for alpha, so the top byte of argb is
// lost.
std::vector<uint8_t> Bmp(uint32_t argb) {
  gfx::Image img;
  img.width = img.height = 4;
  img.argb.assign(16, argb);
  return gfx::WriteBmp(img, 24);
}

std::vector<uint8_t> Dds(uint32_t argb) {
  gfx::Image img;
  img.width = img.height = 4;
  img.argb.assign(16, argb);
  std::vector<uint8_t> out;
  gfx::WriteDds({img}, gfx::Format::X8R8G8B8, out);
  return out;
}

// Counts the loads it is asked for.
class CountingDisplay : public VehicleDisplayPicture {
 public:
  // Counts before forwarding, so a load that fails or builds nothing is counted too.
  bool LoadScene() override {
    ++loads;
    return VehicleDisplayPicture::LoadScene();
  }
  int loads = 0;
};

// Counts repaints instead of doing them, so the request handling can be tested with no scene
// loaded. Model reaches the static lastModel_, which stays set for later displays until something
// overwrites it.
class CareerProbe : public CreateACarVehiclePicture {
 public:
  void ApplyPaint() override { ++paints; }
  static void Model(const char* m) { lastModel_ = m; }
  int paints = 0;
};

// Builds a small season on disk with two cars, alpha and beta, that share one template, and starts
// with alpha chosen in the profile. The loaded scene is reached through static functions of
// Generic3DObjectGizmo, not through a display, so the tests can inspect it without asking the
// gizmo.
class VehicleDisplay : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
    // Log() reads trace.txt, so tracing has to be on before a display does anything a test wants
    // to find there.
    gTrace.ReadCommandLine("trace=1", "");
    // The profile is a global that outlives one test, so its settings are registered only by the
    // first test to get here.
    if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetVehiclesDir("Vehicles\\");
    gConfig.SetSaveDir("Save\\");
    gConfig.SetOptionsDir("Options\\");
    // The display writes its temporary scene into Save, so the folder has to exist before the
    // first page entry.
    std::filesystem::create_directories(Path("Save"));
    std::filesystem::create_directories(Path("Options"));
    WriteMeshes();
    Write("Season04/Vehicles/vview.scn", kView);
    Write("CAR.GEN", kTemplate);
    Write("Season04/Vehicles/A/alpha.veh", "Number=\"1\"\n");
    Write("Season04/Vehicles/B/beta.veh", "Number=\"2\"\n");
    // Alpha's schemes: its own folder's and one in a sub-folder; beta has none.
    WriteBytes("Season04/Vehicles/A/A.dds", Dds(0xFFFF0000u));
    WriteBytes("Season04/Vehicles/A/S1/S1.dds", Dds(0xFF00FF00u));
    // The scan reads the disk, so the .veh files must be written first; alpha and beta give 2.
    ASSERT_EQ(gVehicleList.Scan(), 2);
    // The .veh texts hold only a number, so the template is assigned by hand. A test that scans
    // again and then loads a car has to repeat this.
    for (int32_t i = 0; i < 2; ++i) gVehicleList.At(i)->graphicsFile.Assign("CAR.GEN");
    SelectCar("alpha");
  }
  void TearDown() override {
    // The displays point to app_ as their owner, so they are destroyed before the base fixture is
    // torn down.
    displays_.clear();
    gTrace.Close();
    GizmoTest::TearDown();
  }
  // Writes the three meshes and their textures as unit boxes, since the tests look at materials
  // and visibility and not at shapes. It can be called again to repair a mesh that a test has
  // spoilt.
  void WriteMeshes() {
    MtsMeshDesc body;
    for (const char* name : kPainted) {
      MtsMaterialDesc m;
      m.name = name;
      MtsStageDesc paint;
      // Each painted material starts with the grey START.BMP, so any other name on the stage shows
      // that paint was applied.
      paint.texture = "START.BMP";
      m.stages = {paint};
      body.materials.push_back(m);
    }
    const float size[3] = {1, 1, 1}, at[3] = {0, 0, 0};
    for (uint32_t i = 0; i < body.materials.size(); ++i) body.surfaces.push_back(MtsBoxSurface(size, at, i));
    body.AddAllTriangles();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(BuildMts(body, bytes, nullptr));
    WriteBytes("BODY.MTS", bytes);
    MtsMeshDesc part;
    part.materials.push_back(MtsMaterialDesc{});
    part.materials.back().name = "part";
    part.surfaces.push_back(MtsBoxSurface(size, at, 0));
    part.AddAllTriangles();
    ASSERT_TRUE(BuildMts(part, bytes, nullptr));
    WriteBytes("PART.MTS", bytes);
    WriteBytes("START.BMP", Bmp(0xFF808080u));
    // The tyres' material has two frames, as a turning tyre's blur does.
    MtsMeshDesc tyre;
    tyre.materials.push_back(MtsMaterialDesc{});
    tyre.materials.back().name = "tyre";
    MtsStageDesc frames;
    // With two frames, the name TYRE.BMP stands for the numbered files TYRE00.BMP and TYRE01.BMP
    // written below; no plain TYRE.BMP exists.
    frames.texture = "TYRE.BMP";
    frames.frame_count = 2;
    frames.frame_list = {0, 1};
    tyre.materials.back().stages = {frames};
    tyre.surfaces.push_back(MtsBoxSurface(size, at, 0));
    tyre.AddAllTriangles();
    ASSERT_TRUE(BuildMts(tyre, bytes, nullptr));
    WriteBytes("TYRE.MTS", bytes);
    WriteBytes("TYRE00.BMP", Bmp(0xFF101010u));
    WriteBytes("TYRE01.BMP", Bmp(0xFF202020u));
  }
  // The material frame of the instance's first surface (-1 as loaded).
  static int MaterialFrame(VornInstance* i) {
    // A missing instance or one without surfaces gives -2, which differs from the untouched -1, so
    // a failed lookup can't pass for a tyre that kept its frame.
    return i && i->meshes && !i->meshes->surfaces.empty() ? i->meshes->surfaces[0].current_frame : -2;
  }
  // Changes only the profile's choice, not the vehicle list's current entry; the display's page
  // entry or the test itself has to move that. The name is matched as given or in capitals, the
  // last match wins, and no match leaves the profile as it was.
  static void SelectCar(const char* name) {
    for (int32_t i = 0; i < gVehicleList.Count(); ++i)
      if (std::string(gVehicleList.At(i)->file.CStr()).find(name) != std::string::npos ||
          std::string(gVehicleList.At(i)->file.CStr()).find(Upper(name)) != std::string::npos)
        gPlayerFile.vehicleFile.Set(gVehicleList.At(i)->file.CStr());
  }
  static std::string Upper(std::string s) {
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  template <typename T = VehicleDisplayPicture>
  T* Display() {
    // The fixture keeps ownership in displays_, so the returned pointer is valid until TearDown.
    // The rectangle is given as top, bottom, left, right, which makes it 256 wide and 192 high.
    // Init is left to the test.
    auto d = std::make_unique<T>();
    d->owner = &app_;
    d->SetRect(100, 292, 100, 356);
    T* raw = d.get();
    displays_.push_back(std::move(d));
    return raw;
  }
  // Returns the whole trace so far, so a search also matches what earlier steps of the same test
  // wrote.
  std::string Log() {
    std::string out;
    swtest::ReadFile(Path("trace.txt"), out);
    return out;
  }
  // The temporary scene should be gone after a load whether it worked or not, so this is checked
  // on both paths.
  bool TempLeft() const { return std::filesystem::exists(Path("Save/tmpvehicle.scn")); }
  // The texture name on stage `stage` of a material of the shared scene.
  static std::string Stage(const char* material, int stage = 0) {
    // Gives "?" when the scene, the material or the stage is missing and "none" when the stage
    // exists but has no texture loaded, so the two failures can be told apart in a test.
    VornScene* s = Generic3DObjectGizmo::SharedScene();
    VornMaterial* m = s && s->GetMaterialLib() ? s->GetMaterialLib()->FindMaterial(material) : nullptr;
    if (!m || static_cast<size_t>(stage) >= m->stages.size()) return "?";
    const VornTextureStage& st = m->stages[static_cast<size_t>(stage)];
    return st.textures ? st.texture_name : "none";  // a failed load leaves the name it tried
  }
  // Both flags start at 1 and must both come back 0, so an instance hidden in only one of the two
  // ways counts as shown. The pointer must not be null.
  static bool Hidden(VornInstance* i) {
    int main = 1, render = 1;
    i->GetVisibility(&main, &render);
    return main == 0 && render == 0;
  }
  // Moves the project clock and the application's frame time by the same step, so code reading
  // either sees the same time pass. The clock counts microseconds: 0.1 s advances it by 100000.
  void Frame(VehicleDisplayPicture& d, float dt) {
    clock_.Advance(static_cast<int64_t>(dt * 1e6f));
    app_.frameTime_s = dt;
    d.Update();
  }

  std::vector<std::unique_ptr<BaseGizmo>> displays_;
};

TEST_F(VehicleDisplay, PageEntryBuildsTheCarAndDeletesItsScene) {
  VehicleDisplayPicture& d = *Display();
  d.Init();
  // A countdown left running from before; page entry loads at once and must cancel it, which the
  // -1 below shows.
  SceneReloadTimer = 0.7f;
  d.OnPageEnter();
  VornScene* scene = Generic3DObjectGizmo::SharedScene();
  ASSERT_NE(scene, nullptr) << Log();
  // The scene keeps the name of the temporary file although the file itself is already deleted.
  EXPECT_STREQ(Generic3DObjectGizmo::SharedSceneName(), "Save\\tmpvehicle.scn");
  EXPECT_FALSE(TempLeft());
  EXPECT_FLOAT_EQ(SceneReloadTimer, -1.0f);
  // SetUp only named alpha in the profile, so this shows that page entry made it the list's
  // current vehicle.
  EXPECT_NE(std::string(gVehicleList.GetCurrent()->file.CStr()).find("ALPHA"), std::string::npos);
  // The car is the first instance in kTemplate, hence index 0.
  VornInstance* car = scene->GetInstance(0);
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(d.instance, car);
  for (const char* part : {"ARMS", "COCKPIT", "MIRROR"}) {
    SCOPED_TRACE(part);
    // Searching below the car matters because the template holds a second ARMS outside it.
    VornInstance* below = scene->FindInstance(part, car);
    ASSERT_NE(below, nullptr);
    EXPECT_TRUE(Hidden(below));
  }
  EXPECT_FALSE(Hidden(scene->FindInstance("LFTIRE", car)));
  // The car's four tyres show their first frame; a tyre outside the car keeps its own.
  for (const char* tyre : {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"}) {
    SCOPED_TRACE(tyre);
    EXPECT_EQ(MaterialFrame(scene->FindInstance(tyre, car)), 0);
  }
  EXPECT_EQ(MaterialFrame(scene->FindInstance("SPARE", nullptr)), -1);
  // The ARMS outside the car stays.
  int shown_arms = 0;
  // Two instances are called ARMS and the one below the car is hidden, so exactly one shown is
  // right; 0 would mean the hiding reached outside the car.
  for (int i = 0; i < scene->GetInstanceCount(); ++i)
    if (std::string(scene->GetInstance(i)->name) == "ARMS" && !Hidden(scene->GetInstance(i))) ++shown_arms;
  EXPECT_EQ(shown_arms, 1);
  // Painted with scheme 0 on load.
  EXPECT_EQ(Stage("wccarbody"), "A.DDS");
}

TEST_F(VehicleDisplay, AFailedLoadLeavesNoFileAndTheRunPhaseOrAServerBuildsNothing) {
  VehicleDisplayPicture& d = *Display();
  d.Init();
  // Spoils the body mesh so that the scene file is written but its load fails.
  Write("BODY.MTS", "not a mesh");
  d.OnPageEnter();
  EXPECT_EQ(Generic3DObjectGizmo::SharedScene(), nullptr);
  EXPECT_NE(Log().find("VORN error loading scene file Save\\tmpvehicle.scn"), std::string::npos) << Log();
  EXPECT_FALSE(TempLeft());

  // The meshes are made good again so that the missing scene below can only come from the run
  // phase and not from the broken file.
  WriteMeshes();
  const int32_t phase = gGame.phase;
  gGame.phase = Game::kRun;
  // Skipping the load in the run phase is reported as success although no scene exists.
  EXPECT_TRUE(d.LoadScene());
  EXPECT_EQ(Generic3DObjectGizmo::SharedScene(), nullptr);
  gGame.phase = phase;

  // A dedicated server: the page entry writes nothing into the save folder.
  gNetComm.Impl().dedicatedFlag = true;
  // Empties the folder first, so that anything found in it afterwards was written by the page
  // entry.
  std::filesystem::remove_all(Path("Save"));
  std::filesystem::create_directories(Path("Save"));
  SceneReloadTimer = 0.5f;
  d.OnPageEnter();
  EXPECT_EQ(Generic3DObjectGizmo::SharedScene(), nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(Path("Save")));
  // The countdown is put back to 2 s from 0.5 instead of being cancelled, unlike after a real
  // load.
  EXPECT_FLOAT_EQ(SceneReloadTimer, 2.0f);
}

TEST_F(VehicleDisplay, PaintAtOnceAndOneCountdownForManyCarChanges) {
  CountingDisplay& d = *Display<CountingDisplay>();
  d.Init();
  d.OnPageEnter();
  ASSERT_NE(Generic3DObjectGizmo::SharedScene(), nullptr);
  ASSERT_EQ(d.loads, 1);
  // Scheme 1 is the one in alpha's sub-folder S1. Only the paint changes here, so the load count
  // must stay at 1.
  gPlayerFile.paintSchemeIndex.value = 1;
  Frame(d, 0.1f);
  EXPECT_EQ(Stage("wccarbody"), "S1.DDS");  // repainted in the same frame
  EXPECT_EQ(d.loads, 1);

  // Three changes 1 s apart: one reload, 2 s after the last.
  const char* cars[] = {"beta", "alpha", "beta"};
  float t = 0.0f;
  float loaded_at = -1.0f;
  // Sixty frames of 0.1 s make 6 s. The reload is due at about 4.1 s, which leaves time for a
  // wrong second one to show in the count.
  for (int step = 0; step < 60; ++step) {
    // Steps 0, 10 and 20 change the car, at 0, 1 and 2 s. Each gap is shorter than the 2 s
    // countdown, so each change must restart it.
    if (step % 10 == 0 && step / 10 < 3) SelectCar(cars[step / 10]);
    Frame(d, 0.1f);
    t += 0.1f;
    if (d.loads > 1 && loaded_at < 0.0f) loaded_at = t;
  }
  EXPECT_EQ(d.loads, 2);
  // The change at step 20 is seen in the frame that ends at 2.1 s, and 2 s more gives 4.1. The
  // tolerance allows about one frame either way.
  EXPECT_NEAR(loaded_at, 2.0f + 2.0f + 0.1f, 0.15f);  // the last change at 2.0 s, seen in that frame
  EXPECT_NE(std::string(gVehicleList.GetCurrent()->file.CStr()).find("BETA"), std::string::npos);
}

TEST_F(VehicleDisplay, ThePartsTakeTheSchemesFilesTheCarsOrTheSeasons) {
  // Each row drops the file that won the row before, which fixes the order: scheme name plus
  // "rims", then car name plus "rims", then the season's wcrims, then nothing.
  const struct {
    const char* what;
    std::vector<std::string> files;  // written beside the schemes
    const char* rims;                // what wcrims shows
  } kRows[] = {
      {"the scheme's own", {"Season04/Vehicles/A/Arims.bmp", "Season04/Vehicles/A/alpharims.bmp"}, "ARIMS.BMP"},
      {"the car's", {"Season04/Vehicles/A/alpharims.bmp", "Season04/Vehicles/wcrims.bmp"}, "ALPHARIMS.BMP"},
      {"the season's", {"Season04/Vehicles/wcrims.bmp"}, "WCRIMS.BMP"},
      {"none", {}, "none"},
  };
  VehicleDisplayPicture& d = *Display();
  d.Init();
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    // Clears what the previous row wrote, as a leftover file of higher rank would win. Removing a
    // file that isn't there is no error.
    for (const char* f : {"Season04/Vehicles/A/Arims.bmp", "Season04/Vehicles/A/alpharims.bmp",
                          "Season04/Vehicles/wcrims.bmp"})
      std::filesystem::remove(Path(f));
    for (const std::string& f : r.files) WriteBytes(f, Bmp(0xFFC0C0C0u));
    gPlayerFile.paintSchemeIndex.value = 0;
    d.OnPageEnter();
    ASSERT_NE(Generic3DObjectGizmo::SharedScene(), nullptr);
    EXPECT_EQ(Stage("wcrims"), r.rims);
    // No row writes a window or spoiler file, so these parts fall back to the scheme's own picture
    // while the rims do not.
    EXPECT_EQ(Stage("wccarwndw"), "A.DDS");
    EXPECT_EQ(Stage("wccarspoiler"), "A.DDS");
  }
  EXPECT_NE(Log().find("Unable to adjust texture for material: wcrims"), std::string::npos);

  // No scheme of that number, or a car without schemes: nothing changes.
  gPlayerFile.paintSchemeIndex.value = 0;
  d.OnPageEnter();
  // Alpha has schemes 0 and 1, so 2 is the first number past the end.
  gPlayerFile.paintSchemeIndex.value = 2;
  d.ApplyPaint();
  EXPECT_EQ(Stage("wccarbody"), "A.DDS");
  SelectCar("beta");
  // ApplyPaint is called without a page entry, so the test has to make beta the current vehicle
  // itself.
  gVehicleList.SelectByFile(gPlayerFile.vehicleFile.Get());
  gPlayerFile.paintSchemeIndex.value = 0;
  d.ApplyPaint();
  EXPECT_EQ(Stage("wccarbody"), "A.DDS");
}

TEST_F(VehicleDisplay, TheCareerCarsRequestsAndVehicle) {
  CareerProbe& d = *Display<CareerProbe>();
  d.owner = nullptr;  // no application: the page entry builds nothing
  CarDisplayRequest = 0;
  d.OnPageEnter();
  // Page entry leaves request 1, a repaint, which the next CheckSceneSource carries out and
  // clears.
  EXPECT_EQ(CarDisplayRequest, 1);
  d.CheckSceneSource();
  EXPECT_EQ(d.paints, 1);
  EXPECT_EQ(CarDisplayRequest, 0);
  // Request 2 asks for a reload: it starts a 1 s countdown, clears itself and paints nothing, so
  // the paint count stays at 1.
  CarDisplayRequest = 2;
  SceneReloadTimer = -1.0f;
  d.CheckSceneSource();
  EXPECT_FLOAT_EQ(SceneReloadTimer, 1.0f);
  EXPECT_EQ(CarDisplayRequest, 0);
  EXPECT_EQ(d.paints, 1);

  // A career without cars: nothing shown, the countdown kept going, no repaint.
  auto p = std::make_unique<CareerParticipant>();
  // A player with career data but an empty car list, the case in which there is no career car to
  // show.
  p->IsPlayer = true;
  p->careerData = std::make_unique<CareerData>();
  ASSERT_TRUE(gPlayerFile.Career().AddParticipant(std::move(p)));
  CarDisplayRequest = 1;
  // Repeated to show that the countdown is pushed back from 0.3 to 2 s on each call, so it can't
  // run out while the career has no car.
  for (int i = 0; i < 3; ++i) {
    SceneReloadTimer = 0.3f;
    d.CheckSceneSource();
    EXPECT_FLOAT_EQ(SceneReloadTimer, 2.0f);
  }
  EXPECT_EQ(d.paints, 1);
  EXPECT_EQ(Generic3DObjectGizmo::SharedScene(), nullptr);

  // The career vehicle: file stem "career" (any case) whose classes hold the model.
  Write("Season04/Vehicles/C1/career.veh", "Classes=\"Stock Sedan\"\n");
  Write("Season04/Vehicles/C2/CAREER.veh", "Classes=\"Stock Coupe\"\n");
  Write("Season04/Vehicles/X/other.veh", "Classes=\"Coupe\"\n");
  Write("Season04/Vehicles/Y/careers.veh", "Classes=\"Coupe\"\n");
  // Two cars from SetUp and the four written above. The last two are decoys: their class fits
  // "coupe" but their file stems are not exactly "career".
  ASSERT_EQ(gVehicleList.Scan(), 6);
  const struct {
    const char* model;
    const char* expect;  // in the current vehicle's file; null: unchanged
  } kRows[] = {{"coupe", "C2\\CAREER"}, {"SEDAN", "C1\\CAREER"}, {"Wagon", nullptr}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.model);
    // Starts each row from the same vehicle, so a match left by the previous row can't pass for a
    // result. For Wagon it is also the choice that must survive.
    gVehicleList.SelectByFile(gVehicleList.At(0)->file.CStr());
    const std::string before = gVehicleList.GetCurrent()->file.CStr();
    CareerProbe::Model(r.model);
    d.SelectVehicle();
    const std::string now = gVehicleList.GetCurrent()->file.CStr();
    if (r.expect) EXPECT_NE(now.find(r.expect), std::string::npos) << now;
    else EXPECT_EQ(now, before);
  }
}

TEST_F(VehicleDisplay, TheTypesMakeTheirDisplays) {
  const struct {
    const char* type;
    bool career, sponsor;
  } kRows[] = {{"APP_Picture_VehicleDisplay", false, false},
               {"APP_Unique_Picture_CarDisplay", false, false},
               {"APP_Picture_CreateACarVehicleDisplay", true, false},
               {"APP_Picture_CareerPotentialSponsorVehicleDisp", true, true}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.type);
    std::unique_ptr<BaseGizmo> g(CreateGizmoOfType(FindGizmoType(r.type)));
    EXPECT_NE(dynamic_cast<VehicleDisplayPicture*>(g.get()), nullptr);
    // Compared as equal and not just checked when true, so a plain display that turns out to be a
    // career one fails as well. The sponsor type derives from the career one, so its row has both
    // flags set.
    EXPECT_EQ(dynamic_cast<CreateACarVehiclePicture*>(g.get()) != nullptr, r.career);
    EXPECT_EQ(dynamic_cast<PotentialSponsorVehiclePicture*>(g.get()) != nullptr, r.sponsor);
  }
}

// The designer's own composite of the fixture skin, built by the career car's
// page entry and stretched onto the car's body; a repaint request after a colour
// change shows the rebuilt composite. numpy's nearest sample of the composite's
// PNG is the model of the body's PNG.
TEST_F(VehicleDisplay, TheCareerCarWearsTheDesignersComposite) {
  ASSERT_TRUE(swtest::WritePaintTree("", 16));
  Write("Season04/Vehicles/C/career.veh", "Classes=\"Stock Coupe\"\n");
  ASSERT_EQ(gVehicleList.Scan(), 3);
  // The new scan needs the template assigned again, for the added career car too.
  for (int32_t i = 0; i < 3; ++i) gVehicleList.At(i)->graphicsFile.Assign("CAR.GEN");
  // A body texture of another size than the composite's, of one grey.
  gfx::Image grey;
  // 24 x 24 pixels of grey 128. The script below rejects any pixel still of this grey, which
  // proves that the composite covered the whole body.
  grey.width = grey.height = 24;
  grey.argb.assign(24 * 24, 0xFF808080u);
  WriteBytes("START.BMP", gfx::WriteBmp(grey, 24));
  ASSERT_TRUE(gCreateACar.LoadSkin("Save\\__CreateACar\\mine.skn"));
  CreateACarVehiclePicture& d = *Display<CreateACarVehiclePicture>();
  d.Init();
  d.OnPageEnter();
  ASSERT_NE(Generic3DObjectGizmo::SharedScene(), nullptr) << Log();
  EXPECT_NE(std::string(gVehicleList.GetCurrent()->file.CStr()).find("CAREER"), std::string::npos);
  // The ASSERT macros return from the enclosing function and need it to return void, so the lambda
  // hands its result over as a file. A null bitmap fails here under the name of the picture.
  auto png_of = [this](VornBitmap* b, const char* name) {
    ASSERT_NE(b, nullptr) << name;
    gfx::Image img;
    ASSERT_EQ(gfx::ReadImage(*b->MainSurface(), nullptr, img), gfx::kOk) << name;
    std::vector<uint8_t> png;
    ASSERT_TRUE(gfx::WritePng(img, png));
    WriteBytes(name, png);
  };
  // Looks the texture up afresh on each call, so the second picture can't come from a pointer kept
  // from before the repaint. A missing link in the chain gives null, which png_of reports.
  auto body = []() -> VornBitmap* {
    VornScene* s = Generic3DObjectGizmo::SharedScene();
    VornMaterial* m = s && s->GetMaterialLib() ? s->GetMaterialLib()->FindMaterial("wccarbody") : nullptr;
    VornTexture* t = m ? m->GetStageTexture(0, 0) : nullptr;
    return t ? t->bitmap.get() : nullptr;
  };
  png_of(gCreateACar.CompositeTexture(), "composite1.png");
  png_of(body(), "body1.png");
  // The first layer green: the paint designer asks for a repaint.
  ASSERT_TRUE(gCreateACar.SetLayerColor(0, static_cast<int32_t>(0xFF00FF00u)));
  // Stands in for the designer's request. The body is read right after this one call, so composite
  // and body must both be up to date when it returns.
  CarDisplayRequest = 1;
  d.CheckSceneSource();
  EXPECT_EQ(CarDisplayRequest, 0);
  png_of(gCreateACar.CompositeTexture(), "composite2.png");
  png_of(body(), "body2.png");
  std::string said;
  // For both rounds, body row y must equal composite row y * height // 24, and columns likewise.
  // More than one colour is required, since a flat picture would match under any sampling. The
  // last two checks make sure that the old colour is gone and the new one has arrived, so two
  // equally stale pictures can't pass.
  EXPECT_EQ(Python("import numpy as np\nfrom PIL import Image\n"
                   "def rgb(n): return np.asarray(Image.open(n).convert('RGB')).astype(int)\n"
                   "for k in (1, 2):\n"
                   "    a, b = rgb('composite%d.png' % k), rgb('body%d.png' % k)\n"
                   "    assert b.shape == (24, 24, 3), b.shape\n"
                   "    ys = np.arange(24) * a.shape[0] // 24\n"
                   "    xs = np.arange(24) * a.shape[1] // 24\n"
                   "    assert (a[ys][:, xs] == b).all(), (k, b[..., 0])\n"
                   "    assert len(np.unique(b.reshape(-1, 3), axis=0)) > 1, 'one colour'\n"
                   "    assert not (b == 128).all(axis=2).any(), 'grey left'\n"
                   "# The skin's layer is (255, 0, 128), then green.\n"
                   "one, two = rgb('body1.png'), rgb('body2.png')\n"
                   "assert (one == (255, 0, 128)).all(axis=2).any() and not (one == (0, 255, 0)).all(axis=2).any()\n"
                   "assert (two == (0, 255, 0)).all(axis=2).any() and not (two == (255, 0, 128)).all(axis=2).any()\n",
                   &said),
            0)
      << said;
}

// The sponsor page's car previews the chosen sponsor's decals before its composite
// is built; the designer's car and a page without a chosen sponsor show only the
// signed contracts' stamps.
TEST_F(VehicleDisplay, TheSponsorPagePreviewsTheChosenSponsor) {
  ASSERT_TRUE(swtest::WritePaintTree("", 16));
  // The order of the locations gives their index: Hood 0, Quarter 1, Roof 2, Door 3. Each is worth
  // 10000, and the file must be on disk before LoadRules.
  ASSERT_TRUE(swtest::WriteFile("Season04/Career.gdb",
                                "SponsorLocations\n{\n  Hood\n  Quarter\n  Roof\n  Door\n  Bumper\n  Deck\n}\n"
                                "SponsorValues\n{\n  v0 = 10000\n  v1 = 10000\n  v2 = 10000\n  v3 = 10000\n"
                                "  v4 = 10000\n  v5 = 10000\n}\n"));
  gConfig.SetSeasonDir("Season04\\");
  CareerSeason& season = gPlayerFile.Career();
  // The career belongs to the global profile, so participants left by an earlier test are removed
  // first.
  season.Clear();
  season.LoadRules(false);
  auto p = std::make_unique<CareerParticipant>();
  p->IsPlayer = true;
  p->careerData = std::make_unique<CareerData>();
  p->careerData->cars.push_back(std::make_unique<CareerCar>());
  // An offer worth two locations, and a signed sponsor on the roof.
  auto offer = std::make_unique<SponsorContract>();
  // The dot in the name is deliberate: the stamp files expected below spell it "Acme dot Oil".
  offer->Name = "Acme.Oil";
  // At 10000 a location, 15000 is more than one and less than two; the table below expects stamps
  // on Hood and Quarter and none on Door.
  offer->Income = 15000;
  p->careerData->offers.push_back(std::move(offer));
  auto signed_one = std::make_unique<SponsorContract>();
  signed_one->Name = "Bolt";
  signed_one->Income = 5000;
  // Index 2 is the Roof, so this contract's stamp must show in each row whatever sponsor is
  // chosen.
  signed_one->Level[2] = 1;
  p->careerData->contracts.push_back(std::move(signed_one));
  ASSERT_TRUE(season.AddParticipant(std::move(p)));
  ASSERT_TRUE(gCreateACar.LoadSkin("Save\\__CreateACar\\mine.skn"));
  // Turns a null file name into an empty string, so that a location without a stamp can be
  // compared like the others.
  auto stamp = [](int32_t location) {
    const char* f = gCreateACar.SponsorStampFile(location);
    return std::string(f ? f : "");
  };
  // The row with a preview comes first on purpose: the two after it expect empty Hood and Quarter,
  // so they also show that the earlier preview was taken back.
  const struct {
    const char* what;
    bool sponsor_page;
    const char* chosen;
    const char* hood;
    const char* quarter;
  } kRows[] = {
      {"the sponsor page", true, "Acme.Oil", "Acme dot OilHood.tga", "Acme dot OilQuarter.tga"},
      {"the sponsor page, none chosen", true, "", "", ""},
      {"the designer's car", false, "Acme.Oil", "", ""},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    std::unique_ptr<CreateACarVehiclePicture> d;
    if (r.sponsor_page) d = std::make_unique<PotentialSponsorVehiclePicture>();
    else d = std::make_unique<CreateACarVehiclePicture>();
    d->owner = &app_;
    gSharedTexts.sponsorName.Assign(r.chosen);
    CarDisplayRequest = 1;
    // Called with neither Init nor page entry; the stamps are set by the repaint request alone.
    d->CheckSceneSource();
    EXPECT_EQ(CarDisplayRequest, 0);
    EXPECT_EQ(stamp(0), r.hood);
    EXPECT_EQ(stamp(1), r.quarter);
    EXPECT_EQ(stamp(2), "BoltRoof.tga");
    EXPECT_EQ(stamp(3), "");
  }
  // A preview claims nothing.
  EXPECT_EQ(season.PlayerParticipant()->careerData->offers[0]->Level[0], 0);
}

// The composite stretched onto a body texture of another size, written as PNG,
// against numpy's nearest sample of the composite's own PNG.
TEST_F(VehicleDisplay, TheCompositeIsStretchedWithNearestSampling) {
  // One row enlarges by uneven factors, one shrinks and one keeps the size, where the result must
  // be an exact copy.
  const struct {
    int sw, sh, dw, dh;
  } kRows[] = {{5, 3, 13, 7}, {16, 12, 6, 5}, {4, 4, 4, 4}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.dw);
    VornBitmap from, to;
    ASSERT_EQ(from.Create(r.sw, r.sh, 8, VornBitmap::kSurface), 0);
    ASSERT_EQ(to.Create(r.dw, r.dh, 8, VornBitmap::kSurface), 0);
    gfx::Image src;
    src.width = r.sw;
    src.height = r.sh;
    // The unsigned product wraps at 32 bits and the shift leaves 24, so the top byte is free for
    // full alpha. Pixel 1 becomes 0xFF9E3779. Scattered colours make a sample taken from a
    // neighbouring pixel show up.
    for (int i = 0; i < r.sw * r.sh; ++i) src.argb.push_back(0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8));
    ASSERT_EQ(gfx::WriteImage(*from.MainSurface(), nullptr, src, gfx::Filter::None, 0), gfx::kOk);
    ASSERT_TRUE(StretchOnto(&from, &to));
    gfx::Image out;
    ASSERT_EQ(gfx::ReadImage(*to.MainSurface(), nullptr, out), gfx::kOk);
    std::vector<uint8_t> png;
    ASSERT_TRUE(gfx::WritePng(src, png));
    WriteBytes("composite.png", png);
    ASSERT_TRUE(gfx::WritePng(out, png));
    WriteBytes("body.png", png);
    std::string said;
    // In the first row the width goes from 5 to 13, so column 3 reads 3 * 5 // 13 = 1 and column
    // 12 reads 60 // 13 = 4, the last one.
    EXPECT_EQ(Python("import numpy as np\nfrom PIL import Image\n"
                     "a = np.asarray(Image.open('composite.png').convert('RGB'))\n"
                     "b = np.asarray(Image.open('body.png').convert('RGB'))\n"
                     "h, w = b.shape[:2]\n"
                     "ys = np.minimum(np.arange(h) * a.shape[0] // h, a.shape[0] - 1)\n"
                     "xs = np.minimum(np.arange(w) * a.shape[1] // w, a.shape[1] - 1)\n"
                     "m = a[ys][:, xs]\n"
                     "assert m.shape == b.shape and (m == b).all(), (m[..., 0], b[..., 0])\n",
                     &said),
              0)
        << said;
  }
  // One bitmap never had Create called and the other target is null; both must be refused with
  // false.
  VornBitmap empty, some;
  ASSERT_EQ(some.Create(2, 2, 8, VornBitmap::kSurface), 0);
  EXPECT_FALSE(StretchOnto(&empty, &some));
  EXPECT_FALSE(StretchOnto(&some, nullptr));
}

}  // namespace
