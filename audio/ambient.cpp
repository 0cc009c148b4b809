/*
 * Makes the track-side emitters and runs their timers. CreateAmbientEmitter picks a kind, Attach
 * takes the position from the instance and loads the kind's voices, and Tick then counts down to
 * OnTimer, where the kind decides whether to play. The fan, horn and announcer kinds own their
 * voices and free them on Release or destruction; the zone kind owns none and sets a device effect
 * instead. Volumes and attenuation come from the player file, and the fans and horns also follow
 * the sound system's crowd level.
 */
#include "audio/ambient.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "audio/device.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "common/random.h"
#include "engine/instance.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

constexpr int32_t kNoSession = 0;
constexpr int32_t kQuietSession = 8;
constexpr int32_t kQuietRacePhase = 2;
const float kZero[3] = {0, 0, 0};

// SOUNDDIR + "Ambient\" + stem + n + ".wav", made and loaded; null when either fails.
AudioVoice* MakeVoice(const char* stem, int32_t n, int32_t loopMode, int32_t flags, float range, float shape,
                      float ambientRange) {
  AudioDevice* device = gSound.Device();
  if (!device) return nullptr;
  char name[260];
  std::snprintf(name, sizeof name, "%s%s%s%d%s", gConfig.soundDir.CStr() ? gConfig.soundDir.CStr() : "",
                "Ambient\\", stem, n, ".wav");
  SoundSource source;
  source.name = name;
  AudioVoice* v = device->CreateVoice(&source, loopMode, flags);
  if (!v) return nullptr;
  if (v->Load() != 0) {
    delete v;
    return nullptr;
  }
  SetAttenuation(v, range, shape, ambientRange);
  return v;
}

// Null counts as silent, and so does status 2, so callers may pass an empty slot.
bool Sounding(AudioVoice* v) { return v && v->GetStatus() != 2; }

// Ends and releases the voice before deleting it, then nulls the caller's slot, so a second
// Release finds nothing to do.
void DeleteVoice(AudioVoice*& v) {
  if (!v) return;
  v->End();
  v->Release();
  delete v;
  v = nullptr;
}

class FanEmitter : public AmbientEmitter {
 public:
  FanEmitter() : AmbientEmitter(1.0f) {}
  // Called here because the base destructor can no longer reach this class's override.
  ~FanEmitter() override { Release(); }
  int32_t Load() override {
    voices[0] = MakeVoice("fans_normal_", 1, 1, 17, gPlayerFile.crowdRange.value, gPlayerFile.crowdShape.value,
                           gPlayerFile.crowdAmbient.value);
    return voices[0] ? 0 : 1;
  }
  void Release() override {
    for (AudioVoice*& v : voices) DeleteVoice(v);
  }
  int32_t OnTimer() override {
    // The voices are left alone only while slot 0 is current and sounding; otherwise they are
    // ended before the loop is started again.
    if (!(current == 0 && Sounding(voices[0])))
      for (AudioVoice* v : voices)
        if (v) v->End();
    if (gGame.sessionType == kNoSession || gGame.sessionType == kQuietSession || !voices[0]) return 0;
    // Also reached while the loop already sounds, each time with the crowd level of the moment in
    // the volume.
    voices[0]->Play(1, position, kZero, gSound.CrowdLevel() * gPlayerFile.soundfxVolume.value, 1.0f, true);
    current = 0;
    return 0;
  }
};

class AirHornEmitter : public AmbientEmitter {
 public:
  AirHornEmitter() : AmbientEmitter(1.0f) {}
  ~AirHornEmitter() override { Release(); }
  int32_t Load() override {
    for (int32_t i = 0; i < 3; ++i)
      voices[i] = MakeVoice("air_horns_", i + 1, 0, 1, gPlayerFile.airhornRange.value, gPlayerFile.airhornShape.value,
                             gPlayerFile.airhornAmbient.value);
    return 0;  // whichever loaded
  }
  void Release() override {
    for (AudioVoice*& v : voices) DeleteVoice(v);
  }
  int32_t OnTimer() override {
    if (gGame.sessionType == kNoSession || gGame.sessionType == kQuietSession) return 0;
    // The chance grows with the crowd: at level 1.0 the draw must fall below 0.15, at level 0.5
    // below 0.075.
    if (!(SoundUniform() < gSound.CrowdLevel() * 0.15f)) return 0;
    for (AudioVoice* v : voices)
      if (Sounding(v)) return 0;  // horns never overlap
    // The draw may hit a slot whose file did not load; that tick then stays silent.
    AudioVoice* v = voices[SoundRand() % 3];
    if (v) v->Play(0, position, kZero, gPlayerFile.soundfxVolume.value, 1.0f, true);
    return 0;
  }
};

