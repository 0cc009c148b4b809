// SceneList: the track layouts of the season. (Stand-in until the scene-list issue.)
#pragma once
#include <cstdint>

class SceneList {
 public:
  // Number of scenes listed.
  int32_t Scan();
  int32_t Count() const { return 0; }
};

extern SceneList gSceneList;
