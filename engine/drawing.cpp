// The device's drawing state: state caches, the set-up after every device
// creation and reset, render bins, texture residency, present and the gamma fade.
// Every operation holds the device lock whole: the loading screen presents from
// its own thread while the game thread loads.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/font.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/polygon.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "platform/clock.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A texture whose video_uses holds this value is passed over when StealVideoCopy looks for a copy
// to take.
constexpr int kPinned = INT_MAX;
// The vertex sizes are strides in bytes and must agree with the vertex formats given to the two
// helper buffers. The quad buffer takes 64 * 28 = 1792 bytes, the line buffer 1024 * 24 = 24576.
constexpr int kQuadVertices = 64, kQuadVertexBytes = 28;
constexpr int kLineVertices = 1024, kLineVertexBytes = 24;
// Twelve corner pairs for a line list: the first four pairs run round corners 0-3, the next four
// round corners 4-7, and the last four join corner k to corner k + 4. Box vertices must be written
// in that order.
constexpr uint16_t kBoxEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};

void MatrixToFloats(const VornMatrix& m, float out[16]) { std::memcpy(out, m.m, sizeof(float) * 16); }

// The scenes of a list that have device objects.
template <typename F>
void ForEachScene(VornScene* scenes, F&& f) {
  // The guard ends the walk after 4096 scenes, so a list linked into a ring cannot hang the
  // caller. Scenes without device objects count towards it too.
  int guard = 0;
  for (VornScene* s = scenes; s && guard < 4096; s = s->next, ++guard)
    if (!(s->flags & VornScene::kNoDevice)) f(s);
}

// Calls f for each texture frame of the scene's material library, skipping empty frames; a null
// scene or one without a library is simply no work. There is no way to stop the walk early, so a
// caller that has found its texture must ignore the remaining calls itself.
template <typename F>
void ForEachLibraryTexture(VornScene* scene, F&& f) {
  if (!scene || !scene->matlib) return;
  for (VornTextureArray* a = scene->matlib->textures; a; a = a->next)
    for (auto& t : a->frames)
      if (t) f(t.get());
}

// Limits a 16-bit colour channel to one byte. Without it a value such as 300 would spill into the
// neighbouring channel when ApplyFog packs the colour.
uint32_t FogByte(uint16_t v) { return std::min<uint32_t>(v, 255); }

}  // namespace

// ---- Caches ----

void VornDevice::ResetCaches() {
  // Nothing is sent from here. These values have to equal the defaults that SetupDrawingState
  // sends, because the setters skip a state whose cached value already matches. cull_mode_ and
  // depth_switch_ are left as they are, and the set-up sends whatever they hold.
  render_flags_ = 0x100;
  blend_pair_ = gfx::kBlendOne | gfx::kBlendZero << 16;
  alpha_ref_ = 63;
  zwrite_ = true;
  clipping_ = true;
  fog_on_ = fog_sent_ = false;
  fog_colour_ = fog_mode_ = 0;
  fog_start_ = fog_end_ = fog_density_ = -1.0f;
  stream_id_ = 0;
  fvf_ = 0;
  for (int k = 0; k < kStages; ++k) {
    stages_[k] = VornStageRecord{};
    stages_[k].stage = k;
  }
}

// Compares the new word with the cached one, gathers the states that differ, sends them and stores
// the word. The pair holds the source factor in its low 16 bits and the destination factor in its
// high 16; it counts only with kBlend, as the reference counts only with kAlphaTest.
void VornDevice::SetRenderFlags(uint32_t word, uint32_t pair, uint32_t reference) {
  Lock lock(mu_);
  if (!device_) return;
  struct State {
    int state;
    uint32_t value;
  };
  // At most 11 entries can be gathered in one call: six switches and shade modes, two blend
  // factors in each of the two blend steps, and the alpha reference. A new state added below must
  // keep within 16.
  State out[16];
  int n = 0;
  const uint32_t changed = word ^ render_flags_;
  if (changed & kCullOff) out[n++] = {gfx::kRsCullMode, (word & kCullOff) ? gfx::kCullNone : cull_mode_};
  if (changed & kSpecular) out[n++] = {gfx::kRsSpecularEnable, (word & kSpecular) ? 1u : 0u};
  // Blending: 0x800 with the pair given, 0x1000 additive; off resets the pair.
  const bool was_blending = render_flags_ & (kBlend | kAdditive), blending = word & (kBlend | kAdditive);
  if (changed & (kBlend | kAdditive)) {
    if (blending != was_blending) out[n++] = {gfx::kRsAlphaBlendEnable, blending ? 1u : 0u};
    uint32_t want = blend_pair_;
    // With blending off the pair goes back to one/zero, and for additive alone it becomes one/one.
    // Going from one to the other changes just the upper half, so a single kRsDestBlend is sent.
    if (!blending) want = gfx::kBlendOne | gfx::kBlendZero << 16;
    else if ((word & kAdditive) && !(word & kBlend)) want = gfx::kBlendOne | gfx::kBlendOne << 16;
    if ((want & 0xFFFF) != (blend_pair_ & 0xFFFF)) out[n++] = {gfx::kRsSrcBlend, want & 0xFFFF};
    if ((want >> 16) != (blend_pair_ >> 16)) out[n++] = {gfx::kRsDestBlend, want >> 16};
    blend_pair_ = want;
  }
  // A shade mode goes out when its bit is newly set. Clearing a flat bit sends nothing by itself;
  // Gouraud is sent when the old word lacked kGouraud and the new one has it.
  if (changed & word & (kFlat | kFlat2)) out[n++] = {gfx::kRsShadeMode, gfx::kShadeFlat};
  if ((changed & kGouraud) && (word & kGouraud)) out[n++] = {gfx::kRsShadeMode, gfx::kShadeGouraud};
  if (changed & kAlphaTest) out[n++] = {gfx::kRsAlphaTestEnable, (word & kAlphaTest) ? 1u : 0u};
  // Runs even when the blend bits did not change, since two materials can both blend but with
  // different factors. It also overrides the additive pair when both bits are set.
  if (word & kBlend) {
    if ((pair & 0xFFFF) != (blend_pair_ & 0xFFFF)) out[n++] = {gfx::kRsSrcBlend, pair & 0xFFFF};
    if ((pair >> 16) != (blend_pair_ >> 16)) out[n++] = {gfx::kRsDestBlend, pair >> 16};
    blend_pair_ = pair;
  }
  // While the alpha test is off the reference is neither sent nor cached, so alpha_ref_ keeps
  // describing what the device really holds.
  if ((word & kAlphaTest) && reference != alpha_ref_) {
    out[n++] = {gfx::kRsAlphaRef, reference};
    alpha_ref_ = reference;
  }
  for (int i = 0; i < n; ++i) device_->SetRenderState(out[i].state, out[i].value);
  render_flags_ = word;
}

// Without a device the call leaves the cache alone; storing the value then would make a later call
// with the same value skip a send that is still needed.
void VornDevice::SetZWrite(bool on) {
  Lock lock(mu_);
  if (!device_ || on == zwrite_) return;
  zwrite_ = on;
  device_->SetRenderState(gfx::kRsZWriteEnable, on ? 1 : 0);
}

void VornDevice::SetClipping(bool on) {
  Lock lock(mu_);
  if (!device_ || on == clipping_) return;
  clipping_ = on;
  device_->SetRenderState(gfx::kRsClipping, on ? 1 : 0);
}

