// The weather: conditions and names, the session's script from weather.txt or the
// season, the state's advance, the state message both ways and the wet-tyre caution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "ai/weather.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "common/trace.h"
#include "engine/light.h"
#include "engine/instance.h"
#include "engine/mas_writer.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "presentation/specialfx.h"
#include "presentation/util.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/ai/race_control_helpers.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"
#include "vehicle/tire_manager.h"

namespace {

using racetest::RaceTest;

class WeatherTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    dir_.Enter();
    gConfig.SetLogDir("Log\\");
    gGame.controlFlags = 3;
    gGame.sessionType = kSessionRace;
    gSteward.lapsRatio = 1.0f;
    gAIDatabase.idealLapTime = 40.0f;
    Setting(0, 68);
    gPlayerFile.timeScaledWeather[PlayerFile::kCurrent].value = 0;
    gVidMan.raceClock = 0.0;
    gVidMan.frameTime = 0.1;
  }
  static void Setting(int weather, int ambient_f) {
    gPlayerFile.weather[PlayerFile::kCurrent].value = weather;
    gPlayerFile.ambientTempFahr[PlayerFile::kCurrent].value = ambient_f;
  }
  // weather.txt in the log folder, then the session's Restart.
  void RestartWith(const std::string& text) {
    ASSERT_TRUE(swtest::WriteFile(dir_.Join("Log/weather.txt"), text));
    gWeatherMan.Restart();
  }
  // The outgoing weather states, the queue left as it was.
  static std::vector<EventMessage> States() {
    std::vector<EventMessage> out;
    EventMessage m;
    gOutgoingQueue.Rewind();
    while (gOutgoingQueue.Peek(&m))
      if (m.Category() == 2 && m.Subtype() == 4) out.push_back(m);
    return out;
  }
  swtest::ScopedTempDir dir_;
};

TEST_F(WeatherTest, SkyFromConditions) {
  const struct {
    float c, cloud, rain;
  } kCases[] = {{0.6f, 0, 0},   {0.62f, 0.4f, 0}, {0.65f, 1, 0},   {0.7f, 1, 0},
                {0.835f, 1, 0.45f}, {0.97f, 1, 0.9f}, {1.2f, 1, 1}, {0.035f, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.c);
    gWeatherMan.SetSkyFromConditions(c.c);
    EXPECT_NEAR(gWeatherMan.cloudiness, c.cloud, 1e-5f);
    EXPECT_NEAR(gWeatherMan.rain, c.rain, 1e-5f);
  }
}

