// The recorder's ring: which queued messages are recorded, into which slice, what is
// dropped, and that the queue itself is left as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <tuple>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "presentation/vcr_recorder.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

struct Posted {
  int32_t category, subtype, length, slot;
  float time_s;
};

void Post(EventQueue& queue, const Posted& p) {
  EventMessage* m = queue.Post();
  m->EncodeHeader(p.category, p.subtype, p.length, p.slot, EventMessage::FloatBits(p.time_s), 0);
}

int32_t HeldMessages(const VcrRecorder& vcr) {
  int32_t n = 0;
  for (const ReplaySlice& s : vcr.slices)
    for (const ReplayList& list : s.lists) n += list.count;
  return n;
}

class ReplayRing : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gConfig.SetReplayDir((dir_.path() + "/VCR").c_str());  // made by the recording
    ASSERT_TRUE(vcr().BeginRecording());
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  static VcrRecorder& vcr() { return gReplayManager.vcr; }

  swtest::ScopedTempDir dir_;
};

TEST_F(ReplayRing, RecordsTheQueuedCategoriesIntoTheirSlice) {
  const struct {
    const char* name;
    std::vector<Posted> queued;  // posted, then recorded at t = 10
    int32_t held;
    int32_t slices;
  } kCases[] = {
      {"poses 1/1-1/6 and categories 2, 3, 4, 6",
       {{1, 1, 26, 63, 10.0f}, {1, 6, 30, 63, 10.0f}, {2, 0, 8, 1, 10.0f}, {3, 5, 8, 2, 10.0f}, {4, 9, 8, 63, 10.0f},
        {6, 1, 8, 4, 10.0f}},
       6, 1},
      {"snapshots, 1/7, 0, 5 and above 6 never",
       {{1, 0, 52, 1, 10.0f}, {1, 7, 40, 1, 10.0f}, {0, 0, 8, 63, 10.0f}, {5, 1, 8, 63, 10.0f}, {7, 0, 8, 63, 10.0f},
        {15, 0, 8, 63, 10.0f}},
       0, 0},
      {"an empty queue starts no slice", {}, 0, 0},
      {"1.5 s after the slice's start is dropped",
       {{4, 1, 8, 63, 10.0f}, {4, 1, 8, 63, 11.49f}, {4, 1, 8, 63, 11.5f}},
       2, 1},
      {"older than every slice is dropped", {{4, 1, 8, 63, 9.99f}, {4, 1, 8, 63, 10.0f}}, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(vcr().BeginRecording());
    gIncomingQueue.ResetForTest();
    for (const Posted& p : c.queued) Post(gIncomingQueue, p);
    vcr().Record(gIncomingQueue, false, 10.0f);
    EXPECT_EQ(HeldMessages(vcr()), c.held);
    EXPECT_EQ(vcr().SlicesInUse(), c.slices);
    if (c.slices) {
      EXPECT_EQ(vcr().slices[vcr().newest].start_s, 10.0f);
    }
  }
}

// The relay and the dispatcher still need every message.
TEST_F(ReplayRing, TheQueueIsLeftAsItWas) {
  for (int32_t i = 0; i < 5; ++i) Post(gIncomingQueue, {4, i, 8, 63, 10.0f});
  EventMessage first;
  ASSERT_TRUE(gIncomingQueue.Peek(&first));  // a reader part-way through
  vcr().Record(gIncomingQueue, false, 10.0f);
  EXPECT_EQ(HeldMessages(vcr()), 5);
  EXPECT_EQ(gIncomingQueue.Count(), 5);
  std::vector<int32_t> subtypes;
  for (EventMessage m; gIncomingQueue.Peek(&m);) subtypes.push_back(m.Subtype());
  EXPECT_EQ(subtypes, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST_F(ReplayRing, DropsAndLimits) {
  // One snapshot per slot per slice; poses without a slot are all kept.
  EventMessage m;
  m.EncodeHeader(1, 0, 52, 3, EventMessage::FloatBits(10.0f), 0);
  EXPECT_TRUE(vcr().AddMessage(m, 10.0f));
  m.SetTime(10.01f);
  EXPECT_FALSE(vcr().AddMessage(m, 10.0f));
  m.EncodeHeader(1, 0, 52, 4, EventMessage::FloatBits(10.01f), 0);
  EXPECT_TRUE(vcr().AddMessage(m, 10.0f));
  m.EncodeHeader(1, 2, 26, 63, EventMessage::FloatBits(10.0f), 0);
  EXPECT_TRUE(vcr().AddMessage(m, 10.0f));
  EXPECT_TRUE(vcr().AddMessage(m, 10.0f));
  // A message the file could not hold, and one without a usable time.
  m.EncodeHeader(1, 0, 51, 5, EventMessage::FloatBits(10.0f), 0);
  EXPECT_FALSE(vcr().AddMessage(m, 10.0f));
  m.EncodeHeader(4, 0, 8, 63, EventMessage::FloatBits(std::nanf("")), 0);
  EXPECT_FALSE(vcr().AddMessage(m, 10.0f));
  EXPECT_EQ(HeldMessages(vcr()), 4);

  // While suspended nothing is recorded.
  gReplayManager.SuspendRecording(true);
  Post(gIncomingQueue, {4, 0, 8, 63, 10.0f});
  vcr().Record(gIncomingQueue, false, 10.0f);
  EXPECT_EQ(HeldMessages(vcr()), 4);
  gReplayManager.SuspendRecording(false);

  // A slice takes 2,048 messages at most, the rest counted.
  gIncomingQueue.ResetForTest();
  for (int32_t i = 0; i < 1000; ++i) Post(gIncomingQueue, {2, 0, 8, 1, 10.05f});
  for (int32_t round = 0; round < 3; ++round) vcr().Record(gIncomingQueue, false, 10.05f);
  EXPECT_EQ(vcr().slices[vcr().newest].messages, VcrRecorder::kMaxSliceMessages);
  EXPECT_EQ(vcr().droppedMessages, 3000 + 4 - VcrRecorder::kMaxSliceMessages);
}

// Slices start a snapshot interval apart; the 97th flushes the oldest as chunks.
TEST_F(ReplayRing, AFullRingFlushesItsOldestSlice) {
  for (int32_t i = 0; i < VcrRecorder::kSlices + 1; ++i) {
    gIncomingQueue.ResetForTest();
    const float t = 10.0f + 0.125f * static_cast<float>(i);
    Post(gIncomingQueue, {4, 0, 8, 63, t});
    vcr().Record(gIncomingQueue, false, t);
    EXPECT_EQ(vcr().SlicesInUse(), i + 1 < VcrRecorder::kSlices ? i + 1 : VcrRecorder::kSlices) << i;
  }
  // The oldest slice held the messages at 10 and 10.125: two chunks.
  ASSERT_EQ(vcr().index.size(), 2u);
  EXPECT_EQ(vcr().index[0].time_s, 10.0f);
  EXPECT_EQ(vcr().index[0].position, 0);
  EXPECT_EQ(vcr().index[1].time_s, 10.125f);
  vcr().FlushAll();
  EXPECT_EQ(vcr().SlicesInUse(), 0);
  EXPECT_EQ(vcr().messagesWritten, VcrRecorder::kSlices + 1);
  EXPECT_EQ(vcr().start_s, 10.0f);
  EXPECT_EQ(vcr().end_s, 10.0f + 0.125f * VcrRecorder::kSlices);
  // The temporary file holds the chunks where the index says.
  ASSERT_TRUE(vcr().temp.Flush());
  plat::DirEntry info;
  ASSERT_TRUE(plat::GetFileInfo(VcrRecorder::TempPath().c_str(), info));
  DataFile file;
  ASSERT_TRUE(file.OpenRead(VcrRecorder::TempPath().c_str(), false));
  for (const ReplayChunkEntry& e : vcr().index) {
    std::vector<EventMessage> records;
    ASSERT_TRUE(ReadReplayChunk(file, info.size_bytes, e, &records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Time(), e.time_s);
  }
}

// The save: the ring flushed, the replay written through a temporary file, the
// recording file deleted; a failed write (the temporary name a link to /dev/full)
// keeps the old replay byte for byte; a range of 0 or the Restart phase writes none.
TEST_F(ReplayRing, SaveWritesTheReplayWholeOrNotAtAll) {
  const std::string target = dir_.Join("VCR/Stellwyn Oval.Vcr");
  const std::string old_bytes(70000, 'o');
  const struct {
    const char* name;
    int32_t messages;  // race-control messages 0.5 s apart
    bool full_disk;
    int32_t phase;
    bool saved;
  } kCases[] = {
      {"a race", 9, false, Game::kPost, true},
      {"the write fails", 9, true, Game::kPost, false},
      {"a range of 0", 1, false, Game::kPost, false},
      {"in the Restart phase", 9, false, Game::kRestart, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(swtest::WriteFile(target, old_bytes));
    ASSERT_TRUE(vcr().Open(target.c_str(), true));
    for (int32_t i = 0; i < c.messages; ++i) {
      gIncomingQueue.ResetForTest();
      const float t = 20.0f + 0.5f * static_cast<float>(i);
      Post(gIncomingQueue, {4, 1, 8, 63, t});
      vcr().Record(gIncomingQueue, false, t);
    }
    const std::string link = target + ".tmp";
    if (c.full_disk) {
      ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    }
    gGame.phase = c.phase;
    EXPECT_EQ(vcr().Save(true), c.saved);
    gGame.phase = Game::kEnter;
    unlink(link.c_str());
    EXPECT_FALSE(plat::PathExists(VcrRecorder::TempPath().c_str()));
    EXPECT_EQ(vcr().fileState, VcrRecorder::kClosed);
    std::string bytes;
    ASSERT_TRUE(swtest::ReadFile(target, bytes));
    if (!c.saved) {
      EXPECT_EQ(bytes, old_bytes);
      continue;
    }
    EXPECT_EQ(static_cast<uint8_t>(bytes[8]), 2);  // gzip at level 9
    ASSERT_TRUE(vcr().ReadFile(target.c_str()));
    EXPECT_EQ(vcr().messagesWritten, c.messages);
    EXPECT_EQ(vcr().start_s, 20.0f);
    EXPECT_EQ(vcr().end_s, 24.0f);
    vcr().Save(false);
  }
}

// Vehicle records: a new record when the car or driver of a slot changes, the old one
// closed at that race time; an emptied slot keeps its open record; the pace car's
// slot 48 has its own.
TEST_F(ReplayRing, VehicleRecordsFollowTheSlots) {
  auto put = [](int32_t s, const char* driver, const char* vehicle, int32_t control) {
    VehicleSlot& slot = gDynMan.slots[s];
    std::snprintf(slot.name, sizeof slot.name, "%s", driver);
    std::snprintf(slot.vehiclePath, sizeof slot.vehiclePath, "%s", vehicle);
    slot.dynamics.controlMode = control;
  };
  put(3, "Ann", "SEASON04\\CARS\\Car3\\car3.veh", 1);
  put(5, "Cid", "SEASON04\\CARS\\Car5\\car5.veh", 2);
  put(48, "Pace Car", "SEASON04\\CARS\\Pace\\pace.veh", 1);
  vcr().Record(gIncomingQueue, true, 10.0f);
  put(3, "Bob", "SEASON04\\CARS\\Car3\\car3.veh", 1);
  put(5, "Cid", "SEASON04\\CARS\\Car5\\car5.veh", -1);
  vcr().Record(gIncomingQueue, true, 20.0f);
  vcr().Record(gIncomingQueue, true, 30.0f);
  const struct {
    int32_t slot;
    std::vector<std::tuple<std::string, std::string, float, float>> records;  // driver, vehicle, first, last
  } kWant[] = {
      {3, {{"Ann", "car3.veh", 10.0f, 20.0f}, {"Bob", "car3.veh", 20.0f, replay::kOpenTime}}},
      {5, {{"Cid", "car5.veh", 10.0f, replay::kOpenTime}}},
      {48, {{"Pace Car", "pace.veh", 10.0f, replay::kOpenTime}}},
      {4, {}},
  };
  for (const auto& w : kWant) {
    SCOPED_TRACE(w.slot);
    std::vector<std::tuple<std::string, std::string, float, float>> got;
    for (const ReplayVehicleRecord& r : vcr().header.vehicles[w.slot]) {
      EXPECT_EQ(r.slot, w.slot);
      got.emplace_back(r.driverName, r.vehicleFile, r.firstTime_s, r.lastTime_s);
    }
    EXPECT_EQ(got, w.records);
  }
}

// Both steps of a frame run at one race time and the incoming one comes first: it
// takes the cars' snapshots (the outgoing one, at the same time, never could).
TEST_F(ReplayRing, TheFramesFirstStepTakesTheSnapshots) {
  plat::ManualClock clock(1000000);
  plat::SetClock(&clock);
  ASSERT_TRUE(vcr().BeginRecording());  // its stopwatch on the manual clock
  gDynMan.ResetAllSlots();
  gDynMan.slots[2].dynamics.controlMode = 1;
  gDynMan.activeCount = 1;
  gDynMan.BuildActiveList();
  for (int32_t frame = 1; frame <= 8; ++frame) {
    clock.Advance(50000);
    const float t = 0.05f * static_cast<float>(frame);
    gIncomingQueue.ResetForTest();  // a message a frame, so that slices start
    Post(gIncomingQueue, {4, 1, 8, 63, t});
    vcr().Record(gIncomingQueue, false, t);
    vcr().Record(gOutgoingQueue, true, t);
  }
  plat::SetClock(nullptr);
  // Every 0.125 s of wall time: after 0.15 s and 0.3 s; none for the empty slot 48.
  int32_t snapshots[replay::kSlots] = {};
  for (const ReplaySlice& s : vcr().slices)
    for (const ReplayBlock* b = s.lists[0].head; b; b = b->next) ++snapshots[b->message.Slot()];
  EXPECT_EQ(snapshots[2], 2);
  EXPECT_EQ(snapshots[48], 0);
}

}  // namespace
