// The toolkit's scene operations, animated instances and instance geometry.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "common/path_parts.h"
#include "common/owned_string.h"
#include "common/trace.h"
#include "engine/animation.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mas.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "presentation/util.h"

namespace {

const char* OrEmpty(const char* s) { return s ? s : ""; }

// A null scene, a null name or a scene without a material library gives null, so callers need to
// test just the result.
VornMaterial* FindMaterial(VornScene* scene, const char* name) {
  if (!scene || !name || !scene->GetMaterialLib()) return nullptr;
  return scene->GetMaterialLib()->FindMaterial(name);
}

// The meshes of the finest level: meshes carry near and far distances only, so
// the finest are those with the smallest near distance.
template <typename F>
void ForFinestVertices(const VornInstance* instance, F&& visit) {
  if (!instance) return;
  float finest = FLT_MAX;
  for (VornMesh* m = instance->meshes; m; m = m->next) finest = std::min(finest, m->lod_near);
  for (VornMesh* m = instance->meshes; m; m = m->next) {
    // The exact float comparison holds because finest was copied from one of these same fields.
    // Near distances 0, 0 and 50 visit the first two meshes and skip the third.
    if (m->lod_near != finest) continue;
    const int n = m->GetVertexCount();
    for (int i = 0; i < n; ++i) {
      VornVertexRef v;
      int surface = 0;
      // A vertex that cannot be located ends this mesh alone; the outer loop still goes on to the
      // next one.
      if (m->LocateVertex(i, &v, &surface) != 0 || !v.valid()) break;
      visit(v.Position());
    }
  }
}
}  // namespace

VornScene* CurrentScene() { return gVidMan.trackScene; }
void SetCurrentScene(VornScene* scene) { gVidMan.trackScene = scene; }

int SetMaterialTexture(const char* material, const char* text) {
  VornMaterial* m = FindMaterial(gVidMan.trackScene, material);
  if (!m || !text) return 1;
  CopyField(m->name, text);
  return 0;
}

// Tries the three textures in order and stops at the first that loads, so tex2 and tex3 are
// fallbacks. Null or empty candidates are skipped. A stage outside 0 to 7, or no candidate that
// loads, falls through to the trace and returns 1; an unknown material returns 1 without a trace.
int SetMaterialTextures(const char* material, int stage, const char* tex1, const char* tex2, const char* tex3,
                        VornScene* scene) {
  if (!scene) scene = gVidMan.trackScene;
  VornMaterial* m = FindMaterial(scene, material);
  if (!m) return 1;
  if (stage >= 0 && stage < 8) {
    for (const char* candidate : {tex1, tex2, tex3}) {
      if (!candidate || !*candidate) continue;
      // The path is split because the texture is set by bare file name and its folder is offered
      // as a search path: "skins/body.dds" becomes folder "skins" and file "body.dds".
      std::string folder = FolderOf(candidate, kAnySeparator);
      if (!folder.empty()) folder.pop_back();  // without its last separator
      const std::string file = FileNamePart(candidate, kAnySeparator);
      // Only a folder this call added is removed again: one already in the
      // table belongs to someone else.
      bool added = false;
      if (!folder.empty()) {
        const int before = VornEngine::SearchPathCount();
        VornEngine::AddSearchPath(folder.c_str());
        added = VornEngine::SearchPathCount() > before;
      }
      // The stage is passed as a bit mask, so stage 3 becomes 8. The range check above keeps the
      // shift within 0 to 7.
      const bool loaded = m->SetStageTexture(1u << stage, file.c_str()) == 0;
      // The folder goes before the result is tested, so success and failure both leave the search
      // path table as this call found it.
      if (added) VornEngine::RemoveSearchPath(folder.c_str());
      if (loaded) return 0;
    }
  }
  SW_TRACE(1, "Unable to adjust texture for material: %s, tex1=%s, tex2=%s, tex3=%s", OrEmpty(material),
           OrEmpty(tex1), OrEmpty(tex2), OrEmpty(tex3));
  return 1;
}

int ShowInstance(const char* instance, bool visible) {
  if (!gVidMan.trackScene || !instance) return 1;
  VornInstance* i = gVidMan.trackScene->FindInstance(instance, nullptr);
  if (!i) return 1;
  const int v = visible ? 1 : 0;
  i->SetVisibility(v, v, v, v);
  return 0;
}

