// The garage's setup pictures on the headless screen: the fuel and brake-balance
// bars, the tyre compound's frame, the setting textures' frame choice and the
// gear chart's segments, with hand-edited numbers that must stay on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "common/key_tree.h"
#include "engine/video.h"
#include "frontend/app_spin_box.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/setup_pictures.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/frontend/sample_car_fixture.h"
#include "tests/frontend/value_gizmo_fixture.h"
#include "tests/support/test_support.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

class SetupPictures : public ValueGizmoTest {
 protected:
  void SetUp() override {
    ValueGizmoTest::SetUp();
    gVehicleSetup = VehicleSetup();
  }
  template <class G = BaseGizmo>
  G* Made(const char* type) {
    BaseGizmo* made = CreateGizmoOfType(FindGizmoType(type));
    G* g = dynamic_cast<G*>(made);
    if (!g) {
      delete made;
      ADD_FAILURE() << type << " makes no picture of its class";
    }
    return g;
  }
  // Solid pictures by Pillow, 24-bit.
  void Solid(const std::string& file, int w, int h, const char* rgb) {
    ASSERT_EQ(Python("from PIL import Image\nImage.new('RGB', (" + std::to_string(w) + ", " + std::to_string(h) +
                     "), (" + rgb + ")).save('" + file + "')\n"),
              0);
  }
  static void Range(SetupSetting& s, double min, double step, int32_t count, int32_t index) {
    s.min = min, s.step = step, s.count = count, s.index = index;
  }
  void SampleCar() {
    ReadSampleCarAtOval(dir_.path());
  }
};

// Offset points 0 and 1 at y 100 and 300, x 150; the gizmo 100..300 x 90..300.
TEST_F(SetupPictures, BarsRiseWithTheValueAndStayInside) {
  AttributeSet* bare = Set("BARE");
  AttributeSet* framed = Set("FRAMED");
  Solid("bg.bmp", 8, 8, "0, 0, 200");
  Solid("bar.bmp", 8, 8, "0, 200, 0");
  for (const char* f : {"bg.bmp", "bar.bmp"}) ASSERT_NE(framed->AddFrame(0, 0, 0, 0, f, true, false, nullptr), nullptr);
  SetupSetting& fuel = gVehicleSetup.general[VehicleSetup::kFuel];
  auto* g = Made<SetupDisplayPicture>("APP_Picture_FuelDisplay");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->record, &fuel);
  Place(g, 100, 90, 200, 210, {{50, 10}, {50, 210}});
  const struct {
    double min, step;
    int32_t count, index;
    int32_t top;  // -1: an empty bar
  } kCases[] = {
      {5, 1, 76, 40, 180},       // the sample car's fuel: 45 of 75
      {0, 1, 5, 2, 200},         {0, 1, 5, 0, -1}, {7, 1, 1, 0, -1},
      {0.3, 0.01, 41, 20, 100},  // the sample car's brake balance: 0.5 of 0.4, held at full
      {-4, 1, 5, 1, -1},         // below 0: empty
      {0, std::numeric_limits<double>::quiet_NaN(), 5, 2, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.min) + " + " + std::to_string(c.index) + " x " + std::to_string(c.step));
    Range(fuel, c.min, c.step, c.count, c.index);
    g->attributeSet = bare;
    gfx::Image img = DrawAlone(g);
    const int top = c.top < 0 ? 300 : c.top;
    EXPECT_EQ(g->BarTop(), top);
    const int area = (300 - 150) * (300 - top);
    EXPECT_EQ(Count(img, GenericStaticPicture::kFillColour, 150, top, 300, 300), area);
    EXPECT_EQ(Count(img, GenericStaticPicture::kFillColour, 0, 0, 800, 600), area);
    // Frame 1 stretched over the same rectangle instead.
    g->attributeSet = framed;
    img = DrawAlone(g);
    EXPECT_EQ(Count(img, 0x00C800, 150, top, 300, 300), area);
    EXPECT_EQ(Count(img, 0x00C800, 0, 0, 800, 600), area);
  }
  // Brake balance is its own record.
  auto* bias = Made<SetupDisplayPicture>("APP_Picture_BrakeBiasDisplay");
  ASSERT_NE(bias, nullptr);
  EXPECT_EQ(bias->record, &gVehicleSetup.general[31]);
  delete bias;
}

