/*
 * Moves a clock held by the test, runs a frame and compares the manager's times with numbers
 * worked out by hand. Time goes from that clock through Update into the length of the frame, from
 * there through the time scale into the step, and on to the race clock. Restart and the countdown
 * are checked the same way, through the state they leave in the global game, options and message
 * objects.
 */
#include "engine/vidman.h"

#include <string>
#include <vector>

#include "frontend/options.h"
#include "presentation/message_display.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/engine/vidman_fixture.h"

namespace {

class VidManClock : public VidManTest {
 protected:
  void SetUp() override {
    VidManTest::SetUp();
    gVidMan.SetGameTime(0.0, true);
  }
  void Frame(double seconds) {
    // The clock counts whole microseconds and the cast cuts off the fraction, so 0.5 is added to
    // round a product lying just under a whole number.
    clock_.Advance(static_cast<int64_t>(seconds * 1e6 + 0.5));
    gVidMan.Update();
  }
};

TEST_F(VidManClock, FrameStepAndRaceClock) {
  const struct {
    const char* name;
    int32_t scale_mode;
    bool paused;
    double frame;
    double clock_moves;
    // The step stops at 0.5 s, but at scale 1.0 the race clock still takes the full frame: 2 s
    // moves it by 2.0. At 30x both are capped, since 0.1 s would be 3 s.
    double step;
  } cases[] = {
      {"2 s at 1.0: the clock keeps the whole frame", 0, false, 2.0, 2.0, 0.5},
      {"short frame at 1.0", 0, false, 0.016, 0.016, 0.016},
      {"30x caps the step and the clock", 1, false, 0.1, 0.5, 0.5},
      {"0.12f scale", 2, false, 1.0, 0.11999999731779099, 0.11999999731779099},
      {"paused", 0, true, 1.0, 0.0, 0.0},
      {"paused at 30x", 1, true, 1.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gVidMan.SetGameTime(10.0, true);
    gVidMan.SetTimeScale(c.scale_mode);
    gGame.paused = c.paused;
    Frame(c.frame);
    EXPECT_DOUBLE_EQ(gVidMan.frameTime, c.frame);
    EXPECT_DOUBLE_EQ(gVidMan.raceClock - 10.0, c.clock_moves);
    EXPECT_DOUBLE_EQ(gVidMan.frameStep, c.step);
  }
  gGame.paused = false;
}

// The game time reads the clock plus the time since it was last advanced, and each
// second is counted once whichever path advanced it.
TEST_F(VidManClock, GameTimeCountsEachSecondOnce) {
  gVidMan.SetGameTime(5.0, false);
  clock_.Advance(250000);
  EXPECT_DOUBLE_EQ(gVidMan.GetGameTime(), 5.25);
  gVidMan.Update();  // the frame holds those 0.25 s now
  EXPECT_DOUBLE_EQ(gVidMan.raceClock, 5.25);
  EXPECT_DOUBLE_EQ(gVidMan.GetGameTime(), 5.25);

  clock_.Advance(1000000);
  gVidMan.AddFrameTimeToClock();
  EXPECT_DOUBLE_EQ(gVidMan.raceClock, 6.25);
  // No cap on this path: the step is the whole second.
  EXPECT_DOUBLE_EQ(gVidMan.frameStep, 1.0);
  EXPECT_DOUBLE_EQ(gVidMan.GetGameTime(), 6.25);

  // A time scale other than 1.0 leaves the stopwatch running.
  gVidMan.SetTimeScale(1);
  clock_.Advance(10000);
  gVidMan.Update();
  // 10 ms at 30x adds 0.3 to 6.25. The running stopwatch then adds its own 0.01 unscaled, which
  // gives 6.56 below.
  EXPECT_DOUBLE_EQ(gVidMan.raceClock, 6.55);
  EXPECT_DOUBLE_EQ(gVidMan.GetGameTime(), 6.56);
}

TEST_F(VidManClock, SetGameTimeResetsOrLapsTheEngineTimers) {
  clock_.Advance(3000000);
  gVidMan.SetGameTime(1.0, false);  // laps only: the elapsed time stays
  EXPECT_DOUBLE_EQ(gVidMan.realElapsed, 3.0);
  clock_.Advance(500000);
  gVidMan.Update();
  EXPECT_DOUBLE_EQ(gVidMan.frameTime, 0.5);  // the lap started at SetGameTime
  gVidMan.SetGameTime(0.0, true);
  EXPECT_DOUBLE_EQ(gVidMan.realElapsed, 0.0);
  EXPECT_DOUBLE_EQ(gVidMan.GetGameTime(), 0.0);
}

TEST_F(VidManClock, RestartVisibilityPauseAndClock) {
  const struct {
    // A false means Restart hides that group: 0x40 for types 0, 1 and 4, 0x80 for type 5, 0x100
    // for 6 and 7, and all three for 8 and 9.
    int32_t type;
    bool g40, g80, g100;
  } groups[] = {{0, false, true, true},  {1, false, true, true}, {4, false, true, true},
                {5, true, false, true},  {6, true, true, false}, {7, true, true, false},
                {8, false, false, false}, {9, false, false, false}};
  for (const auto& g : groups) {
    SCOPED_TRACE(g.type);
    // Starting with every bit set lets a cleared one show.
    VornEngine::SetGlobalVisGroups(0xFFFFFFFFu);
    gGame.sessionType = g.type;
    gGame.paused = true;
    gVidMan.Restart();
    EXPECT_FALSE(gGame.paused);  // no front end: a race does not start paused
    const uint32_t m = VornEngine::GlobalVisGroups();
    EXPECT_EQ((m & 0x40) != 0, g.g40);
    EXPECT_EQ((m & 0x80) != 0, g.g80);
    EXPECT_EQ((m & 0x100) != 0, g.g100);
    EXPECT_EQ(m | 0x1C0, 0xFFFFFFFFu);  // nothing else changes
  }

  // A race entered from the front end in a single-player game starts paused.
  gGame.sessionType = 7;
  gOptions.frontEndActive = true;
  gVidMan.Restart();
  EXPECT_TRUE(gGame.paused);
  gGame.sessionType = 6;
  gVidMan.Restart();
  EXPECT_FALSE(gGame.paused);
  gOptions.frontEndActive = false;

  // The clock goes back to 0 only where this machine runs the race rules.
  for (const int32_t flags : {0, 1, 2, 3}) {
    SCOPED_TRACE(flags);
    gVidMan.SetGameTime(42.0, false);
    gVidMan.SetTimeScale(1);
    gVidMan.countdown = 2.0f;
    gGame.controlFlags = flags;
    gVidMan.Restart();
    EXPECT_DOUBLE_EQ(gVidMan.raceClock, (flags & 1) ? 0.0 : 42.0);
    EXPECT_DOUBLE_EQ(gVidMan.timeScale, 1.0);
    EXPECT_EQ(gVidMan.countdown, 0.0f);
  }
}

std::vector<std::string> Texts() {
  std::vector<std::string> out;
  for (const auto& l : gMessageDisplay.Lines()) out.push_back(l.text);
  return out;
}

TEST_F(VidManClock, CountdownFromThreeAndAHalf) {
  gVidMan.countdown = 3.5f;
  gOptions.requestRestartPopup = 1;
  gOptions.carHoldState = 1;
  // An unrelated line, to show that the countdown replaces and removes only its own.
  gMessageDisplay.PostMessageLine("keep me", 3, MessageDisplay::kColourByLevel, false);
  const struct {
    double at;
    std::vector<std::string> lines;
  } expected[] = {
      {0.2, {"keep me"}},
      {0.4, {"keep me"}},
      {0.6, {"keep me", "... 3 ..."}},
      {1.4, {"keep me", "... 3 ..."}},
      {1.6, {"keep me", "... 2 ..."}},
      {2.6, {"keep me", "... 1 ..."}},
      {3.4, {"keep me", "... 1 ..."}},
      {3.6, {"keep me"}},
  };
  double t = 0.0;
  for (const auto& e : expected) {
    SCOPED_TRACE(e.at);
    // Repeated sums of 0.2 drift a little; the margin prevents one frame too many.
    while (t < e.at - 1e-9) {
      Frame(0.2);
      t += 0.2;
    }
    EXPECT_EQ(Texts(), e.lines);
  }
  EXPECT_FALSE(gOptions.requestRestartPopup);
  EXPECT_EQ(gOptions.carHoldState, 0);  // the car is the player's again
  EXPECT_EQ(gVidMan.countdown, 0.0f);
  EXPECT_EQ(gVidMan.previousCountdown, 0.0f);
}

}  // namespace
