// The garage's and profile's car display, and the career's two: the car written
// into a scene in the save folder from its vehicle's template, loaded as the
// shared scene, deleted, and painted. Paint changes are applied at once; another
// car starts the reload countdown.
#pragma once
#include <cstdint>
#include <string>

#include "frontend/scene_picture.h"

// Set by the career and paint-designer gizmos: 0 nothing, 1 repaint the career
// car, 2 reload its scene soon.
extern int32_t CarDisplayRequest;

class VehicleDisplayPicture : public ScenePicture {
 public:
  bool ReleaseResources() override;
  void OnPageEnter() override;
  int32_t Init() override;
  int32_t CheckSceneSource() override;
  bool LoadScene() override;
  const char* GetIniFileName() override { return "vDisplay.ini"; }

  virtual void CheckVehicle();
  virtual void CheckPaint();
  virtual void SelectVehicle();
  virtual const char* GetTempSceneName() { return "tmpvehicle.scn"; }
  virtual void ApplyPaint();

  // Tests: the remembered car and skin model forgotten, no request.
  static void ResetForTest();

  int32_t paintShown = -1;

 protected:
  static std::string lastVehicleFile_;
};

// The career car with the paint designer's composite paint.
class CreateACarVehiclePicture : public VehicleDisplayPicture {
 public:
  ~CreateACarVehiclePicture() override;
  void OnPageEnter() override;
  int32_t CheckSceneSource() override;
  void OnSceneLoaded() override;
  const char* GetIniFileName() override { return "CreateACarDisplay.ini"; }
  void CheckVehicle() override;
  void CheckPaint() override {}
  void SelectVehicle() override;
  const char* GetTempSceneName() override { return "tmpCreateACarVehicle.scn"; }
  void ApplyPaint() override;
  virtual void PrepareSponsorPaint() {}

 protected:
  friend class VehicleDisplayPicture;
  static std::string lastModel_;
};

// The career car with the sponsor under consideration previewed on it.
class PotentialSponsorVehiclePicture : public CreateACarVehiclePicture {
 public:
  void OnSceneLoaded() override;
  void PrepareSponsorPaint() override;
};

// Copies the whole of `from` onto `to`, nearest-sampled when the sizes differ;
// false when either has no pixels or the copy fails.
class VornBitmap;
bool StretchOnto(VornBitmap* from, VornBitmap* to);

