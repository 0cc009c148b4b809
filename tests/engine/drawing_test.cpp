// The device's drawing state: the set-up's calls, the state caches, present
// with a lost device, render bins, texture residency and the gamma fades. Every
// check compares the device calls recorded by the headless device, in order.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "tests/engine/engine_fixture.h"

namespace {

// These helpers spell calls just as the headless device's records print them, so an expected
// sequence is a plain list of strings: RS(22, 2) is "rs 22 0x2".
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
// Id 0 stands for no texture, which is what the set-up binds to each stage.
std::string TEX(int stage, uint32_t id) { return "tex " + std::to_string(stage) + " #" + std::to_string(id); }
// Float states travel as their bit pattern: -2.0f is sent as 0xC0000000.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
using Calls = std::vector<std::string>;

// The defaults every set-up sends before its stage records, in order.
Calls SetupHead(int stages) {
  // States that later tests switch have their starting values here: 22 is the cull direction, 14
  // depth writes, 60 the texture factor, 24 the alpha reference, 28 fog, 27 blending and 19 and 20
  // the blend pair. Caches start from these values, so a test's expected calls are differences
  // from this list.
  Calls c = {RS(22, 2),         RS(26, 1),  RS(28, 0),  RS(136, 1), RS(7, 1), RS(23, 2), RS(14, 1), RS(60, 0xAFAFAF),
             RS(25, 5),         RS(24, 63), RS(29, 0),  RS(27, 0),  RS(19, 2), RS(20, 1), RS(9, 2),  RS(15, 0)};
  // Filters are sent only for the stages the adapter can use at once.
  for (int k = 0; k < stages; ++k) {
    c.push_back(TSS(k, 17, 2));  // minification linear
    c.push_back(TSS(k, 16, 2));  // magnification linear
  }
  // These go to eight stages whatever the adapter reports. Colour operation 1 leaves a stage
  // disabled.
  for (int k = 0; k < 8; ++k) {
    for (const std::string& s : {TSS(k, 4, 1), TSS(k, 5, 2), TSS(k, 6, 1), TSS(k, 1, 1), TSS(k, 2, 2), TSS(k, 3, 1),
                                 TSS(k, 11, 0), TSS(k, 18, 0), TEX(k, 0), TSS(k, 13, 1), TSS(k, 14, 1), TSS(k, 19, 0)})
      c.push_back(s);
  }
  return c;
}
// The calls that close a set-up: no stream, the default vertex format, a material and the last
// render states.
Calls SetupTail() {
  return {"stream #0 0", "fvf 0x4D2", "material", RS(141, 0), RS(145, 1), RS(147, 0), RS(146, 0), RS(148, 0), RS(137, 0)};
}

}  // namespace

// Tests mark a place in the device's call log, act, and compare the calls recorded since. State is
// cached by the engine, so many tests release and set up the drawing state first to start from
// known values.
class Drawing : public EngineTest {
 protected:
  // Windowed by default (the server's way); 0x2 opens it full screen.
  void Open(uint32_t display_flags = 0x1) {
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, display_flags, 0), 0) << VornEngine::LastErrorText();
    dev_ = gVornDevice.Device();
    ASSERT_NE(dev_, nullptr);
    // Opening a mode has already sent the whole set-up; clearing the log lets tests look at their
    // own calls from index 0.
    dev_->ClearDrawLog();
  }
  // The log from a given place on as text; pass an earlier Mark() to see only what came after it.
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
    // Four usable stages against eight possible ones, so the filter calls must stop at stage 3
    // while the other stage states go on to stage 7.
    a.caps.max_simultaneous_textures = 4;
    if (bracket) a.vendor_id = 0x104A;
    gfx::SetAdaptersForTest({a});
    Open();
    ASSERT_TRUE(gVornDevice.DrawingStateSetUp());
    Calls want = SetupHead(4);
    // An adapter with this vendor id gets state 19 a second time on the eight stages, now as -2.0,
    // after the 0 the common defaults sent.
    if (bracket)
      for (int k = 0; k < 8; ++k) want.push_back(TSS(k, 19, Bits(-2.0f)));
    for (const std::string& s : SetupTail()) want.push_back(s);

    gVornDevice.ReleaseDrawingState(nullptr);
    EXPECT_FALSE(gVornDevice.DrawingStateSetUp());
    EXPECT_EQ(gVornDevice.ScreenQuadBuffer().buffer, nullptr);
    // Open cleared the log and a release sends no calls, so what follows in the log is the set-up
    // alone.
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
  // 64 vertices of 28 bytes; z lies at byte 8 and 1/w at byte 12. The first and last vertex are
  // sampled below.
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
  // Four edges of one face, four of the opposite face, then the four that join them: 12 edges of
  // two 16-bit indices, 48 bytes.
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
    // The device refuses a buffer of this size. The three sizes are those of the screen quad, the
    // line buffer and the box's edges, so each case stops the set-up at a different helper.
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
  // A blend pair is packed in one word, source factor in the low half and destination in the high
  // half. The first constant is the set-up's own pair, 2 and 1.
  const uint32_t kOneZero = 2 | 1u << 16, kSrcInv = 5 | 6u << 16;
  // Each row goes to the "from" state first, and only the calls of the second step are compared.
  // In the additive row the given pair is ignored: the source stays at 2, so only the destination
  // moves from 1 to 2. The pair counts only with 0x800 in the word, the reference only with 0x1.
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
    // Release and set-up put the device and the caches back to the defaults, so no row depends on
    // the one before it.
    gVornDevice.ReleaseDrawingState(nullptr);
    ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
    gVornDevice.SetRenderFlags(c.from_word, c.from_pair, c.from_ref);
    const size_t m = Mark();
    gVornDevice.SetRenderFlags(c.word, c.pair, c.ref);
    EXPECT_EQ(Log(m), c.want);
    // The word is remembered even when the change needed no device call.
    EXPECT_EQ(gVornDevice.RenderFlags(), c.word);
  }
}

