// Sound: the audio device, music, one-shots and ambient emitters. (Stand-in until the audio issue.)
#pragma once
#include <cstdint>

class Sound {
 public:
  int32_t Enter();
  void Setup();
  void Init();
  void Restart();
  void Update();
  void Post();
  void Exit();
  void SetMusicVolume(float volume);
  // Cleared by sound=OFF on the command line.
  bool soundEnabled = true;
};

extern Sound gSound;
