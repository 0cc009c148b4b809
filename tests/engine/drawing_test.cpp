// The device's drawing state: the set-up's calls, the state caches, present
// with a lost device, render bins, texture residency and the gamma fades. Every
// check compares the device calls recorded by the headless device, in order.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "tests/engine/engine_fixture.h"

namespace {

std::string RS(int state, uint32_t value) {
  char t[48];
  std::snprintf(t, sizeof(t), "rs %d 0x%X", state, value);
  return t;
}
std::string TSS(int stage, int state, uint32_t value) {
  char t[48];
  std::snprintf(t, sizeof(t), "tss %d %d 0x%X", stage, state, value);
  return t;
}
std::string TEX(int stage, uint32_t id) { return "tex " + std::to_string(stage) + " #" + std::to_string(id); }
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
using Calls = std::vector<std::string>;

// The defaults every set-up sends before its stage records, in order.
Calls SetupHead(int stages) {
  Calls c = {RS(22, 2),         RS(26, 1),  RS(28, 0),  RS(136, 1), RS(7, 1), RS(23, 2), RS(14, 1), RS(60, 0xAFAFAF),
             RS(25, 5),         RS(24, 63), RS(29, 0),  RS(27, 0),  RS(19, 2), RS(20, 1), RS(9, 2),  RS(15, 0)};
  for (int k = 0; k < stages; ++k) {
    c.push_back(TSS(k, 17, 2));  // minification linear
    c.push_back(TSS(k, 16, 2));  // magnification linear
  }
  for (int k = 0; k < 8; ++k) {
    for (const std::string& s : {TSS(k, 4, 1), TSS(k, 5, 2), TSS(k, 6, 1), TSS(k, 1, 1), TSS(k, 2, 2), TSS(k, 3, 1),
                                 TSS(k, 11, 0), TSS(k, 18, 0), TEX(k, 0), TSS(k, 13, 1), TSS(k, 14, 1), TSS(k, 19, 0)})
      c.push_back(s);
  }
  return c;
}
Calls SetupTail() {
  return {"stream #0 0", "fvf 0x4D2", "material", RS(141, 0), RS(145, 1), RS(147, 0), RS(146, 0), RS(148, 0), RS(137, 0)};
}

}  // namespace

class Drawing : public EngineTest {
 protected:
  // Windowed by default (the server's way); 0x2 opens it full screen.
  void Open(uint32_t display_flags = 0x1) {
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, display_flags, 0), 0) << VornEngine::LastErrorText();
    dev_ = gVornDevice.Device();
    ASSERT_NE(dev_, nullptr);
    dev_->ClearDrawLog();
  }
  Calls Log(size_t from = 0) const {
    Calls out;
    for (size_t i = from; i < dev_->draw_log().size(); ++i) out.push_back(dev_->draw_log()[i].Text());
    return out;
  }
  size_t Mark() const { return dev_->draw_log().size(); }
  VornEngine* engine_ = nullptr;
  gfx::Device* dev_ = nullptr;
};

