/*
 * Runs a graphics device in memory: surfaces, textures and buffers are byte arrays, setters store
 * state in the device, and a draw gathers that state into a RasterInput for Rasterise. Calls that
 * change the device enter through SW_GFX_CALL, which takes its recursive lock, and many append a
 * DrawRecord that tests can read back. Textures and buffers register by id in one process-wide
 * table; the device binds ids, and a draw looks them up under that table's lock. The adapter list
 * behind GetSystem supplies caps and the memory limit, copied when a device is built, and
 * refusals, looked up at each call. After a loss, Present fails until Reset succeeds.
 */
#include "platform/gfx/gfx.h"
#include "platform/gfx/present_observer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <unordered_map>

#include "platform/gfx/rasteriser.h"

namespace gfx {

// Bits per pixel, as an average for the block formats: a DXT1 block holds 16 pixels in 8 bytes, so
// 4 bits each. Unknown gives 0, which makes every size derived from it 0.
int FormatBits(Format f) {
  switch (f) {
    case Format::R8G8B8: return 24;
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::D24X8:
    case Format::D32: return 32;
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::A8P8:
    case Format::D16: return 16;
    case Format::P8: return 8;
    case Format::DXT1: return 4;
    case Format::DXT2:
    case Format::DXT3:
    case Format::DXT4:
    case Format::DXT5: return 8;
    case Format::Unknown: return 0;
  }
  return 0;
}

// Relies on the enum keeping DXT1 to DXT5 next to each other and in order.
bool IsCompressed(Format f) { return f >= Format::DXT1 && f <= Format::DXT5; }
bool IsDepth(Format f) { return f == Format::D16 || f == Format::D24X8 || f == Format::D32; }
bool HasAlpha(Format f) {
  return f == Format::A8R8G8B8 || f == Format::A1R5G5B5 || f == Format::A4R4G4B4 || IsCompressed(f);
}

// Bytes in one row of pixels, or in one row of 4x4 blocks for a compressed format. Width 10 takes
// 20 bytes in R5G6B5, but (10 + 3) / 4 = 3 blocks, so 24 bytes, in DXT1. A negative width counts
// as 0, and a compressed row never has less than one block.
size_t RowBytes(Format f, int width) {
  const size_t w = static_cast<size_t>(std::max(width, 0));
  if (IsCompressed(f)) return std::max<size_t>(1, (w + 3) / 4) * (f == Format::DXT1 ? 8 : 16);
  return w * static_cast<size_t>(FormatBits(f)) / 8;
}

// Number of rows that are RowBytes long: pixel rows, or block rows when compressed, so height 10
// gives 3 in DXT1. Use this with a pitch, not the height.
size_t Rows(Format f, int height) {
  const size_t h = static_cast<size_t>(std::max(height, 0));
  return IsCompressed(f) ? std::max<size_t>(1, (h + 3) / 4) : h;
}

size_t ImageBytes(Format f, int width, int height) { return RowBytes(f, width) * Rows(f, height); }

namespace {
// The call logs are for tests, which read them a frame or so at a time; a
// running program never clears them, so each keeps only its newest records.
constexpr size_t kDrawLogLimit = size_t{1} << 16;
constexpr size_t kLockLogLimit = size_t{1} << 12;

// Call it before appending, so the log stays within the limit. Dropping half at once means the
// costly shift of the remaining records happens once per limit / 2 appends: a full lock log goes
// from 4096 to 2048 records.
template <typename T>
void TrimOldestHalf(std::vector<T>& log, size_t limit) {
  if (log.size() >= limit) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() / 2));
}

// The value must fit in `bits`, and `bits` must be 4 to 8, since one copy of the high bits fills
// no more than that. The ends of the range are kept: 0 stays 0, and 31 in 5 bits becomes 248 | 7 =
// 255.
uint32_t Expand(uint32_t v, int bits) {
  // Replicates the high bits into the low ones (5 -> 8: v << 3 | v >> 2).
  const uint32_t shifted = v << (8 - bits);
  return shifted | (shifted >> bits);
}
// Assembled byte by byte, low byte first, so neither the host's byte order nor the pointer's
// alignment matters.
uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

// Returns a pixel as 0xAARRGGBB whatever its format; memory holds the blue byte first. Formats
// without alpha read as opaque. Palette, depth and compressed formats are not decoded and give 0.
uint32_t ReadPixel(Format f, const uint8_t* p) {
  switch (f) {
    case Format::R8G8B8: return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    case Format::A8R8G8B8: return static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    case Format::X8R8G8B8: return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    case Format::R5G6B5: {
      const uint32_t v = Load16(p);
      return 0xFF000000u | Expand(v >> 11, 5) << 16 | Expand((v >> 5) & 0x3F, 6) << 8 | Expand(v & 0x1F, 5);
    }
    case Format::X1R5G5B5:
    case Format::A1R5G5B5: {
      const uint32_t v = Load16(p);
      // The single alpha bit widens to 0 or 255, and the X format ignores it. The value 0x7C00
      // reads as 0x00FF0000 in A1R5G5B5 but as 0xFFFF0000 in X1R5G5B5.
      const uint32_t a = (f == Format::X1R5G5B5 || (v & 0x8000)) ? 0xFFu : 0u;
      return a << 24 | Expand((v >> 10) & 0x1F, 5) << 16 | Expand((v >> 5) & 0x1F, 5) << 8 | Expand(v & 0x1F, 5);
    }
    case Format::A4R4G4B4: {
      const uint32_t v = Load16(p);
      return Expand(v >> 12, 4) << 24 | Expand((v >> 8) & 0xF, 4) << 16 | Expand((v >> 4) & 0xF, 4) << 8 |
             Expand(v & 0xF, 4);
    }
    default: return 0;
  }
}

