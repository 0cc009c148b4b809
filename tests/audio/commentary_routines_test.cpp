/*
 * Checks which commentary events the game routines post, and with which arguments, by setting race
 * state directly and calling the routines. A probe on the player collects each post as an event
 * number with its argument list, and a test takes the list and compares it with the expected one,
 * so no speech files or audio device are needed. The race clock is set by hand, since several
 * remarks depend on elapsed time. Two derived fixtures add running orders for position changes and
 * a synthetic track for remarks about nearby cars.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ai/aiw_writer.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "presentation/message_display.h"
#include "race/event_queue.h"
#include "common/key_tree.h"
#include "shell/scene_list.h"
#include "tests/ai/aidb_fixture.h"
#include "audio/commentary.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"

namespace {

using Post = std::pair<int32_t, std::vector<int32_t>>;
using Posts = std::vector<Post>;

// A field of `n` cars, slot 0 the local player's, ids 100 + slot; started player
// without a folder; the race 60 s old.
class CommentaryRoutines : public testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    // The slots are reset before anything is set on them, and the active list is built only after
    // the twelve cars have their control mode.
    gDynMan.ResetAllSlots();
    gDynMan.fieldPreset = true;
    for (int i = 0; i < 12; ++i) gDynMan.slots[i].dynamics.SetControlMode(1, false);
    gDynMan.activeCount = gDynMan.BuildActiveList();
    gDynMan.playerSlot = &gDynMan.slots[0];
    gDynMan.playerIndex = 0;
    gDynMan.currentSlot = &gDynMan.slots[0];
    // Ids are offset by 100 so that a post naming a car cannot be confused with a slot index: 101
    // is the car in slot 1.
    for (int i = 0; i < DynMan::kSlotCount; ++i) gDynMan.slots[i].commentaryId = 100 + i;
    gPlayerFile.announcerVolume.value = 0.5f;
    gPlayerFile.commentaryDetail.value = 3;
    c_.SetStartedForTest(true);
    c_.SetPostProbe([this](int32_t e, const std::vector<int32_t>& a) { posts.push_back({e, a}); });
    gGame.sessionType = kSessionRace;
    gSteward.greenTime = 1.0f;
    gSteward.raceLaps = 100;
    gVidMan.raceClock = 61.0;
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  VehicleSlot& P() { return gDynMan.slots[0]; }
  // Taking empties the list, so each check covers only what was posted since the one before.
  Posts Take() { return std::exchange(posts, {}); }

  Commentary& c_ = gCommentary;
  Posts posts;
};

TEST_F(CommentaryRoutines, GateSilencesEveryRoutine) {
  struct Case {
    const char* name;
    int detail;
    float volume;
    bool started;
    int network;
  } cases[] = {
      {"all open", 3, 0.5f, true, 0},   {"detail 0", 0, 0.5f, true, 0}, {"volume 0", 3, 0.0f, true, 0},
      {"not started", 3, 0.5f, false, 0}, {"dedicated host", 3, 0.5f, true, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    gPlayerFile.commentaryDetail.value = k.detail;
    gPlayerFile.announcerVolume.value = k.volume;
    c_.SetStartedForTest(k.started);
    gNetComm.Impl().networkMode = k.network;
    // Each of these four calls posts exactly one event when the gate is open, hence 4 or 0. Any
    // one closed condition is enough to silence them all.
    c_.OnRuleInfraction();
    c_.OnPenalty("Dangerous Driving");
    c_.OnPitStopDone(0);
    c_.OnFlag(1, 0);
    EXPECT_EQ(Take().size(), k.name == std::string("all open") ? 4u : 0u);
  }
}

TEST_F(CommentaryRoutines, UpdateActsOnceIn21UnlessForced) {
  int acted = 0;
  P().dynamics.pitState.lapsPerFuel = 1.0f;
  // Two of the 42 calls act. They are 21 apart and so of opposite parity: one sees fuel for 10
  // laps and the other for 1, which makes a single fall through 1.75. Two full rounds bring the
  // counter back to 0.
  for (int i = 0; i < 42; ++i) {
    // Every odd call would cross 1.75 laps downwards; call 21 is the one that acts.
    P().dynamics.fuel = (i % 2) ? 1.0f : 10.0f;
    c_.Update(0);
    acted += static_cast<int>(Take().size());
  }
  EXPECT_EQ(acted, 1);
  EXPECT_EQ(c_.UpdateCounterForTest(), 0);
  int forced = 0;
  // When forced, all six calls act. The fuel goes 10, 1, 10, 1, 10, 1, which falls through 1.75
  // three times; the refills in between post nothing.
  for (int i = 0; i < 6; ++i) {
    P().dynamics.fuel = (i % 2) ? 1.0f : 10.0f;
    c_.Update(1);
    forced += static_cast<int>(Take().size());
  }
  EXPECT_EQ(forced, 3);
}

TEST_F(CommentaryRoutines, PitEntry) {
  // Limits are in metres per second, and 2.236936 converts to mph. The codes fit one bit per 5 mph
  // from 30: 30 gives 1, 45 gives 1 << 3 = 8 and 70 gives 1 << 8 = 256, while 31 matches no step
  // and stays silent. The speeding remark appears at 2.3 m/s over the limit but not at 2.2; 5 mph
  // is about 2.235 m/s.
  struct Case {
    float limit;
    float speed;
    Posts want;
  } cases[] = {
      {20.1f, 0.0f, {{93, {0, 0, 8}}}},                 // 72.4 km/h, 45 mph
      {30 / 2.236936f, 0.0f, {{93, {0, 0, 1}}}},
      {70 / 2.236936f, 0.0f, {{93, {0, 0, 256}}}},
      {31 / 2.236936f, 0.0f, {}},
      {20.1f, 20.1f + 2.3f, {{93, {0, 0, 8}}, {97, {16, 1}}}},
      {20.1f, 20.1f + 2.2f, {{93, {0, 0, 8}}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.limit);
    gSteward.pitSpeedLimit = k.limit;
    P().dynamics.velocity[0] = k.speed;
    c_.OnPitEntry(0);
    c_.OnPitEntry(1);  // not the player's
    EXPECT_EQ(Take(), k.want);
  }
}

TEST_F(CommentaryRoutines, ContactsRecordedFrom1800AboveBothRecordedImpacts) {
  // The rows build on each other, as the records are not cleared in between. After 0-1 at 1800,
  // the 2-1 contact at 1900 beats both recorded values and takes car 1 over; 3-1 at 1850 beats car
  // 3's empty record but not car 1's, so it is dropped.
  struct Case {
    int a, b;
    float impact;
    bool recorded;
  } cases[] = {
      {0, 1, 1799.0f, false}, {0, 1, 1800.0f, true}, {0, 1, 1800.0f, false},  // not above the recorded 1800
      {2, 1, 1900.0f, true},  {3, 1, 1850.0f, false},  // not above the partner's 1900
      {0, 48, 9000.0f, false}, {0, -1, 9000.0f, false}, {60, 0, 9000.0f, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << "-" << k.b << " " << k.impact);
    // Some rows use slots outside 0 to 47 on purpose, so the test must not look up a record for
    // them itself.
    const int32_t before = k.a >= 0 && k.a < 48 ? c_.Car(k.a).impact : 0;
    c_.OnVehicleContact(k.a, k.b, k.impact);
    if (k.a >= 0 && k.a < 48) {
      // An accepted impact has to exceed the old one, so a changed value is a reliable sign that
      // the contact was recorded.
      EXPECT_EQ(c_.Car(k.a).impact != before, k.recorded);
    }
    if (k.recorded) {
      EXPECT_EQ(c_.Car(k.a).partner, k.b);
      EXPECT_EQ(c_.Car(k.b).partner, k.a);
      EXPECT_EQ(c_.Car(k.b).impact, static_cast<int32_t>(k.impact));
      EXPECT_FLOAT_EQ(c_.Car(k.a).contactTime, 61.0f);
    }
  }
  // Recording alone posts nothing; the remark comes from a later Update, as the next test shows.
  EXPECT_TRUE(Take().empty());
}

TEST_F(CommentaryRoutines, ContactComments) {
  // The first argument turns from 1 to 2 between 5499 and 5500. With invulnerability off, the same
  // 5500 gives 1 again, and the last argument becomes 4 instead of 2.
  struct Case {
    float impact;
    float damage;  // via invulnerability off and an undamaged car
    int invulnerable;
    Post want;
  } cases[] = {
      {5499.0f, 0.0f, 1, {0, {1, 101, 64, 2}}},
      {5500.0f, 0.0f, 1, {0, {2, 101, 64, 2}}},
      {5500.0f, 0.0f, 0, {0, {1, 101, 64, 4}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.impact);
    // The reset clears the records of the case before, so the started state and the probe are set
    // again after it.
    c_.ResetForTest();
    c_.SetStartedForTest(true);
    c_.SetPostProbe([this](int32_t e, const std::vector<int32_t>& a) { posts.push_back({e, a}); });
    gPlayerFile.invulnerability.value = k.invulnerable;
    gVidMan.raceClock = 61.0;
    c_.OnVehicleContact(0, 1, k.impact);
    gVidMan.raceClock = 62.0;
    c_.Update(1);
    EXPECT_EQ(Take(), Posts{k.want});
    // Once commented on, the contact is cleared for both cars: the player's time returns to -1 and
    // the partner's impact to 0, so it is not spoken about twice.
    EXPECT_FLOAT_EQ(c_.Car(0).contactTime, -1.0f);
    EXPECT_EQ(c_.Car(1).impact, 0);
  }
}

TEST_F(CommentaryRoutines, LapComments) {
  // Lap times are stored at index laps - 1, up to 98 here, so the array has to exist before the
  // first lap is reported.
  P().scoring.lapTimes = std::make_unique<float[]>(1000);
  P().scoring.lapCapacity = 1000;
  // Outside the race the lap time is split into whole seconds and hundredths: 61.25 gives 61 and
  // 25. In the 100-lap race the code follows the laps left: 20 give 64, 10 give 128, 5 give 256, 2
  // give 512 and 1 gives 1024. Halfway, at 50, gives 32, and a second post ends in 1 for the
  // leader or 2 for another place.
  struct Case {
    int session;
    int laps;
    float time;
    int position;
    Posts want;
  } cases[] = {
      {kSessionPractice1, 1, 9.5f, 1, {{71, {9, 50}}}},
      {kSessionQualify, 3, 61.25f, 1, {{71, {61, 25}}}},
      {kSessionRace, 99, 0.0f, 1, {{26, {1024, 0}}}},
      {kSessionRace, 50, 0.0f, 1, {{26, {32, 0}}, {26, {32, 1}}}},
      {kSessionRace, 50, 0.0f, 4, {{26, {32, 0}}, {26, {32, 2}}}},
      {kSessionRace, 80, 0.0f, 1, {{26, {64, 0}}}},
      {kSessionRace, 90, 0.0f, 1, {{26, {128, 0}}}},
      {kSessionRace, 95, 0.0f, 1, {{26, {256, 0}}}},
      {kSessionRace, 98, 0.0f, 1, {{26, {512, 0}}}},
      {kSessionRace, 30, 0.0f, 1, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.session << " " << k.laps);
    gGame.sessionType = k.session;
    P().scoring.lapsCompleted = k.laps;
    P().scoring.lapTimes[k.laps - 1] = k.time;
    P().scoring.position = k.position;
    c_.OnLapCompleted(0);
    // Slot 1 is not the player's car, so this call must add nothing to the expected posts.
    c_.OnLapCompleted(1);
    EXPECT_EQ(Take(), k.want);
  }
  // Lap-count codes in a long race.
  gSteward.raceLaps = 1000;
  // With 1000 laps these counts are neither half distance nor near the end, so the code for laps
  // done shows through: 50 gives 1 here but gave 32 in the 100-lap race.
  const int laps[][2] = {{50, 1}, {100, 2}, {200, 4}, {300, 8}, {400, 16}};
  for (const auto& l : laps) {
    P().scoring.lapsCompleted = l[0];
    c_.OnLapCompleted(0);
    EXPECT_EQ(Take(), (Posts{{26, {l[1], 0}}})) << l[0];
  }
}

TEST_F(CommentaryRoutines, FinishPosition) {
  struct Case {
    int a, n, code;
  } cases[] = {{1, 12, 1}, {2, 3, 64}, {3, 4, 128}, {4, 12, 2}, {15, 25, 16}, {7, 25, 4}, {20, 25, 32}};
  gPlayerFile.settingsType.value = 2;
  P().scoring.finishStatus = 1;
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << " of " << k.n);
    // Cases differ in field size as well as place, so the field is rebuilt each time. The reset
    // comes first, and the player's finish status and position are written after it.
    gDynMan.ResetAllSlots();
    for (int i = 0; i < k.n; ++i) gDynMan.slots[i].dynamics.SetControlMode(1, false);
    gDynMan.activeCount = gDynMan.BuildActiveList();
    gDynMan.playerSlot = &gDynMan.slots[0];
    gDynMan.playerIndex = 0;
    P().scoring.finishStatus = 1;
    P().scoring.position = k.a;
    c_.AnnounceFinishPosition(0);
    EXPECT_EQ(Take(), (Posts{{20, {k.code, 999999, 0, 0}}}));
  }
}

TEST_F(CommentaryRoutines, FlagsPenaltiesAndPits) {
  // Penalties are told apart by their text: two of the four speak and two stay silent. Speeding in
  // the pit lane gives the same post as entering the pits too fast. The pace car in slot 48 and
  // cars other than the player's get no pit remarks.
  struct Case {
    const char* name;
    std::function<void()> call;
    Posts want;
  } cases[] = {
      {"green with value", [] { gCommentary.OnFlag(0, 3); }, {{34, {2}}}},
      {"green without", [] { gCommentary.OnFlag(0, 0); }, {}},
      {"type 1", [] { gCommentary.OnFlag(1, 0); }, {{34, {8}}}},
      {"type 2", [] { gCommentary.OnFlag(2, 1); }, {}},
      {"type 6", [] { gCommentary.OnFlag(6, 0); }, {{34, {4}}}},
      {"type 7", [] { gCommentary.OnFlag(7, 1); }, {{34, {32}}}},
      {"type 7 of 7", [] { gCommentary.OnFlag(7, 7); }, {}},
      {"dangerous", [] { gCommentary.OnPenalty("Dangerous Driving"); }, {{97, {8, 1}}}},
      {"pit speeding", [] { gCommentary.OnPenalty("Speeding In Pitlane"); }, {{97, {16, 1}}}},
      {"riding wall", [] { gCommentary.OnPenalty("Riding Wall"); }, {}},
      {"stop/go", [] { gCommentary.OnPenalty("Ignored Stop/Go Penalty"); }, {}},
      {"infraction", [] { gCommentary.OnRuleInfraction(); }, {{97, {1, 1}}}},
      {"stop done", [] { gCommentary.OnPitStopDone(0); }, {{29, {16}}}},
      {"stop done, other car", [] { gCommentary.OnPitStopDone(3); }, {}},
      {"pit exit", [] { gCommentary.OnPitExit(0); }, {{91, {}}}},
      {"pit exit, pace car", [] { gCommentary.OnPitExit(48); }, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    k.call();
    EXPECT_EQ(Take(), k.want);
  }
  // Type 6 needs more than one lap left; none with no lap left.
  P().scoring.lapsCompleted = 99;
  c_.OnFlag(6, 0);
  EXPECT_TRUE(Take().empty());
  P().scoring.lapsCompleted = 100;
  c_.OnFlag(1, 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(CommentaryRoutines, CautionLineup) {
  // The first argument is 16 behind a car, whose id follows (place 3 gives 103), and 8 behind the
  // pace car, which place -1 stands for. A double-file line-up adds a second post with 1 for the
  // inside line or 2 for the outside.
  struct Case {
    const char* name;
    int car, place;
    bool doubleFile, outside;
    Posts want;
  } cases[] = {
      {"behind a car", 0, 3, false, false, {{90, {16, 0, 103}}}},
      {"behind the pace car", 0, -1, false, false, {{90, {8, 0, 0}}}},
      {"double file, inside", 0, -1, true, false, {{90, {8, 0, 0}}, {90, {0, 1, 0}}}},
      {"double file, outside", 0, -1, true, true, {{90, {8, 0, 0}}, {90, {0, 2, 0}}}},
      {"the pace car's slot", 0, 48, false, false, {}},
      {"another car", 2, 3, false, false, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    gSteward.lineUp.Reset();
    // Double file is expressed by filling the inside line. When the player belongs outside, car 5
    // takes the inside entry, so that line is still not empty.
    if (k.doubleFile) gSteward.lineUp.inside.Append(k.outside ? 5 : 0, 1.0f);
    if (k.outside) gSteward.lineUp.outside.Append(0, 1.0f);
    c_.OnCautionLineup(k.car, k.place);
    EXPECT_EQ(Take(), k.want);
  }
}

// Slot `car` at running position `pos`, the player's car (when another) 5th
// before it goes in, the others in slot order around them.
void Order(int car, int pos) {
  // For the player at 3 the others are 1 to 11 and slot 0 goes in at index 2, giving 1, 2, 0, 3
  // and so on. The car right behind the player at place p is therefore slot p.
  std::vector<int> order;
  for (int i = 1; i < 12; ++i)
    if (i != car) order.push_back(i);
  if (car != 0) order.insert(order.begin() + 4, 0);
  order.insert(order.begin() + (pos - 1), car);
  // The steward's order and the position in each slot are written together so that the two agree;
  // index k holds place k + 1.
  for (int k = 0; k < 12; ++k) {
    gSteward.runningOrder[k] = order[static_cast<size_t>(k)];
    gDynMan.slots[order[static_cast<size_t>(k)]].scoring.position = k + 1;
  }
}

class PositionCommentary : public CommentaryRoutines {
 protected:
  // Every car settles at `from` (what that posts is dropped); then `car` moves to
  // `to` at t0 and the comments come `settle` seconds later.
  Posts Move(int car, int from, int to, double settle) {
    // The pace car (48) and no car (-1) have no place in the order. The field is then laid out
    // around the player and left unchanged, and only the notification carries the unusual index.
    const bool inField = car >= 0 && car < 12;
    const int moved = inField ? car : 0;
    // Moves lie 20 seconds apart, so a comment from the case before cannot hold back this one
    // through the minimum gap between comments.
    now_ += 20.0;
    gVidMan.raceClock = now_;
    Order(moved, from);
    c_.Restart();
    gVidMan.raceClock = now_ + 2.5;
    // This update uses up whatever the restart and the first order give rise to, so the posts
    // returned at the end come from the move alone.
    c_.Update(1);
    Take();
    Order(moved, inField ? to : from);
    gVidMan.raceClock = now_ + 6.0;
    c_.NotePositionChange(car, from, to);
    gVidMan.raceClock = now_ + 6.0 + settle;
    c_.Update(1);
    return Take();
  }
  double now_ = 100.0;
};

TEST_F(PositionCommentary, Table) {
  // Gains post event 2 with the id of the car now right behind: at 3rd that is slot 3, so 103.
  // Places 1, 2, 3, 5 and 10 have codes of their own, and the other gains shown give 64. Losses
  // post event 30, and falling to 9th is silent. A new leader other than the player posts event 66
  // with that car's own id.
  struct Case {
    const char* name;
    int car, from, to;
    double settle;
    Posts want;
  } cases[] = {
      {"to 1st", 0, 2, 1, 2.0, {{2, {1, 101}}}},  // the car passed is the one now 2nd
      {"to 2nd", 0, 4, 2, 2.5, {{2, {2, 102}}}},
      {"to 3rd", 0, 4, 3, 2.5, {{2, {4, 103}}}},
      {"to 5th", 0, 6, 5, 2.5, {{2, {8, 105}}}},
      {"to 10th", 0, 11, 10, 2.5, {{2, {16, 110}}}},
      {"to 6th", 0, 7, 6, 2.5, {{2, {64, 106}}}},
      {"not settled", 0, 4, 3, 1.5, {}},
      {"lost to 2nd", 0, 1, 2, 2.5, {{30, {2, 1, 1, 2}}}},
      {"lost to 3rd", 0, 1, 3, 2.5, {{30, {4, 1, 1, 2}}}},
      {"lost to 4th", 0, 3, 4, 2.5, {{30, {8, 1, 1, 2}}}},
      {"lost to 6th", 0, 3, 6, 2.5, {{30, {16, 1, 1, 2}}}},
      {"lost to 9th", 0, 7, 9, 2.5, {}},
      {"new leader", 3, 2, 1, 2.5, {{66, {4, 103}}}},
      {"the pace car", 48, 2, 1, 2.5, {}},
      {"no car", -1, 2, 1, 2.5, {}},
  };
  P().scoring.lapsCompleted = 1;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Move(k.car, k.from, k.to, k.settle), k.want);
  }
}

TEST_F(PositionCommentary, GainsAtLeastThreeSecondsApart) {
  P().scoring.lapsCompleted = 1;
  // The move starts at 120, the change is noted at 126 and the comment comes at 128; the gap is
  // counted from there.
  EXPECT_EQ(Move(0, 5, 4, 2.0), (Posts{{2, {64, 104}}}));
  Order(0, 3);
  c_.NotePositionChange(0, 4, 3);
  // The clock now reads 130. The gain noted at 128 has had its 2 seconds to settle, yet the last
  // comment is also only 2 seconds old, so it is held back.
  gVidMan.raceClock = now_ + 10.0;  // 2 s after the last comment
  c_.Update(1);
  EXPECT_TRUE(Take().empty());
  Order(0, 2);
  c_.NotePositionChange(0, 3, 2);
  // At 132 the last comment is 4 seconds old. Only the newest place is spoken, 2nd with car 102;
  // the gain to 3rd is not made up for.
  gVidMan.raceClock = now_ + 12.0;
  c_.Update(1);
  EXPECT_EQ(Take(), (Posts{{2, {2, 102}}}));
}

TEST_F(CommentaryRoutines, RestartGivesStartingPlacesInARace) {
  // All 48 slots get a starting place although only twelve cars are active, because the restart
  // fills the records of the empty slots too, as slot 47 shows.
  for (int i = 0; i < 48; ++i) gDynMan.slots[i].scoring.startingOrder = i + 1;
  c_.Restart();
  EXPECT_EQ(c_.Car(5).lastPosition, 6);
  EXPECT_FLOAT_EQ(c_.Car(5).changeTime, 61.0f);
  EXPECT_EQ(c_.Car(47).lastPosition, 48);
  gGame.sessionType = kSessionPractice1;
  // Outside a race there are no starting places to take over, so both the place and the time of
  // change become -1.
  c_.Restart();
  EXPECT_EQ(c_.Car(5).lastPosition, -1);
  EXPECT_FLOAT_EQ(c_.Car(5).changeTime, -1.0f);
}

TEST_F(CommentaryRoutines, TrackAndGridWalkFromTheSeasonData) {
  EXPECT_EQ(Commentary::CommTrackGroup(1), 2);
  for (int id : {2, 11, 12, 21, 23}) EXPECT_EQ(Commentary::CommTrackGroup(id), 2) << id;
  for (int id : {0, 3, 13, 15, 22, -1}) EXPECT_EQ(Commentary::CommTrackGroup(id), 1) << id;
  // Without the season's values both are 15.
  c_.AnnounceTrack();
  c_.OnGridWalk();
  // The introduction carries track id, race number and track group; the grid walk carries the
  // group alone. The fallback id 15 belongs to group 1.
  EXPECT_EQ(Take(), (Posts{{1, {15, 15, 1}}, {49, {1}}}));
  // The values are looked up below the node named after the current scene, so the tree is built
  // from the top down, each node passed as parent of the next. Id 11 belongs to group 2, which
  // changes both posts.
  KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  KeyTreeNode* race = gGameDatabase.AddNode(gSceneList.currentName, "", nullptr, races);
  gGameDatabase.AddNode("CommTrackID", "11", nullptr, race);
  gGameDatabase.AddNode("CommRaceNum", "4", nullptr, race);
  c_.AnnounceTrack();
  c_.OnGridWalk();
  EXPECT_EQ(Take(), (Posts{{1, {11, 4, 2}}, {49, {2}}}));
  gReplayManager.mode = 2;  // playing back: no introduction, the grid walk still speaks
  c_.AnnounceTrack();
  c_.OnGridWalk();
  EXPECT_EQ(Take(), (Posts{{49, {2}}}));
}

TEST_F(CommentaryRoutines, ManualControlOncePerHandOver) {
  gGame.racePhase = 3;
  gPlayerFile.autoPaceLap.value = 1;
  P().dynamics.autoDriveReasons = 0;
  P().dynamics.SetControlMode(0, false);
  // Rewinding first makes each call count the whole queue, so the result is a running total: 0,
  // then 1, then 2.
  const auto posted39 = [] {
    int n = 0;
    gOutgoingQueue.Rewind();
    EventMessage m;
    while (gOutgoingQueue.Peek(&m))
      if (m.Category() == 4 && m.Subtype() == 39 && m.Slot() == 63 && m.payload[0] == 1) ++n;
    return n;
  };
  const auto lines = [] {
    int n = 0;
    for (const auto& l : gMessageDisplay.Lines()) n += l.text == std::string("Prepare For Manual Control");
    return n;
  };
  c_.AnnounceManualControl();  // the player drives: nothing
  EXPECT_EQ(posted39(), 0);
  P().dynamics.SetAutoDriveReason(true, VehicleDynamics::kAutoDrivePace);
  ASSERT_EQ(P().dynamics.controlMode, 1);
  // The routine is called every frame, so five calls during one hand-over must still give one
  // event and one message line.
  for (int frame = 0; frame < 5; ++frame) c_.AnnounceManualControl();
  EXPECT_EQ(posted39(), 1);
  EXPECT_EQ(lines(), 1);
  // Handed back, then over again: one more.
  P().dynamics.SetAutoDriveReason(false, VehicleDynamics::kAutoDrivePace);
  // Called while the player drives again, so the routine can see the hand-back before the next
  // hand-over starts.
  c_.AnnounceManualControl();
  P().dynamics.SetAutoDriveReason(true, VehicleDynamics::kAutoDrivePace);
  for (int frame = 0; frame < 5; ++frame) c_.AnnounceManualControl();
  EXPECT_EQ(posted39(), 2);
  // Silent on a dedicated host, as every routine.
  P().dynamics.SetAutoDriveReason(false, VehicleDynamics::kAutoDrivePace);
  P().dynamics.SetAutoDriveReason(true, VehicleDynamics::kAutoDrivePace);
  gNetComm.Impl().networkMode = 1;
  c_.AnnounceManualControl();
  EXPECT_EQ(posted39(), 2);
}

// A straight "lap" of 1000 m along -z (every car faces it), waypoints 10 m apart,
// six segments of 150 m from 100 m; cars 0..3 take part, the others wait far away.
class TrackProgress : public CommentaryRoutines {
 protected:
  static constexpr int kWaypoints = 100;
  void SetUp() override {
    CommentaryRoutines::SetUp();
    dir_.Enter();
    AiwDescription d;
    d.lapLength = 1000.0f;
    d.sector1Length = 333.0f;
    d.sector2Length = 666.0f;
    for (int i = 0; i < kWaypoints; ++i) {
      // The neighbour indices wrap to close the loop: waypoint 0 has 99 before it, and waypoint 99
      // has 0 after it.
      Waypoint w = aitest::Wp(0.0f, 0.0f, -10.0f * static_cast<float>(i), (i + kWaypoints - 1) % kWaypoints,
                              (i + 1) % kWaypoints);
      w.perp[0] = 1.0f;
      w.width[0] = w.width[1] = w.drivableWidth[0] = w.drivableWidth[1] = 8.0f;
      w.lapDistance = 10.0f * static_cast<float>(i);
      d.waypoints.push_back(w);
    }
    ASSERT_TRUE(swtest::WriteFile(dir_.Join("t.aiw"), WriteAiw(d)));
    ASSERT_TRUE(gAIDatabase.LoadFile("t.aiw"));
    gTrackInfo.trackType = TrackInfo::kSpeedway;
    gTrackInfo.lapLength_m = 1000.0f;
    // Segments start at 100, 250, 400, 550, 700 and 850 m. The last one runs over the line and
    // ends at 100 m, so a distance of 90 m still belongs to segment 5.
    for (int k = 0; k < TrackInfo::kSegments; ++k) {
      gTrackInfo.segmentStart_m[k] = 100.0f + 150.0f * static_cast<float>(k);
      gTrackInfo.segmentEnd_m[k] = k < 5 ? gTrackInfo.segmentStart_m[k] + 150.0f : 100.0f;
    }
    gGame.racePhase = 5;
    for (int i = 0; i < 12; ++i) {
      gDynMan.slots[i].dynamics.SetSlotId(i);
      Place(i, 600.0f + 30.0f * static_cast<float>(i));
    }
  }
  // Distance s maps to z = -s, and the velocity points the same way, so a car moves towards larger
  // distances. Clearing the nearest waypoint keeps one from the old spot from being used at the
  // new one.
  void Place(int car, float s, float speed = 50.0f) {
    VehicleDynamics& d = gDynMan.slots[car].dynamics;
    d.position[0] = d.position[1] = 0.0f;
    d.position[2] = -s;
    d.velocity[0] = d.velocity[1] = 0.0f;
    d.velocity[2] = -speed;
    d.nearestWaypoint = nullptr;
  }
  swtest::ScopedTempDir dir_;
};

TEST_F(TrackProgress, PackRemarksByWhoRunsWithThePlayer) {
  // One neighbour is named by id in the last argument; with two or more it is -1. In total, two
  // cars give first arguments such as 8 or 4, three give 1, and four or more give 2. The second
  // argument varies with who is ahead or behind, and in segment 2 or 5 with the segment as well.
  struct Case {
    const char* name;
    float at;                                   // the player's lap distance
    std::vector<std::pair<float, float>> cars;  // cars 1.. : offset ahead, speed
    Posts want;
  } cases[] = {
      {"one 3 m ahead", 160, {{3, 50}}, {{37, {8, 2, 101}}}},
      {"one 3 m behind", 160, {{-3, 50}}, {{37, {4, 1, 101}}}},
      {"one ahead in segment 2", 460, {{3, 50}}, {{37, {16, 32, 101}}}},
      {"one behind in segment 5", 900, {{-3, 50}}, {{37, {32, 16, 101}}}},
      {"two ahead", 160, {{3, 50}, {6, 50}}, {{37, {1, 8, -1}}}},
      {"one each way", 160, {{3, 50}, {-3, 50}}, {{37, {1, 2, -1}}}},
      {"two behind", 160, {{-3, 50}, {-6, 50}}, {{37, {1, 1, -1}}}},
      {"three in segment 5", 900, {{3, 50}, {-3, 50}}, {{37, {1, 4, -1}}}},
      {"four", 160, {{3, 50}, {6, 50}, {-3, 50}}, {{37, {2, 4, -1}}}},
      {"a chain of three links ahead, the fourth not", 160, {{3, 50}, {6, 50}, {9, 50}, {12, 50}}, {{37, {2, 4, -1}}}},
      {"5 m ahead is apart", 160, {{5, 50}}, {}},
      {"7 m ahead is apart", 160, {{7, 50}}, {}},
      {"25 % faster is apart", 160, {{3, 62.5f}}, {}},
      {"10 % slower runs with", 160, {{3, 45.0f}}, {{37, {8, 2, 101}}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    c_.Restart();
    gVidMan.raceClock += 1.0;  // a fresh snapshot
    Place(0, k.at);
    for (size_t i = 0; i < k.cars.size(); ++i)
      Place(static_cast<int>(i) + 1, k.at + k.cars[i].first, k.cars[i].second);
    c_.UpdateTrackProgress();  // the first call arms: the segment is new
    EXPECT_EQ(Take(), k.want);
    // Sends the used cars back to 600 m and beyond, so that a later case with fewer cars does not
    // find them beside the player.
    for (size_t i = 0; i < k.cars.size(); ++i) Place(static_cast<int>(i) + 1, 600.0f + 30.0f * static_cast<float>(i));
  }
}

TEST_F(TrackProgress, ArmedAtSegmentsAndQuartersAndRemembered) {
  // Car 1 runs 3 m ahead; the player moves along segment 0 (100..250 m).
  const struct {
    float at;
    Posts want;
  } steps[] = {
      {110, {{37, {8, 2, 101}}}},   // new segment
      {120, {}},                    // no quarter crossed
      {140, {{37, {128, 4, 101}}}},  // past 0.25: the same car ahead, none behind before
      {170, {}},
      {180, {{37, {128, 4, 101}}}},  // 0.5
      {220, {{37, {128, 4, 101}}}},  // 0.75
      {260, {{37, {128, 4, 101}}}},  // segment 1
  };
  // One restart covers all steps, because the test depends on memory: car 1 is new in the first
  // remark and known to be ahead in the later ones, which changes the codes from 8, 2 to 128, 4.
  c_.Restart();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    Place(0, s.at);
    Place(1, s.at + 3.0f);
    c_.UpdateTrackProgress();
    EXPECT_EQ(Take(), s.want);
  }
  // The memory holds slot numbers, so it reads 1 here while the posts name the same car by its id,
  // 101.
  EXPECT_EQ(c_.NearestAhead(), 1);
  // The pack breaks up: one remark, even between quarters, then silence.
  Place(0, 265.0f);
  Place(1, 300.0f);
  // Car 1 is now 35 m ahead, and 265 m is only a tenth of the way into segment 1, so no quarter is
  // crossed and the break-up itself causes the remark.
  c_.UpdateTrackProgress();
  EXPECT_EQ(Take(), (Posts{{37, {64, 4, -1}}}));
  EXPECT_EQ(c_.NearestAhead(), -1);
  Place(0, 270.0f);
  c_.UpdateTrackProgress();
  EXPECT_EQ(Take(), Posts{});
}

TEST_F(TrackProgress, TheCarRememberedBehindJoinsFromSixMetres) {
  c_.Restart();
  Place(0, 160.0f);
  Place(1, 157.0f);
  c_.UpdateTrackProgress();
  EXPECT_EQ(Take(), (Posts{{37, {4, 1, 101}}}));
  // This memory decides the next step: in the table of pack remarks, a car 5 m ahead that was not
  // remembered behind counts as apart.
  ASSERT_EQ(c_.NearestBehind(), 1);
  // It passes to 5 m ahead as the player crosses a quarter: still in the pack.
  Place(0, 180.0f);
  Place(1, 185.0f);
  c_.UpdateTrackProgress();
  EXPECT_EQ(Take(), (Posts{{37, {8, 2, 101}}}));
  // Car 2, never remembered behind, 5 m behind: apart.
  c_.Restart();
  gVidMan.raceClock += 1.0;
  // The restart has cleared the memory, and car 1 is moved away so that car 2 is the only one
  // close to the player.
  Place(0, 160.0f);
  Place(1, 600.0f);
  Place(2, 155.0f);
  c_.UpdateTrackProgress();
  EXPECT_EQ(Take(), Posts{});
}

TEST_F(TrackProgress, QualifyingAndCautionRemarks) {
  // Qualifying: into segment 5 on the out lap, and over the line to the last lap of three.
  gGame.sessionType = kSessionQualify;
  gSteward.raceLaps = 3;
  c_.Restart();
  // 840 m is in segment 4 and 860 m in segment 5. The first call after a restart only makes the
  // starting segment known; the second sees the change.
  Place(0, 840.0f);
  c_.UpdateTrackProgress();
  Place(0, 860.0f);
  c_.UpdateTrackProgress();
  EXPECT_EQ(Take(), (Posts{{45, {2}}}));
  // Two of three laps are done. 90 m is still the tail of segment 5 and 110 m is segment 0, so
  // this step enters the new segment with one lap left.
  P().scoring.lapsCompleted = 2;
  Place(0, 90.0f);
  c_.UpdateTrackProgress();
  Place(0, 110.0f);
  c_.UpdateTrackProgress();
  EXPECT_EQ(Take(), (Posts{{45, {16}}}));
  // A caution in a race: the leader into segment 5.
  gGame.sessionType = kSessionRace;
  // The same step into segment 5 now gives a flag remark, event 34, in place of the qualifying
  // one, because the session is a race under caution with the player leading.
  gSteward.flagState = 3;
  P().scoring.position = 1;
  c_.Restart();
  Place(0, 840.0f);
  c_.UpdateTrackProgress();
  Place(0, 860.0f);
  c_.UpdateTrackProgress();
  EXPECT_EQ(Take(), (Posts{{34, {64}}}));
}

}  // namespace

