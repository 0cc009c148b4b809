// Reading the waypoint file: the format's rules as written (headers, blocks,
// global and waypoint keys), its corrections, malformed files refused whole,
// gzip and CRLF, Init's defaults and the strength multiplier.
#include <cfloat>
#include <functional>
#include <string>

#include "ai/steward.h"
#include "common/trace.h"
#include "shell/scene_list.h"
#include "tests/ai/aidb_fixture.h"

using aitest::AIDbTest;

namespace {

// Feeds short waypoint texts to the global AI database and checks what it holds afterwards. The
// fixture's Load writes the text into the scratch folder and reads it back through LoadFile, and
// the checks then look at gAIDatabase, here or through its pointers. The table tests reset the
// managers before each case, because that state is shared and would otherwise carry over. Accepted
// files, refused files, the trace lines of a refusal, packed and CRLF copies, and Init's own
// defaults are covered in turn.
const AIDatabase& Db() { return gAIDatabase; }

// Two closed records: the smallest graph most cases need.
const char* const kTwo =
    "number_waypoints=2\n"
    "wp_pos=(1,0,0)\nwp_ptrs=(1,1,-1)\n"
    "wp_pos=(2,0,0)\nwp_ptrs=(0,0,-1)\n";

}  // namespace

// Each row is one whole file plus the checks for it. The lambdas capture nothing and read the
// global database, so a row holds only until the next load. An ASSERT inside a lambda leaves just
// that lambda, which is enough to keep the indexing after it in range.
TEST_F(AIDbTest, ReadsTheFormatAsWritten) {
  const struct {
    const char* name;
    std::string text;
    // Must be set before the load, since the reader consults it: with the same text, mode 0 takes
    // wp_galpha (0.25) and mode 6 keeps wp_alpha (0.5).
    int32_t mode;  // game mode while reading
    std::function<void()> check;
  } kCases[] = {
      {"[FEATURES] opens no block", "[FEATURES]\nstartinggrid=60\n\n", 0,
       [] { EXPECT_EQ(Db().gridPlaces, 48); }},
      {"[Features] opens its block", "[Features]\nstartinggrid=60\n\n", 0,
       [] {
         EXPECT_EQ(Db().gridPlaces, 60);
         EXPECT_EQ(Db().gridSpots.size(), 60u);
         // The sum is 1 + pit lanes + grid places, here 1 + 1 + 60 = 62, so the stall paths move
         // when the grid grows.
         EXPECT_EQ(Db().firstStallPath, 1 + 1 + 60);
       }},
      {"a commented header opens its block", "[GRID] // grid\nGridIndex=3\nPos=(1,2,3)\nOri=(0,1.5,0)\n\n", 0,
       [] {
         EXPECT_EQ(Db().gridSpots[3].pos[1], 2.0f);
         EXPECT_EQ(Db().gridSpots[3].ori[1], 1.5f);
       }},
      {"an empty line ends the block",
       "[GRID]\nGridIndex=1\nPos=(1,0,0)\n\nGridIndex=2\nPos=(2,0,0)\n", 0,
       [] {
         EXPECT_EQ(Db().gridSpots[1].pos[0], 1.0f);
         // The empty line closed the block, so the second GridIndex and Pos belong to no block and
         // leave spot 2 unset.
         EXPECT_FALSE(Db().gridSpots[2].IsSet());
       }},
      {"a comment line does not end the block",
       "[PITS]\nTeamIndex=4\n// stall four\nPitPos=(4,0,1)\n\n", 0,
       [] { EXPECT_EQ(Db().pitSpots[4].pos[0], 4.0f); }},
      {"[Features] after [GRID] zero-fills the grid",
       "[GRID]\nGridIndex=1\nPos=(1,0,0)\n[Features]\npitspots=50\n\n", 0,
       [] {
         // The [Features] block names only pitspots, yet the grid spot read before it is gone. A
         // file therefore has to put [Features] ahead of the blocks that fill spots.
         EXPECT_FALSE(Db().gridSpots[1].IsSet());
         EXPECT_EQ(Db().pitSpots.size(), 50u);
       }},
      {"Features floors", "[Features]\nstartinggrid=30\npitspots=10\ngaragespots=0\npitlanes=2\n\n", 0,
       [] {
         // Values below the floor are raised: 30 to 48 grid places, 10 to 44 stalls, 0 to 1 garage
         // spot. The two pit lanes stand as written and move the first grid path to 1 + 2 = 3.
         EXPECT_EQ(Db().gridPlaces, 48);
         EXPECT_EQ(Db().pitSpotCount, 44);
         EXPECT_EQ(Db().garageSpots, 1);
         EXPECT_EQ(Db().pitLanes, 2);
         EXPECT_EQ(Db().firstGridPath, 3);
       }},
      {"Pos before GridIndex and after GridIndex 48 are ignored",
       "[GRID]\nPos=(9,9,9)\nGridIndex=48\nPos=(8,8,8)\nOri=(1,1,1)\nGridIndex=0\nOri=(0,2,0)\n\n", 0,
       [] {
         // The first Pos has no index yet, and index 48 is one past the last of 48 spots, so both
         // are dropped. GridIndex=0 makes the block usable again, which is why only the last Ori
         // arrives.
         EXPECT_EQ(Db().gridSpots[0].pos[0], 0.0f);
         EXPECT_EQ(Db().gridSpots[0].ori[1], 2.0f);
         for (size_t i = 1; i < Db().gridSpots.size(); ++i) EXPECT_FALSE(Db().gridSpots[i].IsSet());
       }},
      {"teleport and pit blocks fill their tables",
       "[TELEPORT]\nGridIndex=47\nPos=(4,7,0)\n\n[PITS]\nTeamIndex=43\nPitPos=(4,3,0)\nTeamIndex=44\nPitPos=(5,5,5)\n\n", 0,
       [] {
         // Indices 47 and 43 are the last valid ones of their tables. Grid spot 47 staying unset
         // shows that teleport spots, though also keyed by GridIndex, go to a table of their own.
         EXPECT_EQ(Db().teleportSpots[47].pos[1], 7.0f);
         EXPECT_FALSE(Db().gridSpots[47].IsSet());
         EXPECT_EQ(Db().pitSpots[43].pos[1], 3.0f);
       }},
      {"global keys: the first in the key order wins", "MidAdjust=1.1 WorstAdjust=0.9\nlap_length=5 sector_1_length=2\n",
       0,
       [] {
         // One line yields one key, chosen by the reader's key order and not by position in the
         // line. WorstAdjust wins although it stands second, and MidAdjust stays at 1.0. Likewise
         // lap_length is taken and sector_1_length is left at 1.0.
         EXPECT_FLOAT_EQ(Db().worstAdjust, 0.9f);
         EXPECT_FLOAT_EQ(Db().midAdjust, 1.0f);
         EXPECT_FLOAT_EQ(Db().lapLength, 5.0f);
         EXPECT_FLOAT_EQ(Db().sector1Length, 1.0f);
       }},
      {"adjustment bounds", "WorstAdjust=0.5\nBestAdjust=1.5\nPaceCarReleaseDist=(0.5,1.2)\nLeftHandedPits=0\n", 0,
       [] {
         // Out-of-range values are corrected without refusing the file: 0.5 becomes 0.8 and 1.5
         // becomes 1.2. The release distances have different limits for each value, so (0.5,1.2)
         // ends as (0.8,0.87).
         EXPECT_FLOAT_EQ(Db().worstAdjust, 0.8f);
         EXPECT_FLOAT_EQ(Db().bestAdjust, 1.2f);
         EXPECT_FLOAT_EQ(Db().paceCarReleaseDist[0], 0.8f);
         EXPECT_FLOAT_EQ(Db().paceCarReleaseDist[1], 0.87f);
         EXPECT_FALSE(Db().leftHandedPits);
       }},
      {"keys in any case, tuning values",
       "LAP_LENGTH=1234.5\nfueluse=1.0\nTrackType=2\npitlanepaths=(3,4)\nGrooveWidthWet=3.5\n", 0,
       [] {
         EXPECT_FLOAT_EQ(Db().lapLength, 1234.5f);
         EXPECT_FLOAT_EQ(Db().fuelUse, 1.0f);
         EXPECT_EQ(Db().trackType, 2);
         EXPECT_EQ(Db().pitLaneLineCodes[1], 4);
         EXPECT_FLOAT_EQ(Db().grooveWidthWet, 3.5f);
       }},
      {"a file without number_waypoints gives the two-waypoint fallback", "lap_length=10\n", 0,
       [] {
         // The two fallback waypoints form a closed ring, each being the other's next and prev.
         // This needs a file that was read; a missing or refused one leaves no waypoints at all.
         ASSERT_EQ(gAIDatabase.Count(), 2);
         EXPECT_EQ(gAIDatabase.waypoints[0].next, &gAIDatabase.waypoints[1]);
         EXPECT_EQ(gAIDatabase.waypoints[0].prev, &gAIDatabase.waypoints[1]);
         EXPECT_EQ(gAIDatabase.waypoints[1].next, &gAIDatabase.waypoints[0]);
         EXPECT_EQ(gAIDatabase.waypoints[1].linePos[2], 1.0f);
         EXPECT_EQ(gAIDatabase.waypoints[0].link, nullptr);
       }},
      {"wp_ptrs with two values does not close the record",
       "number_waypoints=1\nwp_pos=(1,0,0)\nwp_ptrs=(0,7)\nwp_pos=(2,0,0)\nwp_ptrs=(0,0,-1)\n", 0,
       [] {
         // Only a three-value wp_ptrs finishes a record. The second wp_pos therefore overwrites
         // the first in the same record, giving one waypoint at x = 2 that is its own neighbour.
         ASSERT_EQ(gAIDatabase.Count(), 1);
         EXPECT_EQ(gAIDatabase.waypoints[0].pos[0], 2.0f);
         EXPECT_EQ(gAIDatabase.waypoints[0].next, &gAIDatabase.waypoints[0]);
       }},
      {"wp_galpha outside the driving school", "number_waypoints=1\nwp_alpha=0.5\nwp_galpha=0.25\nwp_ptrs=(0,0,-1)\n",
       0, [] { EXPECT_EQ(gAIDatabase.waypoints[0].alpha, 0.25f); }},
      {"wp_alpha in the driving school", "number_waypoints=1\nwp_alpha=0.5\nwp_galpha=0.25\nwp_ptrs=(0,0,-1)\n", 6,
       [] { EXPECT_EQ(gAIDatabase.waypoints[0].alpha, 0.5f); }},
      {"wp_score truncates its first value",
       "number_waypoints=1\nwp_score=(2.9,150.5)\nwp_ptrs=(0,0,-1)\n", 0,
       [] {
         // The score is an integer, so 2.9 becomes 2 and is not rounded to 3; the lap distance
         // keeps its fraction.
         EXPECT_EQ(gAIDatabase.waypoints[0].score, 2);
         EXPECT_EQ(gAIDatabase.waypoints[0].lapDistance, 150.5f);
       }},
      {"a blank before '=' is no key", "number_waypoints=1\nwp_pos =(1,2,3)\nwp_ptrs=(0,0,-1)\n", 0,
       [] { EXPECT_EQ(gAIDatabase.waypoints[0].pos[0], 0.0f); }},
      {"wp_wpse 7 is a permanent zone at the pit-lane limit",
       "number_waypoints=2\nwp_wpse=7\nwp_ptrs=(1,1,-1)\nwp_wpse=3\nwp_ptrs=(0,0,-1)\n", 0,
       [] {
         const Waypoint& a = gAIDatabase.waypoints[0];
         EXPECT_EQ(a.zoneFlag, 1);
         // The zone holds a pointer to the steward's limit, not a copy of the speed, so a later
         // change of the limit reaches it.
         EXPECT_EQ(a.zoneSource, &gSteward.pitSpeedLimit);
         EXPECT_EQ(a.zoneExpiry, FLT_MAX);
         const Waypoint& b = gAIDatabase.waypoints[1];
         EXPECT_EQ(b.zoneFlag, 3);
         // Other values are stored as the flag itself, with no source and an expiry of -1.
         EXPECT_EQ(b.zoneSource, nullptr);
         EXPECT_EQ(b.zoneExpiry, -1.0f);
       }},
      {"record fields and links",
       "number_waypoints=2\nwp_pos=(1,2,3)\nwp_perp=(1,0,0)\nwp_normal=(0,1,0)\nwp_width=(5,6,7,8)\n"
       "wp_dwidth=(1,2,3,4)\nwp_path=(0.5,-0.5)\nwp_branchID=0\nwp_pitlane=2\nwp_lockedLats=3\n"
       "wp_stockcarlat=(-1,3)\nwp_translat=(0.25,0.75)\nwp_ptrs=(1,1,9)\n"
       "wp_pos=(1,2,8)\nwp_ptrs=(0,0,-1)\n",
       0,
       [] {
         const Waypoint& w = gAIDatabase.waypoints[0];
         EXPECT_EQ(w.linePos[2], 3.0f);
         EXPECT_EQ(w.width[3], 8.0f);
         EXPECT_EQ(w.drivableWidth[0], 1.0f);
         EXPECT_EQ(w.dryLateral, 0.5f);
         EXPECT_EQ(w.wetLateral, -0.5f);
         EXPECT_EQ(w.pitLanePath, 2);
         EXPECT_EQ(w.laneLateral[1], 3.0f);
         EXPECT_EQ(w.transitionLateral[1], 0.75f);
         EXPECT_EQ(w.link, nullptr);  // index 9 is no waypoint
         // The bad index is cleared along with the pointer, so the two agree.
         EXPECT_EQ(w.linkIndex[2], -1);
         // The path vector runs to the next waypoint: z goes from 3 to 8, hence 5.
         EXPECT_EQ(w.pathVector[2], 5.0f);
       }},
  };
  // SetUp runs once for the whole test, so the loop resets for itself. The mode is set after the
  // reset, which therefore cannot undo it.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    swtest::ResetAllManagers();
    gPlayerFile.settingsType.value = c.mode;
    ASSERT_TRUE(Load(c.text));
    c.check();
  }
}

