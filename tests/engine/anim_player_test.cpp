// Animation players: attaching to a mesh's bones by track name, posing against
// scipy's slerp, the play states on the scripted clock, and the scene file's
// ANIMFILE and AUTOSTART keys.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/anm_writer.h"
#include "engine/particles.h"
#include "engine/view.h"
#include "tests/engine/mesh_fixture.h"

namespace {

std::string Fmt(float v) {
  char b[32];
  std::snprintf(b, sizeof(b), "%.9g", v);
  return b;
}

// Rotations about an axis, the keys far apart (45 degrees and more).
AnmKeyDesc Key(float angle, float ax, float ay, float az, float x, float y, float z) {
  AnmKeyDesc k;
  const float n = std::sqrt(ax * ax + ay * ay + az * az);
  const float s = std::sin(angle / 2);
  k.rotation[0] = ax / n * s;
  k.rotation[1] = ay / n * s;
  k.rotation[2] = az / n * s;
  k.rotation[3] = std::cos(angle / 2);
  k.position[0] = x;
  k.position[1] = y;
  k.position[2] = z;
  return k;
}

AnmDesc Wave() {
  AnmDesc d;
  d.name = "wave";
  d.rate = 10;
  d.tracks = {{"ARM", -1, {Key(0.0f, 0, 1, 0, 0, 0, 0), Key(0.9f, 0, 1, 0, 1, 2, 3), Key(2.0f, 1, 1, 0, -1, 0, 5)}},
              {"HAND", -1, {Key(0.3f, 1, 0, 0, 4, 4, 4), Key(1.5f, 0, 0, 1, 0, 0, 0), Key(2.6f, 1, 2, 3, 2, -2, 1)}},
              {"ARM", -1, {Key(1.0f, 1, 0, 0, 9, 9, 9)}}};
  return d;
}

// The wave's tracks as Python literals: per track, ((x, y, z, w), (px, py, pz)) per key.
std::string KeysForPython() {
  std::string keys;
  for (const AnmTrackDesc& t : Wave().tracks) {
    keys += "[";
    for (const AnmKeyDesc& k : t.keys)
      keys += "((" + Fmt(k.rotation[0]) + "," + Fmt(k.rotation[1]) + "," + Fmt(k.rotation[2]) + "," +
              Fmt(k.rotation[3]) + "),(" + Fmt(k.position[0]) + "," + Fmt(k.position[1]) + "," + Fmt(k.position[2]) +
              ")),";
    keys += "],";
  }
  return keys;
}

}  // namespace

class AnimPlayers : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    OpenDisplay();
  }
  // A mesh of three bones: ARM, HAND and LEG (which no track drives).
  static MtsMeshDesc BonyMesh() {
    MtsMeshDesc m = SmallMesh();
    m.materials[0].stages.clear();  // no texture to find
    for (const char* b : {"ARM", "HAND", "LEG"}) {
      MtsBoneDesc bone;
      bone.name = b;
      m.bones.push_back(bone);
    }
    m.bones[2].matrix[0] = 2.0f;
    m.bones[2].matrix[13] = 7.0f;
    return m;
  }
  VornInstance* BonyInstance(const char* name = "BODY", uint32_t instance_flags = 0) {
    EXPECT_TRUE(WriteMesh("body.mts", BonyMesh()));
    return Load("body.mts", instance_flags, name);
  }
  VornAnimation* LoadWave() {
    WriteBytes("wave.anm", BuildAnm(Wave()));
    VornAnimation* a = nullptr;
    EXPECT_EQ(scene_->LoadAnimation(&a, "wave.anm", 0), 0) << VornEngine::LastErrorText();
    return a;
  }
  static std::vector<float> Matrix(const VornBone& b) { return std::vector<float>(b.matrix, b.matrix + 16); }
};

