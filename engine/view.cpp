/*
 * Keeps a camera's rotation, translation, field of view and viewport, and derives from them the
 * view matrix, the pixel scales and the six culling planes. Orientation changes end in
 * SetPosition, which rebuilds the matrix's translation row, and both it and SetFieldOfView finish
 * with UpdateFrustum, so the world planes follow each change. SetViewport refreshes the pixel
 * scales and the aspect but not the angles, so a field of view that depends on the aspect has to
 * be set after it. The device sees none of this until ApplyToDevice is called.
 */
#include "engine/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/owned_string.h"
#include "engine/bitmap.h"
#include "engine/chain.h"
#include "engine/device.h"
#include "engine/scene.h"

namespace {
// Float to whole pixels without an out-of-range conversion (NaN gives 0).
int ToInt(float v) {
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2^31; the next one up no longer fits an int.
  if (v >= 2147483520.0f) return 2147483520;
  if (v <= -2147483520.0f) return -2147483520;
  return static_cast<int>(v);
}
int ScreenW() { return gVornDevice.ScreenWidth(); }
int ScreenH() { return gVornDevice.ScreenHeight(); }
}  // namespace

VornView::VornView() { SetDefaults(""); }
VornView::~VornView() {
  // Only the background belongs to the view; the render target and child views are left alone.
  if (background) {
    background->Free();
    delete background;
  }
}

void VornView::SetDefaults(const char* n) {
  near_clip = 1.0f;
  far_clip = 1000.0f;
  translation = {};
  angles = {};
  fov_h = 1.5708897f;
  fov_v = 1.3090748f;
  aspect = 1.0f;
  clear_colour = 0x484848;
  flags = 0x22;
  group_mask = 0xFFFFFFFFu;
  detail_scale = 1.0f;
  CopyBounded(name, n ? n : "", sizeof(name) - 1);
  view_matrix = VornMatrix::Identity();
  // Comes last because it builds the planes from the clip distances, translation and matrix set
  // above. Mode 64 takes both angles as given.
  SetFieldOfView(fov_h, fov_v, 64);
}

void VornView::SetMirror(bool on) {
  flags = on ? (flags | kMirror) : (flags & ~kMirror);
  // Rebuilt from the width rather than negated in place, so setting the same state twice does not
  // flip the sign back. The device projection takes up the flag at the next ApplyToDevice with bit
  // 4.
  scale_x = (vp_width / 2.0f) / (tan_h != 0 ? tan_h : 1.0f);
  if (on) scale_x = -scale_x;
}

void VornView::SetOrientation(float a, float b, float c) {
  // fmod keeps the sign, so angles stay between minus and plus one full turn: 7.0 becomes about
  // 0.717.
  angles = {static_cast<float>(std::fmod(a, 6.2831855f)), static_cast<float>(std::fmod(b, 6.2831855f)),
            static_cast<float>(std::fmod(c, 6.2831855f))};
  const float sA = std::sin(angles.x), cA = std::cos(angles.x);
  const float sB = std::sin(angles.y), cB = std::cos(angles.y);
  const float sC = std::sin(angles.z), cC = std::cos(angles.z);
  VornMatrix& m = view_matrix;
  m.m[0][0] = cC * cB - sA * sB * sC;
  m.m[0][1] = sA * sB * cC + sC * cB;
  m.m[0][2] = -cA * sB;
  m.m[0][3] = 0;
  m.m[1][0] = -cA * sC;
  m.m[1][1] = cA * cC;
  m.m[1][2] = sA;
  m.m[1][3] = 0;
  m.m[2][0] = sB * cC + sA * sC * cB;
  m.m[2][1] = sB * sC - sA * cC * cB;
  m.m[2][2] = cA * cB;
  m.m[2][3] = 0;
  // The translation row depends on the rotation, so it must be recomputed after the nine terms
  // above.
  SetPosition(translation.x, translation.y, translation.z);
}

