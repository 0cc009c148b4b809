// The team theme of the chosen car, the map and theme of the chosen track and
// the weather of the chosen conditions. Each remembers what it looked for and
// looks again only when that changes, so a missing picture costs one search.
#pragma once
#include <cstdint>
#include <string>

#include "common/owned_string.h"
#include "frontend/generic_picture.h"

class SurfaceEntry;

// "A\B\C\D.x" gives "A\B\B": the folder above the file's folder, then that folder's
// own name. Empty when the path has fewer than two folders.
std::string ParentFolderForm(const char* path);

// A picture showing one surface at its full size, or nothing.
class ThemePicture : public GenericStaticPicture {
 public:
  const AttributeFrame* GetFrame() override { return ownFrame.surface ? &ownFrame : nullptr; }
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;

 protected:
  // The cache's entry for `name` loaded now, or null; counts in `searches`.
  SurfaceEntry* Load(const char* name);
  // The frame shows the entry (null: nothing).
  void Bind(SurfaceEntry* entry);

 public:
  int32_t searches = 0;  // surfaces asked for, for tests
};

class TeamThemePicture : public ThemePicture {
 public:
  int32_t Init() override;
  void OnPageEnter() override { Init(); }
  int32_t UpdatePicture() override;

  OwnedString vehicleFile;
};

class TrackMapPicture : public ThemePicture {
 public:
  int32_t Init() override { return 0; }
  void OnPageEnter() override;
  int32_t UpdatePicture() override;
  const AttributeFrame* GetFrame() override { return shown && ownFrame.surface ? &ownFrame : nullptr; }

  OwnedString sceneFile;  // the scene file last looked at
  bool looked = false;
  bool shown = false;     // a map was found for it

 private:
  void LoadFor(const char* scene);
};

class TrackThemePicture : public ThemePicture {
 public:
  int32_t Init() override;
  int32_t UpdatePicture() override;
  const AttributeFrame* GetFrame() override;

  OwnedString surfaceName;
  OwnedString sceneFile;
  OwnedString triedName;  // the surface name the frame was last bound for
  bool tried = false;
};

class WeatherPicture : public ThemePicture {
 public:
  explicit WeatherPicture(bool forecast_) : forecast(forecast_) {}
  int32_t Init() override;
  int32_t UpdatePicture() override;

  // The current mode's "Weather" (0..5); 0 and 1 leave the choice to the weather.
  static int32_t ModeWeather();
  // 2..5 from the setting or the weather manager; other values show nothing.
  int32_t Category() const;

  bool forecast;
  int32_t shownValue = -1;
  int32_t loadedCategory = -1;  // the category whose picture is bound (or was missing)
};

void RegisterThemePictureTypes();