// Many rows put lap_length=9 ahead of the fault, so a reader that kept what it had read before
// failing would be caught by the lap length check below.
TEST_F(AIDbTest, MalformedFilesAreRefusedWhole) {
  const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"negative count", "lap_length=9\nnumber_waypoints=-1\n"},
      {"second count", std::string(kTwo) + "number_waypoints=2\n"},
      {"fewer records", "lap_length=9\nnumber_waypoints=3\nwp_pos=(1,0,0)\nwp_ptrs=(1,1,-1)\n"},
      {"more records", std::string("lap_length=9\n") + kTwo + "wp_pos=(5,5,5)\nwp_ptrs=(0,0,-1)\n"},
      {"a surplus record without its close", std::string("lap_length=9\n") + kTwo + "wp_pos=(5,5,5)\n"},
      {"an unclosed last record", "lap_length=9\nnumber_waypoints=1\nwp_pos=(1,0,0)\n"},
      {"negative pitlanes", "[Features]\npitlanes=-1\n\nlap_length=9\n"},
      {"count above the ceiling", "lap_length=9\nnumber_waypoints=2000000000\n"},
      {"spots above the ceiling", "[Features]\nstartinggrid=2000000000\n\n"},
      {"not a number", "lap_length=9\nnumber_waypoints=1\nwp_pos=(nan,0,0)\nwp_ptrs=(0,0,-1)\n"},
      {"infinite global", "lap_length=inf\n"},
      {"infinite spot", "[GRID]\nGridIndex=0\nPos=(1,inf,0)\n\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    swtest::ResetAllManagers();
    EXPECT_FALSE(Load(c.text));
    // The state of a missing file: defaults and no graph at all.
    EXPECT_EQ(gAIDatabase.Count(), 0);
    // 3.0 is the default; 9 here would mean that a refused file had left part of itself behind.
    EXPECT_FLOAT_EQ(gAIDatabase.lapLength, 3.0f);
    EXPECT_EQ(gAIDatabase.gridPlaces, 48);
    EXPECT_EQ(gAIDatabase.gridSpots.size(), 48u);
  }
}