TEST_F(WeatherTest, NamesAndNumbers) {
  const struct {
    bool (*parse)(const char*, float*);
    const char* text;
    bool ok;
    float value;
  } kCases[] = {
      {WeatherMan::ParseConditions, "overcast", true, 0.65f}, {WeatherMan::ParseConditions, "MONSOON", true, 0.97f},
      {WeatherMan::ParseConditions, "85", true, 0.85f},       {WeatherMan::ParseConditions, "140", true, 1.0f},
      {WeatherMan::ParseConditions, "-5", true, 0.0f},        {WeatherMan::ParseConditions, "nan", false, -1.0f},
      {WeatherMan::ParseConditions, "Sunny", false, -1.0f},   {WeatherMan::ParseWetness, "Soaked", true, 0.75f},
      {WeatherMan::ParseWetness, "damp", true, 0.25f},        {WeatherMan::ParseWetness, "30", true, 0.3f},
      {WeatherMan::ParseTemperature, "Cool", true, 13.75f},   {WeatherMan::ParseTemperature, "31.5", true, 31.5f},
      {WeatherMan::ParseTemperature, "inf", false, -1.0f},    {WeatherMan::ParseTemperature, "", false, -1.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    float v = -1.0f;
    EXPECT_EQ(c.parse(c.text, &v), c.ok);
    EXPECT_NEAR(v, c.value, 1e-6f);
  }
}

TEST_F(WeatherTest, Categories) {
  const struct {
    float c;
    int category;
  } kCases[] = {{0.6164f, 2}, {0.6165f, 3}, {0.6999f, 3}, {0.7f, 4}, {0.9024f, 4}, {0.9025f, 5}};
  for (const auto& c : kCases) EXPECT_EQ(WeatherMan::CategoryOfConditions(c.c), c.category) << c.c;
  const struct {
    float cloud, rain;
    int category;
  } kSky[] = {{0, 0, 2}, {0.4f, 0, 3}, {1, 0.45f, 4}, {1, 0.6f, 5}};
  for (const auto& s : kSky) {
    gWeatherMan.cloudiness = s.cloud;
    gWeatherMan.rain = s.rain;
    EXPECT_EQ(gWeatherMan.SkyCategory(), s.category) << s.cloud << " " << s.rain;
  }
}

// The category now and ahead, from the script: clear 2, cloudy 3, rain 4, monsoon 5.
TEST_F(WeatherTest, CurrentAndForecastCategories) {
  const std::string kFile =
      "Weather\n{\n Race\n {\n  Conditions=35\n  Minute=10\n  {\n   Conditions=85\n  }\n"
      "  Minute=70\n  {\n   Conditions=97\n  }\n  Minute=100\n  {\n   Conditions=Best\n  }\n"
      "  Minute=200\n  {\n   Conditions=Overcast\n  }\n }\n}\n";
  const struct {
    const char* name;
    int session;
    float scale, advanced_to, clock, offset;
    int current, forecast;
  } kCases[] = {
      // Race: the forecast runs to the first point past 90 minutes (0.035..0.97).
      {"start", kSessionRace, 1, -1, 0, 0, 2, 2},
      {"three quarters to rain", kSessionRace, 1, -1, 450, 0, 4, 2},
      {"at the rain", kSessionRace, 1, -1, 600, 0, 4, 2},
      {"towards monsoon", kSessionRace, 1, -1, 2400, 0, 5, 2},
      {"clearing", kSessionRace, 1, -1, 5100, 0, 2, 2},
      {"past the last", kSessionRace, 1, -1, 20000, 0, 3, 2},
      {"double speed", kSessionRace, 2, -1, 300, 0, 4, 2},
      // Practice: 50 minutes ahead, to the 70-minute point (0.35..0.97 = 0.66).
      {"practice", kSessionPractice1, 1, -1, 0, 0, 2, 3},
      {"practice with offset", kSessionPractice1, 1, -1, 0, 0.05f, 2, 4},
      // From the cursor on: 0.85..0.97.
      {"cursor moved", kSessionPractice1, 1, 700, 700, 0, 4, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gGame.sessionType = c.session;
    RestartWith(kFile);
    ASSERT_EQ(gWeatherMan.Script().size(), 5u);
    gWeatherMan.timeScale = c.scale;
    gWeatherMan.forecastOffset = c.offset;
    if (c.advanced_to >= 0) gWeatherMan.Advance(1, c.advanced_to, 0);
    gVidMan.raceClock = c.clock;
    EXPECT_EQ(gWeatherMan.CurrentCategory(), c.current);
    EXPECT_EQ(gWeatherMan.ForecastCategory(), c.forecast);
  }
  // Without a script (a client) both are the sky's.
  gGame.controlFlags = 0;
  gWeatherMan.Restart();
  gWeatherMan.cloudiness = 1.0f;
  gWeatherMan.rain = 0.7f;
  EXPECT_EQ(gWeatherMan.CurrentCategory(), 5);
  EXPECT_EQ(gWeatherMan.ForecastCategory(), 5);
}

TEST_F(WeatherTest, FixedChoices) {
  const struct {
    int weather;
    float conditions;
  } kCases[] = {{2, 0.35f}, {3, 0.65f}, {4, 0.835f}, {5, 0.97f}, {0, 0.35f}, {1, 0.35f}};
  // "Weather" 0 and 1 without a file or a season node fall back to the one point.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.weather);
    Setting(c.weather, 68);
    gWeatherMan.Restart();
    ASSERT_EQ(gWeatherMan.Script().size(), 1u);
    EXPECT_FLOAT_EQ(gWeatherMan.Script()[0].conditions, c.conditions);
    EXPECT_FLOAT_EQ(gWeatherMan.ambientTemperature_c, 20.0f);
    EXPECT_FLOAT_EQ(gWeatherMan.trackTemperature_c, 20.0f);
  }
  // A random temperature: a whole number of degrees F within 40..100.
  for (int i = 0; i < 20; ++i) {
    Setting(2, 39);
    gWeatherMan.Restart();
    const float f = gWeatherMan.ambientTemperature_c * 1.8f + 32.0f;
    EXPECT_GE(f, 39.99f);
    EXPECT_LE(f, 100.01f);
    EXPECT_NEAR(f, std::round(f), 1e-3f);
  }
}

TEST_F(WeatherTest, ScriptBlocks) {
  const std::string kFile =
      "Weather\n{\n"
      " Practice1\n {\n  Conditions=Overcast\n  TrackWetness=Damp\n  OnPathWetness=10\n  AmbientTemp=Cool\n"
      "  Minute=10\n  {\n   Conditions=85\n  }\n  Minute=bad\n  Minute=2000000\n  Minute=30\n  {\n   AmbientTemp=25\n  }\n"
      "  Lap=3\n  Minute=40\n }\n"
      " Race=50\n {\n  Conditions=60\n  Lap=2\n  {\n   Conditions=70\n  }\n }\n"
      " Race=0\n {\n  Conditions=Monsoon\n  OffPathWetness=5\n  OnPathWetness=20\n  AmbientTemp=30\n  TrackTemp=Hot\n }\n"
      " Race=25\n {\n  Conditions=Clear\n }\n"
      "}\n";
  const struct {
    const char* name;
    int session;
    float ratio, lap_s;
    float conditions, on, off, ambient, track;
    std::vector<float> times;
  } kCases[] = {
      // Practice2 falls back to Practice1; the damp default gives way to 10 on the line;
      // the bad and huge minutes are skipped, and the list ends at the "Lap" key.
      {"fallback", kSessionPractice2, 1.0f, 40.0f, 0.65f, 0.1f, 0.25f, 13.75f, 15.75f, {0, 600, 1800}},
      // Full distance: the 0 block counts as 100; off-line raised to the line's 20.
      {"full race", kSessionRace, 1.0f, 40.0f, 0.97f, 0.2f, 0.2f, 30.0f, 32.5f, {0}},
      // Half distance: round(100 / (201 / 101)) = 50, laps in the ideal lap time.
      {"half race", kSessionRace, 201.0f / 101.0f, 40.0f, 0.6f, 0, 0, 20.0f, 22.0f, {0, 80}},
      // A lap length out of range counts 92 s a lap.
      {"odd lap", kSessionRace, 2.0f, 5000.0f, 0.6f, 0, 0, 20.0f, 22.0f, {0, 184}},
      // A broken ratio counts as 1.
      {"bad ratio", kSessionRace, NAN, 40.0f, 0.97f, 0.2f, 0.2f, 30.0f, 32.5f, {0}},
      // Qualify falls back to Practice1; Warmup to Race.
      {"qualify", kSessionQualify, 1.0f, 40.0f, 0.65f, 0.1f, 0.25f, 13.75f, 15.75f, {0, 600, 1800}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gGame.sessionType = c.session;
    gSteward.lapsRatio = c.ratio;
    gAIDatabase.idealLapTime = c.lap_s;
    RestartWith(kFile);
    const auto& s = gWeatherMan.Script();
    ASSERT_EQ(s.size(), c.times.size());
    for (size_t i = 0; i < s.size(); ++i) EXPECT_FLOAT_EQ(s[i].time_s, c.times[i]) << i;
    EXPECT_FLOAT_EQ(s[0].conditions, c.conditions);
    EXPECT_FLOAT_EQ(gWeatherMan.onPathWetness, c.on);
    EXPECT_FLOAT_EQ(gWeatherMan.offPathWetness, c.off);
    EXPECT_FLOAT_EQ(gWeatherMan.ambientTemperature_c, c.ambient);
    EXPECT_FLOAT_EQ(gWeatherMan.trackTemperature_c, c.track);
    EXPECT_EQ(gWeatherMan.wet, c.off > 0.0f);
  }
  // Points copy the one before: conditions 0.85 carry on, the temperature changes at 30 min.
  gGame.sessionType = kSessionPractice1;
  gSteward.lapsRatio = 1.0f;
  RestartWith(kFile);
  const auto& s = gWeatherMan.Script();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_FLOAT_EQ(s[1].conditions, 0.85f);
  EXPECT_FLOAT_EQ(s[1].ambient_c, 13.75f);
  EXPECT_FLOAT_EQ(s[2].conditions, 0.85f);
  EXPECT_FLOAT_EQ(s[2].ambient_c, 25.0f);
}

TEST_F(WeatherTest, SeasonNodeAndTimeScale) {
  KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  KeyTreeNode* race = gGameDatabase.AddNode("Oval", "", nullptr, races);
  std::strcpy(gSceneList.currentName, "Oval");
  KeyTreeNode* weather = gGameDatabase.AddNode("Weather", "", nullptr, race);
  KeyTreeNode* block = gGameDatabase.AddNode("Race", "50", nullptr, weather);
  gGameDatabase.AddNode("Conditions", "Rain", nullptr, block);
  gGameDatabase.AddNode("Minute", "10", nullptr, block);
  Setting(1, 68);
  gSteward.lapsRatio = 2.0f;
  gPlayerFile.timeScaledWeather[PlayerFile::kCurrent].value = 1;
  gWeatherMan.Restart();
  ASSERT_EQ(gWeatherMan.Script().size(), 2u);
  EXPECT_FLOAT_EQ(gWeatherMan.Script()[1].time_s, 600.0f);
  EXPECT_FLOAT_EQ(gWeatherMan.timeScale, 2.0f);
  // Five minutes of race clock are ten of the script: the point is passed.
  gVidMan.raceClock = 300.0;
  gVidMan.frameTime = 0.0;
  gWeatherMan.updateTimer_s = 0.0f;
  gWeatherMan.Update();
  EXPECT_FLOAT_EQ(gWeatherMan.rain, (0.85f - 0.7f) * 3.3333333f);

  // A client holds no script.
  gGame.controlFlags = 0;
  gWeatherMan.Restart();
  EXPECT_TRUE(gWeatherMan.Script().empty());
  EXPECT_FALSE(gWeatherMan.wet);
}

// The state's advance, one row per step from the row before.
TEST_F(WeatherTest, Advance) {
  gGame.sessionType = kSessionRace;
  RestartWith(
      "Weather\n{\n Race\n {\n  Conditions=35\n  AmbientTemp=10\n  TrackTemp=10\n"
      "  Minute=10\n  {\n   Conditions=85\n   AmbientTemp=20\n  }\n"
      "  Minute=10\n  {\n   Conditions=35\n  }\n }\n}\n");
  const struct {
    float step, time;
    int cars;
    float cloud, rain, on, off, ambient, track;
  } kRows[] = {
      // Half way to the first point: conditions 0.6, nothing wet.
      {1, 300, 4, 0, 0, 0, 0, 15, 10 + (2 + 7 * 0.4f + 0.4f + 15 - 10) * 0.002f},
      // Two points at 600 s: the cursor takes the second, conditions 0.35 again.
      {1, 600, 0, 0, 0, 0, 0, 20, -1},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.time);
    gWeatherMan.Advance(r.step, r.time, r.cars);
    EXPECT_NEAR(gWeatherMan.cloudiness, r.cloud, 1e-5f);
    EXPECT_NEAR(gWeatherMan.rain, r.rain, 1e-5f);
    EXPECT_NEAR(gWeatherMan.onPathWetness, r.on, 1e-6f);
    EXPECT_NEAR(gWeatherMan.offPathWetness, r.off, 1e-6f);
    EXPECT_NEAR(gWeatherMan.ambientTemperature_c, r.ambient, 1e-4f);
    if (r.track >= 0) {
      EXPECT_NEAR(gWeatherMan.trackTemperature_c, r.track, 1e-4f);
    }
  }

  // Wetness: raised to the rain at once, then dried by the step's rate, never below it.
  gWeatherMan.ResetForTest();
  gWeatherMan.SetFixedPoint(4, 68);  // rain 0.45
  gWeatherMan.trackTemperature_c = 30.0f;
  gWeatherMan.Advance(1, 0, 10);
  EXPECT_NEAR(gWeatherMan.onPathWetness, 0.45f, 1e-6f);
  EXPECT_NEAR(gWeatherMan.offPathWetness, 0.45f, 1e-6f);
  gWeatherMan.SetFixedPoint(2, 68);
  gWeatherMan.onPathWetness = gWeatherMan.offPathWetness = 0.45f;
  gWeatherMan.trackTemperature_c = 30.0f;
  gWeatherMan.Advance(100, 0, 10);
  const double heat = 0.0000011574074 * 30 + 0.000011574074;
  EXPECT_NEAR(gWeatherMan.onPathWetness, 0.45 - 100 * (0.000011574074 * 10 + heat), 1e-6);
  EXPECT_NEAR(gWeatherMan.offPathWetness, 0.45 - 100 * heat, 1e-6);
  // A huge step takes the target at once and dries to zero, not below.
  gWeatherMan.Advance(1e6f, 0, 10);
  EXPECT_EQ(gWeatherMan.onPathWetness, 0.0f);
  EXPECT_EQ(gWeatherMan.offPathWetness, 0.0f);
  EXPECT_NEAR(gWeatherMan.trackTemperature_c, 2 + 7 * 0.65f + 1 + 20, 1e-4f);
  gWeatherMan.Advance(499.99997f, 0, 0);
  EXPECT_NEAR(gWeatherMan.trackTemperature_c, 2 + 7 * 0.65f + 20, 1e-4f);
}

TEST_F(WeatherTest, WetnessByDistance) {
  gWeatherMan.onPathWetness = 0.2f;
  gWeatherMan.offPathWetness = 0.6f;
  gWeatherMan.RebuildWetnessTable();
  const struct {
    float d, w;
  } kCases[] = {{0, 0.2f + 0.4f * 0.05f}, {0.125f, 0.2f + 0.4f * 0.04f}, {1.0f, 0.2f + 0.4f * 0.01f},
                {3.75f, 0.6f},           {10, 0.6f},                     {-1, 0.2f + 0.4f * 0.05f},
                {NAN, 0.2f + 0.4f * 0.05f}, {INFINITY, 0.2f + 0.4f * 0.05f}};
  for (const auto& c : kCases) EXPECT_NEAR(gWeatherMan.WetnessByLineDistance(c.d), c.w, 1e-6f) << c.d;
}

// Every machine, one row per frame of a client (the state as received): the wet
// groove's opacity and the surfaces' dry sounds by the racing line.
TEST_F(WeatherTest, WetGrooveAndSurfaceSounds) {
  gGame.controlFlags = 0;
  gSpecialFX.surfaces.resize(3);
  const int32_t kStart[3][3] = {{6, 22, 28}, {7, 23, 28}, {9, 25, 33}};  // DRY, WET, DIRT
  for (int i = 0; i < 3; ++i) std::copy(kStart[i], kStart[i] + 3, gSpecialFX.surfaces[i].sounds);
  const struct {
    const char* name;
    float on, off;
    bool set;
    float alpha;
    int32_t dry_roll, dry_skid;
  } kRows[] = {
      {"first frame sets it", 0, 0, true, 0, 6, 22},
      {"damp off the line", 0.02f, 0.1f, true, 0.32f, 6, 22},
      {"a change of 0.0028 is kept", 0.02f, 0.1007f, false, 0.32f, 6, 22},
      {"line wet past 0.03", 0.05f, 0.2f, true, 0.6f, 7, 23},
      {"clamped to 1", 0.035f, 0.5f, true, 1, 7, 23},
      {"line dry again", 0.02f, 0.5f, false, 1, 6, 22},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    calls.clear();
    gWeatherMan.onPathWetness = r.on;
    gWeatherMan.offPathWetness = r.off;
    gWeatherMan.Update();
    EXPECT_EQ(Count("SpecialFX::SetReactionAlpha", WeatherMan::kWetGrooveReaction), r.set ? 1 : 0);
    EXPECT_EQ(Count("SpecialFX::SetReactionAlpha"), r.set ? 1 : 0);
    EXPECT_NEAR(gSpecialFX.reactionAlpha[WeatherMan::kWetGrooveReaction], r.alpha, 1e-5f);
    EXPECT_EQ(gSpecialFX.surfaces[0].sounds[0], r.dry_roll);
    EXPECT_EQ(gSpecialFX.surfaces[0].sounds[1], r.dry_skid);
    // A wet surface stays wet when the track dries; the others keep their numbers.
    for (int i = 1; i < 3; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(gSpecialFX.surfaces[i].sounds[k], kStart[i][k]) << i << k;
    EXPECT_EQ(gSpecialFX.surfaces[0].sounds[2], 28);
  }
}

TEST_F(WeatherTest, StateMessageOnTheAuthority) {
  Setting(4, 68);
  gWeatherMan.Restart();
  uint8_t bytes[WeatherMan::kStateBytes];
  gWeatherMan.PackState(bytes);
  // Python: struct.pack('<4H2h', 65535, int(0.45 * 65535), 0, 0, 2560, 2560)
  EXPECT_EQ(aitest::Hex(bytes, 12), "FF FF 32 73 00 00 00 00 00 0A 00 0A");

  // An unchanged state goes every 2.5 s of race clock, within a frame.
  Setting(2, 68);
  gWeatherMan.Restart();
  gWeatherMan.Advance(1e6f, 0, gDynMan.ActiveCountBounded());  // the track at its target: nothing changes
  for (int f = 0; f < 200; ++f) {
    gVidMan.raceClock = 0.1 * f;
    gWeatherMan.Update();
  }
  const auto states = States();
  ASSERT_GE(states.size(), 7u);
  for (size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(states[i].Slot(), 63);
    EXPECT_EQ(states[i].Length(), 12);
    EXPECT_EQ(states[i].Delivery(), event::kOrdinary);
    if (i == 0) continue;
    const float gap = states[i].Time() - states[i - 1].Time();
    EXPECT_GT(gap, 2.5f) << i;
    EXPECT_LE(gap, 2.5f + 0.1f + 1e-4f) << i;
  }
  // The authority's own message does not come back into its state.
  gWeatherMan.cloudiness = 0.3f;
  EventMessage m = states[0];
  EXPECT_FALSE(gWeatherMan.ApplyStateMessage(m));
  EXPECT_FLOAT_EQ(gWeatherMan.cloudiness, 0.3f);
}

TEST_F(WeatherTest, StateMessageOnAClient) {
  gGame.controlFlags = 0;
  const uint8_t kRain[12] = {0xFF, 0xFF, 0x32, 0x73, 0x00, 0x80, 0xFF, 0xFF, 0x00, 0x0A, 0x80, 0xFB};
  EventMessage m;
  ASSERT_TRUE(m.EncodeHeader(2, 4, 12, 63, 0, event::kOrdinary));
  std::memcpy(m.payload, kRain, 12);
  const uint64_t malformed = race_handlers::MalformedCount();
  m.Dispatch();
  EXPECT_NEAR(gWeatherMan.cloudiness, 1.0f, 1.0f / 65535);
  EXPECT_NEAR(gWeatherMan.rain, 0.45f, 1.0f / 65535);
  EXPECT_NEAR(gWeatherMan.onPathWetness, 0.5f, 1.0f / 65535);
  EXPECT_NEAR(gWeatherMan.offPathWetness, 1.0f, 1.0f / 65535);
  EXPECT_FLOAT_EQ(gWeatherMan.ambientTemperature_c, 20.0f);
  EXPECT_FLOAT_EQ(gWeatherMan.trackTemperature_c, -9.0f);
  EXPECT_NEAR(gWeatherMan.WetnessByLineDistance(10), 1.0f, 1e-4f);
  // From clear to full cloud: snaps.
  EXPECT_EQ(gWeatherMan.updateTimer_s, 0.0f);
  gWeatherMan.Update();
  EXPECT_FLOAT_EQ(gWeatherMan.displayedCloudiness, gWeatherMan.cloudiness);

  // A small change eases over two seconds.
  m.payload[0] = m.payload[1] = 0x99;  // 0.6
  m.Dispatch();
  EXPECT_FLOAT_EQ(gWeatherMan.updateTimer_s, 2.0f);
  gWeatherMan.Update();
  EXPECT_GT(gWeatherMan.displayedCloudiness, 0.6f + 0.01f);
  for (int i = 0; i < 25; ++i) gWeatherMan.Update();
  EXPECT_NEAR(gWeatherMan.displayedCloudiness, gWeatherMan.cloudiness, 1e-5f);

  // Wrong lengths are dropped and counted.
  EXPECT_EQ(race_handlers::MalformedCount(), malformed);
  for (int n : {11, 13, 0}) {
    EventMessage bad = m;
    bad.SetLength(n);
    bad.payload[0] = 0;
    bad.Dispatch();
  }
  EventMessage flash;
  ASSERT_TRUE(flash.EncodeHeader(2, 6, 2, 63, 0, event::kOrdinary));
  flash.payload[0] = 255;
  flash.Dispatch();
  EXPECT_EQ(race_handlers::MalformedCount(), malformed + 4);
  EXPECT_NEAR(gWeatherMan.displayedCloudiness, 0.6f, 1e-4f);
  EXPECT_EQ(gWeatherMan.lightningFlash, 0.0f);
}

// Random's tables from a fixed generator, so the draws repeat.
void SeedTables(uint32_t seed) {
  float u[Random::kTableSize], sv[Random::kTableSize];
  for (int i = 0; i < Random::kTableSize; ++i) {
    seed = seed * 1664525u + 1013904223u;
    u[i] = static_cast<float>(seed >> 8) / 16777216.0f;
    sv[i] = u[i] * 2.0f - 1.0f;
  }
  Random::FillTablesForTest(u, sv);
}

TEST_F(WeatherTest, LightningAndRumbles) {
  Setting(5, 68);
  SeedTables(11);
  gWeatherMan.Restart();
  const std::vector<WeatherEvent> first = gWeatherMan.Events();
  ASSERT_GT(first.size(), 10u);
  int lightning = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    const WeatherEvent& e = first[i];
    if (i) {
      EXPECT_LE(first[i - 1].time_s, e.time_s) << i;
    }
    EXPECT_GE(e.time_s, 0.0f);
    EXPECT_LT(e.time_s, 7200.0f + 8.0f);
    EXPECT_GT(e.intensity, 0.0f);
    EXPECT_LE(e.intensity, 1.0f);
    lightning += e.kind == WeatherEvent::kLightning;
  }
  EXPECT_GT(lightning, 0);
  EXPECT_LT(lightning, static_cast<int>(first.size()));
  SeedTables(11);
  gWeatherMan.Restart();
  ASSERT_EQ(gWeatherMan.Events().size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(gWeatherMan.Events()[i].time_s, first[i].time_s);

  // Events fire one a frame, lightning as 2/6 (which lights the authority's own sky
  // through the outgoing queue), a rumble as 3/6.
  gVidMan.raceClock = first[2].time_s;
  for (int f = 0; f < 5; ++f) gWeatherMan.Update();
  std::vector<EventMessage> fired;
  EventMessage m;
  gOutgoingQueue.Rewind();
  while (gOutgoingQueue.Peek(&m))
    if (m.Subtype() == 6) fired.push_back(m);
  ASSERT_EQ(fired.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const bool is_lightning = first[i].kind == WeatherEvent::kLightning;
    EXPECT_EQ(fired[i].Category(), is_lightning ? 2 : 3);
    EXPECT_EQ(fired[i].Delivery(), is_lightning ? event::kOrdinary : event::kWeatherSound);
    EXPECT_EQ(fired[i].Slot(), 63);
    ASSERT_EQ(fired[i].Length(), 1);
    EXPECT_EQ(fired[i].payload[0], static_cast<uint8_t>(first[i].intensity * 255.0f));
  }
  int last_lightning = -1;
  for (int i = 0; i < 3; ++i)
    if (fired[i].Category() == 2) last_lightning = i;
  gOutgoingQueue.Drain();
  if (last_lightning >= 0) {
    EXPECT_FLOAT_EQ(gWeatherMan.lightningFlash, fired[last_lightning].payload[0] / 255.0f);
  }

  // None when neither may be seen or heard, nor when it never rains hard enough.
  const struct {
    int weather;
    float see, hear;
  } kNone[] = {{5, 0, 0}, {3, 1, 1.5f}, {2, 1.5f, 1.5f}};
  for (const auto& c : kNone) {
    Setting(c.weather, 68);
    gPlayerFile.lightningProbability.value = c.see;
    gPlayerFile.thunderProbability.value = c.hear;
    SeedTables(11);
    gWeatherMan.Restart();
    EXPECT_TRUE(gWeatherMan.Events().empty()) << c.weather << " " << c.see;
  }
  gPlayerFile.lightningProbability.value = 1.0f;
  gPlayerFile.thunderProbability.value = 1.5f;
}

// The events as first described: every sample weighed at every instant. The
// manager's scan stops early; the two must agree draw for draw.
TEST_F(WeatherTest, EventsMatchTheFullScan) {
  const char* kScript =
      "Weather\n{\n Race\n {\n  Conditions=Monsoon\n  Minute=20\n  {\n   Conditions=Clear\n  }\n"
      "  Minute=60\n  {\n   Conditions=Rain\n  }\n  Minute=80\n  {\n   Conditions=Nice\n  }\n }\n}\n";
  for (uint32_t seed : {3u, 7u, 11u}) {
    SCOPED_TRACE(seed);
    SeedTables(seed);
    RestartWith(kScript);
    const std::vector<WeatherEvent> got = gWeatherMan.Events();
    WeatherMan sampler = gWeatherMan;  // the script at its start
    SeedTables(seed);
    const float q = Random::Uniform() * 0.125f + 0.375f;
    std::vector<float> above;
    for (int j = 0; j < 720; ++j) {
      sampler.Advance(0.0f, 10.0f * static_cast<float>(j), 0);
      above.push_back(sampler.rain - q);
    }
    std::vector<WeatherEvent> want;
    for (float t = 0.0f; t < 7200.0f; t += 2.0f + 2.0f * Random::Uniform()) {
      float g = 0.0f, near = FLT_MAX;
      for (int j = 0; j < 720; ++j) {
        if (above[j] <= 0.0f) continue;
        const float d = std::fabs(t - 10.0f * static_cast<float>(j));
        g = std::max(g, d > 0.0f ? std::min(above[j] / d, 0.005f) : 0.005f);
        near = std::min(near, d);
      }
      if (g <= 0.0f || near >= 300.0f) continue;
      const float x = near / 300.0f;
      if (Random::Uniform() >= 0.12f - 0.06f * x) continue;
      const float h = std::min(50.0f * g + 0.8f - 0.3f * x - 0.35f * Random::Uniform(), 1.0f);
      if (h <= 0.0f) continue;
      if (Random::Uniform() < 1.0f - 0.5f * x) want.push_back({t, WeatherEvent::kLightning, h});
      if (Random::Uniform() < 1.5f - 0.5f * x)
        want.push_back({t + Random::Uniform() * (x + 1.0f) + 6.0f * x, WeatherEvent::kRumble, h});
    }
    std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.time_s < b.time_s; });
    ASSERT_GT(want.size(), 5u);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].time_s, want[i].time_s) << i;
      EXPECT_EQ(got[i].kind, want[i].kind) << i;
      EXPECT_EQ(got[i].intensity, want[i].intensity) << i;
    }
    // No event while the sky is dry for 300 s around it.
    for (const WeatherEvent& e : got) EXPECT_FALSE(e.time_s > 900.0f && e.time_s < 2900.0f) << e.time_s;
  }
}