void VornView::SetPosition(float x, float y, float z) {
  translation = {x, y, z};
  position = {-x, -y, -z};
  VornMatrix& m = view_matrix;
  // Multiplying the translation by the rotation puts the camera at the view-space origin. With no
  // rotation and translation (0, 0, -10), the camera is at z = 10 and a world point at z = 15 gets
  // depth 5.
  for (int j = 0; j < 3; ++j) m.m[3][j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j];
  m.m[3][3] = 1.0f;
  UpdateFrustum();
}

void VornView::SetPositionOrientation(float x, float y, float z, float pitch, float yaw, float roll) {
  // Stored first because SetOrientation ends by applying the stored translation.
  translation = {x, y, z};
  SetOrientation(pitch, yaw, roll);
}

void VornView::LookAt(float x, float y, float z) {
  // Target and translation are both negated positions, so d is the world
  // direction from the target to the camera; the angles below turn the view's
  // forward axis (+z) onto -d, towards the target.
  VornVec3 d{x - translation.x, y - translation.y, z - translation.z};
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // A target at the camera gives no direction; the view stays as it was and the division below is
  // avoided.
  if (len == 0.0f) return;
  d = {d.x / len, d.y / len, d.z / len};
  // Rounding can push d.y just past 1, where asin would return NaN.
  const float p = std::asin(std::clamp(d.y, -1.0f, 1.0f));
  // With the camera at the origin and a target at world z = 10, the argument is z = -10, d is (0,
  // 0, -1), atan2 gives -pi/2 and the yaw comes out 0.
  const float g = std::atan2(d.z, d.x) + 1.5707964f;
  SetPositionOrientation(translation.x - pivot_offset.x, translation.y - pivot_offset.y,
                         translation.z - pivot_offset.z, -p, g, -angles.z);
}

void VornView::GetPosition(float* x, float* y, float* z) const {
  if (x) *x = translation.x;
  if (y) *y = translation.y;
  if (z) *z = translation.z;
}

void VornView::GetAngles(float* p, float* y, float* r) const {
  if (p) *p = angles.x;
  if (y) *y = angles.y;
  if (r) *r = angles.z;
}

void VornView::SetFieldOfView(float h, float v, uint32_t mode) {
  // Mode 0 falls back on the bits kept in flags; a mode passed in is used for this call only and
  // not stored.
  if (mode == 0) mode = flags & kFovModeBits;
  const float W = static_cast<float>(std::max(1, ScreenW())), H = static_cast<float>(std::max(1, ScreenH()));
  const float A = aspect;
  // Bit 0x100 reverses the direction: the horizontal angle is then derived from the vertical one.
  const bool derive = !(mode & 0x100);
  switch (mode & 0xC5) {
    case 1:
      if (derive) {
        if (mode & 0x200) v = h / A;
      } else {
        h = (H / W) * (A * v);
      }
      break;
    case 4:
      if (derive) v = h * (A * (H / W));
      else h = v / ((H / W) / A);
      break;
    // Both angles are kept exactly as passed.
    case 64:
    case 128: break;
    // Also reached when none of the selecting bits, or more than one, is set. An h of 1.5 gives v
    // of about 1.206.
    default:
      if (derive) v = h * 0.8038585f;
      else h = v * 1.244f / ((H / W) / A);
      break;
  }
  fov_h = h;
  fov_v = v;
  tan_h = std::tan(h / 2);
  tan_v = std::tan(v / 2);
  Recompute();
  const float ch = std::cos(h / 2), sh = std::sin(h / 2), cv = std::cos(v / 2), sv = std::sin(v / 2);
  // The side planes pass through the eye, hence distance 0, and their normals point inward: at a
  // 90 degree width, the point x = 1, z = 2 gives about +0.707 against the first plane.
  view_planes[0] = {{-ch, 0, sh}, 0};
  view_planes[1] = {{ch, 0, sh}, 0};
  view_planes[2] = {{0, cv, sv}, 0};
  view_planes[3] = {{0, -cv, sv}, 0};
  view_planes[4] = {{0, 0, 1}, near_clip};
  view_planes[5] = {{0, 0, -1}, -far_clip};
  // Distance from the view axis to a corner of the far plane: far 1000 with both tangents 1 gives
  // about 1414.
  far_radius = far_clip * std::sqrt(tan_v * tan_v + tan_h * tan_h);
  UpdateFrustum();
}

