// Interface sounds and source archives of the options application.
#include <gtest/gtest.h>

#include "audio/device.h"
#include "audio/sound.h"
#include "engine/engine.h"
#include "platform/audio/audio.h"
#include "audio/voice.h"
#include "frontend/attribute_set.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "tests/frontend/screen_model_fixture.h"
#include "tests/support/front_end_driver.h"

namespace {

// Fixture for the sound tests: it fills the sound folder, then starts the audio system on a null
// output, so a test needs only an application object to load and play sounds. The two tone files
// with long names differ in their 86th character only.
class Sounds : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    // The output is chosen before gSound.Enter() and the device's Startup() below, so the device
    // comes up on the null output.
    snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
    // The folder as the sample tree has it; Config.ini names it "Audio\Options\".
    std::string script = "import wave, struct\n"
                         "def tone(path, n):\n"
                         "    w = wave.open(path, 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)\n"
                         "    w.writeframes(b''.join(struct.pack('<h', (i * n) % 2000) for i in range(2205))); w.close()\n"
                         "import os\nos.makedirs('Audio/options', exist_ok=True)\n"
                         "tone('Audio/options/welcome.wav', 3)\n"
                         "tone('Audio/options/" + LongName('A') + "', 5)\n"
                         "tone('Audio/options/" + LongName('B') + "', 7)\n"
                         "open('Audio/options/text.wav', 'w').write('not a wave at all')\n";
    // The script needs a working Python. Each tone is 2205 mono 16-bit frames at 22050 Hz, a tenth
    // of a second, while text.wav has the right extension but no wave data.
    ASSERT_EQ(Python(script), 0);
    gConfig.SetOptionsSoundsDir("Audio\\Options\\");
    ASSERT_EQ(gSound.Enter(), 0);
    auto* d = static_cast<SndAudioDevice*>(gSound.Device());
    ASSERT_NE(d, nullptr);
    d->SetQuality(0);
    ASSERT_EQ(d->Startup(nullptr), 0);
  }
  // Two names that share their first 79 characters.
  static std::string LongName(char last) { return std::string(85, 'n') + last + ".wav"; }
};

TEST_F(Sounds, LoadSoundKeepsOneVoicePerNameAndNothingForBadFiles) {
  TestOptionsApp app;
  EXPECT_TRUE(app.LoadSound("welcome.wav"));
  AudioVoice* first = app.FindSound("welcome.wav");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(app.LoadSound("WELCOME.WAV"));  // found again: no second voice
  EXPECT_EQ(app.SoundCount(), 1);
  EXPECT_EQ(app.FindSound("Welcome.Wav"), first);
  // The last name leads back to the existing welcome.wav, so it is refused for its form and not
  // because the file is absent.
  const struct {
    const char* what;
    std::string name;
  } kBad[] = {{"missing", "gone.wav"},
              {"not WAVE", "text.wav"},
              {"absolute", "/etc/welcome.wav"},
              {"leaving the folder", "..\\options\\welcome.wav"}};
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(app.LoadSound(c.name.c_str()));
    EXPECT_EQ(app.FindSound(c.name.c_str()), nullptr);
    // Still the one voice loaded above: a refused name leaves no entry behind.
    EXPECT_EQ(app.SoundCount(), 1);
  }
  // Names are kept whole: two that share their first 79 characters are two sounds.
  EXPECT_TRUE(app.LoadSound(LongName('A').c_str()));
  EXPECT_TRUE(app.LoadSound(LongName('B').c_str()));
  EXPECT_TRUE(app.LoadSound(LongName('A').c_str()));
  EXPECT_EQ(app.SoundCount(), 3);
  AudioVoice* a = app.FindSound(LongName('A').c_str());
  AudioVoice* b = app.FindSound(LongName('B').c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
}