class WetTyreTest : public WeatherTest {
 protected:
  void SetUp() override {
    WeatherTest::SetUp();
    MakeField(3);
    gGame.racePhase = 5;
    gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);
    brand_.compounds.resize(2);
    brand_.compounds[0].name = OwnedString("Dry");
    brand_.compounds[1].name = OwnedString("Wet");
    brand_.compounds[1].wetWeather = 1;
    for (int i = 0; i < 3; ++i) gDynMan.slots[i].dynamics.tyreBrand = &brand_;
  }
  // Dispatches the outgoing queue's race-control 4/22 yellow flags, then empties it.
  int Yellows() {
    const int n = static_cast<int>(aitest::Posted(22).size());
    gOutgoingQueue.Discard();
    return n;
  }
  // Steps the racing line's wetness through `levels`, an update each.
  int Run(std::initializer_list<float> levels) {
    int yellows = 0;
    for (float w : levels) {
      gWeatherMan.onPathWetness = gWeatherMan.offPathWetness = w;
      gWeatherMan.updateTimer_s = 10.0f;  // no advance
      gWeatherMan.Update();
      yellows += Yellows();
      gSteward.flagState = 0;
    }
    return yellows;
  }
  TireBrand brand_;
};

TEST_F(WetTyreTest, CautionWhenTheLineTurnsWet) {
  const struct {
    const char* name;
    int flag_rules;
    int wet_cars;
    std::initializer_list<float> levels;
    int yellows;
    int told;  // drivers sent in for wets
  } kCases[] = {
      {"crossing", 2, 0, {0.0f, 0.1f, 0.19f, 0.3f, 0.5f}, 1, 0},  // 0.19: too dry for the drivers to stop
      {"all on wets", 2, 3, {0.0f, 0.3f}, 0, 0},
      {"one on dries", 2, 2, {0.0f, 0.3f}, 1, 1},
      {"black flags only", 1, 0, {0.0f, 0.3f}, 0, 3},
      {"dries and rains again", 2, 0, {0.0f, 0.3f, 0.1f, 0.3f}, 2, 3},
      {"small steps do not cross", 2, 0, {0.175f, 0.184f}, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gWeatherMan.previousOnPathWetness = -1.0f;
    gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(c.flag_rules);
    for (int i = 0; i < 3; ++i) gDynMan.slots[i].dynamics.compoundIndex = i < c.wet_cars ? 1 : 0;
    for (int i = 0; i < 3; ++i) gDynMan.slots[i].driver.pitPlan.wetTyre = false;
    EXPECT_EQ(Run(c.levels), c.yellows);
    int told = 0;
    for (int i = 0; i < 3; ++i) told += gDynMan.slots[i].driver.pitPlan.wetTyre ? 1 : 0;
    EXPECT_EQ(told, c.told);
    if (c.yellows) {
      EXPECT_TRUE(aitest::Shown("Steward Has Thrown Yellow To Pit For Wet Tires"));
    }
  }
}

// ---- Generation and weather.txt ----

// The race's keys under SeasonRaces, as the game database holds them.
void SetTrackKey(const char* key, const char* value) {
  KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  if (!races) races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  std::strcpy(gSceneList.currentName, "Track");
  KeyTreeNode* race = races->FindChild("Track");
  if (!race) race = gGameDatabase.AddNode("Track", "", nullptr, races);
  gGameDatabase.AddNode(key, value, nullptr, race);
}

// Gaussian draws mix in the time sources: fixed ones make a seed repeat.
uint32_t FixedClock() { return 777u; }

class WeatherFileTest : public WeatherTest {
 protected:
  void SetUp() override {
    WeatherTest::SetUp();
    Random::SetTimeSources(FixedClock, FixedClock);
    std::filesystem::create_directories(dir_.Join("Log"));
  }
  void TearDown() override {
    Random::SetTimeSources(nullptr, nullptr);
    gTrace.Close();
    WeatherTest::TearDown();
  }
  // Sunny at 20 C until Practice1's default start, rain at 10 C 12.5 minutes later.
  static void TwoPoints() {
    gWeatherMan.SetScriptForTest({{212400.0f, 20.0f, 0.35f}, {212400.0f + 750.0f, 10.0f, 0.85f}});
  }
  int LogEntries() const {
    std::error_code e;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(dir_.Join("Log"), e); !e && it != std::filesystem::directory_iterator();
         it.increment(e))
      ++n;
    return n;
  }
  std::string Written() {
    std::string text;
    EXPECT_TRUE(gWeatherMan.WriteFile(dir_.Join("Log/weather.txt").c_str()));
    EXPECT_TRUE(swtest::ReadFile(dir_.Join("Log/weather.txt"), text));
    return text;
  }
};

