/*
 * Turns a request for a screen mode into a working graphics device and then serves vertex and
 * index buffers from it. CreatePrimary obtains the system object, CreateAdapters lists the usable
 * adapters with their modes, and SetDisplayMode matches a mode, drops the old device and builds
 * the new one in dependent steps: formats, samples, present parameters, device, back buffer,
 * depth, capabilities, shaders, scenes. Meshes then get buffers of their own or ranges in shared
 * chunks, depending on the buffer strategy. ReleaseDevice undoes all of this, and its order
 * matters because meshes hold plain pointers into the chunks. The device's state is guarded by one
 * recursive mutex, so locked methods may call each other.
 */
#include "engine/device.h"

#include <algorithm>
#include <cstring>

#include "common/owned_string.h"
#include "engine/bitmap.h"
#include "engine/engine_state.h"
#include "engine/scene.h"

VornDevice gVornDevice;

namespace {

using gfx::Format;

// Owns the adapters through plain pointers that FreeAdapters deletes; `current` points at one of
// the same objects and is not freed separately.
struct AdapterRecords {
  VornAdapter* list[VornEngine::kMaxAdapters] = {};
  int count = 0;
  int count2 = 0;
  VornAdapter* current = nullptr;
};
AdapterRecords gAdapters;

// The six display/back-buffer pairs and their capability bits, in bit order.
struct Pair {
  uint32_t bit;
  Format display;
  Format back;
};
constexpr Pair kPairs[] = {
    {VornAdapter::kPairR5G6B5, Format::R5G6B5, Format::R5G6B5},
    {VornAdapter::kPairX1A1, Format::X1R5G5B5, Format::A1R5G5B5},
    {VornAdapter::kPairX1X1, Format::X1R5G5B5, Format::X1R5G5B5},
    {VornAdapter::kPairR8G8B8, Format::R8G8B8, Format::R8G8B8},
    {VornAdapter::kPairX8A8, Format::X8R8G8B8, Format::A8R8G8B8},
    {VornAdapter::kPairX8X8, Format::X8R8G8B8, Format::X8R8G8B8},
};

// Asks the system about each pair in turn. A result of 0 means that no pair is accepted, which
// makes ListAdapters leave the adapter out.
uint32_t FormatPairBits(gfx::System* sys, int adapter) {
  uint32_t bits = 0;
  for (const Pair& p : kPairs)
    if (sys->CheckDeviceType(adapter, p.display, p.back)) bits |= p.bit;
  return bits;
}

// Display flags asking for multisampling, in the order they are tried.
struct SampleAsk {
  uint32_t flag;
  int samples;
  uint32_t adapter_bit;
};
// Sorted by sample count, not by flag value, so the smallest count asked for comes first: display
// flags 0x140 hold both 0x100 and 0x40, and the 3-sample entry is met before the 4-sample one.
constexpr SampleAsk kSampleAsks[] = {
    {0x20, 2, 0x20}, {0x100, 3, 0x80}, {0x40, 4, 0x40}, {0x400, 6, 0x200}, {0x100000, 16, 0x80000}};

}  // namespace

// ---- Formats ----

gfx::Format MakeFormat(int code, int bits) {
  // A bit count of 16, 24 or 32 must agree with the code, otherwise the result is Unknown: code 8
  // with 32 bits gives A8R8G8B8, code 8 with 16 bits gives Unknown. A count of 0 lets the code
  // decide alone.
  if (bits == 16) {
    if (code == 3) return Format::A4R4G4B4;
    if (code == 5) return Format::A1R5G5B5;
    if (code == 6) return Format::R5G6B5;
    return Format::Unknown;
  }
  if (bits == 24) return code == 7 ? Format::R8G8B8 : Format::Unknown;
  if (bits == 32) return code == 8 ? Format::A8R8G8B8 : Format::Unknown;
  switch (code) {
    case 3: return Format::A4R4G4B4;
    case 4: return (bits == 0 || bits == 8) ? Format::P8 : Format::Unknown;
    case 5: return Format::A1R5G5B5;
    case 6: return Format::R5G6B5;
    case 7: return Format::R8G8B8;
    case 8: return Format::A8R8G8B8;
    case 9: return Format::DXT1;
    case 10: return Format::DXT2;
    case 11: return Format::DXT3;
    case 12: return Format::DXT4;
    case 13: return Format::DXT5;
    default: return Format::Unknown;
  }
}

// Several formats share a code, so the way back through MakeFormat can change the format: X8R8G8B8
// gives 7, and MakeFormat(7, 0) gives R8G8B8. Formats without a code give 0.
int FormatCode(gfx::Format f) {
  switch (f) {
    case Format::A4R4G4B4: return 3;
    case Format::A8P8:
    case Format::P8: return 4;
    case Format::X1R5G5B5:
    case Format::A1R5G5B5: return 5;
    case Format::R5G6B5: return 6;
    case Format::R8G8B8:
    case Format::X8R8G8B8: return 7;
    case Format::A8R8G8B8: return 8;
    case Format::DXT1: return 9;
    case Format::DXT2: return 10;
    case Format::DXT3: return 11;
    case Format::DXT4: return 12;
    case Format::DXT5: return 13;
    default: return 0;
  }
}

// X8R8G8B8 counts as code 8 for a display, because FormatCode would give 7, which stands for a
// 24-bit mode in the mode lists.
int DisplayFormatCode(gfx::Format f) { return f == Format::X8R8G8B8 ? 8 : FormatCode(f); }

std::string FormatGuid(const uint8_t g[16]) {
  // The first three fields are stored low byte first, the remaining eight bytes in plain order:
  // bytes 78 56 34 12 print as 12345678. The top byte is widened to unsigned before the shift,
  // since a value of 0x80 or more would not fit a signed int.
  const uint32_t d1 = static_cast<uint32_t>(g[0]) | g[1] << 8 | g[2] << 16 | static_cast<uint32_t>(g[3]) << 24;
  const unsigned d2 = static_cast<unsigned>(g[4] | g[5] << 8), d3 = static_cast<unsigned>(g[6] | g[7] << 8);
  char text[64];
  FormatBounded(text, sizeof(text) - 1, "%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", d1, d2, d3, g[8], g[9],
                g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

// ---- Primary object and adapters ----

int VornDevice::CreatePrimary() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The old device goes while the system object it came from is still held. The recursive mutex
  // lets ReleaseDevice lock again here.
  ReleaseDevice();
  system_ = nullptr;
  ident_count_ = 0;
  current_adapter_ = nullptr;
  system_ = gfx::GetSystem();
  if (!system_) {
    VornEngine::SetLastEngineError(-1, "Error creating DirectDraw primary device");
    return -1;
  }
  // Strategy 0 gives each mesh buffers of its own; 1 and 2 place meshes in shared chunks.
  pooled_ = strategy_ != 0;
  FreePools();
  rt16_ = rt32_ = tex16_ = tex16_alpha_ = Format::Unknown;
  tex32_alpha_ = tex32_plain_ = false;
  return 0;
}

int VornDevice::Release() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  ReleaseDevice();
  FreePools();
  system_ = nullptr;
  ident_count_ = 0;
  return 0;
}