TEST_F(Sounds, SourceArchivesStayOpenUntilTheApplicationGoes) {
  OpenScreen(800, 600);
  Write("Options/src/inside.txt", "hello");
  // The cd makes the archive store the bare name inside.txt. The archive is written as UI.MAS but
  // asked for as ui.mas below, so the lookup must ignore case.
  ASSERT_EQ(swtest::RunCommand("cd '" + Path("Options/src") + "' && '" + swtest::BinaryDir() +
                               "/tools/maswrite' create '" + Path("Options/UI.MAS") + "' inside.txt >/dev/null"),
            0);
  gConfig.SetOptionsDir("Options\\");
  // The archive count belongs to the whole engine, so the test compares against what was open
  // before the application existed.
  const int before = VornEngine::ArchiveCount();
  {
    TestOptionsApp app;
    EXPECT_TRUE(app.OpenMasSource("ui.mas"));
    EXPECT_FALSE(app.OpenMasSource("missing.mas"));
    // This path leads to the archive just opened, yet it is refused for leaving the options
    // folder.
    EXPECT_FALSE(app.OpenMasSource("..\\Options\\UI.MAS"));
    EXPECT_EQ(app.MasSourceCount(), 1);
    EXPECT_EQ(VornEngine::ArchiveCount(), before + 1);
  }
  // The application was destroyed at the end of the block, and its archive went with it.
  EXPECT_EQ(VornEngine::ArchiveCount(), before);
}

}  // namespace

namespace {

// A gizmo whose press answers what it is told.
class PressGizmo : public TestGizmo {
 public:
  using TestGizmo::TestGizmo;
  int32_t OnPress() override { return answer; }
  int32_t answer = 0;
};

// Interface sounds play at the front end's volume limited to 0..1, as the voice
// records it; a press plays the click sound only when it answers 0.
TEST_F(Sounds, InterfaceSoundsPlayAtTheFrontEndVolume) {
  OpenScreen(800, 600);
  TestOptionsApp app;
  ASSERT_TRUE(app.LoadSound("welcome.wav"));
  auto* voice = static_cast<SndAudioVoice*>(app.FindSound("welcome.wav"));
  ASSERT_NE(voice, nullptr);
  const struct {
    float volume, recorded;
  } kVolumes[] = {{0.5f, 0.5f}, {1.7f, 1.0f}, {1.0f, 1.0f}, {-0.25f, 0.0f}};
  for (const auto& c : kVolumes) {
    SCOPED_TRACE(c.volume);
    app.soundVolume = c.volume;
    app.PlaySound(voice);
    EXPECT_FLOAT_EQ(voice->effectiveVolume, c.recorded);
    // Ends the voice so that the next volume is recorded by a fresh play.
    voice->End();
  }

  auto set = std::make_unique<AttributeSet>(&app);
  set->name.Assign("CLICKY");
  set->sounds[0].Assign("welcome.wav");
  // The set is moved into the application below, so a plain pointer is kept for the gizmo.
  AttributeSet* clicky = set.get();
  app.AddAttributeSet(std::move(set));
  auto layer = std::make_unique<OptionsLayer>();
  layer->SetRect(0, 599, 0, 799);
  auto* page = new OptionsPage();
  layer->AddPage(page);
  auto* g = new PressGizmo("G", nullptr);
  g->At(100, 100, 100, 100);
  g->attributeSet = clicky;
  page->AddGizmo(g);
  app.PushLayer(app.AddLayer(std::move(layer)));
  swtest::FrontEndDriver driver(app);
  app.soundVolume = 0.5f;
  for (const int32_t answer : {0, 1}) {
    SCOPED_TRACE(answer);
    g->answer = answer;
    // The marker -1 lies outside 0..1, so no play can record it. If it is still there after the
    // press, no sound was played.
    voice->effectiveVolume = -1.0f;
    swtest::DriverFrame press, release, wait;
    // The point (150, 150) lies inside the gizmo placed at (100, 100) with sides of 100.
    press.x = 150, press.y = 150, press.left = 1;
    release.left = 0;
    wait.frames = 12;
    ASSERT_TRUE(driver.Run({press, release, wait}));
    // Answer 0 plays the click at 0.5; answer 1 leaves the marker.
    EXPECT_FLOAT_EQ(voice->effectiveVolume, answer == 0 ? 0.5f : -1.0f);
    voice->End();
  }
  app.Shutdown();
}

}  // namespace
