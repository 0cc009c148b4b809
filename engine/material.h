// Materials (four colours, a blend pair and up to eight texture stages) and the
// material library of a scene, which shares materials and texture arrays by
// name with use and reference counts.
//
// MTS material block, little-endian: u32 count, then per material:
//   0 char[32] name | 32 u32 flags | 36 4 x f32 ambient | 52 diffuse | 68 specular |
//   84 emissive | 100 u16 source blend | 102 u16 destination blend | 104 f32 power |
//   108 i32 stage count | 112 stages
// Stage: char[32] texture | u32 flags | i32 mip parameter | i32 frame count |
//   (frame count > 1: i32 list length n | n x u32 frame list | u32 advance mode | f32 period) |
//   u32 type | u32 colour operation | i32 texture factor % | i32 coordinate set |
//   f32 u offset | f32 v offset | f32 u scale | f32 v scale | u32 colour (key | level code << 24) |
//   version 420 only: u32 extra word
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/maths.h"

class VornTexture;
struct VornTextureArray;
class VornMaterialLib;
class VornScene;
class VornInstance;
class VornVideo;

// A bounded little-endian reader over bytes in memory; the first fault sticks.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Bytes(void* out, size_t n);
  bool U16(uint16_t& v);
  bool U32(uint32_t& v);
  bool I32(int32_t& v);
  bool F32(float& v);
  bool Skip(size_t n);
  bool Seek(size_t pos);
  size_t Tell() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  bool ok() const { return ok_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

struct VornTextureStage {
  static constexpr uint32_t kTypePlain = 0x100000;
  static constexpr uint32_t kType32Bit = 0x400000;
  static constexpr uint32_t kTypeReflection = 0x800000;
  static constexpr uint32_t kTypeModulate = 0x1000000;
  static constexpr uint32_t kTypeVideo = 0x8000000;
  static constexpr uint32_t kTypeNoTexture = 0x80000000u;

  char texture_name[64] = {};
  uint32_t flags = 0;
  int32_t mip_parameter = 1;
  int32_t frame_count = 1;
  std::vector<uint32_t> frame_list;
  uint32_t advance_mode = 0;
  float frame_period = 0.0f;
  float frame_time = 0.0f;
  uint32_t type = kTypePlain;
  uint32_t colour_op = 4;
  uint32_t texture_factor = 0xFFFFFFFFu;
  int32_t coord_set = 0;
  float u_offset = 0.0f, v_offset = 0.0f;
  float u_scale = 1.0f, v_scale = 1.0f;
  uint32_t colour_key = 0;
  int32_t alpha_test_level = 0;
  uint32_t extra_word = 0;
  VornTextureArray* textures = nullptr;  // owned by the library's list
  VornVideo* video = nullptr;            // a video stage's movie (one reference)
};

class VornMaterial : public VornObject {
 public:
  static constexpr uint32_t kWanted = 0x1;
  static constexpr uint32_t kNotLoaded = 0x2;
  static constexpr uint32_t kBlended = 0x20;
  static constexpr uint32_t kSpecular = 0x40;
  static constexpr uint32_t kHasReflection = 0x80;
  static constexpr uint32_t kSeparate = 0x100;
  static constexpr uint32_t kPerInstance = 0x200;
  static constexpr uint32_t kAnimated = 0x400;
  static constexpr uint32_t kStageFlag200 = 0x4000;
  static constexpr uint32_t kNeverWanted = 0x8000;
  static constexpr uint32_t kAmbientUnscaled = 0x100000;
  static constexpr uint32_t kSpecularUnscaled = 0x4000000;
  static constexpr uint32_t kEmissiveUnscaled = 0x20000000;

  VornMaterial();
  ~VornMaterial() override;

  void SetName(const char* name, VornMaterialLib* library);
  void CopyName(const char* text);
  void GetName(char* out) const;
  void SetColour(int type, uint32_t rgb);
  void SetAlpha(int type, float value);
  void GetAlpha(int type, int* out) const;
  void SetBlend(int source, int destination);
  void SetPower(float power) { specular_power = power; }
  void SetExtraData(uint32_t key, void* data);
  void* GetExtraData(uint32_t key) const;
  void AddUse();
  int GetUseCount() const { return use_count; }
  int LoadStage(int stage);
  int Unload();
  int SetStageTexture(uint32_t stage_bit, const char* name);
  void DestroyStages();
  VornTexture* GetStageTexture(int frame, int stage) const;

  char name[64] = {};
  char suffix[5] = {};
  float diffuse[4] = {1, 1, 1, 0};
  float ambient[4] = {1, 1, 1, 0};
  float specular[4] = {0, 0, 0, 0};
  float emissive[4] = {0, 0, 0, 0};
  int use_count = 0;
  int ref_count = 0;
  void* game_data[2] = {nullptr, nullptr};
  uint32_t flags = 0x48900002u;
  int render_index = -1;
  std::vector<VornTextureStage> stages;
  uint16_t source_blend = 2;
  uint16_t destination_blend = 1;
  float specular_power = 1.0f;
  PowerTable* specular_table = nullptr;
  VornMaterialLib* library = nullptr;
  VornMaterial* prev = nullptr;
  VornMaterial* next = nullptr;
  bool listed_animated = false;
  int bound_surfaces = 0;  // mesh surfaces that point at this material

 private:
  int LoadStageTextures(VornTextureStage& stage);
  int LoadVideoStage(VornTextureStage& stage);
  // Shares the library's texture of the stage's name: true when it did.
  bool UseLibraryTexture(VornTextureStage& stage);
  void CloseStageVideos();
};

class VornMaterialLib : public VornObject {
 public:
  VornMaterialLib();
  ~VornMaterialLib() override;

  // Reads a material block (version 410 or 420) for `owner` (null: no
  // per-instance suffix). 0, or -1 with a message on a block that does not fit.
  int ReadMaterialBlock(ByteReader& r, VornInstance* owner, int version);
  int LoadTextures();
  int UnloadAll();
  void Destroy();
  int CreateMaterial(const char* name, uint32_t material_flags, uint32_t stage_flags, const char* texture,
                     const char* second_texture, VornMaterial** out = nullptr);
  int AddMaterial(VornMaterial* m);
  int ReleaseMaterial(VornMaterial* m);
  VornMaterial* FindSameName(const VornMaterial* m) const;
  VornMaterial* FindMaterial(const char* name) const;
  VornMaterial* GetMaterial(uint32_t index) const;
  void AddTexture(VornTextureArray* array);
  void RemoveTexture(VornTextureArray* array);
  bool HoldsTexture(const VornTextureArray* array) const;
  VornTextureArray* FindTextureArray(const char* name) const;
  VornTexture* FindTexture(const char* name) const;
  PowerTable* AddPowerTable(float power);
  PowerTable* FindPowerTable(float power) const;
  void StepAnimatedMaterials(float frame_time);
  void AddAnimated(VornMaterial* m);

  int material_count = 0;
  int texture_count = 0;
  int kind_counts[4] = {};  // opaque separate, opaque, blended separate, blended
  VornMaterial* materials = nullptr;
  VornTextureArray* textures = nullptr;
  std::vector<std::unique_ptr<PowerTable>> power_tables;
  std::vector<VornMaterial*> animated;
  VornScene* scene = nullptr;

 private:
  int KindOf(const VornMaterial* m) const;
};

// Alpha x 255 truncated towards zero; values from a file may be anything, so
// the conversion is bounded (NaN gives 0).
int AlphaTimes255(float alpha);

// Per-instance material suffix: four characters from A-Z and 0-9, fixed for the
// instance (every level-of-detail mesh of it shares it) and independent of the
// C library's generator.
void MakeSuffix(VornInstance* instance, char out[5]);
