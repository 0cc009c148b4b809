// Thinning: which of a car's snapshots the ring drops, from crafted snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "presentation/Replay.h"
#include "presentation/vcr_recorder.h"
#include "race/dynman.h"
#include "race/vehicle_snapshot.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Left() reads this slot as a bit in word 0 of the slice masks, so the number must stay within
// that word.
constexpr int32_t kSlot = 5;
constexpr float kPi = 3.14159265f;

// One crafted car state, from which Snapshot() builds a message. The defaults give a car on the
// track at time 100, moving along x with no parts detached, so a test changes just the fields it
// is about.
struct Car {
  float t = 100.0f;
  float position[3] = {0.0f, 0.5f, 0.0f};
  float velocity[3] = {1.0f, 0.0f, 0.0f};
  float angles[3] = {0.0f, 0.0f, 0.0f};
  bool onTrack = true;
  uint32_t parts = 0;
};

// Packs `c` as a message for kSlot: the time travels in the header as raw float bits, the other
// fields in the payload. Subtype 0 is the car snapshot that thinning works on.
EventMessage Snapshot(const Car& c, int32_t subtype = 0) {
  SnapshotFields f;
  f.onTrack = c.onTrack;
  f.detachedParts = c.parts;
  for (int i = 0; i < 3; ++i) {
    f.position[i] = c.position[i];
    f.velocity[i] = c.velocity[i];
    f.angles[i] = c.angles[i];
  }
  EventMessage m;
  m.EncodeHeader(1, subtype, subtype == 0 ? 52 : 26, kSlot, EventMessage::FloatBits(c.t), 0);
  VehicleSnapshot::Encode(f, m.payload);
  return m;
}

// The car at `t` moving at constant velocity from `p0` at time 100.
Car Moving(float t, float vx, float vz = 0.0f) {
  Car c;
  c.t = t;
  c.velocity[0] = vx;
  c.velocity[2] = vz;
  // Taking the position from the elapsed time puts cars of equal velocity on one straight line: at
  // vx 100, time 100.05 gives x = 5, halfway between 0 at time 100 and 10 at 100.1.
  c.position[0] = vx * (t - 100.0f);
  c.position[2] = vz * (t - 100.0f);
  return c;
}

// Works on the global recorder and car slots, so the managers are reset both before and after each
// test. A ring test fills slices with Fill(), runs ThinSnapshots() and reads the result back with
// Left().
class ReplayThinning : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gConfig.SetReplayDir((dir_.path() + "/VCR/").c_str());
    ASSERT_TRUE(vcr().BeginRecording());
    vcr().SetFidelity(4);
    // ThinSnapshots() skips a slot whose control mode is -1, so the slot needs another mode before
    // anything can be thinned.
    gDynMan.slots[kSlot].dynamics.controlMode = 1;
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  static VcrRecorder& vcr() { return gReplayManager.vcr; }

  // One snapshot a slice, oldest first.
  void Fill(const std::vector<Car>& cars) {
    for (const Car& c : cars) {
      vcr().StartSlice(c.t);
      // A failed ASSERT returns from Fill() alone, not from the test that called it, so the
      // caller's checks would still run on a partly filled ring.
      ASSERT_TRUE(vcr().AddMessage(Snapshot(c), c.t));
    }
  }
  // Which of the filled snapshots are left, as indexes oldest first, and which slices
  // are marked examined.
  void Left(std::vector<int32_t>* kept, std::vector<int32_t>* examined) {
    // Index 0 is the oldest slice wherever it lies in the ring, hence the wrap at kSlices.
    // Thinning leaves the slices themselves in place, so an index still names the same car
    // afterwards.
    const int32_t n = vcr().SlicesInUse();
    for (int32_t i = 0; i < n; ++i) {
      const ReplaySlice& s = vcr().slices[(vcr().oldest + i) % VcrRecorder::kSlices];
      const bool present = (s.present[0] >> kSlot) & 1;
      // The present bit and the message list have to agree, so dropping a snapshot must update
      // both. The count is 1 because Fill() adds a single message to each slice.
      EXPECT_EQ(present, s.lists[0].count == 1) << "slice " << i;
      if (present) kept->push_back(i);
      if ((s.examined[0] >> kSlot) & 1) examined->push_back(i);
    }
  }

  swtest::ScopedTempDir dir_;
};

