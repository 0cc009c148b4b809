/*
 * Reads materials from a binary block, loads the textures their stages name, and keeps both in a
 * library that shares them by name. Reading the block only records names and settings and marks
 * each material as not loaded; a later pass over the library's chain loads the pictures, movies
 * and specular tables. Uses of a texture array are counted on its first texture, and the array is
 * deleted when that count runs out. A material has its own use counts, and one that mesh surfaces
 * still point at is not freed with its library.
 */
#include "engine/material.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/owned_string.h"
#include "engine/chain.h"
#include "engine/scene.h"
#include "engine/scene_file.h"
#include "engine/texture.h"
#include "engine/video.h"

// ---- ByteReader ----

bool ByteReader::Bytes(void* out, size_t n) {
  // Failure is sticky: after one short read every later Bytes or Skip fails too, so callers can
  // chain reads and test once. Comparing n with what remains avoids pos_ + n, which could wrap for
  // a huge n.
  if (!ok_ || size_ - pos_ < n) return ok_ = false;
  if (n) std::memcpy(out, data_ + pos_, n);
  pos_ += n;
  return true;
}
bool ByteReader::U16(uint16_t& v) {
  uint8_t b[2];
  if (!Bytes(b, 2)) return false;
  v = ReadU16(b);
  return true;
}
bool ByteReader::U32(uint32_t& v) {
  uint8_t b[4];
  if (!Bytes(b, 4)) return false;
  v = ReadU32(b);
  return true;
}
bool ByteReader::I32(int32_t& v) {
  uint32_t u;
  if (!U32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}
bool ByteReader::F32(float& v) {
  uint32_t u;
  if (!U32(u)) return false;
  std::memcpy(&v, &u, 4);
  return true;
}
bool ByteReader::Skip(size_t n) {
  if (!ok_ || size_ - pos_ < n) return ok_ = false;
  pos_ += n;
  return true;
}
bool ByteReader::Seek(size_t pos) {
  // The end itself is a valid position. A good seek does not clear an earlier failure, so reads
  // after it still fail.
  if (pos > size_) return ok_ = false;
  pos_ = pos;
  return true;
}

// ---- VornMaterial ----

namespace {

// Gives the four floats (red, green, blue, alpha) of one colour. An unknown type gives null, which
// the setters and GetAlpha treat as nothing to do.
float* ColourOf(VornMaterial* m, int type) {
  switch (type) {
    case 1: return m->ambient;
    case 2: return m->diffuse;
    case 3: return m->specular;
    case 4: return m->emissive;
    default: return nullptr;
  }
}

// Texture factor from a percentage: trunc(p * 2.55f) worked in double (the
// material block is read inside the load's double-precision bracket), that byte
// in all four bytes.
uint32_t TextureFactor(int32_t percent) {
  // Double precision matters here: 2.55f lies just under 2.55, so 100 percent gives 254.999995,
  // truncated to 254 and returned as 0xFEFEFEFE. A float product would round to 255. Negative
  // percentages end at 0, and 200 ends at 255.
  const double product = static_cast<double>(static_cast<float>(percent)) * static_cast<double>(2.55f);
  long byte = static_cast<long>(std::trunc(product));
  byte = std::max(0L, std::min(255L, byte));
  return static_cast<uint32_t>(byte) * 0x01010101u;
}

int AlphaTestLevel(uint32_t code) {
  switch (code) {
    case 0: return 191;
    case 1: return 127;
    case 2: return 63;
    case 3: return 0;
    default: return 191;
  }
}

// "NAME.EXT" -> ("NAME", ".EXT"); ".BMP" when there is no extension.
void SplitName(const char* name, std::string& base, std::string& ext) {
  base = name;
  const size_t dot = base.find_last_of('.');
  if (dot == std::string::npos) {
    ext = ".BMP";
  } else {
    ext = base.substr(dot);
    base.resize(dot);
  }
}

// Drops one use of the array and deletes it when none is left. A listed array goes through
// RemoveTexture, so that the library's chain does not keep a dead link.
void ReleaseArray(VornMaterialLib* lib, VornTextureArray* array) {
  VornTexture* first = array ? array->First() : nullptr;
  if (!first || --first->use_count > 0) return;
  if (lib && lib->HoldsTexture(array)) lib->RemoveTexture(array);
  else delete array;
}

}  // namespace

VornMaterial::VornMaterial() = default;
VornMaterial::~VornMaterial() { CloseStageVideos(); }

void VornMaterial::SetName(const char* n, VornMaterialLib* lib) {
  CopyBounded(name, n ? n : "", sizeof(name) - 1);
  EngineUpper(name);
  library = lib;
}

// Unlike SetName this keeps the case as given, while FindMaterial compares against an upper-cased
// name, so text with lower-case letters will not be found there.
void VornMaterial::CopyName(const char* text) {
  if (text) CopyBounded(name, text, sizeof(name) - 1);
}

void VornMaterial::GetName(char* out) const {
  // The whole field is copied, not just the text, so the caller's buffer must be at least as large
  // as the name field.
  if (out) std::memcpy(out, name, sizeof(name));
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, scaled by 1/255: 0xFF8000
// gives about 1.0, 0.502 and 0. Alpha keeps its value.
void VornMaterial::SetColour(int type, uint32_t rgb) {
  float* c = ColourOf(this, type);
  if (!c) return;
  c[0] = static_cast<float>((rgb >> 16) & 0xFF) * 0.003921569f;
  c[1] = static_cast<float>((rgb >> 8) & 0xFF) * 0.003921569f;
  c[2] = static_cast<float>(rgb & 0xFF) * 0.003921569f;
}

void VornMaterial::SetAlpha(int type, float value) {
  if (float* c = ColourOf(this, type)) c[3] = value * 0.003921569f;
}

int AlphaTimes255(float alpha) {
  // Converting a NaN or an out-of-range float to int is undefined, so both are handled first.
  // 2147483520 is the largest float below 2^31. The cast truncates: 0.5 gives 127.
  const float v = alpha * 255.0f;
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return 2147483520;
  if (v <= -2147483520.0f) return -2147483520;
  return static_cast<int>(v);
}

void VornMaterial::GetAlpha(int type, int* out) const {
  const float* c = ColourOf(const_cast<VornMaterial*>(this), type);
  if (c && out) *out = AlphaTimes255(c[3]);
}

void VornMaterial::SetBlend(int src, int dst) {
  // A factor outside 1 to 8 leaves the stored one in place. Any pair other than 2 and 1 marks the
  // material as blended, and the mark is never taken away here.
  if (src >= 1 && src <= 8) source_blend = static_cast<uint16_t>(src);
  if (dst >= 1 && dst <= 8) destination_blend = static_cast<uint16_t>(dst);
  if (src != 2 || dst != 1) flags |= kBlended;
}

void VornMaterial::SetExtraData(uint32_t key, void* data) {
  if (key == 0x1000) game_data[0] = data;
  else if (key == 0x2000) game_data[1] = data;
}

void* VornMaterial::GetExtraData(uint32_t key) const {
  if (key == 0x1000) return game_data[0];
  if (key == 0x2000) return game_data[1];
  return nullptr;
}

// Raises the two counts that Unload lowers together.
void VornMaterial::AddUse() {
  ++use_count;
  ++ref_count;
}

// Looks for a listed texture of the stage's name, then for the array that holds it, because stages
// point at arrays and uses are counted per array. On success the stage owns one use, which Unload
// or SetStageTexture gives back.
bool VornMaterial::UseLibraryTexture(VornTextureStage& st) {
  VornTexture* found = library ? library->FindTexture(st.texture_name) : nullptr;
  if (!found) return false;
  for (VornTextureArray* a = library->textures; a; a = a->next)
    for (auto& f : a->frames)
      if (f.get() == found) st.textures = a;
  if (!st.textures) return false;
  ++st.textures->First()->use_count;
  return true;
}

int VornMaterial::LoadVideoStage(VornTextureStage& st) {
  // The video is opened before the library is searched, so a stage that shares another's texture
  // still has a video of its own. One that is already open is kept.
  if (!st.video && VornEngine::OpenVideo(&st.video, st.texture_name, 0, 0) != 0) return -1;
  VornMaterialLib* lib = library;
  if (UseLibraryTexture(st)) return 0;
  // The movie's frames are decoded into one blank texture of its size.
  auto array = std::make_unique<VornTextureArray>();
  auto tex = std::make_unique<VornTexture>();
  tex->flags |= VornTexture::kFullSize;
  if (tex->Create(st.texture_name, static_cast<int>(st.video->summary[0]), static_cast<int>(st.video->summary[1]), 8,
                  VornBitmap::kSystemTexture) != 0) {
    // Closing the video and clearing the pointer puts the stage back to its unopened state, so a
    // later attempt opens it again.
    VornEngine::CloseVideo(st.video);
    st.video = nullptr;
    return -1;
  }
  array->frames.push_back(std::move(tex));
  // The plain pointer is taken while the unique_ptr still owns the array; from AddTexture on, the
  // library owns it.
  st.textures = array.get();
  ++array->First()->use_count;
  if (lib) lib->AddTexture(array.release());
  else array.release();  // as for picture stages: a material without a library lists nothing
  return 0;
}

void VornMaterial::CloseStageVideos() {
  for (VornTextureStage& st : stages) {
    if (st.video) VornEngine::CloseVideo(st.video);
    st.video = nullptr;
  }
}

// Fills one stage's texture array: an empty name counts as success, a movie goes to
// LoadVideoStage, a texture already in the library is shared, and only then are files read. The
// array belongs to a unique_ptr until all frames are in, so a frame that fails to load frees the
// earlier ones.
int VornMaterial::LoadStageTextures(VornTextureStage& st) {
  if (!st.texture_name[0]) return 0;
  if (!DataFileNameConfined(st.texture_name)) return -1;  // names from mesh files stay in the data tree
  if (st.type == VornTextureStage::kTypeVideo) return LoadVideoStage(st);
  VornMaterialLib* lib = library;
  // Per-instance textures skip the sharing, since each gets a name with this material's suffix
  // further down.
  const bool per_instance = (st.flags & 0x100) != 0;
  if (!per_instance && UseLibraryTexture(st)) return 0;
  const int frames = std::max(1, st.frame_count);
  auto array = std::make_unique<VornTextureArray>();
  if (frames > 1) flags |= kAnimated;
  std::string base, ext;
  SplitName(st.texture_name, base, ext);
  for (int i = 0; i < frames; ++i) {
    auto tex = std::make_unique<VornTexture>();
    uint32_t load = 0;
    const bool reflection = (st.type & 0x804000u) == 0x804000u;  // a reflection stage that renders into its texture
    if (reflection) {
      st.flags |= 0x2 | 0x1;
      load = 0x40008;
    } else {
      load = (st.flags & 0x80) ? 0x804 : 0x4;
    }
    if (VornEngine::MipMapping() && (st.flags & 0xC)) {
      // The parameter comes from the file: levels stay within what a texture can have.
      tex->mip_levels = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(st.mip_parameter) + 1, 0, 32));
      if (st.flags & 0x8) load |= 0x2000;
      if (st.flags & 0x4) load |= 0x4000;
    } else {
      // Both level bits are cleared when levels are off, so the test after loading can tell that
      // none was asked for and set 0x8 if the file brought its own levels.
      st.flags &= ~0xCu;
      tex->mip_levels = 1;
    }
    tex->flags |= st.flags & (0x1 | 0x8000);
    if (st.type == VornTextureStage::kType32Bit) load |= 0x800000;
    char dds_name[256], own_name[256];
    if (frames == 1) {
      FormatBounded(dds_name, sizeof(dds_name) - 1, "%s%s", base.c_str(), ".DDS");
      FormatBounded(own_name, sizeof(own_name) - 1, "%s%s", base.c_str(), ext.c_str());
    } else {
      // Animated stages number their files from 00: FIRE.BMP with 3 frames asks for FIRE00, FIRE01
      // and FIRE02.
      FormatBounded(dds_name, sizeof(dds_name) - 1, "%s%.2d%s", base.c_str(), i, ".DDS");
      FormatBounded(own_name, sizeof(own_name) - 1, "%s%.2d%s", base.c_str(), i, ext.c_str());
    }
    const uint32_t key = st.colour_key;
    const int levels = tex->mip_levels;
    // The DDS file is tried first, then the name with its own extension. The second attempt uses a
    // new texture object, so the level count and flags have to be carried over by hand.
    if (tex->LoadDds(dds_name, key, load) != 0) {
      auto retry = std::make_unique<VornTexture>();
      retry->mip_levels = levels;
      retry->flags = tex->flags;
      tex = std::move(retry);
      if (tex->LoadPicture(own_name, key, load) != 0) return -1;
    }
    if (tex->mip_levels > 1 && !(st.flags & 0xC)) st.flags |= 0x8;
    if (per_instance) {
      std::string tb, te;
      SplitName(tex->name, tb, te);
      char renamed[64];
      // The suffix goes between base and extension: WALL.BMP with suffix AB12 becomes
      // WALLAB12.BMP.
      FormatBounded(renamed, sizeof(renamed) - 1, "%s%4s%s", tb.c_str(), suffix, te.c_str());
      CopyBounded(tex->name, renamed, sizeof(tex->name) - 1);
    }
    array->frames.push_back(std::move(tex));
  }
  array->First()->frame_count = frames;
  st.textures = array.get();
  ++array->First()->use_count;
  if (lib) lib->AddTexture(array.release());
  else array.release();  // a material without a library owns nothing to list it in
  // The mapper draws into the stage's texture: it is made once the texture is.
  if ((st.type & 0x804000u) == 0x804000u && lib && lib->scene)
    if (lib->scene->AddReflectionMapper(2, this) != 0) return -1;
  return 0;
}

