// Track-side ambient sound sources made from the track scene's instances by
// their SPECIAL2 value: crowd fans (1), air horns (2), an effect zone (5) and
// the public-address announcer (6). They tick on timers in game time and play
// only while their instance is visible in the main view.
#pragma once
#include <cstdint>

class AudioVoice;
class VornInstance;
class VornView;

class AmbientEmitter {
 public:
  explicit AmbientEmitter(float interval_s);
  virtual ~AmbientEmitter() = default;
  AmbientEmitter(const AmbientEmitter&) = delete;
  AmbientEmitter& operator=(const AmbientEmitter&) = delete;

  virtual int32_t Load() { return 0; }
  virtual void Release() {}
  virtual int32_t OnTimer() = 0;

  // 1 without an instance; else the position from it and Load's result.
  int32_t Attach(VornInstance* in);
  // Counts down by the game frame time; fires when due and the main view sees it.
  void Tick(float frame_s, const VornView* mainView);

  VornInstance* instance = nullptr;
  AudioVoice* voices[3] = {};  // the kind's voices; empty slots stay null
  int32_t current = 0;
  float position[3] = {};  // the listener's axes: second coordinate negated
  float interval = 1.0f;
  float countdown = 0.0f;
  int32_t fired = 0;  // OnTimer calls, for tests
};

namespace ambient {
constexpr int32_t kFans = 1;
constexpr int32_t kAirHorns = 2;
constexpr int32_t kZone = 5;
constexpr int32_t kAnnouncer = 6;
constexpr float kCrowdStep = 0.4f;
constexpr uint32_t kSpecial2 = 0x1000;
}  // namespace ambient

// Null for a kind that makes no emitter.
AmbientEmitter* CreateAmbientEmitter(int32_t kind);
// One step of the crowd level toward 1.0 (x seconds' worth, at most 0.05).
float StepCrowdLevel(float level, float x);
