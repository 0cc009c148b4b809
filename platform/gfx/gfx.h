// Headless graphics device: the adapter, display-mode, surface, texture, buffer
// and draw-state operations the engine uses, on pixels in memory. Nothing is
// shown on a screen. Every device call is serialised by the device's mutex (the
// loading screen presents from another thread).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gfx {

enum class Format : uint8_t {
  Unknown,
  R8G8B8,
  A8R8G8B8,
  X8R8G8B8,
  R5G6B5,
  X1R5G5B5,
  A1R5G5B5,
  A4R4G4B4,
  A8P8,
  P8,
  DXT1,
  DXT2,
  DXT3,
  DXT4,
  DXT5,
  D16,
  D24X8,
  D32,
};

int FormatBits(Format f);  // bits per pixel (4 for DXT1, 8 for DXT2-5)
bool IsCompressed(Format f);
bool IsDepth(Format f);
bool HasAlpha(Format f);
// Bytes of one row of pixels (of 4-pixel block rows for compressed formats).
size_t RowBytes(Format f, int width);
size_t Rows(Format f, int height);
size_t ImageBytes(Format f, int width, int height);

// One pixel in A8R8G8B8 from/to a format's memory (not for compressed or palettised
// formats). Formats without alpha read as alpha 0xFF.
uint32_t ReadPixel(Format f, const uint8_t* p);
void WritePixel(Format f, uint8_t* p, uint32_t argb);

// Results. 0 success; failures carry codes of our own.
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kErrInvalidCall = static_cast<Result>(0x88760001u);
constexpr Result kErrNotAvailable = static_cast<Result>(0x88760002u);
constexpr Result kErrOutOfMemory = static_cast<Result>(0x88760003u);
constexpr Result kErrDeviceLost = static_cast<Result>(0x88760004u);
constexpr Result kErrDeviceNotReset = static_cast<Result>(0x88760005u);
constexpr Result kErrBadPicture = static_cast<Result>(0x88760006u);
constexpr Result kErrWasStillDrawing = static_cast<Result>(0x88760007u);

enum class Pool : uint8_t { Default, Managed, SystemMem };

// Usage bits.
constexpr uint32_t kUsageRenderTarget = 0x1;
constexpr uint32_t kUsageDepthStencil = 0x2;
constexpr uint32_t kUsageWriteOnly = 0x8;
constexpr uint32_t kUsageSoftwareProcessing = 0x10;
constexpr uint32_t kUsageDynamic = 0x200;
// Lock flags.
constexpr uint32_t kLockReadOnly = 0x10;
constexpr uint32_t kLockNoSysLock = 0x800;
constexpr uint32_t kLockNoOverwrite = 0x1000;
constexpr uint32_t kLockDiscard = 0x2000;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Counts the live objects of one kind: tests compare the counts around an event.
template <int Kind>
struct LiveTally {
  LiveTally() { ++count; }
  LiveTally(const LiveTally&) { ++count; }
  LiveTally& operator=(const LiveTally&) { return *this; }
  ~LiveTally() { --count; }
  static inline std::atomic<int> count{0};
};
// Surfaces include the levels of textures.
inline int LiveSurfaces() { return LiveTally<0>::count.load(); }
inline int LiveTextures() { return LiveTally<1>::count.load(); }
inline int LiveBuffers() { return LiveTally<2>::count.load(); }

class Surface {
 public:
  Surface(Format format, int width, int height, Pool pool, uint32_t usage, int samples, bool lockable);
  Format format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  Pool pool() const { return pool_; }
  uint32_t usage() const { return usage_; }
  int samples() const { return samples_; }
  size_t pitch() const { return pitch_; }
  // A pointer to the rectangle's first pixel (block for compressed formats) or
  // null when the surface cannot be locked or the rectangle lies outside it.
  uint8_t* Lock(const Rect* rect, uint32_t flags, size_t* pitch);
  Result Unlock();
  int lock_count() const { return locks_; }
  uint32_t last_lock_flags() const { return last_lock_flags_; }
  // Direct access for the device's own copies (no lock).
  uint8_t* bits() { return bits_.data(); }
  const uint8_t* bits() const { return bits_.data(); }
  size_t byte_size() const { return bits_.size(); }