// Binds a record's buffer and vertex format where they differ from the last ones. Pooled records
// that share a chunk buffer share its id, so drawing one after the other needs no new bind. A null
// record unbinds the stream, with id 0 standing for no buffer.
void VornDevice::SetStream(const VornVertexBuffer* record) {
  Lock lock(mu_);
  if (!device_) return;
  gfx::Buffer* b = record ? record->buffer : nullptr;
  const uint32_t id = b ? b->id() : 0;
  if (id != stream_id_) {
    device_->SetStreamSource(b, record ? record->vertex_size : 0);
    stream_id_ = id;
  }
  // Screen vertices go through the screen-vertex shader where there is one.
  const uint32_t fvf = record && record->fvf == kScreenQuadFvf ? ScreenVertexShader() : record ? record->fvf : 0;
  // A null record leaves the vertex format as it was, on the device and in the cache alike.
  if (record && fvf != fvf_) {
    device_->SetVertexFormat(fvf);
    fvf_ = fvf;
  }
}

// ---- Stage records ----

void VornDevice::SendStageState(int stage, int state, uint32_t value, uint32_t& cached) {
  // The reference must be the field of stages_ that mirrors this very state, as it is both the
  // test and the record of the send. The device is used unchecked, so callers test device_ first.
  if (cached == value) return;
  cached = value;
  device_->SetTextureStageState(stage, state, value);
}

// Turns an engine colour mode into an operation and two arguments. Most modes combine the texture
// with the result of the stage before; modes 5 and 6 bring in the texture factor, alone or
// multiplied with the texture.
void VornDevice::SendStageColour(int k, int mode) {
  VornStageRecord& r = stages_[k];
  uint32_t op, a1 = gfx::kTaTexture, a2 = gfx::kTaCurrent;
  switch (mode) {
    // Only the operation is sent. The argument caches stay true, so turning the stage on again
    // with the same arguments costs one state rather than three.
    case 0: SendStageState(k, gfx::kTssColorOp, gfx::kTopDisable, r.colour_op); return;
    case 1: op = gfx::kTopSelectArg1; break;
    case 2:
    case 8: op = gfx::kTopAdd; break;
    case 4:
    case 7:
    case 12: op = gfx::kTopModulate; break;
    case 5: op = gfx::kTopSelectArg1, a1 = gfx::kTaTFactor; break;
    case 6: op = gfx::kTopModulate, a2 = gfx::kTaTFactor; break;
    default: return;  // 3, 9, 10, 11: no change
  }
  SendStageState(k, gfx::kTssColorOp, op, r.colour_op);
  SendStageState(k, gfx::kTssColorArg1, a1, r.colour_arg1);
  SendStageState(k, gfx::kTssColorArg2, a2, r.colour_arg2);
}

// Picks where a stage's alpha comes from: 0 and 3 take the texture's, 1 the incoming alpha, 2 the
// product of both, 4 the texture factor's. Other modes send nothing. DrawPolygon relies on 3 for
// alpha-tested pictures and on 1 or 2 for blended ones.
void VornDevice::SendStageAlpha(int k, int mode) {
  VornStageRecord& r = stages_[k];
  uint32_t op = gfx::kTopSelectArg1, a1 = gfx::kTaTexture, a2 = gfx::kTaCurrent;
  switch (mode) {
    case 0:
    case 3: break;
    case 1: a1 = gfx::kTaCurrent; break;
    case 2: op = gfx::kTopModulate; break;
    case 4: a1 = gfx::kTaTFactor; break;
    default: return;
  }
  SendStageState(k, gfx::kTssAlphaOp, op, r.alpha_op);
  SendStageState(k, gfx::kTssAlphaArg1, a1, r.alpha_arg1);
  SendStageState(k, gfx::kTssAlphaArg2, a2, r.alpha_arg2);
}

// The engine mode is cached here and the states it leads to are cached again in SendStageState. A
// switch between two modes with the same states, such as 4 and 7, is therefore stored but sends
// nothing. A stage number out of range is ignored.
void VornDevice::SetStageColourMode(int k, int mode) {
  Lock lock(mu_);
  if (!device_ || k < 0 || k >= kStages || stages_[k].colour_mode == mode) return;
  stages_[k].colour_mode = mode;
  SendStageColour(k, mode);
}

void VornDevice::SetStageAlphaMode(int k, int mode) {
  Lock lock(mu_);
  if (!device_ || k < 0 || k >= kStages || stages_[k].alpha_mode == mode) return;
  stages_[k].alpha_mode = mode;
  SendStageAlpha(k, mode);
}

void VornDevice::SetStageCoordIndex(int k, int index) {
  Lock lock(mu_);
  if (!device_ || k < 0 || k >= kStages || stages_[k].coord_index == index) return;
  stages_[k].coord_index = index;
  device_->SetTextureStageState(k, gfx::kTssTexCoordIndex, static_cast<uint32_t>(index));
}

// Compares ids rather than pointers, with 0 for no texture. The record keeps the raw pointer
// without owning it, so a texture has to be taken out of the stages before it is freed, as
// UnbindTexture does.
void VornDevice::SetStageTexture(int k, gfx::Texture* texture) {
  Lock lock(mu_);
  const uint32_t id = texture ? texture->id() : 0;
  if (!device_ || k < 0 || k >= kStages || stages_[k].texture_id == id) return;
  stages_[k].texture = texture;
  stages_[k].texture_id = id;
  device_->SetTexture(k, texture);
}

// filter_switch is read only when the mode changes. Flipping the switch while a stage keeps its
// mode has no effect on that stage until the next mode change.
void VornDevice::SetStageMipMode(int k, int mode) {
  Lock lock(mu_);
  if (!device_ || k < 0 || k >= kStages || stages_[k].mip_mode == mode) return;
  stages_[k].mip_mode = mode;
  const uint32_t filter = mode == 0 ? gfx::kFilterNone : (filter_switch & 1) ? gfx::kFilterPoint : gfx::kFilterLinear;
  device_->SetTextureStageState(k, gfx::kTssMipFilter, filter);
}

namespace {
// Any mode other than 1 or 2 wraps, which agrees with the 0 that a fresh stage record holds.
uint32_t AddressCode(int mode) {
  return mode == 1 ? gfx::kAddressClamp : mode == 2 ? gfx::kAddressMirror : gfx::kAddressWrap;
}
}  // namespace

void VornDevice::SetStageAddressU(int k, int mode) {
  Lock lock(mu_);
  if (!device_ || k < 0 || k >= kStages || stages_[k].address_u == mode) return;
  stages_[k].address_u = mode;
  device_->SetTextureStageState(k, gfx::kTssAddressU, AddressCode(mode));
}

void VornDevice::SetStageAddressV(int k, int mode) {
  Lock lock(mu_);
  if (!device_ || k < 0 || k >= kStages || stages_[k].address_v == mode) return;
  stages_[k].address_v = mode;
  device_->SetTextureStageState(k, gfx::kTssAddressV, AddressCode(mode));
}

void VornDevice::SetStageBias(int k, float bias) {
  Lock lock(mu_);
  if (!device_ || k < 0 || k >= kStages || stages_[k].bias == bias) return;
  stages_[k].bias = bias;
  device_->SetTextureStageState(k, gfx::kTssMipMapLodBias, gfx::FloatBits(bias));
}

// Reads just the engine-level modes, the texture pointer and the bias of the record; its
// operation, argument and id fields are not used. The setters take the lock again, which works
// because the mutex is recursive, and holding it here keeps another thread from drawing with a
// half-changed stage.
void VornDevice::ApplyStageRecord(int k, const VornStageRecord& r) {
  Lock lock(mu_);
  SetStageColourMode(k, r.colour_mode);
  SetStageAlphaMode(k, r.alpha_mode);
  SetStageCoordIndex(k, r.coord_index);
  SetStageTexture(k, r.texture);
  SetStageMipMode(k, r.mip_mode);
  SetStageAddressU(k, r.address_u);
  SetStageAddressV(k, r.address_v);
  SetStageBias(k, r.bias);
}

