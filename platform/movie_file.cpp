/*
 * Reads and writes movie files: a header, then frames that each hold a 32-bit size, a list of
 * rectangles and the pixels of those rectangles, raw or packed with zlib. Reader::Open checks the
 * layout of all frames and keeps just their places, sizes and key marks; Apply then paints one
 * frame onto a picture the caller keeps, so frames must be applied in order from a key frame. The
 * reader does not copy the file's bytes, which must outlive its use. The writer goes from Begin
 * through AddFrame to Finish and finds changes by comparing each frame with the one before.
 */
#include "platform/movie_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace movie {
namespace {

void SetError(std::string* error, const char* text) {
  if (error) *error = text;
}

// Deflate never packs more than 1,032 bytes into one, plus its stream's framing.
uint64_t MaxInflated(uint64_t packed) { return packed * 1032u + 64u; }

// `payload` points into the file's bytes and owns nothing.
struct FrameView {
  int rect_count = 0;
  uint8_t packing = kRaw;
  Rect rects[kMaxRects];
  uint64_t pixel_bytes = 0;
  const uint8_t* payload = nullptr;
  size_t payload_size = 0;
};

// Reads and checks one frame's stored bytes against the picture's size.
const char* ParseFrame(const uint8_t* p, size_t size, const Header& h, FrameView& v) {
  // Each size check comes before the reads that depend on it. Null means the frame passed, unlike
  // HeaderFault, which returns an empty string.
  if (size < kFrameHeadBytes) return "frame shorter than its head";
  v.rect_count = p[0];
  v.packing = p[1];
  if (v.rect_count > kMaxRects) return "frame has more than 8 rectangles";
  if (v.packing != kRaw && v.packing != kZlib) return "frame packing unknown";
  const size_t head = kFrameHeadBytes + kRectBytes * static_cast<size_t>(v.rect_count);
  if (size < head) return "frame rectangles outside the frame";
  v.pixel_bytes = 0;
  for (int i = 0; i < v.rect_count; ++i) {
    const uint8_t* r = p + kFrameHeadBytes + kRectBytes * static_cast<size_t>(i);
    Rect& q = v.rects[i];
    q = {plat::U16(r), plat::U16(r + 2), plat::U16(r + 4), plat::U16(r + 6)};
    // The four values were read as 16-bit numbers, so these sums cannot wrap.
    if (q.width == 0 || q.height == 0 || q.x + q.width > h.width || q.y + q.height > h.height)
      return "frame rectangle empty or outside the picture";
    v.pixel_bytes += uint64_t{q.width} * q.height * 3u;
  }
  v.payload = p + head;
  v.payload_size = size - head;
  // Raw pixels must fill the payload exactly, and a frame without rectangles must have no payload,
  // whatever its packing. For zlib only an upper bound is tested here: 10 bytes can give at most
  // 10 * 1032 + 64 = 10384. Apply checks the exact size when it inflates.
  if (v.pixel_bytes == 0 || v.packing == kRaw) {
    if (v.payload_size != v.pixel_bytes) return "frame pixel bytes do not match its rectangles";
  } else if (v.payload_size == 0 || v.pixel_bytes > MaxInflated(v.payload_size)) {
    return "frame pixel bytes do not match its rectangles";
  }
  return nullptr;
}

bool IsWhole(const Rect& r, const Header& h) { return r.x == 0 && r.y == 0 && r.width == h.width && r.height == h.height; }

}  // namespace

// Returns an empty string, never null, for a good header, so callers test the first character.
const char* HeaderFault(const Header& h) {
  if (h.width < 1 || h.width > kMaxSide || h.height < 1 || h.height > kMaxSide) return "picture size out of range";
  // Multiplied in 64 bits, so large sides cannot wrap to a small product.
  if (uint64_t{h.width} * h.height > kMaxPixels) return "picture has too many pixels";
  if (h.frames < 1 || h.frames > kMaxFrames) return "frame count out of range";
  if (h.rate < 1 || h.rate > kMaxRate) return "frame rate out of range";
  return "";
}

