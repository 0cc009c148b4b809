// Frame rendering: each active view decides which meshes are visible, brings
// their vertex data and lighting up to date and files their surfaces into the
// bins of their materials, which the device then draws.
#include "engine/device.h"
#include "engine/group.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/shadow.h"
#include "engine/view.h"

namespace {

// kMeshLitSetUp and kMeshUploaded mean the work is already done: File sets both, and a mesh
// lacking one has the matching state of its surfaces marked stale.
constexpr uint32_t kMeshLitSetUp = 0x20, kMeshNeverDrawn = 0x200000, kMeshUploaded = 0x1000000,
                   kMeshNotFiled = 0x2000000, kMeshRelight = 0x10000000, kMeshHalfVector = 0x100000;
constexpr uint32_t kViewAllGroups = 0x800;

// Control runs from the chain walkers through Draw, which sends a mesh with animation players to
// Deformed and one without to Ordinary; both end in File. Nothing is drawn here: the bins are only
// filled, and DrawBins must follow while the surfaces they point to still exist.
class FrameWalk {
 public:
  FrameWalk(VornScene* scene, VornView* view) : scene_(scene), view_(view) {}

  // A chain of instances: each with its children; a child whose groups fail
  // ends its later siblings too, a top-level instance only itself.
  void Walk(VornInstance* i) {
    for (; i; i = i->next_sibling) {
      if (!i->IsInVisGroups(view_)) return;
      Draw(i);
      if (i->first_child) Walk(i->first_child);
      // WalkTopLevel steps through top-level siblings itself. Without this return, a chain A, B, C
      // would be filed six times instead of three, since Walk(A) would also take B and C, and
      // Walk(B) would take C.
      if (!i->parent) return;
    }
  }

  // One instance with its children, whatever its place in a chain.
  void One(VornInstance* i) {
    // The group test is skipped for this instance alone; its children still go through Walk and
    // are tested there.
    Draw(i);
    if (i->first_child) Walk(i->first_child);
  }

  // Top-level instances of a chain (the loose list or a group's members).
  void WalkTopLevel(VornInstance* first) {
    for (VornInstance* i = first; i; i = i->next_sibling)
      if (!(i->flags & VornInstance::kHidden)) Walk(i);
  }

  // The cheap sphere test comes first, and the box test refines only an undecided result.
  // kViewAllGroups draws the members whatever the tests say.
  void Group(VornGroup* g) {
    g->CullSphere(view_);
    if (g->flags & VornGroup::kPartly) g->CullBox(view_);
    if ((g->flags & (VornGroup::kInside | VornGroup::kPartly)) || (view_->flags & kViewAllGroups))
      WalkTopLevel(g->members);
  }

 private:
  void Draw(VornInstance* i) {
    // Sampled before UpdateTransform runs, because the flag afterwards no longer tells whether the
    // cached mesh centres, corners and lighting belong to an older placement.
    const bool was_valid = (i->flags & VornInstance::kTransformValid) != 0;
    i->UpdateTransform(view_, nullptr);
    const bool changed = !was_valid;
    if (i->flags & VornInstance::kHiddenRender) return;
    for (VornMesh* m = i->meshes; m; m = m->next) {
      if (changed) m->flags &= ~(VornMesh::kWorldCentre | kMeshLitSetUp | VornMesh::kWorldCorners);
      if (m->flags & kMeshNeverDrawn) continue;
      if (m->players.empty()) Ordinary(i, m);
      else Deformed(i, m);
    }
  }

  // Must run before File, which sets kMeshLitSetUp and so ends the need for this work until Draw
  // clears the flag. Only the first surface decides whether the mesh chooses its own lights.
  void SetUpLights(VornInstance* i, VornMesh* m) {
    if (m->flags & (kMeshLitSetUp | kMeshNotFiled)) return;
    if (!m->surfaces.empty() && (m->surfaces[0].flags & VornSurface::kChosenLights))
      m->ChooseLights(scene_, i, i->world);
    if (m->flags & kMeshHalfVector) m->ComputeHalfVector(view_);
  }

