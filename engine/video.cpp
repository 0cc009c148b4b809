/*
 * Plays movies into bitmaps and keeps the engine's list of open ones. OpenVideo looks the stored
 * name up in that list; failing that, a new VornVideo tries the name itself, then the search
 * paths, then the archives. CloseVideo deletes a movie when its last reference goes. The frame
 * calls step or seek the movie layer, pick a copy code from the bitmap's format, write the whole
 * frame or its changed rectangles into locked pixels, and then refresh the bitmap's device copy.
 * current_frame mirrors the movie layer's own position, so the two have to move together.
 */
#include "engine/video.h"

#include <cstring>
#include <string>

#include "engine/bitmap.h"
#include "engine/chain.h"
#include "engine/device.h"
#include "engine/mas.h"
#include "platform/fs.h"
#include "platform/gfx/gfx.h"
#include "platform/movie.h"

namespace {

struct VideoList {
  VornVideo* head = nullptr;
  VornVideo* tail = nullptr;
  int count = 0;
  bool textures_on = false;
};
// The chain owns its movies. count has to change together with head and tail, because VideoCount
// reports it without walking the chain.
VideoList gVideos;

// The stored form of a name: upper case, ".BIK" appended when missing; false
// when that does not fit the name field.
bool StoredName(const char* name, char (&out)[VornEngine::kMaxNameChars + 1]) {
  // Open and FindVideo both build their names here, so "intro" and "INTRO.BIK" give the same key.
  // The size test leaves room for the terminator that memcpy brings along, and out stays untouched
  // on failure.
  std::string s = UpperCopy(name ? name : "");
  if (s.find(".BIK") == std::string::npos) s += ".BIK";
  if (s.size() > VornEngine::kMaxNameChars) return false;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

// Builds the movie layer's open flags from bits 0x4, 0x8 and 0x10 of f on top of b. b is the
// answer without 0x8; with it, e serves when 0x4 is clear and d when it is set. From b = 0, f =
// 0x18 makes b 0x60000000 and returns e = 0x20000000, while f = 0x0C makes b 0x30000000 and
// returns d = 0x40000000.
uint32_t OpenFlags(uint32_t f, uint32_t b) {
  const bool c = !(f & 0x4);
  uint32_t e = 0, d = 0;
  if (f & 0x10) {
    b |= c ? 0x60000000u : 0x70000000u;
    e = (b & 0x9fffffffu) | 0x20000000u;
    d = (b & 0x9fffffffu) | 0x50000000u;
  } else {
    if (!c) b |= 0x30000000u;
    e = b | 0x10000000u;
    d = (b & 0xcfffffffu) | 0x40000000u;
  }
  if (!(f & 0x8)) return b;
  return c ? e : d;
}

// A texture drawn through its device copy: the copy follows the decoded frame, so
// a view never shows the frame the texture had when it became resident.
void RefreshDeviceCopy(VornBitmap* b) {
  if (!b->system_texture || !b->video_texture) return;
  std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
  // Level 0 alone is copied. The size comparison keeps memcpy inside both buffers, and from != to
  // avoids copying a surface onto itself.
  gfx::Surface* from = b->system_texture->level(0);
  gfx::Surface* to = b->video_texture->level(0);
  if (from && to && from != to && from->byte_size() == to->byte_size())
    std::memcpy(to->bits(), from->bits(), from->byte_size());
}

// One changed rectangle of the frame into locked pixels of the bitmap at (x, y).
void CopyRect(plat::Movie* h, uint8_t* p, const VornBitmap* b, int x, int y, const plat::MovieRect& r, uint32_t code) {
  plat::MovieCopyToBufferRect(h, p, b->pitch, static_cast<uint32_t>(b->height), static_cast<uint32_t>(x),
                              static_cast<uint32_t>(y), static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y),
                              static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height), code);
}

// Each changed rectangle under its own lock; a rectangle whose lock fails is skipped.
void CopyChangedRects(plat::Movie* h, VornBitmap* b, int x, int y, uint32_t code) {
  plat::MovieGetRects(h, 0);
  // MovieGetRects has just refilled rects and rect_count; the second bound keeps the index inside
  // the fixed array.
  for (int i = 0; i < h->rect_count && i < plat::kMovieMaxRects; ++i) {
    uint8_t* p = b->Lock(0, 0);
    if (!p) continue;
    CopyRect(h, p, b, x, y, h->rects[i], code);
    b->Unlock(0);
  }
}

}  // namespace

