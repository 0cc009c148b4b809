// SndAudioVoice: one positioned sample played on a handle borrowed from the
// device's pool. Its gain follows the listener distance, its balance the
// listener's right axis and its rate the Doppler shift, recomputed at every apply.
#pragma once
#include <cstdint>

#include "audio/device.h"

namespace voiceflags {
constexpr int32_t kNoDoppler = 1;
constexpr int32_t kNoPanPart = 4;     // with kNoAttenuation: centred
constexpr int32_t kNoAttenuation = 8;  // and distance 0 for the handle choice
constexpr int32_t kRandomStart = 16;
}  // namespace voiceflags

class SndAudioVoice : public AudioVoice {
 public:
  SndAudioVoice(SndAudioDevice* owner, const SoundSource* source, int32_t loop_mode, int32_t voice_flags);
  ~SndAudioVoice() override;

  int32_t Play(int32_t priority, const float* position_in, const float* velocity_in, float volume, float pitch_in,
               bool startNow) override;
  void End() override;
  void Pause() override;
  void Resume() override;
  int32_t Load() override;
  void Release() override;
  int32_t GetStatus() override;
  int32_t SetFilter(int32_t index, float value) override;
  void Apply() override;

  float DistanceGain(float distance) const;
  float Pan(const float* direction) const;
  void ApplyDoppler(const float* direction);

  static const char* FilterName(int32_t index);
  static const char* FilterParamName(int32_t index);

  float position[3] = {};
  float velocity[3] = {};
  float effectiveVolume = 0.0f;
  float nativeRate = 22050.0f;
  float pitch = 1.0f;
  float length = 0.0f;  // data bytes
  int32_t filterIndex = -1;
  float filterValue = 0.0f;
  // The rate last handed to the layer (Hz), 0 before any apply.
  int32_t lastRateHz = 0;

 private:
  // Stores the inputs and the effective volume; the distance for the handle choice.
  float Prepare(const float* position_in, const float* velocity_in, float volume, float pitch_in);
  void ApplyFilter();
  SndAudioDevice* snd_ = nullptr;
};

// Range R, shape S and ambient A as the voice's distance fields: 1/R (1 when
// R <= 0), 1 - A/R and S.
void SetAttenuation(AudioVoice* voice, float range, float shape, float ambient);
