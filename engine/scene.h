// A loaded scene: views, groups, lights, instances with their meshes, the
// material library, fog and ambient light, shadow objects and the render bins.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"

class VornInstance;
class VornMaterialLib;
class VornView;
class VornShadowObject;
class VornMaterial;
class VornMesh;
class VornGroup;
class VornLight;
class VornTexture;
struct VornTextureArray;
class VornSceneReader;
class VornParticleSystem;
class VornAnimation;
struct VornParticleDesc;

struct VornReflectionMapper {
  VornView* view = nullptr;
  VornTexture* texture = nullptr;
  VornInstance* follow = nullptr;
};

// One render bin per material: what the device draw of the material needs.
struct VornRenderStage {
  uint32_t operation = 0, argument = 0, value = 0, wrap = 0, address_u = 0, address_v = 0, coord_word = 0;
};
// One surface to draw: the renderer fills these, in drawing order.
struct VornBinEntry {
  VornInstance* instance = nullptr;
  VornMesh* mesh = nullptr;
  struct VornSurface* surface = nullptr;
};
struct VornRenderBin {
  uint32_t flags = 256;
  VornMaterial* material = nullptr;
  std::vector<VornRenderStage> stages;
  int surface_count = 0;
  std::vector<VornBinEntry> entries;  // room for every surface of the material
  int filled = 0;                     // entries in use this frame
};

class VornScene : public VornObject {
 public:
  static constexpr uint32_t kNoDevice = 0x4;
  static constexpr uint32_t kLightsChanged = 0x800;
  static constexpr uint32_t kGroupsSingleLinks = 0x1000;
  static constexpr uint32_t kGroupsDynamic = 0x2000;
  static constexpr uint32_t kShadowsOff = 0x8000;
  static constexpr uint32_t kFogChanged = 0x10000;
  static constexpr uint32_t kShadowResources = 0x100000;
  static constexpr uint32_t kRelightEveryFrame = 0x200000;
  static constexpr uint32_t kRelightOnce = 0x400000;

  VornScene();
  ~VornScene() override;

  // Loading (see also VornEngine::LoadScene).
  int Read(const char* file);
  int Prepare();
  int FreeContents();
  int LoadSceneFile(const char* name);
  // Interprets scene text (the whole file in memory).
  int ReadGlobals(const std::vector<uint8_t>& text);

  // Instances.
  int CreateInstance(VornInstance** out, const char* name, const char* mesh_file, uint32_t flags);
  void AddInstance(VornInstance* instance);
  int FreeInstance(VornInstance* instance, bool with_siblings);
  int GetInstanceCount() const;
  VornInstance* GetInstance(int index) const;
  VornInstance* FindInstance(const char* name, VornInstance* start) const;
  void AppendLoose(VornInstance* instance);
  void UnlinkLoose(VornInstance* instance);
  // Counts an instance with its children (meshes, triangles, vertices, material uses).
  void RegisterInstance(VornInstance* instance);
  void AddAnimatedInstance(VornInstance* instance);
  int AddReflectionMapper(int kind, VornMaterial* material);
  // Places each mapper's view under what it follows and draws the reflectors
  // into its texture; the render target is the screen's again afterwards.
  void UpdateReflectionMappers();
  VornMaterialLib* GetMaterialLib() const { return matlib; }

  // Views.
  int CreateView(VornView** out, const char* name);
  void AddView(VornView* view);
  VornView* FindView(const char* name) const;
  VornView* GetFirstView() const { return views; }
  void FreeView(VornView* view, bool with_siblings);

  // Lights.
  int CreateLight(VornLight** out, const char* name, uint32_t type);
  int FreeLight(VornLight* light);
  VornLight* FindLight(const char* name) const;
  VornLight* GetLight(int index) const;
  void RelightInstances();

  // Frame rendering: one frame of every view (RenderAllScenes calls it).
  int Render();
  // Requests and does the relighting of every surface at once.
  void RelightAll(VornView* view);
  void ResetRenderBins();
  // The bin of a material's class and index; a material that reached the
  // library after Prepare gets a new bin here. Null without a material.
  VornRenderBin* BinFor(VornMaterial* material);

