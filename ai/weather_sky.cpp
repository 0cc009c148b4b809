/*
 * Sets up and animates a scene's sky: cloud textures, scrolling cloud layers and the fade between
 * sunny and rainy clouds. Init collects the sky's instances and materials and draws the scroll
 * rates; Draw then works on those stored pointers, so the scene has to outlive them. Cloud map
 * names come either from PickCloudMaps, which chooses a pair from an archive, or from a message
 * decoded by ReadCloudMessage. Both routes check the names with SafeMapName, and ApplyCloudMaps
 * turns a pair into layer textures. WriteCloudMessage packs the picked pair in the form
 * ReadCloudMessage accepts.
 */
#include "ai/weather_sky.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/random.h"
#include "common/trace.h"
#include "engine/instance.h"
#include "engine/mas.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "presentation/util.h"
#include "race/event_message.h"
#include "shell/config.h"
#include "shell/plrfile.h"

namespace {

// Scenes are finite, but a damaged hierarchy must not keep the search going.
constexpr int32_t kMaxVisits = 1 << 20;

// Walks the hierarchy depth first with its own stack instead of recursion, so a deep tree cannot
// exhaust the call stack. The children are read after visit returns, so visit must not free the
// instance.
template <typename F>
void ForEachInstance(const VornScene* scene, F&& visit) {
  std::vector<VornInstance*> stack;
  for (int32_t i = 0;; ++i) {
    VornInstance* top = scene->GetInstance(i);
    if (!top || i >= kMaxVisits) break;
    stack.push_back(top);
  }
  for (int32_t visits = 0; !stack.empty() && visits < kMaxVisits; ++visits) {
    VornInstance* n = stack.back();
    stack.pop_back();
    visit(n);
    for (VornInstance* c = n->first_child; c && static_cast<int32_t>(stack.size()) < kMaxVisits; c = c->next_sibling)
      stack.push_back(c);
  }
}

VornMaterial* Material(const VornScene* scene, const char* name) {
  return scene && scene->GetMaterialLib() ? scene->GetMaterialLib()->FindMaterial(name) : nullptr;
}

// Surfaces whose vertices changed here, marked as the engine's own texture shift
// marks them.
constexpr uint32_t kVerticesChanged = 0x800;

// std::clamp lets NaN through, because comparisons with it are false, so values are filtered here
// first. Infinity is replaced as well: infinite cloudiness counts as 0, not as 1.
float Finite(float v, float otherwise) { return std::isfinite(v) ? v : otherwise; }

// Every vertex of the instance's meshes gets the alpha `alpha(local height)`, its
// colour kept.
template <typename F>
void SetVertexAlpha(VornInstance* instance, F&& alpha) {
  for (VornMesh* m = instance->meshes; m; m = m->next)
    for (size_t si = 0; si < m->surfaces.size(); ++si) {
      VornSurface& s = m->surfaces[si];
      for (int i = 0; i < s.vertex_count; ++i) {
        VornVertexRef v = m->Vertex(static_cast<int>(si), i);
        if (!v.valid()) break;
        const uint32_t a = alpha(v.Position().y);
        // The alpha sits in the top byte: 0x80123456 with alpha 254 becomes 0xFE123456.
        v.SetColour((v.Colour() & 0x00FFFFFFu) | a << 24);
      }
      s.device_flags |= kVerticesChanged;
    }
}

}  // namespace

