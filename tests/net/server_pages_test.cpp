/*
 * Checks how stored server settings become slider and edit values. The tests fill the stored
 * fields or pick a connection type, run the setup call, then read the controls. Setup can also
 * write back: the player limit replaces the stored maximum.
 */
#include "net/server_pages.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// e = floor(sqrt(0.1 / b * u)); the limit m and the slider position min(e, m), at least 2.
TEST(ServerPages, PlayersSlider) {
  const struct {
    const char* name;
    // With DSFM 9183 the limit is 47, but the slider still follows e: min(3, 47) = 3.
    int32_t upload, dsfm, e, m, slider;
  } kCases[] = {
      {"56K modem, DSFM 0", 22, 0, 3, 3, 3},
      {"256 kbit, DSFM 0", 256, 0, 11, 11, 11},
      {"256 kbit, DSFM 1", 256, 1, 12, 12, 12},
      {"LAN, DSFM 0: at most 16", 10000, 0, 70, 16, 16},
      {"LAN, DSFM 1: at most 47", 10000, 1, 80, 47, 47},
      {"DSFM 9183: always 47", 22, 9183, 3, 47, 3},
      {"tiny upload: at least 2", 1, 0, 0, 2, 2},
      {"negative upload from a file", -50, 0, 0, 2, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // No row expects -1, so an e left unwritten fails.
    int32_t e = -1;
    EXPECT_EQ(PlayersLimit(c.upload, c.dsfm, e), c.m);
    EXPECT_EQ(e, c.e);
    ServerPages p;
    p.stored.uploadSpeed_kbps = c.upload;
    p.stored.dsfm = c.dsfm;
    // 30 matches no row's limit, so leaving it unchanged fails.
    p.stored.maxPlayers = 30;
    p.SetupPlayersSlider();
    EXPECT_EQ(p.stored.maxPlayers, c.m);  // the stored value becomes the limit
    EXPECT_EQ(p.playersLimit, c.m);
    EXPECT_EQ(p.playersSlider, c.slider);
  }
}

TEST(ServerPages, ConnectionTypeSetsTheUploadAndTheSliders) {
  ServerPages p;
  p.SetConnectionType(4);
  EXPECT_EQ(p.stored.uploadSpeed_kbps, 10000);
  EXPECT_EQ(p.uploadSlider, 10000);
  EXPECT_EQ(p.playersLimit, 16);
  // Reusing the page shows the sliders also come back down.
  p.SetConnectionType(0);
  EXPECT_EQ(p.stored.uploadSpeed_kbps, 22);
  EXPECT_EQ(p.playersSlider, 3);
  p.SetConnectionType(5);
  EXPECT_EQ(p.stored.uploadSpeed_kbps, 102);
}

TEST(ServerPages, OptionControlsFromStoredValues) {
  ServerPages p;
  std::snprintf(p.stored.raceName, sizeof p.stored.raceName, "%s", "A race name longer than the edit allows");
  p.stored.raceLength = 0.256f;
  p.stored.damageMultiplier = 150;
  p.FillOptionControls();
  // The edit keeps the first 23 characters.
  EXPECT_EQ(p.raceNameEdit, "A race name longer than");
  // Hundredths, rounded: 25.6 gives 26.
  EXPECT_EQ(p.raceLengthSlider, 26);
  EXPECT_EQ(p.damageSlider, 100);
  p.stored.raceLength = 0.001f;
  p.FillOptionControls();
  // 0.1 would round to 0; the slider stops at 3.
  EXPECT_EQ(p.raceLengthSlider, 3);
  // NaN compares false with everything, so range checks alone may miss it; 10 is the fallback.
  p.stored.raceLength = std::numeric_limits<float>::quiet_NaN();
  p.FillOptionControls();
  EXPECT_EQ(p.raceLengthSlider, 10);
}

}  // namespace