void VornView::GetFieldOfView(float* h, float* v) const {
  if (h) *h = fov_h;
  if (v) *v = fov_v;
}

void VornView::Recompute() {
  // Pixels per unit of x/z: a width of 800 with tangent 1 gives 400. A zero tangent is replaced by
  // 1 to avoid dividing by zero.
  scale_x = (vp_width / 2.0f) / (tan_h != 0 ? tan_h : 1.0f);
  scale_y = (vp_height / 2.0f) / (tan_v != 0 ? tan_v : 1.0f);
  if (flags & kMirror) scale_x = -scale_x;
}

void VornView::SetViewport(float x, float y, float w, float h, bool absolute) {
  const int W = ScreenW(), H = ScreenH();
  if (absolute) {
    vp_width = std::max(0, ToInt(w));
    vp_height = std::max(0, ToInt(h));
  } else {
    // In relative mode a value up to 1 is a fraction of the screen, so 0.5 of 800 is 400 and 1.0
    // is the full width, not one pixel. Sizes are limited to the screen here, but not in absolute
    // mode.
    if (w <= 1.0f) w *= static_cast<float>(W);
    if (h <= 1.0f) h *= static_cast<float>(H);
    vp_width = std::clamp(ToInt(w), 0, std::max(W, 0));
    vp_height = std::clamp(ToInt(h), 0, std::max(H, 0));
    if (x <= 1.0f) x *= static_cast<float>(W);
    if (y <= 1.0f) y *= static_cast<float>(H);
  }
  vp_left = ToInt(x);
  vp_top = ToInt(y);
  // Added in 64 bits because ToInt can return values near the int limits, where the sum would
  // overflow.
  vp_centre_x = static_cast<int>(std::clamp<long long>(static_cast<long long>(vp_left) + vp_width / 2, INT32_MIN, INT32_MAX));
  vp_centre_y = static_cast<int>(std::clamp<long long>(static_cast<long long>(vp_top) + vp_height / 2, INT32_MIN, INT32_MAX));
  centre_xf = static_cast<float>(vp_centre_x);
  centre_yf = static_cast<float>(vp_centre_y);
  Recompute();
  aspect = vp_height ? static_cast<float>(vp_width) / static_cast<float>(vp_height) : 1.0f;
}

void VornView::GetViewport(int* left, int* top, int* width, int* height) const {
  if (left) *left = vp_left;
  if (top) *top = vp_top;
  if (width) *width = vp_width;
  if (height) *height = vp_height;
}

void VornView::SetClipPlanes(float near_d, float far_d) {
  near_clip = near_d;
  far_clip = far_d;
  // Rebuilds the near and far planes and far_radius. Without stored mode bits 64 is passed, since
  // 0 would end in the default case and change the vertical angle.
  SetFieldOfView(fov_h, fov_v, flags & kFovModeBits ? flags & kFovModeBits : 64);
}

void VornView::GetClipPlanes(float* near_d, float* far_d) const {
  if (near_d) *near_d = near_clip;
  if (far_d) *far_d = far_clip;
}

void VornView::SetRenderTarget(VornBitmap* bitmap) {
  if (!bitmap) return;
  render_target = bitmap;
  // The stored viewport is already in pixels; relative mode would read a size of 1 as the whole
  // screen.
  SetViewport(static_cast<float>(vp_left), static_cast<float>(vp_top), static_cast<float>(vp_width),
              static_cast<float>(vp_height), true);
}