void VornDevice::ListAdapters() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The table is rebuilt from scratch, so pointers from GetIdentifiedAdapter show other contents
  // after this call. Without a system object it stays empty.
  for (auto& r : ident_) r = AdapterIdentity{};
  ident_count_ = 0;
  if (!system_) return;
  for (int a = 0; a < system_->AdapterCount(); ++a) {
    const uint32_t pairs = FormatPairBits(system_, a);
    if (!pairs) continue;
    gfx::Caps caps;
    const bool caps_read = system_->GetDeviceCaps(a, caps);
    // Both texture sides must exceed 512: a limit of 1024 by 512 is refused. An adapter whose
    // capabilities can't be read is kept, with texture sizes of 0.
    if (caps_read && (caps.max_texture_width <= 512 || caps.max_texture_height <= 512)) continue;
    gfx::AdapterConfig id;
    if (!system_->GetAdapterIdentifier(a, id)) continue;
    // At most four adapters are kept; later ones are ignored.
    if (ident_count_ >= 4) break;
    AdapterIdentity& r = ident_[ident_count_++];
    r.format_bits = pairs;
    // The system's own number, which can differ from the table index: if adapter 0 is skipped,
    // adapter 1 lands in entry 0 with ordinal 1.
    r.ordinal = a;
    std::memcpy(r.guid, id.guid, 16);
    CopyBounded(r.description, id.description.c_str(), sizeof(r.description) - 1);
    r.max_texture_width = caps_read ? caps.max_texture_width : 0;
    r.max_texture_height = caps_read ? caps.max_texture_height : 0;
    r.vendor_id = id.vendor_id;
  }
}

const AdapterIdentity* VornDevice::GetIdentifiedAdapter(int index) const {
  return (index >= 0 && index < ident_count_) ? &ident_[index] : nullptr;
}

// A negative argument leaves that limit as it is. The limits are applied while BuildModeList runs,
// so lists that are already built keep their modes.
void VornDevice::SetModeLimits(int min_w, int min_h, int max_w, int max_h) {
  if (min_w >= 0) min_width = min_w;
  if (min_h >= 0) min_height = min_h;
  if (max_w >= 0) max_width = max_w;
  if (max_h >= 0) max_height = max_h;
}

// Values outside 0 to 2 are ignored. Pooling changes at once for the next mesh, while the vertex
// processing chosen from the strategy stays until a device is created again.
void VornDevice::SetBufferStrategy(int strategy) {
  if (strategy < 0 || strategy > 2) return;
  strategy_ = strategy;
  pooled_ = strategy != 0;
}

// CreatePrimary must have run, or no adapter is found and the list is empty although the result is
// 0. Earlier adapter records are deleted, so pointers obtained from GetAdapter or CurrentAdapter
// end here.
int VornEngine::CreateAdapters(int, uint32_t) {
  FreeAdapters();
  gVornDevice.ListAdapters();
  for (int i = 0; i < gVornDevice.IdentifiedCount() && gAdapters.count < kMaxAdapters; ++i) {
    const AdapterIdentity* id = gVornDevice.GetIdentifiedAdapter(i);
    VornAdapter* a = new VornAdapter();
    // The adapter's own ordinal: a skipped adapter before it must not shift
    // its modes and device onto another adapter.
    a->ordinal = a->ordinal2 = id->ordinal;
    CopyBounded(a->name, id->description, sizeof(a->name) - 1);
    gAdapters.list[gAdapters.count++] = a;
    gAdapters.count2 = gAdapters.count;
    // The result is not looked at: an adapter whose list can't be built stays listed without
    // modes, and SetMode on it then finds no match.
    a->BuildModeList();
  }
  return 0;
}

void VornEngine::FreeAdapters() {
  for (int i = 0; i < gAdapters.count; ++i) delete gAdapters.list[i];
  // Clearing the whole record also drops `current` and the counts, so no pointer to a deleted
  // adapter can be fetched afterwards.
  gAdapters = AdapterRecords{};
}

int VornEngine::GetAdapterCount() { return gAdapters.count; }
VornAdapter* VornEngine::GetAdapter(int index) {
  return (index >= 0 && index < gAdapters.count) ? gAdapters.list[index] : nullptr;
}
VornAdapter* VornEngine::CurrentAdapter() { return gAdapters.current; }