void VornDevice::ApplyBinStage(int k, const VornRenderStage& codes, gfx::Texture* texture) {
  if (k < 0 || k >= kStages) return;
  // The copy matters: changing stages_[k] in place would make every setter find its value already
  // cached and send nothing. Mip mode and bias are not part of the bin codes and carry over from
  // the stage.
  VornStageRecord r = stages_[k];
  r.colour_mode = static_cast<int>(codes.operation);
  r.alpha_mode = static_cast<int>(codes.argument);
  r.coord_index = static_cast<int>(codes.coord_word);
  r.texture = texture;
  r.address_u = static_cast<int>(codes.address_u);
  r.address_v = static_cast<int>(codes.address_v);
  ApplyStageRecord(k, r);
}

// ---- Set-up and release ----

int VornDevice::CreateHelperBuffers() {
  // Makes the screen-vertex, line and box-edge buffers. If one cannot be created the earlier ones
  // stay in place, and SetupDrawingState calls ReleaseHelperBuffers to clear them away.
  quad_ = VornVertexBuffer{};
  quad_.flags = kDynamic | 0x2;
  quad_.fvf = kScreenQuadFvf;
  quad_.vertex_size = kQuadVertexBytes;
  quad_.count = kQuadVertices;
  if (CreateVertexBuffer(&quad_) != 0) return -1;
  if (uint8_t* p = LockVertexBuffer(&quad_, kLockDiscard, 0, kQuadVertices)) {
    const float one = 1.0f;
    // Depth and 1/w are written for all 64 vertices, at bytes 8 and 12 of each; for vertex 2 that
    // is bytes 64 and 68 of the buffer.
    for (int i = 0; i < kQuadVertices; ++i) {
      std::memcpy(p + i * kQuadVertexBytes + 8, &one, 4);   // z
      std::memcpy(p + i * kQuadVertexBytes + 12, &one, 4);  // 1/w
    }
    UnlockVertexBuffer(&quad_);
  }
  lines_ = VornVertexBuffer{};
  lines_.flags = kDynamic | 0x2;
  lines_.fvf = kLineFvf;
  lines_.vertex_size = kLineVertexBytes;
  lines_.count = kLineVertices;
  if (CreateVertexBuffer(&lines_) != 0) return -1;
  box_ = VornIndexBuffer{};
  box_.flags = 0x2;
  box_.count = 24;
  if (CreateIndexBuffer(&box_) != 0) return -1;
  if (uint16_t* p = LockIndexBuffer(&box_, 0, 0, 24)) {
    std::memcpy(p, kBoxEdges, sizeof(kBoxEdges));
    UnlockIndexBuffer(&box_);
  }
  return 0;
}

// Also runs after a creation that stopped half way, when some of the records are still empty. Each
// record is cleared afterwards so that none keeps a pointer to a released buffer.
void VornDevice::ReleaseHelperBuffers() {
  ReleaseVertexBuffer(&quad_);
  ReleaseVertexBuffer(&lines_);
  ReleaseIndexBuffer(&box_);
  quad_ = VornVertexBuffer{};
  lines_ = VornVertexBuffer{};
  box_ = VornIndexBuffer{};
}

// Brings a new or reset device to known defaults and then rebuilds what depends on it: helper
// buffers, scene resources, polygon buffers and font objects. A second call while set up does
// nothing and returns 0; -1 means there is no device or a step failed, and leaves set_up_ false so
// that a later call starts over.
int VornDevice::SetupDrawingState(VornScene* scenes) {
  Lock lock(mu_);
  if (set_up_) return 0;
  if (!device_) return -1;
  // Has to come first. The direct sends below bypass the setters, so the caches must already hold
  // the values they stand for.
  ResetCaches();
  gfx::Device& d = *device_;
  // Defaults, in this order.
  d.SetRenderState(gfx::kRsCullMode, cull_mode_);
  d.SetRenderState(gfx::kRsDitherEnable, 1);
  d.SetRenderState(gfx::kRsFogEnable, 0);
  d.SetRenderState(gfx::kRsClipping, 1);
  d.SetRenderState(gfx::kRsZEnable, depth_switch_);
  d.SetRenderState(gfx::kRsZFunc, gfx::kCmpLess);
  d.SetRenderState(gfx::kRsZWriteEnable, 1);
  d.SetRenderState(gfx::kRsTextureFactor, 0xAFAFAF);
  // Together with the reference of 63 in the next line, a pixel passes the alpha test from alpha
  // 64 upwards. That 63 must stay equal to the one in ResetCaches.
  d.SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpGreater);
  d.SetRenderState(gfx::kRsAlphaRef, 63);
  d.SetRenderState(gfx::kRsSpecularEnable, 0);
  d.SetRenderState(gfx::kRsAlphaBlendEnable, 0);
  d.SetRenderState(gfx::kRsSrcBlend, gfx::kBlendOne);
  d.SetRenderState(gfx::kRsDestBlend, gfx::kBlendZero);
  d.SetRenderState(gfx::kRsShadeMode, gfx::kShadeGouraud);
  d.SetRenderState(gfx::kRsAlphaTestEnable, 0);
  // The minifying and magnifying filters have no field in the stage records and no setter here, so
  // they are set once, for the stages the device offers.
  for (int k = 0; k < stage_count_; ++k) {
    d.SetTextureStageState(k, gfx::kTssMinFilter, gfx::kFilterLinear);
    d.SetTextureStageState(k, gfx::kTssMagFilter, gfx::kFilterLinear);
  }
  for (int k = 0; k < kStages; ++k) {
    // The operations and arguments are put into the record and sent from it, so cache and device
    // start out equal. colour_mode stays 0 from the reset, which already means a disabled stage.
    VornStageRecord& r = stages_[k];
    r.alpha_op = gfx::kTopDisable;
    r.alpha_arg1 = r.colour_arg1 = gfx::kTaTexture;
    r.alpha_arg2 = r.colour_arg2 = gfx::kTaCurrent;
    r.colour_op = gfx::kTopDisable;
    r.alpha_mode = -1;  // the alpha operation is off: any mode sends it
    d.SetTextureStageState(k, gfx::kTssAlphaOp, r.alpha_op);
    d.SetTextureStageState(k, gfx::kTssAlphaArg1, r.alpha_arg1);
    d.SetTextureStageState(k, gfx::kTssAlphaArg2, r.alpha_arg2);
    d.SetTextureStageState(k, gfx::kTssColorOp, r.colour_op);
    d.SetTextureStageState(k, gfx::kTssColorArg1, r.colour_arg1);
    d.SetTextureStageState(k, gfx::kTssColorArg2, r.colour_arg2);
    d.SetTextureStageState(k, gfx::kTssTexCoordIndex, 0);
    d.SetTextureStageState(k, gfx::kTssMipFilter, gfx::kFilterNone);
    d.SetTexture(k, nullptr);
    d.SetTextureStageState(k, gfx::kTssAddressU, gfx::kAddressWrap);
    d.SetTextureStageState(k, gfx::kTssAddressV, gfx::kAddressWrap);
    d.SetTextureStageState(k, gfx::kTssMipMapLodBias, gfx::FloatBits(0.0f));
  }
  // Must follow the loop above, which sends bias 0 while the records hold 0. Going through
  // SetStageBias then both sends -2 and caches it. A negative bias makes the device choose more
  // detailed mip levels.
  if (scene_bracket_)
    for (int k = 0; k < kStages; ++k) SetStageBias(k, -2.0f);
  d.SetStreamSource(nullptr, 0);
  d.SetVertexFormat(kMeshFvf);
  // The format was sent directly, so the cache is set by hand; otherwise the first mesh drawn
  // would be compared with a format of 0.
  fvf_ = kMeshFvf;
  gfx::Material white;
  for (int i = 0; i < 4; ++i) white.diffuse[i] = white.ambient[i] = 1.0f;
  d.SetMaterial(white);
  d.SetRenderState(gfx::kRsColorVertex, 0);
  d.SetRenderState(gfx::kRsDiffuseMaterialSource, 1);
  d.SetRenderState(gfx::kRsAmbientMaterialSource, 0);
  d.SetRenderState(gfx::kRsSpecularMaterialSource, 0);
  d.SetRenderState(gfx::kRsEmissiveMaterialSource, 0);
  d.SetRenderState(gfx::kRsLighting, 0);
  if (CreateHelperBuffers() != 0) {
    ReleaseHelperBuffers();
    return -1;
  }
  // ForEachScene cannot be left early, so after a failure the remaining scenes fall through on
  // this value.
  int result = 0;
  ForEachScene(scenes, [&](VornScene* s) {
    if (result != 0) return;
    CreateSpareTargets();
    if (s->SetupShadowCasters() != 0) {
      result = -1;
      return;
    }
    // Render-target stage textures lost their device copies with the release.
    ForEachLibraryTexture(s, [this](VornTexture* t) {
      // Textures with a system copy are left out, because MakeTextureResident uploads those again
      // on first use. One without it has no stored pixels, so just an empty surface is made again.
      VornBitmap* b = t->bitmap.get();
      if (b && (b->flags & VornBitmap::kRenderTargetTexture) && (b->flags & VornBitmap::kVideoTexture) &&
          !b->video_texture && !b->system_texture)
        CreateSurface(b, 1);
    });
    s->SetRelightMode(2);
  });
  if (result != 0) {
    ReleaseHelperBuffers();
    return -1;
  }
  // The counterpart of the FreeBuffer loop in ReleaseDrawingState: each linked polygon gives up
  // its buffer there and gets a new one here.
  for (VornPolygon* p = polygons_; p; p = p->next) p->RebuildBuffer();
  RestoreFontDeviceObjects();
  // Set last, once all the steps have succeeded. ReleaseDrawingState does nothing while this is
  // false.
  set_up_ = true;
  return 0;
}

