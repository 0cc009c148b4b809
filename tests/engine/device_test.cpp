/*
 * Tests the engine's device layer against a headless graphics device. A test may first choose the
 * adapters, then creates the engine, which identifies them, and then opens a display mode, which
 * makes the device that the buffer, lock and lost-device tests need. Results are read back from
 * the device's parameters, the pools' chunk counts and each buffer's lock log. To change adapters
 * midway, a test resets the engine, sets the new list and creates the engine again.
 */
#include "engine/device.h"

#include <thread>

#include "engine/bitmap.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Copies the headless adapter and marks it in the first GUID byte and the description, so a test
// can tell which adapters were kept and in what order.
gfx::AdapterConfig Adapter(uint8_t id_byte) {
  gfx::AdapterConfig a = gfx::HeadlessAdapter();
  a.guid[0] = id_byte;
  a.description = "adapter " + std::to_string(id_byte);
  return a;
}

}  // namespace

class Device : public EngineTest {
 protected:
  // Creates the engine without opening a mode. A failed ASSERT in this helper or the next one
  // leaves only the helper; the calling test runs on.
  void Start(uint32_t flags = 0) { ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, flags), 0); }
  // The dedicated server's mode: windowed, the first mode in the desktop's format.
  void OpenServerMode(int width = 640, int height = 480) {
    int dw = 0, dh = 0, df = 0;
    ASSERT_EQ(gVornDevice.GetDesktopMode(&dw, &dh, &df), 0);
    // 8 is the engine's code for 32-bit modes, as 6 is for R5G6B5; the desktop's code is passed on
    // to SetDisplayMode.
    ASSERT_EQ(df, 8);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, width, height, df, 0x1, 0), 0) << VornEngine::LastErrorText();
  }
  VornEngine* engine_ = nullptr;
};

TEST_F(Device, AdapterIdentification) {
  // Five capable adapters offer four; one with small textures is skipped; one
  // whose capabilities cannot be read is still offered.
  std::vector<gfx::AdapterConfig> list;
  gfx::AdapterConfig small = Adapter(9);
  small.caps.max_texture_width = 512;
  list.push_back(small);
  gfx::AdapterConfig unreadable = Adapter(1);
  unreadable.caps_readable = false;
  list.push_back(unreadable);
  gfx::AdapterConfig no_pairs = Adapter(8);
  no_pairs.format_pairs = 0;
  list.push_back(no_pairs);
  // The list is now 9, 1, 8, 2, 3, 4, 5 by GUID byte. 9 has textures too small and 8 has no format
  // pairs, so 1, 2, 3 and 4 fill the four places and 5 is left over. Adapter 2 stands at position
  // 3, which is the ordinal checked below.
  for (uint8_t i = 2; i <= 5; ++i) list.push_back(Adapter(i));
  gfx::SetAdaptersForTest(list);
  Start();
  ASSERT_EQ(gVornDevice.IdentifiedCount(), 4);
  EXPECT_EQ(gVornDevice.GetIdentifiedAdapter(0)->guid[0], 1);
  EXPECT_EQ(gVornDevice.GetIdentifiedAdapter(0)->ordinal, 1);
  EXPECT_EQ(gVornDevice.GetIdentifiedAdapter(3)->guid[0], 4);
  EXPECT_EQ(gVornDevice.GetIdentifiedAdapter(4), nullptr);
  EXPECT_EQ(VornEngine::GetAdapterCount(), 4);
  EXPECT_STREQ(VornEngine::GetAdapter(1)->name, "adapter 2");
  // The record keeps the adapter's own ordinal, not its place in the list.
  EXPECT_EQ(VornEngine::GetAdapter(1)->ordinal, 3);
  EXPECT_EQ(VornEngine::GetAdapter(0)->GetModeCount(), 0);  // its mode list could not be built
}