  // Groups.
  void AddGroup(VornGroup* group);
  // Takes an instance out of the chain that holds it (its parent's children, the
  // loose list or a group's members); false when none does.
  bool UnlinkInstance(VornInstance* instance);
  VornGroup* FindGroup(const char* name) const;
  void SetGroupMethod(uint32_t method);
  VornGroup* FindGroupForView(const VornView* view);
  void ResolveGroups();

  // Fog, ambient light, surfaces, device resources.
  void SetAmbientColour(int r, int g, int b);
  void SetFogColour(int r, int g, int b);
  void SetFogRange(float start, float end);
  void SetFogDensity(float density);
  void SetFogMode(uint32_t mode);
  void GetFogColour(int* r, int* g, int* b) const;
  void GetFogRange(float* start, float* end) const;
  float GetFogDensity() const { return fog_density; }
  void SetSurfaceFlags(uint32_t set, uint32_t clear);
  void SetRelightMode(int mode);
  void DisableShadows() { flags |= kShadowsOff; }
  int SetupShadowCasters();
  int ReleaseDeviceResources();

  // Particle systems: built, appended and counted, then the scene is prepared
  // again. -1 (and no system) when the build or the preparation fails.
  int CreateParticleSystem(VornParticleSystem** out, const VornParticleDesc& desc);
  int FreeParticleSystem(VornParticleSystem* system);
  // Draws every system in list order (views that draw particles).
  void DrawParticleSystems(VornView* view);

  // Animations, shared by the name in their file's header: -2 hands back the
  // one already listed (flags bit 0 loads another), -1 when the load fails.
  int LoadAnimation(VornAnimation** out, const char* file, uint32_t load_flags);
  int FreeAnimation(VornAnimation* animation);

  // Statistics of registered instances.
  int mesh_count = 0;
  int triangle_count = 0;
  int static_vertex_count = 0;
  int moving_vertex_count = 0;
  int class_counts[4] = {};
  int registered_instances = 0;
  uint32_t flags = kGroupsDynamic;
  VornView* views = nullptr;
  VornGroup* groups = nullptr;
  VornInstance* loose_head = nullptr;
  VornInstance* loose_tail = nullptr;
  VornMaterialLib* matlib = nullptr;  // owned
  std::vector<VornLight*> lights[4];  // directional, moving omni, static omni, volume (owned)
  std::vector<VornLight*> untyped_lights;  // lights without a valid type (owned, in no list)
  int shadow_receiver_count = 0;
  std::vector<VornInstance*> shadow_receivers;
  std::vector<VornInstance*> animated;
  uint32_t texture_factor_colour = 0xAFAFAF;
  std::vector<VornShadowObject*> shadows;  // top-level shadow objects (owned by their instances)
  VornTextureArray* shadow_textures = nullptr;  // held in the material library
  int shadow_texture_count = 0;
  int reflector_count = 0;
  std::vector<VornInstance*> reflectors;
  float ambient[3] = {1, 1, 1};
  uint16_t fog_colour[3] = {160, 160, 180};
  float fog_density = 0.0f, fog_start = 0.0f, fog_end = 1000.0f;
  uint32_t fog_mode = 0;
  VornGroup* camera_group = nullptr;
  std::vector<VornRenderBin> bins[4];
  std::vector<VornReflectionMapper> reflection_mappers;
  uint32_t pick_counter = 0;
  float frame_time = 0.0f;
  // Tests: makes the material library's release fail once.
  bool fail_library_release_for_test = false;
  std::vector<std::string> include_stack;  // files being read (cycle guard)
  // Files read in the current load: each is read once, at most kMaxFilesPerLoad.
  static constexpr int kMaxFilesPerLoad = 256;
  std::set<std::string> included;
  int files_read = 0;

  VornParticleSystem* particle_systems = nullptr;  // owned
  int particle_system_count = 0;
  VornAnimation* animations = nullptr;  // owned

  VornScene* prev = nullptr;
  VornScene* next = nullptr;

 private:
  friend class SceneFileReader;
};

// The engine's scene list, in load order.
namespace engine_scenes {
void Link(VornScene* scene);
void Unlink(VornScene* scene);
bool Listed(const VornScene* scene);
VornScene* First();
void ResetForTest();
}  // namespace engine_scenes