// Touches just textures whose device copy was made by CreateDeviceTexture or taken by
// StealVideoCopy. A bitmap that has a video texture by other means, such as a render target, keeps
// it.
void VornDevice::ReleaseVideoCopy(VornTexture* t) {
  if (!t || !(t->flags & kTexDeviceCopy)) return;
  UnbindTexture(t);
}

// Frees the device objects that would stand in the way of a device reset, and clears the caches.
// Present calls it before Reset and SetupDrawingState after. Library textures lose their resident
// flag with their copy and so are uploaded again when next drawn.
void VornDevice::ReleaseDrawingState(VornScene* scenes) {
  Lock lock(mu_);
  if (!set_up_) return;
  ReleaseHelperBuffers();
  ResetCaches();
  for (VornPolygon* p = polygons_; p; p = p->next) p->FreeBuffer();
  ReleaseFontDeviceObjects();
  ForEachScene(scenes, [this](VornScene* s) {
    s->ReleaseDeviceResources();
    ForEachLibraryTexture(s, [this](VornTexture* t) { ReleaseVideoCopy(t); });
    // The fog caches were just cleared, so the flag makes the next DrawBins call ApplyFog again.
    // Without it fog_on_ would stay false and the scene would be drawn without fog.
    s->flags |= VornScene::kLightsChanged | VornScene::kFogChanged;
  });
  set_up_ = false;
}

// ---- Scenes and present ----

void VornDevice::BeginScene(bool force) {
  // Without force a call inside an open scene does nothing, so several drawing steps can share one
  // device scene. With force the open scene is closed and a new one begun.
  Lock lock(mu_);
  if (!device_ || (scene_open_ && !force)) return;
  if (scene_open_) device_->EndScene();
  if (device_->BeginScene() == gfx::kOk) scene_open_ = true;
}

// An unforced call leaves the scene open on purpose of the pairing with BeginScene: the device
// scene then lasts until a forced end, such as the one in Present.
void VornDevice::EndScene(bool force) {
  Lock lock(mu_);
  if (!device_ || !force || !scene_open_) return;
  device_->EndScene();
  scene_open_ = false;
}

int VornDevice::Present(VornAdapter*, VornScene* scenes) {
  Lock lock(mu_);
  if (!device_) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  // The device scene has to be closed before the frame can be presented, whoever opened it.
  EndScene(true);
  const gfx::Result r = device_->Present();
  if (r == gfx::kErrDeviceLost) {
    // A lost device can be reset only once it reports "not reset". Until then nothing is released,
    // and the caller may simply try again with a later frame.
    if (device_->TestCooperativeLevel() != gfx::kErrDeviceNotReset) return 1;
    ReleaseDrawingState(scenes);
    // The depth surface belongs to the old device state and must be gone before Reset. The depth
    // bitmap points at it without owning it, so that pointer is cleared too.
    depth_surface_.reset();
    if (depth_) depth_->render_surface = nullptr;
    if (Check(device_->Reset(params_)) != gfx::kOk) {
      VornEngine::SetLastEngineError(-1, "%s - 0x%X", "Could not set display mode", static_cast<unsigned>(last_result_));
      return -1;
    }
    // Reset replaces the back buffer, so it is fetched again at the same size before a depth
    // buffer is made to go with it and before the drawing state is set up.
    TakeBackBuffer(screen_width_, screen_height_);
    if (current_adapter_ && (current_adapter_->flags & VornAdapter::kHwRaster)) {
      if (CreateDepthBuffer(current_adapter_, screen_.get(), depth_.get(), display_flags_) != 0) return -1;
      device_->SetRenderTarget(nullptr, depth_surface_.get());
    }
    if (SetupDrawingState(scenes) != 0) return -1;
    ForEachScene(scenes, [](VornScene* s) { s->SetRelightMode(2); });
    // The frame that was to be shown is gone, so the caller has to draw again. The fade is not
    // stepped here; its timer runs on and the next successful present picks the ramp for the time
    // reached.
    return -2;
  }
  StepFade();
  return 0;
}

// Tests the device before closing the scene, so a loss found here leaves the open scene and all
// device objects as they are for Present. The device can still be lost between the test and the
// present, hence the second check. Unlike Present it sets no error text when there is no device.
int VornDevice::PresentUnlessLost() {
  Lock lock(mu_);
  if (!device_) return -1;
  if (device_->TestCooperativeLevel() != gfx::kOk) return 1;
  EndScene(true);
  if (device_->Present() == gfx::kErrDeviceLost) return 1;
  StepFade();
  return 0;
}

int VornEngine::Present() {
  return gVornDevice.Present(gVornDevice.CurrentAdapter(), engine_scenes::First());
}

// ---- Views, fog, clears ----

void VornDevice::ApplyView(VornView* view) {
  Lock lock(mu_);
  if (!device_ || !view) return;
  // The target comes before the viewport, because switching render targets changes the device's
  // viewport.
  SetRenderTarget(view->render_target, false);
  device_->SetViewport(view->vp_left, view->vp_top, view->vp_width, view->vp_height, 0.0f, 1.0f);
  viewport_[0] = view->vp_left;
  viewport_[1] = view->vp_top;
  viewport_[2] = view->vp_width;
  viewport_[3] = view->vp_height;
  // A mirrored view reverses the winding of each triangle, so the opposite side has to be culled.
  const uint32_t cull = (view->flags & VornView::kMirror) ? gfx::kCullCcw : gfx::kCullCw;
  if (cull != cull_mode_) {
    cull_mode_ = cull;
    device_->SetRenderState(gfx::kRsCullMode, cull);
    // Sending a cull mode turns culling on again. The cached word must say so, or a following draw
    // with kCullOff would look unchanged and be drawn culled.
    render_flags_ &= ~kCullOff;
  }
  if (uses_vertex_shaders_) {
    // Row vectors: world x view x projection, sent as its transpose's rows.
    VornMatrix w, v, p, wv, wvp;
    std::memcpy(w.m, world_matrix_, sizeof(w.m));
    std::memcpy(v.m, view_matrix_, sizeof(v.m));
    std::memcpy(p.m, projection_matrix_, sizeof(p.m));
    Transform().Multiply(w, v, wv);
    Transform().Multiply(wv, p, wvp);
    float rows[16];
    // Writes column r of the product as row r: rows[0] to rows[3] are m[0][0], m[1][0], m[2][0],
    // m[3][0], so each output coordinate is one dot product with the vertex. The product uses the
    // matrices held at this moment, so transforms belong before ApplyView.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) rows[r * 4 + c] = wvp.m[c][r];
    device_->SetVertexShaderConstant(0, rows, 4);
  }
}