TEST_F(SetupPictures, TyreFrameFollowsTheCompound) {
  AttributeSet* tyres = Set("TYRES");
  const char* const kColours[] = {"255, 0, 0", "0, 255, 0", "0, 0, 255"};
  for (int i = 0; i < 3; ++i) {
    Solid("t" + std::to_string(i) + ".bmp", 20, 20, kColours[i]);
    ASSERT_NE(tyres->AddFrame(0, 0, 0, 0, ("t" + std::to_string(i) + ".bmp").c_str(), true, false, nullptr), nullptr);
  }
  auto* g = Made<TireDisplayPicture>("APP_Picture_TireDisplay");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->record, &gVehicleSetup.general[VehicleSetup::kTireCompound]);
  Place(g, 400, 100, 20, 20, {});
  g->attributeSet = tyres;
  const struct {
    int32_t index;
    uint32_t rgb;  // 0: nothing drawn
  } kCases[] = {{1, 0x00FF00}, {0, 0xFF0000}, {2, 0x0000FF}, {3, 0}, {-1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    gVehicleSetup.general[VehicleSetup::kTireCompound].count = 3;
    gVehicleSetup.general[VehicleSetup::kTireCompound].index = c.index;
    g->Update();
    // The picture's own paint (the page draws the set's frame 0 beneath it).
    FillScreen(0xFF000000u);
    int32_t t = 0, b = 0, l = 0, r = 0;
    g->Paint(t, b, l, r);
    const gfx::Image img = Screen();
    if (c.rgb) {
      EXPECT_EQ(Count(img, c.rgb, 400, 100, 420, 120), 400);
    }
    EXPECT_EQ(Count(img, 0x000000, 0, 0, 800, 600), 800 * 600 - (c.rgb ? 400 : 0));
  }
}

// Movies of solid frames by tools/movwrite; the frame chosen from the index.
TEST_F(SetupPictures, TexturesShowTheFrameOfTheIndex) {
  ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Options/Movies") + "'"), 0);
  for (int frames : {8, 3, 1}) {
    std::string cmd = "cd '" + Path("") + "' && '" + swtest::BinaryDir() + "/tools/movwrite' Options/Movies/tex" +
                      std::to_string(frames) + ".bik --fps 10 --key 8";
    for (int i = 0; i < frames; ++i) {
      Solid("m" + std::to_string(i) + ".bmp", 16, 16, (std::to_string(30 * i) + ", 0, 0").c_str());
      cmd += " m" + std::to_string(i) + ".bmp";
    }
    std::string printed;
    ASSERT_EQ(swtest::RunCommand(cmd + " 2>&1", &printed), 0) << printed;
  }
  const char* const kTypes[] = {"APP_Picture_FLCamberDisplay", "APP_Picture_RRRideHeightDisplay",
                                "APP_Picture_FrontWing", "APP_Picture_RearWing"};
  const SetupSetting* const kRecords[] = {&gVehicleSetup.corner[0][0], &gVehicleSetup.corner[3][2],
                                          &gVehicleSetup.general[27], &gVehicleSetup.general[28]};
  for (int i = 0; i < 4; ++i) {
    auto* t = Made<AppTexturePicture>(kTypes[i]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->record, kRecords[i]) << kTypes[i];
    delete t;
  }
  SetupSetting& camber = gVehicleSetup.corner[1][0];
  auto* g = Made<AppTexturePicture>("APP_Picture_FRCamberDisplay");
  ASSERT_NE(g, nullptr);
  Place(g, 300, 200, 16, 16, {});
  const struct {
    int32_t frames, count, index, shown;
  } kSteps[] = {
      {8, 25, 0, 3}, {8, 25, 12, 3}, {8, 25, 1, 3}, {8, 25, 24, 7},
      {8, 0, 12, 7},  // no count: the last fraction (24 of 25) stays
      {8, 0, 0, 7},
      {3, 25, 0, 2},  // frame 3 is past a short texture: its last showable frame
      {3, 25, 24, 2}, {1, 25, 0, 0}, {1, 25, 24, 0},
  };
  int32_t open = 0;
  for (const auto& s : kSteps) {
    SCOPED_TRACE(std::to_string(s.frames) + " frames, " + std::to_string(s.index) + " of " + std::to_string(s.count));
    if (open != s.frames) {
      g->captions[0].Assign(("tex" + std::to_string(s.frames) + ".bik").c_str());
      ASSERT_EQ(g->Init(), 0);
      ASSERT_NE(g->movie, nullptr);
      ASSERT_EQ(g->movie->GetFrameCount(), s.frames);
      open = s.frames;
    }
    camber.count = s.count;
    camber.index = s.index;
    g->Update();
    EXPECT_EQ(g->frameNumber, s.shown);
    EXPECT_LT(g->frameNumber, s.frames);
    // The chosen frame is drawn; none for frame number 0.
    const gfx::Image img = DrawAlone(g);
    if (s.shown > 0) {
      EXPECT_EQ(Count(img, static_cast<uint32_t>(30 * (s.shown - 1)) << 16, 300, 200, 316, 216), 256);
    } else {
      EXPECT_EQ(Count(img, 0x000000, 0, 0, 800, 600), 800 * 600);
    }
  }
}

