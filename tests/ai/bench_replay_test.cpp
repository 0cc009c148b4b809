// A race recorded on the scripted-car bench: ten scripted cars, a remote car and the
// pace car, three minutes from the green, with "Record Replays" on. The replay is
// saved when the next event loads. With SW_REPLAY_BENCH_OUT set to a folder, the run
// leaves there for tests/presentation/test_replay_bench.py: the saved file, what both
// queues held at the two recording steps, each car's pose after every step, and the
// header it should carry. Without it the run is skipped (the Python check drives it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "ai/race_clock.h"
#include "presentation/Replay.h"
#include "race/collision_body.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/loose_object.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/ai/scripted_bench.h"
#include "tests/support/test_support.h"

namespace {

using bench::ScriptedBench;

constexpr int32_t kScripted = 10;
constexpr int32_t kRemote = 10;  // slot of the remote car, after the scripted ones
constexpr int32_t kPace = ScriptedBench::kPaceSlot;
constexpr double kRaceSeconds = 180.0;
constexpr double kPoseEvery_s = 0.3;

class Out {
 public:
  explicit Out(const std::string& path) : f_(std::fopen(path.c_str(), "w")) {}
  ~Out() {
    if (f_) std::fclose(f_);
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  std::FILE* get() const { return f_; }

 private:
  std::FILE* f_;
};

bool Recording() {
  const VcrRecorder& v = gReplayManager.vcr;
  return gReplayManager.mode == 1 && v.fileState == VcrRecorder::kRecording && !v.suspended && !v.diskStop &&
         !v.lengthStop;
}

// Every message the queue holds: which step, frame, then header, word 1 and payload in hex.
void DumpQueue(std::FILE* f, EventQueue& q, const char* step, int64_t frame) {
  q.Rewind();
  EventMessage m;
  while (q.Peek(&m)) {
    std::fprintf(f, "%s %lld %08x %08x ", step, static_cast<long long>(frame), m.header, m.word1);
    for (int32_t i = 0; i < m.PayloadLength(); ++i) std::fprintf(f, "%02x", m.payload[i]);
    std::fputs("\n", f);
  }
}

// Each car's pose as the frame's first recording step finds it (the last step's, or
// where the script put it since).
void DumpPoses(std::FILE* f, int64_t frame) {
  for (int32_t slot = 0; slot < DynMan::kSlotCount; ++slot) {
    if (slot > kRemote && slot != kPace) continue;
    const VehicleDynamics& d = gDynMan.slots[slot].dynamics;
    std::fprintf(f, "%lld %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", static_cast<long long>(frame),
                 static_cast<int>(slot), static_cast<double>(d.position[0]), static_cast<double>(d.position[1]),
                 static_cast<double>(d.position[2]), static_cast<double>(d.angles[0]),
                 static_cast<double>(d.angles[1]), static_cast<double>(d.angles[2]),
                 static_cast<double>(d.velocity[0]), static_cast<double>(d.velocity[1]),
                 static_cast<double>(d.velocity[2]), static_cast<double>(d.lastStepTime));
  }
}

// A loose-object pose as the collision world posts one (the oval has no loose objects).
void PostLoosePose(int kind, float t) {
  LooseObject object;
  CollisionBody body;
  body.kind = static_cast<CollisionBodyKind>(kind);
  body.object = &object;
  body.index = static_cast<int16_t>(kind + 3);
  body.postState = 0;
  object.stepTime = t;
  object.body.position = {10.0 + kind, 0.5, -20.0 + t};
  object.body.SetOrientation({0.1, 0.2 * kind, 0.0});
  object.body.velocity = {1.0, 0.0, 2.0};
  object.body.SetAngularVelocity({0.0, 0.5, 0.0});
  body.PostPose();
}

// A pose's length, so only its category and subtype keep it out.
void PostPlain(int32_t category, int32_t subtype, float t) {
  EventMessage* m = gOutgoingQueue.Post();
  m->EncodeHeader(category, subtype, 26, 0, EventMessage::FloatBits(t), 0);
  m->payload[0] = 0x5A;
}

std::string FindReplay(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (!d) return "";
  std::string found;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".Vcr") == 0) found = n;
  }
  closedir(d);
  return found;
}

