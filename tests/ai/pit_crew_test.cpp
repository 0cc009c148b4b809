// The crew's timing with no crew loaded, as on the server: each service's real
// length by track type and pit side, one random extra per service setting.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/ai_db.h"
#include "ai/pit_crew.h"
#include "ai/track_info.h"
#include "common/random.h"
#include "shell/game.h"
#include "tests/support/reset_managers.h"

namespace {

class PitCrewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gGame.sessionType = 7;
    Fill(0.0f);
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  // Every signed entry r (the uniform table holds 0.9 to show which one is read).
  static void Fill(float r) {
    std::vector<float> u(Random::kTableSize, 0.9f), s(Random::kTableSize, r);
    Random::FillTablesForTest(u.data(), s.data());
  }
  static void Track(bool superspeedway, bool left) {
    gTrackInfo.trackType = superspeedway ? TrackInfo::kSuperspeedway : TrackInfo::kSpeedway;
    gAIDatabase.leftHandedPits = left;
  }
};

TEST_F(PitCrewTest, RealLengthsByServiceTrackAndPitSide) {
  // d for services 0..13: {superspeedway left, superspeedway right, other left, other right}.
  const float d[14][4] = {
      {0, 0, 0, 0},           {3, 3, 3, 3},           {6, 6, 7, 7},           {8, 8, 10.5f, 10.5f},
      {10.5f, 10.5f, 14, 14}, {9, 9.5f, 9, 9.5f},     {9, 9.5f, 9, 9.5f},     {10, 10.5f, 13.5f, 14},
      {9.5f, 9, 9.5f, 9},     {9.5f, 9, 9.5f, 9},     {10.5f, 10, 14, 13.5f}, {14.1f, 14.1f, 14.1f, 14.1f},
      {14.1f, 14.1f, 14.1f, 14.1f}, {14.1f, 14.1f, 14.1f, 14.1f}};
  for (int s = 0; s < 14; ++s) {
    for (int k = 0; k < 4; ++k) {
      const bool ss = k < 2, left = k % 2 == 0;
      EXPECT_EQ(PitCrew::RealLength(s, ss, left), d[s][k]) << s << " " << k;
      // r = 0: f = 0.35, extra = 0.07 d.
      Track(ss, left);
      gPitCrew.Clear();
      Fill(0.0f);
      const float expect = d[s][k] + 0.35f * d[s][k] * 0.2f;
      EXPECT_FLOAT_EQ(gPitCrew.ServiceLength(s), expect) << s << " " << k;
      if (s == 0) EXPECT_TRUE(std::isinf(gPitCrew.ServiceRate(s)));
      else EXPECT_FLOAT_EQ(gPitCrew.ServiceRate(s), 10.0f / expect) << s << " " << k;
    }
  }
  EXPECT_EQ(gPitCrew.ServiceRate(14), 1.0f);
  EXPECT_EQ(gPitCrew.ServiceRate(-1), 1.0f);
}

TEST_F(PitCrewTest, ServiceTwelveWithTheLargestDraw) {
  Track(false, true);
  Fill(1.0f);
  EXPECT_NEAR(gPitCrew.ServiceLength(12), 16.497f, 1e-5f);
  EXPECT_NEAR(gPitCrew.extraTime, 2.397f, 1e-5f);
  EXPECT_FLOAT_EQ(gPitCrew.ServiceRate(12), 10.0f / 16.497f);
  // A negative draw gives a smaller extra, never below 0.
  gPitCrew.Clear();
  Fill(-1.0f);
  EXPECT_GE(gPitCrew.ServiceLength(12), 14.1f);
  EXPECT_NEAR(gPitCrew.extraTime, 0.0f, 1e-6f);
  gPitCrew.Clear();
  Fill(-1.0f);
  EXPECT_NEAR(gPitCrew.ServiceLength(12), 14.1f + 0.0f * 14.1f, 1e-5f);
}

TEST_F(PitCrewTest, OneDrawLastsUntilClearHideOrANewServiceInARace) {
  Track(false, false);
  std::vector<float> u(Random::kTableSize, 0.0f), s(Random::kTableSize);
  for (int i = 0; i < Random::kTableSize; ++i) s[i] = i % 2 ? 1.0f : 0.0f;  // 0, 1, 0, 1 ...
  Random::FillTablesForTest(u.data(), s.data());
  const float first = gPitCrew.ServiceLength(11);  // draws 0
  EXPECT_FLOAT_EQ(first, 14.1f * 1.07f);
  EXPECT_FLOAT_EQ(gPitCrew.ServiceLength(11), first);
  EXPECT_FLOAT_EQ(gPitCrew.ServiceRate(11), 10.0f / first);
  gPitCrew.HideService();
  EXPECT_FLOAT_EQ(gPitCrew.ServiceLength(11), 14.1f * 1.17f);  // draws 1
  gPitCrew.Clear();
  EXPECT_FLOAT_EQ(gPitCrew.ServiceLength(11), 14.1f * 1.07f);  // draws 0
  gPitCrew.SetService(12);
  EXPECT_FLOAT_EQ(gPitCrew.ServiceLength(11), 14.1f * 1.17f);
  // Outside a race the service is hidden: that clears the extra too.
  gGame.sessionType = 3;
  gPitCrew.SetService(11);
  EXPECT_EQ(gPitCrew.currentService, -1);
  EXPECT_EQ(gPitCrew.extraTime, 0.0f);
}

TEST_F(PitCrewTest, ClearsValues) {
  gPitCrew.scriptTimes[3] = 0.0f;
  gPitCrew.extraTime = 4.0f;
  gPitCrew.currentService = 5;
  EXPECT_EQ(gPitCrew.ServiceLength(3), 0.0f);  // script time 0: rate 0, length the script time
  gPitCrew.Clear();
  for (float t : gPitCrew.scriptTimes) EXPECT_EQ(t, 10.0f);
  EXPECT_EQ(gPitCrew.extraTime, 0.0f);
  EXPECT_EQ(gPitCrew.currentService, -1);
  EXPECT_EQ(gPitCrew.flags, 0);
}

}  // namespace
