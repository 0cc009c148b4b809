/*
 * Plays streams from files held in memory and checks the WAV capture that a stepped driver writes.
 * A test hands bytes to MemFiles under a name, opens a driver and a stream on that name, and
 * grants frames; mixing moves on by the frames granted, so positions and pauses can be checked to
 * the frame. Python, lame and mpg123 supply inputs and references from outside the code under
 * test. The driver is closed before the capture is measured. End notices arrive on another thread,
 * so what they share with a test is atomic and is waited for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "tests/platform/audio/audio_fixture.h"
#include "tests/support/wait_for.h"

namespace {

using audiotest::Measure;
using audiotest::MemFile;
using audiotest::MemFiles;
using audiotest::Sh;

// Passed to the stream as a raw pointer, so it must outlive any notice that can still run. It has
// to be built on the test's own thread, because caller is taken at construction.
struct Notices {
  std::atomic<int> count{0};
  std::atomic<bool> on_caller{false};
  std::thread::id caller = std::this_thread::get_id();
  // -1 means no notice has come yet, which 0 could not tell from a notice after no frames.
  std::atomic<int64_t> played_at_notice{-1};
  static void OnEnd(snd::Stream s, void* user) {
    auto* n = static_cast<Notices*>(user);
    if (std::this_thread::get_id() == n->caller) n->on_caller = true;
    n->played_at_notice = snd::StreamFramesPlayed(s);
    // Raised last: a test that sees the new count then also sees on_caller and played_at_notice as
    // this notice left them.
    ++n->count;
  }
};

class AudioStream : public testing::Test {
 protected:
  // Tests compare opens and closes with fixed numbers, so the file counters and the sound state
  // must start fresh each time.
  void SetUp() override {
    snd::ResetForTest();
    MemFiles::Get().Reset();
    MemFiles::Install();
    capture_ = dir_.Join("capture.wav");
  }
  // A failed ASSERT returns from the test before its CloseDriver call, so the reset here keeps an
  // open driver from reaching the next test.
  void TearDown() override { snd::ResetForTest(); }

  // The output must be chosen before the driver opens. Each call uses the same capture path, so
  // measure one capture before opening the next driver.
  snd::Driver OpenStepped(int rate) {
    snd::ChooseOutput({snd::OutputKind::Wav, capture_, snd::Pacing::Stepped});
    const snd::Driver d = snd::OpenDriver(rate, 16, 2, 0);
    EXPECT_NE(d, snd::Driver::None);
    return d;
  }
  // Grants frames and waits until they are mixed.
  void Play(snd::Driver d, int64_t frames) {
    // The target is read before the grant. Read afterwards, it could already include some of the
    // new frames, and the wait would be for frames that were never granted.
    const int64_t total = snd::FramesMixed(d) + frames;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(snd::GrantFrames(d, frames));
    ASSERT_TRUE(snd::WaitFramesMixed(d, total, 20000));
  }
  // Serves a file of the temporary folder under `name`.
  void Serve(const std::string& name, const std::string& path) {
    // The bytes are taken now, so the file on disk may be overwritten later without changing what
    // the stream reads.
    MemFile f;
    f.bytes = audiotest::ReadAll(path);
    MemFiles::Get().Add(name, f);
  }
  // Returns the path on disk, not a name a stream can open; the bytes still have to go through
  // Serve or MemFiles.
  std::string Tone(const std::string& file, int rate, int channels, double seconds, double hz, int bits = 16) {
    const std::string path = dir_.Join(file);
    Sh(audiotest::SoundWrite() + " " + path + " --rate " + std::to_string(rate) + " --channels " +
        std::to_string(channels) + " --bits " + std::to_string(bits) + " --seconds " + std::to_string(seconds) +
        " --tone " + std::to_string(hz) + " --level 0.5");
    return path;
  }
  // Plays a whole stream: returns its frames at the source rate.
  int64_t PlayToEnd(snd::Driver d, snd::Stream s, Notices& n, int64_t grant) {
    // Set before the start, so even a very short stream cannot end without its notice. The grant
    // must cover the whole stream at the driver's rate, or the wait below runs out.
    snd::SetStreamEndCallback(s, Notices::OnEnd, &n);
    snd::StartStream(s);
    Play(d, grant);
    // Play waits for mixed frames, not for the notice, which may come a little later. The count
    // must be exactly 1, so n has to be fresh.
    EXPECT_TRUE(swtest::WaitFor([&] { return n.count.load() == 1; }));
    EXPECT_TRUE(snd::StreamEnded(s));
    return snd::StreamFramesPlayed(s);
  }

  swtest::ScopedTempDir dir_;
  std::string capture_;
};

// PCM streams come out sample for sample; 8-bit and mono sources on both channels.
TEST_F(AudioStream, PcmPlaysExactly) {
  struct Case {
    const char* what;
    int channels, width;
  };
  for (const Case c : {Case{"16-bit stereo", 2, 2}, Case{"8-bit mono", 1, 1}, Case{"16-bit mono", 1, 2}}) {
    SCOPED_TRACE(c.what);
    // For 8 bits the noise keeps its high byte and moves to WAVE's unsigned form: -32768 becomes
    // -128 and then 0, while 0 becomes 128.
    const std::string src = dir_.Join("src.wav");
    // Noise from numpy's seeded generator, written by Python's wave module.
    Sh(audiotest::Python() + " -c \"import wave, numpy as np; r = np.random.default_rng(7); "
        "w = wave.open('" + src + "', 'wb'); w.setnchannels(" + std::to_string(c.channels) + "); w.setsampwidth(" +
        std::to_string(c.width) + "); w.setframerate(44100); "
        "d = r.integers(-32768, 32768, 3000 * " + std::to_string(c.channels) + ", dtype='<i2'); "
        "w.writeframes(d.tobytes() if " + std::to_string(c.width) +
        " == 2 else (d >> 8).astype(np.int8).view(np.uint8) ^ 0x80)\"");
    Serve("music\\song.wav", src);
    const snd::Driver d = OpenStepped(44100);
    const snd::Stream s = snd::OpenStream(d, "music\\song.wav");
    ASSERT_NE(s, snd::Stream::None);
    Notices n;
    // The grant is 1000 frames longer than the file, which leaves a tail for the silence check.
    EXPECT_EQ(PlayToEnd(d, s, n, 4000), 3000);
    EXPECT_FALSE(n.on_caller.load()) << "the end notice comes on the service thread";
    EXPECT_EQ(n.played_at_notice.load(), 3000) << "the notice comes after the last frame was mixed";
    snd::CloseStream(s);
    snd::CloseDriver(d);
    // The four results are the largest difference, the offset it was found at, the reference's
    // length and what sounds after the stream.
    const auto r = Measure("compare " + capture_ + " " + src + " 3000 0");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], 0) << "max difference";
    EXPECT_EQ(r[3], 0) << "silence after the stream";
    EXPECT_EQ(MemFiles::Get().closes.load(), 1);
    // Each round opens one file and expects exactly one close, so the counter goes back to 0.
    MemFiles::Get().closes = 0;
  }
}

// Other rates are resampled: the pitch and the length hold.
TEST_F(AudioStream, ResamplesToTheDriverRate) {
  Serve("tone.wav", Tone("tone.wav", 22050, 1, 1.0, 1000));
  const snd::Driver d = OpenStepped(44100);
  const snd::Stream s = snd::OpenStream(d, "tone.wav");
  ASSERT_NE(s, snd::Stream::None);
  Notices n;
  // Frames played count at the source rate: 22050 here, though they fill 44100 frames of the
  // capture. The grant of 50000 leaves room for the tail.
  EXPECT_EQ(PlayToEnd(d, s, n, 50000), 22050);
  snd::CloseDriver(d);
  EXPECT_NEAR(Measure("freq " + capture_ + " 0 0 44100")[0], 1000, 1.0);
  EXPECT_NEAR(Measure("freq " + capture_ + " 1 0 44100")[0], 1000, 1.0);
  const auto e = Measure("extent " + capture_);
  EXPECT_NEAR(e[0], 44100, 2);
}

// MP3 as Debian's mpg123 program decodes the same file, within 1 LSB.
TEST_F(AudioStream, Mp3MatchesMpg123) {
  struct Case {
    const char* what;
    int rate, channels, bitrate;
    double seconds;
    // Pasted straight in front of "-b", so a value that is not empty needs its trailing space.
    const char* lame_mode;
    int driver_rate;
    int64_t frames;  // at the source rate
  };
  const Case cases[] = {
      {"3.0 s stereo 44.1 kHz at 128 kbit/s", 44100, 2, 128, 3.0, "", 44100, 132300},
      {"2.0 s mono 22,050 Hz at 64 kbit/s", 22050, 1, 64, 2.0, "-m m ", 44100, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wav = Tone("src.wav", c.rate, c.channels, c.seconds, 440);
    const std::string mp3 = dir_.Join("src.mp3");
    const std::string ref = dir_.Join("ref.wav");
    Sh("lame --quiet " + std::string(c.lame_mode) + "-b " + std::to_string(c.bitrate) + " " + wav + " " + mp3);
    Sh("mpg123 -q -w " + ref + " " + mp3);
    // The upper-case ending must choose the MP3 decoder just as a lower-case one does.
    Serve("Music\\Track.MP3", mp3);
    const snd::Driver d = OpenStepped(c.driver_rate);
    const snd::Stream s = snd::OpenStream(d, "Music\\Track.MP3");
    ASSERT_NE(s, snd::Stream::None);
    Notices n;
    // The frames are scaled to the driver's rate and 8192 are added: 44100 * 44100 / 22050 + 8192
    // = 96392 for the mono case. Multiplying first keeps the division exact.
    EXPECT_EQ(PlayToEnd(d, s, n, c.frames * c.driver_rate / c.rate + 8192), c.frames);
    EXPECT_EQ(snd::GetStreamFault(s), snd::StreamFault::None);
    snd::CloseDriver(d);
    // At 22,050 Hz the step is 2: the capture holds two frames for each source frame, and compare
    // has to step over the one in between.
    const int step = c.driver_rate / c.rate;
    const auto r = Measure("compare " + capture_ + " " + ref + " " + std::to_string(c.frames) + " 1200 " +
                           std::to_string(step));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_LE(r[0], 1) << "max difference at offset " << r[1];
    EXPECT_EQ(r[1], 0) << "the stream starts with the first frame mpg123 gives";
    // MP3 codes blocks of 1152 samples at 44.1 kHz, and 132300 is not a multiple of that. Equal
    // lengths therefore need the encoder's padding removed on both sides.
    EXPECT_EQ(r[2], c.frames) << "mpg123's own length";
    EXPECT_EQ(r[3], 0);
    EXPECT_NEAR(Measure("freq " + capture_ + " 0 0 " + std::to_string(c.frames * step))[0], 440, 1.0);
  }
}

// A slice of a file (three MP3 files end to end, the middle one served) plays
// exactly the middle file and never reads past its size.
TEST_F(AudioStream, SliceStopsAtItsSize) {
  std::string parts[3];
  const double tones[3] = {440, 660, 880};
  for (int i = 0; i < 3; ++i) {
    // The files last 1.0, 1.5 and 2.0 seconds and have different tones, so playing the wrong one
    // shows in both length and pitch. The middle one has 1.5 * 44100 = 66150 frames.
    const std::string wav = Tone(std::string("p").append(std::to_string(i)) + ".wav", 44100, 2, 1.0 + 0.5 * i, tones[i]);
    Sh("lame --quiet -b 128 " + wav + " " + dir_.Join(std::string("p").append(std::to_string(i)) + ".mp3"));
    parts[i] = audiotest::ReadAll(dir_.Join(std::string("p").append(std::to_string(i)) + ".mp3"));
  }
  Sh("mpg123 -q -w " + dir_.Join("ref.wav") + " " + dir_.Join("p1.mp3"));
  MemFile f;
  f.bytes = parts[0] + parts[1] + parts[2];
  // The stream sees the slice as a file of its own that starts at 0, which is why the furthest
  // read is compared with f.size and not with offset plus size.
  f.offset = static_cast<int64_t>(parts[0].size());
  f.size = static_cast<int64_t>(parts[1].size());
  const std::string name = "\\\\\\\\7," + std::to_string(parts[1].size()) + ".mp3";
  MemFiles::Get().Add(name, f);
  const snd::Driver d = OpenStepped(44100);
  const snd::Stream s = snd::OpenStream(d, name.c_str());
  ASSERT_NE(s, snd::Stream::None);
  Notices n;
  // The grant is twice the slice's length, so a decoder that ran on into the third file would be
  // heard and counted.
  EXPECT_EQ(PlayToEnd(d, s, n, 44100 * 3), 66150);
  EXPECT_LE(MemFiles::Get().max_read_end.load(), f.size) << "a read went past the slice";
  snd::CloseDriver(d);
  const auto r = Measure("compare " + capture_ + " " + dir_.Join("ref.wav") + " 66150 1200");
  EXPECT_LE(r[0], 1);
  EXPECT_EQ(r[2], 66150);
  EXPECT_EQ(r[3], 0) << "nothing of the next file";
  EXPECT_NEAR(Measure("freq " + capture_ + " 0 0 66150")[0], 660, 1.0);
}

// Pause holds the stream (nothing consumed, no notice); the notice comes once.
TEST_F(AudioStream, PauseHoldsAndTheNoticeComesOnce) {
  Serve("a.wav", Tone("a.wav", 44100, 2, 0.1, 500));  // 4410 frames
  const snd::Driver d = OpenStepped(44100);
  const snd::Stream s = snd::OpenStream(d, "a.wav");
  Notices n;
  snd::SetStreamEndCallback(s, Notices::OnEnd, &n);
  snd::StartStream(s);
  Play(d, 1024);
  EXPECT_EQ(snd::StreamFramesPlayed(s), 1024);
  snd::PauseStream(s, true);
  EXPECT_FALSE(snd::IsStreamPlaying(s));
  // The driver goes on mixing during the pause, so capture frames 1024 up to 9216 are silent. The
  // rms range at the end, 1100 to 9000, lies inside them.
  Play(d, 8192);
  EXPECT_EQ(snd::StreamFramesPlayed(s), 1024);
  EXPECT_EQ(n.count.load(), 0);
  snd::PauseStream(s, false);
  EXPECT_TRUE(snd::IsStreamPlaying(s));
  // Brings the stream to 1024 + 3072 = 4096 of its 4410 frames, just short of the end.
  Play(d, 3072);
  EXPECT_EQ(n.count.load(), 0) << "314 frames are still to come";
  // Covers the last 314 frames and 198 more, so the end falls inside this grant.
  Play(d, 512);
  ASSERT_TRUE(swtest::WaitFor([&] { return n.count.load() == 1; }));
  Play(d, 4096);
  EXPECT_EQ(n.count.load(), 1);
  EXPECT_FALSE(snd::IsStreamPlaying(s));
  snd::CloseDriver(d);
  // The capture holds the first 1024 frames, a pause of 8192, then the rest.
  EXPECT_EQ(Measure("rms " + capture_ + " 1100 9000"), (std::vector<double>{0, 0}));
}

// Closed handles do nothing, also once their slot holds another stream; a
// stream closed before its end gets no notice; closing the driver closes each
// file once.
TEST_F(AudioStream, HandlesCarryAGeneration) {
  Serve("a.wav", Tone("a.wav", 44100, 2, 0.1, 500));
  const snd::Driver d = OpenStepped(44100);
  const snd::Stream first = snd::OpenStream(d, "a.wav");
  Notices n1;
  snd::SetStreamEndCallback(first, Notices::OnEnd, &n1);
  snd::StartStream(first);
  // Only 512 of 4410 frames, so the close below comes well before the natural end.
  Play(d, 512);
  snd::CloseStream(first);
  EXPECT_EQ(MemFiles::Get().closes.load(), 1);
  snd::CloseStream(first);
  EXPECT_EQ(MemFiles::Get().closes.load(), 1);

  const snd::Stream second = snd::OpenStream(d, "a.wav");
  ASSERT_NE(second, snd::Stream::None);
  EXPECT_NE(second, first);
  // The stale handle is tried both ways: its start must not start the second stream, and its pause
  // must not hold it.
  snd::StartStream(first);
  EXPECT_FALSE(snd::IsStreamPlaying(second)) << "the old handle reached the new stream";
  snd::StartStream(second);
  snd::PauseStream(first, true);
  EXPECT_TRUE(snd::IsStreamPlaying(second));
  const snd::Stream third = snd::OpenStream(d, "a.wav");
  snd::StartStream(third);
  // Long enough for both open streams to pass their 4410 frames, while the first, closed at 512,
  // still has no notice.
  Play(d, 8192);
  EXPECT_EQ(n1.count.load(), 0);
  EXPECT_EQ(MemFiles::Get().opens.load(), 3);

  snd::CloseDriver(d);
  // One file was closed by hand and two streams were left to the driver: 1 + 2 = 3.
  EXPECT_EQ(MemFiles::Get().closes.load(), 3);
  EXPECT_FALSE(snd::IsStreamPlaying(second));
  snd::CloseStream(third);
  EXPECT_EQ(MemFiles::Get().closes.load(), 3);
}

// Close waits for an end notice in progress, so no notice runs after close
// returned; a notice may close its own stream.
TEST_F(AudioStream, CloseWaitsForTheNotice) {
  Serve("a.wav", Tone("a.wav", 44100, 2, 0.01, 500));
  const snd::Driver d = OpenStepped(44100);
  // The notice sets in_notice and closed_during_notice, the test sets release and the closing
  // thread sets closed. It lives on the stack, so the join must come before the test leaves this
  // scope.
  struct Gate {
    std::atomic<bool> in_notice{false}, release{false}, closed{false}, closed_during_notice{false};
  } gate;
  const snd::Stream s = snd::OpenStream(d, "a.wav");
  snd::SetStreamEndCallback(
      s,
      [](snd::Stream, void* user) {
        auto* g = static_cast<Gate*>(user);
        g->in_notice = true;
        swtest::WaitFor([&] { return g->release.load(); });
        // Looked at while the notice is still running: closed being true here would mean that
        // CloseStream returned too early.
        if (g->closed) g->closed_during_notice = true;
      },
      &gate);
  snd::StartStream(s);
  // Grants without Play, because the test waits for the notice itself and should not depend on
  // mixing going on while the notice is held.
  ASSERT_TRUE(snd::GrantFrames(d, 1024));
  ASSERT_TRUE(swtest::WaitFor([&] { return gate.in_notice.load(); }));
  // The close needs its own thread. On this one it would wait for a notice that only this thread
  // can release.
  std::thread closer([&] {
    snd::CloseStream(s);
    gate.closed = true;
  });
  EXPECT_FALSE(swtest::WaitFor([&] { return gate.closed.load(); }, 200)) << "close returned during the notice";
  gate.release = true;
  closer.join();
  EXPECT_FALSE(gate.closed_during_notice.load());
  EXPECT_EQ(MemFiles::Get().closes.load(), 1);

  const snd::Stream t = snd::OpenStream(d, "a.wav");
  // Here the close runs inside the notice, so waiting for the notice in progress would be waiting
  // for itself.
  snd::SetStreamEndCallback(t, [](snd::Stream self, void*) { snd::CloseStream(self); }, nullptr);
  snd::StartStream(t);
  Play(d, 1024);
  // The close happens on the service thread, so its count is waited for: one from the first stream
  // and one from this.
  ASSERT_TRUE(swtest::WaitFor([&] { return MemFiles::Get().closes.load() == 2; }));
  snd::CloseDriver(d);
  EXPECT_EQ(MemFiles::Get().closes.load(), 2);
}

// Chunks other than "fmt " and "data" are passed over (odd sizes with their
// pad byte), a longer format chunk too, and reads stop at the data's end.
TEST_F(AudioStream, WaveChunksAreSkipped) {
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  std::string data;
  // Each value is one stereo frame, left in the low half and right in the high half. For i = 2
  // that is 200 and -100, or 0xFF9C00C8; the shift drops the upper bits of the negative number.
  for (int i = 0; i < 300; ++i)  // left i * 100, right -i * 50
    data += u32(static_cast<uint32_t>(i * 100) | (static_cast<uint32_t>(-i * 50) << 16));
  // The lengths are given because a plain literal would end at its first zero byte. The chunk is 4
  // + 4 + 4 + 6 = 18 bytes, two more than the basic 16.
  const std::string fmt = std::string("\x01\x00\x02\x00", 4) + u32(44100) + u32(44100 * 4) +
                          std::string("\x04\x00\x10\x00\x00\x00", 6);
  // LIST claims 5 bytes and its pad byte is not counted. The 8 bytes after the data would play as
  // two more frames if reads went on.
  const std::string body = "WAVE" + std::string("LIST") + u32(5) + "abcde" + std::string(1, '\0') + "fmt " +
                           u32(18) + fmt + "data" + u32(static_cast<uint32_t>(data.size())) + data + "junkjunk";
  MemFile f;
  f.bytes = "RIFF" + u32(static_cast<uint32_t>(body.size())) + body;
  MemFiles::Get().Add("chunks.wav", f);
  const snd::Driver d = OpenStepped(44100);
  const snd::Stream s = snd::OpenStream(d, "chunks.wav");
  ASSERT_NE(s, snd::Stream::None);
  Notices n;
  EXPECT_EQ(PlayToEnd(d, s, n, 1024), 300);
  snd::CloseDriver(d);
  // Frame 299 is the last, 299 * 100 and -299 * 50; frame 300 must be silent, not "junk".
  EXPECT_EQ(Measure("samples " + capture_ + " 299 2"), (std::vector<double>{29900, -14950, 0, 0}));
  EXPECT_EQ(Measure("samples " + capture_ + " 7 1"), (std::vector<double>{700, -350}));
}

// Data that is not of the kind the name chooses is refused at once.
TEST_F(AudioStream, RefusesDataOfTheWrongKind) {
  const std::string wav = audiotest::ReadAll(Tone("a.wav", 44100, 2, 0.5, 500));
  Sh("lame --quiet -b 128 " + dir_.Join("a.wav") + " " + dir_.Join("a.mp3"));
  const std::string mp3 = audiotest::ReadAll(dir_.Join("a.mp3"));
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The noise holds no 0xFF byte, so no MP3 sync word can be found in it. The cut file ends inside
  // its fmt chunk, and the last name has no dot before "mp3".
  const Case cases[] = {
      {"wave.mp3", wav},          {"mpeg.wav", mp3},      {"noise.mp3", std::string(200000, '\x55')},
      {"empty.wav", ""},          {"empty.mp3", ""},      {"cut.wav", wav.substr(0, 30)},
      {"mp3name", mp3},
  };
  const snd::Driver d = OpenStepped(44100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemFile f;
    f.bytes = c.bytes;
    MemFiles::Get().Add(c.name, f);
    // Zeroed for each case, so the limit of 8 reads holds for one open and not for the sum.
    MemFiles::Get().reads = 0;
    EXPECT_EQ(snd::OpenStream(d, c.name), snd::Stream::None);
    EXPECT_LE(MemFiles::Get().reads.load(), 8) << "more than a bounded probe";
  }
  // A refused open must give back the file it opened.
  EXPECT_EQ(MemFiles::Get().closes.load(), MemFiles::Get().opens.load());
  EXPECT_EQ(snd::OpenStream(d, "missing.wav"), snd::Stream::None);
  snd::CloseDriver(d);
}

// Data that breaks off ends the stream once, with the reason kept.
TEST_F(AudioStream, BrokenDataEndsTheStream) {
  Tone("a.wav", 44100, 2, 3.0, 500);
  Sh("lame --quiet -b 128 " + dir_.Join("a.wav") + " " + dir_.Join("a.mp3"));
  struct Case {
    const char* name;
    const char* file;
    int64_t break_at;
  };
  for (const Case c : {Case{"a.wav", "a.wav", 20000}, Case{"a.mp3", "a.mp3", 30000}}) {
    SCOPED_TRACE(c.name);
    MemFile f;
    f.bytes = audiotest::ReadAll(dir_.Join(c.file));
    f.break_at = c.break_at;
    MemFiles::Get().Add(c.name, f);
    const snd::Driver d = OpenStepped(44100);
    const snd::Stream s = snd::OpenStream(d, c.name);
    ASSERT_NE(s, snd::Stream::None);
    Notices n;
    const int64_t played = PlayToEnd(d, s, n, 3 * 44100);
    // At 128 kbit/s 30000 bytes last about 1.9 seconds, just under this limit, while the whole
    // file lasts 3. The WAV breaks off far earlier, after about 5000 frames.
    EXPECT_LT(played, 2 * 44100);
    EXPECT_EQ(snd::GetStreamFault(s), snd::StreamFault::ReadShort);
    Play(d, 4096);
    EXPECT_EQ(n.count.load(), 1);
    snd::CloseDriver(d);
  }
}

// Levels clamp to 0..1 and the mix saturates instead of wrapping.
TEST_F(AudioStream, LevelsClampAndTheMixSaturates) {
  const std::string src = dir_.Join("loud.wav");
  Sh(audiotest::Python() + " -c \"import wave, struct; w = wave.open('" + src +
      "', 'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100); "
      "w.writeframes(struct.pack('<2h', 30000, -30000) * 2000)\"");
  Serve("loud.wav", src);
  const snd::Driver d = OpenStepped(44100);
  const snd::Stream a = snd::OpenStream(d, "loud.wav");
  const snd::Stream b = snd::OpenStream(d, "loud.wav");
  const snd::Stream c = snd::OpenStream(d, "loud.wav");
  // Streams a and b add up to 60000, which must stop at 32767; wrapped to 16 bits it would be
  // -5536. An unclamped -2 on c would pull the left sum back to 0. Comparisons with NaN are false,
  // so that level needs its own care in a clamp.
  snd::SetStreamLevels(a, 5.0f, 5.0f);
  snd::SetStreamLevels(b, 1.0f, 1.0f);
  snd::SetStreamLevels(c, -2.0f, std::nanf(""));
  for (snd::Stream s : {a, b, c}) snd::StartStream(s);
  Play(d, 1000);
  snd::CloseDriver(d);
  EXPECT_EQ(Measure("samples " + capture_ + " 500 1"), (std::vector<double>{32767, -32768}));
  // One stream alone at level 5 is the stream at level 1.
  const snd::Driver d2 = OpenStepped(44100);
  const snd::Stream e = snd::OpenStream(d2, "loud.wav");
  // Alone, a level of 5 that was only saturated in the mix would give 32767; the 30000 expected
  // below shows that the level itself is clamped.
  snd::SetStreamLevels(e, 5.0f, 1.0f);
  snd::StartStream(e);
  Play(d2, 1000);
  snd::CloseDriver(d2);
  EXPECT_EQ(Measure("samples " + capture_ + " 500 1"), (std::vector<double>{30000, -30000}));
}

}  // namespace
