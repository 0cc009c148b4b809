#include <cmath>

#include "engine/view.h"
#include "tests/engine/mesh_fixture.h"

using Instances = MeshTest;

namespace {
VornInstance* Make(VornScene* scene, const char* name) {
  auto* i = new VornInstance();
  i->SetName(name);
  scene->AppendLoose(i);
  return i;
}
}  // namespace

TEST_F(Instances, TransformsAreLazyAndFollowParents) {
  VornInstance* parent = Make(scene_.get(), "PARENT");
  VornInstance* child = Make(scene_.get(), "CHILD");
  parent->AttachTo(child, false);
  parent->SetOrientation(static_cast<float>(M_PI / 2), 0, 0);
  parent->UpdateTransform(nullptr, nullptr);
  EXPECT_NEAR(parent->world.m[2][0], 0.0f, 1e-6);
  EXPECT_NEAR(parent->world.m[2][1], -1.0f, 1e-6);  // forward points down
  EXPECT_TRUE(parent->flags & VornInstance::kTransformValid);
  parent->SetOrientation(0, 0, 0);
  child->SetPosition(1, 0, 0);
  child->UpdateTransform(nullptr, nullptr);
  EXPECT_EQ(child->world.m[3][0], 1.0f);
  // A valid transform is not rebuilt: changing the matrix by hand sticks until
  // a setter dirties it.
  child->world.m[3][0] = 99.0f;
  child->UpdateTransform(nullptr, nullptr);
  EXPECT_EQ(child->world.m[3][0], 99.0f);
  parent->SetPosition(10, 0, 0);  // dirties the whole subtree
  EXPECT_FALSE(child->flags & VornInstance::kTransformValid);
  child->UpdateTransform(nullptr, nullptr);
  EXPECT_EQ(child->world.m[3][0], 11.0f);
  EXPECT_EQ(child->inverse_world.m[3][0], -11.0f);

  // Scaled: rotation rows times the scale; with a parent, times its world.
  child->SetScale(2, 3, 4);
  child->UpdateTransform(nullptr, nullptr);
  EXPECT_EQ(child->scaled_world.m[0][0], 2.0f);
  EXPECT_EQ(child->scaled_world.m[1][1], 3.0f);
  EXPECT_EQ(child->scaled_world.m[3][0], 11.0f);
  EXPECT_EQ(child->world.m[0][0], 1.0f);  // the world matrix stays unscaled
  // A supplied local matrix with a pivot: scaled local times the pivot placement.
  VornInstance* owned = Make(scene_.get(), "OWNED");
  owned->flags |= VornInstance::kSuppliedMatrix;
  owned->local = VornMatrix::Identity();
  owned->SetPivot(0, 5, 0, 0, 0, 0);
  owned->SetScale(2, 2, 2);
  owned->UpdateTransform(nullptr, nullptr);
  EXPECT_EQ(owned->scaled_world.m[3][1], 5.0f);
  EXPECT_EQ(owned->scaled_world.m[0][0], 2.0f);

  // A billboard faces the view about the vertical axis at every update.
  VornInstance* sign = Make(scene_.get(), "SIGN");
  sign->flags |= VornInstance::kBillboard;
  VornView view;
  view.angles.y = 1.0f;
  sign->UpdateTransform(&view, nullptr);
  EXPECT_FLOAT_EQ(sign->angles.y, 3.1415927f - 1.0f);
  view.angles.y = 2.0f;
  sign->UpdateTransform(&view, nullptr);
  EXPECT_FLOAT_EQ(sign->angles.y, 3.1415927f - 2.0f);

  // Angles keep their sign when reduced.
  parent->SetOrientation(7.0f, -7.0f, 0);
  EXPECT_FLOAT_EQ(parent->angles.x, static_cast<float>(7.0 - 6.2831854820251465));
  EXPECT_FLOAT_EQ(parent->angles.y, static_cast<float>(-7.0 + 6.2831854820251465));
}

