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
#include "engine/timer.h"
#include "platform/gfx/gfx.h"

class VornBitmap;
class VornScene;
class VornView;
class VornTexture;
class VornMaterial;
class VornPolygon;
class VornInstance;
class VornMesh;
struct VornRenderStage;
struct VornRenderBin;
struct VornBinEntry;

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

// One texture-stage record: the states sent for a stage and its engine-level
// modes (see VornDevice's stage operations).
struct VornStageRecord {
  int stage = 0;
  uint32_t colour_op = 0, colour_arg1 = 0, colour_arg2 = 0;
  uint32_t alpha_op = 0, alpha_arg1 = 0, alpha_arg2 = 0;
  int colour_mode = 0;
  int alpha_mode = 0;
  int coord_index = 0;
  gfx::Texture* texture = nullptr;
  // The bound texture's device id: ids are never reused, so a freed texture whose
  // address comes back for a new one never matches.
  uint32_t texture_id = 0;
  int mip_mode = 0;
  int address_u = 0;
  int address_v = 0;
  float bias = 0.0f;
};

// What DrawMesh draws: vertex and index records, the material and its flags.
struct VornDrawable {
  static constexpr uint32_t kLines = 0x10;
  static constexpr uint32_t kDepthBias = 0x1000;
  const VornVertexBuffer* vertices = nullptr;
  const VornIndexBuffer* indices = nullptr;
  int first_index = 0;
  VornMaterial* material = nullptr;
  uint32_t flags = 0;
  uint32_t depth_bias = 0;
};

class VornDevice {
 public:
  // Render-flags word bits.
  static constexpr uint32_t kAlphaTest = 0x1;
  static constexpr uint32_t kCullOff = 0x4;
  static constexpr uint32_t kFlat = 0x10;
  static constexpr uint32_t kFlat2 = 0x20;
  static constexpr uint32_t kGouraud = 0x100;
  static constexpr uint32_t kSpecular = 0x400;
  static constexpr uint32_t kBlend = 0x800;
  static constexpr uint32_t kAdditive = 0x1000;
  // Texture flags of residency.
  static constexpr uint32_t kTexDeviceCopy = 0x8;
  static constexpr uint32_t kTexResident = 0x400;
  static constexpr uint32_t kTexLocked = 0x80000;
  static constexpr int kStages = 8;
  static constexpr uint32_t kScreenQuadFvf = 0x144;
  static constexpr uint32_t kLineFvf = 0x142;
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
  // The engine's transform codes; the device keeps what it last sent for each.
  static constexpr int kWorldTransform = 1, kViewTransform = 2, kProjectionTransform = 4, kTextureTransform0 = 16;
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

  // Drawing state. `scenes` is the first scene of a list (linked by `next`).
  int SetupDrawingState(VornScene* scenes);
  void ReleaseDrawingState(VornScene* scenes);
  bool DrawingStateSetUp() const { return set_up_; }
  bool SceneOpen() const { return scene_open_; }
  // Screen polygons whose buffers are rebuilt after a reset.
  void LinkPolygon(VornPolygon* polygon);
  void UnlinkPolygon(VornPolygon* polygon);
  VornPolygon* FirstPolygon() const { return polygons_; }
  void BeginScene(bool force);
  void EndScene(bool force);
  // 0 presented, -1 the reset of a lost device failed (text set), -2 the device
  // was lost and has been reset, 1 lost and not yet resettable (nothing shown).
  int Present(VornAdapter* adapter, VornScene* scenes);
  // A present for another thread than the game's: on a lost device it shows nothing
  // and leaves the reset to the game thread's next Present (1); else as Present.
  int PresentUnlessLost();
  void SetRenderFlags(uint32_t word, uint32_t pair, uint32_t reference);
  uint32_t RenderFlags() const { return render_flags_; }
  uint32_t BlendPair() const { return blend_pair_; }
  void SetZWrite(bool on);
  void SetClipping(bool on);
  void SetStream(const VornVertexBuffer* record);
  void ClearView(VornView* view, bool depth_only);
  void DrawBins(VornScene* scene, VornView* view);
  void ApplyFog(VornScene* scene);
  int MakeTextureResident(VornScene* scene, VornTexture* texture);
  int CreateDeviceTexture(VornTexture* texture);
  void UnbindTexture(VornTexture* texture);
  void RestoreTextures(VornScene* scene);
  int DrawPolygon(VornScene* scene, const VornVertexBuffer* vertices, int first, int count, VornBitmap* bitmap,
                  VornTexture* texture, uint32_t flags, uint32_t bitmap_flags, uint32_t alpha_reference,
                  int fan_count);
  void ApplyView(VornView* view);
  // The device's shader set-up, run once the device exists. Without shader
  // support the first two handles are 0 and the screen-vertex one is the
  // pre-transformed vertex format; a refused creation gives -1.
  int CreateVertexShaders();
  bool UsesVertexShaders() const { return uses_vertex_shaders_; }
  uint32_t VertexShaderHandle(int which) const { return which >= 0 && which < 3 ? shader_handles_[which] : 0; }
  uint32_t ScreenVertexShader() const { return shader_handles_[kScreenVertexShader]; }
  static constexpr int kFixedColourShader = 0, kDirectionalShader = 1, kScreenVertexShader = 2;
  void SaveViewState();
  void RestoreViewState();
  int DrawMesh(VornScene* scene, const VornDrawable* drawable, int first, int count);
  // Shadow textures: clears a shadow view's target with its colour and leaves
  // the viewport one pixel inside its edges (the border stays clear, so the
  // clamped texture darkens nothing beyond it); draws a casting mesh flat in
  // the texture-factor colour without the depth test.
  void ClearShadowView(VornView* view);
  void DrawShadowCaster(VornInstance* instance, VornMesh* mesh);