  void Ordinary(VornInstance* i, VornMesh* m) {
    if (!i->TestMeshVisibility(view_, m)) return;
    if (i->flags & VornInstance::kMovable) {
      // Movable instances choose lights at run time, while fixed ones are reprocessed only when a
      // relight was requested, and the request is cleared once served.
      SetUpLights(i, m);
    } else if (m->flags & kMeshRelight) {
      for (VornSurface& s : m->surfaces) {
        s.device_flags |= VornSurface::kReprocess;
        s.Process(view_, 1);
      }
      m->flags &= ~kMeshRelight;
    }
    File(i, m);
  }

  void Deformed(VornInstance* i, VornMesh* m) {
    m->UpdateAnimations();
    i->UpdateTransform(view_, m);
    // Only a view without a parent deforms the vertices. A child view renders after its parent and
    // uses them as they stand.
    if (!view_->parent) m->UpdateDeformation();
    VornTransform& t = Transform();
    if (!(m->flags & VornMesh::kWorldCentre)) {
      // The centre of the first mesh in the chain serves all deformed meshes of the instance.
      t.TransformPoint(i->meshes ? i->meshes->centre : m->centre, m->world_centre, i->scaled_world);
      m->flags |= VornMesh::kWorldCentre;
    }
    m->TestVisibility(view_, m->world_centre, true);
    // Corners are transformed only for a mesh that crosses the view's edge, then kept until Draw
    // finds the transform invalid.
    if ((m->flags & VornMesh::kCrossing) && !(m->flags & VornMesh::kWorldCorners)) {
      for (int k = 0; k < 8; ++k) t.TransformPoint(m->corners[k], m->world_corners[k], i->scaled_world);
      m->flags |= VornMesh::kWorldCorners;
    }
    if (!(m->flags & (VornMesh::kInside | VornMesh::kCrossing))) return;
    SetUpLights(i, m);
    File(i, m);
  }

  void File(VornInstance* i, VornMesh* m) {
    if (m->flags & kMeshNotFiled) return;
    for (VornSurface& s : m->surfaces) {
      VornRenderBin* bin = scene_->BinFor(s.material);
      if (!bin) continue;
      // Bins grow, keeping the filing order.
      const VornBinEntry e{i, m, &s};
      // Slots left from earlier filing are reused before the vector grows. With 5 entries and
      // filled at 3, slot 3 is overwritten and filled becomes 4; with filled at 5, the entry is
      // appended.
      if (static_cast<size_t>(bin->filled) < bin->entries.size()) bin->entries[static_cast<size_t>(bin->filled)] = e;
      else bin->entries.push_back(e);
      ++bin->filled;
      if (!(m->flags & kMeshUploaded)) s.device_flags &= ~VornSurface::kPositionsUploaded;
      if (!(m->flags & kMeshLitSetUp)) s.device_flags &= ~VornSurface::kProcessed;
    }
    // Set only after the loop, so that each surface above still sees the mesh's old state.
    m->flags |= kMeshLitSetUp | kMeshUploaded;
  }

  VornScene* scene_;
  VornView* view_;
};

}  // namespace