 private:
  Format format_;
  int width_, height_;
  Pool pool_;
  uint32_t usage_;
  int samples_;
  bool lockable_;
  size_t pitch_;
  int locks_ = 0;
  uint32_t last_lock_flags_ = 0;
  std::vector<uint8_t> bits_;
  LiveTally<0> tally_;
};

// Texture-memory budget shared by a device and the default-pool textures it made
// (a texture may outlive its device).
struct TextureBudget {
  uint64_t limit_bytes = 0;
  uint64_t used_bytes = 0;
};

class Texture {
 public:
  Texture(Format format, int width, int height, int levels, Pool pool, uint32_t usage);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  // A number of its own (never reused in a process), as the draw log names it.
  uint32_t id() const { return id_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Video copies count against the device's texture memory until destroyed.
  void Charge(std::shared_ptr<TextureBudget> budget, uint64_t bytes);
  int levels() const { return static_cast<int>(levels_.size()); }
  Surface* level(int i) { return (i >= 0 && i < levels()) ? levels_[static_cast<size_t>(i)].get() : nullptr; }
  Format format() const { return format_; }
  Pool pool() const { return pool_; }
  uint32_t usage() const { return usage_; }

 private:
  Format format_;
  Pool pool_;
  uint32_t usage_;
  uint32_t id_;
  int width_, height_;
  std::vector<std::unique_ptr<Surface>> levels_;
  std::shared_ptr<TextureBudget> budget_;
  uint64_t charged_bytes_ = 0;
  LiveTally<1> tally_;
};

// One recorded lock of a vertex or index buffer.
struct BufferLock {
  size_t offset = 0;
  size_t bytes = 0;
  uint32_t flags = 0;
};

class Buffer {
 public:
  Buffer(size_t bytes, uint32_t usage, uint32_t fvf, Pool pool);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* Lock(size_t offset, size_t bytes, uint32_t flags);
  Result Unlock();
  size_t size() const { return bytes_.size(); }
  uint32_t usage() const { return usage_; }
  uint32_t fvf() const { return fvf_; }
  Pool pool() const { return pool_; }
  int lock_count() const { return locks_; }
  const std::vector<BufferLock>& lock_log() const { return log_; }
  const uint8_t* data() const { return bytes_.data(); }
  uint32_t id() const { return id_; }