int VornEngine::SetDisplayMode(int adapter, int width, int height, int format, uint32_t display_flags, int refresh) {
  VornAdapter* a = GetAdapter(adapter);
  if (!a) {
    SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  if (a->SetMode(width, height, format, display_flags, refresh) != 0) return -1;
  // Set after success, so a refused mode doesn't change which adapter counts as current.
  gAdapters.current = a;
  return 0;
}

// Releases the device but keeps the system object and the adapter lists, so SetDisplayMode can
// follow without listing the adapters again.
int VornEngine::RestoreDesktop() {
  gVornDevice.ReleaseDevice();
  return 0;
}

// ---- Mode lists ----

int VornAdapter::BuildModeList() {
  gfx::System* sys = gfx::GetSystem();
  if (!sys) return -1;
  gfx::AdapterConfig id;
  // For this vendor the limits drop to 1024 by 768 before any mode is filtered. They belong to the
  // device and not to the adapter, so lists built after this one are filtered by them too.
  if (sys->GetAdapterIdentifier(ordinal, id) && id.vendor_id == 0x104A) {
    gVornDevice.max_width = std::min(gVornDevice.max_width, 1024);
    gVornDevice.max_height = std::min(gVornDevice.max_height, 768);
  }
  flags |= FormatPairBits(sys, ordinal);
  gfx::Caps caps;
  if (!sys->GetDeviceCaps(ordinal, caps)) return -1;
  // Clears a bit as well as setting it, so building the list again follows the capabilities just
  // read.
  auto set = [this](uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
  set(kHwTransform, caps.hw_transform_lighting);
  set(kPureDevice, caps.pure_device);
  set(kHwRaster, caps.hw_rasterization);
  set(kWindowed, caps.can_render_windowed);
  set(kIntervalOne, caps.interval_one);
  // A sample count is noted when either the 16-bit or the 32-bit format supports it. That is only
  // a hint: ChooseSamples asks again with the real back buffer format.
  for (const SampleAsk& s : kSampleAsks)
    if (sys->CheckMultiSample(ordinal, Format::R5G6B5, s.samples) ||
        sys->CheckMultiSample(ordinal, Format::X8R8G8B8, s.samples))
      flags |= s.adapter_bit;
  gfx::DisplayMode desktop;
  if (!sys->GetAdapterDisplayMode(ordinal, desktop)) {
    VornEngine::SetLastEngineError(-1, "Could not get current display mode");
    return -1;
  }
  // A 32-bit desktop of 1024 by 768 gives 32 / 8 * 1024 * 768 = 3145728 bytes.
  desktop_bytes = static_cast<uint32_t>(gfx::FormatBits(desktop.format) / 8 * desktop.width * desktop.height);
  // Not known before a device exists; ReadCapabilities fills it in.
  texture_memory = 0;
  const int count = sys->GetAdapterModeCount(ordinal);
  if (count <= 0) {
    VornEngine::SetLastEngineError(-1, "Error enum display modes");
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    gfx::DisplayMode m;
    if (!sys->EnumAdapterModes(ordinal, i, m)) continue;
    // Treated as A8R8G8B8 so that FormatCode gives 8 and AddMode records 32 bits; left alone it
    // would be listed as code 7 with 24 bits.
    const Format f = m.format == Format::X8R8G8B8 ? Format::A8R8G8B8 : m.format;
    const int bits = gfx::FormatBits(f);
    if (bits < 16) continue;
    if (m.width < gVornDevice.min_width || m.width > gVornDevice.max_width || m.height < gVornDevice.min_height ||
        m.height > gVornDevice.max_height)
      continue;
    AddMode(m.width, m.height, FormatCode(f), m.refresh);
  }
  return 0;
}

int VornAdapter::AddMode(int width, int height, int format, int refresh) {
  // The same size, format and refresh rate is stored once; a repeat gives -3 and changes nothing.
  // Modes that differ only in refresh rate are separate entries.
  for (const VornDisplayMode& m : modes_)
    if (m.width == width && m.height == height && m.format == format && m.refresh == refresh) return -3;
  VornDisplayMode m;
  // The index equals the position in the list, so the value SetMode keeps in current_mode can be
  // passed to GetMode.
  m.index = static_cast<int>(modes_.size());
  m.width = width;
  m.height = height;
  m.format = format;
  m.bits = (format == 5 || format == 6) ? 16 : format == 7 ? 24 : format == 8 ? 32 : 0;
  m.refresh = refresh;
  modes_.push_back(m);
  return 0;
}

// Each output pointer may be null. For a bad index `result` gets -1 and the other outputs keep
// their old values.
void VornAdapter::GetMode(int index, int* width, int* height, int* format, int* result) const {
  const VornDisplayMode* m = GetModeRecord(index);
  if (result) *result = m ? 0 : -1;
  if (!m) return;
  if (width) *width = m->width;
  if (height) *height = m->height;
  if (format) *format = m->format;
}

// The pointer leads into the vector, so a later AddMode may invalidate it.
const VornDisplayMode* VornAdapter::GetModeRecord(int index) const {
  return (index >= 0 && index < GetModeCount()) ? &modes_[static_cast<size_t>(index)] : nullptr;
}

void VornAdapter::GetInfo(char* out_name, uint32_t* out_desktop, uint64_t* out_memory) const {
  // Copies the whole name array and not just the text, so the caller's buffer must be at least as
  // large as `name`.
  if (out_name) std::memcpy(out_name, name, sizeof(name));
  if (out_desktop) *out_desktop = desktop_bytes;
  if (out_memory) *out_memory = texture_memory;
}

int VornAdapter::SetMode(int width, int height, int format, uint32_t display_flags, int refresh) {
  for (const VornDisplayMode& m : modes_) {
    if (m.width != width || m.height != height || m.format != format) continue;
    // A refresh of 0 accepts any rate and takes the first match in list order; another value must
    // match exactly. The device receives the rate of the entry found, not the one requested.
    if (refresh != 0 && m.refresh != refresh) continue;
    current_mode = m.index;
    return gVornDevice.SetDisplayMode(this, Engine().device_window, m.width, m.height, m.format, display_flags,
                                      m.refresh);
  }
  return -1;
}

// ---- Device creation ----

int VornDevice::SetDisplayMode(VornAdapter* adapter, void* window, int width, int height, int format,
                               uint32_t display_flags, int refresh) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Needs the system object from CreatePrimary; without it the old device is left untouched.
  if (!adapter || !system_) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  // The old device goes before anything new is chosen, so a failure further down doesn't bring
  // back the former mode.
  ReleaseDevice();
  ListAdapters();
  screen_width_ = width;
  screen_height_ = height;
  screen_format_ = format;
  windowed_ = (display_flags & 1) != 0;
  // The bitmaps must exist before the device steps: TakeBackBuffer fills the screen and
  // CreateDepthBuffer fills the depth bitmap.
  screen_ = std::make_unique<VornBitmap>();
  back_ = std::make_unique<VornBitmap>();
  depth_ = std::make_unique<VornBitmap>();

  const int ord = adapter->ordinal;
  const int bits = gfx::FormatBits(MakeFormat(format, 0));
  // Must come before ChooseBackBuffer, which derives the render target format from the rt16_ and
  // rt32_ found here.
  ChooseTextureFormats(ord);
  const Format back = ChooseBackBuffer(*adapter, bits);
  if (back == Format::Unknown) {
    VornEngine::SetLastEngineError(-1, "%s - 0x%X", "Could not set display mode", static_cast<unsigned>(gfx::kErrInvalidCall));
    last_result_ = gfx::kErrInvalidCall;
    return -1;
  }
  // The sample count goes into the present parameters and later into the depth surface, so it is
  // settled first.
  ChooseSamples(*adapter, back, display_flags);
  FillPresentParams(*adapter, width, height, back, display_flags, refresh);
  if (CreateRenderingDevice(adapter, window) != 0) return -1;
  TakeBackBuffer(width, height);
  // Runs after TakeBackBuffer because the depth surface copies the screen's size and is matched to
  // its format. Adapters without hardware rasterization go on without a depth surface.
  if ((adapter->flags & VornAdapter::kHwRaster) && SetUpDepthTarget(adapter, display_flags) != 0) return -1;
  ReadCapabilities(adapter, back);
  display_flags_ = display_flags;
  if (CreateVertexShaders() != 0) {
    VornEngine::SetLastEngineError(-1, "%s - 0x%X", "Could not create vertex shaders", static_cast<unsigned>(last_result_));
    return -1;
  }
  // The scenes come last, when the device, targets, capabilities and shader handles are all in
  // place.
  if (SetupDrawingState(engine_scenes::First()) != 0) return -1;
  return 0;
}

void VornDevice::ChooseTextureFormats(int ord) {
  gfx::DisplayMode desktop;
  system_->GetAdapterDisplayMode(ord, desktop);
  // Texture formats for render targets and textures.
  auto tex_ok = [&](Format display, uint32_t usage, Format f) { return system_->CheckDeviceFormat(ord, display, usage, f); };
  // Tries the formats in order of preference: A1R5G5B5, then X1R5G5B5, then R5G6B5, which is
  // accepted under either 16-bit display format.
  rt16_ = tex_ok(Format::X1R5G5B5, gfx::kUsageRenderTarget, Format::A1R5G5B5)   ? Format::A1R5G5B5
          : tex_ok(Format::X1R5G5B5, gfx::kUsageRenderTarget, Format::X1R5G5B5) ? Format::X1R5G5B5
          : (tex_ok(Format::R5G6B5, gfx::kUsageRenderTarget, Format::R5G6B5) ||
             tex_ok(Format::X1R5G5B5, gfx::kUsageRenderTarget, Format::R5G6B5))
              ? Format::R5G6B5
              : Format::Unknown;
  // Falls back to the 16-bit R5G6B5 when neither 32-bit format can be a render target.
  rt32_ = tex_ok(Format::X8R8G8B8, gfx::kUsageRenderTarget, Format::A8R8G8B8)   ? Format::A8R8G8B8
          : tex_ok(Format::X8R8G8B8, gfx::kUsageRenderTarget, Format::X8R8G8B8) ? Format::X8R8G8B8
          : tex_ok(Format::X8R8G8B8, gfx::kUsageRenderTarget, Format::R5G6B5)   ? Format::R5G6B5
                                                                                : Format::Unknown;
  // Plain textures are checked against the current desktop format, not against the mode being set.
  const Format display = desktop.format;
  tex16_ = tex_ok(display, 0, Format::R5G6B5) ? Format::R5G6B5 : Format::Unknown;
  const bool x1 = tex_ok(display, 0, Format::X1R5G5B5), a1 = tex_ok(display, 0, Format::A1R5G5B5);
  tex16_alpha_ = (x1 && a1) ? Format::X1R5G5B5 : a1 ? Format::A1R5G5B5 : x1 ? Format::X1R5G5B5 : Format::Unknown;
  tex32_alpha_ = tex_ok(display, 0, Format::A8R8G8B8);
  tex32_plain_ = tex_ok(display, 0, Format::X8R8G8B8);
}

gfx::Format VornDevice::ChooseBackBuffer(const VornAdapter& adapter, int bits) {
  // Back buffer by the adapter's format pairs.
  const uint32_t af = adapter.flags;
  // Stays Unknown when the depth isn't 16, 24 or 32 or when no pair fits; SetDisplayMode then
  // stops with an error.
  Format back = Format::Unknown;
  if (bits == 16) {
    back = (af & VornAdapter::kPairR5G6B5) ? Format::R5G6B5
           : (af & VornAdapter::kPairX1X1) ? Format::X1R5G5B5
           : (af & VornAdapter::kPairX1A1) ? Format::A1R5G5B5
                                           : Format::Unknown;
  } else if (bits == 24 || bits == 32) {
    back = (af & VornAdapter::kPairR8G8B8) ? Format::R8G8B8
           : (af & VornAdapter::kPairX8X8) ? Format::X8R8G8B8
           : (af & VornAdapter::kPairX8A8) ? Format::A8R8G8B8
                                           : Format::Unknown;
  }
  // Any depth other than 16 takes the 32-bit choice. The code becomes 0 when no render target
  // format was found.
  const gfx::Format rt_for_display = bits == 16 ? rt16_ : rt32_;
  render_target_format_ = FormatCode(rt_for_display);
  return back;
}

void VornDevice::ChooseSamples(const VornAdapter& adapter, Format back, uint32_t display_flags) {
  // Multisampling: the first asked count, when the adapter supports any.
  samples_ = 0;
  const bool adapter_any = (adapter.flags & (0x20 | 0x80 | 0x40 | 0x200 | 0x80000)) != 0;
  if (adapter_any) {
    for (const SampleAsk& s : kSampleAsks) {
      if (!(display_flags & s.flag)) continue;
      if (system_->CheckMultiSample(adapter.ordinal, back, s.samples)) samples_ = s.samples;
      // Stops at the first count asked for, supported or not. With flags 0x60 just 2 samples are
      // tried; if the back buffer refuses them, samples_ stays 0 and 4 is not attempted.
      break;
    }
  }
}

void VornDevice::FillPresentParams(const VornAdapter& adapter, int width, int height, Format back,
                                   uint32_t display_flags, int refresh) {
  params_ = gfx::PresentParams{};
  params_.back_buffer_width = width;
  params_.back_buffer_height = height;
  params_.back_buffer_format = back;
  params_.back_buffer_count = 1;
  // The device makes no depth surface of its own, since CreateDepthBuffer creates one and tries
  // several formats.
  params_.auto_depth = false;
  params_.auto_depth_format = Format::D16;
  params_.windowed = (display_flags & 0x2) == 0;
  // Needs both the request and an adapter that offers interval one; otherwise the request is
  // dropped silently.
  const bool vsync = (display_flags & 0x80) && (adapter.flags & VornAdapter::kIntervalOne);
  if (!params_.windowed) {
    params_.samples = samples_;
    params_.swap_effect = samples_ ? 1 : 2;
    params_.interval = vsync ? 1 : -1;
    params_.refresh = refresh;
  } else {
    params_.samples = samples_;
    // A window leaves `interval` at its default, so here waiting for the retrace is expressed by
    // effect 4 instead of 3. With samples the effect is 1 in both branches, and the request has no
    // influence on it in a window.
    params_.swap_effect = samples_ ? 1 : (vsync ? 4 : 3);
    params_.refresh = 0;
  }
}

int VornDevice::CreateRenderingDevice(VornAdapter* adapter, void* window) {
  // Without hardware transform the result is Software. With it, strategy 2 gives Hardware, while 0
  // and 1 give Mixed.
  gfx::VertexProcessing vp = gfx::VertexProcessing::Software;
  if (adapter->flags & VornAdapter::kHwTransform)
    vp = strategy_ == 2 ? gfx::VertexProcessing::Hardware : gfx::VertexProcessing::Mixed;
  // Kept because CreateDeviceBuffer must mark vertex buffers for software processing when the
  // device works that way.
  vertex_processing_ = static_cast<int>(vp);
  std::unique_ptr<gfx::Device> dev;
  if (Check(system_->CreateDevice(adapter->ordinal, window, vp, true, params_, dev)) != gfx::kOk) {
    VornEngine::SetLastEngineError(-1, "%s - 0x%X", "Could not set display mode", static_cast<unsigned>(last_result_));
    return -1;
  }
  device_ = std::move(dev);
  device_->UseMutex(&mu_);
  current_adapter_ = adapter;
  return 0;
}

void VornDevice::TakeBackBuffer(int width, int height) {
  // The back buffer becomes the screen bitmap.
  gfx::Surface* bb = device_->GetBackBuffer();
  // The back buffer belongs to the device, so the bitmap just points at it, and ReleaseDevice
  // drops the bitmap before the device.
  screen_->borrowed = true;
  screen_->render_surface = bb;
  screen_->width = width;
  screen_->height = height;
  // kRenderTargetTexture together with kRenderSurface.
  screen_->flags = 0x40002;
  // Read from the surface itself, since the back buffer may differ from the requested format.
  // render_surface must be set first, because this goes through MainSurface.
  screen_->format = GetSurfaceFormat(screen_.get());
  screen_->bits_per_pixel = FormatCodeBits(screen_->format);
}

int VornDevice::SetUpDepthTarget(VornAdapter* adapter, uint32_t display_flags) {
  device_->SetRenderState(161, samples_ ? 1 : 0);  // multisample antialiasing
  if (CreateDepthBuffer(adapter, screen_.get(), depth_.get(), display_flags) != 0) return -1;
  if (device_->SetRenderTarget(nullptr, depth_surface_.get()) != gfx::kOk) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  return 0;
}

void VornDevice::ReadCapabilities(VornAdapter* adapter, Format back) {
  const int ord = adapter->ordinal;
  adapter->texture_memory = device_->GetAvailableTextureMem();
  const gfx::Caps& caps = device_->GetDeviceCaps();
  // At least one stage is assumed even when the device reports none.
  stage_count_ = std::max(1, caps.max_simultaneous_textures);
  caps_flags_ = 0;
  if (caps.mip_linear_filter) caps_flags_ |= 0x1;
  if (caps.separate_texture_memories) caps_flags_ |= 0x2;
  if (caps.nonlocal_video_textures) caps_flags_ |= 0x4;
  if (caps.dot3) caps_flags_ |= 0x20;
  // One of the bits in 0x16 is enough; they need not all be present.
  if (caps.texture_op_bits & 0x16) caps_flags_ |= 0x40;
  depth_bias_ = caps.depth_bias;
  if (caps.depth_bias) caps_flags_ |= 0x100;
  if (caps.table_fog) caps_flags_ |= 0x4000;
  if (caps.vertex_fog) caps_flags_ |= 0x8000;
  constexpr std::pair<Format, uint32_t> kDxt[] = {{Format::DXT1, 0x1000}, {Format::DXT2, 0x10000},
                                                   {Format::DXT3, 0x20000}, {Format::DXT4, 0x40000},
                                                   {Format::DXT5, 0x80000}};
  // Compressed formats are tested against the back buffer format chosen for this device, and each
  // accepted one sets its own bit.
  for (auto [f, bit] : kDxt)
    if (system_->CheckDeviceFormat(ord, back, 0, f)) caps_flags_ |= bit;
  gfx::AdapterConfig id;
  // The usual values are set first, so that nothing from an earlier adapter survives; the vendor
  // case below overrides them. CreateSpareTargets takes its size from here.
  scene_bracket_ = false;
  render_target_size_ = 512;
  if (system_->GetAdapterIdentifier(ord, id) && id.vendor_id == 0x104A) {
    caps_flags_ |= 0x2000;
    scene_bracket_ = true;
    render_target_size_ = 256;
  }
}

int VornDevice::CreateDepthBuffer(VornAdapter* adapter, VornBitmap* screen, VornBitmap* depth, uint32_t display_flags) {
  if (!screen || !depth || !device_ || !system_) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  // Without an adapter the device's own ordinal is used.
  const int ord = adapter ? adapter->ordinal : device_->adapter();
  int samples = 0;
  for (const SampleAsk& s : kSampleAsks) {
    if (!(display_flags & s.flag)) continue;
    // The count comes from samples_, not from the flag, so the depth surface has the same samples
    // as the back buffer. If ChooseSamples ended with 0, this is 0 too.
    samples = samples_ ? samples_ : 0;
    break;
  }
  Format colour = MakeFormat(screen->format, 0);
  // The real surface decides the format; the format code is used when the bitmap has no surface.
  if (const gfx::Surface* s = screen->MainSurface()) colour = s->format();
  // The depth match is asked for the variant without alpha, so both alpha formats are replaced by
  // their X counterparts.
  if (colour == Format::A8R8G8B8) colour = Format::X8R8G8B8;
  if (colour == Format::A1R5G5B5) colour = Format::X1R5G5B5;
  gfx::DisplayMode desktop;
  system_->GetAdapterDisplayMode(ord, desktop);
  // The deepest format is tried first. One that fails a check, or whose surface can't be created,
  // gives way to the next; an error is reported after D16 has failed as well.
  for (Format d : {Format::D32, Format::D24X8, Format::D16}) {
    if (!system_->CheckDeviceFormat(ord, desktop.format, gfx::kUsageDepthStencil, d)) continue;
    if (!system_->CheckDepthStencilMatch(ord, desktop.format, colour, d)) continue;
    std::unique_ptr<gfx::Surface> surf;
    if (device_->CreateDepthStencilSurface(screen->width, screen->height, d, samples, surf) != gfx::kOk) continue;
    // depth_surface_ owns the surface and the depth bitmap borrows it. A second call destroys the
    // former surface here.
    depth_surface_ = std::move(surf);
    depth->borrowed = true;
    depth->render_surface = depth_surface_.get();
    depth->width = screen->width;
    depth->height = screen->height;
    depth->flags = 0x2;
    return 0;
  }
  VornEngine::SetLastEngineError(-1, "Invalid parameters");
  return -1;
}

void VornDevice::CreateSpareTargets() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (auto& spare : spares_) {
    auto b = std::make_unique<VornBitmap>();
    // Size and format come from ReadCapabilities and ChooseBackBuffer, so a mode should be set
    // before the spares are made.
    b->width = b->height = render_target_size_;
    b->format = render_target_format_;
    // kRenderTargetTexture together with kVideoTexture.
    b->flags = 0x40008;
    // A spare that can't be created leaves its slot empty instead of reporting an error, so users
    // must expect null.
    if (device_ && CreateSurface(b.get(), 1) == 0) spare = std::move(b);
    else spare.reset();
  }
}