void WeatherSky::Init(VornScene* s) {
  // Layers are appended at the current counts, so the reset has to come before the search.
  Reset();
  scene = s;
  if (!scene) return;
  skybox = scene->FindInstance("SKYBOXI", nullptr);
  clouds = scene->FindInstance("CLOUDS", nullptr);
  sunnyCloud = scene->FindInstance("CLOUDSNY", nullptr);
  rainyCloud = scene->FindInstance("CLOUDRNY", nullptr);
  // The match is by prefix, so suffixed copies of a layer are collected along with the plain name.
  // Layers beyond kMaxLayers are left out and neither scroll nor fade.
  ForEachInstance(scene, [&](VornInstance* i) {
    if (AsciiStartsWithNoCase(i->name, "CLOUDSNY") && sunnyLayerCount < kMaxLayers) sunnyLayers[sunnyLayerCount++] = i;
    else if (AsciiStartsWithNoCase(i->name, "CLOUDRNY") && rainyLayerCount < kMaxLayers)
      rainyLayers[rainyLayerCount++] = i;
  });
  sunnyMaterial = Material(scene, "CLOUDSNY");
  rainyMaterial = Material(scene, "CLOUDRNY");
  const float scroll = gPlayerFile.cloudScroll.value;
  // A draw between 0 and 1 becomes a rate between half and all of the cloudScroll setting,
  // separately for each material and axis.
  for (auto& rates : scrollRate)
    for (float& r : rates) r = (Random::Uniform() * 0.5f + 0.5f) * scroll;
  if (sunnyCloud) {
    VornVec3 lo, hi;
    GetInstanceBounds(sunnyCloud, &lo, &hi);
    if (lo.y <= hi.y) {  // a layer without vertices has no range
      rainyLow = lo.y;
      rainyHigh = hi.y;
    }
  }
}

bool WeatherSky::HasSky() const {
  return skybox || clouds || sunnyCloud || rainyCloud || sunnyLayerCount > 0 || rainyLayerCount > 0;
}

bool WeatherSky::PickCloudMaps() {
  if (!HasSky()) return false;
  // Building a std::string from a null pointer is undefined, hence the empty fallback for each
  // folder.
  const std::string path = std::string(gConfig.seasonDir.CStr() ? gConfig.seasonDir.CStr() : "") +
                           (gConfig.tracksDir.CStr() ? gConfig.tracksDir.CStr() : "") + "COMMON\\LOGOMAP.MAS";
  VornMasFile archive;
  if (archive.Open(path.c_str()) != 0) {
    SW_TRACE(2, "No cloud maps: %s could not be opened", path.c_str());
    return false;
  }
  // Only names a client would accept travel in the message.
  std::vector<int32_t> sunny, rainy;
  for (int32_t i = 0; i < archive.Count(); ++i) {
    const char* name = archive.Entry(i).name;
    const size_t length = strnlen(name, sizeof archive.Entry(i).name);
    if (!SafeMapName(name, length)) continue;
    if (AsciiStartsWithNoCase(name, "CLOUDS")) sunny.push_back(i);
    else if (AsciiStartsWithNoCase(name, "CLOUDR")) rainy.push_back(i);
  }
  // Both lists need an entry before take runs, since it reduces the random number modulo the list
  // size.
  if (sunny.empty() || rainy.empty()) {
    SW_TRACE(2, "No cloud maps: %s has no CLOUDS and CLOUDR entries", path.c_str());
    return false;
  }
  // Every listed name passed SafeMapName, so it fits whole.
  const auto take = [&archive](const std::vector<int32_t>& from, char (&out)[kMapChars]) {
    const char* name = archive.Entry(from[static_cast<size_t>(SwRand()) % from.size()]).name;
    const size_t length = strnlen(name, kMapChars - 1);
    std::memcpy(out, name, length);
    out[length] = '\0';
  };
  take(sunny, sunnyMap);
  take(rainy, rainyMap);
  ApplyCloudMaps(sunnyMap, rainyMap);
  return true;
}

// Derives four layer file names from one map name by dropping a final capital A to D and adding
// each letter in turn: CLOUDSB.TGA gives CLOUDSA.TGA to CLOUDSD.TGA. A name without a dot gets
// .TGA.
void WeatherSky::LayerTextures(const char* map, char out[4][kMapChars + 4]) {
  char base[kMapChars] = {};
  std::snprintf(base, sizeof base, "%s", map ? map : "");
  char* dot = std::strrchr(base, '.');
  char ext[kMapChars] = ".TGA";
  if (dot) {
    std::snprintf(ext, sizeof ext, "%s", dot);
    *dot = '\0';
  }
  const size_t n = std::strlen(base);
  if (n > 0 && base[n - 1] >= 'A' && base[n - 1] <= 'D') base[n - 1] = '\0';
  for (int32_t k = 0; k < 4; ++k) std::snprintf(out[k], kMapChars + 4, "%s%c%s", base, 'A' + k, ext);
}