// There is one slot for the saved state, so a second save before the restore overwrites the first.
void VornDevice::SaveViewState() {
  Lock lock(mu_);
  std::memcpy(saved_view_, view_matrix_, sizeof(saved_view_));
  std::memcpy(saved_projection_, projection_matrix_, sizeof(saved_projection_));
  // The device's own: a render target switch sets the viewport without the engine's copy.
  if (device_) device_->GetViewport(saved_viewport_);
  else std::memcpy(saved_viewport_, viewport_, sizeof(saved_viewport_));
}

// Puts back the two transforms and the viewport, and brings viewport_ in line with the device. The
// render target and the cull mode are not part of the saved state.
void VornDevice::RestoreViewState() {
  Lock lock(mu_);
  if (!device_) return;
  SetTransform(kViewTransform, saved_view_);
  SetTransform(kProjectionTransform, saved_projection_);
  device_->SetViewport(saved_viewport_[0], saved_viewport_[1], saved_viewport_[2], saved_viewport_[3], 0.0f, 1.0f);
  std::memcpy(viewport_, saved_viewport_, sizeof(viewport_));
}

void VornDevice::SetProjection(const VornView* view, float near_d, float far_d) {
  float m[16] = {};
  // The tangents are those of half the viewing angles. A missing or non-positive one counts as 1,
  // which is 45 degrees to each side.
  const float th = view && view->tan_h > 0 ? view->tan_h : 1.0f, tv = view && view->tan_v > 0 ? view->tan_v : 1.0f;
  // Maps near_d to depth 0 and far_d to 1 as depth = q * (1 - near_d / z). With 1 and 10000, q is
  // about 1.0001 and z = 2 already gives about 0.5, so most of the depth range lies close to the
  // eye. The two distances must differ.
  const float q = far_d / (far_d - near_d);
  // The view's own projection with other clip distances: a mirrored view keeps
  // its sign.
  m[0] = (view && (view->flags & VornView::kMirror) ? -1.0f : 1.0f) / th;
  m[5] = 1.0f / tv;
  m[10] = q;
  m[11] = 1.0f;
  m[14] = -q * near_d;
  SetTransform(kProjectionTransform, m);
}

void VornDevice::ApplyFog(VornScene* scene) {
  Lock lock(mu_);
  if (!device_ || !scene) return;
  uint32_t mode = scene->fog_mode == 0x20000   ? gfx::kFogLinear
                  : scene->fog_mode == 0x40000 ? gfx::kFogExp
                  : scene->fog_mode == 0x80000 ? gfx::kFogExp2
                                               : gfx::kFogNone;
  // With both kinds of fog offered, the table kind is used. With neither, a scene that asks for
  // fog is treated as having none.
  const bool table = caps_flags_ & 0x4000, vertex = caps_flags_ & 0x8000;
  if (mode == gfx::kFogNone || (!table && !vertex)) {
    fog_on_ = false;
    if (fog_sent_) device_->SetRenderState(gfx::kRsFogEnable, 0);
    fog_sent_ = false;
    return;
  }
  // fog_on_ tells DrawBins and DrawMesh to switch fog on around their own draws and off again
  // after, while fog_sent_ just keeps this method from repeating its own switch. Neither tells
  // whether fog is enabled on the device at a given moment.
  fog_on_ = true;
  if (!fog_sent_) device_->SetRenderState(gfx::kRsFogEnable, 1);
  fog_sent_ = true;
  // For example, channels 300, 128 and 0 give 0xFF8000.
  const uint32_t colour =
      FogByte(scene->fog_colour[0]) << 16 | FogByte(scene->fog_colour[1]) << 8 | FogByte(scene->fog_colour[2]);
  if (colour != fog_colour_) device_->SetRenderState(gfx::kRsFogColor, fog_colour_ = colour);
  if (scene->fog_start != fog_start_)
    device_->SetRenderState(gfx::kRsFogStart, gfx::FloatBits(fog_start_ = scene->fog_start));
  if (scene->fog_end != fog_end_) device_->SetRenderState(gfx::kRsFogEnd, gfx::FloatBits(fog_end_ = scene->fog_end));
  if (scene->fog_density != fog_density_)
    device_->SetRenderState(gfx::kRsFogDensity, gfx::FloatBits(fog_density_ = scene->fog_density));
  if (mode != fog_mode_) device_->SetRenderState(table ? gfx::kRsFogTableMode : gfx::kRsFogVertexMode, fog_mode_ = mode);
}

void VornDevice::ClearView(VornView* view, bool depth_only) {
  Lock lock(mu_);
  if (!device_) return;
  // Without a view, or for depth alone, no rectangle is passed and the colour is left untouched.
  if (depth_only || !view) {
    device_->Clear(nullptr, gfx::kClearZBuffer, 0, 1.0f);
    return;
  }
  const gfx::Rect r{view->vp_left, view->vp_top, view->vp_left + view->vp_width, view->vp_top + view->vp_height};
  // A background picture covers the whole viewport, so only the depth needs clearing after it. A
  // view with neither picture nor kClear keeps the colours that are already there.
  if (view->background && screen_) {
    view->background->StretchBlit(0, 0, screen_.get(), static_cast<float>(r.left), static_cast<float>(r.top),
                                  static_cast<float>(view->vp_width), static_cast<float>(view->vp_height), 0, 0);
    device_->Clear(&r, gfx::kClearZBuffer, 0, 1.0f);
  } else if (view->flags & VornView::kClear) {
    device_->Clear(&r, gfx::kClearTarget | gfx::kClearZBuffer, view->clear_colour, 1.0f);
  } else {
    device_->Clear(&r, gfx::kClearZBuffer, 0, 1.0f);
  }
}

// ---- Bins ----

void VornDevice::ProcessMoving(const VornBinEntry& e) {
  // Relies on draw_view_, which DrawBins sets for the length of its run.
  if (e.instance && (e.instance->flags & VornInstance::kMovable) && e.surface) e.surface->Process(draw_view_, 1);
}

void VornDevice::DrawEntry(VornScene*, const VornBinEntry& e, const void** last_instance) {
  // Consecutive surfaces of one instance share a single world matrix send; last_instance carries
  // over from bin to bin within a class. The entry's surface must not be null, which the caller
  // checks.
  if (e.instance && e.instance != *last_instance) {
    float m[16];
    MatrixToFloats(e.instance->world, m);
    SetTransform(kWorldTransform, m);
    *last_instance = e.instance;
  }
  ProcessMoving(e);
  VornSurface& s = *e.surface;
  SetStream(&s.device.vertices);
  device_->SetIndices(s.device.indices.buffer);
  device_->DrawIndexedPrimitive(gfx::kPrimTriangleList, s.device.first_vertex, s.device.vertex_count,
                                s.device.first_index, s.index_count / 3);
  // Puts the depth bias back to 0 after a surface with this flag, so that it does not shift the
  // surfaces drawn next.
  if (s.flags & 0x1000) device_->SetRenderState(gfx::kRsZBias, 0);
}