 private:
  uint32_t id_;
  std::vector<uint8_t> bytes_;
  uint32_t usage_;
  uint32_t fvf_;
  Pool pool_;
  int locks_ = 0;
  std::vector<BufferLock> log_;
  LiveTally<2> tally_;
};

struct DisplayMode {
  int width = 0;
  int height = 0;
  int refresh = 0;
  Format format = Format::Unknown;
};

// What the device reports of itself (the bits the engine reads).
struct Caps {
  int max_texture_width = 4096;
  int max_texture_height = 4096;
  int max_simultaneous_textures = 8;
  bool hw_transform_lighting = true;
  bool pure_device = false;
  bool hw_rasterization = true;
  bool can_render_windowed = true;
  bool interval_one = true;
  bool mip_linear_filter = true;
  bool separate_texture_memories = false;
  bool nonlocal_video_textures = false;
  bool dot3 = true;
  uint32_t texture_op_bits = 0x16;  // select-argument and modulate-2x blends
  bool depth_bias = true;
  bool table_fog = true;
  bool vertex_fog = true;
  // Vertex-shader version, major << 8 | minor; 0 for none (the headless adapter).
  uint32_t vertex_shader_version = 0;
};

// Display/back-buffer pairs an adapter supports in full screen.
enum FormatPair : uint32_t {
  kPairR5G6B5 = 0x1,          // display R5G6B5, back buffer R5G6B5
  kPairX1R5G5B5_A1 = 0x2,     // display X1R5G5B5, back buffer A1R5G5B5
  kPairX1R5G5B5_X1 = 0x4,     // display X1R5G5B5, back buffer X1R5G5B5
  kPairR8G8B8 = 0x8,          // display R8G8B8, back buffer R8G8B8
  kPairX8R8G8B8_X8 = 0x10,    // display X8R8G8B8, back buffer X8R8G8B8
  kPairX8R8G8B8_A8 = 0x20,    // display X8R8G8B8, back buffer A8R8G8B8
};

// One adapter of the headless machine. Tests configure several, or broken ones.
struct AdapterConfig {
  uint8_t guid[16] = {};
  std::string description;
  std::string driver;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
  bool caps_readable = true;
  Caps caps;
  uint32_t format_pairs = kPairR5G6B5 | kPairX8R8G8B8_A8;
  uint32_t multisample_counts = 0;  // bit n: n samples supported
  DisplayMode desktop;
  bool desktop_readable = true;
  std::vector<DisplayMode> modes;
  std::vector<Format> depth_formats{Format::D16, Format::D24X8, Format::D32};
  std::vector<Format> texture_formats{Format::R5G6B5, Format::X1R5G5B5, Format::A1R5G5B5, Format::A4R4G4B4,
                                      Format::A8R8G8B8, Format::X8R8G8B8, Format::DXT1, Format::DXT2,
                                      Format::DXT3, Format::DXT4, Format::DXT5};
  std::vector<Format> render_target_formats{Format::R5G6B5, Format::X1R5G5B5, Format::A1R5G5B5,
                                            Format::A8R8G8B8, Format::X8R8G8B8};
  uint64_t texture_memory_bytes = 256ull << 20;
  bool refuse_device = false;
  // Tests: vertex or index buffers of exactly this many bytes are refused.
  size_t refuse_buffer_bytes = 0;
  // Tests: vertex-shader creation is refused.
  bool refuse_vertex_shaders = false;
};

// The one headless adapter the server uses, with its fixed identifier.
AdapterConfig HeadlessAdapter();
// Its identifier as the GUID text of the display configuration.
extern const char kHeadlessAdapterGuidText[];

struct PresentParams {
  int back_buffer_width = 0;
  int back_buffer_height = 0;
  Format back_buffer_format = Format::Unknown;
  int back_buffer_count = 1;
  int samples = 0;
  int swap_effect = 0;  // 1 discard, 2 flip, 3 copy, 4 copy with vsync
  void* window = nullptr;
  bool windowed = true;
  bool auto_depth = false;
  Format auto_depth_format = Format::Unknown;
  int refresh = 0;
  int interval = 0;  // 0 default, 1 one, -1 immediate
};

// Vertex processing chosen at creation.
enum class VertexProcessing : uint8_t { Software, Mixed, Hardware };

// Render-state, texture-stage-state and value codes of the device.
constexpr int kRsZEnable = 7, kRsFillMode = 8, kRsShadeMode = 9, kRsZWriteEnable = 14, kRsAlphaTestEnable = 15,
              kRsSrcBlend = 19, kRsDestBlend = 20, kRsCullMode = 22, kRsZFunc = 23, kRsAlphaRef = 24,
              kRsAlphaFunc = 25, kRsDitherEnable = 26, kRsAlphaBlendEnable = 27, kRsFogEnable = 28,
              kRsSpecularEnable = 29, kRsFogColor = 34, kRsFogTableMode = 35, kRsFogStart = 36, kRsFogEnd = 37,
              kRsFogDensity = 38, kRsZBias = 47, kRsTextureFactor = 60, kRsClipping = 136, kRsLighting = 137,
              kRsFogVertexMode = 140, kRsColorVertex = 141, kRsDiffuseMaterialSource = 145,
              kRsSpecularMaterialSource = 146, kRsAmbientMaterialSource = 147, kRsEmissiveMaterialSource = 148,
              kRsSoftwareVertexProcessing = 153, kRsMultisampleAntialias = 161;
constexpr int kTssColorOp = 1, kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaOp = 4, kTssAlphaArg1 = 5,
              kTssAlphaArg2 = 6, kTssTexCoordIndex = 11, kTssAddressU = 13, kTssAddressV = 14, kTssMagFilter = 16,
              kTssMinFilter = 17, kTssMipFilter = 18, kTssMipMapLodBias = 19, kTssTextureTransformFlags = 24;
// Texture-coordinate index high word: the stage's coordinates are the vertex's
// camera-space position. Transform flags: components kept, and the last divides.
constexpr uint32_t kTciCameraSpacePosition = 0x20000;
constexpr uint32_t kTtffDisable = 0, kTtffCount3 = 3, kTtffProjected = 0x100;
constexpr uint32_t kTopDisable = 1, kTopSelectArg1 = 2, kTopSelectArg2 = 3, kTopModulate = 4, kTopAdd = 7;
constexpr uint32_t kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3;
constexpr uint32_t kBlendZero = 1, kBlendOne = 2, kBlendSrcColor = 3, kBlendInvSrcColor = 4, kBlendSrcAlpha = 5,
                   kBlendInvSrcAlpha = 6;
constexpr uint32_t kCmpLess = 2, kCmpLessEqual = 4, kCmpGreater = 5;
constexpr uint32_t kShadeFlat = 1, kShadeGouraud = 2;
constexpr uint32_t kCullNone = 1, kCullCw = 2, kCullCcw = 3;
constexpr uint32_t kAddressWrap = 1, kAddressMirror = 2, kAddressClamp = 3;
constexpr uint32_t kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2;
constexpr uint32_t kFogNone = 0, kFogExp = 1, kFogExp2 = 2, kFogLinear = 3;
constexpr int kPrimPointList = 1, kPrimLineList = 2, kPrimTriangleList = 4, kPrimTriangleFan = 6;
constexpr uint32_t kClearTarget = 0x1, kClearZBuffer = 0x2;
// Transform codes.
constexpr int kTransformView = 2, kTransformProjection = 3, kTransformTexture0 = 16, kTransformWorld = 256;

// Bit pattern of a float state value.
uint32_t FloatBits(float f);

struct Material {
  float diffuse[4] = {};
  float ambient[4] = {};
  float specular[4] = {};
  float emissive[4] = {};
  float power = 0.0f;
};

// Vertex shaders are kept as descriptions and recorded, never run: only a test
// adapter reports them.
enum class ShaderInput : uint8_t { Float2, Float3, Float4, Colour };
struct ShaderElement {
  int stream = 0;
  int reg = 0;
  ShaderInput type = ShaderInput::Float3;
};
enum class ShaderOp : uint8_t { Dp4, Mov };
enum class ShaderOut : uint8_t { Position, Colour, TexCoord };
// Dp4: component `component` of the output = input `input` . constant `constant`;
// Mov: the whole output = input `input`.
struct ShaderInstr {
  ShaderOp op = ShaderOp::Mov;
  ShaderOut out = ShaderOut::Position;
  int component = 0;
  int input = 0;
  int constant = 0;
};
struct VertexShaderDesc {
  uint32_t version = 0x100;
  uint32_t usage = 0;
  std::vector<ShaderElement> inputs;
  std::vector<ShaderInstr> code;
};
constexpr int kShaderInputRegisters = 16, kShaderConstantRegisters = 96;

// One recorded device call (tests read the draw log and compare its text).
enum class Call : uint8_t {
  RenderState,   // a state, b value
  StageState,    // stage, a state, b value
  Texture,       // stage, id (0 none)
  Stream,        // id (0 none), a stride
  VertexFormat,  // b format
  Indices,       // id (0 none)
  Transform,     // a which, c and d the bits of elements 10 and 14
  Viewport,      // a x, b y, c width, d height
  Material,
  Clear,         // a flags, b colour
  Draw,          // a primitive, b start, c count
  DrawIndexed,   // a primitive, b first index, c count
  BeginScene,
  EndScene,
  Present,
  Reset,
  GammaRamp,     // a ramp[0], b ramp[255], c ramp[511], d ramp[767]
  CreateShader,  // id the handle
  ShaderConstant,  // a first register, b count
};
struct DrawRecord {
  Call call = Call::RenderState;
  int stage = 0;
  uint32_t id = 0;
  uint32_t a = 0, b = 0, c = 0, d = 0;
  std::string Text() const;
};

class Device {
 public:
  Device(int adapter, const PresentParams& params, VertexProcessing vp, bool multithreaded);
  ~Device();