TEST_F(Drawing, StageModesSendTheirOperationsAndOnlyChanges) {
  Open();
  // Each row is compared with stage 1's defaults: colour operation 1 with arguments 2 and 1, alpha
  // operation 1 with the same arguments. Selecting the factor therefore takes two calls, operation
  // 2 and first argument 3, while a mode equal to the defaults sends none. The lambdas capture
  // nothing, so they convert to plain function pointers.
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
    // The "mip point" row leaves this at 3, which would turn linear into point in a later row.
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

// A buffer or texture freed and made again often comes back at the same address
// (the normal allocator reuses a freed block of the same size; the sanitizers' does
// not): the device must bind the new object. Placement forces the reuse here.
TEST_F(Drawing, AnObjectMadeAgainAtAFreedAddressIsBoundAgain) {
  Open();
  ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
  // Raw storage with the right alignment, used again in each round, so the address stays the same
  // while the object is a new one.
  alignas(gfx::Buffer) unsigned char buffer_place[sizeof(gfx::Buffer)];
  alignas(gfx::Texture) unsigned char texture_place[sizeof(gfx::Texture)];
  VornVertexBuffer record;
  record.fvf = VornDevice::kScreenQuadFvf;
  record.vertex_size = 28;
  uint32_t last_buffer = 0, last_texture = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto* b = new (buffer_place) gfx::Buffer(4 * 28, 0, record.fvf, gfx::Pool::Default);
    auto* t = new (texture_place) gfx::Texture(gfx::Format::A8R8G8B8, 8, 8, 1, gfx::Pool::Default, 0);
    // Ids differ for each object even at one address; they are what tells the new object from the
    // old one in the log.
    ASSERT_NE(b->id(), last_buffer);
    ASSERT_NE(t->id(), last_texture);
    last_buffer = b->id();
    last_texture = t->id();
    record.buffer = b;
    const size_t m = Mark();
    gVornDevice.SetStream(&record);
    // A cache that compared only pointers would find the same address as in the last round and
    // send nothing.
    gVornDevice.SetStageTexture(0, t);
    const Calls calls = Log(m);
    const std::string stream = "stream #" + std::to_string(b->id()) + " 28";
    EXPECT_NE(std::find(calls.begin(), calls.end(), stream), calls.end()) << "the new buffer was not bound";
    EXPECT_NE(std::find(calls.begin(), calls.end(), TEX(0, t->id())), calls.end()) << "the new texture was not bound";
    // Objects made by placement are destroyed by hand; their storage is not freed. The record
    // still points at the dead buffer until the next round builds another in its place.
    t->~Texture();
    b->~Buffer();
  }
  record.buffer = nullptr;
  // Unbinds both objects before the storage they lived in goes out of scope.
  gVornDevice.SetStream(nullptr);
  gVornDevice.SetStageTexture(0, nullptr);
}

TEST_F(Drawing, PresentEndsTheSceneStepsTheFadeOrResetsALostDevice) {
  enum Lost { kNone, kResettable, kRefused, kNotYet };
  // Present tells four outcomes apart: 0 shown, -2 the device was lost and has been reset, -1 the
  // reset failed, 1 still lost with nothing to do yet.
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
    // Cleared so that the check after the reset can see Present ask for relighting.
    scene.flags &= ~(VornScene::kRelightOnce | VornScene::kRelightEveryFrame);
    // One second from ramp 2 to black. After a quarter of it, entry 1 is 256 - 64 = 192 and entry
    // 255 is 65280 - 16320 = 48960.
    gRender.FadeGammaEffect(2, 0, 1.0f, false);
    clock_.Advance(250000);
    gVornDevice.BeginScene(false);
    gVornDevice.BeginScene(false);  // one open already: nothing
    const size_t m = Mark();
    // Only the next reset is refused, so the second Present in that case can succeed.
    if (c.lost == kRefused) dev_->RefuseResets(1, static_cast<gfx::Result>(0x88760099u));
    if (c.lost != kNone) dev_->InjectDeviceLost(c.lost != kNotYet);
    EXPECT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), &scene), c.result);
    // The open scene is ended first in each case, also when the device turns out to be lost.
    Calls want = {"end"};
    switch (c.lost) {
      // The gamma text is a placeholder: both lists get their third entry rewritten below from the
      // ramp's entries 1 and 255.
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
      // A reset replaces the back buffer and the depth surface, so the engine's bitmaps must point
      // at the new ones. The depth surface also needs the back buffer's sample count, or the two
      // could not be used together.
      EXPECT_EQ(gVornDevice.ScreenBitmap()->render_surface, dev_->GetBackBuffer());
      ASSERT_NE(dev_->GetDepthStencil(), nullptr);
      EXPECT_EQ(dev_->GetDepthStencil(), gVornDevice.DepthBitmap()->render_surface);
      EXPECT_EQ(dev_->GetDepthStencil()->samples(), dev_->GetBackBuffer()->samples());
    }
    if (c.lost == kRefused) {
      // The refused reset leaves the state not set up; the next Present starts again from the
      // reset and finishes both steps.
      EXPECT_STREQ(VornEngine::LastErrorText(), "Could not set display mode - 0x88760099");
      EXPECT_FALSE(gVornDevice.DrawingStateSetUp());
      EXPECT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), &scene), -2);  // tried again
      EXPECT_TRUE(gVornDevice.DrawingStateSetUp());
    }
    if (c.lost == kNotYet) {
      // Nothing is shown while the device cannot be reset; once it can, the next Present repairs
      // it.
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
    // Three runs of 256 entries for red, green and blue.
    uint16_t ramp[768];
    // A pattern no formula gives, so a type that leaves the ramp alone can be seen. Type 11 must
    // do so, and the script expects this same pattern for it.
    for (int i = 0; i < 768; ++i) ramp[i] = static_cast<uint16_t>(i * 7 + 3);
    Render::BuildGammaRamp(type, ramp);
    bytes.append(reinterpret_cast<const char*>(ramp), sizeof(ramp));
  }
  Write("ramps.bin", bytes);
  // Works out each entry on its own from the file of twelve ramps of 1536 bytes. Types 3 to 6 are
  // staircases: type 3 steps by 32768 every 128 entries. Types 7 to 10 are power curves cut to a
  // multiple of 256, with the exponents first rounded to float so that both sides start from the
  // same numbers.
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

  // Values written by hand, apart from both formulas. Type 7 at 128: 0.5 to the power 0.3636 is
  // about 0.777, times 256 is 198.97, cut to 198, times 256 gives 50688.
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
  // Even with wait set, this returns without sleeping; the clock below has not moved.
  gRender.FadeGammaEffect(2, 0, 5.0f, true);
  gRender.FadeGammaEffect(2, 0, 5.0f, false);
  EXPECT_EQ(clock_.NowMicros(), before);
  EXPECT_EQ(gVornDevice.FadeSeconds(), 0.0f);
  EXPECT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), nullptr), 0);
  for (const std::string& s : Log()) EXPECT_EQ(s.rfind("gamma", 0), std::string::npos) << s;
}