// The middle snapshot C against the older anchor A and the newer B, all of slot 5.
TEST_F(ReplayThinning, DropTest) {
  const float tol = kPi / 256;  // fidelity 4's angle tolerance
  struct Row {
    const char* name;
    Car a, c, b;
    int32_t fidelity;
    bool superPlayer;
    int32_t controlMode;
    bool passes;
  };
  auto with = [](Car c, int axis, float offset) {
    c.position[axis] += offset;
    return c;
  };
  // Sets the angle instead of adding to it. The anchors of the two turn rows are symmetric, such
  // as -0.7 and 0.7, so C belongs at 0 and its angle is the whole error.
  auto turned = [](Car c, int axis, float angle) {
    c.angles[axis] = angle;
    return c;
  };
  auto parts = [](Car c, uint32_t bits) {
    c.parts = bits;
    return c;
  };
  auto off = [](Car c) {
    c.onTrack = false;
    return c;
  };
  // C lies midway between A and B in both sets, so an offset added to C is exactly its error. The
  // slow cars are at x = 0, 0.05 and 0.1, the fast ones at 0, 5 and 10.
  const Car a = Moving(100.0f, 1.0f), c = Moving(100.05f, 1.0f), b = Moving(100.1f, 1.0f);
  const Car fa = Moving(100.0f, 100.0f), fc = Moving(100.05f, 100.0f), fb = Moving(100.1f, 100.0f);
  // Neighbouring rows sit on either side of a limit. Over a 10 m change the x limit at fidelity 4
  // lies between 0.03 and 0.04. One angle tolerance is about 0.0123 rad, so 2.5 of them are about
  // 0.031, which fails without a turn or over 1.4 rad but passes over 3 rad. From 3.1 to -3.1 the
  // short way covers 0.083 rad with pi in its middle; the long way would expect 0 there.
  const Row kRows[] = {
      {"constant speed", a, c, b, 4, false, 1, true},
      {"x off by 0.004", a, with(c, 0, 0.004f), b, 4, false, 1, true},
      {"z off by 0.004", a, with(c, 2, 0.004f), b, 4, false, 1, true},
      {"y off by 0.004 counts 0.008", a, with(c, 1, 0.004f), b, 4, false, 1, false},
      {"y off by 0.004 at fidelity 3's 0.01", a, with(c, 1, 0.004f), b, 3, false, 1, true},
      {"x off by 0.03 at 1 m/s", a, with(c, 0, 0.03f), b, 4, false, 1, false},
      {"x off by 0.03 over a 10 m change", fa, with(fc, 0, 0.03f), fb, 4, false, 1, true},
      {"x off by 0.04 over a 10 m change", fa, with(fc, 0, 0.04f), fb, 4, false, 1, false},
      {"off the track in C and B", a, off(with(c, 1, 0.5f)), off(b), 4, false, 1, true},
      {"off the track in C only", a, off(with(c, 1, 0.5f)), b, 4, false, 1, false},
      {"a part lost at fidelity 4", a, c, parts(b, 1u << 7), 4, false, 1, false},
      {"a part lost at fidelity 3", a, c, parts(b, 1u << 17), 3, false, 1, false},
      {"a part lost at fidelity 2", a, c, parts(b, 1u << 7), 2, false, 1, true},
      {"parts alike, lost before A", parts(a, 3), parts(c, 3), parts(b, 3), 4, false, 1, true},
      {"yaw off by 1.5 tolerances", a, turned(c, 1, 1.5f * tol), b, 4, false, 1, true},
      {"yaw off by 2.5 tolerances", a, turned(c, 1, 2.5f * tol), b, 4, false, 1, false},
      {"the same over a 1.4 rad turn",
       turned(a, 1, -0.7f), turned(c, 1, 2.5f * tol), turned(b, 1, 0.7f), 4, false, 1, false},
      {"the same over a 3 rad turn",
       turned(a, 1, -1.5f), turned(c, 1, 2.5f * tol), turned(b, 1, 1.5f), 4, false, 1, true},
      {"yaw across pi the short way", turned(a, 1, 3.1f), turned(c, 1, kPi), turned(b, 1, -3.1f), 4, false, 1, true},
      {"Super Player Replay, the player's car", a, c, b, 4, true, 0, false},
      {"Super Player Replay, another car", a, c, b, 4, true, 1, true},
      {"Super Player Replay, anchors 0.02 s apart", a, Moving(100.01f, 1.0f), Moving(100.02f, 1.0f), 4, true, 0,
       true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    vcr().SetFidelity(r.fidelity);
    // With Super Player Replay on, the car with control mode 0 keeps C when the anchors are 0.1 s
    // apart, but may lose it when they are 0.02 s apart.
    gPlayerFile.superPlayerReplay.value = r.superPlayer ? 1 : 0;
    gDynMan.slots[kSlot].dynamics.controlMode = r.controlMode;
    EXPECT_EQ(vcr().PassesDropTest(kSlot, Snapshot(r.a), Snapshot(r.c), Snapshot(r.b)), r.passes);
  }
  // Only car snapshots are dropped.
  EXPECT_FALSE(vcr().PassesDropTest(kSlot, Snapshot(a, 1), Snapshot(c), Snapshot(b)));
  EXPECT_FALSE(vcr().PassesDropTest(kSlot, Snapshot(a), Snapshot(c, 2), Snapshot(b)));
}

TEST_F(ReplayThinning, ThinsTheRingToItsAnchors) {
  // Spaces the cars 0.05 s apart, 1.5 m at 30 m/s, with odd and even ones on opposite sides of z =
  // 0. A weave of 0.4 puts each inner car 0.8 m off the line between its neighbours.
  auto run = [](int32_t n, float vx, float weave_m) {
    std::vector<Car> cars;
    for (int32_t i = 0; i < n; ++i) {
      Car c = Moving(100.0f + 0.05f * static_cast<float>(i), vx);
      c.position[2] = (i % 2 ? weave_m : -weave_m);
      cars.push_back(c);
    }
    return cars;
  };
  struct Row {
    const char* name;
    std::vector<Car> cars;
    int32_t controlMode;
    std::vector<int32_t> kept, examined;  // oldest first
  };
  std::vector<Car> parked = run(12, 0.0f, 0.3f);
  for (Car& c : parked) c.onTrack = false;
  std::vector<Car> notch = run(12, 30.0f, 0.0f);
  // Car 6 is 0.05 above the line. Car 5, tested between 0 and 6, misses by 0.05 * 5/6, about
  // 0.042, so it stays and becomes the anchor. Then 6 misses by 0.05, and 7, between 6 and 8, by
  // 0.025. From anchor 7 on, 8 and 9 drop.
  notch[6].position[1] += 0.05f;
  const std::vector<int32_t> all12 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // A pass needs nine collected snapshots and takes at most the newest twelve. The oldest
  // collected is the first anchor, the newest two stay, and all but the oldest two are marked.
  // With fourteen, 0 and 1 are out of reach, 2 is the anchor, 3 to 11 drop and 4 to 13 are marked.
  const Row kRows[] = {
      {"constant speed on a straight", run(12, 30.0f, 0.0f), 1, {0, 10, 11}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"a weaving car", run(12, 30.0f, 0.4f), 1, all12, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"a parked car, off the track", parked, 1, {0, 10, 11}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"one snapshot off the line splits the anchors", notch, 1, {0, 5, 6, 7, 10, 11},
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"nine: the newest seven marked", run(9, 30.0f, 0.0f), 1, {0, 7, 8}, {2, 3, 4, 5, 6, 7, 8}},
      {"eight: nothing thinned or marked", run(8, 30.0f, 0.0f), 1, {0, 1, 2, 3, 4, 5, 6, 7}, {}},
      {"fourteen: twelve collected", run(14, 30.0f, 0.0f), 1, {0, 1, 2, 12, 13}, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"an unused slot", run(12, 30.0f, 0.0f), -1, all12, {}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // Each row needs an empty ring: its expected indexes count from the oldest slice, and its
    // times start again at 100.
    ASSERT_TRUE(vcr().BeginRecording());
    gDynMan.slots[kSlot].dynamics.controlMode = r.controlMode;
    Fill(r.cars);
    vcr().ThinSnapshots(kSlot);
    std::vector<int32_t> kept, examined;
    Left(&kept, &examined);
    EXPECT_EQ(kept, r.kept);
    EXPECT_EQ(examined, r.examined);
  }
}

// A second pass collects only what came after the examined ones.
TEST_F(ReplayThinning, ExaminedSnapshotsEndTheNextCollection) {
  std::vector<Car> cars;
  for (int32_t i = 0; i < 12; ++i) cars.push_back(Moving(100.0f + 0.05f * static_cast<float>(i), 30.0f));
  Fill(cars);
  vcr().ThinSnapshots(kSlot);
  for (int32_t i = 12; i < 20; ++i) Fill({Moving(100.0f + 0.05f * static_cast<float>(i), 30.0f)});
  vcr().ThinSnapshots(kSlot);  // eight new ones: nothing
  std::vector<int32_t> kept, examined;
  Left(&kept, &examined);
  EXPECT_EQ(kept, (std::vector<int32_t>{0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  Fill({Moving(100.0f + 0.05f * 20.0f, 30.0f)});
  vcr().ThinSnapshots(kSlot);  // nine new ones after P[11]'s slice
  kept.clear();
  examined.clear();
  Left(&kept, &examined);
  // This pass collected 12 to 20: 12 is its first anchor, 19 and 20 are its newest two, and 13 to
  // 18 drop. 10 and 11 lie on the same line but stay, because they were marked by the first pass
  // and are not collected again.
  EXPECT_EQ(kept, (std::vector<int32_t>{0, 10, 11, 12, 19, 20}));
}

}  // namespace
