/*
 * Drives the global gSound music player over a real temporary folder and checks which song it
 * picks, in what order and at what volume. The fixture points the music directory at that folder
 * and sends sound to a null output that is advanced by granted frames. A test writes its songs or
 * a bank first, calls Enter, and selects music with PlayMusicFile; the playback loops then
 * alternate UpdateMusic, which starts the next song, with PlayUntilEnded, which runs it out. The
 * player and the device are global, so the managers are reset both before and after a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/device.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "common/byte_order.h"
#include "common/random.h"
#include "platform/audio/audio.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// The redirect puts stderr into the captured text, so a failing command's own message shows up in
// the test output. A failure is an EXPECT, so the caller carries on with whatever was printed.
std::string Sh(const std::string& cmd) {
  std::string out;
  EXPECT_EQ(swtest::RunCommand(cmd + " 2>&1", &out), 0) << cmd << "\n" << out;
  return out;
}

void Tone(const std::string& path, double seconds) {
  Sh(swtest::BinaryDir() + "/tools/soundwrite '" + path + "' --rate 44100 --tone 500 --seconds " +
     std::to_string(seconds));
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) !=
        std::tolower(static_cast<unsigned char>(tail[i])))
      return false;
  return true;
}

// Four PCM entries of 4,410 bytes each (0.05 s of 16-bit mono at 44.1 kHz).
std::string FourEntryBank() {
  std::vector<uint8_t> b(4 + 16);
  WriteU32(b.data(), 4);
  for (int i = 0; i < 4; ++i) {
    // The offset is the buffer's length just before the entry is appended: 20 for the first, after
    // the count and four offsets, then 4,470, since an entry takes 40 + 4,410 bytes.
    WriteU32(b.data() + 4 + 4 * i, static_cast<uint32_t>(b.size()));
    std::vector<uint8_t> h(40, 0);
    WriteU32(h.data() + 4, 4410);
    WriteU16(h.data() + 24, 44100);
    h[26] = 16;
    b.insert(b.end(), h.begin(), h.end());
    for (int k = 0; k < 4410; ++k) b.push_back(static_cast<uint8_t>(k * (i + 1)));
  }
  return std::string(b.begin(), b.end());
}

class Music : public testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
    snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
    ASSERT_EQ(Sh("mkdir -p Music/Sub"), "");
    gConfig.SetMusicDir("Music\\");
    // Music has to start from a volume above zero, since at zero the player starts no song. The
    // fade test also expects a fade-in to end at exactly this value.
    gPlayerFile.musicVolume.value = 0.2f;
    std::vector<float> u(Random::kTableSize, 0.5f), s(Random::kTableSize, 0.0f);
    // Three songs to shuffle: n = round(u x count), clamped.
    u[0] = 0.9f;  // 2.7 -> 3 -> clamped to 2
    u[1] = 0.3f;  // 0.6 -> 1
    u[2] = 0.7f;  // 0.7 -> 1 -> clamped to 0
    Random::FillTablesForTest(u.data(), s.data());
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  SndAudioStream* Stream() { return static_cast<SndAudioStream*>(gSound.MusicStream()); }
  SndAudioDevice& Device() { return TheAudioDevice(); }
  void Play(int64_t frames) {
    const snd::Driver d = Device().DigitalDriver();
    // The target is fixed before the grant because mixing may begin as soon as frames are granted.
    // Reading the count afterwards could wait for more frames than were granted and run into the
    // timeout.
    const int64_t total = snd::FramesMixed(d) + frames;
    ASSERT_TRUE(snd::GrantFrames(d, frames));
    ASSERT_TRUE(snd::WaitFramesMixed(d, total, 20000));
  }
  void PlayUntilEnded() {
    // The limit of 200 blocks turns a song that never ends into a failed assertion instead of an
    // endless loop.
    for (int i = 0; i < 200 && Stream()->GetState() == kStreamPlaying; ++i) Play(snd::kBlockFrames);
    ASSERT_EQ(Stream()->GetState(), kStreamEnded);
  }
  swtest::ScopedTempDir dir_;
};

TEST_F(Music, PlaylistIsTheFolderShuffledWithTheSongFirst) {
  for (const char* name : {"b.wav", "C.MP3", "d.DJS", "the Lantern Dust Road mix.mp3", "notes.txt", "Sub/e.wav"})
    ASSERT_TRUE(swtest::WriteFile(dir_.Join(std::string("Music/") + name), "x"));
  ASSERT_EQ(gSound.Enter(), 0);
  const std::vector<std::string>& p = gSound.playlist;
  // Four of the six files remain: notes.txt is not music, and Sub/e.wav lies in a subfolder, which
  // the playlist does not descend into.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_TRUE(EndsWithNoCase(p[0], "the Lantern Dust Road mix.mp3")) << p[0];
  // With the other three in the order b, C, d, the prepared random values take index 2 (d), then
  // index 1 of the two left (C), then the last one (b).
  EXPECT_TRUE(EndsWithNoCase(p[1], "Music\\d.DJS")) << p[1];
  EXPECT_TRUE(EndsWithNoCase(p[2], "Music\\C.MP3")) << p[2];
  EXPECT_TRUE(EndsWithNoCase(p[3], "Music\\b.wav")) << p[3];
  EXPECT_EQ(gSound.PlaylistCursor(), 0u);
  EXPECT_EQ(Device().FindBank(100), nullptr) << "the bank is the fallback only";
}

TEST_F(Music, SongsRepeatAndTheCursorMoves) {
  Tone(dir_.Join("Music/a.wav"), 0.05);
  ASSERT_EQ(gSound.Enter(), 0);
  ASSERT_EQ(gSound.playlist.size(), 1u);
  gSound.PlayMusicFile(nullptr);
  ASSERT_NE(Stream(), nullptr);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    gSound.UpdateMusic(0.1f);
    ASSERT_EQ(Stream()->GetState(), kStreamPlaying);
    EXPECT_TRUE(EndsWithNoCase(Stream()->Slot(0).name, "a.wav"));
    EXPECT_EQ(gSound.PlaylistCursor(), 0u) << "a one-file playlist wraps onto itself";
    PlayUntilEnded();
  }

  // Two songs: the cursor advances and wraps; a current music file keeps it.
  Tone(dir_.Join("Music/b.wav"), 0.05);
  gSound.BuildMusicPlaylist();
  ASSERT_EQ(gSound.playlist.size(), 2u);
  // The cursor stands at 0 after the rebuild, and an update advances it before starting a song, so
  // the first one played is entry 1; the next step wraps to 0.
  const std::vector<size_t> cursors = {1, 0, 1};
  for (size_t c : cursors) {
    gSound.UpdateMusic(0.1f);
    EXPECT_EQ(gSound.PlaylistCursor(), c);
    EXPECT_EQ(Stream()->Slot(0).name, gSound.playlist[c]);
    PlayUntilEnded();
  }
  const std::string one = dir_.Join("Music/a.wav");
  gSound.PlayMusicFile(one.c_str());
  for (int round = 0; round < 2; ++round) {
    PlayUntilEnded();
    gSound.UpdateMusic(0.1f);
    EXPECT_EQ(Stream()->Slot(0).name, one);
    EXPECT_EQ(gSound.PlaylistCursor(), 1u);
  }
}

TEST_F(Music, WithoutMusicFilesTheBankPlaysInItsOrder) {
  ASSERT_TRUE(swtest::WriteFile(dir_.Join("Music/musicHD.SDT"), FourEntryBank()));
  ASSERT_EQ(gSound.Enter(), 0);
  EXPECT_TRUE(gSound.playlist.empty());
  SoundBank* bank = Device().FindBank(100);
  ASSERT_NE(bank, nullptr);
  gSound.PlayMusicFile(nullptr);
  // The bank's play order is 0, 2, 3, 1 and not the index order; the last two values show it
  // starting over after the fourth entry.
  for (int32_t entry : {0, 2, 3, 1, 0, 2}) {
    gSound.UpdateMusic(0.1f);
    ASSERT_EQ(Stream()->GetState(), kStreamPlaying);
    EXPECT_EQ(bank->current, entry);
    PlayUntilEnded();
  }
  gSound.UpdateMusic(0.1f);
  gSound.StopMusic();
  EXPECT_EQ(bank->current, -1) << "stopping resets the entry";
}

TEST_F(Music, FadesAndVolumeZero) {
  Tone(dir_.Join("Music/long.wav"), 5.0);
  ASSERT_EQ(gSound.Enter(), 0);
  gSound.PlayMusicFile(nullptr);
  gSound.UpdateMusic(0.1f);
  ASSERT_TRUE(gSound.IsMusicPlaying());
  gSound.FadeInMusic(2.0f, nullptr);
  EXPECT_FLOAT_EQ(Stream()->GetVolume(), 0.01f);
  EXPECT_EQ(gSound.fadeMode, 1);
  // The fade climbs 0.2 / 2.0 = 0.1 per second, or 0.01 per update of 0.1 s. From 0.01, eighteen
  // updates reach about 0.19 and the nineteenth arrives at 0.2, where the fade mode clears.
  for (int i = 0; i < 18; ++i) gSound.UpdateMusic(0.1f);
  EXPECT_LT(Stream()->GetVolume(), 0.2f);
  gSound.UpdateMusic(0.1f);
  EXPECT_FLOAT_EQ(Stream()->GetVolume(), 0.2f);
  EXPECT_EQ(gSound.fadeMode, 0);
  gSound.UpdateMusic(0.1f);
  EXPECT_FLOAT_EQ(Stream()->GetVolume(), 0.2f);

  // A fade-out of zero seconds must not divide by zero: the rate comes out as 0.2, the same as for
  // one second. Four seconds give 0.2 / 4 = 0.05.
  gSound.FadeOutMusic(0.0f);
  EXPECT_EQ(gSound.fadeMode, 2);
  EXPECT_FLOAT_EQ(gSound.fadeRate, 0.2f);
  gSound.FadeOutMusic(4.0f);
  EXPECT_FLOAT_EQ(gSound.fadeRate, 0.05f);

  gSound.SetMusicVolume(0.0f);
  EXPECT_FALSE(gSound.IsMusicPlaying()) << "volume 0 stops the stream";
  gSound.UpdateMusic(0.1f);
  EXPECT_FALSE(gSound.IsMusicPlaying()) << "and no next song starts";
}

TEST_F(Music, ADjsFilePlaysAsAPartFile) {
  // The source tone is written beside the Music folder, not in it, so it cannot enter the
  // playlist.
  Tone("t.wav", 0.5);
  Sh("lame --quiet -b 128 t.wav Music/song.mp3 && cp Music/song.mp3 Music/song.djs");
  ASSERT_EQ(gSound.Enter(), 0);
  const std::string djs = dir_.Join("Music/song.djs");
  gSound.PlayMusicFile(djs.c_str());
  ASSERT_EQ(Stream()->GetState(), kStreamPlaying);
  const SoundSource head = Stream()->Slot(0);
  std::string bytes;
  ASSERT_TRUE(swtest::ReadFile(djs, bytes));
  EXPECT_EQ(head.partFile, 1);
  EXPECT_EQ(head.first, 0);
  EXPECT_EQ(head.second, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(std::string(Stream()->GetFileName()), djs);
  EXPECT_EQ(gSound.currentMusicFile, djs);
}

}  // namespace