int VornMaterial::LoadStage(int stage) {
  // Work is done only for a material that is both wanted and not yet loaded; otherwise the call
  // succeeds without touching anything. A negative stage means all stages.
  if ((flags & (kWanted | kNotLoaded)) != (kWanted | kNotLoaded)) return 0;
  for (size_t i = 0; i < stages.size(); ++i) {
    if (stage >= 0 && static_cast<size_t>(stage) != i) continue;
    if (LoadStageTextures(stages[i]) != 0) return -1;
  }
  if ((flags & kSpecular) && library) {
    // Materials with the same exponent share one table, so the list is searched before a table is
    // added.
    specular_table = library->FindPowerTable(specular_power);
    if (!specular_table) specular_table = library->AddPowerTable(specular_power);
  }
  flags &= ~kNotLoaded;
  // This has to follow the stage loop, because LoadStageTextures is what sets kAnimated for stages
  // with several frames.
  if ((flags & kAnimated) && library) library->AddAnimated(this);
  return 0;
}

// Gives up one use. It returns 0 only when the last use went and the textures were released, and
// -2 when the material was not loaded or is still in use; ReleaseMaterial relies on that
// difference.
int VornMaterial::Unload() {
  if (flags & kNotLoaded) return -2;
  --use_count;
  if (--ref_count > 0) return -2;
  for (VornTextureStage& st : stages) {
    if (st.textures && library && library->HoldsTexture(st.textures)) ReleaseArray(library, st.textures);
    st.textures = nullptr;
  }
  // Setting both bits again lets a later LoadStage load the material anew.
  flags |= kWanted | kNotLoaded;
  return 0;
}