void WeatherSky::ApplyCloudMaps(const char* sunny, const char* rainy) {
  // Work is skipped only when both names match; if one changed, both sets are applied again.
  if (!sunny || !rainy || (std::strcmp(sunny, appliedSunny) == 0 && std::strcmp(rainy, appliedRainy) == 0)) return;
  std::snprintf(appliedSunny, sizeof appliedSunny, "%s", sunny);
  std::snprintf(appliedRainy, sizeof appliedRainy, "%s", rainy);
  if (!scene) return;
  const struct {
    const char* map;
    const char* material;
  } kSets[] = {{appliedSunny, "WCCLOUDS"}, {appliedRainy, "WCCLOUDR"}};
  for (const auto& set : kSets) {
    char textures[4][kMapChars + 4];
    LayerTextures(set.map, textures);
    for (int32_t k = 0; k < 4; ++k) {
      char material[16];
      std::snprintf(material, sizeof material, "%s%c", set.material, 'A' + k);
      SetMaterialTextures(material, 0, textures[k], nullptr, nullptr, scene);
    }
  }
}

// The length excludes the terminator, so it must stay below kMapChars to leave room for one.
// Control characters, path separators, colons and double dots are refused, which keeps the result
// a plain file name: CLOUDS.TGA passes, CLOUDS..TGA does not.
bool WeatherSky::SafeMapName(const char* name, size_t length) {
  if (!name || length == 0 || length >= kMapChars) return false;
  for (size_t i = 0; i < length; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the control character
    // test without this cast.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':') return false;
    if (c == '.' && i + 1 < length && name[i + 1] == '.') return false;
  }
  return true;
}

// The payload is two terminated names and nothing else. CLOUDSA.TGA and CLOUDRB.TGA take 24 bytes:
// first is 11 and rest is 12, terminator included. The outputs are written only after every check,
// so a refused message leaves them as they were.
bool WeatherSky::ReadCloudMessage(const EventMessage& m, char sunny[kMapChars], char rainy[kMapChars]) {
  const int32_t length = m.Length();
  if (length < 4 || length > event::kMaxPayload) return false;
  const auto* bytes = reinterpret_cast<const char*>(m.payload);
  const auto* end1 = static_cast<const char*>(std::memchr(bytes, 0, static_cast<size_t>(length)));
  if (!end1) return false;
  const auto first = static_cast<size_t>(end1 - bytes);
  const char* second = end1 + 1;
  const size_t rest = static_cast<size_t>(length) - first - 1;
  const auto* end2 = static_cast<const char*>(std::memchr(second, 0, rest));
  if (!end2 || static_cast<size_t>(end2 - second) + 1 != rest) return false;
  if (!SafeMapName(bytes, first) || !SafeMapName(second, rest - 1)) return false;
  std::memcpy(sunny, bytes, first + 1);
  std::memcpy(rainy, second, rest);
  return true;
}

// Returns the bytes written, or 0 when a map is not set or the pair with its two terminators does
// not fit.
int32_t WeatherSky::WriteCloudMessage(uint8_t* out, size_t size) const {
  const size_t a = std::strlen(sunnyMap), b = std::strlen(rainyMap);
  if (a == 0 || b == 0 || a + b + 2 > size) return 0;
  std::memcpy(out, sunnyMap, a + 1);
  std::memcpy(out + a + 1, rainyMap, b + 1);
  return static_cast<int32_t>(a + b + 2);
}