// Starts from a small layout number per format and adds the high bits the copy flags ask for.
// Format 8 into a plain bitmap with 0x30 and high_flags set gives 5 + 0x80000000 + 0x60000000 =
// 0xE0000005. Formats not listed use 3.
uint32_t VideoCopyCode(int format, bool to_texture, uint32_t copy_flags, bool high_flags) {
  uint32_t code = 3;
  switch (format) {
    case 5: code = 9; break;
    case 6: code = 10; break;
    case 7: code = 1; break;
    case 8: code = to_texture ? 3 : 5; break;
    default: break;
  }
  if (copy_flags & video_copy::kAddTop) code += 0x80000000u;
  if (high_flags && (copy_flags & video_copy::kAddHigh)) code += 0x60000000u;
  return code;
}

VornVideo::VornVideo() = default;
// A movie opened from an archive reads from memory. The destructor body runs before the members
// are destroyed, so the handle is closed while those bytes still exist. After a failed Open the
// handle passed here is null.
VornVideo::~VornVideo() { plat::MovieClose(handle); }

bool VornVideo::TryOpen(const char* file_name, uint32_t flags) {
  handle = plat::MovieOpen(file_name, flags);
  return handle != nullptr;
}

int VornVideo::Open(const char* movie_name, uint32_t f, uintptr_t sound) {
  if (!StoredName(movie_name, name)) {
    VornEngine::SetLastEngineError(-1, "Error: %s for BINK file %s", "name too long", movie_name ? movie_name : "");
    return -1;
  }
  // The sound route is set before the file is opened. Bit 0x1 wins over 0x2, and both need a
  // non-zero sound handle; otherwise no sound track is chosen and 0x4000 joins the open flags.
  uint32_t base = 0;
  if ((f & 0x1) && sound) {
    if (!plat::MovieSetSoundSystem(plat::kMovieSoundMiles, sound)) {
      VornEngine::SetLastEngineError(-1, "Error: %s while setting Miles sound", plat::MovieError());
      return -1;
    }
  } else if ((f & 0x2) && sound) {
    if (!plat::MovieSetSoundSystem(plat::kMovieSoundDirect, sound)) {
      VornEngine::SetLastEngineError(-1, "Error: %s while setting DirectSound", plat::MovieError());
      return -1;
    }
  } else {
    plat::MovieSetSoundTrack(0, nullptr);
    base = 0x4000;
  }
  const uint32_t flags = OpenFlags(f, base);
  // The message names why the first file found was refused, not that a later
  // place had no such file.
  std::string refused;
  auto attempt = [&](const char* file) {
    if (TryOpen(file, flags)) return true;
    if (refused.empty() && plat::IsRegularFile(file)) refused = plat::MovieError();
    return false;
  };
  bool opened = attempt(name);
  for (int i = 0; !opened && i < VornEngine::SearchPathCount(); ++i) {
    const SearchPathEntry& p = VornEngine::GetSearchPath(i);
    if (!p.name[0] || (p.flags & SearchPathEntry::kRemoved)) continue;
    const std::string joined = std::string(p.name) + "\\" + name;
    // A joined path too long for the name field is passed over, which keeps the memcpy below
    // within bounds, terminator included.
    if (joined.size() > VornEngine::kMaxNameChars) continue;
    if (attempt(joined.c_str())) {
      opened = true;
      std::memcpy(name, joined.c_str(), joined.size() + 1);
    }
  }
  for (int i = 0; !opened && i < VornEngine::ArchiveCount(); ++i) {
    VornMasFile* mas = VornEngine::ArchiveAt(i);
    if (!mas || mas->Find(name) != 0) continue;
    // An entry that is found but cannot be read ends the search; later archives are not tried.
    if (mas->ReadEntry(name, memory) != 0) return -1;
    handle = plat::MovieOpenMemory(memory.data(), memory.size(), flags | plat::kMovieFromMemory);
    opened = handle != nullptr;
    if (!opened && refused.empty()) refused = plat::MovieError();
    // A refused entry's bytes are dropped before the next archive is asked.
    if (!opened) memory.clear();
  }
  if (!opened) {
    VornEngine::SetLastEngineError(-1, "Error: %s for BINK file %s", refused.empty() ? plat::MovieError() : refused.c_str(),
                                   name);
    return -1;
  }
  plat::MovieSummary s;
  plat::MovieGetSummary(handle, &s);
  summary[0] = s.width;
  summary[1] = s.height;
  return 0;
}