void VornDevice::FreeOneSpare() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Frees at most one target per call, the first slot before the second; with both empty nothing
  // happens.
  if (spares_[0]) spares_[0].reset();
  else spares_[1].reset();
}

void VornDevice::ReleaseSpares() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  spares_[0].reset();
  spares_[1].reset();
}

void VornDevice::ReleaseDevice() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Meshes keep pointers into the pooled buffers: the scenes let go of their
  // device objects before the pools go.
  if (set_up_) {
    // Once the drawing state is set up, its own release takes care of the scenes. Otherwise each
    // scene is told directly, except those marked as having no device.
    ReleaseDrawingState(engine_scenes::First());
  } else if (device_) {
    for (VornScene* s = engine_scenes::First(); s; s = s->next)
      if (!(s->flags & VornScene::kNoDevice)) s->ReleaseDeviceResources();
  }
  scene_open_ = false;
  fade_seconds_ = 0.0f;
  // Everything created from the device goes before the device itself. The borrowed bitmaps are
  // dropped before the surfaces they point at.
  ReleaseSpares();
  screen_.reset();
  back_.reset();
  depth_.reset();
  depth_surface_.reset();
  FreePools();
  device_.reset();
  current_adapter_ = nullptr;
  uses_vertex_shaders_ = false;
  shader_handles_[kFixedColourShader] = shader_handles_[kDirectionalShader] = 0;
  // The screen handle falls back to a vertex format code and not to 0, so screen quads can be
  // drawn without a shader.
  shader_handles_[kScreenVertexShader] = kScreenQuadFvf;
}

