// Track information: the type from the event's "Track Type", the segments from
// their fractions, the wrap of lap distances and the pit entry.
#include <cmath>
#include <limits>

#include "common/key_tree.h"
#include "shell/scene_list.h"
#include "tests/ai/aidb_fixture.h"

using aitest::AIDbTest;
using aitest::Wp;

namespace {

// Checks what gTrackInfo holds after Read() for small events made up on the spot. Event() writes
// the keys to a database file, loads it and names the current scene after its block. A test then
// supplies the lap length, through gAIDatabase or a loaded waypoint file, and calls Read(). That
// order matters, because Read() scales fractions by the lap length into metres. All of this state
// is global, so a changed input shows up only after another Read().
void Event(const std::string& dir, const std::string& keys) {
  ASSERT_TRUE(swtest::WriteFile(dir + "/Ev.gdb", "Ev\n{\n" + keys + "}\n"));
  // Drops the keys of the previous case, so a row with no keys really tests the defaults.
  gGameDatabase.ResetForTest();
  ASSERT_TRUE(LoadSeasonRaceFile("Ev.scn"));
  std::snprintf(gSceneList.currentName, sizeof gSceneList.currentName, "%s", "Ev");
}

}  // namespace

TEST_F(AIDbTest, TrackTypeAndSegments) {
  const struct {
    const char* name;
    std::string keys;
    float lap;
    int32_t type;
    // Expected start of segment 0 in metres: 0.2 of a 1000 m lap gives 200, and -1 means the
    // segments are off.
    float start0;
  } kCases[] = {
      {"superspeedway in any case", "Track Type = SUPERSPEEDWAY\n", 1000, 1, 125},
      {"missing type", "", 1000, 0, 125},
      {"unknown type", "Track Type = Oval\n", 1000, 0, 125},
      {"short track", "Track Type = short track\n", 1000, 2, 125},
      {"a fraction key", "Turn 1 = 0.2\n", 1000, 0, 200},
      {"a negative fraction disables all", "Turn 3 = -0.1\n", 1000, 0, -1},
      {"no lap length", "", 0, 0, -1},
      {"road course", "Track Type = Road Course\n", 1000, 3, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Event(dir.path(), c.keys);
    gAIDatabase.lapLength = c.lap;
    gTrackInfo.Read();
    EXPECT_EQ(gTrackInfo.trackType, c.type);
    EXPECT_FLOAT_EQ(gTrackInfo.segmentStart_m[0], c.start0);
    // One bad input switches off all six segments, not just its own, so both bounds of each are
    // checked.
    if (c.start0 < 0)
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(gTrackInfo.segmentStart_m[i], -1.0f);
        EXPECT_EQ(gTrackInfo.segmentEnd_m[i], -1.0f);
      }
  }
}

TEST_F(AIDbTest, SegmentAtAndFraction) {
  Event(dir.path(), "");
  gAIDatabase.lapLength = 1000;
  gTrackInfo.Read();
  EXPECT_FLOAT_EQ(gTrackInfo.segmentEnd_m[5], 125.0f);
  const struct {
    float d;
    // A start belongs to its segment and an end to the next. Segment 5 runs from 875 over the line
    // to 125, so -100 wraps to 900 and lands in it.
    int32_t segment;
  } kAt[] = {{100, 5}, {125, 0}, {874.9f, 4}, {875, 5}, {1000, 5}, {-100, 5}, {2250, 1}, {-1250, 4}};
  for (const auto& c : kAt) EXPECT_EQ(gTrackInfo.SegmentAt(c.d), c.segment) << c.d;
  const struct {
    float d, fraction;
    // Past the line the fraction keeps growing: 50 counts as 1050, and (1050 - 875) / 250 = 0.7.
    int32_t segment;
  } kFraction[] = {{500, 0.5f, 2}, {900, 0.1f, 5}, {50, 0.7f, 5}, {0, 0.5f, 5}};
  for (const auto& c : kFraction) {
    int32_t i = -9;
    EXPECT_NEAR(gTrackInfo.SegmentFraction(c.d, &i), c.fraction, 1e-6) << c.d;
    EXPECT_EQ(i, c.segment);
  }
  // Distances that no wrap brings onto the lap used to loop for ever.
  EXPECT_EQ(gTrackInfo.SegmentAt(std::numeric_limits<float>::infinity()), -1);
  EXPECT_EQ(gTrackInfo.SegmentAt(std::nanf("")), -1);
  EXPECT_EQ(gTrackInfo.SegmentFraction(-std::numeric_limits<float>::infinity(), nullptr), -1.0f);
  EXPECT_EQ(gTrackInfo.SegmentAt(3.0e38f), gTrackInfo.SegmentAt(std::fmod(3.0e38f, 1000.0f)));
  gTrackInfo.lapLength_m = 0;  // lap length changed under it
  EXPECT_EQ(gTrackInfo.SegmentAt(100), -1);

  Event(dir.path(), "Track Type = Road Course\n");
  gAIDatabase.lapLength = 1000;
  gTrackInfo.Read();
  for (float d : {0.0f, 500.0f, 999.0f}) {
    EXPECT_EQ(gTrackInfo.SegmentAt(d), -1);
    EXPECT_EQ(gTrackInfo.SegmentFraction(d, nullptr), -1.0f);
  }
}

TEST_F(AIDbTest, PitEntryIsTheFirstPitLaneWaypoint) {
  Event(dir.path(), "");
  AiwDescription d;
  d.lapLength = 1000;
  d.waypoints = {Wp(0, 0, 0, 3, 1, -1, 0), Wp(0, 0, 1, 0, 2, -1, 1), Wp(0, 0, 2, 1, 3, -1, 1),
                 Wp(0, 0, 3, 2, 0, -1, 0)};
  d.waypoints[1].lapDistance = 700;
  d.waypoints[2].lapDistance = 650;
  ASSERT_TRUE(Load(WriteAiw(d)));
  gTrackInfo.Read();
  EXPECT_FLOAT_EQ(gTrackInfo.pitEntry_m, 700.0f);  // index order, not distance
  EXPECT_FLOAT_EQ(gTrackInfo.lapLength_m, 1000.0f);
  // With no pit lane waypoint left, the entry must return to 0 instead of keeping 700.
  d.waypoints[1].branchId = d.waypoints[2].branchId = 0;
  ASSERT_TRUE(Load(WriteAiw(d)));
  gTrackInfo.Read();
  EXPECT_EQ(gTrackInfo.pitEntry_m, 0.0f);
}