TEST_F(Drawing, FullScreenFadesFollowTheClock) {
  Open(0x2);
  // Compares the three channels, 768 entries, with a freshly built ramp.
  auto ramp_is = [this](int type) {
    uint16_t want[768];
    Render::BuildGammaRamp(type, want);
    return std::equal(want, want + 768, dev_->gamma_ramp());
  };
  // Waiting fades sleep through the clock between ramps.
  int64_t t0 = clock_.NowMicros();
  gRender.FadeGammaEffect(2, 0, 0.25f, true);
  EXPECT_GE(clock_.NowMicros() - t0, 250000);
  // A waiting fade may overrun by up to one sleep between ramps; 50 ms is allowed for it.
  EXPECT_LT(clock_.NowMicros() - t0, 300000);
  EXPECT_TRUE(ramp_is(0));
  EXPECT_EQ(gVornDevice.FadeSeconds(), 0.0f);
  t0 = clock_.NowMicros();
  // Start and target are the same ramp, yet the full time is still waited.
  gRender.FadeGammaEffect(2, 2, 0.1f, true);
  EXPECT_GE(clock_.NowMicros() - t0, 100000);
  EXPECT_LT(clock_.NowMicros() - t0, 150000);
  EXPECT_TRUE(ramp_is(2));

  // Without wait each present steps it: start + trunc((target - start) x f).
  gRender.FadeGammaEffect(2, 0, 1.0f, false);
  EXPECT_TRUE(ramp_is(2));  // the start ramp at once
  // The time adds up over the rows. At 250 ms entry 255 is 65280 x 0.75 = 48960, at 500 ms it is
  // half, 32640. A row with no advance gives the same ramp again, and entry 767 is the last one of
  // the third channel.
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
  // Half a second of two is a quarter of the way from 0 to 65280.
  EXPECT_EQ(dev_->gamma_ramp()[255], 16320);
  // The last step sets the target and ends the fade.
  clock_.Advance(2000000);
  ASSERT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), nullptr), 0);
  EXPECT_TRUE(ramp_is(2));
  EXPECT_EQ(gVornDevice.FadeSeconds(), 0.0f);
  const size_t m = Mark();
  ASSERT_EQ(gVornDevice.Present(gVornDevice.CurrentAdapter(), nullptr), 0);
  // No scene was open and no fade runs, so the present is the only call.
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
  // 8,192 bytes. The adapter below has room for two such copies, so a third texture of this size
  // forces a choice.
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
    // The id tells a copy that changed hands from one that was newly made.
    const uint32_t a_copy = ta->bitmap->video_texture->id();
    switch (c.kind) {
      case kResidentAgain: {
        const uint64_t used = dev_->texture_bytes_used();
        EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, ta), 1);
        // Asking again only raises the use count; no memory is taken and the copy stays the same.
        // Creating a copy directly for a texture that has one gives -2.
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
        // A and B are equally good victims, so either may lose its copy. The loser must drop both
        // flags, its use count and its pointer, or it would go on using a copy that now belongs to
        // C.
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
        // Stealing finds nothing, so everything is evicted and the creation tried again. This
        // eviction spares neither the locked A nor D, and C gets a new copy, not A's.
        EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, tc), 1);  // after evicting everything
        EXPECT_EQ(ta->flags & VornDevice::kTexResident, 0u);
        EXPECT_EQ(td->flags & VornDevice::kTexResident, 0u);
        EXPECT_NE(tc->bitmap->video_texture->id(), a_copy);
        // Pinned: with A and C resident and B pinned by a use count at the largest integer.
        ASSERT_EQ(gVornDevice.MakeTextureResident(&scene, tb), 1);
        // The largest integer as a use count means pinned. With C locked as well, E finds nothing
        // to steal and has to go through the eviction too.
        tb->video_uses = INT_MAX;
        tc->flags |= VornDevice::kTexLocked;
        const uint32_t b_copy = tb->bitmap->video_texture->id();
        VornTexture* te = AddTexture(scene, "E", 64);
        EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, te), 1);
        EXPECT_NE(te->bitmap->video_texture->id(), b_copy);
        break;
      }
      case kTooLarge: {
        // 128 x 128 at 16 bits is 32,768 bytes, twice the adapter's whole memory, so it fails even
        // after the eviction that costs A its copy.
        VornTexture* big = AddTexture(scene, "BIG", 128);
        EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, big), 0);
        EXPECT_EQ(big->flags & VornDevice::kTexResident, 0u);
        EXPECT_EQ(ta->flags & VornDevice::kTexResident, 0u);  // evicted by the one retry
        break;
      }
      // Memory is full and both copies are locked. On this adapter the eviction step is left out,
      // so C fails and A and B stay resident.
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
  // Three more uses from INT_MAX - 2 would pass the largest integer. The count stops one below it,
  // since reaching it would pin the texture for good.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, t), 1);
  EXPECT_EQ(t->video_uses, INT_MAX - 1);
  // Still not pinned: a texture of its shape takes its copy.
  const uint32_t copy = t->bitmap->video_texture->id();
  // Memory holds a single copy, so B can become resident with this same id only by taking A's.
  VornTexture* other = AddTexture(scene, "B", 64);
  EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, other), 1);
  EXPECT_EQ(other->bitmap->video_texture->id(), copy);
  EXPECT_EQ(t->flags & VornDevice::kTexResident, 0u);
}

// ---- Render bins ----

namespace {
// A hand-filled scene: bins of materials with surfaces in pooled buffers.
struct BinRig {
  VornScene scene;
  VornInstance inst[2];
  VornView view;
  // Held by pointer, so the surfaces and materials handed out stay at their addresses when these
  // vectors grow.
  std::vector<std::unique_ptr<VornSurface>> surfaces;
  std::vector<std::unique_ptr<VornMaterial>> materials;