bool Reader::Open(const uint8_t* data, size_t size, std::string* error) {
  // data_ stays null until every check has passed, so after a failed Open, Apply refuses all
  // frames even if the tables are partly filled.
  data_ = nullptr;
  size_ = 0;
  offsets_.clear();
  sizes_.clear();
  key_.clear();
  if (!data || size < kHeaderBytes || std::memcmp(data, kMagic, sizeof(kMagic)) != 0) {
    SetError(error, "not a movie file");
    return false;
  }
  if (plat::U32(data + 4) != kVersion) {
    SetError(error, "movie file version unknown");
    return false;
  }
  Header h{plat::U32(data + 8), plat::U32(data + 12), plat::U32(data + 16), plat::U32(data + 20)};
  const char* fault = HeaderFault(h);
  if (!*fault && plat::U32(data + 24) != 0) fault = "movie flags unknown";
  if (*fault) {
    SetError(error, fault);
    return false;
  }
  // Every frame is found and checked before any is decoded; the walk ends with
  // the declared count, the file or the first fault.
  offsets_.reserve(h.frames);
  // HeaderFault has already capped the count, so a false number in the file cannot ask for more
  // than kMaxFrames entries.
  sizes_.reserve(h.frames);
  key_.reserve(h.frames);
  size_t pos = kHeaderBytes;
  for (uint32_t i = 0; i < h.frames; ++i) {
    if (size - pos < 4) {
      SetError(error, "movie file ends before its last frame");
      return false;
    }
    const uint32_t s = plat::U32(data + pos);
    pos += 4;
    // `pos` never passes `size`, so the subtraction cannot wrap, while pos + s might where size_t
    // has 32 bits. With 100 bytes and pos at 94, a size of 6 fits and 7 is refused.
    if (s > size - pos) {
      SetError(error, "frame runs past the end of the file");
      return false;
    }
    FrameView v;
    if (const char* f = ParseFrame(data + pos, s, h, v)) {
      SetError(error, f);
      return false;
    }
    // The file stores no key mark: a frame is a key frame when its one rectangle covers the whole
    // picture.
    const bool key = v.rect_count == 1 && IsWhole(v.rects[0], h);
    // This gives KeyFrameAtOrBefore a key frame to end on for any frame, and decoding never
    // depends on what the picture held before.
    if (i == 0 && !key) {
      SetError(error, "first frame is not a key frame");
      return false;
    }
    offsets_.push_back(pos);
    sizes_.push_back(s);
    key_.push_back(key ? 1 : 0);
    pos += s;
  }
  if (pos != size) {
    SetError(error, "bytes after the last frame");
    return false;
  }
  data_ = data;
  size_ = size;
  header_ = h;
  return true;
}

uint32_t Reader::KeyFrameAtOrBefore(uint32_t frame) const {
  if (key_.empty()) return 0;
  // A frame past the end is treated as the last one.
  uint32_t f = std::min<uint32_t>(frame, static_cast<uint32_t>(key_.size() - 1));
  while (f > 0 && !key_[f]) --f;
  return f;
}

bool Reader::Apply(uint32_t frame, std::vector<uint8_t>& picture, Rect* rects, int* rect_count, std::string* error) {
  const size_t picture_bytes = size_t{header_.width} * header_.height * 3u;
  if (!data_ || frame >= offsets_.size() || picture.size() != picture_bytes) {
    SetError(error, "no such frame");
    return false;
  }
  FrameView v;
  // Open kept only the place and size of the frame, so its head is parsed again to get the
  // rectangles.
  if (const char* f = ParseFrame(data_ + offsets_[frame], sizes_[frame], header_, v)) {
    SetError(error, f);
    return false;
  }
  const uint8_t* pixels = v.payload;
  if (v.packing == kZlib && v.pixel_bytes > 0) {
    // The size is fixed by the rectangles before anything is allocated, and
    // inflating stops there: a stream that gives more or fewer bytes fails.
    inflated_.resize(static_cast<size_t>(v.pixel_bytes));
    // Zeroed because inflateInit reads the allocator and input fields; null allocators select
    // zlib's own.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
      SetError(error, "frame cannot be unpacked");
      return false;
    }
    z.next_in = const_cast<Bytef*>(v.payload);
    z.avail_in = static_cast<uInt>(v.payload_size);
    z.next_out = inflated_.data();
    z.avail_out = static_cast<uInt>(inflated_.size());
    // One call is enough, as the whole input and the whole output buffer are present.
    const int r = inflate(&z, Z_FINISH);
    // The stream must have ended, filled the buffer and used up the payload; this also refuses
    // extra bytes after the stream.
    const bool whole = r == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) {
      SetError(error, "frame pixel bytes do not match its rectangles");
      return false;
    }
    pixels = inflated_.data();
  }
  // Nothing can fail from here on, so a failed Apply leaves the picture as it was. MovieDoFrame
  // relies on this.
  const size_t pitch = size_t{header_.width} * 3u;
  for (int i = 0; i < v.rect_count; ++i) {
    const Rect& q = v.rects[i];
    const size_t row = size_t{q.width} * 3u;
    for (uint32_t y = 0; y < q.height; ++y) {
      // In a picture 4 pixels wide the pitch is 12, so a rectangle at x = 1, y = 2 starts at byte
      // 2 * 12 + 3 = 27. The stored rows follow one another without padding.
      std::memcpy(picture.data() + (q.y + y) * pitch + size_t{q.x} * 3u, pixels, row);
      pixels += row;
    }
    if (rects) rects[i] = q;
  }
  if (rect_count) *rect_count = v.rect_count;
  return true;
}