// Each bone is driven by the first track of its exact name; a new player
// stands stopped at frame 0 and does not advance until played; an unmatched
// bone keeps its matrix through playback.
TEST_F(AnimPlayers, AttachMatchesBonesByName) {
  VornInstance* i = BonyInstance();
  ASSERT_NE(i, nullptr);
  VornAnimation* a = LoadWave();
  ASSERT_NE(a, nullptr);
  VornMesh* m = i->meshes;
  ASSERT_EQ(m->bones.size(), 3u);
  const std::vector<float> leg(m->bones[2].matrix, m->bones[2].matrix + 16);
  i->flags |= 0x40;
  EXPECT_EQ(m->AttachAnimation(a), 0);
  ASSERT_EQ(m->players.size(), 1u);
  VornAnimPlayer* p = m->players[0].get();
  EXPECT_EQ(m->FindAnimation("WAVE"), p);
  EXPECT_EQ(m->FindAnimation("wave"), nullptr);
  ASSERT_EQ(p->bones.size(), 3u);
  EXPECT_EQ(p->bones[0].track, 0);
  EXPECT_EQ(p->bones[1].track, 1);
  EXPECT_EQ(p->bones[2].track, -1);
  EXPECT_TRUE(p->flags & VornAnimPlayer::kStopped);
  EXPECT_FALSE(p->IsPlaying());
  EXPECT_EQ(p->frame, 0);
  EXPECT_TRUE(i->flags & 0x40) << "the rewind leaves the instance alone";
  // Frame 0: key 0 of the arm's track (a quarter-less turn of 0: identity, at the origin).
  EXPECT_FLOAT_EQ(p->bones[0].matrix[0], 1.0f);
  EXPECT_FLOAT_EQ(p->bones[1].matrix[12], 4.0f);
  clock_.Advance(250000);
  m->UpdateAnimations();
  EXPECT_EQ(p->frame, 0);
  EXPECT_FLOAT_EQ(p->bones[1].matrix[12], 4.0f);
  p->Play();
  m->UpdateAnimations();
  clock_.Advance(150000);
  m->UpdateAnimations();
  EXPECT_EQ(p->frame, 1);
  EXPECT_FALSE(i->flags & 0x40);
  EXPECT_EQ(Matrix(p->bones[2]), leg);
  // A mesh without bones: one bone on track 0.
  ASSERT_TRUE(WriteMesh("plain.mts", SmallMesh()));
  VornInstance* plain = Load("plain.mts", 0, "PLAIN");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->meshes->AttachAnimation(a), 0);
  ASSERT_EQ(plain->meshes->players[0]->bones.size(), 1u);
  EXPECT_EQ(plain->meshes->players[0]->bones[0].track, 0);
  EXPECT_FLOAT_EQ(plain->meshes->players[0]->bones[0].matrix[15], 1.0f);
}

// Poses over a grid of times against scipy: the upper 3x3 of each driven bone
// is the matrix of scipy's slerp between the two keys, row 3 the lerp of the
// positions; past the length the last keys hold.
TEST_F(AnimPlayers, ApplyAgainstScipy) {
  VornInstance* i = BonyInstance();
  ASSERT_NE(i, nullptr);
  VornAnimation* a = LoadWave();
  ASSERT_NE(a, nullptr);
  VornMesh* m = i->meshes;
  ASSERT_EQ(m->AttachAnimation(a), 0);
  VornAnimPlayer* p = m->players[0].get();
  std::string rows;
  const float kTimes[] = {0.0f, 0.03f, 0.05f, 0.1f, 0.13f, 0.15f, 0.19f, 0.2f, 0.25f, 0.3f, 0.7f};
  for (float t : kTimes) {
    m->flags |= 0x20;
    i->flags |= 0x40;
    m->SetAnimationTime(p, t);
    EXPECT_FALSE(m->flags & 0x20);
    EXPECT_FALSE(i->flags & 0x40);
    EXPECT_TRUE(p->flags & VornAnimPlayer::kApplied);
    for (int b = 0; b < 2; ++b) {
      rows += "(" + Fmt(t) + "," + std::to_string(b) + ",[";
      for (float f : p->bones[static_cast<size_t>(b)].matrix) rows += Fmt(f) + ",";
      rows += "]),";
    }
  }
  const std::string keys = KeysForPython();
  const std::string script = R"(
import numpy as np
from scipy.spatial.transform import Rotation, Slerp
tracks = [)" + keys + R"(]
times = np.array([0.0, 0.1, 0.2])
bad = []
for t, b, m in [)" + rows + R"(]:
    m = np.array(m).reshape(4, 4)
    keys = tracks[b]
    q = np.array([k[0] for k in keys])
    pos = np.array([k[1] for k in keys])
    te = min(t, 0.2)
    want = Slerp(times, Rotation.from_quat(q))([te]).as_matrix()[0]
    if not np.allclose(m[:3, :3], want, atol=1e-5):
        bad.append(('rotation', t, b))
    wp = np.array([np.interp(te, times, pos[:, c]) for c in range(3)])
    if not np.allclose(m[3, :3], wp, atol=1e-5):
        bad.append(('position', t, b))
print(bad if bad else 'ok')
)";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  EXPECT_EQ(out, "ok\n");
}