// Replaces the texture of one stage, or just removes it when the name is null. The stage is named
// by a bit, not an index.
int VornMaterial::SetStageTexture(uint32_t stage_bit, const char* tex_name) {
  size_t index = 0;
  // Counts the zero bits below the lowest set bit of the low byte: 4 gives stage 2, 6 gives stage
  // 1. A zero byte skips the loop and gives stage 0.
  for (uint32_t b = stage_bit & 0xFF; b && !(b & 1); b >>= 1) ++index;
  if (index >= stages.size()) return -1;
  VornTextureStage& st = stages[index];
  if (st.textures) ReleaseArray(library, st.textures);
  st.textures = nullptr;
  if (!tex_name) return 0;
  CopyBounded(st.texture_name, tex_name, sizeof(st.texture_name) - 1);
  EngineUpper(st.texture_name);
  if (LoadStageTextures(st) != 0) {
    st.textures = nullptr;
    return -1;
  }
  if ((flags & kSpecular) && library) {
    specular_table = library->FindPowerTable(specular_power);
    if (!specular_table) specular_table = library->AddPowerTable(specular_power);
  }
  flags &= ~kNotLoaded;
  return 0;
}

void VornMaterial::DestroyStages() {
  // The videos must be closed while the stages still exist, since the pointers to them are lost
  // with the vector.
  CloseStageVideos();
  stages.clear();
}