// The inverse of ReadPixel, cutting off low bits without rounding. Red 130 in 5 bits is stored as
// 16 and reads back as 132, while 0 and 255 survive exactly. Formats not listed leave the memory
// untouched.
void WritePixel(Format f, uint8_t* p, uint32_t argb) {
  const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  switch (f) {
    case Format::R8G8B8:
      p[0] = static_cast<uint8_t>(b);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(r);
      break;
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
      p[0] = static_cast<uint8_t>(b);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(r);
      // The unused byte is written as 0xFF whatever alpha was passed, so equal colours give equal
      // bytes.
      p[3] = static_cast<uint8_t>(f == Format::X8R8G8B8 ? 0xFF : a);
      break;
    case Format::R5G6B5: Store16(p, (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); break;
    case Format::X1R5G5B5: Store16(p, 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); break;
    // Alpha is cut at the middle: 0x7F clears the bit, 0x80 sets it.
    case Format::A1R5G5B5: Store16(p, (a >= 0x80 ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); break;
    case Format::A4R4G4B4: Store16(p, (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4)); break;
    default: break;
  }
}

// ---- Surfaces, textures, buffers ----

Surface::Surface(Format format, int width, int height, Pool pool, uint32_t usage, int samples, bool lockable)
    : format_(format),
      width_(width),
      height_(height),
      pool_(pool),
      usage_(usage),
      samples_(samples),
      lockable_(lockable),
      pitch_(RowBytes(format, width)),
      bits_(ImageBytes(format, width, height)) {}

// Returns the address of the rectangle's top-left corner inside the surface's own bytes, with no
// copy made. Null means the surface is not lockable, has no bytes, or the rectangle leaves it; an
// empty rectangle inside is accepted. Locks may nest, and each successful one needs its own
// Unlock.
uint8_t* Surface::Lock(const Rect* rect, uint32_t flags, size_t* pitch) {
  if (!lockable_ || bits_.empty()) return nullptr;
  Rect r{0, 0, width_, height_};
  if (rect) r = *rect;
  if (r.left < 0 || r.top < 0 || r.right > width_ || r.bottom > height_ || r.left > r.right || r.top > r.bottom)
    return nullptr;
  // For block formats the corner rounds down to the block holding it. In a DXT1 surface 64 wide
  // the pitch is 128, so a corner at left 10, top 6 gives 1 * 128 + 2 * 8 = 144.
  size_t offset;
  if (IsCompressed(format_))
    offset = static_cast<size_t>(r.top / 4) * pitch_ + static_cast<size_t>(r.left / 4) * (format_ == Format::DXT1 ? 8 : 16);
  else
    offset = static_cast<size_t>(r.top) * pitch_ + static_cast<size_t>(r.left) * static_cast<size_t>(FormatBits(format_)) / 8;
  // Counted only on success, so a caller that got null must not call Unlock.
  ++locks_;
  last_lock_flags_ = flags;
  // This is the pitch of the whole surface even for a partial lock; step by it, not by the
  // rectangle's width.
  if (pitch) *pitch = pitch_;
  return bits_.data() + offset;
}

Result Surface::Unlock() {
  if (locks_ == 0) return kErrInvalidCall;
  --locks_;
  return kOk;
}

namespace {
// Textures, buffers and vertex shaders draw from this one counter, so a logged id names one object
// across all three kinds. It starts at 1 because 0 means nothing is bound.
std::atomic<uint32_t> gNextObjectId{1};

// Live textures and buffers by id: the device binds ids, so a draw never reads
// an object freed while still bound.
struct LiveObjects {
  // Guards both maps, and is also held for the length of a draw.
  std::mutex mu;
  std::unordered_map<uint32_t, Texture*> textures;
  std::unordered_map<uint32_t, Buffer*> buffers;
};
LiveObjects& Live() {
  static LiveObjects* live = new LiveObjects;  // outlives every static texture
  return *live;
}
// The caller must hold the table's mutex, and keep it for as long as it uses the pointer. Id 0 and
// the id of a destroyed object both give null.
template <typename T>
T* Find(std::unordered_map<uint32_t, T*>& map, uint32_t id) {
  if (!id) return nullptr;
  const auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}
}  // namespace

// Copies the bits instead of converting the number, so 1.0f gives 0x3F800000. Float render states
// and logged matrix entries are kept this way.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Formats a record as one line. What a to d hold depends on the call that filled them, so a change
// to the logging in a Device method must be matched here. Some values are left out, such as c and
// d of a transform.
std::string DrawRecord::Text() const {
  char t[96];
  switch (call) {
    case Call::RenderState: std::snprintf(t, sizeof(t), "rs %u 0x%X", a, b); break;
    case Call::StageState: std::snprintf(t, sizeof(t), "tss %d %u 0x%X", stage, a, b); break;
    case Call::Texture: std::snprintf(t, sizeof(t), "tex %d #%u", stage, id); break;
    case Call::Stream: std::snprintf(t, sizeof(t), "stream #%u %u", id, a); break;
    case Call::VertexFormat: std::snprintf(t, sizeof(t), "fvf 0x%X", b); break;
    case Call::Indices: std::snprintf(t, sizeof(t), "indices #%u", id); break;
    case Call::Transform: std::snprintf(t, sizeof(t), "transform %u", a); break;
    // The setter stored signed values in unsigned fields; casting back makes a left edge of -8
    // print as -8 and not as a huge number.
    case Call::Viewport: std::snprintf(t, sizeof(t), "viewport %d %d %d %d", static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(d)); break;
    case Call::Material: std::snprintf(t, sizeof(t), "material"); break;
    case Call::Clear: std::snprintf(t, sizeof(t), "clear %u 0x%X", a, b); break;
    case Call::Draw: std::snprintf(t, sizeof(t), "draw %u %u %u", a, b, c); break;
    case Call::DrawIndexed: std::snprintf(t, sizeof(t), "drawi %u %u %u", a, b, c); break;
    case Call::BeginScene: std::snprintf(t, sizeof(t), "begin"); break;
    case Call::EndScene: std::snprintf(t, sizeof(t), "end"); break;
    case Call::Present: std::snprintf(t, sizeof(t), "present"); break;
    case Call::Reset: std::snprintf(t, sizeof(t), "reset"); break;
    case Call::GammaRamp: std::snprintf(t, sizeof(t), "gamma %u %u %u %u", a, b, c, d); break;
    case Call::CreateShader: std::snprintf(t, sizeof(t), "vshader #%u", id); break;
    case Call::ShaderConstant: std::snprintf(t, sizeof(t), "vsconst %u %u", a, b); break;
  }
  return t;
}

// This body runs before the levels are freed, and the erase waits for the table's lock. A draw in
// progress therefore finishes with its pixels intact, and a later one no longer finds the id.
Texture::~Texture() {
  {
    std::lock_guard<std::mutex> lock(Live().mu);
    Live().textures.erase(id_);
  }
  // Sharing ownership of the budget lets a texture outlive its device. Textures that were never
  // charged have no budget, and the clamp keeps the total from going below zero.
  if (budget_) budget_->used_bytes -= std::min(budget_->used_bytes, charged_bytes_);
}

// Charge a texture once at most: a second call would overwrite the amount to give back and leave
// the first one counted. The limit is not checked here; CreateTexture does that beforehand.
void Texture::Charge(std::shared_ptr<TextureBudget> budget, uint64_t bytes) {
  budget_ = std::move(budget);
  charged_bytes_ = bytes;
  budget_->used_bytes += bytes;
}

// Builds the chain by halving both sides, each stopping at 1: 64x16 with 3 levels gives 64x16,
// 32x8 and 16x4. The level count is used as given, so the request for a full chain must already be
// resolved.
Texture::Texture(Format format, int width, int height, int levels, Pool pool, uint32_t usage)
    : format_(format), pool_(pool), usage_(usage), id_(gNextObjectId++), width_(width), height_(height) {
  int w = width, h = height;
  for (int i = 0; i < levels; ++i) {
    levels_.push_back(std::make_unique<Surface>(format, w, h, pool, usage, 0, true));
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
  // Registered last, so the table never leads to a texture whose levels are still being built.
  std::lock_guard<std::mutex> lock(Live().mu);
  Live().textures[id_] = this;
}

Buffer::Buffer(size_t bytes, uint32_t usage, uint32_t fvf, Pool pool)
    : id_(gNextObjectId++),
      bytes_(bytes), usage_(usage), fvf_(fvf), pool_(pool) {
  std::lock_guard<std::mutex> lock(Live().mu);
  Live().buffers[id_] = this;
}

// The erase waits for a draw holding the table's lock, so the vertices or indices it reads are not
// freed until it ends.
Buffer::~Buffer() {
  std::lock_guard<std::mutex> lock(Live().mu);
  Live().buffers.erase(id_);
}

// Offset 0 with size 0 means the whole buffer; size 0 at another offset is an empty range. A
// discarding lock wipes a dynamic buffer entirely, even outside the range asked for, and has no
// such effect on other buffers.
uint8_t* Buffer::Lock(size_t offset, size_t bytes, uint32_t flags) {
  if (bytes == 0 && offset == 0) bytes = bytes_.size();
  // Comparing against the remaining bytes avoids an overflow in offset + bytes. With 100 bytes,
  // offset 60 and size 50 fails because 50 > 40.
  if (offset > bytes_.size() || bytes > bytes_.size() - offset) return nullptr;
  // A discarding lock hands out fresh memory: the old contents are gone.
  if ((flags & kLockDiscard) && (usage_ & kUsageDynamic)) std::fill(bytes_.begin(), bytes_.end(), 0xCD);
  TrimOldestHalf(log_, kLockLogLimit);
  log_.push_back({offset, bytes, flags});
  ++locks_;
  return bytes_.data() + offset;
}

Result Buffer::Unlock() {
  if (locks_ == 0) return kErrInvalidCall;
  --locks_;
  return kOk;
}

// ---- Device ----

namespace {
// Lets an adapter's settings make the creation of a buffer of one exact size fail. A setting of 0
// turns this off, and without a system or a matching adapter nothing is refused.
bool RefusedBuffer(int adapter, size_t bytes) {
  const AdapterConfig* a = GetSystem() ? GetSystem()->Adapter(adapter) : nullptr;
  return a && a->refuse_buffer_bytes != 0 && a->refuse_buffer_bytes == bytes;
}
}  // namespace

// Takes a copy of the adapter's caps and memory limit, so later changes to the adapter list do not
// alter them for this device. If the adapter cannot be found, both keep their defaults.
Device::Device(int adapter, const PresentParams& params, VertexProcessing vp, bool multithreaded)
    : adapter_(adapter), params_(params), vp_(vp), multithreaded_(multithreaded) {
  budget_ = std::make_shared<TextureBudget>();
  if (const AdapterConfig* a = GetSystem() ? GetSystem()->Adapter(adapter) : nullptr) {
    caps_ = a->caps;
    budget_->limit_bytes = a->texture_memory_bytes;
  }
  back_buffer_ = std::make_unique<Surface>(params.back_buffer_format, params.back_buffer_width,
                                           params.back_buffer_height, Pool::Default, kUsageRenderTarget,
                                           params.samples, true);
  // A plain pointer into the surface the device owns; back_buffer_ must exist first.
  render_target_ = back_buffer_.get();
  ResetDrawState();
}

Device::~Device() = default;

// The states a new or reset device starts with.
void Device::ResetDrawState() {
  // States not set below start at 0. The depth test follows params_, so params_ must be up to date
  // before this runs. Gamma, shader constants and created shaders are not touched.
  std::fill(std::begin(render_states_), std::end(render_states_), 0u);
  render_states_[kRsZEnable] = params_.auto_depth ? 1 : 0;
  render_states_[kRsFillMode] = 3;
  render_states_[kRsShadeMode] = kShadeGouraud;
  render_states_[kRsZWriteEnable] = 1;
  render_states_[kRsSrcBlend] = kBlendOne;
  render_states_[kRsDestBlend] = kBlendZero;
  render_states_[kRsCullMode] = kCullCcw;
  render_states_[kRsZFunc] = kCmpLessEqual;
  render_states_[kRsAlphaFunc] = 8;  // always
  // States holding a fraction are stored as float bits; a plain 1 here would be read as a tiny
  // number.
  render_states_[kRsFogEnd] = FloatBits(1.0f);
  render_states_[kRsFogDensity] = FloatBits(1.0f);
  render_states_[kRsTextureFactor] = 0xFFFFFFFFu;
  render_states_[kRsClipping] = 1;
  render_states_[kRsLighting] = 1;
  for (int k = 0; k < kStageCount; ++k) {
    uint32_t* st = stage_states_[k];
    std::fill(st, st + kStageStates, 0u);
    // Only stage 0 starts active: it multiplies the texture with the current colour and takes
    // alpha from the texture alone.
    st[kTssColorOp] = k == 0 ? kTopModulate : kTopDisable;
    st[kTssAlphaOp] = k == 0 ? kTopSelectArg1 : kTopDisable;
    st[kTssColorArg1] = st[kTssAlphaArg1] = kTaTexture;
    st[kTssColorArg2] = st[kTssAlphaArg2] = kTaCurrent;
    // Each stage begins with the texture coordinate set of its own number.
    st[kTssTexCoordIndex] = static_cast<uint32_t>(k);
    st[kTssAddressU] = st[kTssAddressV] = kAddressWrap;
    stage_textures_[k] = 0;
  }
  for (auto& m : transforms_) {
    std::fill(m, m + 16, 0.0f);
    // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so every transform starts as
    // identity.
    m[0] = m[5] = m[10] = m[15] = 1.0f;
  }
  viewport_[0] = viewport_[1] = 0;
  viewport_[2] = params_.back_buffer_width;
  viewport_[3] = params_.back_buffer_height;
  viewport_z_[0] = 0.0f;
  viewport_z_[1] = 1.0f;
  // With no stream bound, a draw is logged but paints nothing until SetStreamSource is called.
  stream_ = stream_stride_ = fvf_ = indices_ = 0;
}

// Counts entries into the device made while another is still inside, for as long as overlap_check_
// is on. A nested call on the same thread counts too, such as one made by a present observer.
class Device::Entry {
 public:
  // Whether to count is decided once, here. If the flag changes during the call, the destructor
  // still matches what the constructor did and inside_ stays balanced.
  explicit Entry(Device* d) : d_(d->overlap_check_ ? d : nullptr) {
    if (!d_) return;
    if (d_->inside_.fetch_add(1) != 0) ++d_->overlaps_;
    // Gives other threads a chance to enter now, which makes an overlap more likely to show.
    std::this_thread::yield();
  }
  ~Entry() {
    if (d_) d_->inside_.fetch_sub(1);
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

 private:
  Device* d_;
};

// The order matters: Entry is built before the lock is waited for, so a thread that would merely
// queue is still seen as overlapping. The mutex is recursive so that a locked method can run code
// that calls the device again.
#define SW_GFX_CALL             \
  Entry entry_guard_(this);     \
  std::lock_guard<std::recursive_mutex> lock(*mu_)

// Needs the device lock held. Both vectors are trimmed and extended together, so entry i of
// log_threads_ is the thread that made call i of draw_log_.
void Device::Log(const DrawRecord& r) {
  TrimOldestHalf(draw_log_, kDrawLogLimit);
  TrimOldestHalf(log_threads_, kDrawLogLimit);
  draw_log_.push_back(r);
  log_threads_.push_back(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

void Device::ClearDrawLog() {
  SW_GFX_CALL;
  draw_log_.clear();
  log_threads_.clear();
}

// Checks everything before touching `out`, so a failed call leaves the caller's old texture in
// place. While it is still there, that old texture also counts as used memory.
Result Device::CreateTexture(int width, int height, int levels, uint32_t usage, Format format, Pool pool,
                             std::unique_ptr<Texture>& out) {
  SW_GFX_CALL;
  if (width <= 0 || height <= 0 || format == Format::Unknown || IsDepth(format)) return kErrInvalidCall;
  if (width > caps_.max_texture_width || height > caps_.max_texture_height) return kErrInvalidCall;
  int full = 1;
  // Counts the levels down to 1x1, led by the longer side: 256x64 gives 9. A request of 0, a
  // negative number or too many levels all end up as this full chain.
  for (int w = width, h = height; w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2)) ++full;
  if (levels <= 0 || levels > full) levels = full;
  // Comes after the level count is resolved, so a render target asked for with 0 levels is refused
  // unless it is 1x1.
  if ((usage & kUsageRenderTarget) && (pool != Pool::Default || levels != 1)) return kErrInvalidCall;
  uint64_t bytes = 0;
  if (pool == Pool::Default) {
    for (int i = 0, w = width, h = height; i < levels; ++i, w = std::max(1, w / 2), h = std::max(1, h / 2))
      bytes += ImageBytes(format, w, h);
    // The inner minimum keeps the free amount from wrapping round when more is used than the
    // limit. With a limit of 100 and 90 used, 10 more bytes fit and 11 do not.
    if (bytes > budget_->limit_bytes - std::min(budget_->limit_bytes, budget_->used_bytes)) return kErrOutOfMemory;
  }
  // Assigning destroys any texture `out` held and returns its bytes to the budget, before the new
  // one is charged.
  out = std::make_unique<Texture>(format, width, height, levels, pool, usage);
  if (pool == Pool::Default) out->Charge(budget_, bytes);
  return kOk;
}

// Unlike CreateTexture, this applies no size limit from the caps and accepts depth formats. The
// surface can always be locked and is not charged to the texture budget.
Result Device::CreateImageSurface(int width, int height, Format format, std::unique_ptr<Surface>& out) {
  SW_GFX_CALL;
  if (width <= 0 || height <= 0 || format == Format::Unknown) return kErrInvalidCall;
  out = std::make_unique<Surface>(format, width, height, Pool::SystemMem, 0, 0, true);
  return kOk;
}

// Compressed formats are refused because pixels are written one at a time through WritePixel,
// which cannot write blocks. Render targets are not charged to the texture budget either.
Result Device::CreateRenderTarget(int width, int height, Format format, int samples, bool lockable,
                                  std::unique_ptr<Surface>& out) {
  SW_GFX_CALL;
  if (width <= 0 || height <= 0 || format == Format::Unknown || IsCompressed(format)) return kErrInvalidCall;
  out = std::make_unique<Surface>(format, width, height, Pool::Default, kUsageRenderTarget, samples, lockable);
  return kOk;
}

Result Device::CreateDepthStencilSurface(int width, int height, Format format, int samples,
                                         std::unique_ptr<Surface>& out) {
  SW_GFX_CALL;
  if (width <= 0 || height <= 0 || !IsDepth(format)) return kErrInvalidCall;
  // Created as not lockable, so Lock on a depth surface from here returns null.
  out = std::make_unique<Surface>(format, width, height, Pool::Default, kUsageDepthStencil, samples, false);
  return kOk;
}

Result Device::CreateVertexBuffer(size_t bytes, uint32_t usage, uint32_t fvf, Pool pool,
                                  std::unique_ptr<Buffer>& out) {
  SW_GFX_CALL;
  // Accepts 1 byte up to exactly 1 GiB.
  if (bytes == 0 || bytes > (1u << 30)) return kErrInvalidCall;
  if (RefusedBuffer(adapter_, bytes)) return kErrOutOfMemory;
  out = std::make_unique<Buffer>(bytes, usage, fvf, pool);
  return kOk;
}

Result Device::CreateIndexBuffer(size_t bytes, uint32_t usage, Pool pool, std::unique_ptr<Buffer>& out) {
  SW_GFX_CALL;
  if (bytes == 0 || bytes > (1u << 30)) return kErrInvalidCall;
  if (RefusedBuffer(adapter_, bytes)) return kErrOutOfMemory;
  out = std::make_unique<Buffer>(bytes, usage, 0, pool);
  return kOk;
}

// A null colour keeps the current target, while a null depth unbinds the depth buffer. The device
// stores plain pointers and does not own them, so the caller must keep both surfaces alive until
// they are replaced or the device is reset. All checks come first, so a failed call changes
// nothing.
Result Device::SetRenderTarget(Surface* colour, Surface* depth) {
  SW_GFX_CALL;
  if (colour && !(colour->usage() & kUsageRenderTarget)) return kErrInvalidCall;
  if (depth && !IsDepth(depth->format())) return kErrInvalidCall;
  Surface* target = colour ? colour : render_target_;
  // The depth buffer may be larger than the target but not smaller on either side. This is checked
  // against the kept target when colour is null.
  if (depth && (depth->width() < target->width() || depth->height() < target->height())) return kErrInvalidCall;
  render_target_ = target;
  depth_ = depth;
  return kOk;
}

Result Device::Clear(const Rect* rect, uint32_t argb) { return Clear(rect, kClearTarget, argb, 1.0f); }

// Clears the parts chosen by `flags`. Asking for depth with no depth buffer bound is not an error,
// and the call is logged with its flags all the same.
Result Device::Clear(const Rect* rect, uint32_t flags, uint32_t argb, float z) {
  SW_GFX_CALL;
  Surface* t = render_target_;
  if (!t || IsCompressed(t->format())) return kErrInvalidCall;
  if (flags & kClearTarget) {
    // The rectangle is cut to the target instead of being refused: -10 to 20 becomes 0 to 20. One
    // wholly outside leaves the right edge at or before the left, and the loops do nothing.
    Rect r{0, 0, t->width(), t->height()};
    if (rect) {
      r.left = std::max(rect->left, 0);
      r.top = std::max(rect->top, 0);
      r.right = std::min(rect->right, t->width());
      r.bottom = std::min(rect->bottom, t->height());
    }
    const size_t bpp = static_cast<size_t>(FormatBits(t->format())) / 8;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        WritePixel(t->format(), t->bits() + static_cast<size_t>(y) * t->pitch() + static_cast<size_t>(x) * bpp, argb);
  }
  if ((flags & kClearZBuffer) && depth_) ClearDepth(*depth_, rect, z);
  DrawRecord rec;
  rec.call = Call::Clear;
  rec.a = flags;
  rec.b = argb;
  Log(rec);
  return kOk;
}

// Copies bytes between surfaces of the same format, without conversion or scaling. A rectangle
// that does not fit is refused, not cut, and the copy leaves no log record.
Result Device::CopyRects(Surface* src, const Rect* src_rect, Surface* dst, int dst_x, int dst_y) {
  SW_GFX_CALL;
  if (!src || !dst || src->format() != dst->format()) return kErrInvalidCall;
  Rect r{0, 0, src->width(), src->height()};
  if (src_rect) r = *src_rect;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (r.left < 0 || r.top < 0 || w < 0 || h < 0 || r.right > src->width() || r.bottom > src->height() || dst_x < 0 ||
      dst_y < 0 || dst_x + w > dst->width() || dst_y + h > dst->height())
    return kErrInvalidCall;
  const Format f = src->format();
  if (IsCompressed(f)) {
    // Blocks cannot be split, so both corners must sit on multiples of 4. Joining the numbers with
    // | tests all four at once: 8, 4, 0 and 0 pass, while a left of 6 fails.
    if ((r.left | r.top | dst_x | dst_y) & 3) return kErrInvalidCall;
    const size_t block = f == Format::DXT1 ? 8 : 16;
    // The size may be uneven: a width of 10 copies 3 whole blocks.
    const size_t row_bytes = static_cast<size_t>((w + 3) / 4) * block;
    for (int by = 0; by < (h + 3) / 4; ++by)
      std::memcpy(dst->bits() + static_cast<size_t>(dst_y / 4 + by) * dst->pitch() + static_cast<size_t>(dst_x / 4) * block,
                  src->bits() + static_cast<size_t>(r.top / 4 + by) * src->pitch() + static_cast<size_t>(r.left / 4) * block,
                  row_bytes);
    return kOk;
  }
  const size_t bpp = static_cast<size_t>(FormatBits(f)) / 8;
  // memmove allows for a row overlapping itself when source and target are the same surface.
  for (int y = 0; y < h; ++y)
    std::memmove(dst->bits() + static_cast<size_t>(dst_y + y) * dst->pitch() + static_cast<size_t>(dst_x) * bpp,
                 src->bits() + static_cast<size_t>(r.top + y) * src->pitch() + static_cast<size_t>(r.left) * bpp,
                 static_cast<size_t>(w) * bpp);
  return kOk;
}

// Begin and End must alternate, and a call out of turn fails without a log record. The draw calls
// do not check whether a scene is open.
Result Device::BeginScene() {
  SW_GFX_CALL;
  if (in_scene_) return kErrInvalidCall;
  in_scene_ = true;
  Log({Call::BeginScene});
  return kOk;
}

Result Device::EndScene() {
  SW_GFX_CALL;
  if (!in_scene_) return kErrInvalidCall;
  in_scene_ = false;
  Log({Call::EndScene});
  return kOk;
}

namespace {
// One observer serves all devices; setting an empty function turns it off.
PresentObserver gPresentObserver;
}  // namespace

void SetPresentObserver(PresentObserver observer) { gPresentObserver = std::move(observer); }

Result Device::Present() {
  SW_GFX_CALL;
  // A lost device neither counts the frame, logs it nor tells the observer.
  if (lost_) return kErrDeviceLost;
  ++presents_;
  Log({Call::Present});
  // Runs on the presenting thread with the device lock held. The observer may call the device, but
  // calls from other threads wait until it returns.
  if (gPresentObserver) gPresentObserver(*this);
  return kOk;
}

// Tells a caller what to do next: carry on, call Reset (not reset), or wait and ask again (lost).
Result Device::TestCooperativeLevel() {
  SW_GFX_CALL;
  if (!lost_) return kOk;
  return resettable_ ? kErrDeviceNotReset : kErrDeviceLost;
}

// Logged before any check, so the log also shows attempts that failed. A failed attempt leaves the
// device's settings and surfaces as they were.
Result Device::Reset(const PresentParams& params) {
  SW_GFX_CALL;
  Log({Call::Reset});
  if (lost_ && !resettable_) return kErrDeviceLost;
  // Tested after the loss check, so an attempt that is too early does not use up a refusal. After
  // RefuseResets(2, e), two attempts return e and the third goes ahead.
  if (refused_resets_ > 0) {
    --refused_resets_;
    return reset_result_;
  }
  // Must come before ResetDrawState, which takes the viewport size and depth test from it. Byte
  // pointers obtained from the old back buffer are no longer valid once it is rebuilt.
  params_ = params;
  // The back buffer is rebuilt in place: whoever holds it keeps a valid surface.
  *back_buffer_ = Surface(params.back_buffer_format, params.back_buffer_width, params.back_buffer_height,
                          Pool::Default, kUsageRenderTarget, params.samples, true);
  render_target_ = back_buffer_.get();
  // A custom target or depth buffer is dropped and must be set again after a reset. Existing
  // textures and buffers stay alive, but their bindings are cleared.
  depth_ = nullptr;
  lost_ = false;
  ResetDrawState();
  return kOk;
}

// A state outside the table is ignored but still logged, so the log shows what was asked for, not
// what took effect.
void Device::SetRenderState(int state, uint32_t value) {
  SW_GFX_CALL;
  if (state >= 0 && state < 256) render_states_[state] = value;
  DrawRecord r{Call::RenderState};
  r.a = static_cast<uint32_t>(state);
  r.b = value;
  Log(r);
}

uint32_t Device::GetRenderState(int state) const {
  return (state >= 0 && state < 256) ? render_states_[state] : 0;
}

void Device::SetTextureStageState(int stage, int state, uint32_t value) {
  SW_GFX_CALL;
  if (stage >= 0 && stage < kStageCount && state >= 0 && state < kStageStates) stage_states_[stage][state] = value;
  DrawRecord r{Call::StageState, stage};
  r.a = static_cast<uint32_t>(state);
  r.b = value;
  Log(r);
}

// Binding keeps only the id and does not extend the texture's life. If the texture is destroyed
// while bound, the stage draws as if it had none.
void Device::SetTexture(int stage, Texture* texture) {
  SW_GFX_CALL;
  DrawRecord r{Call::Texture, stage};
  r.id = texture ? texture->id() : 0;
  if (stage >= 0 && stage < kStageCount) stage_textures_[stage] = r.id;
  Log(r);
}

namespace {
// Maps a transform number to its place in transforms_: 0 world, 1 view, 2 projection, 3 to 10 the
// texture matrices, and -1 for anything else. Draw uses these same positions directly, so both
// must change together.
int TransformSlot(int which) {
  if (which >= kTransformTexture0 && which < kTransformTexture0 + 8) return 3 + which - kTransformTexture0;
  return which == kTransformWorld ? 0 : which == kTransformView ? 1 : which == kTransformProjection ? 2 : -1;
}
}  // namespace

bool Device::GetTransform(int which, float out[16]) const {
  const int slot = TransformSlot(which);
  if (slot < 0) return false;
  std::memcpy(out, transforms_[slot], sizeof(transforms_[slot]));
  return true;
}

// An unknown transform or a null matrix changes nothing but is logged. Of the matrix itself, the
// record keeps just elements 10 and 14, as float bits.
void Device::SetTransform(int which, const float* m) {
  SW_GFX_CALL;
  if (const int slot = TransformSlot(which); slot >= 0 && m) std::memcpy(transforms_[slot], m, sizeof(transforms_[slot]));
  DrawRecord r{Call::Transform};
  r.a = static_cast<uint32_t>(which);
  if (m) {
    r.c = FloatBits(m[10]);
    r.d = FloatBits(m[14]);
  }
  Log(r);
}

void Device::SetViewport(int x, int y, int width, int height, float min_z, float max_z) {
  SW_GFX_CALL;
  viewport_[0] = x;
  viewport_[1] = y;
  viewport_[2] = width;
  viewport_[3] = height;
  // NaN must be caught first, because clamp would pass it through. So -0.5 and NaN both give a
  // near depth of 0, while a NaN far depth gives 1. The rectangle itself is stored unchecked.
  viewport_z_[0] = std::isfinite(min_z) ? std::clamp(min_z, 0.0f, 1.0f) : 0.0f;
  viewport_z_[1] = std::isfinite(max_z) ? std::clamp(max_z, 0.0f, 1.0f) : 1.0f;
  DrawRecord r{Call::Viewport};
  r.a = static_cast<uint32_t>(x);
  r.b = static_cast<uint32_t>(y);
  r.c = static_cast<uint32_t>(width);
  r.d = static_cast<uint32_t>(height);
  Log(r);
}

void Device::SetStreamSource(Buffer* buffer, int stride) {
  SW_GFX_CALL;
  DrawRecord r{Call::Stream};
  r.id = buffer ? buffer->id() : 0;
  r.a = static_cast<uint32_t>(stride);
  stream_ = r.id;
  stream_stride_ = r.a;
  Log(r);
}

void Device::SetVertexFormat(uint32_t fvf) {
  SW_GFX_CALL;
  DrawRecord r{Call::VertexFormat};
  r.b = fvf;
  fvf_ = fvf;
  Log(r);
}

void Device::SetIndices(Buffer* buffer) {
  SW_GFX_CALL;
  DrawRecord r{Call::Indices};
  r.id = buffer ? buffer->id() : 0;
  indices_ = r.id;
  Log(r);
}

// The values are dropped: the material is logged but has no effect on drawing.
void Device::SetMaterial(const Material&) {
  SW_GFX_CALL;
  Log({Call::Material});
}

void Device::SetGammaRamp(const uint16_t ramp[768]) {
  SW_GFX_CALL;
  std::memcpy(gamma_, ramp, sizeof(gamma_));
  DrawRecord r{Call::GammaRamp};
  // The ramp is three runs of 256 entries. The record keeps the very first entry and the last one
  // of each run, at 255, 511 and 767.
  r.a = ramp[0];
  r.b = ramp[255];
  r.c = ramp[511];
  r.d = ramp[767];
  Log(r);
}

// Every register and component number is checked before the description is stored. When the call
// fails with a valid `handle`, the caller finds 0 there.
Result Device::CreateVertexShader(const VertexShaderDesc& desc, uint32_t* handle) {
  SW_GFX_CALL;
  if (!handle) return kErrInvalidCall;
  *handle = 0;
  if (caps_.vertex_shader_version < 0x100 || desc.version > caps_.vertex_shader_version) return kErrInvalidCall;
  // Inputs may come from stream 0 alone, as the device has a single stream.
  for (const ShaderElement& e : desc.inputs)
    if (e.stream != 0 || e.reg < 0 || e.reg >= kShaderInputRegisters) return kErrInvalidCall;
  for (const ShaderInstr& i : desc.code)
    if (i.input < 0 || i.input >= kShaderInputRegisters || i.constant < 0 || i.constant >= kShaderConstantRegisters ||
        i.component < 0 || i.component > 3)
      return kErrInvalidCall;
  // The refusal is read at each call, so a test can switch it on after the device exists.
  const AdapterConfig* a = GetSystem() ? GetSystem()->Adapter(adapter_) : nullptr;
  if (a && a->refuse_vertex_shaders) return kErrOutOfMemory;
  *handle = gNextObjectId++;
  shaders_.emplace_back(*handle, desc);
  DrawRecord r{Call::CreateShader};
  r.id = *handle;
  Log(r);
  return kOk;
}

// Searches the shaders in order of creation; an unknown handle, 0 included, gives null.
const VertexShaderDesc* Device::FindVertexShader(uint32_t handle) const {
  for (const auto& [h, desc] : shaders_)
    if (h == handle) return &desc;
  return nullptr;
}

void Device::SetVertexShaderConstant(int first, const float* data, int count) {
  SW_GFX_CALL;
  if (!data || first < 0 || count <= 0) return;
  // Each register takes four floats from `data`. Registers past the end are skipped without an
  // error: 3 constants starting at the last register store just the first, yet the log shows a
  // count of 3.
  for (int i = 0; i < count && first + i < kShaderConstantRegisters; ++i)
    std::memcpy(shader_constants_[first + i], data + 4 * i, sizeof(shader_constants_[0]));
  DrawRecord r{Call::ShaderConstant};
  r.a = static_cast<uint32_t>(first);
  r.b = static_cast<uint32_t>(count);
  Log(r);
}

bool Device::GetVertexShaderConstant(int reg, float out[4]) const {
  if (reg < 0 || reg >= kShaderConstantRegisters) return false;
  std::memcpy(out, shader_constants_[reg], sizeof(shader_constants_[0]));
  return true;
}

// Logged before drawing, so a call is recorded even when rasterising is off or nothing is bound.
// The result is kOk in those cases too.
Result Device::DrawPrimitive(int primitive, int start, int count) {
  SW_GFX_CALL;
  DrawRecord r{Call::Draw};
  r.a = static_cast<uint32_t>(primitive);
  r.b = static_cast<uint32_t>(start);
  r.c = static_cast<uint32_t>(count);
  Log(r);
  Draw(primitive, 0, start, count, false);
  return kOk;
}

// The two unnamed arguments are ignored. `first_vertex` is passed on as the base vertex but does
// not appear in the log.
Result Device::DrawIndexedPrimitive(int primitive, int first_vertex, int, int start, int count) {
  SW_GFX_CALL;
  DrawRecord r{Call::DrawIndexed};
  r.a = static_cast<uint32_t>(primitive);
  r.b = static_cast<uint32_t>(start);
  r.c = static_cast<uint32_t>(count);
  Log(r);
  Draw(primitive, first_vertex, start, count, true);
  return kOk;
}

void Device::SetRasterise(bool on) {
  SW_GFX_CALL;
  rasterise_ = on;
}

// Called with the lock held. The live-object lock is held for the draw, so no
// bound texture or buffer goes away under it.
void Device::Draw(int primitive, int first_vertex, int start, int count, bool indexed) {
  if (!rasterise_ || !render_target_) return;
  // Lock order is the device first, then the live table, the same as when a texture is created.
  // Code holding the table's lock must not call a device, or two threads could block each other.
  std::lock_guard<std::mutex> live(Live().mu);
  const Buffer* stream = Find(Live().buffers, stream_);
  const Buffer* indices = indexed ? Find(Live().buffers, indices_) : nullptr;
  // A missing or destroyed buffer makes the draw do nothing, with no error to the caller.
  if (!stream || (indexed && !indices)) return;
  RasterInput in;
  in.target = render_target_;
  in.depth = depth_;
  in.viewport = {viewport_[0], viewport_[1], viewport_[2], viewport_[3], viewport_z_[0], viewport_z_[1]};
  // The device's state tables are lent, not copied, so `in` must not be used after this call.
  in.render_states = render_states_;
  for (int k = 0; k < kStageCount; ++k) {
    RasterStage& st = in.stages[k];
    const uint32_t* s = stage_states_[k];
    Texture* t = Find(Live().textures, stage_textures_[k]);
    // Only the largest level is sampled; smaller ones have no effect here.
    st.texture = t ? t->level(0) : nullptr;
    st.colour_op = s[kTssColorOp], st.colour_arg1 = s[kTssColorArg1], st.colour_arg2 = s[kTssColorArg2];
    st.alpha_op = s[kTssAlphaOp], st.alpha_arg1 = s[kTssAlphaArg1], st.alpha_arg2 = s[kTssAlphaArg2];
    st.coord_index = s[kTssTexCoordIndex];
    st.address_u = s[kTssAddressU], st.address_v = s[kTssAddressV];
    st.transform_flags = s[kTssTextureTransformFlags];
    // Texture matrices start at slot 3, as TransformSlot assigns them.
    st.texture_transform = transforms_[3 + k];
  }
  in.world = transforms_[0];
  in.view = transforms_[1];
  in.projection = transforms_[2];
  in.vertices = stream->data();
  in.vertex_bytes = stream->size();
  in.stride = stream_stride_;
  in.fvf = fvf_;
  if (indices) {
    in.indices = indices->data();
    in.index_bytes = indices->size();
  }
  in.primitive = primitive;
  in.base_vertex = first_vertex;
  in.start = start;
  in.count = count;
  Rasterise(in);
}

// Bytes left in the budget, stopping at 0. Only Default pool textures reduce it.
uint64_t Device::GetAvailableTextureMem() const {
  return budget_->limit_bytes - std::min(budget_->limit_bytes, budget_->used_bytes);
}

// From here Present fails until a Reset succeeds, while state changes and draws keep working.
void Device::InjectDeviceLost(bool resettable) {
  SW_GFX_CALL;
  lost_ = true;
  resettable_ = resettable;
}

// Moves a lost device between the two answers of TestCooperativeLevel, and so decides whether
// Reset can get through.
void Device::SetResettable(bool resettable) {
  SW_GFX_CALL;
  resettable_ = resettable;
}

void Device::RefuseResets(int count, Result result) {
  SW_GFX_CALL;
  refused_resets_ = count;
  reset_result_ = result;
}

// ---- System ----

namespace {

// The simulated computer that every System query reads. `configured` marks that the default
// adapter has been put in, which happens on first use.
struct Machine {
  bool available = true;
  std::vector<AdapterConfig> adapters;
  bool configured = false;
};

// Callers must come through here and not keep their own list: the default is filled in before a
// test's own adapters replace it, so it cannot overwrite them later.
Machine& TheMachine() {
  static Machine m;
  if (!m.configured) {
    m.adapters = {HeadlessAdapter()};
    m.configured = true;
  }
  return m;
}

System gSystem;

// Splits an adapter's pair bit into its screen format; BackOfPair gives the other half. The two
// differ only where the back buffer has alpha, and any bit not named falls to the 32-bit formats.
Format DisplayOfPair(uint32_t pair) {
  switch (pair) {
    case kPairR5G6B5: return Format::R5G6B5;
    case kPairX1R5G5B5_A1:
    case kPairX1R5G5B5_X1: return Format::X1R5G5B5;
    case kPairR8G8B8: return Format::R8G8B8;
    default: return Format::X8R8G8B8;
  }
}

Format BackOfPair(uint32_t pair) {
  switch (pair) {
    case kPairR5G6B5: return Format::R5G6B5;
    case kPairX1R5G5B5_A1: return Format::A1R5G5B5;
    case kPairX1R5G5B5_X1: return Format::X1R5G5B5;
    case kPairR8G8B8: return Format::R8G8B8;
    case kPairX8R8G8B8_X8: return Format::X8R8G8B8;
    default: return Format::A8R8G8B8;
  }
}

bool Contains(const std::vector<Format>& list, Format f) { return std::find(list.begin(), list.end(), f) != list.end(); }

}  // namespace

const char kHeadlessAdapterGuidText[] = "5354454C-4C57-594E-4845-41444C455353";

AdapterConfig HeadlessAdapter() {
  AdapterConfig a;
  // "STELLWYN" + "HEADLESS": Data1 0x5354454C, Data2 0x4C57, Data3 0x594E, Data4 "HEADLESS".
  const uint8_t guid[16] = {0x4C, 0x45, 0x54, 0x53, 0x57, 0x4C, 0x4E, 0x59,
                            'H',  'E',  'A',  'D',  'L',  'E',  'S',  'S'};
  // The first three groups of the text form are numbers stored low byte first, so 0x5354454C
  // becomes 4C 45 54 53; the last eight bytes keep their order. Change this array and
  // kHeadlessAdapterGuidText together.
  std::memcpy(a.guid, guid, sizeof(guid));
  a.description = "Stellwyn headless display";
  a.driver = "headless";
  a.vendor_id = 0x5357;
  a.device_id = 1;
  a.desktop = {1024, 768, 60, Format::X8R8G8B8};
  // Gives ten modes, all sizes in 16-bit colour first, so index 5 is 640x480 in 32-bit. Callers
  // see this order through EnumAdapterModes.
  for (Format f : {Format::R5G6B5, Format::X8R8G8B8})
    for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}})
      a.modes.push_back({w, h, 60, f});
  // Bit n stands for n samples, so this allows 2 and 4.
  a.multisample_counts = (1u << 2) | (1u << 4);
  return a;
}

// Returns null when a test has switched the system off, so callers must check before use.
System* GetSystem() { return TheMachine().available ? &gSystem : nullptr; }

// An empty list restores the default adapter. Pointers handed out earlier by System::Adapter must
// not be used after this, and devices already built look up their refusals in the new list.
void SetAdaptersForTest(std::vector<AdapterConfig> adapters) {
  Machine& m = TheMachine();
  m.adapters = adapters.empty() ? std::vector<AdapterConfig>{HeadlessAdapter()} : std::move(adapters);
}

void SetSystemAvailableForTest(bool available) { TheMachine().available = available; }

// Restores the machine alone; a present observer set by a test stays in place.
void ResetForTest() {
  Machine& m = TheMachine();
  m.available = true;
  m.adapters = {HeadlessAdapter()};
}

int System::AdapterCount() const { return static_cast<int>(TheMachine().adapters.size()); }

// The pointer leads into the shared list and lasts until the list is replaced. An index out of
// range gives null, which the other queries turn into false or 0.
const AdapterConfig* System::Adapter(int i) const {
  const auto& list = TheMachine().adapters;
  return (i >= 0 && i < static_cast<int>(list.size())) ? &list[static_cast<size_t>(i)] : nullptr;
}

bool System::CheckDeviceType(int adapter, Format display, Format back_buffer) const {
  const AdapterConfig* a = Adapter(adapter);
  if (!a) return false;
  // Tries each pair bit in turn. The last one named must be the highest; a new pair needs this
  // bound and both format functions extended.
  for (uint32_t bit = 1; bit <= kPairX8R8G8B8_A8; bit <<= 1)
    if ((a->format_pairs & bit) && DisplayOfPair(bit) == display && BackOfPair(bit) == back_buffer) return true;
  return false;
}

bool System::GetDeviceCaps(int adapter, Caps& out) const {
  const AdapterConfig* a = Adapter(adapter);
  // A test can make this query fail for an adapter that exists; `out` is then left as it was.
  if (!a || !a->caps_readable) return false;
  out = a->caps;
  return true;
}

bool System::GetAdapterIdentifier(int adapter, AdapterConfig& out) const {
  const AdapterConfig* a = Adapter(adapter);
  if (!a) return false;
  out = *a;
  return true;
}

int System::GetAdapterModeCount(int adapter) const {
  const AdapterConfig* a = Adapter(adapter);
  return a ? static_cast<int>(a->modes.size()) : 0;
}

bool System::EnumAdapterModes(int adapter, int index, DisplayMode& out) const {
  const AdapterConfig* a = Adapter(adapter);
  if (!a || index < 0 || index >= static_cast<int>(a->modes.size())) return false;
  out = a->modes[static_cast<size_t>(index)];
  return true;
}

bool System::GetAdapterDisplayMode(int adapter, DisplayMode& out) const {
  const AdapterConfig* a = Adapter(adapter);
  if (!a || !a->desktop_readable) return false;
  out = a->desktop;
  return true;
}

bool System::CheckMultiSample(int adapter, Format, int samples) const {
  const AdapterConfig* a = Adapter(adapter);
  // The range test comes before the shift, which is undefined for negative counts or 32 and above.
  // For the default adapter 4 passes and 3 does not; the format makes no difference.
  return a && samples > 0 && samples < 32 && (a->multisample_counts & (1u << samples));
}

bool System::CheckDeviceFormat(int adapter, Format, uint32_t usage, Format format) const {
  const AdapterConfig* a = Adapter(adapter);
  if (!a) return false;
  // When both usage flags are set, the depth list decides. The display format is not considered.
  if (usage & kUsageDepthStencil) return Contains(a->depth_formats, format);
  if (usage & kUsageRenderTarget) return Contains(a->render_target_formats, format);
  return Contains(a->texture_formats, format);
}

// Requires the adapter to offer the depth format at all, then compares sizes. R5G6B5 matches D16
// but not D24X8, and 24-bit colour falls in the 32-bit group.
bool System::CheckDepthStencilMatch(int adapter, Format, Format colour, Format depth) const {
  const AdapterConfig* a = Adapter(adapter);
  if (!a || !Contains(a->depth_formats, depth)) return false;
  // 16-bit colour pairs with a 16-bit depth buffer, 32-bit colour with 32-bit ones.
  return (FormatBits(colour) == 16) == (FormatBits(depth) == 16);
}

Result System::CreateDevice(int adapter, void* window, VertexProcessing vp, bool multithreaded,
                            PresentParams& params, std::unique_ptr<Device>& out) {
  const AdapterConfig* a = Adapter(adapter);
  if (!a || a->refuse_device) return kErrNotAvailable;
  // Guarantees the device a back buffer that is not empty. Whether its format suits the display is
  // not checked here; that is the job of CheckDeviceType.
  if (params.back_buffer_width <= 0 || params.back_buffer_height <= 0 ||
      params.back_buffer_format == Format::Unknown)
    return kErrInvalidCall;
  // Written into the caller's own structure, so the same `params` can be passed to Reset later. On
  // failure neither it nor `out` is changed.
  params.window = window;
  out = std::make_unique<Device>(adapter, params, vp, multithreaded);
  return kOk;
}

}  // namespace gfx