TEST_F(Drawing, SetUpSendsTheDefaultsInOrderOnceAndAgainAfterARelease) {
  for (bool bracket : {false, true}) {
    SCOPED_TRACE(bracket ? "scene-bracket adapter" : "plain adapter");
    VornEngine::ResetForTest();
    gfx::AdapterConfig a = gfx::HeadlessAdapter();
    a.caps.max_simultaneous_textures = 4;
    if (bracket) a.vendor_id = 0x104A;
    gfx::SetAdaptersForTest({a});
    Open();
    ASSERT_TRUE(gVornDevice.DrawingStateSetUp());
    Calls want = SetupHead(4);
    if (bracket)
      for (int k = 0; k < 8; ++k) want.push_back(TSS(k, 19, Bits(-2.0f)));
    for (const std::string& s : SetupTail()) want.push_back(s);

    gVornDevice.ReleaseDrawingState(nullptr);
    EXPECT_FALSE(gVornDevice.DrawingStateSetUp());
    EXPECT_EQ(gVornDevice.ScreenQuadBuffer().buffer, nullptr);
    EXPECT_TRUE(Log().empty());
    ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
    EXPECT_EQ(Log(), want);
    const size_t m = Mark();
    EXPECT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);  // already set up: nothing
    EXPECT_EQ(Mark(), m);
  }
  // Helper buffers: the screen quad with z and 1/w at 1.0, the line buffer and
  // the box's twelve edges.
  const VornVertexBuffer& quad = gVornDevice.ScreenQuadBuffer();
  ASSERT_NE(quad.buffer, nullptr);
  EXPECT_EQ(quad.buffer->size(), 64u * 28u);
  EXPECT_NE(quad.buffer->usage() & gfx::kUsageDynamic, 0u);
  for (int i : {0, 63}) {
    float z, rhw;
    std::memcpy(&z, quad.buffer->data() + i * 28 + 8, 4);
    std::memcpy(&rhw, quad.buffer->data() + i * 28 + 12, 4);
    EXPECT_EQ(z, 1.0f);
    EXPECT_EQ(rhw, 1.0f);
  }
  const VornVertexBuffer& lines = gVornDevice.LineBuffer();
  ASSERT_NE(lines.buffer, nullptr);
  EXPECT_EQ(lines.buffer->size(), 1024u * 24u);
  EXPECT_EQ(lines.buffer->fvf(), 0x142u);
  EXPECT_NE(lines.buffer->usage() & gfx::kUsageDynamic, 0u);
  const VornIndexBuffer& box = gVornDevice.BoxIndexBuffer();
  ASSERT_NE(box.buffer, nullptr);
  ASSERT_EQ(box.buffer->size(), 48u);
  const uint16_t want_edges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
  EXPECT_EQ(std::memcmp(box.buffer->data(), want_edges, 48), 0);
}

TEST_F(Drawing, AHelperBufferThatCannotBeMadeFailsTheModeChange) {
  const struct {
    size_t bytes;
    const char* message;
  } kCases[] = {{64 * 28, "Error creating vertex buffer"},
                {1024 * 24, "Error creating vertex buffer"},
                {24 * 2, "Error creating index buffer"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    VornEngine::ResetForTest();
    gfx::AdapterConfig a = gfx::HeadlessAdapter();
    a.refuse_buffer_bytes = c.bytes;
    gfx::SetAdaptersForTest({a});
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), -1);
    EXPECT_STREQ(VornEngine::LastErrorText(), c.message);
    EXPECT_FALSE(gVornDevice.DrawingStateSetUp());
  }
}

