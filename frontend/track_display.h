// The track page's 3-D map: the current track's meshes placed from the season's
// track template into a scene written to the save folder, loaded as the shared
// scene and deleted again.
#pragma once
#include <cstdint>

#include "frontend/scene_picture.h"

// Writes the track display's scene to `output_path`: the season's "Tview.scn"
// (when there is one) and the tracks folder's "trackdisplay.gen" with its tags
// replaced for the scene list's current track. False, with nothing usable
// written, when the template or the output cannot be opened or the template is
// refused (a line too long, the scene past its cap).
bool WriteTrackDisplayScene(const char* output_path);

class TrackDisplayPicture : public ScenePicture {
 public:
  static constexpr float kViewHeight = -4.0f;

  bool ReleaseResources() override;
  int32_t Init() override;
  int32_t CheckSceneSource() override;
  bool LoadScene() override;
  const char* GetIniFileName() override { return "trackDisplay.ini"; }

  int32_t trackShown = -1;
};