int VornDevice::CreateVertexShaders() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The fallback handles are set first. A device below shader version 0x100 keeps them and the
  // call still succeeds, as does a call without a device.
  uses_vertex_shaders_ = false;
  shader_handles_[kFixedColourShader] = shader_handles_[kDirectionalShader] = 0;
  shader_handles_[kScreenVertexShader] = kScreenQuadFvf;
  if (!device_ || device_->GetDeviceCaps().vertex_shader_version < 0x100) return 0;
  using gfx::ShaderInput, gfx::ShaderOp, gfx::ShaderOut;
  constexpr uint32_t kSoftwareProcessing = 0x10;
  gfx::VertexShaderDesc fixed, directional, screen;
  fixed.inputs = {{0, 0, ShaderInput::Float3}, {0, 5, ShaderInput::Colour}};
  directional.inputs = {{0, 0, ShaderInput::Float3}, {0, 1, ShaderInput::Float3}, {0, 2, ShaderInput::Float2}};
  screen.inputs = {{0, 0, ShaderInput::Float4}, {0, 1, ShaderInput::Colour}, {0, 2, ShaderInput::Float2}};
  // Each row of the matrix is one dot product with input 0: row 0 gives the first component of the
  // position, row 3 the last. Colour and texture coordinates are then copied unchanged.
  for (int row = 0; row < 4; ++row) screen.code.push_back({ShaderOp::Dp4, ShaderOut::Position, row, 0, row});
  screen.code.push_back({ShaderOp::Mov, ShaderOut::Colour, 0, 1, 0});
  screen.code.push_back({ShaderOp::Mov, ShaderOut::TexCoord, 0, 2, 0});
  gfx::VertexShaderDesc* descs[3] = {&fixed, &directional, &screen};
  // Collected locally and copied once all three exist, so a failure halfway leaves the fallback
  // handles in force. The order of `descs` must match the slots of shader_handles_.
  uint32_t handles[3] = {};
  for (int i = 0; i < 3; ++i) {
    descs[i]->usage = kSoftwareProcessing;
    if (Check(device_->CreateVertexShader(*descs[i], &handles[i])) != gfx::kOk) return -1;
  }
  // The shaders are created for software processing, so the device is switched to it before they
  // are used.
  device_->SetRenderState(gfx::kRsSoftwareVertexProcessing, 1);
  std::memcpy(shader_handles_, handles, sizeof(shader_handles_));
  uses_vertex_shaders_ = true;
  return 0;
}