// The chart from (100, 400) up to (500, 100) on an 800 x 600 screen.
TEST_F(SetupPictures, GearChartSegments) {
  SampleCar();
  if (HasFatalFailure()) return;
  auto* g = Made<GearRatioChart>("APP_Picture_GearRatios");
  ASSERT_NE(g, nullptr);
  Place(g, 100, 100, 400, 300, {{0, 300}, {400, 0}});
  g->attributeSet = Set("WHITE");
  ASSERT_EQ(gVehicleSetup.CountGears(), 4);
  // Four rising lines and three drops, each drop from a top point to the line of
  // the next gear; the tops at the rev limit.
  std::vector<GearRatioChart::Segment> s = g->Segments();
  ASSERT_EQ(s.size(), 7u);
  const float rev_y = s[0].y1;
  EXPECT_EQ(s[0].x0, 100.0f);
  EXPECT_EQ(s[0].y0, 400.0f);
  for (size_t i = 0; i < s.size(); ++i) {
    SCOPED_TRACE(i);
    const bool rising = i % 2 == 0;
    if (rising) {
      EXPECT_EQ(s[i].y1, rev_y);
    } else {
      EXPECT_EQ(s[i].x1, s[i - 1].x1);  // the shift point lies below the previous top
    }
    if (i > 0) {
      EXPECT_EQ(s[i].x0, s[i - 1].x1);
      EXPECT_EQ(s[i].y0, s[i - 1].y1);
    }
  }
  // Each gear's top speed in the profile's unit: 3.6 (km/h) or 2.236936292054402 (mph) per m/s.
  const struct {
    int32_t units;
    double per_mps;
  } kUnits[] = {{1, 3.6}, {0, 2.236936292054402}};
  for (const auto& u : kUnits) {
    gPlayerFile.speedUnits.value = u.units;
    s = g->Segments();
    ASSERT_EQ(s.size(), 7u);
    for (int32_t gear = 0; gear < 4; ++gear) {
      const double want = std::trunc(100.0 + gVehicleSetup.GearTopSpeed(gear) * u.per_mps * 0.01 * 400.0);
      EXPECT_EQ(s[static_cast<size_t>(2 * gear)].x1, static_cast<float>(want)) << u.units << " gear " << gear;
    }
  }
  // Drawn in red over the picture.
  gfx::Image img = DrawAlone(g);
  EXPECT_GT(Count(img, 0xFF0000, 100, 0, 800, 401), 100);

  // A gear with no top speed stands straight above the origin: its shift point is (10, 10).
  const int32_t gear2 = gVehicleSetup.general[VehicleSetup::kGear1 + 1].index;
  gVehicleSetup.general[VehicleSetup::kGear1 + 1].index = 100000;
  ASSERT_EQ(gVehicleSetup.GearTopSpeed(1), 0.0);
  s = g->Segments();
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[1].x1, 10.0f);
  EXPECT_EQ(s[1].y1, 10.0f);
  EXPECT_EQ(s[2].x1, 100.0f);
  gVehicleSetup.general[VehicleSetup::kGear1 + 1].index = gear2;

  // Hand-edited numbers: held far out, and clipped when drawn; NaN draws nothing.
  SetupSetting& rev = gVehicleSetup.general[VehicleSetup::kRevLimit];
  const struct {
    double min, step;
    size_t segments;
  } kWild[] = {{1e30, 0, 7}, {-1e30, 0, 7}, {std::numeric_limits<double>::infinity(), 0, 7},
               {std::numeric_limits<double>::quiet_NaN(), 0, 0}};
  for (const auto& w : kWild) {
    SCOPED_TRACE(w.min);
    rev.min = w.min, rev.step = w.step;
    s = g->Segments();
    EXPECT_EQ(s.size(), w.segments);
    for (const auto& seg : s)
      for (float v : {seg.x0, seg.y0, seg.x1, seg.y1}) EXPECT_LE(std::fabs(v), 1e5f);
    img = DrawAlone(g);
  }
}