void VornView::UpdateFrustum() {
  const VornMatrix& m = view_matrix;
  // The transpose of the view rotation takes view-space normals to world space.
  auto to_world = [&m](const VornVec3& n) {
    return VornVec3{m.m[0][0] * n.x + m.m[0][1] * n.y + m.m[0][2] * n.z,
                    m.m[1][0] * n.x + m.m[1][1] * n.y + m.m[1][2] * n.z,
                    m.m[2][0] * n.x + m.m[2][1] * n.y + m.m[2][2] * n.z};
  };
  const VornVec3 t = translation;
  for (int i = 0; i < kMaxPlanes; ++i) {
    const VornVec3 n = to_world(view_planes[i].normal);
    planes[i].normal = n;
    if (i < 4) {
      // The translation is the negated camera position, so normal · point + distance is 0 at the
      // camera itself.
      planes[i].distance = n.x * t.x + n.y * t.y + n.z * t.z;
    } else {
      // Moves the plane along the view axis. For far 1000, no rotation and no translation, the
      // normal (0, 0, -1) and offset (0, 0, -1000) give distance 1000, so the sum reaches 0 at z =
      // 1000.
      const VornVec3 off = to_world(VornVec3{0, 0, view_planes[i].distance});
      planes[i].distance = n.x * (t.x + off.x) + n.y * (t.y + off.y) + n.z * (t.z + off.z);
    }
  }
}

void VornView::ProjectPoint(const VornVec3& w, int* x, int* y) const {
  VornVec3 p;
  Transform().TransformPoint(w, p, view_matrix);
  // At zero depth the outputs are not written, so callers need to set them beforehand.
  if (p.z == 0) return;
  const int sx = ToInt(p.x * scale_x / p.z + centre_xf);
  const int sy = ToInt(p.y * scale_y / p.z + centre_yf);
  // A point outside the viewport lands on its edge, so the result alone does not tell whether the
  // point was inside.
  if (x) *x = std::clamp(sx, vp_left, vp_left + vp_width);
  if (y) *y = std::clamp(sy, vp_top, vp_top + vp_height);
}

void VornView::ApplyToDevice(uint32_t what) {
  inverse_view = VornMatrix::Identity();
  // Refreshed on every call, whichever bits of `what` are set.
  Transform().InvertRigid(view_matrix, inverse_view);
  if (what & 4) {
    projection = VornMatrix{};
    const double n = near_clip, f = far_clip;
    projection.m[0][0] = static_cast<float>(1.0 / std::tan(static_cast<double>(fov_h) / 2) * ((flags & kMirror) ? -1 : 1));
    projection.m[1][1] = static_cast<float>(1.0 / std::tan(static_cast<double>(fov_v) / 2));
    // Maps depth near to 0 and far to 1 after the divide by z. With 1 and 1000 both terms are
    // about 1.001 in size: z = 1 gives 0 and z = 1000 gives 1000 / 1000. The two distances must
    // differ.
    projection.m[2][2] = static_cast<float>(f / (f - n));
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = static_cast<float>(-n * f / (f - n));
    gVornDevice.SetTransform(VornDevice::kProjectionTransform, &projection.m[0][0]);
  }
  if (what & 2) gVornDevice.SetTransform(VornDevice::kViewTransform, &view_matrix.m[0][0]);
}

void VornView::AddChild(VornView* child) {
  if (!child || child == this) return;
  // Out of its current list: the scene's top-level views or its parent's children.
  if (child->parent && child->parent->first_child == child) child->parent->first_child = child->next;
  // The list heads are moved on while child->next is still valid; the links are cleared only after
  // the neighbours have been joined.
  if (!child->parent && child->scene && child->scene->views == child) child->scene->views = child->next;
  if (child->prev) child->prev->next = child->next;
  if (child->next) child->next->prev = child->prev;
  child->prev = child->next = nullptr;
  child->parent = this;
  AppendToChain(first_child, child);
}
