// The engine's device object over the headless graphics device: display
// adapters and their mode lists, device creation, device buffers and pools,
// surfaces, blits, fills, lines and screen shots.
//
// Engine pixel-format codes: 3 A4R4G4B4, 4 palettised, 5 1-5-5-5, 6 5-6-5,
// 7 24-bit (X8R8G8B8 reads as 7 too), 8 32-bit with alpha, 9-13 DXT1-DXT5.
// Display code paths read an X8R8G8B8 display as 8.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/gfx/gfx.h"

class VornBitmap;

// Make a device format from a code: with bits 16, 24 or 32 only codes of that
// size; with 0 the table (code 4 also with 8). Unknown for anything else.
gfx::Format MakeFormat(int code, int bits);
int FormatCode(gfx::Format f);
int DisplayFormatCode(gfx::Format f);  // X8R8G8B8 as 8

// Display-mode record (one per accepted mode, in enumeration order).
struct VornDisplayMode {
  int reserved = 0;
  int index = 0;
  int width = 0;
  int height = 0;
  int bits = 0;
  int format = 0;
  int refresh = 0;
};

class VornAdapter : public VornObject {
 public:
  // Capability bits.
  static constexpr uint32_t kWindowed = 0x1;
  static constexpr uint32_t kHwTransform = 0x4;
  static constexpr uint32_t kHwRaster = 0x8;
  static constexpr uint32_t kIntervalOne = 0x10;
  static constexpr uint32_t kPureDevice = 0x400000;
  static constexpr uint32_t kPairR5G6B5 = 0x1000000;
  static constexpr uint32_t kPairX1A1 = 0x2000000;
  static constexpr uint32_t kPairX1X1 = 0x4000000;
  static constexpr uint32_t kPairR8G8B8 = 0x8000000;
  static constexpr uint32_t kPairX8A8 = 0x10000000;
  static constexpr uint32_t kPairX8X8 = 0x20000000;

  int BuildModeList();
  int AddMode(int width, int height, int format, int refresh);
  int SetMode(int width, int height, int format, uint32_t display_flags, int refresh);
  int GetModeCount() const { return static_cast<int>(modes_.size()); }
  void GetMode(int index, int* width, int* height, int* format, int* result) const;
  const VornDisplayMode* GetModeRecord(int index) const;
  void GetInfo(char* name, uint32_t* desktop_bytes, uint64_t* texture_memory) const;

  uint32_t flags = 0;
  char name[256] = {};
  int ordinal = 0;
  int ordinal2 = 0;
  int current_mode = 0;
  uint32_t desktop_bytes = 0;
  uint64_t texture_memory = 0;

 private:
  std::vector<VornDisplayMode> modes_;
};

// One identified adapter.
struct AdapterIdentity {
  uint32_t format_bits = 0;
  int ordinal = 0;
  uint8_t guid[16] = {};
  char description[512] = {};
  int max_texture_width = 0;
  int max_texture_height = 0;
  uint32_t vendor_id = 0;
};
std::string FormatGuid(const uint8_t guid[16]);

struct VornVertexBuffer {
  uint32_t flags = 0;
  uint32_t fvf = 0;
  int vertex_size = 0;
  int count = 0;
  int used = 0;
  int locks = 0;
  gfx::Buffer* buffer = nullptr;  // the chunk's buffer when pooled
  std::unique_ptr<gfx::Buffer> own;
};

struct VornIndexBuffer {
  uint32_t flags = 0;
  int count = 0;
  int used = 0;
  int locks = 0;
  gfx::Buffer* buffer = nullptr;
  std::unique_ptr<gfx::Buffer> own;
};

// What meshes and particle systems hand to CreateMeshBuffers.
struct VornBufferUser {
  uint32_t buffer_flags = 0x12;  // 0x1 read back, 0x2/0x10 write-only, 0x20 dynamic
  int vertex_count = 0;
  int index_count = 0;
  VornVertexBuffer vertices;
  VornIndexBuffer indices;
  int first_vertex = 0;
  int first_index = 0;
  uint8_t* locked_vertices = nullptr;
  uint16_t* locked_indices = nullptr;
};