TEST_F(Drawing, RenderFlagsSendOnlyWhatChangedInTableOrder) {
  Open();
  const uint32_t kOneZero = 2 | 1u << 16, kSrcInv = 5 | 6u << 16;
  const struct {
    const char* what;
    uint32_t from_word, from_pair, from_ref;
    uint32_t word, pair, ref;
    Calls want;
  } kCases[] = {
      {"unchanged", 0x100, kOneZero, 63, 0x100, kSrcInv, 90, {}},
      {"blend on with its pair", 0x100, kOneZero, 63, 0x900, kSrcInv, 63, {RS(27, 1), RS(19, 5), RS(20, 6)}},
      {"blend off resets the pair", 0x900, kSrcInv, 63, 0x100, kSrcInv, 63, {RS(27, 0), RS(19, 2), RS(20, 1)}},
      {"pair alone while blending", 0x900, kSrcInv, 63, 0x900, 5 | 2u << 16, 63, {RS(20, 2)}},
      {"pair ignored without 0x800", 0x100, kOneZero, 63, 0x100, kSrcInv, 63, {}},
      {"additive", 0x100, kOneZero, 63, 0x1100, kSrcInv, 63, {RS(27, 1), RS(20, 2)}},
      {"every bit in table order", 0x100, kOneZero, 63, 0x1415, kOneZero, 70,
       {RS(22, 1), RS(29, 1), RS(27, 1), RS(20, 2), RS(9, 1), RS(15, 1), RS(24, 70)}},
      {"cull back on", 0x104, kOneZero, 63, 0x100, kOneZero, 63, {RS(22, 2)}},
      {"reference only while testing", 0x100, kOneZero, 63, 0x100, kOneZero, 90, {}},
      {"reference sent when it changed", 0x101, kOneZero, 63, 0x101, kOneZero, 90, {RS(24, 90)}},
      {"same reference not sent", 0x101, kOneZero, 63, 0x101, kOneZero, 63, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    gVornDevice.ReleaseDrawingState(nullptr);
    ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
    gVornDevice.SetRenderFlags(c.from_word, c.from_pair, c.from_ref);
    const size_t m = Mark();
    gVornDevice.SetRenderFlags(c.word, c.pair, c.ref);
    EXPECT_EQ(Log(m), c.want);
    EXPECT_EQ(gVornDevice.RenderFlags(), c.word);
  }
}

TEST_F(Drawing, StageModesSendTheirOperationsAndOnlyChanges) {
  Open();
  const struct {
    const char* what;
    void (*set)(int);
    Calls want;
  } kCases[] = {
      {"colour select texture", [](int) { gVornDevice.SetStageColourMode(1, 1); }, {TSS(1, 1, 2)}},
      {"colour add", [](int) { gVornDevice.SetStageColourMode(1, 8); }, {TSS(1, 1, 7)}},
      {"colour modulate", [](int) { gVornDevice.SetStageColourMode(1, 12); }, {TSS(1, 1, 4)}},
      {"colour select factor", [](int) { gVornDevice.SetStageColourMode(1, 5); }, {TSS(1, 1, 2), TSS(1, 2, 3)}},
      {"colour times factor", [](int) { gVornDevice.SetStageColourMode(1, 6); }, {TSS(1, 1, 4), TSS(1, 3, 3)}},
      {"colour mode without a change", [](int) { gVornDevice.SetStageColourMode(1, 9); }, {}},
      {"colour disabled again", [](int) { gVornDevice.SetStageColourMode(1, 0); }, {}},
      {"alpha texture", [](int) { gVornDevice.SetStageAlphaMode(1, 3); }, {TSS(1, 4, 2)}},
      {"alpha current", [](int) { gVornDevice.SetStageAlphaMode(1, 1); }, {TSS(1, 4, 2), TSS(1, 5, 1)}},
      {"alpha modulate", [](int) { gVornDevice.SetStageAlphaMode(1, 2); }, {TSS(1, 4, 4)}},
      {"alpha factor", [](int) { gVornDevice.SetStageAlphaMode(1, 4); }, {TSS(1, 4, 2), TSS(1, 5, 3)}},
      {"address clamp", [](int) { gVornDevice.SetStageAddressU(1, 1); }, {TSS(1, 13, 3)}},
      {"address mirror", [](int) { gVornDevice.SetStageAddressV(1, 2); }, {TSS(1, 14, 2)}},
      {"address wrap again", [](int) { gVornDevice.SetStageAddressU(1, 0); }, {}},
      {"mip linear", [](int) { gVornDevice.SetStageMipMode(1, 1); }, {TSS(1, 18, 2)}},
      {"mip point",
       [](int) {
         gVornDevice.filter_switch = 3;
         gVornDevice.SetStageMipMode(1, 1);
       },
       {TSS(1, 18, 1)}},
      {"coordinate index", [](int) { gVornDevice.SetStageCoordIndex(1, 1); }, {TSS(1, 11, 1)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    gVornDevice.filter_switch = 0;
    gVornDevice.ReleaseDrawingState(nullptr);
    ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
    const size_t m = Mark();
    c.set(0);
    EXPECT_EQ(Log(m), c.want);
    const size_t again = Mark();
    c.set(0);  // the same again: cached
    EXPECT_EQ(Mark(), again);
  }
}

// ---- Present ----

TEST_F(Drawing, PresentEndsTheSceneStepsTheFadeOrResetsALostDevice) {
  enum Lost { kNone, kResettable, kRefused, kNotYet };
  const struct {
    const char* what;
    Lost lost;
    int result;
  } kCases[] = {{"normal", kNone, 0}, {"lost, resettable", kResettable, -2}, {"reset refused", kRefused, -1},
                {"lost, not yet resettable", kNotYet, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    VornEngine::ResetForTest();
    gfx::SetAdaptersForTest({});
    Open(0x2 | 0x40);  // full screen, 4 samples
    ASSERT_EQ(dev_->GetBackBuffer()->samples(), 4);
    VornScene scene;
    scene.flags &= ~(VornScene::kRelightOnce | VornScene::kRelightEveryFrame);
    gRender.FadeGammaEffect(2, 0, 1.0f, false);
    clock_.Advance(250000);
    gVornDevice.BeginScene(false);
    gVornDevice.BeginScene(false);  // one open already: nothing
    const size_t m = Mark();
    if (c.lost == kRefused) dev_->RefuseResets(1, static_cast<gfx::Result>(0x88760099u));
    if (c.lost != kNone) dev_->InjectDeviceLost(c.lost != kNotYet);
    EXPECT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), &scene), c.result);
    Calls want = {"end"};
    switch (c.lost) {
      case kNone: want.push_back("present"); want.push_back("gamma 48960 48960 48960 48960"); break;
      case kResettable: {
        want.push_back("reset");
        for (const std::string& s : SetupHead(8)) want.push_back(s);
        for (const std::string& s : SetupTail()) want.push_back(s);
        break;
      }
      case kRefused: want.push_back("reset"); break;
      case kNotYet: break;
    }
    Calls got = Log(m);
    if (c.lost == kNone) {
      // The fade's ramp is checked by its first and last red entries.
      ASSERT_EQ(got.size(), 3u);
      got[2] = "gamma " + std::to_string(dev_->gamma_ramp()[1]) + " " + std::to_string(dev_->gamma_ramp()[255]);
      want[2] = "gamma 192 48960";
    }
    EXPECT_EQ(got, want);
    if (c.lost == kResettable) {
      EXPECT_TRUE(gVornDevice.DrawingStateSetUp());
      EXPECT_NE(scene.flags & VornScene::kRelightOnce, 0u);
      EXPECT_EQ(gVornDevice.ScreenBitmap()->render_surface, dev_->GetBackBuffer());
      ASSERT_NE(dev_->GetDepthStencil(), nullptr);
      EXPECT_EQ(dev_->GetDepthStencil(), gVornDevice.DepthBitmap()->render_surface);
      EXPECT_EQ(dev_->GetDepthStencil()->samples(), dev_->GetBackBuffer()->samples());
    }
    if (c.lost == kRefused) {
      EXPECT_STREQ(VornEngine::LastErrorText(), "Could not set display mode - 0x88760099");
      EXPECT_FALSE(gVornDevice.DrawingStateSetUp());
      EXPECT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), &scene), -2);  // tried again
      EXPECT_TRUE(gVornDevice.DrawingStateSetUp());
    }
    if (c.lost == kNotYet) {
      EXPECT_EQ(dev_->present_count(), 0);
      dev_->SetResettable(true);
      EXPECT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), &scene), -2);
    }
  }
}

