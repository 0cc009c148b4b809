// Sound: the audio manager. Owns the process-wide audio device and the music,
// pit, user-interface and one-shot streams, and runs the per-frame sound steps.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/device.h"

class AudioStream;
class AmbientEmitter;

class Sound {
 public:
  int32_t Enter();
  void Setup();
  void Init();
  void Restart();
  void Update();
  void Post();
  void Exit();

  void PauseAllAudio();
  void PauseVoices();
  void ResumeAllAudio();
  void StopAllAudio();
  void ServiceAudio(int32_t fast);
  void SetPlaybackRateScale(float factor);
  void ClearAudioEffect();

  void PlayOneShot(int32_t index, float volume);
  void PlayUISound(const char* path, float volume);
  void PlayPitSounds();

  // Music: a shuffled playlist of the music folder, one file that repeats, or
  // the music bank's entries when the folder holds no music. The loading
  // screen's timer thread fades and updates it: every music operation takes
  // the music lock.
  void BuildMusicPlaylist();
  int32_t PlayMusicFile(const char* path);
  void StopMusic();
  bool IsMusicPlaying();
  // A copy of currentMusicFile taken under the music lock (the timer thread changes it).
  std::string MusicFileName();
  void PauseMusic();
  void ResumeMusic();
  // Seconds <= 0 take the real frame time.
  void UpdateMusic(float seconds);
  void FadeInMusic(float seconds, const char* path);
  void FadeOutMusic(float seconds);
  int32_t SetMusicVolume(float volume);
  size_t PlaylistCursor() const { return playlistCursor_; }

  // Ambient emitters from the track scene's SPECIAL2 instances.
  void CreateAmbientEmitters();
  void UpdateAmbient();
  void FreeAmbientEmitters();
  float CrowdLevel() const { return crowdLevel_; }
  const std::vector<AmbientEmitter*>& Emitters() const { return emitters_; }

  AudioDevice* Device() const { return device_; }
  AudioStream* MusicStream() const { return music_; }
  AudioStream* PitStream() const { return pit_; }
  AudioStream* UIStream() const { return ui_; }
  AudioStream* OneShotStream() const { return oneShot_; }
  float AmbientTimer() const { return ambientTimer_; }

  // Test seam: the per-frame steps name themselves here (car steps with the slot id).
  using StepProbe = std::function<void(const char* step, int32_t car)>;
  void SetStepProbe(StepProbe probe) { probe_ = std::move(probe); }
  // Test seam: the music calls auto-launch makes ("UpdateMusic", "PlayMusicFile",
  // "FadeInMusic", "FadeOutMusic", "StopMusic") name themselves here with their seconds (0 without).
  using MusicProbe = std::function<void(const char* call, float seconds)>;
  void SetMusicProbe(MusicProbe probe) { musicProbe_ = std::move(probe); }
  void ResetForTest();

  // Cleared by sound=OFF on the command line.
  bool soundEnabled = true;
  bool musicOn = false;
  int32_t fadeMode = 0;
  float fadeRate = 100.0f;
  std::string currentMusicFile;
  std::vector<std::string> playlist;

 private:
  void ReleaseAudio();
  void StartAudioDevice();
  void Step(const char* name, int32_t car = -1) {
    if (probe_) probe_(name, car);
  }

  AudioDevice* device_ = nullptr;
  AudioStream* music_ = nullptr;
  AudioStream* pit_ = nullptr;
  AudioStream* ui_ = nullptr;
  AudioStream* oneShot_ = nullptr;
  int32_t bankCycle_ = 0;
  size_t playlistCursor_ = 0;
  bool firstPick_ = true;
  std::recursive_mutex musicLock_;
  float ambientTimer_ = 0.0f;
  // The pit ambience's source, built again only when the sound folder changes:
  // it is reopened at every step while it is not playing.
  std::string pitDir_;
  SoundSource pitSource_;
  float crowdLevel_ = 0.0f;
  std::vector<AmbientEmitter*> emitters_;  // owned
  bool emitterListMade_ = false;
  StepProbe probe_;
  MusicProbe musicProbe_;
};

extern Sound gSound;
