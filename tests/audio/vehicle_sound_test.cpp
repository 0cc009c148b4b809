/*
 * Checks the vehicle sounds from the text of a sound file to the finished audio capture. The
 * fixture builds a small game folder with two tones, a defaults file and car files, then starts
 * the sound system with output to a WAV that advances by granted frames. From there data goes from
 * a parsed file into a car's sound set at Reset, through SetState and the Trigger calls into
 * per-slot requests, and at Update into voices. Car files must exist before StartSound, and a set
 * needs Reset before its tables are used. The tests share global managers, which the fixture
 * resets before and after each one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "audio/vehicle_sound.h"
#include "audio/vehicle_sound_file.h"
#include "audio/voice.h"
#include "common/random.h"
#include "platform/audio/audio.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/platform/audio/audio_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

using audiotest::Measure;
using audiotest::Sh;

// The parser checks compare products such as 1000.0f * kK with EXPECT_EQ, so even a last-bit
// change in this constant would fail them.
constexpr float kK = 0.10471975511965977f;  // rpm to rad/s, as float
const float kZero[3] = {0, 0, 0};
const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Outside: ENGINE_1, ENGINE_2 and ENGINE_4 (ENGINE_3 missing), wind, a shift-up
// one-shot; inside: ENGINE_1. Bands 1000..5000 and 4000..8000 rpm, natural 6000.
const char kDefaults[] =
    "VS_INSIDE_ENGINE_1=e100.wav\n"
    "VS_OUTSIDE_ENGINE_1=e100.wav\nVS_OUTSIDE_ENGINE_2=e200.wav\nVS_OUTSIDE_ENGINE_4=e200.wav\n"
    "VS_OUTSIDE_WIND_NOISE=e200.wav\nVS_OUTSIDE_SHIFT_UP_1=e200.wav\nVS_OUTSIDE_SCRAPING=e200.wav\n"
    "EngineRPMSound=0\nMinimumRPM=1000\nMaximumRPM=5000\nNaturalRPM=6000\n}\n"
    "EngineRPMSound=1\nMinimumRPM=4000\nMaximumRPM=8000\nNaturalRPM=6000\n}\n";

class VehicleSoundTest : public testing::Test {
 protected:
  // The order matters: the temp folder is entered before the shell commands, which use relative
  // paths, and the WAV output is chosen before any test starts the sound system.
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
    capture_ = dir_.Join("capture.wav");
    snd::ChooseOutput({snd::OutputKind::Wav, capture_, snd::Pacing::Stepped});
    Sh("mkdir -p Audio/Vehicle Season04/Vehicles && " + audiotest::SoundWrite() +
       " Audio/Vehicle/e100.wav --rate 44100 --channels 1 --seconds 1 --tone 100 --level 0.5 && " +
       audiotest::SoundWrite() + " Audio/Vehicle/e200.wav --rate 44100 --channels 1 --seconds 0.2 --tone 200");
    // A test that wants other defaults overwrites this file before StartSound, as the capture test
    // at the end does.
    Write("Season04/Vehicles/varnok_sounds.sfx", kDefaults);
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  // ASSERT_TRUE leaves only this helper, so after a failed write the failure is recorded but the
  // calling test runs on.
  void Write(const std::string& rel, const std::string& text) { ASSERT_TRUE(swtest::WriteFile(dir_.Join(rel), text)); }
  // A car file in the vehicles folder naming `sounds` (none when empty).
  void Car(const std::string& name, const std::string& sounds) {
    Write("Season04/Vehicles/" + name + ".veh", sounds.empty() ? "Number=\"1\"\n" : "Sounds=\"" + sounds + "\"\n");
  }
  // Needs at least one car file on disk, so call Car() first: the scan must find a vehicle or the
  // test fails here.
  void StartSound() {
    ASSERT_EQ(gVehicleList.Scan() > 0, true);
    ASSERT_EQ(gSound.Enter(), 0);
    ASSERT_NE(gSound.Device(), nullptr);
  }
  // The id is also the index into gDynMan.slots, so it must be in range. The path is written in
  // capitals with backslashes while the file on disk is Season04/Vehicles/a.veh, so loading also
  // depends on lookup that ignores case and separator style.
  VehicleSlot& Slot(int32_t id, const std::string& car) {
    VehicleSlot& s = gDynMan.slots[id];
    s.SetSlotId(id);
    std::snprintf(s.vehiclePath, sizeof s.vehiclePath, "SEASON04\\VEHICLES\\%s.VEH", car.c_str());
    s.dynamics.controlMode = 1;
    return s;
  }
  // The cast relies on gSound holding an SndAudioDevice, so call this only after StartSound and
  // before the device is shut down.
  void Pump(int64_t frames) { audiotest::Pump(static_cast<SndAudioDevice*>(gSound.Device())->DigitalDriver(), frames); }

  swtest::ScopedTempDir dir_;
  std::string capture_;
};

// ---- The file -----------------------------------------------------------------

TEST_F(VehicleSoundTest, SoundFileLines) {
  struct Row {
    const char* what;
    std::string text;
    std::function<void(const VehicleSoundSources&)> check;
  };
  const Row rows[] = {
      {"slot lines; unknown slot and blanks around '=' ignored",
       "VS_INSIDE_ENGINE_1=eng1.wav\nvs_outside_horn=Horn.wav extra\nVS_INSIDE_BOGUS=x.wav\n"
       "VS_INSIDE_WIND_NOISE = wind.wav\n",
       [](const VehicleSoundSources& s) {
         // Names are stored in capitals whatever their case in the file. The horn line below shows
         // two more rules: the key matches in any case, and the name ends at the first blank, so
         // "Horn.wav extra" gives HORN.WAV.
         EXPECT_EQ(s.inside[0].name, "ENG1.WAV");
         EXPECT_EQ(s.outside[44].name, "HORN.WAV");
         // Slot 5 is the wind noise. Its line has blanks around '=', so it sets nothing.
         EXPECT_TRUE(s.inside[5].name.empty());
         EXPECT_TRUE(s.outside[0].name.empty());
       }},
      {"names that leave the folder are skipped",
       "VS_INSIDE_ENGINE_1=..\\..\\secret.wav\nVS_INSIDE_ENGINE_2=/etc/passwd\nVS_INSIDE_ENGINE_3=ok.wav\n",
       [](const VehicleSoundSources& s) {
         EXPECT_TRUE(s.inside[0].name.empty());
         EXPECT_TRUE(s.inside[1].name.empty());
         EXPECT_EQ(s.inside[2].name, "OK.WAV");
       }},
      {"EngineRPMSound fills both tables",
       "EngineRPMSound=1\nMinimumRPM=1000\nMaximumRPM=6000\nNaturalRPM=6000\n}\nVS_INSIDE_HORN=h.wav\n",
       [](const VehicleSoundSources& s) {
         for (const EngineLayer* t : {s.insideLayers, s.outsideLayers}) {
           EXPECT_EQ(t[1].minSpeed, 1000.0f * kK);
           EXPECT_EQ(t[1].maxSpeed, 6000.0f * kK);
           EXPECT_NEAR(t[1].maxSpeed, 628.3185f, 1e-4f);
           // The reciprocal is stored, not the speed itself: 6000 rpm is about 628.32 rad/s, which
           // gives about 0.00159.
           EXPECT_EQ(t[1].inverseNatural, 1.0f / (6000.0f * kK));
           EXPECT_EQ(t[0].maxSpeed, 0.0f);
         }
         EXPECT_EQ(s.inside[44].name, "H.WAV");  // the line after the block is read once
       }},
      {"one side each; index 5 reads no block; natural 0 gives 0",
       "EngineRPMSoundInside=0\nMaximumRPM=3000\n}\nEngineRPMSoundOutside=2\nNaturalRPM=0\nMaximumRPM=2000\n}\n"
       "EngineRPMSound=5\nVS_OUTSIDE_HORN=h.wav\n}\n",
       [](const VehicleSoundSources& s) {
         EXPECT_EQ(s.insideLayers[0].maxSpeed, 3000.0f * kK);
         // The Inside form must leave the outside table alone, and the check on insideLayers[2]
         // below covers the opposite direction.
         EXPECT_EQ(s.outsideLayers[0].maxSpeed, 0.0f);
         EXPECT_EQ(s.outsideLayers[2].maxSpeed, 2000.0f * kK);
         EXPECT_EQ(s.outsideLayers[2].inverseNatural, 0.0f);
         EXPECT_EQ(s.insideLayers[2].maxSpeed, 0.0f);
         // With index 5 the lines that follow are read as ordinary lines, so the horn inside the
         // would-be block still counts.
         EXPECT_EQ(s.outside[44].name, "H.WAV");
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Write("t.sfx", r.text);
    // The same text is read again gzip-compressed and must give the same result, so every row
    // covers both forms of the file.
    Sh("gzip -c t.sfx > tz.sfx");
    for (const char* file : {"t.sfx", "tz.sfx"}) {
      SCOPED_TRACE(file);
      // A new object for each read keeps values of the previous file from satisfying the checks.
      VehicleSoundSources s;
      ASSERT_EQ(ReadVehicleSoundFile(file, s), 0);
      r.check(s);
    }
  }
  VehicleSoundSources none;
  EXPECT_EQ(ReadVehicleSoundFile("missing.sfx", none), 1);
}

TEST_F(VehicleSoundTest, ProcessWideValues) {
  struct Row {
    const char* what;
    const char* text;
    EngineVolumeTriple player, other;
    float engineRange, otherAmbient;
  };
  // kSet is what the player triple holds before each read, and kOther is the triple expected for
  // other cars when the file sets none.
  const EngineVolumeTriple kSet{0.1f, 0.1f, 0.8f}, kOther{0.5f, 0.3f, 0.2f};
  const Row rows[] = {
      {"a triple summing to 1.1 is ignored",
       "playerEngineVolumeMinimum=0.2\nplayerEngineVolumeThrottleFraction=0.5\nplayerEngineVolumeRevFraction=0.4\n",
       kSet, kOther, 75.0f, 2.5f},
      {"a triple summing to 1 replaces",
       "playerEngineVolumeMinimum=0.2\nplayerEngineVolumeThrottleFraction=0.5\nplayerEngineVolumeRevFraction=0.3\n"
       "non-playerEngineVolumeMinimum=0.6\nnon-playerEngineVolumeThrottleFraction=0.2\n"
       "non-playerEngineVolumeRevFraction=0.2\n",
       {0.2f, 0.5f, 0.3f}, {0.6f, 0.2f, 0.2f}, 75.0f, 2.5f},
      {"class values at once; a value that is no finite number is ignored",
       "EngineRange=100\nOtherAmbient=4\nEngineRange=nan\nOtherAmbient=inf\n", kSet, kOther, 100.0f, 4.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The reader writes into this global, so it is put back for each row. The player triple then
    // starts from kSet because EngineLayers finds 0.2, 0.5 and 0.3 in force without setting them,
    // the same values as the second row; starting from those, a replacement could not be told from
    // no change.
    gVehicleSoundValues = VehicleSoundValues{};
    gVehicleSoundValues.player = kSet;
    Write("v.sfx", r.text);
    VehicleSoundSources s;
    ASSERT_EQ(ReadVehicleSoundFile("v.sfx", s), 0);
    const VehicleSoundValues& v = gVehicleSoundValues;
    EXPECT_EQ(v.player.minimum, r.player.minimum);
    EXPECT_EQ(v.player.revFraction, r.player.revFraction);
    EXPECT_EQ(v.other.minimum, r.other.minimum);
    EXPECT_EQ(v.classes[vsound::kEngineClass].range, r.engineRange);
    EXPECT_EQ(v.classes[vsound::kOtherClass].ambient, r.otherAmbient);
  }
}

// ---- Loading ------------------------------------------------------------------

// Cars without engine blocks of their own get the defaults' tables whatever
// car loaded first, and keep them at the next Reset.
TEST_F(VehicleSoundTest, DefaultsEngineTablesReachEveryCar) {
  Write("Season04/Vehicles/wind.sfx", "VS_OUTSIDE_WIND_NOISE=e100.wav\n");
  Car("a", "wind.sfx");
  Car("b", "");
  StartSound();
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order);
    // Makes the second order start from nothing loaded. Without it the defaults read in the first
    // order could hide a dependence on which car comes first.
    ResetVehicleSoundsForTest();
    VehicleSlot& a = Slot(1, "a");
    VehicleSlot& b = Slot(2, "b");
    VehicleSoundSet* sets[2] = {&a.dynamics.soundSet, &b.dynamics.soundSet};
    if (order) std::swap(sets[0], sets[1]);
    // The second round is the "next Reset" of the comment above: the tables must survive it.
    for (int round = 0; round < 2; ++round)
      for (VehicleSoundSet* s : sets) s->Reset();
    for (VehicleSoundSet* s : sets) {
      const EngineTable& t = s->Table(false);
      EXPECT_EQ(t.layerCount, 2);  // ENGINE_3 missing: ENGINE_4 never counts
      EXPECT_EQ(t.layers[1].minSpeed, 4000.0f * kK);
      // The inside table has a single layer because the defaults name only ENGINE_1 for that side.
      EXPECT_EQ(s->Table(true).layerCount, 1);
    }
    EXPECT_NE(a.dynamics.soundSet.Table(false).voices[5], nullptr);  // its own wind
    EXPECT_EQ(b.dynamics.soundSet.Table(false).voices[5] != nullptr, true);  // the defaults' wind
    a.dynamics.soundSet.ReleaseSounds();
    b.dynamics.soundSet.ReleaseSounds();
  }
}

// ---- Requests and the frame update -----------------------------------------------

TEST_F(VehicleSoundTest, RequestsAndUpdate) {
  Car("a", "");
  StartSound();
  VehicleSlot& s = Slot(1, "a");
  VehicleSoundSet& set = s.dynamics.soundSet;
  ASSERT_EQ(set.Reset(), 0);
  EXPECT_EQ(set.Load(), 1);  // the arrays exist
  const float ratio = gPlayerFile.otherVolumeRatio.value;

  // Priorities clamp; a remote car's volume is scaled; outside slots are ignored.
  set.TriggerSound(44, 5, 1.0f, 1.0f);
  set.TriggerSound(43, -1, 0.8f, 1.0f);
  // Slots run from 0 to 44, so 45 and -1 are the nearest indices outside on either end. Their
  // volume reads back as 0, as does that of slot 42, which was never requested.
  set.TriggerSound(45, 1, 1.0f, 1.0f);
  set.TriggerSound(-1, 1, 1.0f, 1.0f);
  EXPECT_EQ(set.requests[44].priority, 3);
  EXPECT_EQ(set.requests[43].priority, 0);
  EXPECT_FLOAT_EQ(set.SlotVolume(43), 0.8f * ratio);
  EXPECT_EQ(set.SlotVolume(45), 0.0f);
  EXPECT_EQ(set.SlotVolume(-1), 0.0f);
  EXPECT_EQ(set.SlotVolume(42), 0.0f);

  // A requested slot plays at its car-local point turned by the orientation.
  const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // local x to world -z
  // Row 2 of the matrix is (-1, 0, 0), so the local point (2, 0, 0) turns into (0, 0, -2) and
  // lands at (10, 0, -2) in the world. A transposed matrix would give +2, which is why the sign of
  // z is checked.
  const float pos[3] = {10, 0, 0}, local[3] = {2, 0, 0};
  set.SetState(pos, turned, kZero, 0.0f, 0.0f);
  set.TriggerSoundAt(5, 1, 1.0f, 1.0f, local);
  set.Update();
  auto* wind = static_cast<SndAudioVoice*>(set.Table(false).voices[5]);
  ASSERT_NE(wind, nullptr);
  EXPECT_EQ(wind->position[0], 10.0f);
  EXPECT_EQ(wind->position[2], -2.0f);
  gSound.Device()->Update();
  // In these checks status 1 is a playing loop, 0 a playing one-shot and 2 a voice that is not
  // playing. The device update comes first, after the set's own Update.
  EXPECT_EQ(wind->GetStatus(), 1);
  // Update uses up the request, so a loop has to be asked for again in every frame to go on.
  EXPECT_EQ(set.requests[5].requested, 0);
  // Not asked for in the next frame: the loop ends and the slot rests.
  set.Update();
  EXPECT_EQ(wind->GetStatus(), 2);
  EXPECT_EQ(set.active[5], 0);

  // A one-shot plays on without being asked again.
  set.TriggerSound(12, 1, 1.0f, 1.0f);
  set.Update();
  gSound.Device()->Update();
  auto* shift = static_cast<SndAudioVoice*>(set.Table(false).voices[12]);
  ASSERT_NE(shift, nullptr);
  EXPECT_EQ(shift->GetStatus(), 0);
  set.Update();
  EXPECT_EQ(shift->GetStatus(), 0);

  // Off track: the scrape is still recorded, nothing plays.
  set.scrapeVolume = 0.5f;
  s.flags &= ~VehicleSlot::kOnTrack;
  set.Update();
  // The request stays set because an off-track Update does not use it up, unlike the wind request
  // earlier.
  EXPECT_EQ(set.requests[vsound::kScraping].requested, 1);
  EXPECT_EQ(set.Table(false).voices[vsound::kScraping]->GetStatus(), 2);
  s.flags |= VehicleSlot::kOnTrack;
  set.scrapeVolume = 0.0f;

  // SetInside stops the current side's loops and clears its requests.
  set.TriggerSound(5, 1, 1.0f, 1.0f);
  set.Update();
  gSound.Device()->Update();
  // Leaves a request pending on a playing loop, so that SetInside has both a voice to stop and a
  // request to clear.
  set.TriggerSound(5, 1, 1.0f, 1.0f);
  set.SetInside(true);
  EXPECT_EQ(wind->GetStatus(), 2);
  EXPECT_EQ(set.requests[5].requested, 0);
  // SetInside leaves the active mark as it was, although the voice has stopped.
  EXPECT_EQ(set.active[5], 1);
  EXPECT_EQ(set.inside, 1);
}

// Engine volume, layer choice and the crossfade.
TEST_F(VehicleSoundTest, EngineLayers) {
  Car("a", "");
  StartSound();
  VehicleSlot& s = Slot(1, "a");
  VehicleSoundSet& set = s.dynamics.soundSet;
  ASSERT_EQ(set.Reset(), 0);
  set.bottomEngineSpeed = 1000.0f * kK;
  set.topEngineSpeed = 8000.0f * kK;
  // Must follow the two speeds above, since the expected volumes below use the inverseRange that
  // belongs to them.
  set.SetRpmRange();
  auto layer = [&](int i) { return static_cast<SndAudioVoice*>(set.Table(false).voices[i]); };
  const float ev = gPlayerFile.engineVolume.value, ratio = gPlayerFile.otherVolumeRatio.value;
  struct Row {
    const char* what;
    float rpm, throttle;
    // The weight is the position inside the overlap of the two bands, 4000 to 5000 rpm: 4500 gives
    // (4500 - 4000) / 1000 = 0.5.
    float f;  // crossfade weight of layer 1; -1 only layer 0, -2 only layer 1, -3 none
  };
  const Row rows[] = {
      {"below the bands", 500, 0.5f, -3},
      {"layer 0 alone", 2000, 0.5f, -1},
      {"at layer 0's maximum: crossfade", 5000, 1.0f, 1.0f},
      {"at layer 1's minimum: weight 0", 4000, 0.2f, 0.0f},
      {"inside the overlap", 4500, 0.7f, 0.5f},
      {"layer 1 alone", 7000, 1.0f, -2},
      {"above every band", 9000, 1.0f, -3},
      {"a NaN speed", std::numeric_limits<float>::quiet_NaN(), 1.0f, -3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const float w = r.rpm * kK;
    set.SetState(kZero, kIdentity, kZero, w, r.throttle);
    set.Update();
    // The speed's place between 1000 and 8000 rpm, clamped to 0..1; 4500 rpm gives 0.5. For the
    // NaN row fmax returns its other argument, so t is 0 rather than NaN.
    const float t = std::fmin(std::fmax((w - set.bottomEngineSpeed) * set.inverseRange, 0.0f), 1.0f);
    const float v = std::fmin((r.throttle * 0.3f + t * 0.2f + 0.5f) * ratio * ev, 1.0f);
    // At weight 1 layer 0 is silent and at weight 0 layer 1 is, so the ends of the overlap expect
    // one layer, not two.
    const bool l0 = r.f == -1 || (r.f >= 0 && r.f < 1), l1 = r.f == -2 || r.f > 0;
    // A silent layer holds no pool entry, so the pointer tells which layers sound.
    EXPECT_EQ(layer(0)->poolEntry != nullptr, l0);
    EXPECT_EQ(layer(1)->poolEntry != nullptr, l1);
    if (r.f == -1 || r.f == 0) {
      EXPECT_FLOAT_EQ(layer(0)->effectiveVolume, v);
    }
    if (r.f > 0 && r.f < 1) {
      // The square roots keep the sum of the squared volumes at v squared across the overlap. At
      // weight 0.5 both layers play at about 0.707 v.
      EXPECT_NEAR(layer(0)->effectiveVolume, v * std::sqrt(1 - r.f), 1e-6);
      EXPECT_NEAR(layer(1)->effectiveVolume, v * std::sqrt(r.f), 1e-6);
    }
    if (l0) {
      EXPECT_FLOAT_EQ(layer(0)->pitch, w / (6000.0f * kK));
    }
  }
  // Touching bands: the next layer's weight is 0, not 0/0.
  EngineTable& t = const_cast<EngineTable&>(set.Table(false));
  // This changes the live table and no Reset follows, so the player check below still runs with
  // it. There 2000 rpm lies under the new 4000 limit, so layer 0 plays alone.
  t.layers[0].maxSpeed = t.layers[1].minSpeed = 4000.0f * kK;
  set.SetState(kZero, kIdentity, kZero, 4000.0f * kK, 1.0f);
  set.Update();
  EXPECT_TRUE(std::isfinite(layer(0)->effectiveVolume));
  EXPECT_GT(layer(0)->effectiveVolume, 0.0f);
  EXPECT_EQ(layer(1)->poolEntry, nullptr);  // volume x sqrt(0): silent

  // The local player's car: throttle squared, the player triple.
  gDynMan.activeList[gDynMan.playerIndex] = &s;
  gPlayerFile.noPlayer = 0;
  ASSERT_TRUE(s.IsLocalPlayer());
  set.SetState(kZero, kIdentity, kZero, 2000.0f * kK, 0.5f);
  set.Update();
  const float tp = (2000.0f * kK - set.bottomEngineSpeed) * set.inverseRange;
  // Throttle 0.5 squared is 0.25 and tp is 1000 / 7000, so the sum is 0.125 + 0.043 + 0.2, about
  // 0.368. The ratio for other cars is not applied to the player's own.
  EXPECT_FLOAT_EQ(layer(0)->effectiveVolume, (0.25f * 0.5f + tp * 0.3f + 0.2f) * ev);
}

// Shift and backfire slots by rand(), with seeds found by running the
// generator's step backwards.
TEST_F(VehicleSoundTest, ShiftSlotsByRand) {
  Car("a", "");
  StartSound();
  VehicleSlot& s = Slot(1, "a");
  VehicleSoundSet& set = s.dynamics.soundSet;
  // Half the rev limit and a throttle of 0.75 differ on purpose in the sums below: the shift up
  // takes its volume from the 0.5 and the shift down from the 0.75.
  s.dynamics.engineSpeed = 300.0f;
  s.dynamics.revLimit = 600.0f;
  s.dynamics.throttle = 0.75f;
  std::vector<float> uniform(Random::kTableSize, 0.0f), sgn(Random::kTableSize, 0.5f);
  // Inverse of 214013 modulo 2^32 by Newton's iteration.
  uint32_t inv = 214013u;
  // An odd number is its own inverse modulo 8, so the start is right in 3 bits. Each step doubles
  // that, and five steps pass the 32 bits needed. The unsigned wrap-around is part of the method.
  for (int i = 0; i < 5; ++i) inv *= 2u - 214013u * inv;
  // The generator multiplies by 214013, adds 2531011 and returns bits from 16 upwards. Undoing
  // this from the state r << 16 gives the seed whose first draw is r.
  auto seedFor = [&](uint32_t r) { return ((r << 16) - 2531011u) * inv; };
  struct Row {
    // The draws sit on both sides of each switch: 10921 and 10922, then 21843 and 21844. A larger
    // draw picks a lower slot number.
    uint32_t r;
    int up, down, backfire;
  } rows[] = {{10921, 14, 17, 20}, {10922, 13, 16, 19}, {21843, 13, 16, 19}, {21844, 12, 15, 18}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.r);
    SwSrand(seedFor(row.r));
    EXPECT_EQ(static_cast<uint32_t>(SwRand()), row.r);  // the seed is right
    // The two middle rows expect the same slots, so a request left from one could satisfy the
    // other.
    for (auto& q : set.requests) q = SoundRequest{};
    Random::FillTablesForTest(uniform.data(), sgn.data());
    // The check above has already taken the first draw, so the seed is set again here and before
    // each later call. The constant tables keep the variation fixed, which lets the volumes be
    // written as plain sums.
    SwSrand(seedFor(row.r));
    set.PlayShiftUp();
    ASSERT_EQ(set.requests[row.up].requested, 1);
    EXPECT_FLOAT_EQ(set.requests[row.up].volume, (0.85f * 0.5f + 0.15f + 0.025f) * gPlayerFile.otherVolumeRatio.value);
    EXPECT_FLOAT_EQ(set.requests[row.up].pitch, 1.0f + 0.25f + 0.025f);
    EXPECT_EQ(set.requests[row.up].priority, 1);
    SwSrand(seedFor(row.r));
    set.PlayShiftDown();
    ASSERT_EQ(set.requests[row.down].requested, 1);
    EXPECT_FLOAT_EQ(set.requests[row.down].volume,
                    (0.85f * 0.75f + 0.15f + 0.025f) * gPlayerFile.otherVolumeRatio.value);
    SwSrand(seedFor(row.r));
    set.PlayBackfire();
    EXPECT_EQ(set.requests[row.backfire].requested, 1);
    EXPECT_EQ(set.requests[row.backfire].priority, 2);
  }
}

// A car at the listener whose ENGINE_1 is a 100 Hz tone with NaturalRPM 6000,
// at 7200 rpm: its engine is heard at 120 Hz.
TEST_F(VehicleSoundTest, EnginePitchHeardInTheCapture) {
  Write("Season04/Vehicles/one.sfx",
        "VS_OUTSIDE_ENGINE_2=\nEngineRPMSound=0\nMinimumRPM=1000\nMaximumRPM=8000\nNaturalRPM=6000\n}\n");
  // Replaces the fixture's defaults, so that ENGINE_1 is the only engine sound and no second layer
  // can blend into the measured tone.
  Write("Season04/Vehicles/varnok_sounds.sfx", "VS_OUTSIDE_ENGINE_1=e100.wav\n");
  Car("a", "one.sfx");
  StartSound();
  VehicleSlot& s = Slot(1, "a");
  VehicleSoundSet& set = s.dynamics.soundSet;
  ASSERT_EQ(set.Reset(), 0);
  ASSERT_EQ(set.Table(false).layerCount, 1);
  for (int frame = 0; frame < 50; ++frame) {
    set.SetState(kZero, kIdentity, kZero, 7200.0f * kK, 1.0f);
    set.Update();
    gSound.Device()->Update();
    // 50 frames of 441 samples make 22050, half a second at 44100, which covers the measured range
    // of 2000 to 22000. At pitch 1.2 this uses about 0.6 s of the one-second tone, so the loop
    // point is not reached.
    Pump(441);
  }
  set.ReleaseSounds();
  // The device is shut down before measuring so that the capture file is complete when it is read.
  gSound.Device()->Shutdown();
  EXPECT_NEAR(Measure("freq " + capture_ + " 0 2000 22000")[0], 120.0, 1.0);
}

}  // namespace
