// A camera view of a scene: position and orientation, field of view, viewport,
// clip distances, clear colour, and the culling planes that meshes, instances
// and groups test against.
#pragma once
#include <cstdint>

#include "engine/engine.h"
#include "engine/maths.h"

class VornScene;
class VornBitmap;

// Called before a view is drawn, with the word given with it.
using VornRenderCallback = void (*)(intptr_t user);

struct VornPlane {
  VornVec3 normal;
  float distance = 0.0f;
};

class VornView : public VornObject {
 public:
  static constexpr int kMaxPlanes = 6;
  static constexpr uint32_t kClear = 0x2;
  static constexpr uint32_t kActive = 0x8;
  static constexpr uint32_t kMirror = 0x10;
  static constexpr uint32_t kParticles = 0x20;
  static constexpr uint32_t kFovModeBits = 0x3C5;

  VornView();
  ~VornView() override;
  void SetDefaults(const char* name);

  void SetActive(bool on) { flags = on ? (flags | kActive) : (flags & ~kActive); }
  bool IsActive() const { return (flags & kActive) != 0; }
  void SetDrawParticles(bool on) { flags = on ? (flags | kParticles) : (flags & ~kParticles); }
  void SetMirror(bool on);
  void SetPositionOrientation(float x, float y, float z, float pitch, float yaw, float roll);
  // Translation: the negated camera position.
  void SetPosition(float x, float y, float z);
  void SetOrientation(float pitch, float yaw, float roll);
  void LookAt(float x, float y, float z);
  void GetPosition(float* x, float* y, float* z) const;
  void GetAngles(float* pitch, float* yaw, float* roll) const;
  void SetFieldOfView(float h, float v, uint32_t mode);
  void GetFieldOfView(float* h, float* v) const;
  void SetFovMode(uint32_t mode) { flags = (flags & ~kFovModeBits) | (mode & kFovModeBits); }
  uint32_t GetFovMode() const { return flags & kFovModeBits; }
  void SetViewport(float x, float y, float w, float h, bool absolute);
  void GetViewport(int* left, int* top, int* width, int* height) const;
  void SetClipPlanes(float near_d, float far_d);
  void GetClipPlanes(float* near_d, float* far_d) const;
  void SetClearColour(int r, int g, int b) {
    clear_colour = static_cast<uint32_t>(r) * 65536u + static_cast<uint32_t>(g) * 256u + static_cast<uint32_t>(b);
  }
  void SetDetailScale(float s) {
    if (s > 0) detail_scale = s;
  }
  void SetRenderTarget(VornBitmap* bitmap);
  void GetViewMatrix(VornMatrix& out) const { out = view_matrix; }
  void ProjectPoint(const VornVec3& w, int* x, int* y) const;
  void ApplyToDevice(uint32_t what);
  void UpdateFrustum();
  void AddChild(VornView* child);
  void SetRenderCallback(VornRenderCallback callback, intptr_t user) {
    render_callback = callback;
    render_user = user;
  }
  // Draws the scene through this view when it is active, then its child view.
  void Render(VornScene* scene);

  VornScene* scene = nullptr;
  float near_clip = 1.0f;
  float far_clip = 1000.0f;
  float scale_x = 0, scale_y = 0;
  float centre_xf = 0, centre_yf = 0;
  float tan_h = 0, tan_v = 0;
  VornVec3 translation;
  VornVec3 angles;  // pitch, yaw, roll
  VornVec3 pivot_offset;
  int vp_width = 0, vp_height = 0, vp_centre_x = 0, vp_centre_y = 0, vp_top = 0, vp_left = 0;
  float fov_h = 1.5708897f, fov_v = 1.3090748f;
  float aspect = 1.0f;
  float far_radius = 0.0f;
  uint32_t clear_colour = 0x484848;
  uint32_t flags = 0x22;
  uint32_t group_mask = 0xFFFFFFFFu;
  float detail_scale = 1.0f;
  char name[16] = {};
  VornPlane view_planes[kMaxPlanes];
  VornPlane planes[kMaxPlanes];  // world space
  VornMatrix view_matrix = VornMatrix::Identity();
  VornMatrix inverse_view = VornMatrix::Identity();
  VornMatrix projection;
  VornBitmap* render_target = nullptr;
  VornBitmap* background = nullptr;  // owned (BGMAP)
  VornView* parent = nullptr;
  VornView* first_child = nullptr;
  VornView* prev = nullptr;
  VornView* next = nullptr;
  VornVec3 position;  // camera position in the world: the negated translation
  VornRenderCallback render_callback = nullptr;
  intptr_t render_user = 0;

 private:
  void Recompute();
};
