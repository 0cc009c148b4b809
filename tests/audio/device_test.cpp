/*
 * Drives the one shared sound device through start, handle choice, sound look-up, voice updates
 * and shutdown, against an output that makes no sound. Each test starts from reset managers, hangs
 * recording voices on handle slots or on the device's voice list, makes a device call and then
 * reads the voices' counters. Slots and the voice list are separate links: choosing, updating and
 * pausing act through slots, while sharing by name and the release at shutdown go through the
 * list. The voices and much of the sample data are locals of the test, so they have to be unlinked
 * from the device before they go out of scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/device.h"
#include "audio/stream.h"
#include "platform/audio/audio.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// A voice that records what the device asks of it.
struct TestVoice : AudioVoice {
  int32_t status = 0;
  int ends = 0, applies = 0, pauses = 0, resumes = 0, releases = 0;
  std::vector<std::string>* log = nullptr;
  int32_t Play(int32_t, const float*, const float*, float, float, bool) override { return 0; }
  void End() override {
    ++ends;
    // Both directions of the link are cut, so the slot reads as free and a second End finds no
    // slot to touch.
    if (poolEntry) poolEntry->voice = nullptr;
    poolEntry = nullptr;
  }
  void Pause() override { ++pauses; }
  void Resume() override { ++resumes; }
  int32_t Load() override { return 1; }
  // Release ends the voice first, so its slot is free before the device forgets the voice. The
  // call back into RemoveVoice means that the device's voice list changes while the device is
  // still releasing voices.
  void Release() override {
    End();
    ++releases;
    if (log) log->push_back(name);
    if (device) static_cast<SndAudioDevice*>(device)->RemoveVoice(this);
  }
  int32_t GetStatus() override { return status; }
  int32_t SetFilter(int32_t, float) override { return 0; }
  void Apply() override { ++applies; }
};

// Counts the calls the layer makes through the device's file callbacks.
struct Counted {
  static inline int opens = 0, seeks = 0, reads = 0, closes = 0;
  static bool Open(const char* n, uintptr_t* h) {
    const bool ok = SndAudioDevice::CbOpen(n, h);
    // Only successful opens count. A look-up may try several paths, and the misses would otherwise
    // hide the pairing of one open with one close.
    opens += ok;
    return ok;
  }
  static void Close(uintptr_t h) {
    ++closes;
    SndAudioDevice::CbClose(h);
  }
  static int64_t Seek(uintptr_t h, int64_t o, int w) {
    ++seeks;
    return SndAudioDevice::CbSeek(h, o, w);
  }
  static int64_t Read(uintptr_t h, void* b, int64_t c) {
    ++reads;
    return SndAudioDevice::CbRead(h, b, c);
  }
};

// Links voice and slot in both directions, but does not call AddVoice: a voice that is only placed
// can be chosen or ended, yet is not found by name. Tests that need both make both calls.
void Place(SndAudioDevice& d, int32_t i, TestVoice& v, int32_t priority, float distance) {
  SoundHandleSlot* e = d.HandleAt(i);
  e->voice = &v;
  e->priority = priority;
  e->distance = distance;
  v.poolEntry = e;
  v.device = &d;
}

class AudioDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  // The device outlives each test, so whatever a test leaves in it lasts until the managers are
  // reset.
  SndAudioDevice& d = TheAudioDevice();
};

TEST_F(AudioDeviceTest, StartupOpensTheDriverAtTheQualityRate) {
  EXPECT_EQ(d.GetMasterVolume(), 1.0f);  // before any start
  EXPECT_EQ(d.GetQuality(), 1);
  EXPECT_EQ(d.CreateStream(), nullptr);
  struct {
    int32_t quality;
    // Quality 5 lies above the highest step and gets the same 44100 Hz as quality 2.
    int rate;
  } cases[] = {{0, 11025}, {1, 22050}, {2, 44100}, {5, 44100}};
  for (const auto& c : cases) {
    d.SetQuality(c.quality);
    // The listener gets non-zero values before every start, so that the zeros read afterwards can
    // only come from Startup.
    const float pos[3] = {1, 2, 3}, orient[3] = {0, 0.5f, 0}, vel[3] = {4, 5, 6};
    d.SetListenerWithVelocity(pos, orient, vel);
    ASSERT_EQ(d.Startup(nullptr), 0) << c.quality;
    EXPECT_EQ(snd::DriverRate(d.DigitalDriver()), c.rate);
    EXPECT_EQ(d.HandleCount(), 12);
    float x, y, z, v[3], r[3];
    d.GetListenerPosition(&x, &y, &z);
    d.GetListenerVelocity(v);
    d.GetListenerRight(r);
    // One sum checks eight components. The right vector is zero here, unlike after SetListener
    // with a zero orientation, which gives it an x of 1.
    EXPECT_EQ(x + y + z + v[0] + v[1] + v[2] + r[0] + r[2], 0.0f);
    EXPECT_EQ(snd::GetPreference(31), 0);
  }
  // A second start closed the first driver: one stream list, one driver.
  AudioStream* s = d.CreateStream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(d.StreamCount(), 1u);
  delete s;
  EXPECT_EQ(d.StreamCount(), 0u);

  d.Shutdown();
  // Just one open fails, so the last Startup of this test can succeed without another reset. In
  // between, the device must behave as if never started: no handles, no streams and no voices.
  snd::FailNextDriverOpens(1);
  EXPECT_EQ(d.Startup(nullptr), 1);
  EXPECT_FALSE(d.IsStarted());
  EXPECT_EQ(d.HandleCount(), 0);
  EXPECT_EQ(d.CreateStream(), nullptr);
  EXPECT_EQ(d.CreateVoice(nullptr, 0, 0), nullptr);
  EXPECT_EQ(d.Startup(nullptr), 0);  // and works again
}

TEST_F(AudioDeviceTest, ServiceSetsThePreferenceForFastAndSlow) {
  ASSERT_EQ(d.Startup(nullptr), 0);
  // The 1 is a marker that no Service mode writes: mode 2 must leave it alone, while modes 0 and 1
  // replace it with 8 and 50.
  snd::SetPreference(42, 1);
  d.Service(2);
  EXPECT_EQ(snd::GetPreference(42), 1);
  d.Service(0);
  EXPECT_EQ(snd::GetPreference(42), 8);
  d.Service(1);
  EXPECT_EQ(snd::GetPreference(42), 50);
}

TEST_F(AudioDeviceTest, ChooseSampleHandleStealsTheFarthestWeightedEntry) {
  struct Entry {
    bool busy;
    int32_t status, priority;
    // The new sound takes an entry only when that entry's weighted distance is strictly larger
    // than its own. The rows fit a squared distance scaled by 2 to the power of the priority: at
    // priority 5 and distance 50, a priority 0 entry at 10 gives 100 x 32 = 3200 against 2500, and
    // loses its place.
    float distance;
  };
  struct Case {
    const char* what;
    Entry e[3];
    int32_t p;
    float dist;
    // With reclaim set, an entry whose voice reports status 2 is taken even if another is farther
    // away. Without it, such an entry competes by distance like the rest.
    bool reclaim;
    int chosen;  // -1 none
  } cases[] = {
      {"all nearer", {{1, 0, 0, 10}, {1, 0, 0, 10}, {1, 0, 0, 10}}, 0, 100, false, -1},
      {"twice as far", {{1, 0, 0, 10}, {1, 0, 0, 200}, {1, 0, 0, 10}}, 0, 100, false, 1},
      {"free after a candidate", {{1, 0, 0, 200}, {0, 0, 0, 0}, {1, 0, 0, 10}}, 0, 100, false, 1},
      {"reclaim takes finished", {{1, 0, 0, 200}, {1, 0, 0, 10}, {1, 2, 0, 10}}, 0, 100, true, 2},
      {"finished judged as playing", {{1, 0, 0, 10}, {1, 2, 0, 10}, {1, 0, 0, 10}}, 0, 100, false, -1},
      {"tie keeps the earlier", {{1, 0, 0, 200}, {1, 0, 0, 200}, {1, 0, 0, 10}}, 0, 100, false, 0},
      {"equal keys never steal", {{1, 0, 0, 100}, {1, 0, 0, 100}, {1, 0, 0, 100}}, 0, 100, false, -1},
      {"higher priority wins", {{1, 0, 0, 10}, {1, 0, 0, 10}, {1, 0, 0, 10}}, 5, 50, false, 0},
      {"later, larger key", {{1, 0, 0, 150}, {1, 0, 0, 300}, {1, 0, 0, 200}}, 0, 100, false, 1},
      // 2^30 times a squared distance overflows any integer shift.
      {"top priorities", {{1, 0, 0, 40000}, {1, 0, 30, 1}, {1, 0, 30, 1}}, 30, 1000, false, 0},
      {"top priority kept", {{1, 0, 30, 1000}, {1, 0, 30, 1000}, {1, 0, 30, 1000}}, 0, 1, false, -1},
  };
  ASSERT_EQ(d.Startup(nullptr), 0);
  // The pool is cut to three slots so that each row describes all of it. With spare free slots, no
  // row could expect -1.
  ASSERT_EQ(d.AllocSampleHandles(3), 3);
  for (const Case& c : cases) {
    TestVoice v[3];
    for (int i = 0; i < 3; ++i) {
      SoundHandleSlot* e = d.HandleAt(i);
      // Emptying the voice is enough to make a slot free. The priority and distance of the
      // previous row stay in it and must not affect the choice.
      e->voice = nullptr;
      if (!c.e[i].busy) continue;
      Place(d, i, v[i], c.e[i].priority, c.e[i].distance);
      v[i].status = c.e[i].status;
    }
    SoundHandleSlot* got = d.ChooseSampleHandle(c.p, c.dist, c.reclaim);
    // The subtraction relies on the slots lying next to each other in one array.
    const int idx = got ? static_cast<int>(got - d.HandleAt(0)) : -1;
    EXPECT_EQ(idx, c.chosen) << c.what;
    // A stolen voice is ended exactly once, and no other voice is touched. Taking a free slot ends
    // nobody.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i].ends, i == idx && c.e[i].busy ? 1 : 0) << c.what << " " << i;
    if (got) {
      EXPECT_EQ(got->voice, nullptr) << c.what;
    }
    // The voices die with this pass of the loop, so no slot may keep pointing at them.
    for (int i = 0; i < 3; ++i) d.HandleAt(i)->voice = nullptr;
  }
}

TEST_F(AudioDeviceTest, SettersClampAndFoldersAreKeptOnce) {
  d.SetMasterVolume(1.5f);
  EXPECT_EQ(d.GetMasterVolume(), 1.0f);
  d.SetMasterVolume(-1.0f);
  EXPECT_EQ(d.GetMasterVolume(), 0.0f);
  d.SetPlaybackRateScale(0);
  // The scale is held between 0.001 and 10, so zero never gets through.
  EXPECT_FLOAT_EQ(d.PlaybackRateScale(), 0.001f);
  d.SetPlaybackRateScale(20);
  EXPECT_EQ(d.PlaybackRateScale(), 10.0f);
  d.AddSearchFolder("Audio\\Vehicle\\");
  // The same folder in another case is a duplicate and a null folder is ignored, which leaves one
  // entry after three calls.
  d.AddSearchFolder("AUDIO\\vehicle\\");
  d.AddSearchFolder(nullptr);
  EXPECT_EQ(d.SearchFolderCount(), 1u);
  const float pos[3] = {1, 2, 3}, orient[3] = {0, 0, 0}, vel[3] = {4, 5, 6};
  d.SetListenerWithVelocity(pos, orient, vel);
  // Setting the listener without a velocity clears the earlier one instead of keeping it.
  d.SetListener(pos, orient);
  float v[3], r[3];
  d.GetListenerVelocity(v);
  d.GetListenerRight(r);
  EXPECT_EQ(v[0] + v[1] + v[2], 0.0f);
  EXPECT_EQ(r[0], 1.0f);
  d.SetAudioEffect(1, 3.0f, 4.0f);
  EXPECT_FLOAT_EQ(d.GetAudioEffectFixed(), 0.01f);
  // Switching the effect off stores zeros, although 3 and 4 are passed again.
  d.SetAudioEffect(0, 3.0f, 4.0f);
  int32_t on;
  float val, lvl;
  d.GetAudioEffect(&on, &val, &lvl);
  EXPECT_EQ(on + val + lvl + d.GetAudioEffectFixed(), 0.0f);
}

TEST_F(AudioDeviceTest, FindSoundReadsThroughTheCallbacksAndSharesByName) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  // The files are created in lower case, while the folder added below uses capitals and
  // backslashes, so finding eng1 proves that both are translated. The copy named top.WAV.bak has
  // the extension in the middle of its name.
  ASSERT_EQ(swtest::RunCommand("mkdir -p audio/vehicle && " + swtest::BinaryDir() +
                               "/tools/soundwrite audio/vehicle/eng1.wav --seconds 0.01 && cp audio/vehicle/eng1.wav "
                               "top.WAV.bak && cp audio/vehicle/eng1.wav top.wav"),
            0);
  ASSERT_EQ(d.Startup(nullptr), 0);
  d.AddSearchFolder("Audio\\Vehicle\\");
  snd::FileCallbacks cb;
  cb.open = Counted::Open;
  cb.close = Counted::Close;
  cb.seek = Counted::Seek;
  cb.read = Counted::Read;
  snd::SetFileCallbacks(cb);
  // No voice holds this data yet, so the look-up has to read the file. The wrappers forward to the
  // device's own callbacks, so they count without changing the result.
  SampleData* eng = d.FindSound("ENG1", -1, -1);
  ASSERT_NE(eng, nullptr);
  EXPECT_EQ(Counted::opens, 1);
  EXPECT_GE(Counted::seeks, 1);
  EXPECT_GE(Counted::reads, 1);
  EXPECT_EQ(Counted::closes, 1);
  SndAudioDevice::ReleaseSampleData(eng);
  struct {
    const char* name;
    bool found;
  } cases[] = {
      {"ENG1", true},          // ".wav" appended, found through the folder in another case
      {"eng1.WAV", true},      // contains it: unchanged
      {"top", true},           // top.wav
      {"top.WAV.bak", true},   // contains ".WAV": looked up unchanged
      {"missing", false},
      {"\\\\\\\\12,5000.mp3", false},  // a pseudo name that no stream holds
  };
  for (const auto& c : cases) {
    SampleData* s = d.FindSound(c.name, -1, -1);
    EXPECT_EQ(s != nullptr, c.found) << c.name;
    if (s) {
      // A plain WAVE header takes 44 bytes, so a larger size shows that samples were loaded too.
      EXPECT_GT(snd::WholeFileBytes(s->memory), 44) << c.name;
    }
    // This also runs for the names that were not found, so releasing null must be harmless.
    SndAudioDevice::ReleaseSampleData(s);
  }
  EXPECT_EQ(d.FindSound(nullptr, -1, -1), nullptr);
  EXPECT_EQ(d.OpenFileCount(), 0);

  // A voice holding the data shares it, whatever the case of the name.
  TestVoice v;
  v.name = "eng1";
  v.device = &d;
  v.sampleData = d.FindSound("eng1", -1, -1);
  ASSERT_NE(v.sampleData, nullptr);
  d.AddVoice(&v);
  EXPECT_EQ(d.FindSound("ENG1", -1, -1), v.sampleData);
  // The first look-up gave one reference and the shared one added another, hence the two releases
  // below.
  EXPECT_EQ(v.sampleData->refs, 2);
  SndAudioDevice::ReleaseSampleData(v.sampleData);
  SndAudioDevice::ReleaseSampleData(v.sampleData);
  v.sampleData = nullptr;
  d.RemoveVoice(&v);
}

// Whatever keeps the voices findable by name, a look-up must give what a walk of
// the voices in the order they were added gives: the first voice of that name
// (any case) that holds data.
TEST_F(AudioDeviceTest, SharingByNameFollowsAddsRemovesAndReleases) {
  swtest::ScopedTempDir dir;  // no file of these names: a miss reads nothing
  dir.Enter();
  // The defaults let a remove or drop step name only its voice, as in {'r', 0}.
  struct Step {
    char op = 'a';  // a: add (name, holds data), r: remove, d: drop its data
    int voice = 0;
    const char* name = "";
    bool data = false;
  };
  struct Row {
    const char* what;
    std::vector<Step> steps;
    const char* find;
    int shared;  // voice whose data is shared, -1 none
  };
  const Row rows[] = {
      {"any case", {{'a', 0, "Eng1", true}}, "eNG1", 0},
      {"a voice without data is passed over", {{'a', 0, "x", false}, {'a', 1, "X", true}}, "x", 1},
      {"the first added wins", {{'a', 0, "x", true}, {'a', 1, "x", true}}, "X", 0},
      {"removing the first gives the next", {{'a', 0, "x", true}, {'a', 1, "x", true}, {'r', 0}}, "x", 1},
      {"a removed voice shares nothing", {{'a', 0, "x", true}, {'r', 0}}, "x", -1},
      {"released data is not shared", {{'a', 0, "x", true}, {'d', 0}}, "x", -1},
      {"a longer name is another", {{'a', 0, "x1", true}}, "x", -1},
      {"a shorter name is another", {{'a', 0, "x", true}}, "x1", -1},
      {"added again after removal", {{'a', 0, "x", true}, {'r', 0}, {'a', 0, "x", true}}, "x", 0},
      {"removing a voice never added", {{'a', 0, "x", true}, {'r', 1}}, "x", 0},
      {"added again goes last",
       {{'a', 0, "x", true}, {'a', 1, "x", true}, {'r', 0}, {'a', 0, "x", true}},
       "x",
       1},
      {"others stay after a removal", {{'a', 0, "x", true}, {'a', 1, "y", true}, {'r', 0}}, "y", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestVoice v[2];
    // These objects live on the stack, so the test never hands them to ReleaseSampleData. A fresh
    // one counts one reference, which is why a single share makes 2.
    SampleData data[2];
    for (const Step& s : row.steps) {
      TestVoice& voice = v[s.voice];
      if (s.op == 'a') {
        voice.name = s.name;
        voice.sampleData = s.data ? &data[s.voice] : nullptr;
        d.AddVoice(&voice);
      } else if (s.op == 'r') {
        d.RemoveVoice(&voice);
      } else {
        // The data goes away without any call to the device, so a look-up must check what the
        // voice holds at that moment and not what it held when added.
        voice.sampleData = nullptr;
      }
    }
    SampleData* got = d.FindSound(row.find, -1, -1);
    EXPECT_EQ(got, row.shared < 0 ? nullptr : &data[row.shared]);
    if (row.shared >= 0) {
      EXPECT_EQ(data[row.shared].refs, 2);
    }
    // Rows may leave a voice removed already or never added, so removal must accept both.
    for (TestVoice& voice : v) d.RemoveVoice(&voice);
    EXPECT_EQ(d.FindSound(row.find, -1, -1), nullptr);
  }

  // A full field's worth: every other voice removed, the rest still shared.
  constexpr int kVoices = 4000;
  // The vectors get their full size at once, because the device keeps the voices' addresses and
  // growth would move them.
  std::vector<TestVoice> many(kVoices);
  std::vector<SampleData> held(kVoices);
  for (int i = 0; i < kVoices; ++i) {
    many[i].name = "V" + std::to_string(i);
    many[i].sampleData = &held[i];
    d.AddVoice(&many[i]);
  }
  for (int i = 0; i < kVoices; i += 2) d.RemoveVoice(&many[i]);
  int wrong = 0;
  // Stored names begin with V and the look-ups with v. Mismatches are counted, so a broken index
  // gives one failure and not thousands.
  for (int i = 0; i < kVoices; ++i)
    wrong += d.FindSound(("v" + std::to_string(i)).c_str(), -1, -1) != (i % 2 ? &held[i] : nullptr);
  EXPECT_EQ(wrong, 0);

  // Shutdown releases the rest: nothing is shared afterwards.
  ASSERT_EQ(d.Startup(nullptr), 0);
  d.Shutdown();
  EXPECT_EQ(d.FindSound("v1", -1, -1), nullptr);
}

TEST_F(AudioDeviceTest, UpdateAppliesEndsAndShutdownReleasesEveryVoice) {
  ASSERT_EQ(d.Startup(nullptr), 0);
  std::vector<std::string> released;
  TestVoice loop, pending, done, playing;
  Place(d, 0, loop, 0, 1);
  loop.loopMode = 1;
  // Each of the four voices stands for one branch of Update: looping and pending ones are applied,
  // a finished one is ended, and one that is simply playing is left alone.
  Place(d, 1, pending, 0, 1);
  d.HandleAt(1)->pending = 1;
  Place(d, 2, done, 0, 1);
  done.status = 2;
  Place(d, 3, playing, 0, 1);
  TestVoice* all[] = {&loop, &pending, &done, &playing};
  const char* names[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) {
    all[i]->name = names[i];
    all[i]->log = &released;
    d.AddVoice(all[i]);
  }
  d.Update();
  EXPECT_EQ(loop.applies, 1);
  EXPECT_EQ(pending.applies, 1);
  EXPECT_EQ(d.HandleAt(1)->pending, 0);
  EXPECT_EQ(done.ends, 1);
  EXPECT_EQ(d.HandleAt(2)->voice, nullptr);
  EXPECT_EQ(playing.applies + playing.ends, 0);

  d.PauseAll();
  // PauseAll and PauseVoices each reach a placed voice once, hence two pauses against one resume.
  d.PauseVoices();
  d.ResumeAll();
  EXPECT_EQ(loop.pauses, 2);
  EXPECT_EQ(loop.resumes, 1);
  EXPECT_EQ(done.pauses, 0);  // holds no entry any more
  d.StopAll();
  EXPECT_EQ(playing.ends, 1);

  AudioStream* s = d.CreateStream();
  d.Shutdown();
  // StopAll has already emptied the slots, so these releases come from the voice list, last added
  // first.
  EXPECT_EQ(released, (std::vector<std::string>{"d", "c", "b", "a"}));
  EXPECT_EQ(d.StreamCount(), 0u);
  EXPECT_EQ(d.HandleCount(), 0);
  EXPECT_EQ(d.Startup(nullptr), 0);
  // The device has been started again by now, so deleting the old stream must not disturb the new
  // stream list.
  delete s;  // forgotten by the shutdown, deleted by its owner later
}

}  // namespace