TEST_F(Device, GuidTextOfTheHeadlessAdapter) {
  Start();
  const AdapterIdentity* id = gVornDevice.GetIdentifiedAdapter(0);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(FormatGuid(id->guid), gfx::kHeadlessAdapterGuidText);
  // The first three groups are little-endian numbers, so 0A 00 00 00 prints as 0000000A; the last
  // eight bytes print in the order they are stored.
  const uint8_t small[16] = {0x0A, 0, 0, 0, 0x0B, 0, 0x0C, 0, 1, 2, 3, 4, 5, 6, 0xAB, 0xCD};
  EXPECT_EQ(FormatGuid(small), "0000000A-000B-000C-0102-03040506ABCD");
  // The shipped sample picks this adapter by the text the device lists.
  std::string sample;
  ASSERT_TRUE(swtest::ReadFile(swtest::SourceDir() + "/data/sample/Config.ini", sample));
  // The newline in the search text makes the key match only at the start of a line. The value
  // begins 11 characters on, past the newline, the nine letters and the equals sign.
  const size_t at = sample.find("\nVIDEOGUID=");
  ASSERT_NE(at, std::string::npos);
  const size_t from = at + 11, end = sample.find_first_of("\r\n", from);
  EXPECT_EQ(sample.substr(from, end - from), FormatGuid(id->guid));
}

TEST_F(Device, ModeListsLimitsAndDuplicates) {
  gfx::AdapterConfig a = gfx::HeadlessAdapter();
  // Nine modes go in and four come out. 1920 x 1080, 512 x 384 and the P8 mode are dropped, the
  // repeated 800 x 600 R5G6B5 mode counts once, and the two 32-bit modes of 800 x 600 at 75 Hz
  // share one record.
  a.modes = {{1600, 1200, 60, gfx::Format::X8R8G8B8}, {1920, 1080, 60, gfx::Format::X8R8G8B8},
             {512, 384, 60, gfx::Format::R5G6B5},     {800, 600, 60, gfx::Format::R5G6B5},
             {800, 600, 60, gfx::Format::R5G6B5},     {800, 600, 75, gfx::Format::A8R8G8B8},
             {800, 600, 75, gfx::Format::X8R8G8B8},   {800, 600, 60, gfx::Format::P8},
             {1280, 1024, 60, gfx::Format::R5G6B5}};
  gfx::AdapterConfig vendor = a;
  vendor.vendor_id = 0x104A;
  gfx::SetAdaptersForTest({a});
  Start();
  VornAdapter* ad = VornEngine::GetAdapter(0);
  ASSERT_EQ(ad->GetModeCount(), 4);
  const int expect[][4] = {{1600, 1200, 8, 32}, {800, 600, 6, 16}, {800, 600, 8, 32}, {1280, 1024, 6, 16}};
  for (int i = 0; i < 4; ++i) {
    const VornDisplayMode* m = ad->GetModeRecord(i);
    EXPECT_EQ(m->index, i);
    EXPECT_EQ(m->width, expect[i][0]);
    EXPECT_EQ(m->format, expect[i][2]);
    EXPECT_EQ(m->bits, expect[i][3]);
  }
  int w = 0, r = 0;
  // An index past the end gives -1 as the refresh, and the null outputs are accepted.
  ad->GetMode(9, &w, nullptr, nullptr, &r);
  EXPECT_EQ(r, -1);
  // The same size, format and refresh as a mode already listed: refused with -3.
  EXPECT_EQ(ad->AddMode(800, 600, 6, 60), -3);
  EXPECT_EQ(ad->desktop_bytes, 4u * 1024 * 768);
  VornEngine::ResetForTest();

  gfx::SetAdaptersForTest({vendor});
  Start();
  EXPECT_EQ(VornEngine::GetAdapter(0)->GetModeCount(), 2);  // up to 1024 x 768 only
}