// Picks the texture to show for a frame number. This is more than a lookup for a movie stage: the
// texture's bitmap is first handed to the video, so how often it is called matters.
VornTexture* VornMaterial::GetStageTexture(int frame, int stage) const {
  if (stage < 0 || static_cast<size_t>(stage) >= stages.size()) return nullptr;
  const VornTextureStage& st = stages[static_cast<size_t>(stage)];
  if (!st.textures || st.textures->frames.empty()) return nullptr;
  if (st.frame_count < 2 && st.video && VornEngine::VideoTextures()) {
    if (VornTexture* t = st.textures->First(); t && t->bitmap)
      st.video->NextFrameToTexture(t->bitmap.get(), 0, 0, video_copy::kWhole);
  }
  if (st.frame_count < 2 || frame == -1 || st.frame_list.empty()) return st.textures->First();
  // The frame number indexes frame_list, whose entries in turn index the textures. With 4 entries,
  // frame 5 uses entry 1 and frame -2 uses entry 2, while frame 9 gives 5, which is out of range
  // and falls back to the first texture.
  const int n = static_cast<int>(st.frame_list.size());
  int i = std::abs(frame);
  if (frame >= n) i = frame - n;
  if (i < 0 || i >= n) return st.textures->First();
  const uint32_t entry = st.frame_list[static_cast<size_t>(i)];
  // The list comes straight from the file, so an entry may exceed the number of textures loaded.
  if (entry >= st.textures->frames.size()) return st.textures->First();
  return st.textures->frames[entry].get();
}