// ---- Gamma ----

TEST_F(Drawing, GammaRampsEqualAnOutsideTranscriptionOfTheTable) {
  std::string bytes;
  for (int type = 0; type <= 11; ++type) {
    uint16_t ramp[768];
    for (int i = 0; i < 768; ++i) ramp[i] = static_cast<uint16_t>(i * 7 + 3);
    Render::BuildGammaRamp(type, ramp);
    bytes.append(reinterpret_cast<const char*>(ramp), sizeof(ramp));
  }
  Write("ramps.bin", bytes);
  const std::string script = R"(
import math, struct, sys
def f32(x): return struct.unpack('<f', struct.pack('<f', x))[0]
exps = [f32(e) for e in (0.3636, 0.303, 0.2597, 0.2272)]
def value(t, i):
    if t == 0: return 0
    if t == 1: return 60000
    if t == 2: return i * 256
    if 3 <= t <= 6:
        d, s = [(128, 32768), (64, 16384), (32, 8192), (16, 4096)][t - 3]
        return min((i // d) * s, 65535)
    return min(int(math.pow(i / 256.0, exps[t - 7]) * 256) * 256, 65535)
data = open('ramps.bin', 'rb').read()
bad = 0
for t in range(12):
    ramp = struct.unpack_from('<768H', data, t * 1536)
    for k in range(768):
        want = (k * 7 + 3) & 0xFFFF if t == 11 else value(t, k % 256)
        if ramp[k] != want:
            bad += 1
            if bad < 5: print('type', t, 'entry', k, 'got', ramp[k], 'want', want)
print('bad', bad)
)";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  EXPECT_NE(out.find("bad 0"), std::string::npos) << out;

  const struct {
    int type, index, value;
  } kSamples[] = {{2, 255, 65280}, {3, 127, 0},     {3, 128, 32768}, {3, 255, 32768}, {7, 0, 0},
                  {7, 1, 8704},    {7, 128, 50688}, {7, 255, 65280}, {10, 128, 55808}};
  for (const auto& s : kSamples) {
    uint16_t ramp[768] = {};
    Render::BuildGammaRamp(s.type, ramp);
    EXPECT_EQ(ramp[s.index], s.value) << "type " << s.type << " index " << s.index;
    EXPECT_EQ(ramp[256 + s.index], s.value);
    EXPECT_EQ(ramp[512 + s.index], s.value);
  }
}

TEST_F(Drawing, GammaDoesNothingWhileWindowed) {
  Open(0x1);
  const int64_t before = clock_.NowMicros();
  gRender.ApplyGammaEffect(0);
  gRender.FadeGammaEffect(2, 0, 5.0f, true);
  gRender.FadeGammaEffect(2, 0, 5.0f, false);
  EXPECT_EQ(clock_.NowMicros(), before);
  EXPECT_EQ(gVornDevice.FadeSeconds(), 0.0f);
  EXPECT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), nullptr), 0);
  for (const std::string& s : Log()) EXPECT_EQ(s.rfind("gamma", 0), std::string::npos) << s;
}

