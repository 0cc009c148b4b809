// The settings file of a 3-D scene picture: poses of the model and the view, the
// turn rate, the field of view, the fade-in time, whether the mouse may move the
// model, and the flight camera ("tvkCam" followed by the camera's own keys).
#pragma once
#include <cstdint>
#include <memory>

class Camera;

struct ScenePictureSettings {
  ScenePictureSettings();
  ~ScenePictureSettings();
  ScenePictureSettings(const ScenePictureSettings&) = delete;
  ScenePictureSettings& operator=(const ScenePictureSettings&) = delete;

  float instancePosition[3] = {};
  float instanceOrientation[3] = {};
  float instanceVelocity = 0.0f;
  float instanceDistance = 5.0f;
  float viewPosition[3] = {};
  float viewOrientation[3] = {};
  bool allowInteraction = false;
  float horizontalFov = 60.0f, verticalFov = 45.0f;
  float fadeInTime = 3.0f;
  // Replaced by each "tvkCam" block; kept when the file names none.
  std::unique_ptr<Camera> camera;
};

// Reads `path` into `s`; what the file does not give (or gives as a value that is
// not a finite number) keeps its value. Lines too long for a key line are skipped
// whole. False when the file does not open.
bool ReadScenePictureSettings(const char* path, ScenePictureSettings& s);