// ---- VornMaterialLib ----

VornMaterialLib::VornMaterialLib() = default;
VornMaterialLib::~VornMaterialLib() { Destroy(); }

// Gives 0 to 3 as an index into kind_counts: blended adds 2, not separate adds 1. ReleaseMaterial
// works the kind out again, so both flags must stay as they were when the material was added, or
// the wrong counter goes down.
int VornMaterialLib::KindOf(const VornMaterial* m) const {
  const bool blended = m->flags & VornMaterial::kBlended;
  const bool separate = m->flags & VornMaterial::kSeparate;
  return (blended ? 2 : 0) + (separate ? 0 : 1);
}

// Reads a count and then that many variable-length records. Each record is read in full before its
// material is listed, so damage never leaves a half-read one behind, but materials added before
// the damage stay in the library.
int VornMaterialLib::ReadMaterialBlock(ByteReader& r, VornInstance* owner, int version) {
  uint32_t count = 0;
  // 112 bytes is the smallest record: name 32, flags 4, four colours 64, blend factors 4, power 4,
  // stage count 4. With 1000 bytes left, a count above 8 is refused before the loop starts.
  if (!r.U32(count) || count > r.Remaining() / 112) {
    VornEngine::SetLastEngineError(-1, "Material block does not fit the file");
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto m = std::make_unique<VornMaterial>();
    // The extra byte guarantees a NUL, as a name may fill all 32 bytes of its field.
    char raw_name[33] = {};
    uint32_t mflags = 0;
    uint16_t src = 0, dst = 0;
    float power = 0;
    int32_t stage_count = 0;
    bool ok = r.Bytes(raw_name, 32) && r.U32(mflags);
    for (float* c : {m->ambient, m->diffuse, m->specular, m->emissive})
      for (int k = 0; k < 4 && ok; ++k) ok = r.F32(c[k]);
    ok = ok && r.U16(src) && r.U16(dst) && r.F32(power) && r.I32(stage_count);
    if (!ok || stage_count < 0 || stage_count > 8) {
      VornEngine::SetLastEngineError(-1, "Material block does not fit the file");
      return -1;
    }
    raw_name[32] = '\0';
    m->SetName(raw_name, this);
    // The flags are assigned before SetBlend, which may add kBlended; the other order would lose
    // it.
    m->flags = mflags | VornMaterial::kNotLoaded;
    m->SetBlend(src, dst);
    if (src == 2 && dst == 1 && !(mflags & VornMaterial::kBlended)) m->flags &= ~VornMaterial::kBlended;
    m->specular_power = power;
    for (int s = 0; s < stage_count; ++s) {
      VornTextureStage st;
      char tex[33] = {};
      int32_t factor = 0;
      uint32_t colour = 0;
      ok = r.Bytes(tex, 32) && r.U32(st.flags) && r.I32(st.mip_parameter) && r.I32(st.frame_count);
      if (ok && st.frame_count > 1) {
        int32_t n = 0;
        // The length is checked against the bytes left before the resize, so a damaged value
        // cannot ask for a huge allocation.
        ok = r.I32(n) && n >= 0 && static_cast<size_t>(n) <= r.Remaining() / 4;
        if (ok) {
          st.frame_list.resize(static_cast<size_t>(n));
          for (uint32_t& v : st.frame_list) ok = ok && r.U32(v);
        }
        ok = ok && r.U32(st.advance_mode) && r.F32(st.frame_period);
        // When none of the bits in 0xFFFF000F is set, the mode gets 0x6 as default: 0x10 becomes
        // 0x16.
        if (ok && !(st.advance_mode & 0xFFFF000Fu)) st.advance_mode |= 0x6;
        // A frame count the file cannot back with textures is damage.
        ok = ok && st.frame_count <= 1000;
      }
      ok = ok && r.U32(st.type) && r.U32(st.colour_op) && r.I32(factor) && r.I32(st.coord_set) &&
           r.F32(st.u_offset) && r.F32(st.v_offset) && r.F32(st.u_scale) && r.F32(st.v_scale) && r.U32(colour);
      // Version 420 has one more word per stage. Leaving it unread would shift everything that
      // follows.
      if (ok && version == 420) ok = r.U32(st.extra_word);
      if (!ok) {
        VornEngine::SetLastEngineError(-1, "Material block does not fit the file");
        return -1;
      }
      tex[32] = '\0';
      CopyBounded(st.texture_name, tex, sizeof(st.texture_name) - 1);
      EngineUpper(st.texture_name);
      st.texture_factor = TextureFactor(factor);
      // One word holds two values: 0x02FF00FF gives colour key 0xFF00FF from the low 24 bits and,
      // from code 2 in the top byte, alpha test level 63.
      st.colour_key = colour & 0xFFFFFF;
      st.alpha_test_level = AlphaTestLevel(colour >> 24);
      if (stage_count < 8) {
        // A reflection stage may carry other bits (0x4000: it renders into its texture).
        switch ((st.type & VornTextureStage::kTypeReflection) ? VornTextureStage::kTypeReflection : st.type) {
          case VornTextureStage::kTypeReflection:
            st.colour_op = 2;
            m->flags |= VornMaterial::kHasReflection;
            [[fallthrough]];
          case VornTextureStage::kType32Bit:
          case VornTextureStage::kTypeModulate:
          case VornTextureStage::kTypeVideo:
            if (st.type == VornTextureStage::kType32Bit || st.type == VornTextureStage::kTypeVideo) st.colour_op = 4;
            if (st.type == VornTextureStage::kTypeModulate) st.colour_op = 5;
            // For these stage types the offsets and scales read from the file are replaced by ones
            // that leave texture coordinates unchanged.
            st.u_offset = st.v_offset = 0.0f;
            st.u_scale = st.v_scale = 1.0f;
            break;
          default: break;
        }
      }
      // A file cannot ask for per-instance textures: with 0x100 cleared, LoadStageTextures looks
      // for a shared one first.
      st.flags &= ~0x100u;
      if (st.flags & 0x200) m->flags |= VornMaterial::kStageFlag200;
      m->stages.push_back(std::move(st));
    }
    if (m->flags & VornMaterial::kPerInstance) {
      MakeSuffix(owner, m->suffix);
      // The suffix is added before the duplicate test below, which compares full names.
      // FindMaterial cuts it off again.
      const std::string full = std::string(m->name) + m->suffix;
      CopyBounded(m->name, full.c_str(), sizeof(m->name) - 1);
    }
    if (FindSameName(m.get())) continue;  // the library keeps one material per name
    if (!(m->flags & VornMaterial::kNeverWanted)) m->flags |= VornMaterial::kWanted;
    AddMaterial(m.release());
  }
  return 0;
}