  BinRig() {
    view.vp_width = 640;
    view.vp_height = 480;
    view.near_clip = 2.0f;
    view.far_clip = 500.0f;
    scene.flags &= ~VornScene::kFogChanged;
  }
  VornMaterial* Material(uint32_t flags) {
    materials.push_back(std::make_unique<VornMaterial>());
    materials.back()->flags = flags;
    return materials.back().get();
  }
  // A stage of `m` showing `t` (null: a stage without a texture).
  void Stage(VornMaterial* m, VornTexture* t) {
    VornTextureStage st;
    if (t) {
      auto* array = new VornTextureArray();
      array->frames.push_back(std::unique_ptr<VornTexture>(t));
      scene.matlib->AddTexture(array);
      st.textures = array;
    }
    m->stages.push_back(st);
  }
  // Needs an open device, since the buffers come from its pools. Four vertices and six indices
  // make two triangles.
  VornSurface* Surface() {
    surfaces.push_back(std::make_unique<VornSurface>());
    VornSurface* s = surfaces.back().get();
    s->device.vertex_count = 4;
    s->device.index_count = 6;
    s->index_count = 6;
    EXPECT_EQ(gVornDevice.CreateMeshBuffers(&s->device), 0);
    return s;
  }
  // Class index: 0 for 0x100, 2 for 0x120, 1 for 0, 3 for 0x20.
  VornRenderBin& Bin(int cls, VornMaterial* m, uint32_t flags, int entries, int instance_of_each = 0) {
    VornRenderBin bin;
    bin.material = m;
    bin.flags = flags;
    for (size_t k = 0; k < m->stages.size(); ++k) {
      VornRenderStage rs;
      rs.operation = 4;
      rs.argument = 2;
      bin.stages.push_back(rs);
    }
    for (int i = 0; i < entries; ++i) {
      VornSurface* s = Surface();
      bin.entries.push_back({&inst[(instance_of_each >> i) & 1], nullptr, s});
    }
    bin.surface_count = bin.filled = entries;
    scene.bins[cls].push_back(std::move(bin));
    return scene.bins[cls].back();
  }
};

// Size 0 leaves the bitmap without pixels, which makes a texture that cannot become resident. The
// caller owns the result until it goes into a Stage.
VornTexture* SystemTexture(const char* name, int size) {
  auto* t = new VornTexture();
  t->SetNameFromPath(name);
  if (size > 0) {
    EXPECT_EQ(t->bitmap->Create(size, size, 6, VornBitmap::kSystemTexture, 1), 0);
  }
  return t;
}

// Log records keep matrix elements as raw bits; this turns them back into floats.
float Elem(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
}  // namespace

TEST_F(Drawing, BinsDrawInClassOrderWithTheirDepthRules) {
  Open();
  for (bool first_two : {true, false}) {
    SCOPED_TRACE(first_two ? "separate classes drew" : "separate classes empty");
    BinRig rig;
    // The texture factor is the ambient colour inverted: 1 - 0, 1 - 0.2 and 1 - 1 times 255 give
    // FF, CC and 00, the 0xFFCC00 expected below.
    rig.scene.ambient[0] = 0.0f;
    rig.scene.ambient[1] = 0.2f;
    rig.scene.ambient[2] = 1.0f;
    // Classes are filled in the order they are drawn. In the second round, classes 0 and 2 still
    // have bins, but with no entries.
    for (int cls : {0, 2, 1, 3}) rig.Bin(cls, rig.Material(0), 0x100, (cls == 0 || cls == 2) && !first_two ? 0 : 1);
    gVornDevice.ReleaseDrawingState(nullptr);
    ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
    const size_t m = Mark();
    gVornDevice.DrawBins(&rig.scene, &rig.view);
    Calls got;
    std::vector<const gfx::DrawRecord*> projections;
    // Keeps only draws, clears, projections, depth writes and the factor; other calls would hide
    // the order under test. The pointers go into the device's log, so they are read before the
    // second DrawBins adds to it.
    for (size_t i = m; i < dev_->draw_log().size(); ++i) {
      const gfx::DrawRecord& r = dev_->draw_log()[i];
      const std::string t = r.Text();
      if (t.rfind("drawi", 0) == 0) got.push_back("drawi");
      else if (t.rfind("clear", 0) == 0 || t.rfind("rs 14 ", 0) == 0 || t.rfind("rs 60 ", 0) == 0) got.push_back(t);
      else if (t == "transform 3") got.push_back(t), projections.push_back(&r);
    }
    Calls want = {"clear 3 0x484848", RS(60, 0xFFCC00), "transform 3"};
    // Class 0 draws with depth writes on and class 2 with them off. The extra clear that follows
    // is sent only if one of them drew.
    if (first_two) want.insert(want.end(), {"drawi", RS(14, 0), "drawi", "clear 2 0x0"});
    else want.push_back(RS(14, 0));
    // The ordinary classes get a projection of their own, then the same pattern: 1 writes depth, 3
    // does not.
    want.insert(want.end(), {RS(14, 1), "transform 3", "drawi", RS(14, 0), "drawi"});
    EXPECT_EQ(got, want);
    // Clip distances of the two projections: 1 to 10000, then the view's own.
    ASSERT_EQ(projections.size(), 2u);
    const float kWant[2][2] = {{1.0f, 10000.0f}, {2.0f, 500.0f}};
    for (int p = 0; p < 2; ++p) {
      // With q = far / (far - near) and the other element -q x near, the distances can be solved
      // back. For 2 and 500, q is about 1.00402 and the other about -2.00803: near is 2, and
      // 2.00803 / 0.00402 is about 500.
      const float q = Elem(projections[p]->c), near_d = -Elem(projections[p]->d) / q;
      EXPECT_NEAR(near_d, kWant[p][0], 1e-3f);
      EXPECT_NEAR(q * near_d / (q - 1.0f), kWant[p][1], kWant[p][1] * 1e-3f);
    }
    EXPECT_EQ(rig.scene.texture_factor_colour, 0xFFCC00u);
    // A second frame: the factor is not sent again; no shadow pass without shadow objects.
    const size_t again = Mark();
    // The ambient colour has not changed, so the cached factor has to hold.
    gVornDevice.DrawBins(&rig.scene, &rig.view);
    for (const std::string& t : Log(again)) {
      EXPECT_NE(t.rfind("rs 60 ", 0), 0u) << t;
      EXPECT_NE(t, RS(23, 4));
    }
  }
}

TEST_F(Drawing, PerEntryMaterialsSetStateForEachSurfaceOthersOncePerBin) {
  gfx::AdapterConfig a = gfx::HeadlessAdapter();
  // Two usable stages for a material with three: the third is past the limit and must be switched
  // off.
  a.caps.max_simultaneous_textures = 2;
  a.vendor_id = 0x104A;  // no eviction: a texture without copies is simply not resident
  gfx::SetAdaptersForTest({a});
  Open();
  {
    SCOPED_TRACE("per-entry material");
    BinRig rig;
    VornMaterial* m = rig.Material(VornMaterial::kAnimated);
    m->source_blend = 5;
    m->destination_blend = 6;
    VornTexture* t0 = SystemTexture("T0", 64);
    rig.Stage(m, t0);
    rig.Stage(m, SystemTexture("T1", 0));  // cannot be made resident
    rig.Stage(m, SystemTexture("T2", 64));
    VornRenderBin& bin = rig.Bin(1, m, 0x900, 3, 0b100);  // instances 0, 0, 1
    // Stage 1 is already disabled and so needs no call; stage 2 is turned on here so that its
    // disabling appears in the log.
    gVornDevice.SetStageColourMode(2, 4);  // on, so that disabling it shows
    const size_t m0 = Mark();
    gVornDevice.DrawBins(&rig.scene, &rig.view);
    ASSERT_NE(t0->bitmap->video_texture, nullptr);
    // The three surfaces lie in the same pooled buffers, so the stream is sent once, while the
    // index buffer is sent again before each draw.
    const std::string vb = "stream #" + std::to_string(bin.entries[0].surface->device.vertices.buffer->id()) + " 64";
    const std::string ib = "indices #" + std::to_string(bin.entries[0].surface->device.indices.buffer->id());
    // A triangle list of two triangles from the surface's own place in the shared index buffer.
    auto drawi = [&](int e) {
      const VornSurface* s = bin.entries[static_cast<size_t>(e)].surface;
      return "drawi 4 " + std::to_string(s->device.first_index) + " 2";
    };
    Calls got = Log(m0);
    // Cuts the log to this bin: from its first blend call up to the depth-write call that opens
    // the next class.
    const auto first = std::find(got.begin(), got.end(), RS(27, 1));
    ASSERT_NE(first, got.end());
    got.erase(got.begin(), first);
    got.erase(std::find(got.begin(), got.end(), RS(14, 0)), got.end());  // the next class
    // The world transform is sent for the first entry and again for the third, whose instance
    // differs; the second reuses it. The stage and blend state does not change between entries, so
    // the caches drop it.
    const Calls want = {RS(27, 1),   RS(19, 5),    RS(20, 6), "transform 256",
                        vb,          TSS(0, 1, 4), TSS(0, 4, 4), TEX(0, t0->bitmap->video_texture->id()),
                        TSS(2, 1, 1), ib,          drawi(0),  ib,
                        drawi(1),    "transform 256", ib,     drawi(2)};
    EXPECT_EQ(got, want);
    // The texture was made resident again for each entry, so the count shows three passes even
    // though it was bound only once.
    EXPECT_EQ(t0->video_uses, 3);
  }
  {
    SCOPED_TRACE("one material, many surfaces");
    BinRig rig;
    VornMaterial* m = rig.Material(0);
    m->source_blend = 5;
    m->destination_blend = 6;
    VornTexture* t0 = SystemTexture("T0", 64);
    rig.Stage(m, t0);
    rig.Stage(m, nullptr);
    rig.Bin(1, m, 0x900, 5);
    // Drops the stage and blend state left by the block above, so the counts below start from the
    // defaults.
    gVornDevice.ReleaseDrawingState(nullptr);
    ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
    gVornDevice.SetStageColourMode(1, 4);
    const size_t m0 = Mark();
    gVornDevice.DrawBins(&rig.scene, &rig.view);
    int textures = 0, blends = 0, draws = 0, disables = 0;
    for (const std::string& t : Log(m0)) {
      // Each comparison adds 0 or 1. Counting is enough here, as the point is that five draws
      // share one state change.
      textures += t.rfind("tex 0 ", 0) == 0;
      blends += t == RS(27, 1);
      draws += t.rfind("drawi", 0) == 0;
      disables += t == TSS(1, 1, 1);
    }
    EXPECT_EQ(textures, 1);
    EXPECT_EQ(blends, 1);
    EXPECT_EQ(disables, 1);
    EXPECT_EQ(draws, 5);
    EXPECT_EQ(t0->video_uses, 1);  // bound once for the bin
  }
}

// ---- Presents from the loading screen's thread ----

TEST_F(Drawing, PresentsFromAnotherThreadNeverInterleaveWithEngineOperations) {
  Open();
  // From here on the device counts calls from two threads that overlap.
  dev_->SetOverlapCheck(true);
  VornScene scene;
  VornTexture* t = AddTexture(scene, "A", 64);
  ASSERT_NE(t, nullptr);
  std::atomic<int> resets{0};
  std::thread presenter([&] {
    for (int i = 0; i < 150; ++i) {
      if (i % 10 == 0) {
        // Holding the engine's mutex keeps the loss from striking in the middle of an operation of
        // the other thread. It is released before Present, whose reset then runs on this same
        // thread.
        std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
        dev_->InjectDeviceLost(true);
      }
      if (VornEngine::Present() == -2) ++resets;
    }
  });
  // Mixes operations that touch the screen, the state caches, the texture pool and the draw path.
  // Each has to hold the mutex to its end, or a reset could pull the device objects away in
  // between.
  for (int i = 0; i < 150; ++i) {
    gVornDevice.FillRect(gVornDevice.ScreenBitmap(), 0, 0, 32, 32, 0xFF000000u | static_cast<uint32_t>(i));
    gVornDevice.SetRenderFlags((i & 1) ? 0x900 : 0x100, 5 | 6u << 16, 63);
    EXPECT_EQ(gVornDevice.MakeTextureResident(&scene, t), 1);
    gVornDevice.DrawPolygon(&scene, &gVornDevice.ScreenQuadBuffer(), 0, 6, nullptr, t, 0x20, 0, 0, 0);
    gVornDevice.UnbindTexture(t);
  }
  // The counters and logs are read without a lock below, so the thread has to be finished first.
  presenter.join();
  EXPECT_EQ(dev_->overlaps(), 0);
  // i runs from 0 to 149, so the device is lost 15 times, and each loss is answered by one reset.
  EXPECT_EQ(resets.load(), 15);
  // Each reset and the set-up after it come from one thread without a break.
  const auto& log = dev_->draw_log();
  // Runs in step with draw_log: entry k is the thread that made call k.
  const auto& threads = dev_->draw_log_threads();
  const size_t setup_calls = SetupHead(8).size() + SetupTail().size();
  int checked = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].call != gfx::Call::Reset) continue;
    ASSERT_LE(i + setup_calls, log.size() - 1);
    // The reset plus the set-up calls after it; a call from the other thread in between would
    // change the id.
    for (size_t k = i; k <= i + setup_calls; ++k) ASSERT_EQ(threads[k], threads[i]) << "record " << k;
    ++checked;
  }
  EXPECT_EQ(checked, 15);
}