// Draws one class of bins in their stored order and adds each surface drawn to *drawn. For a plain
// material the states and textures are set once per bin; for an animated one they are set per
// surface, since each surface can be at a different frame.
void VornDevice::DrawBinClass(VornScene* scene, std::vector<VornRenderBin>& bins, int* drawn) {
  const void* last_instance = nullptr;
  for (VornRenderBin& bin : bins) {
    VornMaterial* m = bin.material;
    // The entry list can be longer than the part in use, so filled sets the limit, and it is
    // itself held to the list's size.
    const int filled = std::min(bin.filled, static_cast<int>(bin.entries.size()));
    if (!m || filled <= 0) continue;
    const uint32_t pair = m->source_blend | static_cast<uint32_t>(m->destination_blend) << 16;
    const uint32_t ref = m->stages.empty() ? 0 : static_cast<uint32_t>(m->stages[0].alpha_test_level);
    // The smallest of the four limits wins: with 2 device stages and 3 in both material and bin, 2
    // stages are set.
    const int stages = std::min({stage_count_, static_cast<int>(m->stages.size()), static_cast<int>(bin.stages.size()),
                                 static_cast<int>(kStages)});
    if (m->flags & VornMaterial::kAnimated) {
      for (int i = 0; i < filled; ++i) {
        const VornBinEntry& e = bin.entries[static_cast<size_t>(i)];
        if (!e.surface) continue;
        SetRenderFlags(bin.flags, pair, ref);
        if (e.instance && e.instance != last_instance) {
          float w[16];
          MatrixToFloats(e.instance->world, w);
          SetTransform(kWorldTransform, w);
          last_instance = e.instance;
        }
        ProcessMoving(e);
        SetStream(&e.surface->device.vertices);
        for (int k = 0; k < stages; ++k) {
          VornTexture* t = m->GetStageTexture(e.surface->current_frame, k);
          if (t && MakeTextureResident(scene, t) == 1)
            ApplyBinStage(k, bin.stages[static_cast<size_t>(k)], t->bitmap ? t->bitmap->video_texture : nullptr);
        }
        // The first unused stage is switched off, which ends the chain of stages; otherwise a
        // texture left from an earlier draw would still be mixed in.
        if (stages < kStages) SetStageColourMode(stages, 0);
        VornSurface& s = *e.surface;
        device_->SetIndices(s.device.indices.buffer);
        device_->DrawIndexedPrimitive(gfx::kPrimTriangleList, s.device.first_vertex, s.device.vertex_count,
                                      s.device.first_index, s.index_count / 3);
        if (s.flags & 0x1000) device_->SetRenderState(gfx::kRsZBias, 0);
        ++*drawn;
      }
      continue;
    }
    SetRenderFlags(bin.flags, pair, ref);
    for (int k = 0; k < stages; ++k) {
      VornTexture* t = m->GetStageTexture(0, k);
      // If a stage has no texture or it cannot be made resident, the stage is switched off rather
      // than drawn with whatever was bound before.
      if (t && MakeTextureResident(scene, t) == 1)
        ApplyBinStage(k, bin.stages[static_cast<size_t>(k)], t->bitmap ? t->bitmap->video_texture : nullptr);
      else
        SetStageColourMode(k, 0);
    }
    if (stages < kStages) SetStageColourMode(stages, 0);
    for (int i = 0; i < filled; ++i) {
      const VornBinEntry& e = bin.entries[static_cast<size_t>(i)];
      if (!e.surface) continue;
      DrawEntry(scene, e, &last_instance);
      ++*drawn;
    }
  }
}

// Draws a view in a fixed order: shadow textures where the adapter calls for them, the clear, two
// classes with a fixed depth range, two with the view's own range, and the shadows over them. Fog
// is on for the bins alone. Depth writes are still off on return, so later drawing must set them
// itself.
void VornDevice::DrawBins(VornScene* scene, VornView* view) {
  Lock lock(mu_);
  if (!device_ || !scene || !view) return;
  draw_view_ = view;
  SetClipping(true);
  // A scene with its shadows off (the mirror turns them off for its view) draws none.
  const bool shadows = !scene->shadows.empty() && (scene->flags & VornScene::kShadowsOff) == 0;
  // Rendering the shadow textures changes the target and the view, so it is done before the clear,
  // and the drawing view is sent again after it.
  if (scene_bracket_ && shadows) {
    RenderShadowTextures(scene, view);
    RestoreDrawingView(view, view->far_clip);
  }
  ClearView(view, false);
  SetStream(nullptr);
  if (scene->flags & VornScene::kFogChanged) {
    scene->flags &= ~VornScene::kFogChanged;
    ApplyFog(scene);
  }
  if (fog_on_) device_->SetRenderState(gfx::kRsFogEnable, 1);
  uint32_t factor = 0;
  for (int c = 0; c < 3; ++c) {
    // Each channel of the factor is the inverse of the ambient light. Ambient 1, 0.25 and 0 gives
    // 0, 255 - 63 = 192 and 255, or 0x00C0FF. A value that is not finite counts as 0, as
    // converting it to an integer would be undefined.
    const float a = std::isfinite(scene->ambient[c]) ? std::clamp(scene->ambient[c], 0.0f, 1.0f) : 0.0f;
    factor |= static_cast<uint32_t>(255 - static_cast<int>(255.0f * a)) << (16 - 8 * c);
  }
  if (factor != scene->texture_factor_colour) {
    scene->texture_factor_colour = factor;
    device_->SetRenderState(gfx::kRsTextureFactor, factor);
  }
  // Classes 0x100, 0x120, 0 and 0x20 are held as opaque separate, blended
  // separate, opaque and blended.
  int drawn = 0;
  SetZWrite(true);
  // The bins of this first pair use a range of 1 to 10000 whatever the view's clip distances are.
  SetProjection(view, 1.0f, 10000.0f);
  DrawBinClass(scene, scene->bins[0], &drawn);
  // Blended surfaces are still tested against the opaque ones drawn before, but writing no depth
  // they cannot hide each other.
  SetZWrite(false);
  DrawBinClass(scene, scene->bins[2], &drawn);
  // Throws away the depth of the first pair, so that whatever the next pair draws covers it
  // regardless of distance. With nothing drawn there is nothing to discard.
  if (drawn > 0) device_->Clear(nullptr, gfx::kClearZBuffer, 0, 1.0f);
  SetZWrite(true);
  SetProjection(view, view->near_clip, view->far_clip);
  DrawBinClass(scene, scene->bins[1], &drawn);
  SetZWrite(false);
  DrawBinClass(scene, scene->bins[3], &drawn);
  if (fog_on_) device_->SetRenderState(gfx::kRsFogEnable, 0);
  if (shadows) {
    // Shadows lie on surfaces already drawn and need to win the depth test there. Either a depth
    // bias does it, or a far plane moved out by 15 percent, which lowers the depth slightly: with
    // near 1 and far 100, a point at 50 goes from about 0.9899 to 0.9886.
    if (depth_bias_) device_->SetRenderState(gfx::kRsZBias, 2);
    else SetProjection(view, view->near_clip, view->far_clip * 1.15f);
    device_->SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
    for (int k = 1; k <= 3; ++k) SetStageColourMode(k, 0);
    DrawShadows(scene, view, depth_bias_ ? view->far_clip : view->far_clip * 1.15f);
    // The compare function has no cache or setter, and other draws count on the less-than of the
    // set-up, so it must be put back here.
    device_->SetRenderState(gfx::kRsZFunc, gfx::kCmpLess);
    if (depth_bias_) device_->SetRenderState(gfx::kRsZBias, 0);
    else SetProjection(view, view->near_clip, view->far_clip);
  }
  draw_view_ = nullptr;
}

// ---- Meshes and polygons outside the bins ----