// Stops at the first material that fails; those loaded before it stay loaded.
int VornMaterialLib::LoadTextures() {
  for (VornMaterial* m = materials; m; m = m->next)
    if (m->LoadStage(-1) != 0) return -1;
  return 0;
}

int VornMaterialLib::UnloadAll() {
  int result = 0;
  for (VornMaterial* m = materials; m; m = m->next)
    if (m->Unload() == -1) result = -1;
  return result;
}

void VornMaterialLib::Destroy() {
  while (VornMaterial* m = materials) {
    materials = m->next;
    // Closes the videos and drops the stages' pointers to texture arrays before the second loop
    // deletes those arrays, which also matters for materials that outlive the library.
    m->DestroyStages();
    if (m->bound_surfaces > 0) {
      // Meshes of another scene still point at it (materials of every mesh go
      // to the first scene's library): it is orphaned, and its last surface
      // frees it.
      m->library = nullptr;
      // The neighbours are about to be deleted or orphaned, so the links must not survive.
      m->prev = m->next = nullptr;
      continue;
    }
    delete m;
  }
  while (VornTextureArray* a = textures) {
    textures = a->next;
    delete a;
  }
  material_count = texture_count = 0;
  for (int& k : kind_counts) k = 0;
  power_tables.clear();
  animated.clear();
}