  // Every call below takes the device mutex; tests may take it too. The engine
  // hands its own lock in, so that one lock covers its operations and the calls.
  std::recursive_mutex& mutex() { return *mu_; }
  void UseMutex(std::recursive_mutex* mu) { mu_ = mu ? mu : &own_mu_; }

  Result CreateTexture(int width, int height, int levels, uint32_t usage, Format format, Pool pool,
                       std::unique_ptr<Texture>& out);
  Result CreateImageSurface(int width, int height, Format format, std::unique_ptr<Surface>& out);
  Result CreateRenderTarget(int width, int height, Format format, int samples, bool lockable,
                            std::unique_ptr<Surface>& out);
  Result CreateDepthStencilSurface(int width, int height, Format format, int samples, std::unique_ptr<Surface>& out);
  Result CreateVertexBuffer(size_t bytes, uint32_t usage, uint32_t fvf, Pool pool, std::unique_ptr<Buffer>& out);
  Result CreateIndexBuffer(size_t bytes, uint32_t usage, Pool pool, std::unique_ptr<Buffer>& out);

  Surface* GetBackBuffer() { return back_buffer_.get(); }
  Result SetRenderTarget(Surface* colour, Surface* depth);
  Surface* GetRenderTarget() { return render_target_; }
  Surface* GetDepthStencil() { return depth_; }
  // Clears a rectangle (or the whole target) of the render target to an ARGB colour.
  Result Clear(const Rect* rect, uint32_t argb);
  // Clears the target (kClearTarget) and/or records a depth clear (kClearZBuffer).
  Result Clear(const Rect* rect, uint32_t flags, uint32_t argb, float z);
  // Straight copy of a rectangle between surfaces of one format.
  Result CopyRects(Surface* src, const Rect* src_rect, Surface* dst, int dst_x, int dst_y);
  Result BeginScene();
  Result EndScene();
  Result Present();
  Result TestCooperativeLevel();
  Result Reset(const PresentParams& params);
  void SetRenderState(int state, uint32_t value);
  uint32_t GetRenderState(int state) const;
  void SetTextureStageState(int stage, int state, uint32_t value);
  void SetTexture(int stage, Texture* texture);
  void SetTransform(int which, const float matrix[16]);
  // The matrix last set for a code (identity until then); false for a code
  // the device does not keep.
  bool GetTransform(int which, float out[16]) const;
  void SetViewport(int x, int y, int width, int height, float min_z, float max_z);
  // x, y, width, height as last set (the whole back buffer after a reset).
  void GetViewport(int out[4]) const {
    for (int i = 0; i < 4; ++i) out[i] = viewport_[i];
  }
  void SetStreamSource(Buffer* buffer, int stride);
  void SetVertexFormat(uint32_t fvf);
  void SetIndices(Buffer* buffer);
  void SetMaterial(const Material& material);
  void SetGammaRamp(const uint16_t ramp[768]);
  // Refused without shader support (the caps' version below 1.0), for a
  // description naming registers beyond the machine's, or by a test adapter.
  Result CreateVertexShader(const VertexShaderDesc& desc, uint32_t* handle);
  const VertexShaderDesc* FindVertexShader(uint32_t handle) const;
  int vertex_shader_count() const { return static_cast<int>(shaders_.size()); }
  // Four floats per register; registers beyond the machine's are ignored.
  void SetVertexShaderConstant(int first, const float* data, int count);
  bool GetVertexShaderConstant(int reg, float out[4]) const;
  const uint16_t* gamma_ramp() const { return gamma_; }
  Result DrawPrimitive(int primitive, int start, int count);
  // Indexed draws read vertex (first_vertex + index) of the stream.
  Result DrawIndexedPrimitive(int primitive, int first_vertex, int vertices, int start, int count);
  // Draws are recorded always and rasterised into the render target while this
  // is on (the default); benchmarks turn it off to time the engine alone.
  void SetRasterise(bool on);
  bool rasterise() const { return rasterise_; }
  uint64_t GetAvailableTextureMem() const;
  const Caps& GetDeviceCaps() const { return caps_; }
  int adapter() const { return adapter_; }
  VertexProcessing vertex_processing() const { return vp_; }
  bool multithreaded() const { return multithreaded_; }
  const PresentParams& params() const { return params_; }