TEST_F(AIDbTest, RefusalNamesFileLineAndReason) {
  // Sends the trace to the scratch folder, where the test can read it back.
  gTrace.ReadCommandLine("trace=1", (dir.path() + "/").c_str());
  EXPECT_FALSE(Load("lap_length=9\n\nnumber_waypoints=-4\n", "bad.aiw"));
  EXPECT_FALSE(gAIDatabase.LoadFile("missing.aiw"));
  EXPECT_FALSE(Load("lap_length=9\nnumber_waypoints=65537\n", "huge.aiw"));  // far beyond any track
  // The log must be closed before it is read, or the last lines might still be unwritten.
  gTrace.Close();
  std::string log;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("trace.txt"), log));
  EXPECT_NE(log.find("Waypoint file bad.aiw: line 3: negative number_waypoints"), std::string::npos) << log;
  EXPECT_NE(log.find("Waypoint file missing.aiw: cannot be opened"), std::string::npos) << log;
  EXPECT_NE(log.find("Waypoint file huge.aiw: line 2: number_waypoints 65537 above the limit of 65536"),
            std::string::npos)
      << log;
}

// The three loads follow one another without a reset, so each LoadFile must also replace the
// previous graph completely.
TEST_F(AIDbTest, GzipAndCrlfGiveTheSameGraph) {
  const std::string text =
      "[Features]\npitspots=45\n\n[GRID]\nGridIndex=2\nPos=(1.5,0,-3)\nOri=(0,3.1,0)\n\n"
      "lap_length=12.5\nnumber_waypoints=3\n"
      "wp_pos=(0,0,0)\nwp_perp=(1,0,0)\nwp_score=(0,0)\nwp_ptrs=(2,1,-1)\n"
      "wp_pos=(0,0,4)\nwp_perp=(1,0,0)\nwp_score=(0,4)\nwp_ptrs=(0,2,-1)\n"
      "wp_pos=(3,0,2)\nwp_perp=(0,0,-1)\nwp_score=(1,8.5)\nwp_ptrs=(1,0,-1)\n";
  // Neighbours are recorded as indices because pointers may differ from one load to the next while
  // the graph is the same.
  auto snapshot = [] {
    std::string s = std::to_string(gAIDatabase.lapLength) + " " + std::to_string(gAIDatabase.pitSpotCount) + " " +
                    std::to_string(gAIDatabase.gridSpots[2].ori[1]) + "|";
    for (const Waypoint& w : gAIDatabase.waypoints)
      s += std::to_string(w.pos[0]) + "," + std::to_string(w.pos[2]) + "," + std::to_string(w.lapDistance) + "," +
           std::to_string(gAIDatabase.IndexOf(w.next)) + ";";
    return s;
  };
  ASSERT_TRUE(Load(text, "plain.aiw"));
  const std::string plain = snapshot();
  EXPECT_EQ(gAIDatabase.Count(), 3);
  ASSERT_TRUE(swtest::WriteFile(dir.Join("packed.aiw"), text));
  // The packed file gets its .aiw name back, so the reader has to recognise gzip by content and
  // not by extension.
  ASSERT_EQ(swtest::RunCommand("gzip -n -f '" + dir.Join("packed.aiw") + "' && mv '" + dir.Join("packed.aiw.gz") +
                               "' '" + dir.Join("packed.aiw") + "'"),
            0);
  // Calls LoadFile directly, as Load would first overwrite the packed file with plain text.
  ASSERT_TRUE(gAIDatabase.LoadFile("packed.aiw"));
  EXPECT_EQ(snapshot(), plain);
  std::string crlf;
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  ASSERT_TRUE(Load(crlf, "crlf.aiw"));
  EXPECT_EQ(snapshot(), plain);
}