class AnnouncerEmitter : public AmbientEmitter {
 public:
  AnnouncerEmitter() : AmbientEmitter(5.0f) {}
  ~AnnouncerEmitter() override { Release(); }
  int32_t Load() override {
    voices[0] = MakeVoice("announcer_", 1, 1, 17, gPlayerFile.publicAddressRange.value,
                       gPlayerFile.publicAddressShape.value, gPlayerFile.publicAddressAmbient.value);
    if (voices[0]) return 0;
    Release();
    return 1;
  }
  void Release() override { DeleteVoice(voices[0]); }
  int32_t OnTimer() override {
    // A tick during an announcement does nothing, so one plays out before the next starts.
    if (Sounding(voices[0])) return 0;
    current = 0;
    if (!voices[0] || gGame.sessionType == kQuietSession || gGame.racePhase == kQuietRacePhase) return 0;
    voices[0]->Play(0, position, kZero, gPlayerFile.soundfxVolume.value, 1.0f, true);
    return 0;
  }
};

class AmbientZoneEmitter : public AmbientEmitter {
 public:
  AmbientZoneEmitter() : AmbientEmitter(0.05f) {}
  int32_t OnTimer() override {
    AudioDevice* device = gSound.Device();
    if (!device) return 0;
    float l[3] = {};
    device->GetListenerPosition(&l[0], &l[1], &l[2]);
    const float dx = position[0] - l[0], dy = position[1] - l[1], dz = position[2] - l[2];
    // Compares squares, so 100 means within 10 units of the listener. Attach has already put
    // `position` in the listener's axes.
    if (dx * dx + dy * dy + dz * dz < 100.0f) device->SetAudioEffect(1, 1.0f, 0.35f);
    return 0;
  }
};

}  // namespace

// A zero, negative or NaN interval becomes 1 second, so Tick cannot fire on every frame.
AmbientEmitter::AmbientEmitter(float interval_s) : interval(interval_s > 0.0f ? interval_s : 1.0f) {
  // Spread so that emitters of one kind do not fire together.
  countdown = interval + 1.5f * SoundUniform();
}

int32_t AmbientEmitter::Attach(VornInstance* in) {
  if (!in) return 1;
  instance = in;
  const VornVec3 c = in->GetWorldCentre();
  position[0] = c.x;
  position[1] = -c.y;
  position[2] = c.z;
  return Load();
}

void AmbientEmitter::Tick(float frame_s, const VornView* mainView) {
  countdown -= frame_s;
  if (countdown > 0.0f) return;
  // Set to the full interval before the visibility test, and without carrying the overshoot: a
  // hidden emitter waits a whole interval to be looked at again, and one long frame fires once.
  countdown = interval;
  if (!mainView || !instance || !instance->IsInVisGroups(mainView)) return;
  ++fired;
  OnTimer();
}

AmbientEmitter* CreateAmbientEmitter(int32_t kind) {
  switch (kind) {
    case ambient::kFans:
      return new (std::nothrow) FanEmitter;
    case ambient::kAirHorns:
      return new (std::nothrow) AirHornEmitter;
    case ambient::kZone:
      return new (std::nothrow) AmbientZoneEmitter;
    case ambient::kAnnouncer:
      return new (std::nothrow) AnnouncerEmitter;
    default:
      return nullptr;
  }
}

float StepCrowdLevel(float level, float x) {
  // With x = 0.4 the step is just the 0.05 cap. The clamps below stop at 1.0 from either side:
  // 0.98 goes to 1.0 and not 1.03, while 1.2 falls to 1.15.
  const float d = std::min(x / 8.0f, 0.05f);
  if (level >= 1.0f) return std::max(level - d, 1.0f);
  return std::min(level + d, 1.0f);
}