// Returns false for a null view, a point beyond range or one not in front of the eye, and then
// leaves the outputs untouched. A range of 0 or less switches the distance limit off, and each
// output pointer may be null.
bool ProjectToScreen(const VornView* view, const VornVec3& point, float range, float* sx, float* sy,
                     float* distance) {
  if (!view) return false;
  const float dx = point.x - view->position.x, dy = point.y - view->position.y, dz = point.z - view->position.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (range > 0 && d > range) return false;
  VornVec3 p;
  Transform().TransformPoint(point, p, view->view_matrix);
  // The view-space depth is tested before projecting, since a point at or behind the eye plane has
  // no meaningful screen position.
  if (p.z <= 0) return false;
  int x = 0, y = 0;
  view->ProjectPoint(point, &x, &y);
  if (sx) *sx = static_cast<float>(x);
  // Flips the vertical axis so that sy counts up from the bottom: with a viewport 1080 high, a
  // projected y of 100 gives 980.
  if (sy) *sy = static_cast<float>(view->vp_height - y);
  if (distance) *distance = d;
  return true;
}

// ---- Animated instances ----

int LoadAnimationFile(VornScene* scene, const char* file, uint32_t flags, void** out) {
  if (out) *out = nullptr;
  if (!scene) {
    VornEngine::SetLastEngineError(-1, "Animation %s: no scene", OrEmpty(file));
    return -1;
  }
  VornAnimation* a = nullptr;
  const int result = scene->LoadAnimation(&a, file, flags);
  // The pointer is handed out whatever the result, so callers must go by the return value and not
  // by the pointer.
  if (out) *out = a;
  return result == -2 ? 0 : result;  // shared by name is success
}

int AnimatedInstance::Load(const char* instance, const char* mesh_file, const char* animation_file,
                           const char* archive) {
  // A missing name counts as nothing to load and returns 0. This happens before the handles are
  // cleared, so an instance loaded earlier stays in place, and 0 alone does not prove that one is
  // held.
  if (!instance || !*instance || !mesh_file || !*mesh_file || !animation_file || !*animation_file) return 0;
  VornMasFile* mas = nullptr;
  // An archive that will not open does not stop the load. The pointer is put back to null so that
  // the close at the end is skipped.
  if (archive && *archive && VornEngine::OpenMasArchive(&mas, archive) != 0) mas = nullptr;
  int result = 1;
  VornScene* scene = gVidMan.trackScene;
  VornInstance* made = nullptr;
  void* animation = nullptr;
  // The handles are dropped before anything can fail, so after a failed load Update returns at
  // once and Stop finds no instance to touch.
  instance_ = nullptr;
  player_ = nullptr;
  started_ = false;
  if (scene) {
    if (scene->CreateInstance(&made, instance, mesh_file, 16) != 0) {
      SW_TRACE(1, "Error loading animated instance %s: %s", instance, VornEngine::LastErrorText());
    } else {
      scene->AddInstance(made);
      if (scene->Prepare() != 0) {
        SW_TRACE(1, "Error loading animated instance, could not find associated texture map(s).");
      } else if (LoadAnimationFile(scene, animation_file, 1, &animation) != 0) {
        SW_TRACE(1, "Error loading animation file %s: %s", animation_file, VornEngine::LastErrorText());
      } else {
        // A mesh that refuses the animation is traced but does not fail the load; what decides is
        // whether the first mesh yields a player below.
        for (VornMesh* m = made->meshes; m; m = m->next)
          if (m->AttachAnimation(static_cast<VornAnimation*>(animation)) != 0)
            SW_TRACE(1, "Error registering animation %s: %s", animation_file, VornEngine::LastErrorText());
        // The player is found by the file's name without folder and extension.
        const std::string base = UpperCopy(StemName(animation_file, kAnySeparator).c_str());
        VornAnimPlayer* player = made->meshes ? made->meshes->FindAnimation(base.c_str()) : nullptr;
        if (!player) {
          SW_TRACE(1, "Error obtaining mesh animation for animated instance: %s", instance);
        } else {
          instance_ = made;
          player_ = player;
          // Update and Stop look up the player of each mesh by this name, so it has to be the same
          // upper-case stem that found the first one: "anims/flag.anm" gives "FLAG".
          name_ = base;
          result = 0;
        }
      }
    }
  }
  if (mas) VornEngine::CloseMasArchive(mas);
  // On failure only our handles go: the scene owns the instance it was given.
  return result;
}

