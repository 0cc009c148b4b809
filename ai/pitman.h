// PitMan: the pit crew and pit boxes. (Stand-in until the pit issue.)
#pragma once
#include <cstdint>

class PitMan {
 public:
  void Init();
  void Restart();
  void Update();
  void Post();
  void LoadPitBoxTextures(int32_t arg);
};

extern PitMan gPitMan;