TEST_F(AIDbTest, InitDefaultsMissingFileAndStrength) {
  std::snprintf(gSceneList.currentAiwFile, sizeof gSceneList.currentAiwFile, "%s", "nothing.aiw");
  // A value no default has, so the check for 3.0 proves that Init restored it.
  gAIDatabase.lapLength = 77.0f;
  gAIDatabase.Init();
  EXPECT_EQ(gAIDatabase.Count(), 0);  // no fallback path without a read
  EXPECT_FLOAT_EQ(gAIDatabase.lapLength, 3.0f);
  EXPECT_FLOAT_EQ(gAIDatabase.sector2Length, 2.0f);
  EXPECT_FLOAT_EQ(gAIDatabase.grooveWidth, 4.5f);
  EXPECT_FLOAT_EQ(gAIDatabase.paceCarReleaseDist[1], 0.87f);
  EXPECT_EQ(gAIDatabase.pitSpots.size(), 44u);
  EXPECT_STREQ(gAIDatabase.fileName, "nothing.aiw");

  const struct {
    int32_t mode, plain, career, championship;
    // Below 100 the expected multiplier rises from 0.8 at 70 to 1.0 at 100, so 85 gives 0.8 +
    // 15/150 = 0.9; from 100 up it is strength / 100. Mode 8 uses the career strength and mode 4
    // the championship one. The unused strengths differ from the used one, so picking the wrong
    // setting fails.
    float expected;
  } kCases[] = {{0, 70, 100, 100, 0.8f},  {0, 85, 100, 100, 0.9f},  {0, 100, 70, 70, 1.0f},
                {0, 110, 100, 100, 1.1f}, {0, 120, 100, 100, 1.2f}, {8, 100, 120, 70, 1.2f},
                {4, 100, 120, 70, 0.8f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " strength " << c.plain);
    gPlayerFile.settingsType.value = c.mode;
    gPlayerFile.aiDriverStrength.value = c.plain;
    gPlayerFile.aiDriverStrengthCareer.value = c.career;
    gPlayerFile.aiDriverStrengthChampionship.value = c.championship;
    // Init computes the multiplier, so it has to run again after the settings change.
    gAIDatabase.Init();
    EXPECT_NEAR(gAIDatabase.strengthMultiplier, c.expected, 1e-5);
  }
}
