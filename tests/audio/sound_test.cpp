/*
 * Exercises the global sound manager, gSound, against a null output with stepped pacing, so no
 * sound hardware is needed. A test sets player settings and folders first, calls Enter to build
 * the device and its streams, then drives playback and reads the result back from the streams or
 * the audio device. The managers are global and shared between tests, so the fixture resets them
 * before and after each one. Tests that need real sound files make them in a temporary folder with
 * command-line tools.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/device.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "frontend/options.h"
#include "platform/audio/audio.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

class SoundManager : public testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    // Chosen after the reset and before any Enter, because Enter is what opens the driver.
    snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
  }
  void TearDown() override { swtest::ResetAllManagers(); }
};

TEST_F(SoundManager, EnterMakesTheDeviceAndTwoStreams) {
  // Set before Enter, which sizes the device from it; the value comes back below as the handle
  // count.
  gPlayerFile.maximumEffects.value = 20;
  EXPECT_EQ(gSound.Enter(), 0);
  AudioDevice* d = gSound.Device();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetQuality(), 2);
  EXPECT_EQ(d->GetMasterVolume(), 1.0f);
  EXPECT_EQ(TheAudioDevice().HandleCount(), 20);
  EXPECT_NE(gSound.PitStream(), nullptr);
  EXPECT_NE(gSound.UIStream(), nullptr);
  EXPECT_EQ(gSound.MusicStream(), nullptr);
  EXPECT_EQ(gSound.OneShotStream(), nullptr);
  EXPECT_EQ(snd::DriverRate(TheAudioDevice().DigitalDriver()), 44100);

  // A second Enter releases what the first made.
  EXPECT_EQ(gSound.Enter(), 0);
  EXPECT_EQ(TheAudioDevice().StreamCount(), 2u);
  gSound.Restart();
  EXPECT_EQ(gSound.AmbientTimer(), 0.0f);
  gSound.Post();
  gSound.Exit();
  EXPECT_EQ(gSound.Device(), nullptr);
  EXPECT_EQ(gSound.PitStream(), nullptr);
  EXPECT_FALSE(TheAudioDevice().IsStarted());
  gSound.Exit();  // twice: harmless
}

TEST_F(SoundManager, NoDeviceMeansSilentOperations) {
  struct {
    const char* what;
    bool enabled;
    // How many driver opens are made to fail before Enter: 1 makes Enter's own open fail, 0 leaves
    // the driver working, and -1 skips Enter altogether.
    int failures;
  } cases[] = {{"driver fails", true, 1}, {"sound=OFF", false, 0}, {"Enter never ran", true, -1}};
  for (const auto& c : cases) {
    swtest::ResetAllManagers();
    snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
    gSound.soundEnabled = c.enabled;
    if (c.failures >= 0) {
      snd::FailNextDriverOpens(c.failures);
      // Enter returns 0 even when no device results, so its return value does not tell a caller
      // whether there is sound; Device() does.
      EXPECT_EQ(gSound.Enter(), 0) << c.what;
    }
    EXPECT_EQ(gSound.Device(), nullptr) << c.what;
    EXPECT_EQ(gSound.PitStream(), nullptr) << c.what;
    EXPECT_EQ(gSound.UIStream(), nullptr) << c.what;
    EXPECT_EQ(TheAudioDevice().StreamCount(), 0u) << c.what;
    // With no device and null streams, each of these calls has to return quietly. The rate scale
    // of 2.0 must not reach the audio device either, which still reads 1.0 below.
    gSound.PauseAllAudio();
    gSound.PauseVoices();
    gSound.ResumeAllAudio();
    gSound.StopAllAudio();
    gSound.ServiceAudio(1);
    gSound.SetPlaybackRateScale(2.0f);
    gSound.ClearAudioEffect();
    gSound.PlayOneShot(0, 1.0f);
    gSound.PlayUISound("x.mp3", 1.0f);
    gSound.PlayPitSounds();
    gSound.Update();
    EXPECT_EQ(gSound.OneShotStream(), nullptr) << c.what;
    EXPECT_EQ(TheAudioDevice().PlaybackRateScale(), 1.0f) << c.what;
    gSound.Restart();
    gSound.Post();
    gSound.Exit();
  }
}

TEST_F(SoundManager, OneShotsOpenTheirFileUnderTheSoundFolder) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  // Position in the list is the number passed to PlayOneShot. Some names differ in letter case
  // from the expected ones, such as PLAYERLEFT.wav against playerLeft.wav, and the manager's paths
  // use backslashes, so opening them depends on a lookup that ignores case and accepts either
  // separator.
  const char* files[] = {"options/welcome.wav",    "options/playerjoined.wav", "options/PLAYERLEFT.wav",
                         "options/playerKicked.wav", "options/chatMessageIn.wav", "ambient/thunder_1.wav",
                         "ambient/thunder_2.wav",  "ambient/thunder_3.wav",    "ambient/JETS.wav"};
  const char* expected[] = {"options\\welcome.wav",     "options\\playerJoined.wav",  "options\\playerLeft.wav",
                            "options\\playerKicked.wav", "options\\chatMessageIn.wav", "ambient\\thunder_1.wav",
                            "ambient\\thunder_2.wav",   "ambient\\thunder_3.wav",     "ambient\\jets.wav"};
  std::string cmd = "mkdir -p audio/options audio/ambient";
  // The commands are joined with &&, so one failed write fails the whole command and the assertion
  // stops the test there.
  for (const char* f : files)
    cmd += " && " + swtest::BinaryDir() + "/tools/soundwrite audio/" + f + " --seconds 0.05 --tone 440";
  ASSERT_EQ(swtest::RunCommand(cmd), 0);
  gConfig.SetSoundDir("AUDIO\\");
  ASSERT_EQ(gSound.Enter(), 0);
  ASSERT_NE(gSound.Device(), nullptr);
  for (int i = 0; i < 9; ++i) {
    // The volume rises with the index, from 0.25 for sound 0 to 0.65 for sound 8, so a volume left
    // over from the previous sound would show.
    gSound.PlayOneShot(i, 0.25f + 0.05f * i);
    AudioStream* s = gSound.OneShotStream();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsPlaying()) << i;
    EXPECT_EQ(std::string(s->GetFileName()), std::string("AUDIO\\") + expected[i]) << i;
    EXPECT_FLOAT_EQ(s->GetVolume(), 0.25f + 0.05f * i) << i;
  }
  // 9 is one past the last sound and -1 is below the first. The stream is stopped beforehand, so
  // if it plays afterwards the bad call started it.
  for (int bad : {9, -1}) {
    gSound.OneShotStream()->Stop();
    gSound.PlayOneShot(bad, 0.5f);
    EXPECT_FALSE(gSound.OneShotStream()->IsPlaying()) << bad;
    EXPECT_EQ(gSound.OneShotStream()->GetFileName(), nullptr) << bad;
  }
  // Unlike PlayOneShot, this takes a path that already includes the sound folder.
  gSound.PlayUISound("audio\\options\\WELCOME.wav", 0.5f);
  EXPECT_TRUE(gSound.UIStream()->IsPlaying());
  EXPECT_FLOAT_EQ(gSound.UIStream()->GetVolume(), 0.5f);

  // The pit sounds: opened when not playing, at "Music Volume".
  gPlayerFile.musicVolume.value = 0.3f;
  ASSERT_EQ(swtest::RunCommand("mkdir -p audio/pit && lame --quiet audio/options/welcome.wav audio/pit/pitsounds.mp3"),
            0);
  gSound.PlayPitSounds();
  EXPECT_TRUE(gSound.PitStream()->IsPlaying());
  EXPECT_STREQ(gSound.PitStream()->GetFileName(), "AUDIO\\Pit\\pitSounds.mp3");
  EXPECT_FLOAT_EQ(gSound.PitStream()->GetVolume(), 0.3f);
  gSound.Exit();
}

// At "Music Volume" 0 the pit sounds are not opened at all (a stream at volume 0 stops
// at once, so it was opened again every frame): a refused file is not even read then.
TEST_F(SoundManager, PitSoundsAreNotOpenedAtVolumeZero) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  // 3000 bytes of one repeated value exist as a file but are refused as an mp3, so an attempt to
  // open them leaves a line in the trace.
  ASSERT_TRUE(swtest::WriteFile("audio/pit/pitsounds.mp3", std::string(3000, '\x5a')));
  ASSERT_EQ(gSound.Enter(), 0);
  // The refusal lines of the calls at each volume, each in a log of its own.
  auto refusals = [](float volume) {
    gTrace.ReadCommandLine("trace=1", "Log\\");
    gPlayerFile.musicVolume.value = volume;
    // Three calls stand for three frames. At volume 0.3 they leave one refusal line rather than
    // three, so the message is not repeated for each call.
    for (int i = 0; i < 3; ++i) gSound.PlayPitSounds();
    gTrace.Close();
    std::string log;
    swtest::ReadFile("Log/trace.txt", log);
    // Removed so that the count for the next volume starts from an empty log.
    std::filesystem::remove("Log/trace.txt");
    return swtest::CountOccurrences(log, "pitSounds.mp3\" not played");
  };
  EXPECT_EQ(refusals(0.0f), 0u);
  EXPECT_EQ(refusals(0.3f), 1u);
  gSound.Exit();
}

TEST_F(SoundManager, UpdateRunsItsStepsByTheGates) {
  ASSERT_EQ(gSound.Enter(), 0);
  // Three cars in the active list, the count bounding the walk.
  gDynMan.activeCount = 2;
  gDynMan.activeList[0] = &gDynMan.slots[7];
  gDynMan.activeList[1] = &gDynMan.slots[3];
  gDynMan.activeList[2] = &gDynMan.slots[5];
  gDynMan.slots[7].SetSlotId(7);
  gDynMan.slots[3].SetSlotId(3);
  gDynMan.slots[5].SetSlotId(5);
  std::vector<std::string> steps;
  gSound.SetStepProbe([&](const char* name, int32_t car) {
    // A negative car marks a step that belongs to no car; only its name is recorded.
    steps.push_back(car >= 0 ? std::string(name) + " " + std::to_string(car) : name);
  });
  const std::vector<std::string> all = {"VehicleSoundSet::Update 7", "VehicleSoundSet::Update 3",
                                        "AudioDevice::Update",         "Sound::UpdateAmbient",
                                        "Commentary::ServiceStream",   "Sound::PlayPitSounds"};
  const std::vector<std::string> notPit(all.begin(), all.end() - 1);
  const std::vector<std::string> speechOnly = {"Commentary::ServiceStream"};
  const std::vector<std::string> speechPit = {"Commentary::ServiceStream", "Sound::PlayPitSounds"};
  struct {
    bool paused;
    // Mode 2 is playback and mode 1 recording. In mode 2, controls 0 and 3 count as a running
    // replay and 5 as a stopped one.
    int32_t mode, control;
    bool frontEnd;
    const std::vector<std::string>& expect;
    // Whether Update must add 0x20 to the visibility groups: starting from 0x3, the added bit
    // gives 0x23. In these rows it goes together with the vehicle steps.
    bool bit;
  } cases[] = {
      {false, 0, 0, true, all, true},         {false, 0, 0, false, notPit, true},
      {true, 0, 0, true, speechPit, false},    // paused: speech still serviced
      {true, 0, 0, false, speechOnly, false},  {false, 2, 0, true, notPit, true},  // running replay: no pit
      {true, 2, 3, true, notPit, true},         // a running replay ignores the pause
      {false, 2, 5, true, speechPit, false},   // playback stopped: not a running replay frame
      {false, 1, 5, true, all, true},          // recording is not playback
  };
  for (const auto& c : cases) {
    steps.clear();
    VornEngine::SetGlobalVisGroups(0x3u);
    gGame.paused = c.paused;
    gReplayManager.mode = c.mode;
    gReplayManager.SetControl(c.control);
    gOptions.SetFrontEndActive(c.frontEnd);
    gSound.Update();
    EXPECT_EQ(steps, c.expect) << c.paused << " " << c.mode << " " << c.control << " " << c.frontEnd;
    EXPECT_EQ(VornEngine::GlobalVisGroups(), c.bit ? 0x23u : 0x3u);
  }
  gSound.Exit();
}

}  // namespace