int VornDevice::DrawMesh(VornScene* scene, const VornDrawable* dr, int first, int count) {
  Lock lock(mu_);
  if (!device_ || !dr || !dr->material || !dr->vertices) return -1;
  VornMaterial* m = dr->material;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The vertices are taken as world positions, so no instance matrix applies.
  SetTransform(kWorldTransform, identity);
  if (fog_on_) device_->SetRenderState(gfx::kRsFogEnable, 1);
  SetClipping(true);
  SetZWrite(true);
  // Unlike the bins, which carry a ready-made word, the render flags are built here from the
  // material. A blended material also stops writing depth.
  uint32_t word = kGouraud;
  if (m->flags & VornMaterial::kBlended) {
    word |= kBlend;
    SetZWrite(false);
  }
  if (m->flags & VornMaterial::kSpecular) word |= kSpecular;
  if (!m->stages.empty() && (m->stages[0].flags & 0x80)) word |= kAlphaTest;
  const uint32_t ref = m->stages.empty() ? 0 : static_cast<uint32_t>(m->stages[0].alpha_test_level);
  SetRenderFlags(word, m->source_blend | static_cast<uint32_t>(m->destination_blend) << 16, ref);
  const int stages = std::min({stage_count_, static_cast<int>(m->stages.size()), static_cast<int>(kStages)});
  for (int k = 0; k < stages; ++k) {
    VornTexture* t = m->GetStageTexture(0, k);
    if (t) {
      if (MakeTextureResident(scene, t) != 1) {
        // Fog is switched off on this way out too, since drawing elsewhere expects it off outside
        // the bins and meshes.
        if (fog_on_) device_->SetRenderState(gfx::kRsFogEnable, 0);
        return -1;
      }
      SetStageTexture(k, t->bitmap ? t->bitmap->video_texture : nullptr);
      SetStageColourMode(k, 7);
      SetStageAlphaMode(k, (m->stages[static_cast<size_t>(k)].flags & 0x80) ? 3 : 2);
    } else {
      SetStageColourMode(k, 0);
    }
  }
  if (stages < kStages) SetStageColourMode(stages, 0);
  SetStream(dr->vertices);
  device_->SetIndices(dr->indices ? dr->indices->buffer : nullptr);
  if (dr->flags & VornDrawable::kDepthBias) device_->SetRenderState(gfx::kRsZBias, dr->depth_bias);
  // count is a number of indices, two to a line and three to a triangle: the 24 indices of the box
  // buffer make 12 lines.
  if (dr->flags & VornDrawable::kLines)
    device_->DrawIndexedPrimitive(gfx::kPrimLineList, first, dr->vertices->count, dr->first_index, count / 2);
  else
    device_->DrawIndexedPrimitive(gfx::kPrimTriangleList, first, dr->vertices->count, dr->first_index, count / 3);
  if (dr->flags & VornDrawable::kDepthBias) device_->SetRenderState(gfx::kRsZBias, 0);
  if (fog_on_) device_->SetRenderState(gfx::kRsFogEnable, 0);
  return 0;
}

int VornDevice::DrawPolygon(VornScene* scene, const VornVertexBuffer* vertices, int first, int count,
                            VornBitmap* bitmap, VornTexture* texture, uint32_t flags, uint32_t bitmap_flags,
                            uint32_t alpha_reference, int fan_count) {
  // Draws screen polygons with one texture at most. A texture record takes precedence over a
  // bitmap, and when neither can supply its picture the method returns -1 before it has changed a
  // stage or render flag.
  Lock lock(mu_);
  if (!device_ || !vertices) return -1;
  uint32_t word = kGouraud;
  uint32_t pair = blend_pair_;
  gfx::Texture* tex = nullptr;
  if (texture) {
    if (MakeTextureResident(scene, texture) != 1) return -1;
    tex = texture->bitmap ? texture->bitmap->video_texture : nullptr;
  } else if (bitmap) {
    // The bitmap's video texture is preferred, with its system texture standing in when there is
    // none.
    tex = bitmap->video_texture ? bitmap->video_texture : bitmap->system_texture;
    if (!tex) return -1;
  }
  if (tex) {
    SetStageTexture(0, tex);
    SetStageColourMode(0, 7);
    // Clamping wins over mirroring when both bits are set, and with neither the picture wraps. The
    // horizontal and vertical directions have separate bits.
    SetStageAddressU(0, (bitmap_flags & 0x400) ? 1 : (bitmap_flags & 0x1000) ? 2 : 0);
    SetStageAddressV(0, (bitmap_flags & 0x800) ? 1 : (bitmap_flags & 0x2000) ? 2 : 0);
    if (flags & 0x40) word |= kSpecular;
    if (bitmap_flags & 0x80) {
      word |= kAlphaTest;
      SetStageAlphaMode(0, 3);
    }
    // Comes after the alpha-test step on purpose of order: a polygon that is both tested and
    // blended ends up with the blending alpha mode, not 3.
    if (flags & 0x20) {
      word |= kBlend;
      pair = gfx::kBlendSrcAlpha | gfx::kBlendInvSrcAlpha << 16;
      // 0x100: the vertex colour's alpha alone, whatever the texture holds there.
      SetStageAlphaMode(0, (flags & 0x100) ? 1 : 2);
    }
  } else {
    SetStageColourMode(0, 0);
    if (flags & 0x20) {
      word |= kBlend;
      // Kept as the drawing code has always had it.
      pair = gfx::kBlendInvSrcAlpha | gfx::kBlendSrcAlpha << 16;
    }
  }
  SetRenderFlags(word, pair, alpha_reference);
  SetStageColourMode(1, 0);
  SetStream(vertices);
  // Depth testing is switched off just for this draw and then goes back to depth_switch_, the
  // value the set-up sends.
  device_->SetRenderState(gfx::kRsZEnable, 0);
  // fan_count is a number of triangles, so a four-cornered polygon passes 2. For a triangle list
  // the number comes from the vertex count instead.
  if (fan_count > 0) device_->DrawPrimitive(gfx::kPrimTriangleFan, first, fan_count);
  else device_->DrawPrimitive(gfx::kPrimTriangleList, first, count / 3);
  device_->SetRenderState(gfx::kRsZEnable, depth_switch_);
  return 0;
}

// ---- Texture residency ----

int VornDevice::CreateDeviceTexture(VornTexture* t) {
  // Makes an empty device texture shaped like the system copy; the pixels are filled in by
  // MakeTextureResident. The result -2 means there is a video texture already, which that caller
  // accepts, while -1 sends it looking for memory elsewhere.
  Lock lock(mu_);
  if (!t || !t->bitmap) return -1;
  VornBitmap* b = t->bitmap.get();
  if ((t->flags & kTexDeviceCopy) || b->video_texture) return -2;
  gfx::Texture* sys = b->system_texture;
  if (!device_ || !sys || !sys->level(0)) return -1;
  size_t pitch = 0;
  // A trial lock: if the system copy cannot be read there would be nothing to upload, so no device
  // texture is made.
  if (!sys->level(0)->Lock(nullptr, gfx::kLockReadOnly, &pitch)) return -1;
  sys->level(0)->Unlock();
  const int levels = std::max(1, sys->levels());
  if (Check(device_->CreateTexture(sys->width(), sys->height(), levels, 0, sys->format(), gfx::Pool::Default,
                                   b->own_video_texture)) != gfx::kOk)
    return -1;
  // own_video_texture holds the ownership and video_texture is the pointer used for drawing. They
  // must be set and cleared together.
  b->video_texture = b->own_video_texture.get();
  t->flags |= kTexDeviceCopy;
  return 0;
}

void VornDevice::UnbindTexture(VornTexture* t) {
  Lock lock(mu_);
  if (!t || !t->bitmap) return;
  VornBitmap* b = t->bitmap.get();
  // The texture leaves the stages before it is freed, so that no stage record keeps a pointer to a
  // dead one.
  if (b->video_texture && device_)
    for (int k = 0; k < kStages; ++k)
      if (stages_[k].texture_id == b->video_texture->id()) SetStageTexture(k, nullptr);
  if (t->flags & kTexDeviceCopy) {
    b->own_video_texture.reset();
    b->video_texture = nullptr;
  }
  // Cleared even when the video texture was not freed, so the next use goes through the upload
  // again.
  t->flags &= ~(kTexDeviceCopy | kTexResident);
}

