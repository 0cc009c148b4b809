// The vehicle sound file ("varnok_sounds.sfx" and each car's own): key-value
// lines naming a sample per sound slot and side, engine-layer blocks, and the
// process-wide loudness and attenuation values.
//
//   VS_INSIDE_<SLOT>=<file> / VS_OUTSIDE_<SLOT>=<file>   no blanks around '='
//   EngineRPMSound[Inside|Outside]=<layer 0..4>, then lines up to "}" with
//     MinimumRPM, MaximumRPM, NaturalRPM (rpm); the plain key fills both sides
//   player… / non-playerEngineVolume{Minimum,ThrottleFraction,RevFraction}: a
//     triple replaces the process-wide one only when it sums to 1
//   {Engine,Shift,Other}{Range,Shape,Ambient}: process-wide at once
#pragma once
#include <cstdint>

#include "audio/device.h"
#include "audio/vehicle_sound.h"

namespace vsound {
// Slot indexes the set itself uses.
constexpr int32_t kWindNoise = 5;
constexpr int32_t kShiftUp1 = 12;
constexpr int32_t kShiftDown1 = 15;
constexpr int32_t kBackfire1 = 18;
constexpr int32_t kScraping = 27;
constexpr int32_t kFirstSlotSound = 5;
constexpr float kRpmToRadPerSec = 0.10471975511965977f;

// The slot's key in the file ("ENGINE_1" …), null outside 0..44.
const char* SlotKey(int32_t slot);
bool SlotLoops(int32_t slot);
enum Class : int32_t { kEngineClass = 0, kShiftClass = 1, kOtherClass = 2 };
Class SlotClass(int32_t slot);
}  // namespace vsound

// What a sound file fills for one car.
struct VehicleSoundSources {
  SoundSource inside[vsound::kSlotCount];
  SoundSource outside[vsound::kSlotCount];
  EngineLayer insideLayers[vsound::kMaxLayers];
  EngineLayer outsideLayers[vsound::kMaxLayers];
  void Clear() { *this = VehicleSoundSources{}; }
};

struct EngineVolumeTriple {
  float minimum;
  float throttleFraction;
  float revFraction;
};
struct SoundAttenuation {
  float range;
  float shape;
  float ambient;
};

// Shared by every car; the last file read wins.
struct VehicleSoundValues {
  EngineVolumeTriple player{0.2f, 0.5f, 0.3f};
  EngineVolumeTriple other{0.5f, 0.3f, 0.2f};
  SoundAttenuation classes[3] = {{75.0f, 0.5f, 2.5f}, {70.0f, 0.5f, 2.5f}, {20.0f, 0.5f, 2.5f}};
};
extern VehicleSoundValues gVehicleSoundValues;

// The defaults file's sources and engine tables, read once per process (again
// for the next car while it does not open).
struct VehicleSoundDefaults {
  VehicleSoundSources sources;
  bool loaded = false;
};
extern VehicleSoundDefaults gVehicleSoundDefaults;
// Both back to their constructed state.
void ResetVehicleSoundsForTest();

// Reads `path` (plain or gzip) over `into`. 0 when it opened, 1 when not.
int32_t ReadVehicleSoundFile(const char* path, VehicleSoundSources& into);
