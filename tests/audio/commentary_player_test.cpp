/*
 * Drives the commentary player over real files: the speechwrite tool turns descriptions into banks
 * and event tables, the player opens them from a temporary folder, and the tests post speech
 * events and service the stream by hand. The audio device is stepped, so mixing advances as frames
 * are granted, and its output goes to a WAV file whose pitch can be measured. Player, device,
 * trace and settings are global objects, which is why the managers are reset around the tests. The
 * last test opens and services the player through the sound object instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "audio/commentary.h"
#include "audio/device.h"
#include "audio/sound.h"
#include "audio/speech.h"
#include "audio/stream.h"
#include "common/trace.h"
#include "platform/audio/audio.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Standard error is folded into the captured text, so a command that exits non-zero shows its own
// message in the failure. That failure is not fatal: the caller goes on with whatever was printed.
std::string Sh(const std::string& cmd) {
  std::string out;
  EXPECT_EQ(swtest::RunCommand(cmd + " 2>&1", &out), 0) << cmd << "\n" << out;
  return out;
}

// Event 71 speaks one phrase of bank key 1; "phrases" lines describe the banks.
const char* const kOneBank =
    "table out=events.evt a=0 b=0\n"
    "event number=71 lifetime=0 priority=1\n"
    "template weight=1\n"
    "slot key=1\n"
    "bank out=main key=1 ring=2 selection=1 partitions=1\n"
    "phrase file=p0.bin\nphrase file=p1.bin\nphrase file=p2.bin\nphrase file=p3.bin\n";

class CommentaryPlayer : public testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    // Entering the folder makes it the working directory, so the relative paths used for the
    // commentary folder and the trace log resolve inside it.
    dir_.Enter();
    capture_ = dir_.Join("capture.wav");
    snd::ChooseOutput({snd::OutputKind::Wav, capture_, snd::Pacing::Stepped});
    d_.SetQuality(2);
    ASSERT_EQ(d_.Startup(nullptr), 0);
    gPlayerFile.announcerVolume.value = 0.5f;
    gPlayerFile.commentaryDetail.value = 3;
    // Each phrase file is 300 bytes of a single letter, p0 all a to p3 all d, so the four differ
    // in content but not in length.
    for (int i = 0; i < 4; ++i) Bytes("src/p" + std::to_string(i) + ".bin", std::string(300, static_cast<char>('a' + i)));
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  // The fatal assertion needs a void function, and it leaves only this helper; the test that
  // called it continues.
  void Bytes(const std::string& rel, const std::string& data) { ASSERT_TRUE(swtest::WriteFile(dir_.Join(rel), data)); }
  // speechwrite over `desc` into the commentary folder's `sub` folder; the table
  // (when described) moves to eventDat.
  void Write(const std::string& desc, const std::string& sub = "") {
    // The description file is overwritten by each call, while the written banks stay, so several
    // calls build up one folder. A description without a table line leaves the current events.evt
    // alone.
    Bytes("src/desc.txt", desc);
    const std::string out = dir_.Join("Audio/Commentary/" + sub);
    Sh("mkdir -p " + out + " " + dir_.Join("Audio/Commentary/eventDat"));
    Sh(swtest::BinaryDir() + "/tools/speechwrite " + dir_.Join("src/desc.txt") + " " + out);
    if (desc.find("table out=") != std::string::npos)
      Sh("mv " + out + "/events.evt " + dir_.Join("Audio/Commentary/eventDat/events.evt"));
  }
  std::string Read(const std::string& rel) {
    std::string s;
    EXPECT_TRUE(swtest::ReadFile(dir_.Join(rel), s)) << rel;
    return s;
  }
  // A started sequencer takes a valid table; a stopped one none.
  bool SequencerRuns() {
    // Needs src/valid.evt, which a test must have copied there beforehand. The loader receives a
    // raw pointer, so the bytes are kept in a deque, whose growth does not move earlier entries,
    // until the fixture goes away. When it returns true the sequencer has taken that table.
    const std::string t = Read("src/valid.evt");
    keep_.emplace_back(t.begin(), t.end());
    return LoadSpeechEventTable(keep_.back().data(), keep_.back().size(), 0) == 1;
  }
  void Play(int64_t frames) {
    // The target is taken before the grant. Read afterwards, the mixed count could already include
    // some of the new frames, and the wait would then ask for more than was granted.
    const int64_t total = snd::FramesMixed(d_.DigitalDriver()) + frames;
    ASSERT_TRUE(snd::GrantFrames(d_.DigitalDriver(), frames));
    ASSERT_TRUE(snd::WaitFramesMixed(d_.DigitalDriver(), total, 20000));
  }

  swtest::ScopedTempDir dir_;
  std::string capture_;
  SndAudioDevice& d_ = TheAudioDevice();
  Commentary& c_ = gCommentary;
  std::deque<std::vector<uint8_t>> keep_;
};

TEST_F(CommentaryPlayer, OpenAndShutdown) {
  struct Case {
    const char* name;
    bool device;
    const char* table;  // null: no events.evt; "" the good one; else these bytes
    int32_t result;
  } cases[] = {
      {"no device", false, "", 1},
      {"no event table", true, nullptr, 1},
      {"refused table", true, "not a table at all, not at all", 1},
      {"good folder", true, "", 0},
  };
  Write(kOneBank);
  // The good table is set aside under src because every case below deletes the whole Audio folder.
  Sh("cp " + dir_.Join("Audio/Commentary/eventDat/events.evt") + " " + dir_.Join("src/valid.evt"));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Sh("rm -rf " + dir_.Join("Audio"));
    Write(kOneBank);
    // A bank in a sub-folder (found first), a dotted name, a name longer than any
    // fixed field, a refused bank.
    Write("bank out=sub key=1\nphrase file=p0.bin\n", "deep");
    Write("bank out=A.B key=1\nphrase file=p1.bin\n");
    const std::string longName(60, 'n');
    Write("bank out=" + longName + " key=1\nphrase file=p2.bin\n");
    Bytes("Audio/Commentary/broken.hdr", "xx");
    if (!k.table) Sh("rm " + dir_.Join("Audio/Commentary/eventDat/events.evt"));
    else if (*k.table) Bytes("Audio/Commentary/eventDat/events.evt", k.table);

    // A failed open must leave nothing behind: no stream, an empty index and a sequencer that
    // refuses even a valid table.
    EXPECT_EQ(c_.OpenOn(k.device ? &d_ : nullptr), k.result);
    EXPECT_EQ(c_.Started(), k.result == 0);
    if (k.result != 0) {
      EXPECT_EQ(c_.Stream(), nullptr);
      EXPECT_TRUE(c_.Index().empty());
      EXPECT_FALSE(SequencerRuns());
      continue;
    }
    ASSERT_NE(c_.Stream(), nullptr);
    EXPECT_EQ(c_.Stream()->GetVolume(), 0.5f);
    std::vector<std::string> names;
    // A refused bank stays in the index with a negative id; the suffix makes that visible in the
    // name comparison.
    for (const auto& r : c_.Index()) names.push_back(r.datName + (r.id < 0 ? " refused" : ""));
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "deep\\sub.dat");  // sub-folders first
    // Only the sub-folder's entry has a fixed place. The other four are sorted so that the order
    // in which the folder is listed does not matter.
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names[1], "A.B.dat");
    EXPECT_EQ(names[2], "broken.dat refused");
    EXPECT_EQ(names[3], "main.dat");
    EXPECT_EQ(names[4], longName + ".dat");
    // Ids are the slots in order, the refused one skipped.
    int32_t next = 0;
    // This walks the index itself and not the sorted names, since ids follow index order. With
    // five entries and one refused, the ids run from 0 to 3.
    for (const auto& r : c_.Index())
      if (r.id >= 0) {
        EXPECT_EQ(r.id, next++);
      }
    AudioStream* s = c_.Stream();
    EXPECT_EQ(c_.OpenOn(&d_), 0);  // a second Open does nothing
    EXPECT_EQ(c_.Stream(), s);
    EXPECT_EQ(c_.Index().size(), 5u);
    c_.Shutdown();
    EXPECT_FALSE(c_.Started());
    EXPECT_EQ(c_.Stream(), nullptr);
    EXPECT_TRUE(c_.Index().empty());
    EXPECT_FALSE(SequencerRuns());
  }
}

TEST_F(CommentaryPlayer, FilesOverFourMiBAreRefusedAndAFailedStartFreesWhatItMade) {
  Write(kOneBank);
  Sh("cp " + dir_.Join("Audio/Commentary/eventDat/events.evt") + " " + dir_.Join("src/valid.evt"));
  // 4u << 20 is 4,194,304 bytes, so this table is one byte over 4 MiB.
  Bytes("Audio/Commentary/eventDat/events.evt", std::string((4u << 20) + 1, '\0'));
  // Tracing stays on over both opens, so the log can show that each oversized file was named
  // exactly once. It is closed before the log is read.
  gTrace.ReadCommandLine("trace=1", "Log\\");
  EXPECT_EQ(c_.OpenOn(&d_), 1);
  EXPECT_FALSE(SequencerRuns());
  // Writing again replaces the oversized table with the good one, so the next open fails only on
  // the big bank, which does not stop the player from starting.
  Write(kOneBank);
  Bytes("Audio/Commentary/big.hdr", std::string((4u << 20) + 1, '\0'));
  EXPECT_EQ(c_.OpenOn(&d_), 0);
  gTrace.Close();
  ASSERT_EQ(c_.Index().size(), 2u);
  for (const auto& r : c_.Index()) {
    // The clean start gave the good bank the first slot.
    EXPECT_EQ(r.id, r.datName == "big.dat" ? -1 : 0) << r.datName;
  }
  const std::string log = Read("Log/trace.txt");
  EXPECT_EQ(swtest::CountOccurrences(log, "big.hdr"), 1u) << log;
  EXPECT_EQ(swtest::CountOccurrences(log, "events.evt"), 1u) << log;
}

// In buffered mode each service reads at most two 1 MiB blocks; a path that does
// not open is dropped.
TEST_F(CommentaryPlayer, BufferedServiceReadsTwoBlocksPerCall) {
  // 5 MiB halved is 2.5 MiB, or three blocks of at most 1 MiB. The first service reads two and
  // leaves the path queued; the second reads the remaining half and removes it.
  Bytes("src/big.bin", std::string((5u << 20) / 2, 'z'));
  Write(
      "table out=events.evt a=0 b=0\n"
      "event number=71 lifetime=0 priority=1\ntemplate weight=1\nslot key=1\n"
      "event number=72 lifetime=0 priority=1\ntemplate weight=1\nslot key=2\n"
      "bank out=big key=1\nphrase file=big.bin\n"
      "bank out=gone key=2\nphrase file=p0.bin\n");
  // Only the data file goes, and before the open, so event 72 can still be posted although the
  // file behind its phrase cannot be opened.
  Sh("rm " + dir_.Join("Audio/Commentary/gone.dat"));
  ASSERT_EQ(c_.OpenOn(&d_), 0);
  c_.AllocStreamBuffer();
  ASSERT_TRUE(c_.Buffered());
  const int32_t arg[2] = {0, 0};
  ASSERT_EQ(PostSpeechEvent(71, 2, arg), 1);
  c_.ServiceStream();
  ASSERT_EQ(c_.QueuedPaths(), 1u);
  EXPECT_EQ(c_.QueuedPathList()[0], "Audio\\Commentary\\big.dat");
  c_.ServiceStream();
  EXPECT_EQ(c_.QueuedPaths(), 0u);
  ASSERT_EQ(PostSpeechEvent(72, 2, arg), 1);
  c_.ServiceStream();
  EXPECT_EQ(c_.QueuedPaths(), 0u);
  // Detail 0 does nothing: the post stays queued.
  gPlayerFile.commentaryDetail.value = 0;
  ASSERT_EQ(PostSpeechEvent(71, 2, arg), 1);
  c_.ServiceStream();
  EXPECT_EQ(c_.QueuedPaths(), 0u);
  EXPECT_EQ(SpeechQueuedCountForTest(), 1);
  // Close also empties the sequencer's queue: the post held back by detail 0 was still counted
  // just above.
  c_.Close();
  EXPECT_FALSE(c_.Buffered());
  EXPECT_EQ(SpeechQueuedCountForTest(), 0);
}

// Priming posts 100 events of 71 and reads their data; the phrases count as heard.
TEST_F(CommentaryPlayer, PrimingMarksPhrasesHeardAndDrains) {
  Write(kOneBank);
  ASSERT_EQ(c_.OpenOn(&d_), 0);
  // A copy, because marking phrases as heard changes the bank's contents in place and the two are
  // compared after priming.
  const std::vector<uint8_t> before = c_.Index()[0].contents;
  std::vector<std::pair<int32_t, std::vector<int32_t>>> posts;
  c_.SetPostProbe([&](int32_t e, const std::vector<int32_t>& a) { posts.push_back({e, a}); });
  c_.Init();
  ASSERT_EQ(posts.size(), 100u);
  // Post number i carries i in both arguments, so one entry from the middle checks the numbering
  // as well as the event.
  EXPECT_EQ(posts[37], (std::pair<int32_t, std::vector<int32_t>>{71, {37, 37}}));
  EXPECT_NE(c_.Index()[0].contents, before);
  // Ten services are the limit, so a queue that does not drain fails the next check instead of
  // looping for good.
  for (int i = 0; i < 10 && c_.QueuedPaths() > 0; ++i) c_.ServiceStream();
  EXPECT_EQ(c_.QueuedPaths(), 0u);
  EXPECT_TRUE(c_.Buffered());  // nothing leaves buffered mode but the front end
  EXPECT_GT(c_.Ticks(), 0u);
}

// Not buffered: the stream path runs only with volume, unpaused; three phrases of
// one utterance play back to back.
TEST_F(CommentaryPlayer, ThreePhrasesPlayBackToBack) {
  // The pitches are far apart compared with the 15 Hz tolerance below, so a phrase that is
  // missing, repeated or out of order cannot pass for its neighbour.
  const int tones[3] = {440, 660, 880};
  for (int i = 0; i < 3; ++i) {
    const std::string wav = dir_.Join("src/t" + std::to_string(i) + ".wav");
    Sh(swtest::BinaryDir() + "/tools/soundwrite " + wav + " --rate 44100 --tone " + std::to_string(tones[i]) +
       " --seconds 0.5");
    Sh("lame --quiet -b 128 " + wav + " " + dir_.Join("src/t" + std::to_string(i) + ".mp3"));
  }
  Write(
      "table out=events.evt a=0 b=0\n"
      "event number=5 lifetime=0 priority=1\ntemplate weight=1\nslot key=1\nslot key=2\nslot key=3\n"
      "bank out=one key=1\nphrase file=t0.mp3\n"
      "bank out=two key=2\nphrase file=t1.mp3\n"
      "bank out=three key=3\nphrase file=t2.mp3\n");
  ASSERT_EQ(c_.OpenOn(&d_), 0);
  const int32_t arg[1] = {0};

  gPlayerFile.announcerVolume.value = 0.0f;  // stays queued
  ASSERT_EQ(PostSpeechEvent(5, 1, arg), 1);
  // One post serves all three attempts. Neither silence nor pause may consume it, or there would
  // be nothing left to play once both are lifted.
  c_.ServiceStream();
  EXPECT_FALSE(c_.Stream()->IsPlaying());
  EXPECT_EQ(SpeechQueuedCountForTest(), 1);
  gPlayerFile.announcerVolume.value = 0.5f;
  gGame.paused = true;
  c_.ServiceStream();
  EXPECT_FALSE(c_.Stream()->IsPlaying());
  gGame.paused = false;

  EXPECT_TRUE(c_.IsSpeaking());  // builds the utterance
  c_.ServiceStream();
  ASSERT_TRUE(c_.Stream()->IsPlaying());
  // Each round mixes one block, lets the device update and then services the player, which is how
  // the next phrase gets started. 80000 frames reach past the three phrases, and the limit of 200
  // rounds ends the loop if mixing stalls.
  for (int i = 0; i < 200 && snd::FramesMixed(d_.DigitalDriver()) < 80000; ++i) {
    Play(snd::kBlockFrames);
    d_.Update();
    c_.ServiceStream();
  }
  c_.StopSpeech();
  EXPECT_FALSE(c_.Stream()->IsPlaying());
  c_.Shutdown();
  d_.Shutdown();
  // The script's first number is the measured frequency between frames a and b. If it prints no
  // number, f stays 0 and the comparison fails.
  const auto freq = [&](int64_t a, int64_t b) {
    std::istringstream in(Sh("/usr/bin/python3 " + swtest::SourceDir() + "/tests/platform/audio/audio_check.py freq " +
                             capture_ + " 0 " + std::to_string(a) + " " + std::to_string(b)));
    double f = 0;
    in >> f;
    return f;
  };
  // Half a second at 44,100 frames a second is 22,050 frames, so the phrases nominally begin at 0,
  // 22,050 and 44,100. Each window lies well inside one phrase, which leaves room for the padding
  // an MP3 encoder adds at the joins.
  EXPECT_NEAR(freq(6000, 16000), 440, 15);
  EXPECT_NEAR(freq(28000, 38000), 660, 15);
  EXPECT_NEAR(freq(50000, 60000), 880, 15);
}

TEST_F(CommentaryPlayer, SetVolumeTakesOnlyZeroToOne) {
  Write(kOneBank);
  ASSERT_EQ(c_.OpenOn(&d_), 0);
  // 0.25, 1.0 and 0.0 are taken and the others ignored, so the last accepted value is 0.0.
  // Clamping 2.0 to 1.0 would change the result.
  for (float v : {0.25f, -0.1f, 1.5f, 1.0f, 0.0f, 2.0f}) c_.SetVolume(v);
  EXPECT_EQ(c_.Stream()->GetVolume(), 0.0f);
}

}  // namespace

namespace {

// The sample tree, as the program meets it: Sound::Enter starts the player,
// Commentary::Init primes, and the queued paths drain without an error line.
TEST(CommentarySampleTree, EnterStartsPrimingDrains) {
  swtest::ResetAllManagers();
  swtest::ScopedTempDir dir;
  ASSERT_TRUE(swtest::LayOutSampleTree(dir.path()));
  dir.Enter();
  // The null output writes no file; only the state of the player and the log are checked here.
  snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
  gTrace.ReadCommandLine("trace=1", "Log\\");
  ASSERT_EQ(gSound.Enter(), 0);
  ASSERT_TRUE(gCommentary.Started());
  EXPECT_EQ(gCommentary.Index().size(), 1u);
  gCommentary.Init();
  int frames = 0;
  // Each pass stands for one program frame, and the sound object's update does the servicing.
  // Needing all 50 passes counts as a failure.
  for (; frames < 50 && gCommentary.QueuedPaths() > 0; ++frames) gSound.Update();
  EXPECT_EQ(gCommentary.QueuedPaths(), 0u);
  EXPECT_LT(frames, 50);
  gSound.Exit();
  EXPECT_FALSE(gCommentary.Started());
  gTrace.Close();
  std::string log;
  swtest::ReadFile(dir.Join("Log/trace.txt"), log);
  EXPECT_EQ(log.find("Commentary"), std::string::npos) << log;
  swtest::ResetAllManagers();
}

}  // namespace