int VornVideo::GetFrameCount() const { return handle ? static_cast<int>(handle->frame_count) : 0; }

// Decodes and advances when MovieWait gives 0. current_frame wraps at the frame count: in a movie
// of 3 frames, three steps give 1, 2, 0, so 0 after a step means the last frame was just decoded.
// When the frame is not due, the result is still true without kReturnEarly, and the caller copies
// the present picture again.
bool VornVideo::Step(uint32_t copy_flags) {
  if (plat::MovieWait(handle) == 0) {
    plat::MovieDoFrame(handle);
    plat::MovieNextFrame(handle);
    current_frame = (current_frame + 1) % static_cast<int>(handle->frame_count);
    return true;
  }
  return !(copy_flags & video_copy::kReturnEarly);
}

int VornVideo::NextFrame(VornBitmap* b, int x, int y, uint32_t copy_flags) {
  if (!handle || !b) return -1;
  // A result of 1 here can also mean that the movie has not left frame 0 yet. Callers that must
  // tell the two apart compare current_frame before and after, as PlayMovie does.
  if (!Step(copy_flags)) return current_frame == 0 ? 1 : 0;
  const uint32_t code = VideoCopyCode(b->format, false, copy_flags, false);
  if (copy_flags & video_copy::kWhole) {
    uint8_t* p = b->Lock(0, 0);
    if (!p) return -1;
    plat::MovieCopyToBuffer(handle, p, b->pitch, static_cast<uint32_t>(b->height), static_cast<uint32_t>(x),
                            static_cast<uint32_t>(y), code);
    b->Unlock(0);
  } else {
    plat::MovieGetRects(handle, 0);
    // Nothing changed, so the bitmap is neither locked nor refreshed, and its flags stay as they
    // are.
    if (handle->rect_count == 0) return current_frame == 0 ? 1 : 0;
    const bool surface = (b->flags & (VornBitmap::kSurface | VornBitmap::kRenderSurface)) != 0;
    const bool texture = (b->flags & VornBitmap::kSystemTexture) != 0;
    const bool whole_texture = texture && !(b->flags & VornBitmap::kVideoTexture);
    if (surface || texture) {
      // One lock covers the whole set of rectangles, unlike CopyChangedRects, which locks for each
      // one.
      uint8_t* p = b->Lock(0, 0);
      if (!p) return -1;
      if (!surface && whole_texture) {
        // The bit is joined with | and not +, because kAddTop may already have put it into code.
        plat::MovieCopyToBuffer(handle, p, b->pitch, static_cast<uint32_t>(b->height), static_cast<uint32_t>(x),
                                static_cast<uint32_t>(y), code | 0x80000000u);
      } else {
        // A surface's rectangles keep their copy code: 0x80000000 alone names no
        // pixel layout, and nothing would be written.
        const uint32_t rect_code = surface ? code | 0x80000000u : code;
        for (int i = 0; i < handle->rect_count && i < plat::kMovieMaxRects; ++i)
          CopyRect(handle, p, b, x, y, handle->rects[i], rect_code);
      }
      b->Unlock(0);
    }
  }
  RefreshDeviceCopy(b);
  b->flags &= ~VornBitmap::kChanged;
  return current_frame == 0 ? 1 : 0;
}