// ---- Fog, views, meshes and polygons outside the bins ----

TEST_F(Drawing, FogTakesTableModeBeforeVertexModeElseStaysOff) {
  const uint32_t colour = 0xA0A0B4;  // the scene's default fog colour
  // When the adapter has both, only the table mode in state 35 is sent and the vertex mode in
  // state 140 is not. Colour, start, end and density come before the mode. Start is 0, end 1000
  // and density 0, sent as float bits.
  const struct {
    const char* what;
    bool table, vertex;
    uint32_t mode;
    Calls want;
  } kCases[] = {
      {"table fog", true, true, 0x20000,
       {RS(28, 1), RS(34, colour), RS(36, Bits(0)), RS(37, Bits(1000)), RS(38, Bits(0)), RS(35, 3)}},
      {"squared exponential", true, false, 0x80000,
       {RS(28, 1), RS(34, colour), RS(36, Bits(0)), RS(37, Bits(1000)), RS(38, Bits(0)), RS(35, 2)}},
      {"vertex fog", false, true, 0x40000,
       {RS(28, 1), RS(34, colour), RS(36, Bits(0)), RS(37, Bits(1000)), RS(38, Bits(0)), RS(140, 1)}},
      {"neither", false, false, 0x20000, {}},
      {"no fog in the scene", true, true, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    VornEngine::ResetForTest();
    gfx::AdapterConfig a = gfx::HeadlessAdapter();
    a.caps.table_fog = c.table;
    a.caps.vertex_fog = c.vertex;
    gfx::SetAdaptersForTest({a});
    Open();
    VornScene scene;
    scene.fog_mode = c.mode;
    gVornDevice.ApplyFog(&scene);
    EXPECT_EQ(Log(), c.want);
    const size_t m = Mark();
    gVornDevice.ApplyFog(&scene);  // unchanged: nothing
    EXPECT_EQ(Mark(), m);
    scene.fog_mode = 0;
    gVornDevice.ApplyFog(&scene);
    // Turning fog off takes one call, and none if it was not on in the first place.
    EXPECT_EQ(Log(m), c.want.empty() ? Calls{} : Calls{RS(28, 0)});
  }
}

TEST_F(Drawing, AMirroredViewTurnsTheCullDirectionAndClearsTheCullOffBit) {
  Open();
  VornView view;
  view.vp_width = 640;
  view.vp_height = 480;
  view.flags |= VornView::kMirror;
  gVornDevice.SetRenderFlags(0x104, 2 | 1u << 16, 63);
  size_t m = Mark();
  // A mirror reverses the winding of triangles, so the direction to cull becomes 3 instead of 2.
  gVornDevice.ApplyView(&view);
  EXPECT_EQ(Log(m), (Calls{"viewport 0 0 640 480", RS(22, 3)}));
  // The view has just overwritten the culling that 0x4 stood for. If the bit stayed in the cached
  // word, the next request for 0x104 would look unchanged and culling would stay on.
  EXPECT_EQ(gVornDevice.RenderFlags(), 0x100u);
  m = Mark();
  gVornDevice.SetRenderFlags(0x104, 2 | 1u << 16, 63);  // culling off goes out again
  EXPECT_EQ(Log(m), Calls{RS(22, 1)});
  gVornDevice.SetRenderFlags(0x100, 2 | 1u << 16, 63);
  // Skips the call already checked. "Culling on" now means the view's direction, 3, not the
  // default 2.
  EXPECT_EQ(Log(m + 1), Calls{RS(22, 3)});  // back to the mirrored direction
  view.flags &= ~VornView::kMirror;
  m = Mark();
  gVornDevice.ApplyView(&view);
  EXPECT_EQ(Log(m), (Calls{"viewport 0 0 640 480", RS(22, 2)}));
}

// Shaders are recorded, never run: what is checked is the set the engine asks
// for and the constants it uploads for each view.
TEST_F(Drawing, VertexShadersAreMadeOnlyWhereTheAdapterHasThem) {
  Open();  // the headless adapter reports none
  EXPECT_FALSE(gVornDevice.UsesVertexShaders());
  EXPECT_EQ(gVornDevice.VertexShaderHandle(0), 0u);
  EXPECT_EQ(gVornDevice.VertexShaderHandle(1), 0u);
  // Without shaders the plain vertex format code takes the place of a shader handle.
  EXPECT_EQ(gVornDevice.ScreenVertexShader(), 0x144u);
  EXPECT_EQ(dev_->vertex_shader_count(), 0);
  VornEngine::ResetForTest();

  gfx::AdapterConfig a = gfx::HeadlessAdapter();
  a.caps.vertex_shader_version = 0x101;
  a.refuse_vertex_shaders = true;
  gfx::SetAdaptersForTest({a});
  ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
  // The adapter claims shaders but refuses to make them, and the mode change fails rather than
  // fall back to the fixed path.
  EXPECT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), -1);
  EXPECT_EQ(std::string(VornEngine::LastErrorText()).rfind("Could not create vertex shaders - 0x", 0), 0u);
  EXPECT_FALSE(gVornDevice.UsesVertexShaders());
  VornEngine::ResetForTest();

  a.refuse_vertex_shaders = false;
  gfx::SetAdaptersForTest({a});
  Open();
  ASSERT_TRUE(gVornDevice.UsesVertexShaders());
  EXPECT_EQ(dev_->GetRenderState(gfx::kRsSoftwareVertexProcessing), 1u);
  using In = gfx::ShaderInput;
  struct Want {
    std::vector<std::pair<int, In>> inputs;
    size_t instructions;
  };
  // The first two have inputs and no instructions; only the screen shader has code, four for the
  // position and one each for colour and coordinates.
  const Want want[3] = {{{{0, In::Float3}, {5, In::Colour}}, 0},
                        {{{0, In::Float3}, {1, In::Float3}, {2, In::Float2}}, 0},
                        {{{0, In::Float4}, {1, In::Colour}, {2, In::Float2}}, 6}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const gfx::VertexShaderDesc* d = dev_->FindVertexShader(gVornDevice.VertexShaderHandle(i));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->version, 0x100u);
    EXPECT_EQ(d->usage, 0x10u);  // software processing
    ASSERT_EQ(d->inputs.size(), want[i].inputs.size());
    for (size_t k = 0; k < d->inputs.size(); ++k) {
      EXPECT_EQ(d->inputs[k].reg, want[i].inputs[k].first);
      EXPECT_EQ(d->inputs[k].type, want[i].inputs[k].second);
    }
    EXPECT_EQ(d->code.size(), want[i].instructions);
  }
  // The screen shader: position . constant rows 0-3, colour and coordinates through.
  const gfx::VertexShaderDesc* screen = dev_->FindVertexShader(gVornDevice.ScreenVertexShader());
  ASSERT_NE(screen, nullptr);
  // Each position component is the dot product of input 0 with one constant row. Rows 0 to 3 must
  // therefore hold the transposed matrix, as checked at the end of this test.
  for (int row = 0; row < 4; ++row) {
    const gfx::ShaderInstr& in = screen->code[row];
    EXPECT_EQ(in.op, gfx::ShaderOp::Dp4);
    EXPECT_EQ(in.out, gfx::ShaderOut::Position);
    EXPECT_EQ(in.component, row);
    EXPECT_EQ(in.input, 0);
    EXPECT_EQ(in.constant, row);
  }
  EXPECT_EQ(screen->code[4].out, gfx::ShaderOut::Colour);
  EXPECT_EQ(screen->code[4].input, 1);
  EXPECT_EQ(screen->code[5].out, gfx::ShaderOut::TexCoord);
  EXPECT_EQ(screen->code[5].input, 2);

  // Screen quads go through the screen shader.
  VornScene scene;
  size_t m = Mark();
  ASSERT_EQ(gVornDevice.DrawPolygon(&scene, &gVornDevice.ScreenQuadBuffer(), 0, 6, nullptr, nullptr, 0x20, 0, 0, 0), 0);
  char fvf[32];
  // A shader handle is set by the same call as a vertex format, so it shows up as an "fvf" record.
  std::snprintf(fvf, sizeof(fvf), "fvf 0x%X", gVornDevice.ScreenVertexShader());
  const Calls drawn = Log(m);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), fvf), drawn.end());

  // Each view uploads the transpose of world x view x projection (row vectors).
  float w[16], v[16], p[16];
  // None of the three matrices is symmetric, so a missing transpose or a changed order of the
  // products gives other numbers.
  for (int i = 0; i < 16; ++i) {
    w[i] = 0.25f * static_cast<float>(i % 5) - 0.5f + (i % 5 == 0 ? 1.0f : 0.0f);
    v[i] = 0.1f * static_cast<float>((i * 7) % 11) - 0.3f;
    p[i] = 0.05f * static_cast<float>((i * 3) % 13) + (i % 5 == 0 ? 0.5f : 0.0f);
  }
  gVornDevice.SetTransform(VornDevice::kWorldTransform, w);
  gVornDevice.SetTransform(VornDevice::kViewTransform, v);
  gVornDevice.SetTransform(VornDevice::kProjectionTransform, p);
  VornView view;
  view.vp_width = 640;
  view.vp_height = 480;
  m = Mark();
  gVornDevice.ApplyView(&view);
  // Four constants from register 0, sent last, once the view is set.
  EXPECT_EQ(Log(m).back(), "vsconst 0 4");
  std::string script = "import numpy as np\n";
  auto array = [&](const char* name, const float* f) {
    script += name;
    script += " = np.array([";
    for (int i = 0; i < 16; ++i) {
      char t[32];
      // Nine significant digits carry a float to Python without loss.
      std::snprintf(t, sizeof(t), "%.9g,", f[i]);
      script += t;
    }
    script += "], dtype=np.float64).reshape(4, 4)\n";
  };
  array("W", w);
  array("V", v);
  array("P", p);
  float got[16];
  for (int r = 0; r < 4; ++r) ASSERT_TRUE(dev_->GetVertexShaderConstant(r, got + 4 * r));
  array("G", got);
  script += "print(float(np.abs((W @ V @ P).T - G).max()))\n";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  // The engine multiplies in float and numpy in double, so a small rounding difference is allowed.
  EXPECT_LT(std::stod(out), 1e-5) << out;
}