class VornDevice {
 public:
  // Buffer record flags.
  static constexpr uint32_t kReadBack = 0x1;
  static constexpr uint32_t kDynamic = 0x20;
  // Mesh lock flags.
  static constexpr uint32_t kLockVertices = 0x4;
  static constexpr uint32_t kLockIndices = 0x8;
  static constexpr uint32_t kLockDiscard = 0x40;
  static constexpr uint32_t kMeshFvf = 0x4D2;
  static constexpr int kMeshVertexBytes = 64;

  int CreatePrimary();
  int Release();
  void ListAdapters();
  const AdapterIdentity* GetIdentifiedAdapter(int index) const;
  int IdentifiedCount() const { return ident_count_; }
  void SetModeLimits(int min_w, int min_h, int max_w, int max_h);
  void SetBufferStrategy(int strategy);
  int BufferStrategy() const { return strategy_; }

  // Buffers.
  int CreateMeshBuffers(VornBufferUser* user);
  void FreeMeshBuffers(VornBufferUser* user);
  int LockMeshBuffers(VornBufferUser* user, uint32_t flags);
  int UnlockMeshBuffers(VornBufferUser* user, uint32_t flags);
  int CreateVertexBuffer(VornVertexBuffer* record);
  int CreateIndexBuffer(VornIndexBuffer* record);
  void ReleaseVertexBuffer(VornVertexBuffer* record);
  void ReleaseIndexBuffer(VornIndexBuffer* record);
  uint8_t* LockVertexBuffer(VornVertexBuffer* record, uint32_t flags, int first, int count);
  uint16_t* LockIndexBuffer(VornIndexBuffer* record, uint32_t flags, int first, int count);
  void UnlockVertexBuffer(VornVertexBuffer* record);
  void UnlockIndexBuffer(VornIndexBuffer* record);
  int VertexChunkCount(bool dynamic) const;
  int IndexChunkCount(bool dynamic) const;
  const VornVertexBuffer* VertexChunk(bool dynamic, int index) const;
  void FreePools();

  // Modes and device.
  int SetDisplayMode(VornAdapter* adapter, void* window, int width, int height, int format,
                     uint32_t display_flags, int refresh);
  void ReleaseDevice();
  int GetDesktopMode(int* width, int* height, int* format);
  int GetSurfaceFormat(const VornBitmap* bitmap);
  int CreateDepthBuffer(VornAdapter* adapter, VornBitmap* screen, VornBitmap* depth, uint32_t display_flags);
  bool HasDevice() const { return device_ != nullptr; }
  gfx::Device* Device() { return device_.get(); }

  // Surfaces (device objects of bitmaps).
  int CreateSurface(VornBitmap* bitmap, int mips);
  int FreeSurface(VornBitmap* bitmap);
  int GetPictureInfo(const uint8_t* data, size_t size, const char* name, int* width, int* height, int* format,
                     int* mips);
  int LoadPictureFromMemory(const uint8_t* data, size_t size, VornBitmap* bitmap, uint32_t flags, int level);
  int LoadPictureFromBitmap(VornBitmap* src, uint32_t src_flags, VornBitmap* dst, uint32_t dst_flags,
                            uint32_t options);
  int CopySurface(VornBitmap* src, VornBitmap* dst);
  uint8_t* LockSurface(VornBitmap* bitmap, int level, uint32_t flags);
  void UnlockSurface(VornBitmap* bitmap, int level);
  int Blit(VornBitmap* src, int sx, int sy, VornBitmap* dst, int dx, int dy, int width, int height,
           int32_t colour_key);
  int FillRect(VornBitmap* bitmap, int x, int y, int width, int height, uint32_t argb);
  static uint16_t ColourTo16(int format, uint32_t colour);
  int SetRenderTarget(VornBitmap* bitmap, bool set_viewport);
  void SetTransform(int which, const float matrix[16]);
  int RenderTargetFormat(uint32_t request);
  void SetMipmapLodBias(float bias) { mip_lod_bias_ = bias; }