TEST(BenchReplay, RecordsThreeMinutesOfRace) {
  const char* out_dir = std::getenv("SW_REPLAY_BENCH_OUT");
  if (!out_dir || !*out_dir) GTEST_SKIP() << "run by tests/presentation/test_replay_bench.py";
  const std::string out = out_dir;
  Out queues(out + "/queues.txt"), poses(out + "/poses.txt");
  ASSERT_NE(queues.get(), nullptr);
  ASSERT_NE(poses.get(), nullptr);

  ScriptedBench b;
  for (int32_t i = 0; i < kScripted; ++i) b.AddCar(i);
  b.AddCar(kRemote, 2);
  b.AddPaceCar();
  b.SetRaceLaps(500);
  ASSERT_TRUE(b.Start());
  gPlayerFile.recordReplays.value = 1;
  gPlayerFile.replayFidelity.value = 1;

  // The two recording steps: the incoming queue before Record, the outgoing one (with
  // the test's own messages) before Update; the race clock at each.
  double next_pose = 0.0;
  int kind = 0;
  bool extras = false;
  b.SetStepWatch([&](const char* name) {
    if (!Recording()) return;
    const std::string n = name;
    if (n == "ReplayManager::Record") {
      std::fprintf(queues.get(), "clock-in %lld %.9g\n", static_cast<long long>(b.Frames()),
                   static_cast<double>(RaceClock()));
      DumpQueue(queues.get(), gIncomingQueue, "in", b.Frames());
      DumpPoses(poses.get(), b.Frames());
    }
    if (n != "ReplayManager::Update" || gGame.paused) return;
    const float t = RaceClock();
    if (t >= next_pose) {
      PostLoosePose(kind, t);
      kind = (kind + 1) % 6;
      next_pose = t + kPoseEvery_s;
    }
    if (!extras && gGame.racePhase == 5) {
      // Neither is recorded: a 1/7 and a category-5 message.
      PostPlain(1, 7, t);
      PostPlain(5, 1, t);
      extras = true;
    }
    std::fprintf(queues.get(), "clock-out %lld %.9g\n", static_cast<long long>(b.Frames()), static_cast<double>(t));
    DumpQueue(queues.get(), gOutgoingQueue, "out", b.Frames());
  });

  for (int s = 5; s <= 7; ++s) {
    b.NextSession();
    b.Step();
    ASSERT_EQ(gGame.sessionType, s);
  }
  ASSERT_EQ(gReplayManager.mode, 1);
  ASSERT_TRUE(Recording());

  // The pace lap as the caution test drives it, then three minutes of racing.
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 3; }, 45.0));
  for (int32_t i = 0; i <= kRemote; ++i) {
    b.PlaceAtItsSpot(i);
    b.SetSpeed(i, 30.0f);
  }
  b.PlaceAt(kPace, 30.0);
  b.SetSpeed(kPace, 30.0f);
  ASSERT_TRUE(b.RunUntil([&] { return b.Distance(kPace) > 0.5 * ScriptedBench::LapLength(); }, 40.0));
  b.SetPaceCarOnTrack(false);
  b.Stop(kPace);
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 80.0));
  for (int32_t i = 0; i <= kRemote; ++i) b.SetSpeed(i, 40.0f);
  const double green = b.Now();
  ASSERT_FALSE(b.RunUntil([&] { return b.Now() - green >= kRaceSeconds || gGame.racePhase != 5; }, kRaceSeconds - 1.0));
  ASSERT_TRUE(b.RunUntil([&] { return b.Now() - green >= kRaceSeconds; }, 2.0));
  EXPECT_TRUE(extras);

  // The header as it should be, before the next event replaces it.
  {
    Out meta(out + "/meta.txt");
    ASSERT_NE(meta.get(), nullptr);
    std::fprintf(meta.get(), "scene %s\naiw %s\n", gPlayerFile.sceneFile.Get(), gPlayerFile.aiDatabaseFile.Get());
    for (int32_t slot = 0; slot < DynMan::kSlotCount; ++slot)
      if (slot <= kRemote || slot == kPace)
        std::fprintf(meta.get(), "car %d %s\n", static_cast<int>(slot), gDynMan.slots[slot].name);
  }

  const int32_t loads = b.EventLoads();
  b.NextEvent();
  ASSERT_TRUE(b.RunUntil([&] { return b.EventLoads() > loads; }, 30.0));
  const std::string name = FindReplay(b.Path("VCR"));
  ASSERT_FALSE(name.empty()) << "no replay in VCR/";
  FILE* probe = std::fopen(b.Path("VCR/__vcr.tmp").c_str(), "rb");
  const bool temp_left = probe != nullptr;
  if (probe) std::fclose(probe);
  // Practice records nothing: the temporary file went with the race's save.
  EXPECT_FALSE(temp_left);
  std::string bytes;
  ASSERT_TRUE(swtest::ReadFile(b.Path("VCR/" + name), bytes));
  ASSERT_TRUE(swtest::WriteFile(out + "/race.Vcr", bytes));
  Out named(out + "/name.txt");
  ASSERT_NE(named.get(), nullptr);
  std::fprintf(named.get(), "%s\n", name.c_str());
}

}  // namespace