// Unlike NextFrame, this gives 1 after a copy, for a missing movie or bitmap, and for a failed
// lock; the frame 0 test matters just for the early return. Without kWhole, a bitmap that lacks
// kSystemTexture gets no pixels from the movie.
int VornVideo::NextFrameToTexture(VornBitmap* b, int x, int y, uint32_t copy_flags) {
  if (!handle || !b) return 1;
  if (!Step(copy_flags)) return current_frame == 0 ? 1 : 0;
  const uint32_t code = VideoCopyCode(b->format, true, copy_flags, true) | 0x80000u;
  if (copy_flags & video_copy::kWhole) {
    uint8_t* p = b->Lock(4, 0);
    if (!p) return 1;
    plat::MovieCopyToBuffer(handle, p, b->pitch, static_cast<uint32_t>(b->height), static_cast<uint32_t>(x),
                            static_cast<uint32_t>(y), code);
    b->Unlock(0);
  } else if (b->flags & VornBitmap::kSystemTexture) {
    CopyChangedRects(handle, b, x, y, code);
  }
  RefreshDeviceCopy(b);
  b->flags &= ~VornBitmap::kChanged;
  return 1;
}

void VornVideo::ShowFrame(VornBitmap* b, int frame, int x, int y, uint32_t copy_flags) {
  if (!handle || !b || frame < 0 || static_cast<uint32_t>(frame) >= handle->frame_count) return;
  plat::MovieGoto(handle, static_cast<uint32_t>(frame), 0);
  // There is no MovieNextFrame after this decode, so the movie stays on the frame shown and
  // current_frame takes that same number.
  plat::MovieDoFrame(handle);
  current_frame = frame;
  const uint32_t code = VideoCopyCode(b->format, false, copy_flags, true);
  if (!(copy_flags & video_copy::kWhole)) {
    CopyChangedRects(handle, b, x, y, code);
  } else if (uint8_t* p = b->Lock(0, 0)) {
    plat::MovieCopyToBuffer(handle, p, b->pitch, static_cast<uint32_t>(b->height), static_cast<uint32_t>(x),
                            static_cast<uint32_t>(y), code);
    b->Unlock(0);
  }
  RefreshDeviceCopy(b);
  b->flags &= ~VornBitmap::kChanged;
}

// ---- The engine's movie list ----

VornVideo* VornEngine::FindVideo(const char* video_name) {
  char key[kMaxNameChars + 1];
  if (!StoredName(video_name, key)) return nullptr;
  for (VornVideo* v = gVideos.head; v; v = v->next)
    if (std::strcmp(v->name, key) == 0) return v;
  return nullptr;
}

int VornEngine::OpenVideo(VornVideo** out, const char* video_name, uint32_t open_flags, uintptr_t sound) {
  if (out) *out = nullptr;
  if (VornVideo* v = FindVideo(video_name)) {
    // A shared movie keeps the flags and sound it was first opened with; the new caller's values
    // are not used.
    ++v->ref_count;
    if (out) *out = v;
    return 0;
  }
  auto* v = new VornVideo;
  if (v->Open(video_name, open_flags, sound) != 0) {
    delete v;
    return -1;
  }
  v->ref_count = 1;
  AppendToChain(gVideos.head, gVideos.tail, v);
  ++gVideos.count;
  if (out) *out = v;
  return 0;
}

void VornEngine::CloseVideo(VornVideo* video) {
  bool listed = false;
  // The pointer is looked for in the chain before it is read, so null or a movie that was already
  // deleted does nothing.
  for (VornVideo* v = gVideos.head; v && !listed; v = v->next) listed = v == video;
  if (!listed || --video->ref_count > 0) return;
  // Unlinking needs the movie's own links and therefore comes before the delete.
  UnlinkFromChain(gVideos.head, gVideos.tail, video);
  delete video;
  --gVideos.count;
}

int VornEngine::VideoCount() { return gVideos.count; }
void VornEngine::SetVideoTextures(int on) { gVideos.textures_on = on != 0; }
bool VornEngine::VideoTextures() { return gVideos.textures_on; }

namespace engine_videos {
VornVideo* First() { return gVideos.head; }
void ResetForTest() {
  // Movies are deleted whatever their reference count, so pointers handed out earlier are dead
  // after this.
  while (VornVideo* v = gVideos.head) {
    UnlinkFromChain(gVideos.head, gVideos.tail, v);
    delete v;
  }
  gVideos = VideoList{};
}
}  // namespace engine_videos