  // Engine-wide screen values set with a mode.
  int ScreenWidth() const { return screen_width_; }
  int ScreenHeight() const { return screen_height_; }
  int ScreenFormat() const { return screen_format_; }
  bool Windowed() const { return windowed_; }
  VornBitmap* ScreenBitmap() { return screen_.get(); }
  VornBitmap* DepthBitmap() { return depth_.get(); }
  VornAdapter* CurrentAdapter() { return current_adapter_; }
  uint32_t CapsFlags() const { return caps_flags_; }
  int StageCount() const { return stage_count_; }
  bool SceneBracket() const { return scene_bracket_; }
  int RenderTargetSize() const { return render_target_size_; }
  int RenderTargetPixelFormat() const { return render_target_format_; }
  int32_t LastResult() const { return last_result_; }
  gfx::Format Texture16Format() const { return tex16_; }
  gfx::Format Texture16AlphaFormat() const { return tex16_alpha_; }
  bool Texture32Accepted(bool alpha) const { return alpha ? tex32_alpha_ : tex32_plain_; }
  int Samples() const { return samples_; }

  // The two spare render targets: squares of the render-target size and format
  // (bitmap flags 0x40008) into which nothing draws.
  void CreateSpareTargets();
  void FreeOneSpare();
  void ReleaseSpares();
  int SpareCount() const { return (spares_[0] ? 1 : 0) + (spares_[1] ? 1 : 0); }

  std::recursive_mutex& mutex() { return mu_; }
  void ResetForTest();

  int min_width = 640, min_height = 480, max_width = 1600, max_height = 1200;
  int screenshot_counter = 0;

 private:
  friend class VornAdapter;
  gfx::Result Check(gfx::Result r) { return last_result_ = r; }
  int CreateDeviceBuffer(bool vertex, size_t bytes, uint32_t flags, uint32_t fvf, std::unique_ptr<gfx::Buffer>& out);
  // The steps of SetDisplayMode, in order.
  void ChooseTextureFormats(int ordinal);
  gfx::Format ChooseBackBuffer(const VornAdapter& adapter, int bits);
  void ChooseSamples(const VornAdapter& adapter, gfx::Format back, uint32_t display_flags);
  void FillPresentParams(const VornAdapter& adapter, int width, int height, gfx::Format back, uint32_t display_flags,
                         int refresh);
  int CreateRenderingDevice(VornAdapter* adapter, void* window);
  void TakeBackBuffer(int width, int height);
  int SetUpDepthTarget(VornAdapter* adapter, uint32_t display_flags);
  void ReadCapabilities(VornAdapter* adapter, gfx::Format back);

  std::recursive_mutex mu_;
  int32_t last_result_ = 0;
  gfx::System* system_ = nullptr;
  int ident_count_ = 0;
  AdapterIdentity ident_[4];
  std::unique_ptr<gfx::Device> device_;
  gfx::PresentParams params_;
  VornAdapter* current_adapter_ = nullptr;
  int vertex_processing_ = 0;
  int strategy_ = 1;
  bool pooled_ = true;
  std::vector<std::unique_ptr<VornVertexBuffer>> vertex_pool_[2];  // static, dynamic
  std::vector<std::unique_ptr<VornIndexBuffer>> index_pool_[2];
  int vertex_chunk_ = 8192;
  int index_chunk_ = 32768;
  int render_target_size_ = 512;
  int render_target_format_ = 6;
  uint32_t caps_flags_ = 0;
  int stage_count_ = 1;
  bool scene_bracket_ = false;
  bool depth_bias_ = false;
  float mip_lod_bias_ = 0.0f;
  gfx::Format rt16_ = gfx::Format::Unknown, rt32_ = gfx::Format::Unknown;
  gfx::Format tex16_ = gfx::Format::Unknown, tex16_alpha_ = gfx::Format::Unknown;
  bool tex32_alpha_ = false, tex32_plain_ = false;
  int samples_ = 0;
  int screen_width_ = 0, screen_height_ = 0, screen_format_ = 255;
  bool windowed_ = false;
  std::unique_ptr<VornBitmap> screen_, back_, depth_;
  std::unique_ptr<gfx::Surface> depth_surface_;
  std::unique_ptr<VornBitmap> spares_[2];
};

extern VornDevice gVornDevice;
