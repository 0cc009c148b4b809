/*
 * Places one sample in the world around the listener and plays it through a slot lent by the
 * device's pool. Load fetches the sample, Play stores the inputs and takes a slot if the voice has
 * none, and Apply turns them into left and right levels and a playback rate, at once or later
 * while the slot is marked pending. Load has to come before Play, because the sample is attached
 * at the moment a slot is taken. Voice and slot point at each other until End cuts both links.
 */
#include "audio/voice.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/random.h"
#include "platform/audio/audio.h"

namespace {

constexpr float kSpeedOfSound = 330.0f;  // world units per second
constexpr float kMinAudibleVolume = 1.0f / 512.0f;
constexpr float kMinDoppler = 0.125f;
constexpr float kMaxDoppler = 8.0f;
constexpr double kMinRateHz = 1.0;
constexpr double kMaxRateHz = 1000000.0;

const char* const kFilterNames[] = {"LowPass Filter", "HighPass Filter", "Lagrangian Interpolator", "Reverb1 Filter"};
const char* const kFilterParams[] = {"LowPass Cutoff", "HighPass Cutoff", "None", "Reverb Time"};

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

SndAudioVoice::SndAudioVoice(SndAudioDevice* owner, const SoundSource* source, int32_t loop_mode,
                             int32_t voice_flags)
    : snd_(owner) {
  device = owner;
  if (source) {
    name = source->name;
    entryIndex = source->first;
    bankId = source->second;
  }
  loopMode = loop_mode;
  flags = voice_flags;
}

SndAudioVoice::~SndAudioVoice() { Release(); }

const char* SndAudioVoice::FilterName(int32_t index) { return index >= 0 && index < 4 ? kFilterNames[index] : nullptr; }
const char* SndAudioVoice::FilterParamName(int32_t index) {
  return index >= 0 && index < 4 ? kFilterParams[index] : nullptr;
}

int32_t SndAudioVoice::Load() {
  if (!snd_) return 1;
  SampleData* data = snd_->FindSound(name.c_str(), entryIndex, bankId);
  if (!data) return 1;
  // A second Load must not keep the first reference for ever.
  if (sampleData) SndAudioDevice::ReleaseSampleData(sampleData);
  sampleData = data;
  snd::WaveInfo info;
  // An unreadable header is not a failure: nativeRate and length keep their values, 22050 and 0 on
  // a new voice.
  if (snd::GetWaveInfo(data->memory, -1, info)) {
    nativeRate = static_cast<float>(info.format.rate_hz);
    length = static_cast<float>(info.data_bytes);
  }
  return 0;
}

float SndAudioVoice::Prepare(const float* position_in, const float* velocity_in, float volume, float pitch_in) {
  // ApplyDoppler writes its result back into pitch, so the unshifted value has to be stored again
  // here on each Play.
  pitch = pitch_in;
  for (int i = 0; i < 3; ++i) {
    position[i] = position_in ? position_in[i] : 0.0f;
    velocity[i] = velocity_in ? velocity_in[i] : 0.0f;
  }
  effectiveVolume = 0.0f;
  if (snd_ && snd_->IsEnabled() == 1) {
    const float v = volume < kMinAudibleVolume ? 0.0f : volume;
    effectiveVolume = std::min(snd_->GetMasterVolume() * v, 1.0f);
    if (!(effectiveVolume > 0.0f)) effectiveVolume = 0.0f;  // NaN too
  }
  if (flags & voiceflags::kNoAttenuation) return 0.0f;
  float listener[3] = {};
  if (snd_) snd_->GetListenerPosition(&listener[0], &listener[1], &listener[2]);
  const float d[3] = {position[0] - listener[0], position[1] - listener[1], position[2] - listener[2]};
  return std::sqrt(Dot(d, d));
}

int32_t SndAudioVoice::Play(int32_t priority, const float* position_in, const float* velocity_in, float volume,
                            float pitch_in, bool startNow) {
  const float distance = Prepare(position_in, velocity_in, volume, pitch_in);
  // Silence gives the slot back to the pool. This return also covers a voice without a device,
  // whose effective volume stays 0, so snd_ is not null below.
  if (effectiveVolume == 0.0f) {
    End();
    return 1;
  }
  if (!poolEntry) {
    SoundHandleSlot* entry = snd_->ChooseSampleHandle(priority, distance, startNow);
    if (!entry) return 1;
    entry->voice = this;
    poolEntry = entry;
    if (entry->sample != snd::Sample::None && sampleData) {
      snd::SetSampleData(entry->sample, sampleData->memory, -1);
      snd::SetSampleLoopCount(entry->sample, loopMode == 1 ? 0 : 1);
      ApplyFilter();
    }
  }
  poolEntry->priority = priority;
  poolEntry->distance = distance;
  poolEntry->pending = 1;
  if (startNow) {
    Apply();
    poolEntry->pending = 0;
  }
  return 0;
}

float SndAudioVoice::DistanceGain(float distance) const {
  // With range 20, ambient 2.5 and shape 0.5, x is 1 at distance 2.5, so the volume is full up to
  // there. At 22.5 x is 2 and g is 0.5, and the result is 0.5 - 0.375 * 0.5 = 0.3125 of it. A
  // curve of 0 gives 1/x, a curve of 1 gives 1/x cubed.
  const float x = distanceScale * distance + distanceOffset;
  if (x < 1.0f) return effectiveVolume;
  const float g = 1.0f / x;
  return (g + (g * g * g - g) * distanceCurve) * effectiveVolume;
}

float SndAudioVoice::Pan(const float* direction) const {
  float right[3] = {};
  if (snd_) snd_->GetListenerRight(right);
  // For unit vectors this runs from 0.2 (hard left) to 0.8 (hard right), with 0.5 straight ahead,
  // so panning alone silences neither side.
  return (Dot(right, direction) * 0.6f + 1.0f) * 0.5f;
}

void SndAudioVoice::ApplyDoppler(const float* direction) {
  float lv[3] = {};
  if (snd_) snd_->GetListenerVelocity(lv);
  // The direction points from the listener to the source, so closing makes the dot product
  // negative: at 30 units per second den is 300, and a listener at rest hears 330 / 300 = 1.1
  // times the pitch.
  const float den = Dot(velocity, direction) + kSpeedOfSound;
  // A source closing at the speed of sound or faster has no finite factor: it
  // sounds as high as the clamp allows, never the lowest.
  float shifted = kMaxDoppler;
  if (std::isnan(den)) return;
  if (den > 0.0f) {
    const float factor = (Dot(lv, direction) + kSpeedOfSound) / den;
    if (!std::isfinite(factor)) return;
    shifted = std::clamp(pitch * factor, kMinDoppler, kMaxDoppler);
  }
  if (!std::isnan(shifted)) pitch = shifted;
}

void SndAudioVoice::Apply() {
  if (!poolEntry || poolEntry->sample == snd::Sample::None) return;
  const snd::Sample h = poolEntry->sample;
  float volume = effectiveVolume;
  float pan = 0.5f;
  // A loop that is already playing just gets new levels and a new rate; other loop modes start
  // again on every Apply.
  const bool needsStart = loopMode == 1 ? GetStatus() != 1 : true;
  float listener[3] = {};
  snd_->GetListenerPosition(&listener[0], &listener[1], &listener[2]);
  float dir[3] = {position[0] - listener[0], position[1] - listener[1], position[2] - listener[2]};
  const float d = std::sqrt(Dot(dir, dir));
  if (!(flags & voiceflags::kNoAttenuation)) volume = DistanceGain(d);
  // A source exactly at the listener keeps a zero direction, which gives a centred pan and avoids
  // dividing by 0.
  if (d > 0.0f)
    for (float& c : dir) c /= d;
  // The apply that starts a sample leaves the pitch unshifted. One-shots start on every apply, so
  // they get no Doppler at all.
  if (!needsStart && !(flags & voiceflags::kNoDoppler)) ApplyDoppler(dir);
  const int32_t centred = voiceflags::kNoPanPart | voiceflags::kNoAttenuation;
  if ((flags & centred) != centred) pan = Pan(dir);
  snd::SetSampleLevels(h, Finite((1.0f - pan) * volume), Finite(pan * volume));
  // Clamped into the layer's range before the conversion: a huge pitch never
  // converts out of range, and a NaN never reaches the layer.
  const double rate = std::round(static_cast<double>(snd_->PlaybackRateScale()) * pitch * nativeRate);
  if (!std::isnan(rate)) {
    lastRateHz = static_cast<int32_t>(std::clamp(rate, kMinRateHz, kMaxRateHz));
    snd::SetSamplePlaybackRate(h, lastRateHz);
  }
  if (!needsStart) return;
  if (flags & voiceflags::kRandomStart) {
    // Picks a byte offset into the data, 0 if the length is unknown; ResumeSample is then used
    // instead of StartSample so that playback goes on from there.
    const double at = static_cast<double>(SoundUniform()) * length;
    snd::SetSamplePosition(h, std::isfinite(at) && at > 0.0 ? static_cast<int64_t>(at) : 0);
    snd::ResumeSample(h);
  } else {
    snd::StartSample(h);
  }
}

void SndAudioVoice::End() {
  if (!poolEntry) return;
  if (poolEntry->sample != snd::Sample::None) {
    snd::EndSample(poolEntry->sample);
    snd::InitSample(poolEntry->sample);
  }
  poolEntry->voice = nullptr;
  poolEntry->pending = 0;
  poolEntry = nullptr;
}

void SndAudioVoice::Pause() {
  if (poolEntry && poolEntry->sample != snd::Sample::None) snd::StopSample(poolEntry->sample);
}

void SndAudioVoice::Resume() {
  if (poolEntry && poolEntry->sample != snd::Sample::None) snd::ResumeSample(poolEntry->sample);
}

void SndAudioVoice::Release() {
  // The handle must stop before the sample memory it plays from is given up.
  End();
  SndAudioDevice::ReleaseSampleData(sampleData);
  sampleData = nullptr;
  if (snd_) snd_->RemoveVoice(this);
}

// 2 means nothing is playing, 1 a playing loop, 0 a playing one-shot.
int32_t SndAudioVoice::GetStatus() {
  if (!poolEntry || poolEntry->sample == snd::Sample::None) return 2;
  // A paused sample reads as not playing, like a finished one.
  if (snd::GetSampleStatus(poolEntry->sample) != snd::SampleStatus::Playing) return 2;
  return loopMode != 0 ? 1 : 0;
}

int32_t SndAudioVoice::SetFilter(int32_t index, float value) {
  if (!FilterName(index) || !snd_) return 0;
  int cursor = 0;
  const char* found = nullptr;
  // The layer lists a bounded set; stop at the first exact match.
  for (int n = 0; n < 64 && snd::EnumerateFilters(&cursor, &found); ++n) {
    if (found && std::string(found) == FilterName(index)) {
      filterIndex = index;
      filterValue = value;
      return 0;
    }
  }
  return 0;
}

// The layer offers no filters, so no voice ever holds one to attach.
void SndAudioVoice::ApplyFilter() {}

void SetAttenuation(AudioVoice* voice, float range, float shape, float ambient) {
  if (!voice) return;
  // Makes the scaled distance reach 1 exactly at the ambient distance: range 20 and ambient 2.5
  // give a scale of 0.05 and an offset of 0.875, and 0.05 * 2.5 + 0.875 = 1.
  const float inverse = range > 0.0f ? 1.0f / range : 1.0f;
  voice->distanceScale = inverse;
  voice->distanceOffset = 1.0f - ambient * inverse;
  voice->distanceCurve = shape;
}
