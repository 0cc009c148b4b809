// Shadow objects: a casting instance's view far away along the sun, which
// renders the caster flat into a shadow texture, and the receiver triangles
// near it, lifted along their normals into a vertex buffer on which the device
// lays that texture.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/device.h"
#include "engine/maths.h"
#include "engine/timer.h"

class VornInstance;
class VornMesh;
class VornScene;
class VornTexture;
class VornView;

// One taken receiver triangle: the mesh and the triangle's index in it.
struct VornShadowReceiver {
  const VornMesh* mesh = nullptr;
  int triangle = 0;
};

class VornShadowObject {
 public:
  static constexpr uint32_t kCreated = 0x1;
  static constexpr uint32_t kEnabled = 0x2;
  static constexpr uint32_t kChild = 0x4;     // draws into its parent's texture
  static constexpr uint32_t kRendered = 0x8;  // rendered and not yet drawn
  static constexpr float kPeriod = 0.05f;
  static constexpr int kVertices = 1152;
  static constexpr int kVertexBytes = 16;
  static constexpr uint32_t kVertexFormat = 66;  // position and diffuse colour
  static constexpr uint32_t kBufferFlags = 34;
  static constexpr int kListRoom = 384;
  // The caster stands this far from its view, against the light.
  static constexpr float kDistance = 10000.0f;
  static constexpr float kLift = 0.05f;

  VornShadowObject();
  ~VornShadowObject();
  VornShadowObject(const VornShadowObject&) = delete;
  VornShadowObject& operator=(const VornShadowObject&) = delete;

  void Construct(VornMesh* caster, int number);
  // 0, or -1 when a vertex buffer cannot be made (which ends the call).
  int Create(VornScene* scene, bool siblings);
  int CreateVertexBuffer();
  void ReleaseVertexBuffer();
  void Free();
  void Enable() { flags |= kEnabled; }
  void Disable() { flags &= ~kEnabled; }
  void AttachChild(VornShadowObject* object);
  void Detach(VornShadowObject* object);
  void GetCasterCentre(float* x, float* y, float* z);
  int RenderTexture(bool siblings);
  void UpdateReceivers();

  // The shadow texture this object renders into, or null: the scene's first on
  // an adapter without the scene-bracket flag, else its own number's (a child
  // takes its parent's).
  VornTexture* Texture() const;
  // Whose texture a child draws into: the top of its chain.
  const VornShadowObject* Top() const;
  VornInstance* Caster() const;
  bool UsableCaster() const;  // a radius that is positive and finite
  // The direction shadows fall along: the scene's first directional light,
  // or straight down without one.
  VornVec3 LightDirection() const;

  float period = kPeriod;
  int vertex_count = 0;
  VornVertexBuffer buffer;
  std::unique_ptr<VornView> view;
  int record = -1;  // the shadow-texture record in use
  VornMesh* mesh = nullptr;
  std::unique_ptr<VornTimer> timer;
  std::vector<VornShadowReceiver> receivers;  // room for kListRoom once created
  uint32_t flags = kEnabled;
  int number = 0;
  VornScene* scene = nullptr;
  VornShadowObject* parent = nullptr;
  VornShadowObject* first_child = nullptr;
  VornShadowObject* prev = nullptr;
  VornShadowObject* next = nullptr;

 private:
  void SetUpView();
  void Unlink();
};

// The lowest number no top-level object of the scene holds.
int LowestFreeShadowNumber(const VornScene* scene);