  // Tests: the next present finds the device lost until it is reset; while not
  // resettable the cooperative level answers lost and a reset is refused.
  void InjectDeviceLost(bool resettable = true);
  void SetResettable(bool resettable);
  // Tests: the next `count` resets are refused with `result`.
  void RefuseResets(int count, Result result);
  bool lost() const { return lost_; }
  const std::vector<DrawRecord>& draw_log() const { return draw_log_; }
  // Thread of each draw-log record (tests of concurrent callers).
  const std::vector<size_t>& draw_log_threads() const { return log_threads_; }
  void ClearDrawLog();
  int present_count() const { return presents_; }
  uint64_t texture_bytes_used() const { return budget_->used_bytes; }
  // Tests: every call checks on entry, before it takes the lock, that no other
  // thread is inside a call; an overlap is counted. Calls linger a little so
  // that unlocked callers meet.
  void SetOverlapCheck(bool on) { overlap_check_ = on; }
  int overlaps() const { return overlaps_.load(); }

 private:
  void Log(const DrawRecord& r);
  void ResetDrawState();
  void Draw(int primitive, int first_vertex, int start, int count, bool indexed);
  class Entry;
  std::recursive_mutex own_mu_;
  std::recursive_mutex* mu_ = &own_mu_;
  int adapter_;
  PresentParams params_;
  VertexProcessing vp_;
  bool multithreaded_;
  Caps caps_;
  std::unique_ptr<Surface> back_buffer_;
  Surface* render_target_ = nullptr;
  Surface* depth_ = nullptr;
  bool lost_ = false;
  bool resettable_ = true;
  int refused_resets_ = 0;
  Result reset_result_ = kOk;
  bool in_scene_ = false;
  int presents_ = 0;
  uint32_t render_states_[256] = {};
  static constexpr int kStageCount = 8, kStageStates = 32;
  uint32_t stage_states_[kStageCount][kStageStates] = {};
  uint32_t stage_textures_[kStageCount] = {};  // ids, looked up at each draw
  float transforms_[3 + kStageCount][16] = {};  // world, view, projection, texture 0-7
  int viewport_[4] = {};
  float viewport_z_[2] = {0.0f, 1.0f};
  std::vector<std::pair<uint32_t, VertexShaderDesc>> shaders_;
  float shader_constants_[kShaderConstantRegisters][4] = {};
  uint32_t stream_ = 0, stream_stride_ = 0, fvf_ = 0, indices_ = 0;
  bool rasterise_ = true;
  uint16_t gamma_[768] = {};
  std::vector<DrawRecord> draw_log_;
  std::vector<size_t> log_threads_;
  std::shared_ptr<TextureBudget> budget_;
  bool overlap_check_ = false;
  std::atomic<int> inside_{0};
  std::atomic<int> overlaps_{0};
};

// The graphics system (the "Direct3D object"): its adapters and their queries.
class System {
 public:
  int AdapterCount() const;
  const AdapterConfig* Adapter(int i) const;
  // Whether a full-screen hardware device supports the display/back-buffer pair.
  bool CheckDeviceType(int adapter, Format display, Format back_buffer) const;
  bool GetDeviceCaps(int adapter, Caps& out) const;
  bool GetAdapterIdentifier(int adapter, AdapterConfig& out) const;
  int GetAdapterModeCount(int adapter) const;
  bool EnumAdapterModes(int adapter, int index, DisplayMode& out) const;
  bool GetAdapterDisplayMode(int adapter, DisplayMode& out) const;
  bool CheckMultiSample(int adapter, Format format, int samples) const;
  // Usage kUsageRenderTarget, kUsageDepthStencil or 0 (texture).
  bool CheckDeviceFormat(int adapter, Format display, uint32_t usage, Format format) const;
  bool CheckDepthStencilMatch(int adapter, Format display, Format colour, Format depth) const;
  Result CreateDevice(int adapter, void* window, VertexProcessing vp, bool multithreaded, PresentParams& params,
                      std::unique_ptr<Device>& out);
};

// The system object (null while a test has made graphics unavailable).
System* GetSystem();
// Tests: replace the machine's adapters; an empty list restores the headless one.
void SetAdaptersForTest(std::vector<AdapterConfig> adapters);
// Tests: whether a system object can be created at all.
void SetSystemAvailableForTest(bool available);
void ResetForTest();

}  // namespace gfx
