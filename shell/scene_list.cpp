#include "shell/scene_list.h"

SceneList gSceneList;

// Stand-in until the scene-list issue: no scene is found, so Startup stops.
int32_t SceneList::Scan() { return 0; }
