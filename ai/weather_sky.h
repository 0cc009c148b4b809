// WeatherSky: the track scene's sky, which the weather fades and scrolls: a skybox,
// sunny cloud layers ("CLOUDSNY…") and rainy ones ("CLOUDRNY…"). Its cloud maps come
// from the season's LOGOMAP.MAS, a sunny ("CLOUDS…") and a rainy ("CLOUDR…") entry,
// each giving the four textures of its materials "WCCLOUDS"/"WCCLOUDR" + "A".."D".
//
// Cloud-map message (2/5, slot 63, guaranteed): the sunny and the rainy map name,
// each with its terminating zero; length = both lengths + 2.
#pragma once
#include <cstddef>
#include <cstdint>

struct EventMessage;
class VornInstance;
class VornMaterial;
class VornScene;
class VornView;

class WeatherSky {
 public:
  static constexpr size_t kMapChars = 64;  // a map name (1..63 characters) and its zero
  static constexpr int32_t kMaxLayers = 64;

  // Finds the skybox, the cloud instances and layers and the two cloud materials.
  void Init(VornScene* scene);
  void Reset() { *this = WeatherSky{}; }
  // Whether the scene has a sky instance to put cloud maps on.
  bool HasSky() const;

  // A random sunny and rainy map from the archive, applied. False, and nothing
  // changes, without a sky, the archive or an entry of either kind.
  bool PickCloudMaps();
  // Puts the two maps' textures on the cloud materials; nothing when they are
  // the ones applied last.
  void ApplyCloudMaps(const char* sunny, const char* rainy);
  // The four textures of a map: its name less a trailing "A".."D" before the
  // extension, + "A".."D", + the extension (".TGA" when it has none).
  static void LayerTextures(const char* map, char out[4][kMapChars + 4]);
  // A name the engine may search for: 1..63 characters, none of them a control
  // character, '\\', '/' or ':', and no "..".
  static bool SafeMapName(const char* name, size_t length);
  // The two names of a 2/5 message: false unless it holds exactly two safe
  // terminated names.
  static bool ReadCloudMessage(const EventMessage& m, char sunny[kMapChars], char rainy[kMapChars]);
  // The message's payload for the current names; 0 when none were picked.
  int32_t WriteCloudMessage(uint8_t* out, size_t size) const;

  // One frame of the sky seen through `view`: the skybox at the view's position x
  // "Skybox Positioning", the cloud maps scrolled by rate x `dt_s`, and the
  // layers' alpha set again when `cloudiness` changed since the last frame.
  void Draw(const VornView* view, float cloudiness, float dt_s);
  // A sunny layer's alpha: 254 x min(2 (1 - cloudiness), 1).
  static uint8_t SunnyAlpha(float cloudiness);
  // A rainy layer vertex's alpha at `height` across the layers' height range: the
  // rain clouds roll in from the bottom of the range as the cloudiness grows.
  uint8_t RainyAlpha(float cloudiness, float height, bool blend) const;

  // The maps picked here or received last, and those on the materials.
  char sunnyMap[kMapChars] = {};
  char rainyMap[kMapChars] = {};
  char appliedSunny[kMapChars] = {};
  char appliedRainy[kMapChars] = {};
  // A received pair for another session waits for that session's start.
  int32_t pendingSession = -1;

  VornScene* scene = nullptr;
  VornInstance* skybox = nullptr;
  VornInstance* clouds = nullptr;
  VornInstance* sunnyCloud = nullptr;
  VornInstance* rainyCloud = nullptr;
  VornInstance* sunnyLayers[kMaxLayers] = {};
  VornInstance* rainyLayers[kMaxLayers] = {};
  int32_t sunnyLayerCount = 0;
  int32_t rainyLayerCount = 0;
  VornMaterial* sunnyMaterial = nullptr;
  VornMaterial* rainyMaterial = nullptr;
  float scrollRate[2][2] = {};  // sunny, rainy material: u, v
  float rainyLow = 0.0f, rainyHigh = 0.0f;  // heights across the rainy layers
  // Texture shift applied so far, kept within one repeat so coordinates stay small.
  float scrollOffset[2][2] = {};
  float drawnCloudiness = -1.0f;  // the cloudiness the layers' alpha was set for
};
