// The pace car on the sample tree in the race session: each frame's sync poses its
// wheels from its model, so each snapshot carries the wheels' suspension offsets of
// its own frame, and its visual state follows its snapshots into the outgoing queue.
#include <gtest/gtest.h>

#include <vector>

#include "race/dynman.h"
#include "race/vehicle_snapshot.h"
#include "shell/game.h"
#include "tests/ai/scripted_bench.h"

namespace {

using bench::PostedMessage;
using bench::ScriptedBench;

constexpr int32_t kPace = ScriptedBench::kPaceSlot;

// The offset as a snapshot carries it: through the same quantisation.
float Carried(const SnapshotFields& like, int wheel, float offset) {
  SnapshotFields f = like;
  f.suspension_m[wheel] = offset;
  uint8_t bytes[snapshot::kFullBytes];
  VehicleSnapshot::Encode(f, bytes);
  VehicleSnapshot::Decode(bytes, &f);
  return f.suspension_m[wheel];
}

TEST(PaceCarVisualState, EachSnapshotCarriesItsFramesWheelsAndTheVisualStateFollows) {
  ScriptedBench b;
  b.UseSampleTree();
  b.AddCar(0);
  b.AddCar(1);
  b.AddPaceCar();
  b.SetRaceLaps(5);
  ASSERT_TRUE(b.Start());
  for (int s = 5; s <= 7; ++s) {
    b.NextSession();
    b.Step();
    ASSERT_EQ(gGame.sessionType, s);
  }
  b.ClearPosted();
  const VehicleDynamics& d = gDynMan.slots[kPace].dynamics;
  int snapshots = 0, moving = 0;
  std::vector<double> states;
  bool after_snapshot = false, wheels_differ = false;
  // Up to the race's start, then 10 s of its pace lap: parked, then leaving the stall.
  const int limit = static_cast<int>(55.0 / ScriptedBench::kFrameSeconds);
  int after_start = static_cast<int>(10.0 / ScriptedBench::kFrameSeconds);
  for (int frame = 0; frame < limit && after_start > 0; ++frame) {
    if (gGame.racePhase == 3) --after_start;
    const size_t seen = b.Posted().size();
    b.Step();
    // The wheels as this frame's sync left them, against what this frame sent.
    for (size_t k = seen; k < b.Posted().size(); ++k) {
      const PostedMessage& p = b.Posted()[k];
      if (p.message.Slot() != kPace) continue;
      if (p.Category() == 1 && p.Subtype() == 0) {
        ++snapshots;
        after_snapshot = true;
        SnapshotFields got;
        VehicleSnapshot::Decode(p.message.payload, &got);
        for (int i = 0; i < 4; ++i) {
          SCOPED_TRACE(testing::Message() << "frame " << frame << " wheel " << i);
          EXPECT_EQ(got.suspension_m[i], Carried(got, i, d.wheels[i].position[1] + d.graphics.bodyOffset_m));
          wheels_differ = wheels_differ || got.suspension_m[i] != Carried(got, i, d.graphics.bodyOffset_m);
        }
        const float v2 = got.velocity[0] * got.velocity[0] + got.velocity[2] * got.velocity[2];
        if (v2 > 1.0f) ++moving;
      } else if (p.Category() == 2 && p.Subtype() == 2) {
        states.push_back(p.time);
        EXPECT_TRUE(after_snapshot) << "a visual state not after a snapshot, frame " << frame;
        after_snapshot = false;
        const uint8_t* q = p.message.payload;
        const bool short_form = p.message.Length() == 6;
        EXPECT_TRUE(short_form || p.message.Length() == 18) << frame;
        if (!short_form) {
          EXPECT_TRUE(q[6] != 0 || q[8] != 0 || q[9] != 0 || q[10] != 0 || q[11] != 0) << frame;
        }
      }
    }
  }
  ASSERT_EQ(after_start, 0) << "no race start on the bench";
  EXPECT_GE(snapshots, 3);
  EXPECT_GT(moving, 0) << "the pace car never left its stall";
  EXPECT_TRUE(wheels_differ) << "the wheels' offsets are not told from the body offset alone";
  ASSERT_GE(states.size(), 2u);
  for (size_t i = 1; i < states.size(); ++i) EXPECT_GE(states[i] - states[i - 1], 0.1 - 1e-6) << i;
}

}  // namespace