TEST_F(Instances, HierarchySearchAndVisibility) {
  // ROOT ( A ( X ), B, X ), then two loose X after ROOT.
  VornInstance* root = Make(scene_.get(), "ROOT");
  VornInstance* loose_x = Make(scene_.get(), "X");
  VornInstance* loose_x2 = Make(scene_.get(), "X");
  VornInstance* a = Make(scene_.get(), "A");
  VornInstance* ax = Make(scene_.get(), "X");
  VornInstance* b = Make(scene_.get(), "B");
  VornInstance* rx = Make(scene_.get(), "X");
  root->AttachTo(a, false);
  a->AttachTo(ax, false);
  root->AttachTo(b, false);
  root->AttachTo(rx, false);
  EXPECT_EQ(scene_->loose_head, root);
  EXPECT_EQ(root->next_sibling, loose_x);
  const struct {
    const char* name;
    VornInstance* from;
    const char* wanted;
    VornInstance* found;
  } kCases[] = {{"the first child's subtree first", root, "X", ax},
                {"a matching later sibling wins over the instance itself", loose_x, "X", loose_x2},
                {"siblings after the subtree", a, "B", b},
                {"the instance itself last", b, "B", b},
                {"case-sensitive", root, "x", nullptr}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.from->FindByName(c.wanted), c.found);
  }
  // Attaching the loose list's head moves the head on.
  VornInstance* holder = Make(scene_.get(), "HOLDER");
  holder->AttachTo(root, false);
  EXPECT_EQ(scene_->loose_head, loose_x);
  holder->Detach(root);
  EXPECT_EQ(root->parent, nullptr);
  VornInstance* last = scene_->loose_head;
  while (last->next_sibling) last = last->next_sibling;
  EXPECT_EQ(last, root);

  const struct {
    const char* name;
    int main, render;
    uint32_t before, after;
  } kVis[] = {{"main 0 hides both", 0, 2, 0, 0x6},
              {"main 1, render 2 clears only 0x2", 1, 2, 0x6, 0x4},
              {"render 0", 2, 0, 0, 0x4},
              {"render 1", 2, 1, 0x6, 0x2}};
  for (const auto& c : kVis) {
    SCOPED_TRACE(c.name);
    b->flags = (b->flags & ~0x6u) | c.before;
    b->SetVisibility(c.main, c.render, 0, 0);
    EXPECT_EQ(b->flags & 0x6u, c.after);
  }
  root->SetVisibility(0, 0, 1, 0);
  EXPECT_TRUE(ax->flags & VornInstance::kHidden);
  EXPECT_FALSE(loose_x->flags & VornInstance::kHidden);  // siblings only when asked

  // Special values.
  int32_t out = 42;
  b->GetSpecialValue(0x800, &out);
  EXPECT_EQ(out, 42);  // never set: untouched
  b->SetSpecialValue(0x800, 7);
  b->SetSpecialValue(0x1000, -11);
  b->GetSpecialValue(0x800, &out);
  EXPECT_EQ(out, 7);
  b->GetSpecialValue(0x1000, &out);
  EXPECT_EQ(out, -11);
  EXPECT_TRUE(b->flags & VornInstance::kSpecial1);

  // Visibility groups.
  VornView view;
  view.group_mask = 0x3;
  EXPECT_TRUE(b->IsInVisGroups(&view));  // mask 0: every group
  b->SetVisGroups(0x2, true);
  EXPECT_TRUE(b->IsInVisGroups(&view));
  b->SetVisGroups(0x4, true);
  EXPECT_FALSE(b->IsInVisGroups(&view));
  VornEngine::SetGlobalVisGroups(0x1);
  b->SetVisGroups(0x4, false);
  EXPECT_FALSE(b->IsInVisGroups(&view));
}

