// The visible groove: which strips are laid, their colours, alphas between key
// waypoints and the sections on a ground that may end.
#include <functional>
#include <string>
#include <vector>

#include "common/trace.h"
#include "presentation/specialfx.h"
#include "tests/ai/aidb_fixture.h"
#include "tests/ai/analytic_ground.h"
#include "tests/support/reactions.h"

using aitest::AIDbTest;
using aitest::Wp;

namespace {

// The groove's strips land in live reactions of every path-mark type.
class Groove : public AIDbTest {
 protected:
  void SetUp() override {
    AIDbTest::SetUp();
    gPlayerFile.specialFx.value = 4;
    swtest::MakeReactions(scene, {7, 9, 10, 12, 13, 14}, 4096);
  }
  void TearDown() override {
    gSpecialFX.Post();
    AIDbTest::TearDown();
  }
  static size_t LiveMarks() {
    size_t n = 0;
    for (int32_t t : {7, 9, 10, 12, 13, 14}) n += swtest::LiveStrips(t).size();
    return n;
  }
  // A square loop of `n` waypoints along +z (lateral axis +x), or the links given.
  void LoadLoop(int n, std::vector<std::pair<int, int>> links = {}) {
    AiwDescription d;
    for (int i = 0; i < n; ++i) {
      const auto l = links.empty() ? std::pair<int, int>{(i + n - 1) % n, (i + 1) % n} : links[i];
      Waypoint w = Wp(0, 0, 10.0f * i, l.first, l.second);
      w.perp[0] = 1;
      for (float& x : w.width) x = 8;
      d.waypoints.push_back(w);
    }
    ASSERT_TRUE(Load(WriteAiw(d)));
    gAIDatabase.Restart();
    gAIDatabase.SetGround(&ground);
  }
  std::string Trace(const std::function<void()>& f) {
    gTrace.ReadCommandLine("trace=2", (dir.path() + "/").c_str());
    f();
    gTrace.Close();
    std::string log;
    swtest::ReadFile(dir.Join("trace.txt"), log);
    return log;
  }
  aitest::FlatGround ground{2.0f};
  VornScene scene;
};

TEST_F(Groove, OffOrEmptyLaysNothing) {
  gAIDatabase.LayGroove(1, 0);  // no waypoints
  LoadLoop(4);
  gPlayerFile.raceGroove.value = 0;
  gAIDatabase.LayGroove(1, 0);
  EXPECT_EQ(LiveMarks(), 0u);
}

TEST_F(Groove, ClosedLoopLaysTheGrooveAndTheWetLine) {
  LoadLoop(5);
  // Laid twice: the first lay's marks are reset, not doubled.
  gAIDatabase.LayGroove(1, 0);
  gAIDatabase.LayGroove(1, 0);
  for (int32_t type : {9, 10}) {
    const auto strips = swtest::LiveStrips(type);
    ASSERT_EQ(strips.size(), 5u) << type;
    for (size_t k = 0; k < 5; ++k) {
      const auto& e = strips[k];
      // From waypoint 0 onwards, each strip from a waypoint to its next.
      EXPECT_NEAR(e.a.centre[2], 10.0f * static_cast<float>(k), 1e-4f);
      EXPECT_NEAR(e.b.centre[2], 10.0f * static_cast<float>((k + 1) % 5), 1e-4f);
      if (type == 10) {
        EXPECT_EQ(e.a.colour, 0xFFFFFFu);
      }
    }
  }
}

// The weather's wet groove: opacity 0 kills it; a later opacity with none live lays
// it again through the AI database, at that opacity.
TEST_F(Groove, WetGrooveAlphaKillsAndLaysAgain) {
  LoadLoop(5);
  gAIDatabase.LayGroove(1, 0);
  gSpecialFX.SetReactionAlpha(10, 0.0f);
  EXPECT_EQ(swtest::LiveStrips(10).size(), 0u);
  EXPECT_EQ(swtest::LiveStrips(9).size(), 5u);
  gSpecialFX.SetReactionAlpha(10, 0.5f);
  const auto strips = swtest::LiveStrips(10);
  ASSERT_EQ(strips.size(), 5u);
  for (const auto& e : strips) EXPECT_EQ(e.a.colour, 0x7FFFFFFFu);
}

TEST_F(Groove, BrokenOrEndlessWalksLayNothing) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> links;
    bool logged;
  } cases[] = {
      {"missing next", {{2, 1}, {0, 2}, {1, -1}}, true},
      {"loop not through the start", {{2, 1}, {0, 2}, {1, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swtest::ResetAllManagers();
    LoadLoop(3, c.links);
    const std::string log = Trace([] { gAIDatabase.LayGroove(1, 0); });
    EXPECT_EQ(log.find("Incomplete waypoint path") != std::string::npos, c.logged) << log;
    EXPECT_EQ(LiveMarks(), 0u);
  }
}

// Alpha is the top byte; a file's alpha outside 0..1 is clamped rather than spilling over.
TEST_F(Groove, ColoursFromAlpha) {
  const float alphas[] = {0.0f, 0.5f, 0.75f, 1.0f, 1.5f, -0.5f, 3.0f};
  const uint32_t colours[] = {0x00FFFFFFu, 0x7FFFFFFFu, 0xBEFFFFFFu, 0xFEFFFFFFu,
                              0xFEFFFFFFu, 0x00FFFFFFu, 0xFEFFFFFFu};
  LoadLoop(7);
  for (int i = 0; i < 7; ++i) gAIDatabase.waypoints[i].alpha = alphas[i];
  gAIDatabase.LayGroove(1, 0);
  const auto strips = swtest::LiveStrips(9);
  ASSERT_EQ(strips.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(strips[static_cast<size_t>(i)].a.colour, colours[i]) << alphas[i];
}

TEST_F(Groove, InterpolatedAlphaBetweenKeyWaypoints) {
  LoadLoop(120);
  auto& w = gAIDatabase.waypoints;
  w[10].marks = 0x20 | 3;
  w[10].alpha = 0.0f;
  w[14].marks = 0x20 | 3;
  w[14].alpha = 1.0f;
  for (int i = 11; i < 14; ++i) w[i].marks = 3;
  w[13].alpha = 0.2f;
  EXPECT_FLOAT_EQ(gAIDatabase.InterpolatedAlpha(w[13]), 0.75f);
  EXPECT_FLOAT_EQ(gAIDatabase.InterpolatedAlpha(w[14]), 1.0f);
  // A key 51 steps back is too far: the waypoint's own alpha.
  w[60].marks = 0x20 | 5;
  w[112].marks = 0x20 | 5;
  w[112].alpha = 1.0f;
  for (int i = 61; i < 112; ++i) w[i].marks = 5;
  w[111].alpha = 0.3f;
  w[110].alpha = 0.4f;
  EXPECT_FLOAT_EQ(gAIDatabase.InterpolatedAlpha(w[111]), 0.3f);
  EXPECT_NEAR(gAIDatabase.InterpolatedAlpha(w[110]), 50.0f / 52.0f, 1e-6f);
  // Another group in between breaks the search.
  w[12].marks = 4;
  EXPECT_FLOAT_EQ(gAIDatabase.InterpolatedAlpha(w[13]), 0.2f);
}

TEST_F(Groove, DrivingSchoolTypesFromMarks) {
  LoadLoop(3);
  gPlayerFile.settingsType.value = 6;
  auto& w = gAIDatabase.waypoints;
  w[0].marks = 0x20 | 0x07;
  w[0].grooveLateral = 1.0f;
  gAIDatabase.LayGroove(1, 0);
  ASSERT_EQ(LiveMarks(), 6u);
  const auto marked = swtest::LiveStrips(7);
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(swtest::LiveStrips(9).size(), 2u);  // no marks: the plain groove
  EXPECT_NEAR(marked[0].a.centre[0], 0.0f, 1e-5f);  // mode 2: without the groove lateral
}

TEST_F(Groove, SectionsOnAGroundThatEnds) {
  LoadLoop(3);
  Waypoint& w = gAIDatabase.waypoints[0];
  w.dryLateral = 1.0f;
  GrooveSection s;
  gAIDatabase.BuildGrooveSection(w, s, 0);
  EXPECT_FLOAT_EQ(s.centre[0], 1.0f);
  EXPECT_FLOAT_EQ(s.centre[1], 2.04f);
  EXPECT_FLOAT_EQ(s.halfWidth[0], 2.25f);
  EXPECT_FLOAT_EQ(s.halfWidth[1], 0.0f);

  // The negative end lies at x = 1 - 2.25; the ground starts 0.9 m inside it.
  aitest::FlatGround edge(2.0f, 1.0f - 2.25f + 0.9f);
  gAIDatabase.SetGround(&edge);
  gAIDatabase.BuildGrooveSection(w, s, 0);
  EXPECT_FLOAT_EQ(s.halfWidth[0], 3.5f / 2);
  EXPECT_FLOAT_EQ(s.centre[0], 1.5f);
  EXPECT_FLOAT_EQ(s.trim[0], 1.0f - 3.5f / 4.5f);
  EXPECT_FLOAT_EQ(s.trim[1], 1.0f);

  // No ground under either end: narrowing stops at nothing, the zero-width form.
  w.grooveLateral = 0.5f;
  aitest::FlatGround none(2.0f, 1e9f);
  gAIDatabase.SetGround(&none);
  gAIDatabase.BuildGrooveSection(w, s, 0);
  EXPECT_FLOAT_EQ(s.centre[0], 1.5f);
  EXPECT_FLOAT_EQ(s.halfWidth[0], 0.0f);
  EXPECT_FLOAT_EQ(s.trim[0], 0.0f);
  EXPECT_FLOAT_EQ(s.trim[1], 1.0f);
}

// Widths from the file are held to 0..100 m; a width set beyond (where a float no
// longer drops by 0.25) used to narrow for ever on a ground that never answers.
TEST_F(Groove, WidthsAreClampedAndNarrowingIsBounded) {
  const std::string log = Trace([&] {
    AiwDescription d;
    for (int i = 0; i < 3; ++i) d.waypoints.push_back(Wp(0, 0, 10.0f * i, (i + 2) % 3, (i + 1) % 3));
    EXPECT_TRUE(Load("GrooveWidth=1e7\nGrooveWidthWet=-3\n" + WriteAiw(d), "wide.aiw"));
  });
  EXPECT_EQ(gAIDatabase.grooveWidth, 100.0f);
  EXPECT_EQ(gAIDatabase.grooveWidthWet, 0.0f);
  EXPECT_NE(log.find("Waypoint file wide.aiw: line 1: groove width 1e+07 clamped to 100 m"), std::string::npos) << log;
  EXPECT_NE(log.find("Waypoint file wide.aiw: line 2: groove width -3 clamped to 0 m"), std::string::npos) << log;

  // Ground only after 100,000 asks, so a narrowing without a bound still ends.
  class LateGround : public AIGround {
   public:
    bool Query(const float*, float& h, float*) override {
      h = 0.0f;
      return ++asks > 100000;
    }
    int32_t asks = 0;
  } late;
  gAIDatabase.SetGround(&late);
  gAIDatabase.grooveWidth = 1e7f;
  GrooveSection s;
  gAIDatabase.BuildGrooveSection(gAIDatabase.waypoints[0], s, 2);
  EXPECT_LE(late.asks, AIDatabase::kMaxNarrowingSteps);
  EXPECT_EQ(s.halfWidth[0], 0.0f);
  gAIDatabase.SetGround(nullptr);
}

TEST_F(Groove, OnTheGeneratedOval) {
  const oval::Oval shape{};
  ASSERT_TRUE(Load(WriteAiw(oval::Waypoints(shape))));
  gAIDatabase.Restart();
  oval::OvalGround oval_ground(shape);
  gAIDatabase.SetGround(&oval_ground);
  int main = 0;
  for (const Waypoint& w : gAIDatabase.waypoints) main += w.branchId == 0;
  gTrace.ReadCommandLine("trace=2", (dir.path() + "/").c_str());
  gAIDatabase.LayGroove(1, 0);
  gTrace.Close();
  std::string log;
  swtest::ReadFile(dir.Join("trace.txt"), log);
  EXPECT_EQ(log.find("Incomplete waypoint path"), std::string::npos);
  EXPECT_EQ(swtest::LiveStrips(9).size() + swtest::LiveStrips(10).size(), 2u * main);
  // On the banked surface the strip follows the ground's slope.
  bool tilted = false;
  for (const auto& e : swtest::LiveStrips(9)) tilted = tilted || e.a.halfWidth[1] > 0.1f;
  EXPECT_TRUE(tilted);
}

}  // namespace