// Typed by hand: a dry block at the first point's state (the track at its target
// 2 + 7 x 0.65 + 20 = 26.55), the rain (rain 0.5 soaks both lines; 2 - 1.5 + 1.05 + 10).
#define SUNNY "  Conditions=35.00\n  OnPathWetness=0.00\n  OffPathWetness=0.00\n  AmbientTemp=20.00\n  TrackTemp=26.55\n"
#define RAINY "  Conditions=85.00\n  OnPathWetness=50.00\n  OffPathWetness=50.00\n  AmbientTemp=10.00\n  TrackTemp=11.55\n"
#define RAIN_POINT "  Minute=12.50\n  {\n   Conditions=85.00\n   AmbientTemp=10.00\n  }\n"
// Practice 3 on, the same whichever day the first practices fall on.
#define LATER_SESSIONS                                                                                           \
  " Practice3\n {\n" RAINY " }\n Practice4\n {\n" RAINY " }\n Qualify\n {\n" RAINY " }\n Warmup\n {\n" RAINY \
  " }\n Race\n {\n" RAINY " }\n DrivingSchool\n {\n" SUNNY " }\n}\n"
constexpr char kTwoPointFile[] =
    "Weather\n{\n"
    " TestDay\n {\n" SUNNY " }\n"
    " Practice1\n {\n" SUNNY RAIN_POINT " }\n"
    " Practice2\n {\n" RAINY " }\n" LATER_SESSIONS;