// The player's states on the scripted clock.
TEST_F(AnimPlayers, PlayStates) {
  VornInstance* i = BonyInstance();
  ASSERT_NE(i, nullptr);
  VornAnimation* a = LoadWave();  // three keys at 10 a second: 0.3 s
  ASSERT_NE(a, nullptr);
  VornMesh* m = i->meshes;
  ASSERT_EQ(m->AttachAnimation(a), 0);
  VornAnimPlayer* p = m->players[0].get();
  using P = VornAnimPlayer;
  enum Op { kPlay, kUpdate, kStop, kRewind, kLoop };
  const struct {
    Op op;
    int64_t advance_us;  // before the operation
    uint32_t set, clear;
    int frame;
    float time;
  } kSteps[] = {
      {kPlay, 0, P::kStartPending, P::kStopped | P::kPlaying, 0, 0.0f},
      {kUpdate, 500000, P::kPlaying, P::kStartPending, 0, 0.0f},  // the timer starts at the update
      {kUpdate, 150000, P::kPlaying, 0, 1, 0.15f},
      {kUpdate, 200000, P::kStopped, P::kPlaying, 2, 0.3f},  // once: stops at the length, last frame
      {kUpdate, 100000, P::kStopped, P::kPlaying, 2, 0.3f},
      {kRewind, 0, P::kStopped, P::kApplied, 0, 0.0f},
      {kLoop, 0, P::kStartPending, P::kOnce, 0, 0.0f},
      {kUpdate, 0, P::kPlaying, 0, 0, 0.0f},
      {kUpdate, 250000, P::kPlaying, 0, 2, 0.25f},
      {kUpdate, 100000, P::kStartPending, P::kPlaying, 0, 0.0f},  // passes the length: frame 0
      {kUpdate, 100000, P::kPlaying, 0, 0, 0.0f},                 // counts from zero again
      {kUpdate, 120000, P::kPlaying, 0, 1, 0.12f},
      {kStop, 0, P::kStopped, P::kPlaying | P::kStartPending | P::kApplied, 1, 0.12f},
      {kUpdate, 100000, P::kStopped, P::kPlaying, 1, 0.12f},
  };
  for (size_t k = 0; k < sizeof(kSteps) / sizeof(kSteps[0]); ++k) {
    const auto& s = kSteps[k];
    SCOPED_TRACE(k);
    clock_.Advance(s.advance_us);
    switch (s.op) {
      case kPlay: p->Play(); break;
      case kUpdate: m->UpdateAnimations(); break;
      case kStop: p->Stop(); break;
      case kRewind: p->Rewind(); break;
      case kLoop: m->PlayAnimationLooped("WAVE"); break;
    }
    EXPECT_EQ(p->flags & s.set, s.set) << std::hex << p->flags;
    EXPECT_EQ(p->flags & s.clear, 0u) << std::hex << p->flags;
    EXPECT_EQ(p->frame, s.frame);
    EXPECT_NEAR(p->time, s.time, 1e-5);
    EXPECT_EQ(p->IsPlaying(), (p->flags & (P::kStartPending | P::kPlaying)) ? 1 : 0);
  }
  m->PlayAnimationLooped("wave");  // names compare exactly
  EXPECT_FALSE(p->IsPlaying());
}