TEST_F(Device, ServerModeOpensWindowedInTheDesktopFormat) {
  Start();
  OpenServerMode();
  EXPECT_TRUE(VornEngine::HasDevice());
  EXPECT_EQ(gVornDevice.ScreenWidth(), 640);
  EXPECT_EQ(gVornDevice.ScreenFormat(), 8);
  EXPECT_TRUE(gVornDevice.Windowed());
  gfx::Device* dev = gVornDevice.Device();
  EXPECT_TRUE(dev->multithreaded());
  // The mode is listed as X8R8G8B8, but the back buffer is made with alpha.
  EXPECT_EQ(dev->params().back_buffer_format, gfx::Format::A8R8G8B8);
  EXPECT_TRUE(dev->params().windowed);
  EXPECT_EQ(dev->vertex_processing(), gfx::VertexProcessing::Mixed);  // strategy 1
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->format, 8);
  EXPECT_EQ(screen->flags, 0x40002u);
  ASSERT_NE(gVornDevice.DepthBitmap()->render_surface, nullptr);
  EXPECT_EQ(gVornDevice.DepthBitmap()->render_surface->format(), gfx::Format::D32);
  EXPECT_EQ(gVornDevice.RenderTargetPixelFormat(), 8);
  EXPECT_TRUE(gVornDevice.CapsFlags() & 0x1000);  // DXT1 textures
  EXPECT_EQ(gVornDevice.StageCount(), 8);
  EXPECT_EQ(VornEngine::CurrentAdapter(), VornEngine::GetAdapter(0));
  EXPECT_GT(VornEngine::GetAdapter(0)->texture_memory, 0u);

  // No such mode: -1 without a device change; a 16-bit mode works too.
  EXPECT_EQ(VornEngine::SetDisplayMode(0, 641, 480, 8, 1, 0), -1);
  ASSERT_EQ(VornEngine::SetDisplayMode(0, 800, 600, 6, 1, 0), 0);
  EXPECT_EQ(gVornDevice.ScreenBitmap()->format, 6);
  EXPECT_EQ(gVornDevice.DepthBitmap()->render_surface->format(), gfx::Format::D16);
  VornEngine::RestoreDesktop();
  EXPECT_FALSE(VornEngine::HasDevice());
}

TEST_F(Device, DepthFallbackMultisamplingAndRefusal) {
  gfx::AdapterConfig a = gfx::HeadlessAdapter();
  a.depth_formats = {gfx::Format::D24X8};
  // Bit n stands for n samples, so this adapter offers 4 and nothing else.
  a.multisample_counts = 1u << 4;
  // A second 640 x 480 mode with another refresh rate, so that taking the first listed one can be
  // told from taking the last.
  a.modes.push_back({640, 480, 75, gfx::Format::X8R8G8B8});
  gfx::SetAdaptersForTest({a});
  Start();
  // 16 samples on an adapter that has only 4: no multisampling.
  ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1 | 0x100000, 0), 0);
  EXPECT_EQ(gVornDevice.Samples(), 0);
  EXPECT_EQ(gVornDevice.DepthBitmap()->render_surface->format(), gfx::Format::D24X8);
  ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x2 | 0x40 | 0x80, 0), 0);
  EXPECT_EQ(gVornDevice.Samples(), 4);
  EXPECT_EQ(gVornDevice.Device()->params().swap_effect, 1);  // multisampled: discard
  EXPECT_EQ(gVornDevice.Device()->params().interval, 1);
  EXPECT_EQ(gVornDevice.Device()->params().refresh, 60);  // refresh 0 takes the first listed
  VornEngine::ResetForTest();

  a.refuse_device = true;
  gfx::SetAdaptersForTest({a});
  Start();
  EXPECT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 1, 0), -1);
  // rfind with position 0 tests for a prefix; the result code after "0x" is left open.
  EXPECT_EQ(std::string(VornEngine::LastErrorText()).rfind("Could not set display mode - 0x", 0), 0u);
  VornEngine::ResetForTest();
  a.refuse_device = false;
  // With no depth format to choose from, the mode change fails with a message of its own,
  // different from that of a refused device.
  a.depth_formats = {};
  gfx::SetAdaptersForTest({a});
  Start();
  EXPECT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 1, 0), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Invalid parameters");
}