// Asks adapter 0, whichever adapter is current. The format uses display codes, so X8R8G8B8 is
// given as 8. Each output pointer may be null.
int VornDevice::GetDesktopMode(int* width, int* height, int* format) {
  gfx::DisplayMode m;
  if (!system_ || !system_->GetAdapterDisplayMode(0, m)) {
    VornEngine::SetLastEngineError(-1, "Could not get current display mode");
    return -1;
  }
  if (width) *width = m.width;
  if (height) *height = m.height;
  if (format) *format = DisplayFormatCode(m.format);
  return 0;
}

int VornDevice::GetSurfaceFormat(const VornBitmap* bitmap) {
  const gfx::Surface* s = bitmap ? bitmap->MainSurface() : nullptr;
  // 255 marks a bitmap without a surface; FormatCodeBits gives 0 bits for it.
  if (!s) return 255;
  return DisplayFormatCode(s->format());
}

int VornDevice::RenderTargetFormat(uint32_t request) {
  if (request != 0x200000) return -1;
  // Picks the 16-bit or 32-bit choice by the depth of the current screen format; -1 means that no
  // suitable format was found.
  const Format f = gfx::FormatBits(MakeFormat(screen_format_, 0)) == 16 ? rt16_ : rt32_;
  return f == Format::Unknown ? -1 : FormatCode(f);
}

void VornDevice::SetTransform(int which, const float matrix[16]) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The texture transform goes straight to the device and is not kept, so without a device it is
  // lost. The other three are stored either way.
  if (which == kTextureTransform0) {
    if (device_ && matrix) device_->SetTransform(gfx::kTransformTexture0, matrix);
    return;
  }
  float* kept = which == kWorldTransform ? world_matrix_
                : which == kViewTransform ? view_matrix_
                : which == kProjectionTransform ? projection_matrix_
                                                : nullptr;
  if (!kept || !matrix) return;
  // All three kept matrices must have the size of world_matrix_, sixteen floats, because this one
  // copy serves them all.
  std::memcpy(kept, matrix, sizeof(world_matrix_));
  const int code = which == kWorldTransform ? gfx::kTransformWorld
                   : which == kViewTransform ? gfx::kTransformView
                                             : gfx::kTransformProjection;
  if (device_) device_->SetTransform(code, matrix);
}