// A track named for VESTRA: the practice days are one earlier, before any point.
constexpr char kVestraFile[] =
    "Weather\n{\n"
    " TestDay\n {\n" SUNNY " }\n"
    " Practice1\n {\n" SUNNY " }\n"
    " Practice2\n {\n" SUNNY " }\n" LATER_SESSIONS;
#undef LATER_SESSIONS
#undef SUNNY
#undef RAINY
#undef RAIN_POINT

TEST_F(WeatherFileTest, WriterBytes) {
  TwoPoints();
  EXPECT_EQ(Written(), kTwoPointFile);
  // No temporary file is left beside it.
  EXPECT_EQ(LogEntries(), 1);

  // Read back, each session starts where the file says (the reader's own names).
  const struct {
    int session;
    float conditions, wet, ambient, track;
    size_t points;
  } kBack[] = {{kSessionTesting, 0.35f, 0, 20, 26.55f, 1},  {kSessionPractice1, 0.35f, 0, 20, 26.55f, 2},
               {kSessionPractice2, 0.85f, 0.5f, 10, 11.55f, 1}, {kSessionRace, 0.85f, 0.5f, 10, 11.55f, 1},
               {kSessionDrivingSchool, 0.35f, 0, 20, 26.55f, 1}};
  for (const auto& c : kBack) {
    SCOPED_TRACE(c.session);
    gGame.sessionType = c.session;
    gWeatherMan.Restart();
    ASSERT_EQ(gWeatherMan.Script().size(), c.points);
    EXPECT_NEAR(gWeatherMan.Script()[0].conditions, c.conditions, 0.005f);
    EXPECT_NEAR(gWeatherMan.onPathWetness, c.wet, 0.005f);
    EXPECT_NEAR(gWeatherMan.offPathWetness, c.wet, 0.005f);
    EXPECT_NEAR(gWeatherMan.ambientTemperature_c, c.ambient, 0.005f);
    EXPECT_NEAR(gWeatherMan.trackTemperature_c, c.track, 0.005f);
  }
  EXPECT_EQ(gWeatherMan.Script().back().time_s, 0.0f);
  gGame.sessionType = kSessionPractice1;
  gWeatherMan.Restart();
  EXPECT_FLOAT_EQ(gWeatherMan.Script()[1].time_s, 750.0f);
  EXPECT_FLOAT_EQ(gWeatherMan.Script()[1].conditions, 0.85f);

  // "VESTRA" in any case moves the first two practices a day earlier.
  SetTrackKey("TrackName", "New Vestra Park");
  TwoPoints();
  EXPECT_EQ(Written(), kVestraFile);
}