// Short tracks hold their last key; an animation without keys or length poses nothing.
TEST_F(AnimPlayers, ShortTracksAndEmptyAnimations) {
  VornInstance* i = BonyInstance();
  ASSERT_NE(i, nullptr);
  AnmDesc d = Wave();
  d.tracks[1].keys.resize(1);  // HAND: one key of three
  WriteBytes("short.anm", BuildAnm(d));
  AnmDesc none;
  none.name = "none";
  none.tracks = {{"ARM", -1, {}}};
  WriteBytes("none.anm", BuildAnm(none));
  VornAnimation *a = nullptr, *empty = nullptr;
  ASSERT_EQ(scene_->LoadAnimation(&a, "short.anm", 0), 0);
  ASSERT_EQ(scene_->LoadAnimation(&empty, "none.anm", 0), 0);
  EXPECT_EQ(empty->key_count, 0);
  EXPECT_EQ(empty->length, 0.0f);
  VornMesh* m = i->meshes;
  ASSERT_EQ(m->AttachAnimation(a), 0);
  ASSERT_EQ(m->AttachAnimation(empty), 0);
  m->SetAnimationTime(m->players[0].get(), 0.25f);
  EXPECT_FLOAT_EQ(m->players[0]->bones[1].matrix[12], 4.0f);
  const std::vector<float> before = Matrix(m->players[1]->bones[0]);
  for (float t : {0.0f, 1.0f, NAN, -1.0f, INFINITY}) {
    m->SetAnimationTime(m->players[1].get(), t);
    EXPECT_EQ(Matrix(m->players[1]->bones[0]), before);
  }
  m->players[1]->Play();
  m->UpdateAnimations();
  clock_.Advance(100000);
  m->UpdateAnimations();
  EXPECT_EQ(Matrix(m->players[1]->bones[0]), before);
}