// The order matters: the bins are emptied before the walk, and the frustum is updated before
// anything is tested against it. An inactive view draws nothing itself but still renders its
// child.
void VornView::Render(VornScene* s) {
  if (!s) return;
  if (flags & kActive) {
    s->ResetRenderBins();
    if (render_callback) render_callback(render_user);
    ApplyToDevice(4 | 2);
    gVornDevice.ApplyView(this);
    UpdateFrustum();
    FrameWalk walk(s, this);
    walk.WalkTopLevel(s->loose_head);
    // With single links, only the home group, which is not culled, and the groups it links to
    // directly are walked. If no home is found, all groups except storage ones are tried. With
    // neither group flag set, only loose instances are drawn.
    if (s->flags & VornScene::kGroupsSingleLinks) {
      VornGroup* home = s->FindGroupForView(this);
      if (home) {
        walk.WalkTopLevel(home->members);
        for (const GroupNameEntry& link : home->links)
          if (auto* g = static_cast<VornGroup*>(link.object)) walk.Group(g);
      } else {
        s->camera_group = nullptr;
        for (VornGroup* g = s->groups; g; g = g->next)
          if (!(g->flags & VornGroup::kStorage)) walk.Group(g);
      }
    } else if (s->flags & VornScene::kGroupsDynamic) {
      for (VornGroup* g = s->groups; g; g = g->next)
        if (!(g->flags & VornGroup::kStorage)) walk.Group(g);
    }
    gVornDevice.DrawBins(s, this);
    if (flags & kParticles) s->DrawParticleSystems(this);
  }
  if (first_child) {
    first_child->Render(s);
    // The child view has put its own state on the device, so this view's state is applied again.
    ApplyToDevice(4 | 2);
    gVornDevice.ApplyView(this);
  }
}

void VornScene::UpdateReflectionMappers() {
  for (VornReflectionMapper& m : reflection_mappers) {
    if (!m.view) continue;
    float x = 0, y = 0, z = 0, yaw = 0;
    if (m.follow) {
      float pitch = 0, roll = 0;
      m.follow->GetPosition(&x, &y, &z);
      m.follow->GetOrientation(&pitch, &yaw, &roll);
    }
    // The followed position is negated and lowered by a further 1.5, and the pitch is a quarter
    // turn in radians. An instance at (10, 2, 5) gives (-10, -3.5, -5); with nothing to follow,
    // the view sits at (0, -1.5, 0).
    m.view->SetPositionOrientation(-x, -y - 1.5f, -z, 1.5707964f, -yaw, 0.0f);
    if (reflectors.empty() || !m.view->render_target) continue;
    // The bins are shared with the scene's ordinary views, so each mapper must empty, fill and
    // draw them before the next user does.
    ResetRenderBins();
    m.view->ApplyToDevice(4 | 2);
    gVornDevice.ApplyView(m.view);
    m.view->UpdateFrustum();
    FrameWalk walk(this, m.view);
    for (VornInstance* i : reflectors)
      if (i && !(i->flags & VornInstance::kHidden)) walk.One(i);
    gVornDevice.DrawBins(this, m.view);
    gVornDevice.SetRenderTarget(nullptr, false);
  }
}

int VornScene::Render() {
  for (VornInstance* i : animated)
    if (i) i->AdvanceMaterialFrames();
  // Every view that draws a shadow this frame renders its texture anew.
  for (VornShadowObject* o : shadows)
    if (o) o->flags &= ~VornShadowObject::kRendered;
  // Runs before any view is drawn, so that all of them see the new lighting. kRelightOnce is
  // dropped here, while kRelightEveryFrame stays set for the next light change.
  if (flags & kLightsChanged) {
    RelightInstances();
    if (flags & (kRelightEveryFrame | kRelightOnce)) RelightAll(views);
    flags &= ~(kLightsChanged | kRelightOnce);
  }
  // If the caller has already opened a device scene, it is neither begun nor ended here. The
  // answer is kept because both decisions must agree.
  const bool bracket = gVornDevice.SceneBracket();
  if (!bracket) gVornDevice.BeginScene(false);
  // Reflections are drawn before the views, so that materials using them show this frame's image.
  if (!reflection_mappers.empty()) UpdateReflectionMappers();
  for (VornView* v = views; v; v = v->next) v->Render(this);
  if (!bracket) gVornDevice.EndScene(false);
  // Measured after drawing, so the material step it drives shows from the next rendering on.
  frame_time = static_cast<float>(VornEngine::GetLapTime(-1));
  if (matlib) matlib->StepAnimatedMaterials(frame_time);
  return 0;
}

int VornEngine::RenderAllScenes() {
  for (VornScene* s = engine_scenes::First(); s; s = s->next) s->Render();
  return 0;
}