TEST_F(WeatherFileTest, WriteFailureChangesNothing) {
  // A folder where the file should be: the rename over it fails.
  ASSERT_TRUE(std::filesystem::create_directories(dir_.Join("Log/weather.txt")));
  TwoPoints();
  gWeatherMan.cloudiness = 0.25f;
  gTrace.ReadCommandLine("trace=1", (dir_.path() + "/").c_str());
  EXPECT_FALSE(gWeatherMan.WriteFile("Log/weather.txt"));
  // A file where its folder should be: it cannot be opened.
  ASSERT_TRUE(swtest::WriteFile(dir_.Join("plain"), "x"));
  EXPECT_FALSE(gWeatherMan.WriteFile("plain/weather.txt"));
  gTrace.Close();
  std::string log;
  swtest::ReadFile(dir_.Join("trace.txt"), log);
  EXPECT_NE(log.find("Could not write to file Log/weather.txt"), std::string::npos) << log;
  EXPECT_NE(log.find("Could not write to file plain/weather.txt"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Join("Log/weather.txt")));
  EXPECT_EQ(LogEntries(), 1);
  EXPECT_EQ(gWeatherMan.Script().size(), 2u);
  EXPECT_EQ(gWeatherMan.cloudiness, 0.25f);
}

// "Weather" 0 generates and writes at Init; the session then runs the file's block.
TEST_F(WeatherFileTest, InitGeneratesTheFile) {
  const struct {
    int weather;
    bool written;
  } kCases[] = {{2, false}, {1, false}, {0, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.weather);
    Setting(c.weather, 68);
    SeedTables(5);
    gWeatherMan.Init();
    EXPECT_EQ(std::filesystem::exists(dir_.Join("Log/weather.txt")), c.written);
  }
  gGame.sessionType = kSessionRace;
  gWeatherMan.Restart();
  // Seventy-odd points over five days; the race's block holds those of its 150 minutes.
  EXPECT_GT(gWeatherMan.Script().size(), 5u);
  EXPECT_LT(gWeatherMan.Script().back().time_s, 150.0f * 60.0f);
}

// Ovals never rain, whatever the climate; nothing rests between 0.6 and 0.65; the
// points follow at day and night intervals and the first past the end closes.
TEST_F(WeatherFileTest, GeneratedScripts) {
  const struct {
    const char* type;
    const char* rain;
    bool road;
  } kTracks[] = {{"Oval", "1", false}, {"Short Track", "0", false}, {"Road Course", "0.8", true}};
  for (const auto& t : kTracks) {
    SCOPED_TRACE(t.type);
    gGameDatabase.Clear();
    SetTrackKey("Track Type", t.type);
    SetTrackKey("Average Rain", t.rain);
    bool rained = false;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
      SeedTables(seed);
      gWeatherMan.Generate(0.0f, 432000.0f);
      const auto& s = gWeatherMan.Script();
      ASSERT_GT(s.size(), 2u);
      ASSERT_GT(s.back().time_s, 432000.0f);
      ASSERT_LE(s[s.size() - 2].time_s, 432000.0f);
      for (size_t i = 0; i < s.size(); ++i) {
        const float c = s[i].conditions;
        rained = rained || c > 0.7f;
        EXPECT_FALSE(c > 0.6f && c < 0.65f) << c;
        if (!t.road) {
          ASSERT_GE(c, 0.40200004f);
          ASSERT_LE(c, 0.699f);
        }
        if (i == 0) continue;
        const float day = std::fmod(s[i - 1].time_s, 86400.0f);
        const float gap = s[i].time_s - s[i - 1].time_s;
        const bool daytime = day >= 28800.0f && day <= 57600.0f;
        EXPECT_GE(gap, daytime ? 119.9f : 299.9f) << i;
        EXPECT_LE(gap, daytime ? 680.1f : 2100.1f) << i;
      }
    }
    EXPECT_EQ(rained, t.road);
  }
}

// ---- The sky ----

TEST(WeatherSkyTest, LayerTextures) {
  const struct {
    const char* map;
    const char* a;
    const char* d;
  } kCases[] = {{"CLOUDS03B.TGA", "CLOUDS03A.TGA", "CLOUDS03D.TGA"},
                {"CLOUDR07", "CLOUDR07A.TGA", "CLOUDR07D.TGA"},
                {"CLOUDSX.BMP", "CLOUDSXA.BMP", "CLOUDSXD.BMP"},
                {"CLOUDSD", "CLOUDSA.TGA", "CLOUDSD.TGA"}};
  for (const auto& c : kCases) {
    char out[4][WeatherSky::kMapChars + 4];
    WeatherSky::LayerTextures(c.map, out);
    EXPECT_STREQ(out[0], c.a) << c.map;
    EXPECT_STREQ(out[3], c.d) << c.map;
  }
}

class WeatherSkyFixture : public WeatherTest {
 protected:
  void SetUp() override {
    WeatherTest::SetUp();
    Setting(2, 68);
    scene_ = std::make_unique<VornScene>();
    for (const char* name : {"SKYBOXI", "CLOUDS", "CLOUDSNY", "CLOUDSNY2", "CLOUDRNY", "GRANDSTAND"}) {
      auto* i = new VornInstance();
      i->SetName(name);
      scene_->AppendLoose(i);
    }
    SetCurrentScene(scene_.get());
  }
  void TearDown() override {
    SetCurrentScene(nullptr);
    gWeatherMan.Post();
    scene_.reset();
    WeatherTest::TearDown();
  }
  // LOGOMAP.MAS in the season's tracks' COMMON folder.
  void WriteMaps(const std::vector<std::string>& names) {
    std::vector<MasWriteEntry> entries;
    for (const auto& n : names) entries.push_back({n, {1, 2, 3}, false});
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(BuildMasArchive(entries, 0, bytes, nullptr));
    std::filesystem::create_directories(dir_.Join("Season04/Tracks/COMMON"));
    ASSERT_TRUE(swtest::WriteFile(dir_.Join("Season04/Tracks/COMMON/LOGOMAP.MAS"), std::string(bytes.begin(), bytes.end())));
  }
  // The cloud-map messages posted by the authority's first updates.
  static std::vector<std::string> PostedMaps() {
    for (int f = 0; f < 30; ++f) {
      gVidMan.raceClock += 0.1;
      gWeatherMan.Update();
    }
    std::vector<std::string> out;
    EventMessage m;
    gOutgoingQueue.Rewind();
    while (gOutgoingQueue.Peek(&m))
      if (m.Category() == 2 && m.Subtype() == 5) {
        EXPECT_EQ(m.Slot(), 63);
        EXPECT_EQ(m.Delivery(), event::kGuaranteed);
        out.emplace_back(reinterpret_cast<const char*>(m.payload), static_cast<size_t>(m.Length()));
      }
    gOutgoingQueue.Discard();
    return out;
  }
  std::unique_ptr<VornScene> scene_;
};

TEST_F(WeatherSkyFixture, CloudMapsByRaceDay) {
  WriteMaps({"CLOUDS03B.TGA", "LOGO.TGA", "CLOUDR01.TGA", "CLOUDS..X.TGA"});
  gWeatherMan.Init();
  const WeatherSky& sky = gWeatherMan.sky;
  EXPECT_NE(sky.skybox, nullptr);
  EXPECT_NE(sky.clouds, nullptr);
  EXPECT_NE(sky.sunnyCloud, nullptr);
  EXPECT_NE(sky.rainyCloud, nullptr);
  EXPECT_EQ(sky.sunnyLayerCount, 2);
  EXPECT_EQ(sky.rainyLayerCount, 1);

  gWeatherMan.Restart();
  EXPECT_STREQ(sky.sunnyMap, "CLOUDS03B.TGA");
  EXPECT_STREQ(sky.rainyMap, "CLOUDR01.TGA");
  EXPECT_STREQ(sky.appliedSunny, "CLOUDS03B.TGA");
  // Posted once, at the session's first update.
  EXPECT_EQ(PostedMaps(), std::vector<std::string>{std::string("CLOUDS03B.TGA\0CLOUDR01.TGA\0", 27)});
  EXPECT_TRUE(PostedMaps().empty());

  // Other maps in the archive: the same day keeps its maps, the next day picks.
  WriteMaps({"CLOUDS09.TGA", "CLOUDR09"});
  gWeatherMan.Restart();
  EXPECT_STREQ(sky.sunnyMap, "CLOUDS03B.TGA");
  EXPECT_EQ(PostedMaps().size(), 1u);
  std::strcpy(gSteward.day, "Thursday");
  gWeatherMan.Restart();
  EXPECT_STREQ(sky.sunnyMap, "CLOUDS09.TGA");
  EXPECT_STREQ(sky.rainyMap, "CLOUDR09");
}