// ANIMFILE in scene files: one animation for two instances, AUTOSTART loops
// every mesh's player, a failing load fails the scene, mesh keys after it wait
// for the next MESHFILE; before any MESHFILE the instance plays it itself.
TEST_F(AnimPlayers, SceneFileKeys) {
  scene_.reset();
  ASSERT_TRUE(WriteMesh("body.mts", BonyMesh()));
  WriteBytes("wave.anm", BuildAnm(Wave()));
  Write("two.scn",
        "INSTANCE=A\n{\nMESHFILE=body.mts\nANIMFILE=wave.anm AUTOSTART=TRUE\nZBIAS=(5)\nMESHFILE=body.mts\n"
        "ZBIAS=(3)\n}\nINSTANCE=B\n{\nMESHFILE=body.mts\nANIMFILE=wave.anm\n}\n"
        "INSTANCE=C\n{\nANIMFILE=wave.anm AUTOSTART=TRUE\nMESHFILE=body.mts\n}\n");
  VornScene* s = nullptr;
  ASSERT_EQ(VornEngine::LoadScene(&s, "two.scn", 0), 0) << VornEngine::LastErrorText();
  ASSERT_NE(s->animations, nullptr);
  EXPECT_EQ(s->animations->next, nullptr);
  VornInstance* a = s->FindInstance("A", nullptr);
  VornInstance* b = s->FindInstance("B", nullptr);
  VornInstance* c = s->FindInstance("C", nullptr);
  ASSERT_TRUE(a && b && c);
  VornMesh* first = a->meshes;
  ASSERT_TRUE(first && first->next);
  ASSERT_EQ(first->players.size(), 1u);
  EXPECT_EQ(first->players[0]->animation, s->animations);
  EXPECT_TRUE(first->players[0]->flags & VornAnimPlayer::kStartPending);
  EXPECT_FALSE(first->players[0]->flags & VornAnimPlayer::kOnce);
  EXPECT_TRUE(first->next->players.empty()) << "loaded after the ANIMFILE";
  EXPECT_EQ(first->surfaces[0].depth_bias, 0u) << "ZBIAS between ANIMFILE and MESHFILE";
  EXPECT_EQ(first->next->surfaces[0].depth_bias, 3u);
  ASSERT_EQ(b->meshes->players.size(), 1u);
  EXPECT_FALSE(b->meshes->players[0]->IsPlaying());
  EXPECT_EQ(b->meshes->players[0]->animation, s->animations);
  // An instance without meshes: its own player, track i on bone i, and a box
  // per track named after it.
  ASSERT_EQ(c->players.size(), 1u);
  VornAnimPlayer* own = c->players[0].get();
  ASSERT_EQ(own->bones.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(own->bones[static_cast<size_t>(k)].track, k);
  EXPECT_TRUE(own->flags & VornAnimPlayer::kStartPending);
  EXPECT_TRUE(own->flags & VornAnimPlayer::kOnce);
  ASSERT_NE(c->particles, nullptr);
  EXPECT_EQ(c->particles, s->particle_systems);
  EXPECT_EQ(s->particle_system_count, 1);
  EXPECT_STREQ(c->particles->name, "C");
  EXPECT_EQ(c->particles->flags & 0xFF, VornParticleSystem::kBoxes);
  EXPECT_EQ(c->particles->count, 3);
  EXPECT_EQ(c->particles->particles[0].colour, 0xFFDFDF1Fu);
  EXPECT_EQ(c->particles->surfaces[0].material->flags & 0x10, 0x10u);
  EXPECT_EQ(VornEngine::FreeScene(s), 0);

  // A failing ANIMFILE fails the load with the loader's text.
  Write("bad.scn", "INSTANCE=A\n{\nMESHFILE=body.mts\nANIMFILE=gone.anm\n}\n");
  VornScene* bad = nullptr;
  EXPECT_EQ(VornEngine::LoadScene(&bad, "bad.scn", 0), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Could not locate mesh file GONE.ANM");
  VornEngine::FreeScene(bad);
}

// Skinning through the frame: a MOVEABLE two-bone mesh playing an animation in
// an active view; after each render every device vertex is p x M of its bone,
// M from scipy's slerp of the keys.
TEST_F(AnimPlayers, RenderSkinsFromThePlayersBones) {
  scene_.reset();
  MtsMeshDesc m = SmallMesh();
  m.materials[0].stages.clear();
  m.surfaces[0].vertices = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), V(1, 2, 3)};
  m.surfaces[0].vertices[2].bone = 1;
  m.surfaces[0].vertices[3].bone = 1;
  for (const char* b : {"ARM", "HAND"}) {
    MtsBoneDesc bone;
    bone.name = b;
    m.bones.push_back(bone);
  }
  m.triangles.clear();
  m.planes.clear();
  m.AddAllTriangles();
  ASSERT_TRUE(WriteMesh("skin.mts", m));
  WriteBytes("wave.anm", BuildAnm(Wave()));
  Write("skin.scn",
        "VIEW=V\n{\nCLIPPLANES=(1.0,50.0)\n}\nINSTANCE=SKIN\n{\nMOVEABLE=TRUE\nMESHFILE=skin.mts\n"
        "ANIMFILE=wave.anm AUTOSTART=TRUE\n}\n");
  VornScene* s = nullptr;
  ASSERT_EQ(VornEngine::LoadScene(&s, "skin.scn", 0), 0) << VornEngine::LastErrorText();
  s->FindView("V")->SetActive(true);
  VornMesh* mesh = s->FindInstance("SKIN", nullptr)->meshes;
  ASSERT_TRUE(mesh->Wide());
  std::string rows;
  for (int64_t step : {0, 50000, 70000, 500000}) {
    clock_.Advance(step);
    ASSERT_EQ(s->Render(), 0);
    const float t = mesh->players[0]->time;
    const VornSurface& surf = mesh->surfaces[0];
    for (int i = 0; i < 4; ++i) {
      float p[3];
      std::memcpy(p, surf.device.vertices.buffer->data() + static_cast<size_t>(surf.device.first_vertex + i) * 64, 12);
      rows += "(" + Fmt(t) + "," + std::to_string(i) + ",(" + Fmt(p[0]) + "," + Fmt(p[1]) + "," + Fmt(p[2]) + ")),";
    }
  }
  const std::string keys = KeysForPython();
  const std::string script = R"(
import numpy as np
from scipy.spatial.transform import Rotation, Slerp
tracks = [)" + keys + R"(]
verts = [((1, 0, 0), 0), ((0, 1, 0), 0), ((0, 0, 1), 1), ((1, 2, 3), 1)]
times = np.array([0.0, 0.1, 0.2])
bad = []
for t, i, got in [)" + rows + R"(]:
    p, b = verts[i]
    keys = tracks[b]
    te = min(t, 0.2)
    R = Slerp(times, Rotation.from_quat(np.array([k[0] for k in keys])))([te]).as_matrix()[0]
    pos = np.array([np.interp(te, times, np.array([k[1] for k in keys])[:, c]) for c in range(3)])
    M = np.eye(4)
    M[:3, :3] = R
    M[3, :3] = pos
    want = (np.array([*p, 1.0]) @ M)[:3]
    if not np.allclose(got, want, atol=1e-4):
        bad.append((t, i, got, list(want)))
print(bad if bad else 'ok')
)";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  EXPECT_EQ(out, "ok\n");
  EXPECT_EQ(VornEngine::FreeScene(s), 0);
}