TEST_F(Instances, MeshesOfAnInstance) {
  ASSERT_TRUE(WriteMesh("m.mts", SmallMesh()));
  VornInstance* i = Load("m.mts");
  ASSERT_NE(i, nullptr);
  EXPECT_FALSE(i->flags & VornInstance::kNoMeshYet);
  ASSERT_EQ(i->LoadMeshFile("m.mts"), 0);  // a second level of detail
  EXPECT_EQ(i->GetMeshCount(), 2);
  EXPECT_EQ(i->GetMesh(1)->prev, i->meshes);
  EXPECT_EQ(i->GetMesh(2), nullptr);
  // Surface flags: the authored ones are restored from the high half.
  scene_->RegisterInstance(i);
  EXPECT_EQ(scene_->mesh_count, 2);
  EXPECT_EQ(scene_->triangle_count, 4);
  const uint32_t authored = i->meshes->surfaces[0].flags & 0xFFFF;
  i->SetSurfaceFlags(0x100, 0x4);
  EXPECT_EQ(i->meshes->surfaces[0].flags & 0xFFFF, (authored | 0x100) & ~0x4u);
  i->RestoreSurfaceFlags();
  EXPECT_EQ(i->meshes->surfaces[0].flags & 0xFFFF, authored);
  // Texture pair shifts for the surfaces of a material.
  VornMaterial* road = i->meshes->surfaces[0].material;
  i->SetSurfaceParams(road, 0, 0.5f, 0.25f);
  float u, v;
  i->meshes->Vertex(0, 0).Uv(0, u, v);
  EXPECT_EQ(u, 0.5f);
  EXPECT_EQ(v, 0.25f);
  EXPECT_TRUE(i->meshes->surfaces[0].device_flags & 0x800);
  // Shadows: the object is made and kept; the scene lists it.
  EXPECT_EQ(i->CreateShadow(i->meshes, nullptr), 0);
  EXPECT_EQ(scene_->shadows.size(), 1u);
  EXPECT_EQ(i->AttachAnimation(nullptr), -1);
  EXPECT_NE(std::string(VornEngine::LastErrorText()), "");
}

// A chain of siblings as long as a big track's: every walk over it loops along
// the chain, recursing only into children, so the stack stays shallow.
TEST_F(Instances, LongSiblingChainsAreWalkedWithoutDeepRecursion) {
  constexpr int kSiblings = 400000;
  VornInstance* root = Make(scene_.get(), "ROOT");
  VornInstance* prev = nullptr;
  for (int k = 0; k < kSiblings; ++k) {
    auto* c = new VornInstance();
    c->SetName(k == kSiblings - 1 ? "LAST" : "S");
    c->scene = scene_.get();
    c->parent = root;
    c->prev_sibling = prev;
    (prev ? prev->next_sibling : root->first_child) = c;
    prev = c;
  }
  VornInstance* first = root->first_child;
  EXPECT_EQ(root->FindByName("LAST"), prev);
  EXPECT_EQ(first->FindByName("NONE"), nullptr);
  root->SetVisibility(0, 1, 1, 0);
  EXPECT_TRUE(prev->flags & VornInstance::kHidden);
  EXPECT_FALSE(prev->flags & VornInstance::kHiddenRender);
  root->SetFlagsDeep(0x40000000u, 0, false);
  EXPECT_TRUE(prev->flags & 0x40000000u);
  root->ClearFlagsDeep(0x40000000u, 0, false);
  EXPECT_FALSE(prev->flags & 0x40000000u);
  root->SetShadowEnabled(true, true, false);
  // All but the first sibling, then the rest with the root.
  ASSERT_EQ(scene_->FreeInstance(first->next_sibling, true), 0);
  EXPECT_EQ(first->next_sibling, nullptr);
  EXPECT_EQ(root->first_child, first);
  ASSERT_EQ(scene_->FreeInstance(root, false), 0);
  EXPECT_EQ(scene_->FindInstance("ROOT", nullptr), nullptr);
}