int VornMaterialLib::CreateMaterial(const char* mat_name, uint32_t material_flags, uint32_t stage_flags,
                                    const char* texture, const char* second_texture, VornMaterial** out) {
  // A material that is not separate is shared by name: the existing one gains a reference and the
  // other arguments are ignored. Otherwise a new one is listed, and its textures wait for
  // LoadStage.
  if (!(material_flags & VornMaterial::kSeparate)) {
    if (VornMaterial* existing = FindMaterial(mat_name)) {
      ++existing->ref_count;
      if (out) *out = existing;
      return 0;
    }
  }
  auto m = std::make_unique<VornMaterial>();
  m->SetName(mat_name, this);
  // The pointer alone decides on the second stage, so an empty second name still creates one.
  m->stages.resize(second_texture ? 2 : 1);
  VornTextureStage& s0 = m->stages[0];
  if (texture && *texture) {
    CopyBounded(s0.texture_name, texture, sizeof(s0.texture_name) - 1);
    EngineUpper(s0.texture_name);
    s0.type = VornTextureStage::kTypePlain;
  } else {
    s0.type = VornTextureStage::kTypeNoTexture;
  }
  if (second_texture) {
    VornTextureStage& s1 = m->stages[1];
    CopyBounded(s1.texture_name, second_texture, sizeof(s1.texture_name) - 1);
    EngineUpper(s1.texture_name);
    s1.type = VornTextureStage::kTypeReflection;
  }
  s0.flags = stage_flags;
  m->flags = material_flags | VornMaterial::kWanted | VornMaterial::kNotLoaded;
  if (out) *out = m.get();
  AddMaterial(m.release());
  return 0;
}

// Takes ownership of the material, counts it under its kind and returns the new number of
// materials.
int VornMaterialLib::AddMaterial(VornMaterial* m) {
  m->library = this;
  AppendToChain(materials, m);
  ++kind_counts[KindOf(m)];
  return ++material_count;
}

// On a loaded material this gives up one use even if the material then stays, because Unload
// lowers the counts before the other tests are made. One that is not loaded is left alone.
int VornMaterialLib::ReleaseMaterial(VornMaterial* m) {
  if (!m) return 0;
  // A material that mesh surfaces still point at is never freed under them.
  if (m->Unload() != 0 || m->ref_count > 0 || m->bound_surfaces > 0) return 0;
  --kind_counts[KindOf(m)];
  if (m->prev) m->prev->next = m->next;
  else materials = m->next;
  if (m->next) m->next->prev = m->prev;
  // The animated list holds plain pointers, and StepAnimatedMaterials would otherwise follow one
  // to a deleted material.
  for (size_t i = 0; i < animated.size(); ++i)
    if (animated[i] == m) animated.erase(animated.begin() + static_cast<long>(i));
  m->DestroyStages();
  delete m;
  --material_count;
  return 0;
}

VornMaterial* VornMaterialLib::FindSameName(const VornMaterial* m) const {
  for (VornMaterial* i = materials; i; i = i->next)
    if (std::strcmp(i->name, m->name) == 0) return i;
  return nullptr;
}

VornMaterial* VornMaterialLib::FindMaterial(const char* n) const {
  if (!n) return nullptr;
  // The search ignores the case of the given name, and for per-instance materials also the four
  // suffix characters: "stone" finds STONEAB12. The first match in the chain wins.
  const std::string upper = UpperCopy(n);
  for (VornMaterial* m = materials; m; m = m->next) {
    std::string stored = m->name;
    if ((m->flags & VornMaterial::kPerInstance) && stored.size() >= 4) stored.resize(stored.size() - 4);
    if (stored == upper) return m;
  }
  return nullptr;
}

