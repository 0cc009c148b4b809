// The device's side of the shadows: clearing a shadow view's texture, drawing
// casters flat into it, and laying the textures over the receiver triangles.
#include <cstring>
#include <vector>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/shadow.h"
#include "engine/texture.h"
#include "engine/view.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Rows times columns for row vectors: a point goes through a first, then b, and offsets sit in row
// 3. Sums are kept in double so that each element is rounded once.
VornMatrix Multiply(const VornMatrix& a, const VornMatrix& b) {
  VornMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(a.m[i][k]) * b.m[k][j];
      r.m[i][j] = static_cast<float>(sum);
    }
  return r;
}

// Clip coordinates to texture coordinates with the clip w kept in the third
// component, so that the projected division lands on the texel centre where
// the caster was rendered (its viewport sits one pixel inside the texture).
VornMatrix ShadowBias(int width, int height) {
  VornMatrix b;
  b.m[0][0] = 0.5f;
  b.m[1][1] = -0.5f;
  // The offsets sit in row 3, so they are scaled by clip w and survive the projected division. At
  // width 256 a clip x of 0 gives 0.501953, which is 128.5 texels: the centre of texel 128. The
  // guard keeps a zero size from dividing.
  b.m[3][0] = 0.5f + 0.5f / static_cast<float>(width > 0 ? width : 1);
  b.m[3][1] = 0.5f + 0.5f / static_cast<float>(height > 0 ? height : 1);
  b.m[3][2] = 1.0f;
  return b;
}

}  // namespace

void VornDevice::ClearShadowView(VornView* view) {
  Lock lock(mu_);
  if (!device_ || !view || !view->render_target) return;
  if (SetRenderTarget(view->render_target, true) != 0) return;
  gfx::Surface* target = device_->GetRenderTarget();
  if (!target) return;
  // The clear comes while the viewport still spans the whole target; the inset viewport follows,
  // so the one-pixel border keeps the clear colour.
  device_->Clear(nullptr, gfx::kClearTarget | gfx::kClearZBuffer, view->clear_colour, 1.0f);
  const int w = target->width(), h = target->height();
  device_->SetViewport(1, 1, w > 2 ? w - 2 : 0, h > 2 ? h - 2 : 0, 0.0f, 1.0f);
  // The viewport was set straight on the device, so the device's own record is brought into step
  // by hand.
  viewport_[0] = 1;
  viewport_[1] = 1;
  viewport_[2] = w > 2 ? w - 2 : 0;
  viewport_[3] = h > 2 ? h - 2 : 0;
}

void VornDevice::DrawShadowCaster(VornInstance* instance, VornMesh* mesh) {
  Lock lock(mu_);
  if (!device_ || !instance || !mesh) return;
  float w[16];
  std::memcpy(w, instance->world.m, sizeof(w));
  SetTransform(kWorldTransform, w);
  // A silhouette: no culling, no depth test, one colour.
  device_->SetRenderState(gfx::kRsZEnable, 0);
  // The current blend pair and alpha reference are passed back in, so only the flags change.
  SetRenderFlags(kGouraud | kCullOff, blend_pair_, alpha_ref_);
  SetStageColourMode(0, 5);
  SetStageColourMode(1, 0);
  for (VornSurface& s : mesh->surfaces) {
    if (!s.device.vertices.buffer || !s.device.indices.buffer || s.index_count < 3) continue;
    ProcessMoving(VornBinEntry{instance, mesh, &s});
    SetStream(&s.device.vertices);
    device_->SetIndices(s.device.indices.buffer);
    // Only whole triangles are drawn: 100 indices give 33, and the last index is left out.
    device_->DrawIndexedPrimitive(gfx::kPrimTriangleList, s.device.first_vertex, s.device.vertex_count,
                                  s.device.first_index, s.index_count / 3);
  }
  device_->SetRenderState(gfx::kRsZEnable, depth_switch_);
}

void VornDevice::RenderShadowTextures(VornScene* scene, VornView*) {
  // A copy: rendering never changes the list, but nothing here may depend on that.
  const std::vector<VornShadowObject*> top = scene->shadows;
  for (VornShadowObject* o : top)
    if (o && (o->flags & VornShadowObject::kEnabled)) o->RenderTexture(false);
}

// Puts back the target, projection and view that rendering a shadow texture replaced. The far
// plane is the caller's, not the view's own.
void VornDevice::RestoreDrawingView(VornView* view, float far_clip) {
  view->ApplyToDevice(2);
  SetProjection(view, view->near_clip, far_clip);
  ApplyView(view);
}

void VornDevice::DrawShadows(VornScene* scene, VornView* view, float far_clip) {
  const std::vector<VornShadowObject*> top = scene->shadows;
  for (VornShadowObject* o : top) {
    if (!o || !(o->flags & VornShadowObject::kEnabled)) continue;
    // Without the scene bracket all objects share one texture, so each must be rendered just
    // before it is laid, or the next would overwrite it.
    if (!scene_bracket_) {
      o->RenderTexture(false);
      RestoreDrawingView(view, far_clip);
    }
    if (!(o->flags & VornShadowObject::kRendered)) continue;
    // Taken down before the checks below, so one rendering is laid at most once, even when a later
    // check skips the object.
    o->flags &= ~VornShadowObject::kRendered;
    o->UpdateReceivers();
    VornTexture* t = o->Texture();
    // Without its texture resident a shadow would lay whatever is bound.
    if (!t || !t->bitmap || MakeTextureResident(scene, t) != 1) continue;
    gfx::Texture* texture = t->bitmap->video_texture;
    SetStageTexture(0, texture);
    SetStageColourMode(0, 12);
    SetStageAlphaMode(0, 2);
    SetStageAddressU(0, 1);
    SetStageAddressV(0, 1);
    // The screen is multiplied by one minus the texture colour: a black texel changes nothing, one
    // of 0.25 leaves three quarters.
    SetRenderFlags(kGouraud | kBlend, gfx::kBlendZero | gfx::kBlendInvSrcColor << 16, alpha_ref_);
    if (o->vertex_count < 3 || !o->view || !o->buffer.buffer) continue;
    VornMatrix to_world;
    // The stage generates coordinates from camera-space positions, so the matrix first leads back
    // to the world, then through the caster's view and projection, and last through the bias.
    Transform().InvertRigid(view->view_matrix, to_world);
    const int tw = texture ? texture->width() : t->bitmap->width, th = texture ? texture->height() : t->bitmap->height;
    const VornMatrix m = Multiply(Multiply(Multiply(to_world, o->view->view_matrix), o->view->projection),
                                  ShadowBias(tw, th));
    SetStageCoordIndex(0, static_cast<int>(gfx::kTciCameraSpacePosition));
    device_->SetTextureStageState(0, gfx::kTssTextureTransformFlags, gfx::kTtffCount3 | gfx::kTtffProjected);
    SetTransform(kTextureTransform0, &m.m[0][0]);
    float saved[16];
    std::memcpy(saved, world_matrix_, sizeof(saved));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Receiver vertices are already in world space. The former world matrix was copied out first
    // and returns after the draw.
    SetTransform(kWorldTransform, identity);
    SetStream(&o->buffer);
    device_->DrawPrimitive(gfx::kPrimTriangleList, 0, o->vertex_count / 3);
    SetTransform(kWorldTransform, saved);
    // Projected coordinates are switched off after each object, so that later drawing gets its
    // ordinary texture coordinates again.
    device_->SetTextureStageState(0, gfx::kTssTextureTransformFlags, gfx::kTtffDisable);
    SetStageCoordIndex(0, 0);
  }
}