TEST_F(Drawing, PolygonsTakeTheirStateFromTheirFlags) {
  Open();
  VornScene scene;
  VornTexture* t = AddTexture(scene, "A", 64);
  ASSERT_EQ(gVornDevice.MakeTextureResident(&scene, t), 1);
  const std::string stream = "stream #" + std::to_string(gVornDevice.ScreenQuadBuffer().buffer->id()) + " 28";
  // Untextured blending keeps the pair (inverse source alpha, source alpha) as written.
  size_t m = Mark();
  EXPECT_EQ(gVornDevice.DrawPolygon(&scene, &gVornDevice.ScreenQuadBuffer(), 0, 6, nullptr, nullptr, 0x20, 0, 0, 0), 0);
  // Depth testing, state 7, is off only around the draw and comes back on, so later draws are not
  // affected. Six vertices as a list make two triangles.
  EXPECT_EQ(Log(m), (Calls{RS(27, 1), RS(19, 6), RS(20, 5), stream, "fvf 0x144", RS(7, 0), "draw 4 0 2", RS(7, 1)}));
  // Textured: clamp U, mirror V, blending with (source alpha, inverse source alpha), a fan.
  gVornDevice.ReleaseDrawingState(nullptr);
  ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
  // The release freed the screen quad and the set-up made another, so the stream text needs the
  // new id.
  const std::string stream2 = "stream #" + std::to_string(gVornDevice.ScreenQuadBuffer().buffer->id()) + " 28";
  m = Mark();
  // 0x400 clamps U and 0x2000 mirrors V. As a fan, the same six vertices give four triangles.
  EXPECT_EQ(gVornDevice.DrawPolygon(&scene, &gVornDevice.ScreenQuadBuffer(), 0, 6, nullptr, t, 0x20, 0x400 | 0x2000,
                                    0, 4),
            0);
  EXPECT_EQ(Log(m), (Calls{TEX(0, t->bitmap->video_texture->id()), TSS(0, 1, 4), TSS(0, 13, 3), TSS(0, 14, 2),
                           TSS(0, 4, 4), RS(27, 1), RS(19, 5), RS(20, 6), stream2, "fvf 0x144", RS(7, 0),
                           "draw 6 0 4", RS(7, 1)}));
  // A texture that cannot be made resident draws nothing.
  VornTexture* none = SystemTexture("NONE", 0);
  m = Mark();
  EXPECT_EQ(gVornDevice.DrawPolygon(&scene, &gVornDevice.ScreenQuadBuffer(), 0, 6, nullptr, none, 0, 0, 0, 0), -1);
  for (const std::string& s : Log(m)) EXPECT_NE(s.rfind("draw", 0), 0u) << s;
  delete none;
}