// Without the archive, or without a sky, nothing is picked or posted.
TEST_F(WeatherSkyFixture, NoArchiveOrNoSky) {
  gWeatherMan.Init();
  gWeatherMan.Restart();
  EXPECT_STREQ(gWeatherMan.sky.sunnyMap, "");
  EXPECT_TRUE(PostedMaps().empty());

  WriteMaps({"CLOUDS03B.TGA", "CLOUDR01.TGA"});
  VornScene bare;
  SetCurrentScene(&bare);
  gWeatherMan.Init();
  gWeatherMan.Restart();
  EXPECT_FALSE(gWeatherMan.sky.HasSky());
  EXPECT_STREQ(gWeatherMan.sky.sunnyMap, "");
  EXPECT_TRUE(PostedMaps().empty());
  SetCurrentScene(nullptr);
}

// A client applies received maps for its session at once, another session's at
// that session's start; the authority ignores them.
TEST_F(WeatherSkyFixture, ReceivedCloudMaps) {
  gGame.controlFlags = 0;
  gGame.sessionType = kSessionPractice1;
  gWeatherMan.Init();
  auto maps = [](int session, const std::string& bytes) {
    EventMessage m;
    const int keep = gGame.sessionType;
    gGame.sessionType = session;
    EXPECT_TRUE(m.EncodeHeader(2, 5, static_cast<int>(bytes.size()), 63, 0, event::kGuaranteed));
    gGame.sessionType = keep;
    std::memcpy(m.payload, bytes.data(), bytes.size());
    return m;
  };
  const std::string kA("CLOUDS1\0CLOUDR1\0", 16), kB("CLOUDS2\0CLOUDR2\0", 16);
  const WeatherSky& sky = gWeatherMan.sky;
  EXPECT_TRUE(gWeatherMan.ApplyCloudMessage(maps(kSessionPractice1, kA)));
  EXPECT_STREQ(sky.appliedSunny, "CLOUDS1");
  EXPECT_EQ(sky.pendingSession, -1);
  // Qualifying's maps wait for qualifying.
  EXPECT_TRUE(gWeatherMan.ApplyCloudMessage(maps(kSessionQualify, kB)));
  EXPECT_STREQ(sky.appliedSunny, "CLOUDS1");
  EXPECT_EQ(sky.pendingSession, kSessionQualify);
  gWeatherMan.Restart();  // practice 1 again
  EXPECT_STREQ(sky.appliedSunny, "CLOUDS1");
  // The same names again only move the pending session.
  EXPECT_TRUE(gWeatherMan.ApplyCloudMessage(maps(kSessionRace, kB)));
  EXPECT_EQ(sky.pendingSession, kSessionRace);
  gGame.sessionType = kSessionQualify;
  gWeatherMan.Restart();
  EXPECT_STREQ(sky.appliedSunny, "CLOUDS1");
  gGame.sessionType = kSessionRace;
  gWeatherMan.Restart();
  EXPECT_STREQ(sky.appliedSunny, "CLOUDS2");
  EXPECT_STREQ(sky.appliedRainy, "CLOUDR2");
  EXPECT_EQ(sky.pendingSession, -1);
  // Malformed, and on the authority: ignored.
  EXPECT_FALSE(gWeatherMan.ApplyCloudMessage(maps(kSessionRace, std::string("A/B\0R\0", 6))));
  gGame.controlFlags = 3;
  EXPECT_FALSE(gWeatherMan.ApplyCloudMessage(maps(kSessionRace, kA)));
  EXPECT_STREQ(sky.appliedSunny, "CLOUDS2");
}


// The drawn sky: meshes on the cloud layers, one surface each, with its material.
class DrawnSkyFixture : public WeatherSkyFixture {
 protected:
  void SetUp() override {
    WeatherSkyFixture::SetUp();
    VornMaterialLib* lib = scene_->GetMaterialLib();
    lib->CreateMaterial("CLOUDSNY", 0, 0, nullptr, nullptr, &sunny_);
    lib->CreateMaterial("CLOUDRNY", 0, 0, nullptr, nullptr, &rainy_);
    ASSERT_NE(sunny_, nullptr);
    ASSERT_NE(rainy_, nullptr);
    // CLOUDSNY spans heights 100..200: the rainy layers' range.
    AddMesh("CLOUDSNY", sunny_, {100, 200});
    AddMesh("CLOUDSNY2", sunny_, {150});
    AddMesh("CLOUDRNY", rainy_, {100, 150, 200});
    gCameraManager.mainView = &view_;
    gPlayerFile.skyboxPositioning.value = 1.0f;
    gPlayerFile.cloudBlend.value = 0;
  }
  void TearDown() override {
    gCameraManager.mainView = nullptr;
    WeatherSkyFixture::TearDown();
  }
  void AddMesh(const char* instance, VornMaterial* material, const std::vector<float>& heights) {
    VornInstance* i = scene_->FindInstance(instance, nullptr);
    ASSERT_NE(i, nullptr);
    auto* m = new VornMesh();
    m->surfaces.resize(1);
    VornSurface& s = m->surfaces[0];
    s.material = material;
    ++material->bound_surfaces;
    s.vertex_count = static_cast<int>(heights.size());
    s.vertices.assign(heights.size() * static_cast<size_t>(m->VertexBytes()), 0);
    for (int k = 0; k < s.vertex_count; ++k) {
      VornVertexRef v = m->Vertex(0, k);
      v.SetPosition({10.0f, heights[static_cast<size_t>(k)], -5.0f});
      v.SetColour(0x11223344u);
      v.SetUv(0, 0.25f, 0.5f);
    }
    m->next = i->meshes;
    i->meshes = m;
  }
  static std::vector<uint32_t> Alphas(const char* instance) {
    std::vector<uint32_t> out;
    const VornMesh* m = CurrentScene()->FindInstance(instance, nullptr)->meshes;
    for (int k = 0; k < m->surfaces[0].vertex_count; ++k) {
      const uint32_t c = m->Vertex(0, k).Colour();
      EXPECT_EQ(c & 0xFFFFFFu, 0x223344u) << instance;  // the colour is kept
      out.push_back(c >> 24);
    }
    return out;
  }
  static void Uv(const char* instance, float* u, float* v) {
    CurrentScene()->FindInstance(instance, nullptr)->meshes->Vertex(0, 0).Uv(0, *u, *v);
  }
  VornView view_;
  VornMaterial* sunny_ = nullptr;
  VornMaterial* rainy_ = nullptr;
};

// The layers' alpha by the displayed cloudiness: the sunny layers fade out above
// half cloud, the rainy ones roll in from the bottom of the range ("Cloud Blend"
// makes the ramp twice as steep).
// Every machine, one row per frame of a client: the sun's brightness from the
// displayed cloud and the rain, a flash only with "Special FX" above 1, set on the
// scene's main light (its diffuse scale) only past a change of 0.018.
TEST_F(WeatherSkyFixture, SunBrightness) {
  gGame.controlFlags = 0;
  VornLight* sun = nullptr;
  ASSERT_EQ(scene_->CreateLight(&sun, "SUN", VornLight::kDirectional), 0);
  ASSERT_NE(sun, nullptr);
  ASSERT_EQ(scene_->GetLight(0), sun);
  gWeatherMan.Init();
  const struct {
    const char* name;
    float cloud, rain, flash;
    int32_t fx;
    float intensity;
  } kRows[] = {
      {"clear: unchanged from 1", 0, 0, 0, 1, 1.0f},
      {"a change of 0.015 is kept", 0.03f, 0, 0, 1, 1.0f},
      {"half cloud", 0.5f, 0, 0, 1, 0.75f},
      {"nearly full cloud", 0.99f, 0, 0, 1, 0.505f},
      {"full cloud, dry: a change of 0.005 is kept", 1, 0, 0, 1, 0.505f},
      {"full cloud, rain 0.45", 1, 0.45f, 0, 1, 0.275f},
      {"a flash without the effects", 1, 0.45f, 0.8f, 1, 0.275f},
      {"a flash with them", 1, 0.45f, 0.8f, 2, 0.275f + 0.725f * 0.8f},
      {"the flash is spent", 1, 0.45f, 0, 2, 0.275f},
      {"monsoon", 1, 1, 0, 2, 0.0f},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    gWeatherMan.cloudiness = r.cloud;
    gWeatherMan.rain = r.rain;
    gWeatherMan.lightningFlash = r.flash;
    gPlayerFile.specialFx.value = r.fx;
    gWeatherMan.Update();
    float got = -1.0f;
    sun->GetIntensity(2, &got);
    EXPECT_NEAR(got, r.intensity, 1e-5f);
    EXPECT_EQ(gWeatherMan.lightningFlash, 0.0f);
  }
}

