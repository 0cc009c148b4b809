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

#include "engine/bitmap.h"
#include "presentation/cockpit_gauges.h"
#include "presentation/timing_text.h"
#include "tests/presentation/toolkit_fixture.h"

namespace {

using CockpitTest = ToolkitTest;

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
    bool on[4] = {true, true, true, true};
    cockpit::ShiftLights(timing_text::ShiftLightLevel(c.share * 800.0f, 800.0f), on);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(on[i], c.on[i]) << i;
  }
}

TEST_F(CockpitTest, TreadColoursMatchNumpyFloat32) {
  EXPECT_EQ(cockpit::TreadColour(90.0f), 0xFFFF007Fu);
  const float kTemps[] = {30.0f, 69.9f, 70.0f, 109.9f, 110.0f, 150.0f, 90.0f, 45.3f, 131.7f,
                          -20.0f, 29.99f, 150.01f, 400.0f, std::numeric_limits<float>::infinity()};
  std::string got;
  for (float t : kTemps) {
    char line[64];
    std::snprintf(line, sizeof line, "('%a', %u),\n", static_cast<double>(t), cockpit::TreadColour(t));
    got += line;
  }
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
  EXPECT_EQ(Python(script, &out), 0) << out;
  EXPECT_EQ(cockpit::TreadColour(std::nanf("")), cockpit::TreadColour(30.0f));
}

TEST_F(CockpitTest, WearBarsFillTheirShareInTheWearColour) {
  OpenDisplay();
  VornBitmap* lcd = nullptr;
  ASSERT_EQ(VornEngine::CreateBitmap(&lcd, 256, 128, 8, VornBitmap::kSurface), 0);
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
    ASSERT_EQ(lcd->FillRect(0, 0, 256, 128, 0xFF123456u), 0);
    cockpit::DrawWearBar(lcd, 48, 4, 25, 7, c.wear);
    const uint8_t* bits = lcd->Lock(0x100, 0);
    ASSERT_NE(bits, nullptr);
    auto at = [&](int x, int y) {
      uint32_t v = 0;
      std::memcpy(&v, bits + static_cast<size_t>(y) * static_cast<size_t>(lcd->pitch) + 4 * static_cast<size_t>(x), 4);
      return v;
    };
    for (int y = 3; y <= 11; ++y)
      for (int x = 47; x <= 73; ++x) {
        const bool inside = x >= 48 && x < 73 && y >= 4 && y < 11;
        const uint32_t want = !inside ? 0xFF123456u : x < 48 + c.filled ? c.colour : cockpit::kBlack;
        ASSERT_EQ(at(x, y), want) << x << "," << y;
      }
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
  for (int w = 0; w < 4; ++w) {
    hot.tread[w][0] = 50.0f;   // 0xFF7F00FF
    hot.tread[w][1] = 90.0f;   // 0xFFFF007F
    hot.tread[w][2] = 130.0f;  // 0xFFFF7F00
  }
  hot.tread[2][0] = hot.tread[2][1] = hot.tread[2][2] = 150.0f;  // yellow
  hot.wear[0] = 0.81f;  // red, 9 of 25
  cockpit::TyrePage other = hot;
  other.player = false;
  other.notice = true;  // only the player's notice shows
  cockpit::TyrePage missing = hot;
  missing.wingPresent[0] = false;
  missing.wheelPresent[3] = false;
  missing.notice = true;
  cockpit::TyrePage missing_odd = missing;
  missing_odd.raceClock = 7.2;
  const struct {
    const char* what;
    const cockpit::TyrePage* page;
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
      EXPECT_EQ(v, p[2]) << p[0] << "," << p[1];
    }
    lcd->Unlock(0);
  }
  VornEngine::FreeBitmap(lcd);
}

TEST_F(CockpitTest, StatusLights) {
  using cockpit::StatusInputs;
  auto with = [](auto change) {
    StatusInputs in;
    in.fuel = 50.0f;
    in.consumption = 1.0f;
    in.raceClock = 10.75;  // a blink's on half
    change(in);
    return in;
  };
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
    std::string lit;
    for (int i = 0; i < cockpit::kStatusLights; ++i)
      if (on[i]) lit += (lit.empty() ? "" : " ") + std::string(cockpit::kStatusLightNames[i]);
    EXPECT_EQ(lit, c.lit);
  }
}

TEST_F(CockpitTest, BlinkingAndAidCharacters) {
  const struct {
    double clock;
    bool on;
  } kBlinks[] = {{0.25, false}, {0.5, false}, {0.75, true}, {12.51, true}, {13.0, false}};
  for (const auto& b : kBlinks) EXPECT_EQ(cockpit::BlinkOn(b.clock), b.on) << b.clock;

  const struct {
    const char* setting;
    int32_t value, character, x, y;
  } kAids[] = {
      {"Steering Help", 2, 35, 0, 11},    {"Opposite Lock", 1, 37, 42, 11}, {"Brake Help", 0, 39, 84, 11},
      {"Stability Control", 2, 44, 126, 11}, {"Spin Recovery", 1, 46, 168, 11}, {"Invulnerability", 1, 49, 210, 11},
      {"Shift Mode", 3, 65, 20, 65},      {"Throttle Control", 2, 54, 62, 65}, {"Antilock Brakes", 2, 57, 104, 65},
      {"Autopit", 1, 59, 146, 65},        {"Auto Clutch", 1, 61, 188, 65},
  };
  ASSERT_EQ(sizeof kAids / sizeof kAids[0], static_cast<size_t>(cockpit::kAidCells));
  for (int32_t i = 0; i < cockpit::kAidCells; ++i) {
    SCOPED_TRACE(kAids[i].setting);
    const cockpit::AidCell& cell = cockpit::AidCellAt(i);
    EXPECT_STREQ(cell.setting, kAids[i].setting);
    EXPECT_EQ(cockpit::AidCharacter(i, kAids[i].value), kAids[i].character);
    EXPECT_EQ(cell.x, kAids[i].x);
    EXPECT_EQ(cell.y, kAids[i].y);
  }
  EXPECT_EQ(cockpit::AidCharacter(0, -1), 0);
  EXPECT_EQ(cockpit::AidCharacter(0, 300), 0);
  EXPECT_EQ(cockpit::AidCharacter(11, 1), 0);
}

}  // namespace