TEST_F(Drawing, MeshesOutsideTheBinsTakeTheirMaterialsState) {
  Open();
  // Twelve indices make four triangles, or six lines with kLines. Blending adds 0x800 to the word
  // and switches depth writes off, specular adds 0x400, and the stage flag 0x80 turns on the alpha
  // test bit 0x1.
  const struct {
    const char* what;
    uint32_t material_flags, stage_flags, drawable_flags;
    uint32_t word;
    bool zwrite_off;
    const char* draw;
  } kCases[] = {
      {"plain", 0, 0, 0, 0x100, false, "drawi 4 0 4"},
      {"blended", VornMaterial::kBlended, 0, 0, 0x900, true, "drawi 4 0 4"},
      {"specular", VornMaterial::kSpecular, 0, 0, 0x500, false, "drawi 4 0 4"},
      {"alpha tested", 0, 0x80, 0, 0x101, false, "drawi 4 0 4"},
      {"lines", 0, 0, VornDrawable::kLines, 0x100, false, "drawi 2 0 6"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    gVornDevice.ReleaseDrawingState(nullptr);
    ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
    BinRig rig;
    VornMaterial* mat = rig.Material(c.material_flags);
    rig.Stage(mat, SystemTexture("T", 64));
    // Set through the material, because Stage() put a copy of its local record there.
    mat->stages[0].flags = c.stage_flags;
    VornSurface* s = rig.Surface();
    VornDrawable d;
    d.vertices = &s->device.vertices;
    d.indices = &s->device.indices;
    d.material = mat;
    d.flags = c.drawable_flags;
    const size_t m = Mark();
    ASSERT_EQ(gVornDevice.DrawMesh(&rig.scene, &d, 0, 12), 0);
    const Calls got = Log(m);
    EXPECT_EQ(gVornDevice.RenderFlags(), c.word);
    EXPECT_EQ(std::count(got.begin(), got.end(), RS(14, 0)), c.zwrite_off ? 1 : 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), std::string(c.draw)), 1);
    EXPECT_EQ(gVornDevice.StageRecord(0).colour_mode, 7);
    // With the alpha test, the stage passes on the texture's alpha alone (3); otherwise it is
    // multiplied in (2). Stage 1 must stay off, as the material has a single stage.
    EXPECT_EQ(gVornDevice.StageRecord(0).alpha_mode, (c.stage_flags & 0x80) ? 3 : 2);
    EXPECT_EQ(gVornDevice.StageRecord(1).colour_mode, 0);
  }
}