  // Stage record operations: each sends what differs from the stage's cache.
  void SetStageColourMode(int stage, int mode);
  void SetStageAlphaMode(int stage, int mode);
  void SetStageCoordIndex(int stage, int index);
  void SetStageTexture(int stage, gfx::Texture* texture);
  void SetStageMipMode(int stage, int mode);
  void SetStageAddressU(int stage, int mode);
  void SetStageAddressV(int stage, int mode);
  void SetStageBias(int stage, float bias);
  void ApplyStageRecord(int stage, const VornStageRecord& record);
  // A bin's stage codes with a texture.
  void ApplyBinStage(int stage, const VornRenderStage& codes, gfx::Texture* texture);
  const VornStageRecord& StageRecord(int stage) const { return stages_[stage & 7]; }

  // Helper buffers made by the set-up.
  const VornVertexBuffer& ScreenQuadBuffer() const { return quad_; }
  const VornVertexBuffer& LineBuffer() const { return lines_; }
  const VornIndexBuffer& BoxIndexBuffer() const { return box_; }

  // Gamma ramp and fades (full screen only).
  void SetGammaRamp(const uint16_t ramp[768]);
  void FadeGamma(const uint16_t start[768], const uint16_t target[768], float seconds, bool wait);
  float FadeSeconds() const { return fade_seconds_; }

  // Odd: point filtering of mip levels; even: linear.
  int filter_switch = 0;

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
  void ResetCaches();
  void SendStageColour(int stage, int mode);
  void SendStageAlpha(int stage, int mode);
  void SendStageState(int stage, int state, uint32_t value, uint32_t& cached);
  int CreateHelperBuffers();
  void ReleaseHelperBuffers();
  void SetProjection(const VornView* view, float near_d, float far_d);
  void DrawBinClass(VornScene* scene, std::vector<VornRenderBin>& bins, int* drawn);
  // The shadow steps of DrawBins: every casting object into its texture (on a
  // scene-bracket adapter, before the bins), and the shadows over the receivers.
  void RenderShadowTextures(VornScene* scene, VornView* view);
  void DrawShadows(VornScene* scene, VornView* view, float far_clip);
  // Sends the drawing view again after a shadow texture was rendered.
  void RestoreDrawingView(VornView* view, float far_clip);
  void DrawEntry(VornScene* scene, const VornBinEntry& entry, const void** last_instance);
  // Processes the surface of a moving instance before it is drawn.
  void ProcessMoving(const VornBinEntry& entry);
  const VornView* draw_view_ = nullptr;  // the view DrawBins draws
  bool StealVideoCopy(VornScene* scene, VornTexture* texture);
  void ReleaseVideoCopy(VornTexture* texture);
  void StepFade();
  void SetFadeRamp(double fraction);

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
  uint32_t display_flags_ = 0;

  // Drawing-state caches (valid while set up).
  bool set_up_ = false;
  VornPolygon* polygons_ = nullptr;
  bool scene_open_ = false;
  uint32_t render_flags_ = 0x100;
  uint32_t blend_pair_ = 2 | 1u << 16;  // one, zero
  uint32_t alpha_ref_ = 63;
  uint32_t cull_mode_ = 2;
  uint32_t depth_switch_ = 1;
  bool zwrite_ = true;
  bool clipping_ = true;
  bool fog_on_ = false;  // the scene's fog is usable for the bins
  bool fog_sent_ = false;
  uint32_t fog_colour_ = 0, fog_mode_ = 0;
  float fog_start_ = -1.0f, fog_end_ = -1.0f, fog_density_ = -1.0f;
  // The bound vertex buffer's device id, not its address: a buffer freed and made
  // again of the same size often gets the same address, and the bind must not be skipped.
  uint32_t stream_id_ = 0;
  uint32_t fvf_ = 0;
  bool uses_vertex_shaders_ = false;
  uint32_t shader_handles_[3] = {0, 0, kScreenQuadFvf};
  VornStageRecord stages_[kStages];
  VornVertexBuffer quad_, lines_;
  VornIndexBuffer box_;
  float world_matrix_[16] = {}, view_matrix_[16] = {}, projection_matrix_[16] = {};
  int viewport_[4] = {};
  float saved_view_[16] = {}, saved_projection_[16] = {};
  int saved_viewport_[4] = {};

  // Gamma fade.
  uint16_t gamma_start_[768] = {};
  uint16_t gamma_target_[768] = {};
  float fade_seconds_ = 0.0f;
  VornTimer fade_timer_;
};

extern VornDevice gVornDevice;