// Sunny clouds stay at full alpha up to half cloudiness, then fade out linearly: 0.5 gives 254,
// 0.75 gives 127 and 1 gives 0.
uint8_t WeatherSky::SunnyAlpha(float cloudiness) {
  const float c = std::clamp(Finite(cloudiness, 0.0f), 0.0f, 1.0f);
  return static_cast<uint8_t>(std::lround(254.0f * std::min(2.0f * (1.0f - c), 1.0f)));
}

// Rain clouds fill in from the bottom of the height range upwards. At cloudiness 0.5, a vertex a
// quarter of the way up gets 0.5 + 2 x 0.25 = 1, alpha 254, with blend, and 0.75, alpha 191,
// without. Cloudiness 0 hides every height and 1 shows every height fully. With no height range,
// the cloudiness alone decides.
uint8_t WeatherSky::RainyAlpha(float cloudiness, float height, bool blend) const {
  const float c = std::clamp(Finite(cloudiness, 0.0f), 0.0f, 1.0f);
  float a = c;
  if (rainyHigh > rainyLow) {
    const float h = std::clamp((Finite(height, rainyLow) - rainyLow) / (rainyHigh - rainyLow), 0.0f, 1.0f);
    a = c + (blend ? 2.0f : 1.0f) * (c - h);
  }
  return static_cast<uint8_t>(std::lround(254.0f * std::clamp(a, 0.0f, 1.0f)));
}

void WeatherSky::Draw(const VornView* view, float cloudiness, float dt_s) {
  if (skybox && view) {
    // At 1 the skybox follows the camera fully, at 0 it stays at the origin; at 0.5 a camera at x
    // 200 puts it at 100.
    const float k = std::clamp(Finite(gPlayerFile.skyboxPositioning.value, 1.0f), 0.0f, 1.0f);
    const VornVec3& p = view->position;
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) skybox->SetPosition(p.x * k, p.y * k, p.z * k);
  }

  const float dt = std::max(Finite(dt_s, 0.0f), 0.0f);
  VornMaterial* const materials[2] = {sunnyMaterial, rainyMaterial};
  for (int32_t m = 0; m < 2; ++m) {
    if (!materials[m]) continue;
    float shift[2];
    for (int32_t axis = 0; axis < 2; ++axis) {
      // With offset 0.9 and a shift of 0.3 the sum is 1.2, so the shift becomes -0.7 and the
      // offset 0.2, which looks the same on a repeating texture.
      float& offset = scrollOffset[m][axis];
      shift[axis] = scrollRate[m][axis] * dt;
      // Whole repeats change nothing on screen: dropped, the coordinates stay small.
      const float whole = std::trunc(offset + shift[axis]);
      shift[axis] -= whole;
      offset = offset + shift[axis];
    }
    if (shift[0] == 0.0f && shift[1] == 0.0f) continue;
    if (clouds) clouds->SetSurfaceParams(materials[m], 0, shift[0], shift[1]);
    for (int32_t i = 0; i < sunnyLayerCount; ++i) sunnyLayers[i]->SetSurfaceParams(materials[m], 0, shift[0], shift[1]);
    for (int32_t i = 0; i < rainyLayerCount; ++i) rainyLayers[i]->SetSurfaceParams(materials[m], 0, shift[0], shift[1]);
  }

  const float c = std::clamp(Finite(cloudiness, 0.0f), 0.0f, 1.0f);
  // Fading rewrites every layer vertex, so it runs only when the clamped cloudiness changes; 1.2
  // and 1.5 both count as 1.
  if (c == drawnCloudiness) return;
  drawnCloudiness = c;
  const uint32_t sunny = SunnyAlpha(c);
  for (int32_t i = 0; i < sunnyLayerCount; ++i) SetVertexAlpha(sunnyLayers[i], [&](float) { return sunny; });
  const bool blend = gPlayerFile.cloudBlend.value != 0;
  for (int32_t i = 0; i < rainyLayerCount; ++i)
    SetVertexAlpha(rainyLayers[i], [&](float y) { return static_cast<uint32_t>(RainyAlpha(c, y, blend)); });
}