// ---- Buffers ----

int VornDevice::CreateDeviceBuffer(bool vertex, size_t bytes, uint32_t flags, uint32_t fvf,
                                   std::unique_ptr<gfx::Buffer>& out) {
  if (!device_) return -1;
  uint32_t usage = 0;
  gfx::Pool pool = gfx::Pool::Default;
  if (vertex) {
    if (vertex_processing_ == static_cast<int>(gfx::VertexProcessing::Software)) usage |= gfx::kUsageSoftwareProcessing;
    if (flags & 0x12) usage |= gfx::kUsageWriteOnly;
    // Dynamic vertices depend on the strategy: 0 puts them in system memory, 1 keeps the default
    // pool but marks them for software processing, 2 keeps the default pool without that mark.
    if (flags & kDynamic) {
      if (strategy_ == 0) {
        usage |= gfx::kUsageDynamic;
        pool = gfx::Pool::SystemMem;
      } else if (strategy_ == 1) {
        usage |= gfx::kUsageDynamic | gfx::kUsageSoftwareProcessing;
      } else {
        usage |= gfx::kUsageDynamic;
      }
    }
    return Check(device_->CreateVertexBuffer(bytes, usage, fvf, pool, out)) == gfx::kOk ? 0 : -1;
  }
  // Index buffers stay in the default pool whatever the strategy is.
  if (flags & kDynamic) usage |= gfx::kUsageDynamic;
  if (flags & 0x12) usage |= gfx::kUsageWriteOnly;
  return Check(device_->CreateIndexBuffer(bytes, usage, pool, out)) == gfx::kOk ? 0 : -1;
}

int VornDevice::CreateVertexBuffer(VornVertexBuffer* record) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!record || record->count <= 0 || record->vertex_size <= 0) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  // Widened before multiplying: 100000000 vertices of 32 bytes need 3200000000, more than a signed
  // int holds.
  if (CreateDeviceBuffer(true, static_cast<size_t>(record->count) * record->vertex_size, record->flags, record->fvf,
                         record->own) != 0) {
    VornEngine::SetLastEngineError(-1, "Error creating vertex buffer");
    return -1;
  }
  // `own` holds the buffer and `buffer` is the pointer used for locking. Meshes in shared chunks
  // have `buffer` set and `own` empty.
  record->buffer = record->own.get();
  return 0;
}

int VornDevice::CreateIndexBuffer(VornIndexBuffer* record) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!record || record->count <= 0) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  // Indices are 16 bits wide, hence two bytes each.
  if (CreateDeviceBuffer(false, static_cast<size_t>(record->count) * 2, record->flags, 0, record->own) != 0) {
    VornEngine::SetLastEngineError(-1, "Error creating index buffer");
    return -1;
  }
  record->buffer = record->own.get();
  return 0;
}

void VornDevice::ReleaseVertexBuffer(VornVertexBuffer* record) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!record) return;
  while (record->locks > 0) UnlockVertexBuffer(record);
  // Open locks are undone above, before the buffer goes. For a record that borrows a chunk's
  // buffer `own` is empty, so just the pointer is cleared.
  record->own.reset();
  record->buffer = nullptr;
}

void VornDevice::ReleaseIndexBuffer(VornIndexBuffer* record) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!record) return;
  while (record->locks > 0) UnlockIndexBuffer(record);
  record->own.reset();
  record->buffer = nullptr;
}

uint8_t* VornDevice::LockVertexBuffer(VornVertexBuffer* record, uint32_t flags, int first, int count) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!record || !record->buffer || first < 0 || count < 0) return nullptr;
  uint32_t lf = gfx::kLockNoSysLock;
  if (record->flags & kReadBack) lf |= gfx::kLockReadOnly;
  if (record->flags & kDynamic) {
    // Under strategy 0 the buffer belongs to one mesh and may be discarded. Otherwise a chunk
    // holds other meshes too, so its contents are kept unless the caller asks for a discard, which
    // would give up their vertices as well.
    if (strategy_ == 0) lf |= gfx::kLockDiscard;
    else lf |= (flags & kLockDiscard) ? gfx::kLockDiscard : gfx::kLockNoOverwrite;
  }
  const size_t size = static_cast<size_t>(record->vertex_size);
  // The range is given in vertices and turned into bytes: first 100 and count 50 at 32 bytes each
  // lock 1600 bytes from offset 3200.
  uint8_t* p = record->buffer->Lock(static_cast<size_t>(first) * size, static_cast<size_t>(count) * size, lf);
  // Only locks that succeeded are counted, so that the release undoes exactly those.
  if (p) ++record->locks;
  return p;
}

// The caller's flags are not used: index locks don't ask for discard or no-overwrite, even on
// dynamic buffers.
uint16_t* VornDevice::LockIndexBuffer(VornIndexBuffer* record, uint32_t, int first, int count) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!record || !record->buffer || first < 0 || count < 0) return nullptr;
  uint32_t lf = gfx::kLockNoSysLock;
  if (record->flags & kReadBack) lf |= gfx::kLockReadOnly;
  uint8_t* p = record->buffer->Lock(static_cast<size_t>(first) * 2, static_cast<size_t>(count) * 2, lf);
  if (p) ++record->locks;
  return reinterpret_cast<uint16_t*>(p);
}

void VornDevice::UnlockVertexBuffer(VornVertexBuffer* record) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The count drops only when the buffer confirms the unlock, and it doesn't go below 0.
  if (record && record->buffer && record->buffer->Unlock() == gfx::kOk && record->locks > 0) --record->locks;
}

void VornDevice::UnlockIndexBuffer(VornIndexBuffer* record) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (record && record->buffer && record->buffer->Unlock() == gfx::kOk && record->locks > 0) --record->locks;
}