bool Writer::Begin(uint32_t width, uint32_t height, uint32_t rate, std::string* error) {
  // The count of 1 only satisfies HeaderFault, which refuses 0; the real count starts at 0 below.
  Header h{width, height, 1, rate};
  if (const char* f = HeaderFault(h); *f) {
    SetError(error, f);
    return false;
  }
  header_ = h;
  header_.frames = 0;
  previous_.assign(size_t{width} * height * 3u, 0);
  // Starting again drops the frames of an unfinished movie.
  body_.clear();
  begun_ = true;
  return true;
}

// Returns 0 when the frame equals the previous one; AddFrame then stores a frame without
// rectangles.
int Writer::ChangedRects(const uint8_t* bgr, Rect* rects) const {
  const uint32_t w = header_.width, h = header_.height;
  const size_t pitch = size_t{w} * 3u;
  // Runs of changed rows, each with the columns its changes span.
  struct Run {
    uint32_t y0, y1, x0, x1;  // inclusive
  };
  std::vector<Run> runs;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* a = bgr + y * pitch;
    const uint8_t* b = previous_.data() + y * pitch;
    if (std::memcmp(a, b, pitch) == 0) continue;
    // The rows are known to differ, so both scans stop at a changed pixel before leaving the row.
    uint32_t x0 = 0, x1 = w - 1;
    while (std::memcmp(a + x0 * 3u, b + x0 * 3u, 3) == 0) ++x0;
    while (std::memcmp(a + x1 * 3u, b + x1 * 3u, 3) == 0) --x1;
    // A run grows only over touching rows. Changes in columns 2 to 3 of row 4 and 6 to 7 of row 5
    // become one rectangle at (2, 4), 6 wide and 2 high.
    if (!runs.empty() && runs.back().y1 + 1 == y) {
      Run& r = runs.back();
      r.y1 = y;
      r.x0 = std::min(r.x0, x0);
      r.x1 = std::max(r.x1, x1);
    } else {
      runs.push_back({y, y, x0, x1});
    }
  }
  // Too many runs: join the two neighbours with the fewest rows between them.
  while (runs.size() > static_cast<size_t>(kMaxRects)) {
    // On a tie the upper pair is joined.
    size_t best = 0;
    for (size_t i = 1; i + 1 < runs.size(); ++i)
      if (runs[i + 1].y0 - runs[i].y1 < runs[best + 1].y0 - runs[best].y1) best = i;
    Run& a = runs[best];
    const Run& b = runs[best + 1];
    // Runs are in row order, so a's first and b's last row bound the joined one. It may take in
    // unchanged pixels, which is harmless since AddFrame copies them from the new frame.
    a = {a.y0, b.y1, std::min(a.x0, b.x0), std::max(a.x1, b.x1)};
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  }
  for (size_t i = 0; i < runs.size(); ++i)
    rects[i] = {runs[i].x0, runs[i].y0, runs[i].x1 - runs[i].x0 + 1, runs[i].y1 - runs[i].y0 + 1};
  return static_cast<int>(runs.size());
}