// Every machine: the fog closes in from the track scene's own, read at Init,
// towards 5..150 m, density 0.01 and grey 0.5 by the wet air; its grey also by
// the displayed cloud. Restart sets the scene's own fog mode again.
TEST_F(WeatherSkyFixture, FogFollowsWetnessRainAndCloud) {
  gGame.controlFlags = 0;
  scene_->SetFogColour(153, 153, 153);
  scene_->SetFogRange(100.0f, 1000.0f);
  scene_->SetFogDensity(0.0f);
  scene_->SetFogMode(0x20000);
  gWeatherMan.Init();
  scene_->SetFogMode(0);
  gWeatherMan.Restart();
  EXPECT_EQ(scene_->fog_mode, 0x20000u);
  const struct {
    const char* name;
    float line, off, rain, cloud;
    float start, end, density;
    int grey;
  } kRows[] = {
      {"dry and clear: the track's own", 0, 0, 0, 0, 100, 1000, 0, 153},
      {"wet 0.45 and rain 0.45 under full cloud", 0.45f, 0.45f, 0.45f, 1, 57.25f, 617.5f, 0.0045f, 128},
      {"wet 0.45, dry air, half cloud", 0.45f, 0.45f, 0, 0.5f, 78.625f, 808.75f, 0.00225f, 140},
      {"monsoon", 1, 1, 1, 1, 5, 150, 0.01f, 128},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    gWeatherMan.onPathWetness = r.line;
    gWeatherMan.offPathWetness = r.off;
    gWeatherMan.rain = r.rain;
    gWeatherMan.cloudiness = r.cloud;
    gWeatherMan.displayedCloudiness = r.cloud;
    gWeatherMan.updateTimer_s = 0.0f;
    gWeatherMan.Update();
    float start = 0, end = 0;
    scene_->GetFogRange(&start, &end);
    EXPECT_NEAR(start, r.start, 1e-3f);
    EXPECT_NEAR(end, r.end, 1e-3f);
    EXPECT_NEAR(scene_->GetFogDensity(), r.density, 1e-6f);
    int c[3] = {};
    scene_->GetFogColour(&c[0], &c[1], &c[2]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c[k], r.grey) << k;
  }
}

TEST_F(DrawnSkyFixture, LayerAlphaByCloudiness) {
  gWeatherMan.Init();
  EXPECT_EQ(gWeatherMan.sky.rainyLow, 100.0f);
  EXPECT_EQ(gWeatherMan.sky.rainyHigh, 200.0f);
  const struct {
    float cloudiness;
    uint8_t blend;
    uint32_t sunny;
    std::vector<uint32_t> rainy;  // at heights 100, 150, 200
  } kCases[] = {
      {0.0f, 0, 254, {0, 0, 0}},         {0.25f, 0, 254, {127, 0, 0}},    {0.5f, 0, 254, {254, 127, 0}},
      {0.6f, 0, 203, {254, 178, 51}},    {0.75f, 0, 127, {254, 254, 127}}, {1.0f, 0, 0, {254, 254, 254}},
      {0.25f, 1, 254, {191, 0, 0}},      {0.75f, 1, 127, {254, 254, 64}},
  };
  for (const auto& c : kCases) {
    gPlayerFile.cloudBlend.value = c.blend;
    gWeatherMan.displayedCloudiness = c.cloudiness;
    gWeatherMan.DrawSky();
    EXPECT_EQ(Alphas("CLOUDSNY"), std::vector<uint32_t>(2, c.sunny)) << c.cloudiness;
    EXPECT_EQ(Alphas("CLOUDSNY2"), std::vector<uint32_t>(1, c.sunny)) << c.cloudiness;
    EXPECT_EQ(Alphas("CLOUDRNY"), c.rainy) << c.cloudiness << " blend " << int{c.blend};
  }
}

// The front end's 3-D views draw the sky whenever they paint, also between events:
// after Post the freed track scene is never touched (ASan sees a stale layer).
TEST_F(DrawnSkyFixture, NothingIsDrawnAfterPost) {
  gWeatherMan.Init();
  gVidMan.frameTime = 0.5;
  gWeatherMan.displayedCloudiness = 0.25f;
  gWeatherMan.DrawSky();
  ASSERT_EQ(Alphas("CLOUDSNY"), std::vector<uint32_t>(2, 254u));
  gWeatherMan.Post();
  SetCurrentScene(nullptr);
  scene_.reset();
  gWeatherMan.displayedCloudiness = 0.75f;
  gWeatherMan.DrawSky();
  EXPECT_EQ(gWeatherMan.sky.skybox, nullptr);
}

// The skybox follows the view, nearer by "Skybox Positioning"; the cloud maps
// scroll by rate x frame time, each material on its own surfaces, whole repeats
// dropped.
TEST_F(DrawnSkyFixture, SkyboxAndScrolling) {
  gWeatherMan.Init();
  WeatherSky& sky = gWeatherMan.sky;
  gVidMan.frameTime = 0.0;
  const struct {
    float positioning;
    VornVec3 view;
    VornVec3 skybox;
  } kPlaces[] = {{1.0f, {100, 20, -300}, {100, 20, -300}},
                 {0.5f, {100, 20, -300}, {50, 10, -150}},
                 {0.0f, {100, 20, -300}, {0, 0, 0}}};
  for (const auto& p : kPlaces) {
    gPlayerFile.skyboxPositioning.value = p.positioning;
    view_.position = p.view;
    gWeatherMan.DrawSky();
    float x, y, z;
    sky.skybox->GetPosition(&x, &y, &z);
    EXPECT_FLOAT_EQ(x, p.skybox.x) << p.positioning;
    EXPECT_FLOAT_EQ(y, p.skybox.y) << p.positioning;
    EXPECT_FLOAT_EQ(z, p.skybox.z) << p.positioning;
  }

  sky.scrollRate[0][0] = 0.01f;
  sky.scrollRate[0][1] = 0.004f;
  sky.scrollRate[1][0] = 0.002f;
  sky.scrollRate[1][1] = 0.008f;
  const struct {
    float dt;
    float sunny[2];  // the sunny and rainy surfaces' first coordinates after the frame
    float rainy[2];
  } kFrames[] = {{0.0f, {0.25f, 0.5f}, {0.25f, 0.5f}},
                 {0.5f, {0.255f, 0.502f}, {0.251f, 0.504f}},
                 {25.0f, {0.505f, 0.602f}, {0.301f, 0.704f}},
                 // The sunny u shift reaches 1.055 in all: the whole repeat is dropped.
                 {80.0f, {0.305f, 0.922f}, {0.461f, 1.344f}}};
  for (const auto& f : kFrames) {
    gVidMan.frameTime = f.dt;
    gWeatherMan.DrawSky();
    float u, v;
    for (const char* layer : {"CLOUDSNY", "CLOUDSNY2"}) {
      Uv(layer, &u, &v);
      EXPECT_NEAR(u, f.sunny[0], 1e-5f) << layer << " dt " << f.dt;
      EXPECT_NEAR(v, f.sunny[1], 1e-5f) << layer << " dt " << f.dt;
    }
    Uv("CLOUDRNY", &u, &v);
    EXPECT_NEAR(u, f.rainy[0], 1e-5f) << "dt " << f.dt;
    EXPECT_NEAR(v, f.rainy[1], 1e-5f) << "dt " << f.dt;
  }
}

}  // namespace