// Frees the device copies of the scene's library and of the engine's own texture list, locked and
// pinned ones included. MakeTextureResident uses it as the last resort when memory runs out; each
// texture returns when it is next drawn.
void VornDevice::RestoreTextures(VornScene* scene) {
  Lock lock(mu_);
  for (int k = 0; k < kStages; ++k) SetStageTexture(k, nullptr);
  ForEachLibraryTexture(scene, [this](VornTexture* t) { ReleaseVideoCopy(t); });
  for (VornTexture* t = engine_textures::First(); t; t = t->next) ReleaseVideoCopy(t);
}

// Hands an existing device texture from another library texture to t, which needs no new memory.
// Levels, format, width and height must all be equal, since the texture is reused as it stands.
// The first match in library order is taken, not the least used.
bool VornDevice::StealVideoCopy(VornScene* scene, VornTexture* t) {
  gfx::Texture* sys = t->bitmap ? t->bitmap->system_texture : nullptr;
  if (!sys) return false;
  VornTexture* victim = nullptr;
  ForEachLibraryTexture(scene, [&](VornTexture* o) {
    if (victim || o == t || !(o->flags & kTexResident) || (o->flags & kTexLocked) || o->video_uses == kPinned) return;
    VornBitmap* ob = o->bitmap.get();
    if (!ob || !ob->own_video_texture || !(o->flags & kTexDeviceCopy)) return;
    const gfx::Texture* v = ob->own_video_texture.get();
    if (v->levels() == sys->levels() && v->format() == sys->format() && v->width() == sys->width() &&
        v->height() == sys->height())
      victim = o;
  });
  if (!victim) return false;
  VornBitmap* vb = victim->bitmap.get();
  for (int k = 0; k < kStages; ++k)
    if (vb->video_texture && stages_[k].texture_id == vb->video_texture->id()) SetStageTexture(k, nullptr);
  // Ownership moves with the pointer. The texture still holds the victim's picture, so
  // kTexResident is left for MakeTextureResident to set after its upload.
  t->bitmap->own_video_texture = std::move(vb->own_video_texture);
  t->bitmap->video_texture = t->bitmap->own_video_texture.get();
  vb->video_texture = nullptr;
  victim->flags &= ~(kTexDeviceCopy | kTexResident);
  victim->video_uses = 0;
  t->flags |= kTexDeviceCopy;
  return true;
}

// Returns 1 when the texture can be drawn and 0 when it cannot. One that is resident already is
// just counted; otherwise it gets a device texture by creating one, by stealing one or, failing
// both, by freeing all copies and trying once more, and then its pixels are uploaded.
int VornDevice::MakeTextureResident(VornScene* scene, VornTexture* t) {
  Lock lock(mu_);
  if (!t || !t->bitmap || !device_) return 0;
  VornBitmap* b = t->bitmap.get();
  if (!(t->flags & kTexResident)) {
    if (CreateDeviceTexture(t) == -1 && !StealVideoCopy(scene, t)) {
      // On scene-bracket adapters the method gives up here instead of freeing all the textures.
      if (scene_bracket_) return 0;
      RestoreTextures(scene);
      if (CreateDeviceTexture(t) != 0) return 0;
    }
    gfx::Texture* sys = b->system_texture;
    gfx::Texture* vid = b->video_texture;
    if (sys && vid) {
      // Levels are copied as whole blocks of bytes, so both sides must have the same shape. A
      // mismatch returns with kTexResident unset, and the next use tries again. A video texture
      // without a system copy needs no upload and is accepted as it is.
      if (sys->levels() != vid->levels() || sys->format() != vid->format()) return 0;
      for (int i = 0; i < sys->levels(); ++i) {
        gfx::Surface* from = sys->level(i);
        gfx::Surface* to = vid->level(i);
        if (!from || !to || from->byte_size() != to->byte_size()) return 0;
        std::memcpy(to->bits(), from->bits(), from->byte_size());
      }
    } else if (!vid) {
      return 0;
    }
    t->flags |= kTexResident;
  }
  // Counting stops below the pin value: a long run must not pin a texture by use.
  if (t->video_uses < kPinned - 1) ++t->video_uses;
  return 1;
}

// ---- Gamma ----

void VornDevice::SetGammaRamp(const uint16_t ramp[768]) {
  Lock lock(mu_);
  // A gamma ramp acts on the whole display, so it is left alone while running in a window.
  if (!device_ || windowed_ || !ramp) return;
  device_->SetGammaRamp(ramp);
}

void VornDevice::SetFadeRamp(double f) {
  uint16_t ramp[768];
  for (int i = 0; i < 768; ++i) {
    // The difference is taken as a signed int because a fade can go down as well as up. From 0 to
    // 65535 at f = 0.5 an entry becomes 32767. The caller holds the lock and has checked the
    // device.
    const int start = gamma_start_[i], diff = static_cast<int>(gamma_target_[i]) - start;
    ramp[i] = static_cast<uint16_t>(std::clamp(start + static_cast<int>(diff * f), 0, 65535));
  }
  device_->SetGammaRamp(ramp);
}

// Moves a running fade on by the time elapsed; both present methods call it after a frame is
// shown. fade_seconds_ above 0 is the sign that a fade is running. The last step sends the target
// ramp itself, so rounding leaves no trace.
void VornDevice::StepFade() {
  if (fade_seconds_ <= 0.0f || !device_) return;
  const double t = fade_timer_.Elapsed();
  if (t < fade_seconds_) {
    SetFadeRamp(t / fade_seconds_);
    return;
  }
  device_->SetGammaRamp(gamma_target_);
  fade_timer_.Pause();
  fade_seconds_ = 0.0f;
}

// Starts a fade in place of any fade still running. Without wait it returns at once and later
// presents step the ramp; with wait it steps the ramp here until the end. A waiting caller must
// not hold the device lock itself, as the recursive mutex would then stay held through the sleeps.
void VornDevice::FadeGamma(const uint16_t start[768], const uint16_t target[768], float seconds, bool wait) {
  {
    Lock lock(mu_);
    if (!device_ || windowed_ || !start || !target) return;
    std::memcpy(gamma_start_, start, sizeof(gamma_start_));
    std::memcpy(gamma_target_, target, sizeof(gamma_target_));
    device_->SetGammaRamp(gamma_start_);
    // A negative or non-finite length becomes 0, which the check below turns into an immediate
    // jump to the target.
    fade_seconds_ = std::isfinite(seconds) ? std::max(seconds, 0.0f) : 0.0f;
    fade_timer_.Start();
    // Without a counter the timer never moves: the fade ends at once.
    if (fade_seconds_ <= 0.0f || fade_timer_.Frequency() == 0) {
      fade_seconds_ = 0.0f;
      device_->SetGammaRamp(gamma_target_);
      return;
    }
    if (!wait) return;
  }
  // The lock is held per ramp, never across the sleeps: presents go on meanwhile.
  for (;;) {
    {
      Lock lock(mu_);
      // A present on another thread may finish the fade during the sleep; it then sets
      // fade_seconds_ to 0, and this loop has nothing left to do.
      if (!device_ || fade_seconds_ <= 0.0f) return;
      const double t = fade_timer_.Elapsed();
      if (t >= fade_seconds_) {
        device_->SetGammaRamp(gamma_target_);
        fade_timer_.Pause();
        fade_seconds_ = 0.0f;
        return;
      }
      SetFadeRamp(t / fade_seconds_);
    }
    // Limits the loop to about a hundred ramps a second and gives other threads time to take the
    // lock.
    plat::SleepMillis(10);
  }
}

void VornEngine::SetGammaRamp(const uint16_t ramp[768]) { gVornDevice.SetGammaRamp(ramp); }

void VornEngine::FadeGamma(const uint16_t start[768], const uint16_t target[768], float seconds, bool wait) {
  gVornDevice.FadeGamma(start, target, seconds, wait);
}