// The first call after Load or Stop starts the players and returns without advancing them; later
// calls advance those still playing. The instance is shown at the top and hidden again at the end
// once no mesh plays, so a finished animation stays hidden between calls.
void AnimatedInstance::Update() {
  if (!instance_) return;
  instance_->Show();
  if (!player_) return;
  if (!started_) {
    for (VornMesh* m = instance_->meshes; m; m = m->next)
      if (VornAnimPlayer* p = m->FindAnimation(name_.c_str())) p->Play();
    started_ = true;
    return;
  }
  bool playing = false;
  for (VornMesh* m = instance_->meshes; m; m = m->next)
    if (VornAnimPlayer* p = m->FindAnimation(name_.c_str()); p && p->IsPlaying()) {
      p->Update(m);
      // Asked again after the update, because that update may have been the one that ended the
      // animation.
      playing = playing || p->IsPlaying();
    }
  if (!playing) instance_->Hide();
}

void AnimatedInstance::Stop() {
  if (instance_) {
    instance_->Hide();
    for (VornMesh* m = instance_->meshes; m; m = m->next)
      if (VornAnimPlayer* p = m->FindAnimation(name_.c_str())) {
        // Stopping and rewinding go with clearing started_ below: the next Update then calls Play
        // again, from the beginning.
        p->Stop();
        p->Rewind();
      }
  }
  started_ = false;
}

void AnimatedInstance::SetPose(const VornVec3& position, const VornVec3& orientation) {
  if (!instance_) return;
  instance_->SetPositionOrientation(position.x, position.y, position.z, orientation.x, orientation.y,
                                    orientation.z);
}

// ---- Geometry ----

void GetInstanceBounds(const VornInstance* instance, VornVec3* min, VornVec3* max) {
  // The bounds start inverted so that the first vertex replaces both. Without a vertex they are
  // returned that way, which GrowBoundsByInstance recognises by lo.x being above hi.x.
  VornVec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  ForFinestVertices(instance, [&](const VornVec3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  });
  if (min) *min = lo;
  if (max) *max = hi;
}

void GrowBoundsByInstance(const VornInstance* instance, VornVec3* min, VornVec3* max) {
  if (!instance || !min || !max) return;
  VornVec3 lo, hi;
  GetInstanceBounds(instance, &lo, &hi);
  if (lo.x > hi.x) return;  // no vertex
  // The vertices are relative to the instance, so its position is added before comparing: a local
  // x range of -1 to 1 at position 10 covers 9 to 11.
  const VornVec3& p = instance->position;
  *min = {std::min(min->x, lo.x + p.x), std::min(min->y, lo.y + p.y), std::min(min->z, lo.z + p.z)};
  *max = {std::max(max->x, hi.x + p.x), std::max(max->y, hi.y + p.y), std::max(max->z, hi.z + p.z)};
}

// Picks the vertex with the greatest dot product; on a tie the first one met stays. The direction
// need not have unit length, since scaling it scales the dot products alike: along (0, 0, 2),
// heights 1 and 3 score 2 and 6.
VornVec3 GetInstanceSupportPoint(const VornInstance* instance, const VornVec3& direction) {
  VornVec3 best;
  float best_dot = 0.0f;
  ForFinestVertices(instance, [&](const VornVec3& p) {
    const float d = p.x * direction.x + p.y * direction.y + p.z * direction.z;
    if (d > best_dot) {
      best_dot = d;
      best = p;
    }
  });
  return best;
}

// The points come in mesh order, then vertex order, with no merging: a position shared by two
// vertices appears twice.
std::vector<VornVec3> GetInstanceVertices(const VornInstance* instance) {
  std::vector<VornVec3> out;
  ForFinestVertices(instance, [&](const VornVec3& p) { out.push_back(p); });
  return out;
}

// Measured from the instance's own origin, not from the centre of its bounds, and left squared: a
// vertex at (3, 4, 0) gives 25. No vertices give 0.
float GetInstanceRadiusSquared(const VornInstance* instance) {
  float r = 0.0f;
  ForFinestVertices(instance, [&](const VornVec3& p) { r = std::max(r, p.x * p.x + p.y * p.y + p.z * p.z); });
  return r;
}

// Both edges start at b, so the corner order sets the side: a (1,0,0), b (0,0,0), c (0,1,0) gives
// (0,0,1), and swapping a and c turns it round. A degenerate triangle returns -1 with the unscaled
// product in normal.
int TriangleNormal(const VornVec3& a, const VornVec3& b, const VornVec3& c, VornVec3* normal) {
  const VornVec3 u{a.x - b.x, a.y - b.y, a.z - b.z};
  const VornVec3 v{c.x - b.x, c.y - b.y, c.z - b.z};
  // u x v, written out: the engine's cross product takes its operands the other way round.
  const VornVec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(len > 0.0f)) {  // NaN corners are degenerate too
    if (normal) *normal = n;
    return -1;
  }
  if (normal) *normal = {n.x / len, n.y / len, n.z / len};
  return 0;
}