TEST_F(Drawing, FullScreenFadesFollowTheClock) {
  Open(0x2);
  auto ramp_is = [this](int type) {
    uint16_t want[768];
    Render::BuildGammaRamp(type, want);
    return std::equal(want, want + 768, dev_->gamma_ramp());
  };
  // Waiting fades sleep through the clock between ramps.
  int64_t t0 = clock_.NowMicros();
  gRender.FadeGammaEffect(2, 0, 0.25f, true);
  EXPECT_GE(clock_.NowMicros() - t0, 250000);
  EXPECT_LT(clock_.NowMicros() - t0, 300000);
  EXPECT_TRUE(ramp_is(0));
  EXPECT_EQ(gVornDevice.FadeSeconds(), 0.0f);
  t0 = clock_.NowMicros();
  gRender.FadeGammaEffect(2, 2, 0.1f, true);
  EXPECT_GE(clock_.NowMicros() - t0, 100000);
  EXPECT_LT(clock_.NowMicros() - t0, 150000);
  EXPECT_TRUE(ramp_is(2));

  // Without wait each present steps it: start + trunc((target - start) x f).
  gRender.FadeGammaEffect(2, 0, 1.0f, false);
  EXPECT_TRUE(ramp_is(2));  // the start ramp at once
  const struct {
    int64_t advance_us;
    int entry;
    int value;
  } kSteps[] = {{250000, 1, 192}, {0, 255, 48960}, {250000, 255, 32640}, {0, 767, 32640}};
  for (const auto& s : kSteps) {
    clock_.Advance(s.advance_us);
    ASSERT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), nullptr), 0);
    EXPECT_EQ(dev_->gamma_ramp()[s.entry], s.value) << "entry " << s.entry;
  }
  // A new fade replaces the running one.
  gRender.FadeGammaEffect(0, 2, 2.0f, false);
  EXPECT_TRUE(ramp_is(0));
  clock_.Advance(500000);
  ASSERT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), nullptr), 0);
  EXPECT_EQ(dev_->gamma_ramp()[255], 16320);
  // The last step sets the target and ends the fade.
  clock_.Advance(2000000);
  ASSERT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), nullptr), 0);
  EXPECT_TRUE(ramp_is(2));
  EXPECT_EQ(gVornDevice.FadeSeconds(), 0.0f);
  const size_t m = Mark();
  ASSERT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), nullptr), 0);
  EXPECT_EQ(Log(m), Calls{"present"});
}

