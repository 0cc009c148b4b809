// VehicleSoundSet: a car's sounds, part of its dynamics object. Two arrays of
// 45 voices (heard from inside and outside the car) loaded from the defaults
// sound file and the car's own; the engine is up to five looping layers chosen
// and crossfaded by engine speed, the other slots play while the car asks.
#pragma once
#include <cstdint>

class AudioVoice;
class VehicleSlot;

namespace vsound {
constexpr int32_t kSlotCount = 45;
constexpr int32_t kMaxLayers = 5;
constexpr int32_t kMaxPriority = 3;
}  // namespace vsound

// One engine recording's speed band (rad/s) and 1 / its natural speed.
struct EngineLayer {
  float minSpeed = 0.0f;
  float maxSpeed = 0.0f;
  float inverseNatural = 0.0f;
};

// What the car asked of a slot this frame.
struct SoundRequest {
  uint8_t requested = 0;
  int32_t priority = 0;
  float volume = 0.0f;
  float pitch = 0.0f;
  uint8_t hasPosition = 0;
  float position[3] = {};  // car axes
};

struct EngineTable {
  int32_t layerCount = 0;
  EngineLayer layers[vsound::kMaxLayers];
  AudioVoice** voices = nullptr;  // kSlotCount entries when loaded
};

class VehicleSoundSet {
 public:
  VehicleSoundSet();
  ~VehicleSoundSet();
  // A copy takes the state but no voices (they belong to one set); the target
  // releases its own first.
  VehicleSoundSet(const VehicleSoundSet& other);
  VehicleSoundSet& operator=(const VehicleSoundSet& other);

  // 0 loaded, 1 when the voice arrays already exist.
  int32_t Load();
  int32_t Reset();
  void ReleaseSounds();
  void SetInside(bool inside_car);
  void StopAll();
  // Per frame from Sound::Update.
  void Update();
  // The car's state for this frame's sounds: position, orientation m[3*row + column],
  // velocity (world), engine speed (rad/s) and throttle.
  void SetState(const float position_m[3], const float orientation[9], const float velocity_mps[3],
                float engine_speed, float throttle_in) {
    for (int i = 0; i < 3; ++i) position[i] = position_m[i], velocity[i] = velocity_mps[i];
    for (int i = 0; i < 9; ++i) matrix[i] = orientation[i];
    engineSpeed = engine_speed;
    throttle = throttle_in;
  }
  // After topEngineSpeed or bottomEngineSpeed changed.
  void SetRpmRange();
  // Slots outside 0..44 are ignored.
  void TriggerSound(int32_t slot, int32_t priority, float volume, float pitch);
  void TriggerSoundAt(int32_t slot, int32_t priority, float volume, float pitch, const float point[3]);
  void PlayShiftUp();
  void PlayShiftDown();
  void PlayBackfire();
  // The volume asked for this frame; 0 when the slot is not asked for.
  float SlotVolume(int32_t slot) const;

  VehicleSlot* Owner() const;
  const EngineTable& Table(bool inside_car) const { return inside_car ? insideTable : outsideTable; }

  int32_t ownerSlotId = -1;  // the dynamics' slot
  uint8_t loaded = 0;
  float position[3] = {};
  float exhaustPosition[3] = {};  // the sound source, car axes
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float velocity[3] = {};
  float topEngineSpeed = 0.0f, bottomEngineSpeed = 0.0f, inverseRange = 0.0f;
  float engineSpeed = 0.0f;
  float throttle = 0.0f;
  int32_t frameCounter = 0;
  float scrapeVolume = 0.0f, scrapePitch = 1.0f;
  float scrapePosition[3] = {};
  uint8_t inside = 0;
  uint8_t active[vsound::kSlotCount];
  SoundRequest requests[vsound::kSlotCount];
  EngineTable insideTable, outsideTable;

 private:
  void CopyState(const VehicleSoundSet& other);
  void ShiftSound(int32_t firstSlot, float loudness);
  void ToWorld(const float local[3], float out[3]) const;
  void PlayEngine(const EngineTable& table, float volume);
};