int VornDevice::CreateMeshBuffers(VornBufferUser* u) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!u || u->vertex_count <= 0 || u->index_count <= 0) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  // Starts from an empty record. Buffers the mesh owned before are destroyed by this assignment.
  u->vertices = VornVertexBuffer{};
  u->vertices.flags = u->buffer_flags;
  u->vertices.count = u->vertex_count;
  u->vertices.vertex_size = kMeshVertexBytes;
  u->vertices.fvf = kMeshFvf;
  u->indices = VornIndexBuffer{};
  // Indices of a dynamic mesh are made non-dynamic: the dynamic bit is exchanged for 0x2, which
  // CreateDeviceBuffer turns into write-only.
  u->indices.flags = (u->buffer_flags & kDynamic) ? ((u->buffer_flags & ~kDynamic) | 0x2) : u->buffer_flags;
  u->indices.count = u->index_count;
  if (!pooled_) {
    u->first_vertex = u->first_index = 0;
    // Both buffers or neither: if one fails, the other is released as well.
    if (CreateVertexBuffer(&u->vertices) != 0 || CreateIndexBuffer(&u->indices) != 0) {
      ReleaseVertexBuffer(&u->vertices);
      ReleaseIndexBuffer(&u->indices);
      VornEngine::SetLastEngineError(-1, "Error creating vertex buffer");
      return -1;
    }
    return 0;
  }
  // Dynamic and static meshes use separate chunks, because the buffers differ in usage and pool.
  const int pool = (u->buffer_flags & kDynamic) ? 1 : 0;
  VornVertexBuffer* vchunk = nullptr;
  for (auto& c : vertex_pool_[pool])
    if (c->count - c->used >= u->vertex_count) {
      vchunk = c.get();
      break;
    }
  if (!vchunk) {
    auto c = std::make_unique<VornVertexBuffer>();
    // The chunk keeps the flags of the mesh that opened it, and later meshes of the same pool
    // share them.
    c->flags = u->vertices.flags;
    c->vertex_size = kMeshVertexBytes;
    c->fvf = kMeshFvf;
    // A mesh larger than the usual chunk gets a chunk of exactly its size.
    c->count = std::max(vertex_chunk_, u->vertex_count);
    if (CreateVertexBuffer(c.get()) != 0) return -1;
    vchunk = c.get();
    vertex_pool_[pool].push_back(std::move(c));
  }
  VornIndexBuffer* ichunk = nullptr;
  for (auto& c : index_pool_[pool])
    if (c->count - c->used >= u->index_count) {
      ichunk = c.get();
      break;
    }
  if (!ichunk) {
    auto c = std::make_unique<VornIndexBuffer>();
    c->flags = u->indices.flags;
    c->count = std::max(index_chunk_, u->index_count);
    // On failure a vertex chunk opened above stays in the pool with its space unclaimed, ready for
    // the next mesh.
    if (CreateIndexBuffer(c.get()) != 0) return -1;
    ichunk = c.get();
    index_pool_[pool].push_back(std::move(c));
  }
  // Space is claimed only now that both chunks are certain. A chunk with 900 used gives a mesh of
  // 100 first_vertex 900 and moves on to 1000.
  u->first_vertex = vchunk->used;
  vchunk->used += u->vertex_count;
  // Borrowed from the chunk: the pointer is valid until FreePools destroys it.
  u->vertices.buffer = vchunk->buffer;
  u->first_index = ichunk->used;
  ichunk->used += u->index_count;
  u->indices.buffer = ichunk->buffer;
  return 0;
}

void VornDevice::FreeMeshBuffers(VornBufferUser* u) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!u) return;
  // Only buffers the mesh owns are released. A range in a chunk is not returned: `used` stays as
  // it is, and the space comes back when FreePools drops the whole chunk.
  if (u->vertices.own || u->indices.own) {
    ReleaseVertexBuffer(&u->vertices);
    ReleaseIndexBuffer(&u->indices);
  }
  u->vertices = VornVertexBuffer{};
  u->indices = VornIndexBuffer{};
}

// Locks what the flags name, all or nothing: if the indices fail, the vertices are unlocked again.
// UnlockMeshBuffers must be called with the same vertex and index bits.
int VornDevice::LockMeshBuffers(VornBufferUser* u, uint32_t flags) {
  if (!u) return -1;
  if (flags & kLockVertices) {
    u->locked_vertices = LockVertexBuffer(&u->vertices, flags, u->first_vertex, u->vertex_count);
    if (!u->locked_vertices) return -1;
  }
  if (flags & kLockIndices) {
    u->locked_indices = LockIndexBuffer(&u->indices, flags, u->first_index, u->index_count);
    if (!u->locked_indices) {
      if (flags & kLockVertices) UnlockVertexBuffer(&u->vertices);
      u->locked_vertices = nullptr;
      return -1;
    }
  }
  return 0;
}

int VornDevice::UnlockMeshBuffers(VornBufferUser* u, uint32_t flags) {
  if (!u) return -1;
  if (flags & kLockVertices) {
    UnlockVertexBuffer(&u->vertices);
    u->locked_vertices = nullptr;
  }
  if (flags & kLockIndices) {
    UnlockIndexBuffer(&u->indices);
    u->locked_indices = nullptr;
  }
  return 0;
}

int VornDevice::VertexChunkCount(bool dynamic) const { return static_cast<int>(vertex_pool_[dynamic ? 1 : 0].size()); }
int VornDevice::IndexChunkCount(bool dynamic) const { return static_cast<int>(index_pool_[dynamic ? 1 : 0].size()); }
// Gives null for an index out of range. The chunk stays owned by the pool.
const VornVertexBuffer* VornDevice::VertexChunk(bool dynamic, int index) const {
  const auto& p = vertex_pool_[dynamic ? 1 : 0];
  return (index >= 0 && index < static_cast<int>(p.size())) ? p[static_cast<size_t>(index)].get() : nullptr;
}

// Takes no lock itself, so callers must hold the mutex. Meshes still pointing into the chunks are
// left with dead pointers, which is why ReleaseDevice lets the scenes go first.
void VornDevice::FreePools() {
  for (auto& p : vertex_pool_) p.clear();
  for (auto& p : index_pool_) p.clear();
}

void VornDevice::ResetForTest() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Runs before the fields are reset, because ReleaseDevice reads set_up_ to decide how the scenes
  // are released.
  Release();
  polygons_ = nullptr;
  // strategy_ and pooled_ are set as a pair; pooled_ must be true for any strategy other than 0.
  strategy_ = 1;
  pooled_ = true;
  min_width = 640;
  min_height = 480;
  max_width = 1600;
  max_height = 1200;
  screenshot_counter = 0;
  filter_switch = 0;
  ResetCaches();
  set_up_ = false;
  display_flags_ = 0;
  cull_mode_ = 2;
  render_target_size_ = 512;
  render_target_format_ = 6;
  caps_flags_ = 0;
  stage_count_ = 1;
  scene_bracket_ = false;
  screen_width_ = screen_height_ = 0;
  screen_format_ = 255;
  windowed_ = false;
  // Comes after Release, which has already cleared the device's pointer to its current adapter.
  VornEngine::FreeAdapters();
}