// ---- The page for tests/frontend/test_setup_pictures.py ----

// Run by the script with SW_SETUP_PICTURES_ROOT naming a folder that holds the
// fixture car (Season/...) and the camber texture (Options/Movies/camber.bik), and
// SW_SETUP_PICTURES_SCREEN "W H U" (screen size, speed units). It steps fuel,
// brake balance and gearing by clicks, then writes the pictures alone as
// shot.png and what it set as values.txt. Without the variables it skips.
class SetupPictureShots : public SetupPictures {
 protected:
  void SetUp() override {}  // the screen size comes from the script
  void TearDown() override {
    if (started_) SetupPictures::TearDown();
  }
  void Start(int w, int h) {
    ValueGizmoTest::SetUp();
    started_ = true;
    if (w != 800 || h != 600) ReopenScreen(w, h);
    gVehicleSetup = VehicleSetup();
  }
  bool started_ = false;
};

TEST_F(SetupPictureShots, FixtureGaragePage) {
  const char* root = std::getenv("SW_SETUP_PICTURES_ROOT");
  const char* screen = std::getenv("SW_SETUP_PICTURES_SCREEN");
  if (!root || !screen) GTEST_SKIP() << "run by tests/frontend/test_setup_pictures.py";
  int w = 0, h = 0, units = 0;
  ASSERT_EQ(std::sscanf(screen, "%d %d %d", &w, &h, &units), 3);
  Start(w, h);
  if (HasFatalFailure()) return;
  ASSERT_EQ(swtest::RunCommand("cp -R '" + std::string(root) + "/.' '" + Path("") + "'"), 0);
  gConfig.SetSeasonDir("Season\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  ASSERT_TRUE(gTireManager.LoadBrands());
  ASSERT_EQ(ReadVehiclePhysicsFile(gVehicleParams, "Season\\Vehicles\\Car\\car.hdv", gVehicleSetup, kReadVehicle), 0);
  gPlayerFile.speedUnits.value = units;

  AttributeSet* bare = Set("BARE");
  AttributeSet* tyres = Set("TYRES");
  AttributeSet* white = Set("WHITE");
  Solid("white.bmp", 400, 300, "255, 255, 255");
  ASSERT_NE(white->AddFrame(0, 0, 0, 0, "white.bmp", true, false, nullptr), nullptr);
  const char* const kTyres[] = {"200, 0, 200", "0, 200, 200"};
  for (int i = 0; i < 2; ++i) {
    Solid("tyre" + std::to_string(i) + ".bmp", 20, 20, kTyres[i]);
    ASSERT_NE(tyres->AddFrame(0, 0, 0, 0, ("tyre" + std::to_string(i) + ".bmp").c_str(), true, false, nullptr),
              nullptr);
  }
  // The boxes on rows 40 apart from y 20, their arrows at x 150 and 450.
  const char* const kBoxes[] = {"APP_SpinBox_Garage_FuelLevel", "APP_SpinBox_Garage_BrakeBalance",
                                "APP_SpinBox_Garage_GearTwo", "APP_SpinBox_Garage_GearFive"};
  for (int i = 0; i < 4; ++i) {
    auto* b = Made<GarageSpinBox>(kBoxes[i]);
    ASSERT_NE(b, nullptr);
    Place(b, 100, 20 + 40 * i, 400, 30, {{100, 0}, {300, 30}});
    b->Init();
  }
  struct Shown {
    const char* name;
    BaseGizmo* g;
  };
  std::vector<Shown> pictures;
  auto* fuel = Made<SetupDisplayPicture>("APP_Picture_FuelDisplay");
  auto* brake = Made<SetupDisplayPicture>("APP_Picture_BrakeBiasDisplay");
  auto* tyre = Made<TireDisplayPicture>("APP_Picture_TireDisplay");
  auto* camber = Made<AppTexturePicture>("APP_Picture_FRCamberDisplay");
  auto* chart = Made<GearRatioChart>("APP_Picture_GearRatios");
  ASSERT_TRUE(fuel && brake && tyre && camber && chart);
  Place(fuel, 520, 20, 40, 200, {{10, 20}, {10, 190}});
  Place(brake, 580, 40, 60, 170, {{25, 20}, {25, 150}});
  Place(tyre, 660, 20, 20, 20, {});
  Place(camber, 700, 20, 16, 16, {});
  Place(chart, 100, 200, 400, 300, {{0, 300}, {400, 0}});
  fuel->attributeSet = brake->attributeSet = bare;
  tyre->attributeSet = tyres;
  camber->attributeSet = bare;
  chart->attributeSet = white;
  camber->captions[0].Assign("camber.bik");
  ASSERT_EQ(camber->Init(), 0);
  ASSERT_NE(camber->movie, nullptr);
  pictures = {{"fuel", fuel}, {"brake", brake}, {"tyre", tyre}, {"camber", camber}, {"chart", chart}};

  // Fuel down three, brake balance up two, second gear up (held by the third), fifth gear up.
  const struct {
    int32_t row, x, times;
  } kClicks[] = {{0, 150, 3}, {1, 450, 2}, {2, 450, 1}, {3, 450, 1}};
  for (const auto& c : kClicks)
    for (int32_t i = 0; i < c.times; ++i) {
      Step(c.x, 35 + 40 * c.row, -1);
      Step(-1, -1, 1);
      Step(-1, -1, 0);
    }
  Step(0, 590, -1, 2);

  FillScreen(0xFF000000u);
  for (const Shown& p : pictures) p.g->Draw();
  std::vector<uint8_t> png;
  ASSERT_TRUE(gfx::WritePng(Screen(), png));
  const std::string out = std::string(root) + "/";
  ASSERT_TRUE(swtest::WriteFile(out + "shot.png", std::string(png.begin(), png.end())));

  const VehicleSetup& v = gVehicleSetup;
  std::string text = "screen " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(units) + "\n";
  auto index = [&](const char* key, const SetupSetting& s) {
    text += std::string(key) + " " + std::to_string(s.index) + "\n";
  };
  index("fuel", v.general[VehicleSetup::kFuel]);
  index("brake", v.general[31]);
  index("rev", v.general[VehicleSetup::kRevLimit]);
  index("final", v.general[VehicleSetup::kFinalDrive]);
  index("camber", v.corner[1][VehicleSetup::kCamber]);
  index("tyre", v.general[VehicleSetup::kTireCompound]);
  text += "gears " + std::to_string(v.CountGears());
  for (int32_t g = 0; g < v.CountGears(); ++g) text += " " + std::to_string(v.general[VehicleSetup::kGear1 + g].index);
  text += "\nframes " + std::to_string(camber->movie->GetFrameCount()) + "\n";
  for (const Shown& p : pictures) {
    int32_t x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    p.g->GetPointXY(0, &x0, &y0);
    p.g->GetPointXY(1, &x1, &y1);
    text += std::string("rect ") + p.name + " " + std::to_string(p.g->left) + " " + std::to_string(p.g->top) + " " +
            std::to_string(p.g->right) + " " + std::to_string(p.g->bottom) + " " + std::to_string(x0) + " " +
            std::to_string(y0) + " " + std::to_string(x1) + " " + std::to_string(y1) + "\n";
  }
  ASSERT_TRUE(swtest::WriteFile(out + "values.txt", text));
}

}  // namespace
