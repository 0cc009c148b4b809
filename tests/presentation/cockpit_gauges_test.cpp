// The cockpit's light and LCD rules: shift lights by level, the tread temperature
// ramp against numpy's float32 arithmetic, the wear bars read back from a bitmap,
// blinking and the aids page's characters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "engine/bitmap.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/polygon.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "platform/gfx/picture_writer.h"
#include "presentation/Replay.h"
#include "presentation/cockpit_gauges.h"
#include "presentation/onscreen.h"
#include "presentation/timing_text.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/presentation/toolkit_fixture.h"
#include "tests/support/paint_fixture.h"
#include "vehicle/hdvehicle.h"

namespace {

using CockpitTest = ToolkitTest;

// The shares bracket the steps: 0.89 lights nothing and 0.9 the first light, 0.95 adds the second,
// 0.96 the third and 0.98 the fourth. Revs above the limit, at 1.2, keep all four lit.
TEST_F(CockpitTest, ShiftLightsFollowTheRevs) {
  const struct {
    float share;  // of the rev limit
    bool on[4];
  } kCases[] = {
      {0.89f, {false, false, false, false}}, {0.9f, {true, false, false, false}},
      {0.95f, {true, true, false, false}},   {0.96f, {true, true, true, false}},
      {0.98f, {true, true, true, true}},     {1.2f, {true, true, true, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.share);
    // Starting with all four true means ShiftLights has to write false for the dark lights too. If
    // it set just the lit ones, the 0.89 case would fail.
    bool on[4] = {true, true, true, true};
    // The share is turned into revs against a limit of 800, so 0.95 goes in as 760 and
    // ShiftLightLevel has to recover the ratio in float arithmetic, right at a step.
    cockpit::ShiftLights(timing_text::ShiftLightLevel(c.share * 800.0f, 800.0f), on);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(on[i], c.on[i]) << i;
  }
}

TEST_F(CockpitTest, TreadColoursMatchNumpyFloat32) {
  // A value that can be checked by hand: 90 lies 20 above the start of the middle band at 70, so
  // blue is 1 - 20 * 0.025 = 0.5 of 255, which is 127.5 and truncates to 0x7F under full red.
  EXPECT_EQ(cockpit::TreadColour(90.0f), 0xFFFF007Fu);
  // The list holds both sides of the band edges at 70 and 110, the ends 30 and 150, values just
  // and far outside them to exercise the clamp, and infinity, which must clamp to 150.
  const float kTemps[] = {30.0f, 69.9f, 70.0f, 109.9f, 110.0f, 150.0f, 90.0f, 45.3f, 131.7f,
                          -20.0f, 29.99f, 150.01f, 400.0f, std::numeric_limits<float>::infinity()};
  std::string got;
  for (float t : kTemps) {
    char line[64];
    // "%a" writes the float in hexadecimal with no rounding, so float.fromhex in the script gets
    // back the same bits. A decimal print could shift 69.9 or 45.3 slightly and change a truncated
    // channel. Infinity prints as "inf", which fromhex accepts as well.
    std::snprintf(line, sizeof line, "('%a', %u),\n", static_cast<double>(t), cockpit::TreadColour(t));
    got += line;
  }
  // The script rebuilds the ramp with a float32 cast around each operation, because Python's own
  // doubles would round differently and could land on the other side of a truncation. The red
  // share shifts by 16, blue stays in the low byte and green shifts by 8.
  const std::string script = "import numpy as np\nf = np.float32\ncases = [\n" + got + R"(]
def ramp(t):
    t = f(min(max(f(t), f(30)), f(150)))
    def ch(share):
        return int(np.trunc(f(share * f(255))))
    if t < f(70):
        return 0xFF0000FF | ch(f(t - f(30)) * f(0.025)) << 16
    if t < f(110):
        return 0xFFFF0000 | ch(f(1) - f(t - f(70)) * f(0.025))
    return 0xFFFF0000 | ch(f(t - f(110)) * f(0.025)) << 8
for t, colour in cases:
    want = ramp(float.fromhex(t))
    assert colour == want, (t, hex(colour), hex(want))
print('ok')
)";
  std::string out;
  // A failed assert ends the script with a non-zero exit code, and the captured output then names
  // the temperature with both colours in hex.
  EXPECT_EQ(Python(script, &out), 0) << out;
  // NaN is tested apart from the script: it compares false with everything, so it would pass
  // through the script's min and max and make int() raise. The C++ ramp has to give it the cold
  // end's colour.
  EXPECT_EQ(cockpit::TreadColour(std::nanf("")), cockpit::TreadColour(30.0f));
}

TEST_F(CockpitTest, WearBarsFillTheirShareInTheWearColour) {
  OpenDisplay();
  VornBitmap* lcd = nullptr;
  ASSERT_EQ(VornEngine::CreateBitmap(&lcd, 256, 128, 8, VornBitmap::kSurface), 0);
  // The fractions f in the rows equal (wear - 0.6875) / 0.3125, and the filled width is 25 * f cut
  // down to a whole pixel. For 0.97 that is 0.2825 / 0.3125 = 0.904, and 25 * 0.904 = 22.6 gives
  // 22. Wear at or below 0.6875, and NaN, leave the bar black.
  const struct {
    float wear;
    int32_t filled;
    uint32_t colour;
  } kCases[] = {
      {1.0f, 25, cockpit::kGreen},   // f 1
      {0.97f, 22, cockpit::kGreen},  // f 0.904
      {0.89f, 16, cockpit::kYellow}, // f 0.648
      {0.81f, 9, cockpit::kRed},     // f 0.392
      {0.6875f, 0, 0},               // f 0: black only
      {0.2f, 0, 0},
      {std::nanf(""), 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.wear);
    // The bitmap is repainted for each case, so pixels of the previous bar cannot satisfy the next
    // one, and a pixel drawn outside the bar stands out against this colour.
    ASSERT_EQ(lcd->FillRect(0, 0, 256, 128, 0xFF123456u), 0);
    cockpit::DrawWearBar(lcd, 48, 4, 25, 7, c.wear);
    const uint8_t* bits = lcd->Lock(0x100, 0);
    ASSERT_NE(bits, nullptr);
    // Rows are pitch bytes apart, which need not be width * 4, so the offset is y * pitch + 4 * x.
    // Copying the four bytes with memcpy avoids reading a uint32_t through a byte pointer.
    auto at = [&](int x, int y) {
      uint32_t v = 0;
      std::memcpy(&v, bits + static_cast<size_t>(y) * static_cast<size_t>(lcd->pitch) + 4 * static_cast<size_t>(x), 4);
      return v;
    };
    // The scan takes in one pixel more than the bar on each side. The bar covers x 48 to 72 and y
    // 4 to 10, so columns 47 and 73 and rows 3 and 11 must still hold the background.
    for (int y = 3; y <= 11; ++y)
      for (int x = 47; x <= 73; ++x) {
        const bool inside = x >= 48 && x < 73 && y >= 4 && y < 11;
        const uint32_t want = !inside ? 0xFF123456u : x < 48 + c.filled ? c.colour : cockpit::kBlack;
        ASSERT_EQ(at(x, y), want) << x << "," << y;
      }
    // The lock is given back before the next round, which draws into the same bitmap again through
    // FillRect and DrawWearBar.
    lcd->Unlock(0);
  }
  VornEngine::FreeBitmap(lcd);
}

TEST_F(CockpitTest, TyrePageRectangles) {
  OpenDisplay();
  VornBitmap* lcd = nullptr;
  ASSERT_EQ(VornEngine::CreateBitmap(&lcd, 256, 128, 8, VornBitmap::kSurface), 0);
  constexpr uint32_t kBack = 0xFF101010u, G = cockpit::kGreen, Y = cockpit::kYellow, R = cockpit::kRed;
  cockpit::TyrePage hot;
  // The three temperatures differ so that each of a wheel's bars has its own colour and a swapped
  // order shows. At 50 the red share is 20 * 0.025 = 0.5, which gives 0x7F; at 130 the green share
  // is the same.
  for (int w = 0; w < 4; ++w) {
    hot.tread[w][0] = 50.0f;   // 0xFF7F00FF
    hot.tread[w][1] = 90.0f;   // 0xFFFF007F
    hot.tread[w][2] = 130.0f;  // 0xFFFF7F00
  }
  hot.tread[2][0] = hot.tread[2][1] = hot.tread[2][2] = 150.0f;  // yellow
  // Wheel 0 alone gets wear. Nine filled columns from x 164 end at 172, so the probes expect red
  // there and black at 173. The other wheels keep the page's default, which draws as a full green
  // bar for wheel 3.
  hot.wear[0] = 0.81f;  // red, 9 of 25
  cockpit::TyrePage other = hot;
  // This page copies the hot temperatures and the worn wheel, so green at those probes shows that
  // the values are ignored for a car that is not the player's.
  other.player = false;
  other.notice = true;  // only the player's notice shows
  cockpit::TyrePage missing = hot;
  // Wing 0 and wheel 3 are missing together because their red flashes take turns: in an even
  // second the wheel is red and the wing is left as background, in an odd second the reverse.
  missing.wingPresent[0] = false;
  missing.wheelPresent[3] = false;
  missing.notice = true;
  cockpit::TyrePage missing_odd = missing;
  // The whole second decides the phase, so 7.2 counts as second 7, an odd one. All else equals the
  // page above, which makes the clock the sole cause of the difference.
  missing_odd.raceClock = 7.2;
  const struct {
    const char* what;
    const cockpit::TyrePage* page;
    // Each probe must hold three numbers, since they are read by index below. Many come in pairs
    // at opposite corners of a rectangle, such as 195,26 and 212,78, with some just outside it,
    // such as 213,26, to pin the edges to the pixel.
    std::vector<std::vector<uint32_t>> probes;  // x, y, colour
  } kCases[] = {
      {"the player's car",
       &hot,
       {{195, 26, G}, {212, 78, G}, {213, 26, kBack}, {42, 35, G},        // wings
        {164, 16, 0xFF7F00FFu}, {188, 20, 0xFF7F00FFu}, {164, 21, 0xFFFF007Fu}, {164, 26, 0xFFFF7F00u},
        {164, 30, 0xFFFF7F00u}, {164, 31, kBack},                           // wheel 0's three bars
        {48, 74, 0xFF7F00FFu}, {72, 88, 0xFFFF7F00u},                      // wheel 3
        {48, 16, Y}, {72, 30, Y},                                           // wheel 2, all 150 C
        {164, 4, R}, {172, 10, R}, {173, 4, cockpit::kBlack}, {188, 10, cockpit::kBlack},  // wheel 0 wear
        {48, 94, G}, {72, 100, G},                                          // wheel 3 wear
        {59, 49, G}, {104, 54, G}, {87, 45, 0x0000FF00u}, {102, 57, 0x0000FF00u}}},
      {"another car: whole green bars",
       &other,
       {{164, 16, G}, {188, 30, G}, {48, 74, G}, {164, 4, G}, {188, 10, G}, {59, 49, G}}},
      {"a wing and a wheel missing, even second, notice",
       &missing,
       {{195, 26, kBack}, {48, 74, R}, {72, 88, R}, {59, 49, Y}, {42, 35, G}}},
      {"odd second",
       &missing_odd,
       {{195, 26, R}, {212, 78, R}, {48, 74, kBack}, {72, 88, kBack}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(lcd->FillRect(0, 0, 256, 128, kBack), 0);
    cockpit::DrawTyrePage(lcd, *c.page);
    const uint8_t* bits = lcd->Lock(0x100, 0);
    ASSERT_NE(bits, nullptr);
    for (const auto& p : c.probes) {
      uint32_t v = 0;
      std::memcpy(&v, bits + static_cast<size_t>(p[1]) * static_cast<size_t>(lcd->pitch) + 4 * static_cast<size_t>(p[0]), 4);
      // The full 32 bits are compared, alpha included, which is what tells the probes expecting
      // 0x0000FF00 from an opaque green.
      EXPECT_EQ(v, p[2]) << p[0] << "," << p[1];
    }
    lcd->Unlock(0);
  }
  VornEngine::FreeBitmap(lcd);
}

TEST_F(CockpitTest, StatusLights) {
  using cockpit::StatusInputs;
  // Each case starts from the same quiet inputs, with plenty of fuel and no flags, and changes
  // just what it names. The first case, which changes nothing, proves that this baseline lights
  // nothing by itself.
  auto with = [](auto change) {
    StatusInputs in;
    in.fuel = 50.0f;
    in.consumption = 1.0f;
    in.raceClock = 10.75;  // a blink's on half
    change(in);
    return in;
  };
  // The low fuel light weighs fuel against consumption: 0.04 against 1 lights it, while 0.1
  // against 2, a ratio of 0.05, is on the line and stays dark. The factor scales the fuel, so 1.0
  // * 0.01 is low. Zero against zero stays dark. Pit requests 1 and 3 light LEDPSY, and 4 does
  // not.
  const struct {
    const char* what;
    StatusInputs in;
    const char* lit;  // the names on, in order
  } kCases[] = {
      {"nothing", with([](StatusInputs&) {}), ""},
      {"limiter, blink on", with([](StatusInputs& i) { i.limiter = true; }), "LEDSL"},
      {"limiter, blink off", with([](StatusInputs& i) { i.limiter = true; i.raceClock = 10.25; }), ""},
      {"pit requested", with([](StatusInputs& i) { i.pitRequest = 1; }), "LEDPSY"},
      {"in the box", with([](StatusInputs& i) { i.pitRequest = 3; }), "LEDPSY"},
      {"request 4", with([](StatusInputs& i) { i.pitRequest = 4; }), ""},
      {"low fuel", with([](StatusInputs& i) { i.fuel = 0.04f; }), "LEDLF"},
      {"low fuel by the factor", with([](StatusInputs& i) { i.fuel = 1.0f; i.fuelFactor = 0.01f; }), "LEDLF"},
      {"fuel at the line", with([](StatusInputs& i) { i.fuel = 0.1f; i.consumption = 2.0f; }), ""},
      {"multiplier 0", with([](StatusInputs& i) { i.fuel = 0.0f; i.consumption = 0.0f; }), ""},
      {"flags", with([](StatusInputs& i) { i.black = i.yellow = i.blue = true; }), "LEDFR LEDFY LEDFB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    bool on[cockpit::kStatusLights] = {};
    cockpit::StatusLights(c.in, on);
    // Joining the lit names into one string checks the dark lights as well: an extra light makes
    // the string longer and fails, and the message shows the whole set.
    std::string lit;
    for (int i = 0; i < cockpit::kStatusLights; ++i)
      if (on[i]) lit += (lit.empty() ? "" : " ") + std::string(cockpit::kStatusLightNames[i]);
    EXPECT_EQ(lit, c.lit);
  }
}

TEST_F(CockpitTest, BlinkingAndAidCharacters) {
  // A light is on in the second half of each second, judged by the clock's fraction. Exactly 0.5
  // is still off, 12.51 is on, and 13.0 starts a new dark half.
  const struct {
    double clock;
    bool on;
  } kBlinks[] = {{0.25, false}, {0.5, false}, {0.75, true}, {12.51, true}, {13.0, false}};
  for (const auto& b : kBlinks) EXPECT_EQ(cockpit::BlinkOn(b.clock), b.on) << b.clock;

  // The cells form two rows 42 pixels apart across: six from x 0 at y 11, then five from x 20 at y
  // 65. The order of the rows here must match the cell indices, because the loop pairs them by
  // position.
  const struct {
    const char* setting;
    int32_t value, character, x, y;
  } kAids[] = {
      {"Steering Help", 2, 35, 0, 11},    {"Opposite Lock", 1, 37, 42, 11}, {"Brake Help", 0, 39, 84, 11},
      {"Stability Control", 2, 44, 126, 11}, {"Spin Recovery", 1, 46, 168, 11}, {"Invulnerability", 1, 49, 210, 11},
      {"Shift Mode", 3, 65, 20, 65},      {"Throttle Control", 2, 54, 62, 65}, {"Antilock Brakes", 2, 57, 104, 65},
      {"Autopit", 1, 59, 146, 65},        {"Auto Clutch", 1, 61, 188, 65},
  };
  // The loop below runs to kAidCells and indexes this table, so a mismatch has to stop the test
  // before it reads past the end.
  ASSERT_EQ(sizeof kAids / sizeof kAids[0], static_cast<size_t>(cockpit::kAidCells));
  for (int32_t i = 0; i < cockpit::kAidCells; ++i) {
    SCOPED_TRACE(kAids[i].setting);
    const cockpit::AidCell& cell = cockpit::AidCellAt(i);
    EXPECT_STREQ(cell.setting, kAids[i].setting);
    EXPECT_EQ(cockpit::AidCharacter(i, kAids[i].value), kAids[i].character);
    EXPECT_EQ(cell.x, kAids[i].x);
    EXPECT_EQ(cell.y, kAids[i].y);
  }
  // A negative value, one far too large and a cell index of 11, one past the last of the eleven
  // cells, all give character 0 instead of a read outside the tables.
  EXPECT_EQ(cockpit::AidCharacter(0, -1), 0);
  EXPECT_EQ(cockpit::AidCharacter(0, 300), 0);
  EXPECT_EQ(cockpit::AidCharacter(11, 1), 0);
}

// The viewed car's cockpit in a scene of its own: one instance whose surfaces use
// the LCD (frames LCD00 and LCD01), read-out, eleven LED (frames LED00, LED01) and
// two dial materials, the cockpit fonts 10 x 14 pixels, the player's car in slot 0.
class CockpitArtTest : public ToolkitTest {
 protected:
  static constexpr uint32_t kLcdBack = 0xFF203040u;
  // The order matters: the scene is made current and the picture files are written before the mesh
  // that names them is loaded, and the car is tied to the cockpit last, once its textures and
  // fonts are there.
  void SetUp() override {
    ToolkitTest::SetUp();
    OpenDisplay();
    scene_ = std::make_unique<VornScene>();
    VornEngine::LinkScene(scene_.get());
    SetCurrentScene(scene_.get());
    Bmp("LCD00.BMP", 256, 128, kLcdBack);
    Bmp("LCD01.BMP", 256, 128, kLcdBack);
    // Frame 0 is black and frame 1 red, so a lit light is one whose material shows frame 1, which
    // is what the lights test looks for.
    Bmp("LED00.BMP", 4, 4, 0xFF000000u);
    Bmp("LED01.BMP", 4, 4, 0xFFFF0000u);
    Bmp("READOUT.BMP", 128, 64, 0xFF000000u);
    WriteBytes("TACH_COCKPIT.TGA", swtest::SolidTga(64, 64, 0xFF808080u));
    WriteBytes("WATERTEMP_COCKPIT.TGA", swtest::SolidTga(32, 32, 0xFF808080u));
    WriteBytes("NEEDLE_COCKPIT.tga", swtest::SolidTga(8, 40, 0xFFFF0000u));
    MtsMeshDesc m;
    // Each material gets a triangle of its own, because the frame on show is kept per surface and
    // Frame can report it only for a material that some surface uses.
    auto material = [&](const char* name, const char* texture, int frames) {
      MtsMaterialDesc mat;
      mat.name = name;
      MtsStageDesc st;
      st.texture = texture;
      st.frame_count = frames;
      // The frame list is filled only for animated materials: two frames give 0 and 1, while a
      // single texture leaves it empty.
      for (int f = 0; f < frames && frames > 1; ++f) st.frame_list.push_back(static_cast<uint32_t>(f));
      mat.stages.push_back(st);
      m.materials.push_back(mat);
      MtsSurfaceDesc surface;
      surface.material = static_cast<uint32_t>(m.materials.size() - 1);
      surface.vertices = {V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)};
      surface.indices = {0, 1, 2};
      m.surfaces.push_back(surface);
    };
    material("LCD", "LCD.BMP", 2);
    material("READOUT", "READOUT.BMP", 1);
    material("TACH", "TACH_COCKPIT.TGA", 1);
    material("WATER", "WATERTEMP_COCKPIT.TGA", 1);
    for (const char* led : {"LED165", "LED170", "LED175", "LED182"}) material(led, "LED.BMP", 2);
    for (const char* led : cockpit::kStatusLightNames) material(led, "LED.BMP", 2);
    WriteMesh("COCKPIT.MTS", m);
    cockpit_ = new VornInstance();
    scene_->AppendLoose(cockpit_);
    ASSERT_EQ(cockpit_->Load("COCKPIT", "COCKPIT.MTS"), 0) << VornEngine::LastErrorText();
    VornMaterialLib* lib = scene_->GetMaterialLib();
    for (VornMaterial* mat = lib->materials; mat; mat = mat->next) mat->flags |= VornMaterial::kWanted;
    ASSERT_EQ(lib->LoadTextures(), 0) << VornEngine::LastErrorText();
    // Two of the cockpit's three fonts are loaded. FONTAIDS is left out on purpose, which is why
    // the tests expect the first LoadCockpitArt to return 1.
    LoadFont("FONTREAD", 10, 14);
    LoadFont("FONTLCD", 10, 14);
    VehicleSlot& car = gDynMan.slots[0];
    car.SetSlotId(0);
    car.dynamics.controlMode = 0;
    car.dynamics.graphics.named[VehicleGraphics::kCockpit] = cockpit_;
    gDynMan.activeList[0] = &car;
    gDynMan.activeCount = 1;
    gDynMan.playerIndex = 0;
    gDynMan.currentSlot = &car;
  }
  // The cockpit's art is released first, while the scene and its textures still exist. The car
  // slot and the current scene are globals that outlive the test, so their pointers are cleared
  // before the scene is destroyed and cannot dangle into the next test.
  void TearDown() override {
    gOnScreen.Post();
    gDynMan.slots[0].dynamics.graphics.named[VehicleGraphics::kCockpit] = nullptr;
    SetCurrentScene(nullptr);
    scene_.reset();
    ToolkitTest::TearDown();
  }
  // The picture is written with 24 bits per pixel, so the alpha of argb is not stored. Comparisons
  // against these bitmaps therefore look at the colour bits alone.
  void Bmp(const std::string& file, int w, int h, uint32_t argb) {
    gfx::Image img;
    img.width = w;
    img.height = h;
    img.argb.assign(static_cast<size_t>(w) * static_cast<size_t>(h), argb);
    WriteBytes(file, gfx::WriteBmp(img, 24));
  }
  // The frame the cockpit shows for a material (-1: no surface of it).
  int Frame(const char* material) const {
    for (VornMesh* mesh = cockpit_->meshes; mesh; mesh = mesh->next)
      for (const VornSurface& s : mesh->surfaces)
        if (s.material && std::strcmp(s.material->name, material) == 0) return s.current_frame;
    return -1;
  }
  // Looks the texture up in the current scene's library and gives null when it is not there, so
  // callers assert the result before reading pixels.
  static VornBitmap* Target(const char* texture) {
    VornTexture* t = CurrentScene()->GetMaterialLib()->FindTexture(texture);
    return t ? t->bitmap.get() : nullptr;
  }
  static uint32_t Pixel(VornBitmap* b, int x, int y) {
    uint32_t c = 0;
    b->GetPixel(x, y, &c);
    return c & 0xFFFFFFu;
  }
  // True when `text` was drawn into `b` with its pen at (x, y), as TestTextAt reads
  // the screen.
  bool TextAt(VornBitmap* b, const std::string& text, int x, int y) const {
    // One column per character is enough, because the test font marks each character by how many
    // rows of ink it has. The step of 10 is the width of the fonts loaded in SetUp, so another
    // width would need a change here. Rows below the ink must be clear, so a taller character does
    // not pass for a shorter one.
    for (size_t k = 0; k < text.size(); ++k) {
      const int column = x + static_cast<int>(k) * 10 + font_.glyph_width - 2;
      const int ink = swtest::TestGlyphInk(font_, static_cast<unsigned char>(text[k]));
      for (int r = 0; r < font_.line - 2; ++r)
        if ((Pixel(b, column, y + r) == swtest::kTestInk) != (r < ink)) return false;
    }
    return true;
  }
  // Pixels of `b` that differ from `back`.
  static int Changed(VornBitmap* b, uint32_t back) {
    // Counts over the whole bitmap, so a result of 0 proves that nothing at all was drawn. The
    // alpha of back is masked off to match Pixel.
    int n = 0;
    for (int y = 0; y < b->height; ++y)
      for (int x = 0; x < b->width; ++x) n += Pixel(b, x, y) != (back & 0xFFFFFFu);
    return n;
  }
  std::unique_ptr<VornScene> scene_;
  VornInstance* cockpit_ = nullptr;
};

TEST_F(CockpitArtTest, LoadsOnceAndAMissingFontKeepsTheRest) {
  EXPECT_EQ(gOnScreen.LoadCockpitArt(), 1);  // no "FONTAIDS"
  const cockpit::Art& art = cockpit::gArt;
  ASSERT_TRUE(art.loaded);
  EXPECT_NE(art.fonts[cockpit::Art::kReadFont], nullptr);
  EXPECT_NE(art.fonts[cockpit::Art::kLcdFont], nullptr);
  EXPECT_EQ(art.fonts[cockpit::Art::kAidsFont], nullptr);
  EXPECT_NE(art.lcd, nullptr);
  for (VornMaterial* m : art.shiftLights) EXPECT_NE(m, nullptr);
  for (VornMaterial* m : art.statusLights) EXPECT_NE(m, nullptr);
  EXPECT_NE(art.readout, nullptr);
  ASSERT_NE(art.lcdBitmaps[0], nullptr);
  ASSERT_NE(art.lcdBitmaps[1], nullptr);
  // The tachometer's needle at its picture's size, the water dial's at half; the
  // dials whose textures the scene lacks stay unloaded.
  const GaugeDial& tach = art.dials[cockpit::Art::kTach];
  const GaugeDial& water = art.dials[cockpit::Art::kWater];
  ASSERT_NE(tach.dialQuad, nullptr);
  EXPECT_FLOAT_EQ(tach.dialWidth, 64.0f);
  EXPECT_FLOAT_EQ(tach.needleX, 32.0f);
  EXPECT_FLOAT_EQ(tach.needleWidth, 8.0f);
  EXPECT_FLOAT_EQ(tach.needleHeight, 40.0f);
  EXPECT_FLOAT_EQ(tach.startAngle, 298.0f);
  EXPECT_FLOAT_EQ(tach.endAngle, 81.0f);
  EXPECT_FLOAT_EQ(water.needleWidth, 4.0f);
  EXPECT_FLOAT_EQ(water.needleHeight, 20.0f);
  EXPECT_FLOAT_EQ(water.startAngle, 210.0f);
  EXPECT_FLOAT_EQ(water.endAngle, 330.0f);
  EXPECT_EQ(art.dials[cockpit::Art::kOil].dialQuad, nullptr);
  // A second load keeps what is there and reports no missing font.
  const VornFont* read = art.fonts[cockpit::Art::kReadFont];
  EXPECT_EQ(gOnScreen.LoadCockpitArt(), 0);
  EXPECT_EQ(art.fonts[cockpit::Art::kReadFont], read);
  EXPECT_EQ(read->refs, 2);  // the fixture's and the cockpit's
  // Post gives everything back.
  const int textures = engine_textures::Count();
  gOnScreen.Post();
  EXPECT_FALSE(cockpit::gArt.loaded);
  // Reading through this pointer after Post is valid because the fixture still holds its own
  // reference to the font.
  EXPECT_EQ(read->refs, 1);
  EXPECT_EQ(cockpit::gArt.fonts[cockpit::Art::kReadFont], nullptr);
  EXPECT_LT(engine_textures::Count(), textures);
}

TEST_F(CockpitArtTest, LightsFollowTheViewedCar) {
  ASSERT_EQ(gOnScreen.LoadCockpitArt(), 1);
  VehicleSlot& car = gDynMan.slots[0];
  car.dynamics.revLimit = 800.0f;
  // The cases share one cockpit and depend on their order. The last one has revs that would light
  // all four shift lights, yet must still show the LEDPSY left by the case before it, since a
  // remote car's lights are not touched.
  const struct {
    const char* what;
    float revs;       // share of the rev limit
    int32_t request;  // pit request
    int32_t control;  // 2: a remote car, drawn dead
    const char* lit;
  } kCases[] = {
      {"idle", 0.5f, 0, 0, ""},
      {"0.95 of the limit", 0.95f, 0, 0, "LED165 LED170"},
      {"0.98 of the limit", 0.98f, 0, 0, "LED165 LED170 LED175 LED182"},
      {"in the pit lane", 0.5f, 2, 0, "LEDPSY"},
      {"a remote car leaves the lights as they were", 0.98f, 0, 2, "LEDPSY"},
  };
  // This order fixes the order of names in the string built below, so the expected strings must
  // follow it.
  const char* const kAll[] = {"LED165", "LED170", "LED175", "LED182", "LEDSL", "LEDPSY",
                              "LEDPSR", "LEDLF",  "LEDFR",  "LEDFY",  "LEDFB"};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    car.dynamics.engineSpeed = c.revs * 800.0f;
    car.dynamics.pitState.pitRequest = c.request;
    car.dynamics.controlMode = c.control;
    gOnScreen.DrawCockpitGauges();
    std::string lit;
    for (const char* m : kAll)
      if (Frame(m) == 1) lit += (lit.empty() ? "" : " ") + std::string(m);
    EXPECT_EQ(lit, c.lit);
  }
}

TEST_F(CockpitArtTest, TheReadOutShowsGearSpeedPositionAndLapsUnlessDead) {
  ASSERT_EQ(gOnScreen.LoadCockpitArt(), 1);
  VehicleSlot& car = gDynMan.slots[0];
  car.dynamics.gear = 3;
  car.dynamics.velocity[0] = 21.0f;  // 46.98 mph, 75.6 km/h
  car.dynamics.revLimit = 800.0f;
  car.scoring.position = 1;
  gGame.sessionType = kSessionPractice1;
  VornBitmap* readout = Target("READOUT.BMP");
  ASSERT_NE(readout, nullptr);
  char position[32], laps[32];
  // The expected position and laps come from the same text functions for the same car, so these
  // checks cover where the text is drawn, not its wording.
  timing_text::PositionText(car, position, sizeof position);
  timing_text::LapsText(car, laps, sizeof laps);
  const struct {
    const char* what;
    int32_t units;
    const char* speed;
  } kUnits[] = {{"mph", 0, "046"}, {"km/h", 1, "075"}};
  // The speed is cut to a whole number and padded to three digits: 46.98 shows as 046 and 75.6 as
  // 075. Rounding would give 047 and 076.
  for (const auto& u : kUnits) {
    SCOPED_TRACE(u.what);
    gPlayerFile.speedUnits.value = u.units;
    gOnScreen.DrawCockpitGauges();
    EXPECT_TRUE(TextAt(readout, "3", 49, 43));
    EXPECT_TRUE(TextAt(readout, u.speed, 4, 43));
    EXPECT_TRUE(TextAt(readout, position, 4, 0)) << position;
    EXPECT_TRUE(TextAt(readout, laps, 4, 21)) << laps;
  }
  // Dead: a remote car, or a replay playing back: the read-out is blank and the
  // LCD its background, while the tachometer's needle still turns.
  const GaugeDial& tach = cockpit::gArt.dials[cockpit::Art::kTach];
  for (int dead = 0; dead < 2; ++dead) {
    SCOPED_TRACE(dead == 0 ? "remote" : "playback");
    // Each round sets one cause and clears the other, so either one alone must blank the displays.
    car.dynamics.controlMode = dead == 0 ? 2 : 0;
    gReplayManager.mode = dead == 0 ? 0 : 2;
    for (float revs : {200.0f, 600.0f}) {
      car.dynamics.engineSpeed = revs;
      gOnScreen.DrawCockpitGauges();
      EXPECT_EQ(Changed(readout, 0), 0);
      EXPECT_EQ(Changed(Target("LCD00.BMP"), kLcdBack), 0);
      float x = 0, y = 0, z = 0, u = 0, v = 0;
      uint32_t colour = 0;
      // The needle's quad is compared with corners worked out from the dial's present state, so a
      // value that changed without the quad being moved would fail.
      ASSERT_EQ(tach.needleQuad->GetVertex(0, &x, &y, &z, &u, &v, &colour), 0);
      float corners[4][2];
      tach.NeedleCorners(corners);
      EXPECT_FLOAT_EQ(x, corners[0][0]);
      // The factor is 60 / (2 * pi), from radians per second to revolutions per minute: 200
      // becomes about 1909.9 and 600 about 5729.6.
      EXPECT_FLOAT_EQ(tach.value, revs * 9.549296585513721f);
    }
  }
}

TEST_F(CockpitArtTest, LcdPagesAndTheirMaterial) {
  ASSERT_EQ(gOnScreen.LoadCockpitArt(), 1);
  VehicleSlot& car = gDynMan.slots[0];
  gGame.sessionType = kSessionRace;
  gOnScreen.SetLcdPage(2);
  // The frame changes as soon as the page is set, before anything is drawn. Page 2 has LCD01 to
  // itself, while pages 0, 1 and 3 share LCD00.
  EXPECT_EQ(Frame("LCD"), 1);
  gHDVehicle.lcdNotice = true;
  gOnScreen.DrawCockpitGauges();
  VornBitmap* tyres = Target("LCD01.BMP");
  ASSERT_NE(tyres, nullptr);
  // The player's notice is read once: yellow, then green.
  EXPECT_EQ(Pixel(tyres, 60, 50), 0xFFFF00u);
  EXPECT_FALSE(gHDVehicle.lcdNotice);
  char fuel[32];
  timing_text::FuelText(car, fuel, sizeof fuel);
  EXPECT_TRUE(TextAt(tyres, fuel, 66, 5)) << fuel;
  // The second draw has no new notice set, so green here shows that the first draw used it up.
  gOnScreen.DrawCockpitGauges();
  EXPECT_EQ(Pixel(tyres, 60, 50), 0x00FF00u);
  for (int32_t page : {0, 1, 3}) {
    SCOPED_TRACE(page);
    gOnScreen.SetLcdPage(page);
    EXPECT_EQ(Frame("LCD"), 0);
  }
  // Page 1 is the background alone.
  gOnScreen.SetLcdPage(1);
  gOnScreen.DrawCockpitGauges();
  EXPECT_EQ(Changed(Target("LCD00.BMP"), kLcdBack), 0);
  // Page 0 in a race: the label right-aligned at 140, the value from 150, line 0 at y 5.
  gOnScreen.SetLcdPage(0);
  gOnScreen.DrawCockpitGauges();
  char label[32], value[32];
  timing_text::LabelText(timing_text::kCurrent, label, sizeof label);
  timing_text::CurrentLapText(car, value, sizeof value);
  VornBitmap* lcd = Target("LCD00.BMP");
  // Right alignment puts the pen at 140 minus 10 for each character, so a label of four characters
  // would start at x 100.
  EXPECT_TRUE(TextAt(lcd, label, 140 - 10 * static_cast<int>(std::strlen(label)), 5)) << label;
  EXPECT_TRUE(TextAt(lcd, value, 150, 5)) << value;
  timing_text::LabelText(timing_text::kBest, label, sizeof label);
  EXPECT_TRUE(TextAt(lcd, label, 140 - 10 * static_cast<int>(std::strlen(label)), 80)) << label;
}

}  // namespace