// The engine's codes (1 world, 2 view, 4 projection) used to reach the device
// unchanged: it kept no world and no projection, so draws ran under matrices
// nobody set; the bins' projections dropped a mirrored view's sign; and the
// saved view state held matrices nothing wrote.
TEST_F(Drawing, TransformsReachTheDeviceUnderItsOwnCodes) {
  Open();
  BinRig rig;
  // Full angles and the tangents of their halves are separate fields, so both are set by hand to
  // agree.
  rig.view.fov_h = 1.2f;
  rig.view.fov_v = 0.9f;
  rig.view.tan_h = std::tan(0.6f);
  rig.view.tan_v = std::tan(0.45f);
  rig.view.flags |= VornView::kMirror;
  // A turned and moved eye gives a view matrix that cannot be mistaken for the identity.
  rig.view.SetPositionOrientation(3.0f, 2.0f, -5.0f, 0.1f, 0.4f, 0.0f);
  rig.view.ApplyToDevice(6);
  // The projection written from the view's numbers: x scale, y scale, depth 2..500.
  auto expect_projection = [&](float x_scale) {
    float p[16];
    ASSERT_TRUE(dev_->GetTransform(gfx::kTransformProjection, p));
    const float want[16] = {x_scale, 0, 0, 0, 0, 1.0f / std::tan(0.45f), 0, 0, 0, 0, 500.0f / 498.0f, 1,
                            0, 0, -1000.0f / 498.0f, 0};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[i], want[i], 1e-4f) << i;
  };
  expect_projection(-1.0f / std::tan(0.6f));
  float m[16];
  ASSERT_TRUE(dev_->GetTransform(gfx::kTransformView, m));
  EXPECT_EQ(std::memcmp(m, &rig.view.view_matrix.m[0][0], sizeof(m)), 0);
  rig.inst[0].SetPosition(7.0f, -1.0f, 4.0f);
  rig.inst[0].ApplyWorldTransform();
  ASSERT_TRUE(dev_->GetTransform(gfx::kTransformWorld, m));
  // Row vectors: the translation sits in the last row, elements 12 to 14.
  EXPECT_EQ(m[12], 7.0f);
  EXPECT_EQ(m[13], -1.0f);
  EXPECT_EQ(m[14], 4.0f);
  // The bins' own depth range for the opaque class keeps the mirror.
  rig.Bin(1, rig.Material(0), 0x100, 1);
  gVornDevice.DrawBins(&rig.scene, &rig.view);
  expect_projection(-1.0f / std::tan(0.6f));
  // Saved, overwritten by a plain view, restored.
  gVornDevice.SaveViewState();
  // Same angles and depth range as the mirrored view, so after ApplyToDevice only the sign of the
  // x scale differs.
  VornView plain;
  plain.fov_h = 1.2f;
  plain.fov_v = 0.9f;
  plain.near_clip = 2.0f;
  plain.far_clip = 500.0f;
  plain.ApplyToDevice(6);
  expect_projection(1.0f / std::tan(0.6f));
  gVornDevice.RestoreViewState();
  // The mirrored sign and the view matrix must both come back; the plain view had replaced them on
  // the device.
  expect_projection(-1.0f / std::tan(0.6f));
  ASSERT_TRUE(dev_->GetTransform(gfx::kTransformView, m));
  EXPECT_EQ(std::memcmp(m, &rig.view.view_matrix.m[0][0], sizeof(m)), 0);
}

// A quad right of the eye through a plain and a mirrored view, drawn by the
// bins into the headless device's pixels. Where it lands is written here from
// the view's numbers: x/z over tan(0.6), the viewport's 640 x 480. Before the
// device kept the engine's projection, nothing was drawn where it belongs, and
// the bins' projection put a mirrored view's quad on the unmirrored side.
TEST_F(Drawing, AMirroredViewShowsTheWorldMirrored) {
  Open();
  for (bool mirror : {false, true}) {
    SCOPED_TRACE(mirror ? "mirrored" : "plain");
    BinRig rig;
    rig.view.fov_h = rig.view.fov_v = 1.2f;
    rig.view.tan_h = rig.view.tan_v = std::tan(0.6f);
    // The clear gives a known background, so a missing quad reads as 0x102030 and not as leftover
    // pixels.
    rig.view.flags |= VornView::kClear;
    rig.view.clear_colour = 0x102030;
    if (mirror) rig.view.flags |= VornView::kMirror;
    rig.view.SetPositionOrientation(0, 0, 0, 0, 0, 0);
    VornSurface* s = rig.Bin(1, rig.Material(0), 0x100, 1).entries[0].surface;
    ASSERT_EQ(gVornDevice.LockMeshBuffers(&s->device, VornDevice::kLockVertices | VornDevice::kLockIndices), 0);
    // World corners (x, y) at z = 10, counter-clockwise on the screen of the
    // plain view, which culls clockwise triangles.
    const float corners[4][2] = {{2, -1}, {4, -1}, {4, 1}, {2, 1}};
    for (int i = 0; i < 4; ++i) {
      // Vertices are 64 bytes, with the position at byte 0 and the colour at byte 24; the rest is
      // zeroed.
      uint8_t* v = s->device.locked_vertices + 64 * i;
      std::memset(v, 0, 64);
      const float pos[3] = {corners[i][0], corners[i][1], 10.0f};
      std::memcpy(v, pos, 12);
      const uint32_t red = 0xFFFF0000u;
      std::memcpy(v + 24, &red, 4);
    }
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(s->device.locked_indices, idx, sizeof(idx));
    // Unlocked before DrawBins, so the draw finds the vertices and indices written above.
    gVornDevice.UnlockMeshBuffers(&s->device, VornDevice::kLockVertices | VornDevice::kLockIndices);
    gVornDevice.ReleaseDrawingState(nullptr);
    ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
    gVornDevice.ApplyView(&rig.view);
    rig.view.ApplyToDevice(6);
    gVornDevice.DrawBins(&rig.scene, &rig.view);
    // Screen x of world x at z = 10: 320 + 320 * (x / 10) / tan(0.6), mirrored 640 minus that.
    auto screen_x = [&](float x) {
      const float sx = 320.0f + 320.0f * (x / 10.0f) / std::tan(0.6f);
      return mirror ? 640.0f - sx : sx;
    };
    const gfx::Surface* bb = dev_->GetBackBuffer();
    auto pixel = [&](float x, int y) {
      const int px = static_cast<int>(x);
      // Drops the alpha byte, so only the colour is compared.
      return gfx::ReadPixel(bb->format(), bb->bits() + y * bb->pitch() + px * 4) & 0xFFFFFF;
    };
    // The two sample points swap places between the rounds, so a quad on the wrong side fails both
    // checks.
    const float inside = (screen_x(2.0f) + screen_x(4.0f)) / 2, outside = 640.0f - inside;
    EXPECT_EQ(pixel(inside, 240), 0xFF0000u);
    EXPECT_EQ(pixel(outside, 240), 0x102030u);
    EXPECT_EQ(pixel(inside, 240 - 40), 0x102030u);  // y: 240 -/+ 240 * 0.1 / tan(0.6), about 35
    EXPECT_EQ(pixel(inside, 240 - 30), 0xFF0000u);
  }
}