VornMaterial* VornMaterialLib::GetMaterial(uint32_t index) const {
  // Only the low 16 bits count as the index. An index past the end of the chain gives null.
  uint32_t i = index & 0xFFFF;
  for (VornMaterial* m = materials; m; m = m->next, --i)
    if (i == 0) return m;
  return nullptr;
}

void VornMaterialLib::AddTexture(VornTextureArray* array) {
  // Listing an array twice would break the chain, so a second call is ignored. New arrays go to
  // the front and are therefore found first.
  if (!array || HoldsTexture(array)) return;
  array->prev = nullptr;
  array->next = textures;
  if (textures) textures->prev = array;
  textures = array;
  ++texture_count;
}

void VornMaterialLib::RemoveTexture(VornTextureArray* array) {
  if (!array || !HoldsTexture(array)) return;
  UnlinkFromChain(textures, array);
  --texture_count;
  delete array;
}

bool VornMaterialLib::HoldsTexture(const VornTextureArray* array) const {
  for (VornTextureArray* a = textures; a; a = a->next)
    if (a == array) return true;
  return false;
}

VornTexture* VornMaterialLib::FindTexture(const char* n) const {
  if (!n) return nullptr;
  std::string want = UpperCopy(n);
  // Extensions are ignored only if the wanted name has one, so WALL.BMP also finds a texture
  // loaded as WALL.DDS, while plain WALL needs a stored name without extension. The cut is at the
  // first dot.
  const bool cut = want.find('.') != std::string::npos;
  auto trim = [cut](std::string s) {
    if (cut) {
      const size_t dot = s.find('.');
      if (dot != std::string::npos) s.resize(dot);
    }
    return s;
  };
  want = trim(want);
  for (VornTextureArray* a = textures; a; a = a->next)
    for (auto& f : a->frames)
      if (trim(f->name) == want) return f.get();
  return nullptr;
}

VornTextureArray* VornMaterialLib::FindTextureArray(const char* n) const {
  VornTexture* t = FindTexture(n);
  for (VornTextureArray* a = textures; a && t; a = a->next)
    for (auto& f : a->frames)
      if (f.get() == t) return a;
  return nullptr;
}

PowerTable* VornMaterialLib::AddPowerTable(float power) {
  // Each table is allocated on its own, so the pointers materials keep stay valid when the vector
  // grows.
  power_tables.push_back(std::make_unique<PowerTable>(1024, power));
  return power_tables.back().get();
}

PowerTable* VornMaterialLib::FindPowerTable(float power) const {
  for (const auto& t : power_tables)
    if (t->Exponent() == power) return t.get();
  return nullptr;
}

void VornMaterialLib::AddAnimated(VornMaterial* m) {
  // The flag keeps a material from being listed twice, which would advance its stages twice per
  // step.
  if (m->listed_animated) return;
  m->listed_animated = true;
  animated.push_back(m);
}

void VornMaterialLib::StepAnimatedMaterials(float frame_time) {
  for (VornMaterial* m : animated)
    for (VornTextureStage& st : m->stages) {
      if (st.frame_count < 2) continue;
      // The time is tested before it is advanced. With period 10 and steps of 4 from 0, three
      // calls reach 12; the fourth raises 0x4 and keeps the remainder 2, and the fifth clears the
      // flag again.
      if (st.frame_time >= st.frame_period) {
        st.flags |= 0x4;
        // A zero period would make fmod return NaN, so the time restarts at 0 instead.
        st.frame_time = st.frame_period > 0 ? std::fmod(st.frame_time, st.frame_period) : 0.0f;
      } else {
        st.flags &= ~0x4u;
        st.frame_time += frame_time;
      }
    }
}

int VornEngine::CreateMaterialLib(VornMaterialLib** out) {
  if (!out) return -1;
  *out = new VornMaterialLib();
  return 0;
}

int VornEngine::FreeMaterialLib(VornMaterialLib* library) {
  // The destructor runs Destroy, so listed materials and textures go too, except materials still
  // bound to surfaces. Null is allowed, as delete ignores it.
  delete library;
  return 0;
}