TEST_F(Device, PooledMeshBuffersShareChunks) {
  Start();
  OpenServerMode();
  // Vertex chunks hold 8,192. a takes 5,000, b does not fit in the rest and opens a second chunk
  // at 0, and c with 3,000 goes back to the first chunk behind a. d asks for more than a chunk
  // holds, so it gets one of exactly its own size, in the dynamic pool because of its flags.
  VornBufferUser a, b, c, d;
  a.vertex_count = b.vertex_count = 5000;
  a.index_count = b.index_count = 100;
  ASSERT_EQ(gVornDevice.CreateMeshBuffers(&a), 0);
  ASSERT_EQ(gVornDevice.CreateMeshBuffers(&b), 0);
  EXPECT_EQ(gVornDevice.VertexChunkCount(false), 2);  // 3,192 left in the first is too little
  EXPECT_EQ(gVornDevice.IndexChunkCount(false), 1);   // both index ranges fit one 32,768 chunk
  EXPECT_EQ(b.first_vertex, 0);
  EXPECT_EQ(b.first_index, 100);
  EXPECT_EQ(a.indices.buffer, b.indices.buffer);
  c.vertex_count = 3000;
  c.index_count = 10;
  ASSERT_EQ(gVornDevice.CreateMeshBuffers(&c), 0);
  EXPECT_EQ(c.first_vertex, 5000);  // fits the first chunk's room
  EXPECT_EQ(c.vertices.buffer, a.vertices.buffer);
  d.vertex_count = 10000;
  d.index_count = 10;
  d.buffer_flags = 0x22;
  ASSERT_EQ(gVornDevice.CreateMeshBuffers(&d), 0);
  ASSERT_EQ(gVornDevice.VertexChunkCount(true), 1);
  EXPECT_EQ(gVornDevice.VertexChunk(true, 0)->count, 10000);
  EXPECT_EQ(d.indices.flags, 0x2u);  // 0x20 becomes 0x2 for the index record
  EXPECT_EQ(d.vertices.vertex_size, 64);
  EXPECT_EQ(d.vertices.buffer->fvf(), 0x4D2u);

  gVornDevice.SetBufferStrategy(0);  // unpooled: each object alone
  VornBufferUser e;
  e.vertex_count = 10;
  e.index_count = 6;
  ASSERT_EQ(gVornDevice.CreateMeshBuffers(&e), 0);
  // Ten vertices of 64 bytes: the buffer is sized for this object alone, and the pool's chunk
  // count below stays at 2.
  EXPECT_EQ(e.vertices.buffer->size(), 640u);
  EXPECT_EQ(gVornDevice.VertexChunkCount(false), 2);
  gVornDevice.FreeMeshBuffers(&e);
  EXPECT_EQ(e.vertices.buffer, nullptr);
  // Left with zero vertices and indices, which is refused just like a null record.
  VornBufferUser bad;
  EXPECT_EQ(gVornDevice.CreateMeshBuffers(&bad), -1);
  EXPECT_EQ(gVornDevice.CreateVertexBuffer(nullptr), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Invalid parameters");
}

TEST_F(Device, LockFlagsByBufferKindAndStrategy) {
  Start();
  OpenServerMode();
  constexpr uint32_t kNoSys = gfx::kLockNoSysLock, kRo = gfx::kLockReadOnly, kDisc = gfx::kLockDiscard,
                     kNoOver = gfx::kLockNoOverwrite;
  // 0x4 | 0x8 locks both buffers. For dynamic vertices strategy 0 discards without being asked,
  // while strategies 1 and 2 keep the contents unless 0x40 is given. Index locks get neither
  // discard nor no-overwrite in any of these rows.
  const struct {
    const char* name;
    int strategy;
    uint32_t buffer_flags;
    uint32_t lock_flags;
    uint32_t vertex_lock;
    uint32_t index_lock;
  } kCases[] = {
      {"static write-only", 1, 0x12, 0x4 | 0x8, kNoSys, kNoSys},
      {"read back", 1, 0x1, 0x4 | 0x8, kNoSys | kRo, kNoSys | kRo},
      {"dynamic, strategy 0", 0, 0x22, 0x4 | 0x8, kNoSys | kDisc, kNoSys},
      {"dynamic, strategy 1, keep", 1, 0x22, 0x4 | 0x8, kNoSys | kNoOver, kNoSys},
      {"dynamic, strategy 1, discard", 1, 0x22, 0x4 | 0x8 | 0x40, kNoSys | kDisc, kNoSys},
      {"dynamic, strategy 2, discard", 2, 0x22, 0x4 | 0x8 | 0x40, kNoSys | kDisc, kNoSys},
      {"dynamic, strategy 2, keep", 2, 0x22, 0x4 | 0x8, kNoSys | kNoOver, kNoSys},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gVornDevice.SetBufferStrategy(c.strategy);
    VornBufferUser u;
    u.buffer_flags = c.buffer_flags;
    u.vertex_count = 4;
    u.index_count = 6;
    ASSERT_EQ(gVornDevice.CreateMeshBuffers(&u), 0);
    ASSERT_EQ(gVornDevice.LockMeshBuffers(&u, c.lock_flags), 0);
    EXPECT_EQ(u.vertices.locks, 1);
    EXPECT_EQ(u.vertices.buffer->lock_log().back().flags, c.vertex_lock);
    // Pooled objects share a buffer, so the lock must begin at the object's own first vertex,
    // counted in bytes, and cover its four vertices only.
    EXPECT_EQ(u.vertices.buffer->lock_log().back().offset, static_cast<size_t>(u.first_vertex) * 64);
    EXPECT_EQ(u.vertices.buffer->lock_log().back().bytes, 4u * 64);
    EXPECT_EQ(u.indices.buffer->lock_log().back().flags, c.index_lock);
    // Six 16-bit indices.
    EXPECT_EQ(u.indices.buffer->lock_log().back().bytes, 12u);
    gVornDevice.UnlockMeshBuffers(&u, c.lock_flags);
    EXPECT_EQ(u.vertices.locks, 0);
    EXPECT_EQ(u.indices.locks, 0);
  }
  // Failed EXPECTs in the table do not stop the test; this does, so the checks below run only on a
  // clean table.
  if (HasFailure()) return;
  // Lock counts move only on success.
  VornVertexBuffer rec;
  rec.count = 4;
  rec.vertex_size = 64;
  rec.flags = 0x22;
  ASSERT_EQ(gVornDevice.CreateVertexBuffer(&rec), 0);
  // Vertices 2 to 6 of a buffer that holds 4.
  EXPECT_EQ(gVornDevice.LockVertexBuffer(&rec, 0, 2, 5), nullptr);  // past the end
  EXPECT_EQ(rec.locks, 0);
  gVornDevice.UnlockVertexBuffer(&rec);  // nothing locked: stays 0
  EXPECT_EQ(rec.locks, 0);
  // A no-overwrite lock keeps the contents; a discard starts afresh.
  gVornDevice.SetBufferStrategy(1);
  uint8_t* p = gVornDevice.LockVertexBuffer(&rec, 0, 0, 4);
  ASSERT_NE(p, nullptr);
  p[0] = 0x5A;
  gVornDevice.UnlockVertexBuffer(&rec);
  p = gVornDevice.LockVertexBuffer(&rec, 0, 0, 4);
  EXPECT_EQ(p[0], 0x5A);
  gVornDevice.UnlockVertexBuffer(&rec);
  p = gVornDevice.LockVertexBuffer(&rec, VornDevice::kLockDiscard, 0, 4);
  EXPECT_NE(p[0], 0x5A);
  // A second lock while the discard lock is still held brings the count to 2, so the release has
  // to unlock twice.
  gVornDevice.LockVertexBuffer(&rec, 0, 0, 1);
  gVornDevice.ReleaseVertexBuffer(&rec);  // unlocks as often as locked
  EXPECT_EQ(rec.locks, 0);
  EXPECT_EQ(rec.buffer, nullptr);
}

TEST_F(Device, LostDeviceAndSerialisedCalls) {
  Start();
  OpenServerMode();
  gfx::Device* dev = gVornDevice.Device();
  EXPECT_EQ(dev->Present(), gfx::kOk);
  dev->InjectDeviceLost();
  EXPECT_EQ(dev->Present(), gfx::kErrDeviceLost);
  // Not reset means that the loss is over and a Reset may be tried; the Reset then succeeds with
  // the parameters the device already has.
  EXPECT_EQ(dev->TestCooperativeLevel(), gfx::kErrDeviceNotReset);
  EXPECT_EQ(dev->Reset(dev->params()), gfx::kOk);
  EXPECT_EQ(dev->Present(), gfx::kOk);

  // The loading screen presents from another thread while the game thread fills.
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  // The thread keeps the raw device pointer, so no mode change or engine reset may come before the
  // join.
  std::thread presenter([dev] {
    for (int i = 0; i < 200; ++i) dev->Present();
  });
  for (int i = 0; i < 200; ++i) gVornDevice.FillRect(screen, 0, 0, 64, 64, 0xFF000000u | static_cast<uint32_t>(i));
  presenter.join();
  // The two good presents above and the thread's 200; the one made on the lost device does not
  // count.
  EXPECT_EQ(dev->present_count(), 202);
}