bool Writer::AddFrame(const uint8_t* bgr, bool key, bool zlib, std::string* error) {
  if (!begun_ || !bgr) {
    SetError(error, "movie not begun");
    return false;
  }
  if (header_.frames >= kMaxFrames) {
    SetError(error, "frame count out of range");
    return false;
  }
  Rect rects[kMaxRects];
  int count = 0;
  // The first frame is stored whole even when not asked for, because Reader::Open refuses a file
  // that starts otherwise.
  if (key || header_.frames == 0) {
    rects[0] = {0, 0, header_.width, header_.height};
    count = 1;
  } else {
    count = ChangedRects(bgr, rects);
  }
  const size_t pitch = size_t{header_.width} * 3u;
  std::vector<uint8_t> pixels;
  for (int i = 0; i < count; ++i)
    for (uint32_t y = 0; y < rects[i].height; ++y) {
      const uint8_t* row = bgr + (rects[i].y + y) * pitch + size_t{rects[i].x} * 3u;
      pixels.insert(pixels.end(), row, row + size_t{rects[i].width} * 3u);
    }
  // An unchanged frame must stay raw: zlib turns even empty input into a few bytes, and ParseFrame
  // refuses a payload without rectangles.
  const bool pack = zlib && !pixels.empty();
  if (pack) {
    // `packed` goes in as the buffer's capacity and comes back as the size used, to which `out` is
    // then cut.
    uLongf packed = compressBound(static_cast<uLong>(pixels.size()));
    std::vector<uint8_t> out(packed);
    if (compress2(out.data(), &packed, pixels.data(), static_cast<uLong>(pixels.size()), 6) != Z_OK) {
      SetError(error, "frame cannot be packed");
      return false;
    }
    out.resize(packed);
    pixels.swap(out);
  }
  // Does not count the 4-byte size field itself, which matches how Open steps from frame to frame.
  const size_t stored = kFrameHeadBytes + kRectBytes * static_cast<size_t>(count) + pixels.size();
  if (stored > 0xFFFFFFFFu) {
    SetError(error, "frame too large");
    return false;
  }
  const size_t at = body_.size();
  body_.resize(at + 4 + kFrameHeadBytes + kRectBytes * static_cast<size_t>(count));
  // Taken after the resize, which may move the buffer, and not used after the insert below, which
  // may move it again.
  uint8_t* p = body_.data() + at;
  plat::Put32(p, static_cast<uint32_t>(stored));
  p[4] = static_cast<uint8_t>(count);
  p[5] = pack ? kZlib : kRaw;
  for (int i = 0; i < count; ++i) {
    uint8_t* r = p + 6 + kRectBytes * static_cast<size_t>(i);
    // Positions and sides are stored in 16 bits, so kMaxSide must not outgrow them.
    plat::Put16(r, rects[i].x);
    plat::Put16(r + 2, rects[i].y);
    plat::Put16(r + 4, rects[i].width);
    plat::Put16(r + 6, rects[i].height);
  }
  body_.insert(body_.end(), pixels.begin(), pixels.end());
  // Updated only once the frame is stored, so after a failed AddFrame the next one is still
  // compared with the last stored frame.
  std::memcpy(previous_.data(), bgr, previous_.size());
  ++header_.frames;
  return true;
}

// Replaces `out` and leaves the writer as it is, so more frames can be added and a later Finish
// gives the longer movie.
bool Writer::Finish(std::vector<uint8_t>& out, std::string* error) {
  if (!begun_ || header_.frames == 0) {
    SetError(error, "movie has no frame");
    return false;
  }
  out.assign(kHeaderBytes, 0);
  std::memcpy(out.data(), kMagic, sizeof(kMagic));
  plat::Put32(out.data() + 4, kVersion);
  plat::Put32(out.data() + 8, header_.width);
  plat::Put32(out.data() + 12, header_.height);
  plat::Put32(out.data() + 16, header_.frames);
  plat::Put32(out.data() + 20, header_.rate);
  // Reader::Open refuses any other value in this field.
  plat::Put32(out.data() + 24, 0);
  out.insert(out.end(), body_.begin(), body_.end());
  return true;
}

}  // namespace movie