// ---- Texture residency ----

namespace {
// A texture with a system copy only, in a library array of its own.
VornTexture* AddTexture(VornScene& scene, const char* name, int size, int format = 6) {
  auto array = new VornTextureArray();
  auto t = std::make_unique<VornTexture>();
  t->SetNameFromPath(name);
  if (t->bitmap->Create(size, size, format, VornBitmap::kSystemTexture, 1) != 0) {
    delete array;
    return nullptr;
  }
  VornTexture* raw = t.get();
  array->frames.push_back(std::move(t));
  scene.matlib->AddTexture(array);
  return raw;
}
}  // namespace

TEST_F(Drawing, ResidencyStealsIdleCopiesOfTheSameShapeBeforeEvictingAll) {
  constexpr uint64_t kCopy = 64 * 64 * 2;  // one 64 x 64 16-bit level
  enum Kind { kResidentAgain, kStealIdle, kLockedPinnedOrOtherShape, kTooLarge, kBracketNoEviction };
  const struct {
    const char* what;
    Kind kind;
  } kCases[] = {{"already resident", kResidentAgain},
                {"idle copy of the same shape stolen", kStealIdle},
                {"locked, pinned or other shapes are not stolen", kLockedPinnedOrOtherShape},
                {"a second failure gives 0", kTooLarge},
                {"no eviction on a scene-bracket adapter", kBracketNoEviction}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    VornEngine::ResetForTest();
    gfx::AdapterConfig a = gfx::HeadlessAdapter();
    a.texture_memory_bytes = 2 * kCopy;
    if (c.kind == kBracketNoEviction) a.vendor_id = 0x104A;
    gfx::SetAdaptersForTest({a});
    Open();
    VornScene scene;
    VornTexture* ta = AddTexture(scene, "A", 64);
    VornTexture* tb = AddTexture(scene, "B", 64);
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    ASSERT_EQ(gVornDevice.MakeTextureResident(&scene, ta), 1);
    const uint32_t a_copy = ta->bitmap->video_texture->id();
    switch (c.kind) {
      case kResidentAgain: {
        const uint64_t used = dev_->texture_bytes_used();
        EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, ta), 1);
        EXPECT_EQ(ta->video_uses, 2);
        EXPECT_EQ(ta->bitmap->video_texture->id(), a_copy);
        EXPECT_EQ(dev_->texture_bytes_used(), used);
        EXPECT_EQ(gVornDevice.CreateDeviceTexture(ta), -2);
        break;
      }
      case kStealIdle: {
        ASSERT_EQ(gVornDevice.MakeTextureResident(&scene, tb), 1);
        const uint32_t b_copy = tb->bitmap->video_texture->id();
        VornTexture* tc = AddTexture(scene, "C", 64);
        EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, tc), 1);
        const uint32_t got = tc->bitmap->video_texture->id();
        ASSERT_TRUE(got == a_copy || got == b_copy);
        VornTexture* victim = got == a_copy ? ta : tb;
        VornTexture* kept = got == a_copy ? tb : ta;
        EXPECT_EQ(victim->flags & (VornDevice::kTexResident | VornDevice::kTexDeviceCopy), 0u);
        EXPECT_EQ(victim->video_uses, 0);
        EXPECT_EQ(victim->bitmap->video_texture, nullptr);
        EXPECT_NE(kept->flags & VornDevice::kTexResident, 0u);
        EXPECT_EQ(kept->video_uses, 1);
        break;
      }
      case kLockedPinnedOrOtherShape: {
        // A is locked; B pinned; D resident but of another shape; nothing fits C.
        VornTexture* td = AddTexture(scene, "D", 32);
        ASSERT_EQ(gVornDevice.MakeTextureResident(&scene, td), 1);
        ta->flags |= VornDevice::kTexLocked;
        VornTexture* tc = AddTexture(scene, "C", 64);
        EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, tc), 1);  // after evicting everything
        EXPECT_EQ(ta->flags & VornDevice::kTexResident, 0u);
        EXPECT_EQ(td->flags & VornDevice::kTexResident, 0u);
        EXPECT_NE(tc->bitmap->video_texture->id(), a_copy);
        // Pinned: with A and C resident and B pinned by a use count at the largest integer.
        ASSERT_EQ(gVornDevice.MakeTextureResident(&scene, tb), 1);
        tb->video_uses = INT_MAX;
        tc->flags |= VornDevice::kTexLocked;
        const uint32_t b_copy = tb->bitmap->video_texture->id();
        VornTexture* te = AddTexture(scene, "E", 64);
        EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, te), 1);
        EXPECT_NE(te->bitmap->video_texture->id(), b_copy);
        break;
      }
      case kTooLarge: {
        VornTexture* big = AddTexture(scene, "BIG", 128);
        EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, big), 0);
        EXPECT_EQ(big->flags & VornDevice::kTexResident, 0u);
        EXPECT_EQ(ta->flags & VornDevice::kTexResident, 0u);  // evicted by the one retry
        break;
      }
      case kBracketNoEviction: {
        ASSERT_EQ(gVornDevice.MakeTextureResident(&scene, tb), 1);
        ta->flags |= VornDevice::kTexLocked;
        tb->flags |= VornDevice::kTexLocked;
        VornTexture* tc = AddTexture(scene, "C", 64);
        EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, tc), 0);
        EXPECT_NE(ta->flags & VornDevice::kTexResident, 0u);
        EXPECT_NE(tb->flags & VornDevice::kTexResident, 0u);
        break;
      }
    }
  }
}

TEST_F(Drawing, UseCountsStopBelowThePinValue) {
  gfx::AdapterConfig a = gfx::HeadlessAdapter();
  a.texture_memory_bytes = 64 * 64 * 2;
  gfx::SetAdaptersForTest({a});
  Open();
  VornScene scene;
  VornTexture* t = AddTexture(scene, "A", 64);
  ASSERT_EQ(gVornDevice.MakeTextureResident(&scene, t), 1);
  t->video_uses = INT_MAX - 2;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, t), 1);
  EXPECT_EQ(t->video_uses, INT_MAX - 1);
  // Still not pinned: a texture of its shape takes its copy.
  const uint32_t copy = t->bitmap->video_texture->id();
  VornTexture* other = AddTexture(scene, "B", 64);
  EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, other), 1);
  EXPECT_EQ(other->bitmap->video_texture->id(), copy);
  EXPECT_EQ(t->flags & VornDevice::kTexResident, 0u);
}
