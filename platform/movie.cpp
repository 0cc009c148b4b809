/*
 * Plays movies frame by frame on the platform clock. Opening lets the reader check the whole file;
 * MovieDoFrame then brings the movie's picture to the frame in frame_num, the copy calls convert
 * that picture to the caller's pixel layout, and MovieNextFrame moves frame_num on and sets the
 * next due time. The picture is kept between frames because a frame may store only its changed
 * rectangles. The error text, the call records and the refused sound handles are globals shared by
 * all movies.
 */
#include "platform/movie.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/movie_file.h"

namespace plat {

struct MovieState {
  // The reader points into these bytes, so they must not change once it is open. Empty for a movie
  // opened from memory.
  std::vector<uint8_t> own;  // the file's bytes when opened from a file
  movie::Reader reader;
  std::vector<uint8_t> picture;  // blue-green-red, width x height
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  uint32_t decoded = kNone;  // the frame the picture shows
  // Must have room for movie::kMaxRects entries, as MovieDoFrame stores the reader's count without
  // checking it again.
  MovieRect pending[kMovieMaxRects];
  int pending_count = 0;
  // While false, the next frame counts as due at once and its decode starts the clock.
  bool started = false;
  int64_t due_us = 0;      // when the frame `frame_num` names is due
  int64_t decoded_us = 0;  // when the last frame was decoded
};

// Defined here, where MovieState is complete; the unique_ptr in the header could not delete it
// otherwise.
Movie::Movie() = default;
Movie::~Movie() = default;

namespace {

// A movie file larger than this is refused before it is read.
constexpr int64_t kMaxMovieFileBytes = int64_t{512} << 20;
constexpr size_t kMaxRecords = 4096;

std::string gError;
MovieCallRecord gCalls;
std::vector<uintptr_t> gRefusedSound;

template <typename T>
void Record(std::vector<T>& list, const T& v) {
  // A full list drops new values, so the first kMaxRecords calls are the ones kept.
  if (list.size() < kMaxRecords) list.push_back(v);
}

Movie* Finish(std::unique_ptr<Movie> m, uint32_t flags) {
  const movie::Header& h = m->state->reader.header();
  m->width = h.width;
  m->height = h.height;
  m->frame_count = h.frames;
  m->frame_rate = h.rate;
  m->open_flags = flags;
  // Reader::Apply refuses a picture of any other size, so this must match the header exactly.
  m->state->picture.assign(size_t{h.width} * h.height * 3u, 0);
  // Ownership passes to the caller, who gives it back through MovieClose.
  return m.release();
}

// The result 0 marks an unknown code and is what makes CopyRect copy nothing.
int PixelBytes(uint32_t code) {
  switch (code & 0xFFFFu) {
    case 1: return 3;
    case 3:
    case 5: return 4;
    case 9:
    case 10: return 2;
    default: return 0;
  }
}

void PutPixel(uint8_t* d, const uint8_t* bgr, uint32_t code) {
  const uint32_t b = bgr[0], g = bgr[1], r = bgr[2];
  switch (code & 0xFFFFu) {
    case 1:
      d[0] = bgr[0];
      d[1] = bgr[1];
      d[2] = bgr[2];
      break;
    case 3:
    case 5:
      d[0] = bgr[0];
      d[1] = bgr[1];
      d[2] = bgr[2];
      d[3] = 0xFF;
      break;
    case 9: {
      // Keeps the top five bits of each channel and leaves bit 15 clear: full red gives 31 << 10 =
      // 0x7C00, stored low byte first as 00 7C.
      const uint32_t v = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
      d[0] = static_cast<uint8_t>(v);
      d[1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case 10: {
      // Green keeps six bits here: full green gives 63 << 5 = 0x07E0, stored as E0 07.
      const uint32_t v = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
      d[0] = static_cast<uint8_t>(v);
      d[1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    default: break;
  }
}

// Copies the picture's rectangle (rx, ry, rw, rh) to (x + rx, y + ry) of the
// destination, clipped to the picture and to the destination's pitch and height.
int CopyRect(Movie* m, void* dest, int32_t pitch, uint32_t height, int64_t x, int64_t y, int64_t rx, int64_t ry,
             int64_t rw, int64_t rh, uint32_t code) {
  if (!m || !m->state || !dest || pitch <= 0) return 0;
  // Recorded before the code is judged, so codes that copy nothing are listed too.
  Record(gCalls.copy_codes, code);
  const int bpp = PixelBytes(code);
  if (bpp == 0) return 0;
  const int64_t pw = m->width, ph = m->height;
  int64_t x0 = std::max<int64_t>(rx, 0), y0 = std::max<int64_t>(ry, 0);
  // The callers' 32-bit values are added in 64 bits, so a huge offset plus a width cannot wrap
  // back into range.
  int64_t x1 = std::min<int64_t>(rx + rw, pw), y1 = std::min<int64_t>(ry + rh, ph);
  // Whole pixels only: a pitch of 10 bytes holds two 4-byte pixels, and the last 2 bytes of the
  // row stay untouched.
  const int64_t dw = pitch / bpp, dh = height;
  // The limits are in picture coordinates. A 320-wide picture copied to x = 600 of a 640-wide
  // destination gets x1 = min(320, 40) = 40, so columns 0 to 39 are copied.
  x0 = std::max<int64_t>(x0, -x);
  y0 = std::max<int64_t>(y0, -y);
  x1 = std::min<int64_t>(x1, dw - x);
  y1 = std::min<int64_t>(y1, dh - y);
  if (x0 >= x1 || y0 >= y1) return 0;
  const uint8_t* src = m->state->picture.data();
  uint8_t* out = static_cast<uint8_t*>(dest);
  for (int64_t sy = y0; sy < y1; ++sy) {
    const uint8_t* s = src + (sy * pw + x0) * 3;
    uint8_t* d = out + (sy + y) * int64_t{pitch} + (x0 + x) * bpp;
    if ((code & 0xFFFFu) == 1) {
      std::memcpy(d, s, static_cast<size_t>((x1 - x0) * 3));
      continue;
    }
    for (int64_t sx = x0; sx < x1; ++sx, s += 3, d += bpp) PutPixel(d, s, code);
  }
  return 1;
}

}  // namespace

Movie* MovieOpen(const char* name, uint32_t flags) {
  Record(gCalls.open_flags, flags);
  if (!name || !*name) {
    gError = "no movie file named";
    return nullptr;
  }
  FILE* f = OpenFile(name, "rb", kMaxMovieFileBytes);
  if (!f) {
    gError = "cannot open the movie file";
    return nullptr;
  }
  auto m = std::make_unique<Movie>();
  m->state = std::make_unique<MovieState>();
  std::vector<uint8_t>& bytes = m->state->own;
  uint8_t chunk[65536];
  size_t n = 0;
  bool fault = false;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
    // Counted again while reading, so the buffer stays within the limit whatever size the file had
    // when it was opened.
    if (bytes.size() + n > static_cast<size_t>(kMaxMovieFileBytes)) {
      fault = true;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  if (std::ferror(f)) fault = true;
  std::fclose(f);
  if (fault) {
    gError = "cannot read the movie file";
    return nullptr;
  }
  // Must come after the last insert, since growing the vector would move the bytes the reader
  // points to.
  if (!m->state->reader.Open(bytes.data(), bytes.size(), &gError)) return nullptr;
  return Finish(std::move(m), flags);
}

// The bytes are not copied. The flags are only recorded and kept: calling this function, not
// kMovieFromMemory, is what selects memory as the source.
Movie* MovieOpenMemory(const uint8_t* data, size_t size, uint32_t flags) {
  Record(gCalls.open_flags, flags);
  auto m = std::make_unique<Movie>();
  m->state = std::make_unique<MovieState>();
  if (!m->state->reader.Open(data, size, &gError)) return nullptr;
  return Finish(std::move(m), flags);
}

void MovieClose(Movie* movie) { delete movie; }

// Success does not clear the text, so it means something only after a failure. The pointer may go
// stale when the next text is set.
const char* MovieError() { return gError.c_str(); }

void MovieGetSummary(const Movie* movie, MovieSummary* out) {
  if (!out) return;
  *out = {};
  if (movie) *out = {movie->width, movie->height, movie->frame_count, movie->frame_rate};
}

int64_t MovieMicrosToNextFrame(Movie* movie) {
  if (!movie || !movie->state) return 0;
  MovieState& s = *movie->state;
  if (!s.started || movie->frame_rate == 0) return 0;
  return std::max<int64_t>(0, s.due_us - NowMicros());
}

int MovieWait(Movie* movie) {
  // Without this check a null movie would seem due, because MovieMicrosToNextFrame gives 0 for it.
  if (!movie || !movie->state) return 1;
  return MovieMicrosToNextFrame(movie) == 0 ? 0 : 1;
}

int MovieDoFrame(Movie* movie) {
  if (!movie || !movie->state) return 0;
  MovieState& s = *movie->state;
  const int64_t now = NowMicros();
  if (!s.started) {
    s.started = true;
    s.due_us = now;
  }
  // Set even when the frame is already decoded or fails below; MovieNextFrame uses it to tell how
  // late the frame was.
  s.decoded_us = now;
  const uint32_t target = movie->frame_num;
  if (target >= movie->frame_count) return 0;
  // The picture already shows this frame, and rectangles already handed out are not offered again.
  if (s.decoded == target) return 1;
  movie::Rect rects[movie::kMaxRects];
  int count = 0;
  if (s.decoded != MovieState::kNone && target == s.decoded + 1) {
    // Apply leaves the picture alone when it fails, so `decoded` still describes it and needs no
    // reset.
    if (!s.reader.Apply(target, s.picture, rects, &count, &gError)) return 0;
    // Replaces rectangles not yet fetched, so a caller that redraws by rectangles has to fetch
    // them after each decode.
    s.pending_count = count;
    for (int i = 0; i < count; ++i)
      s.pending[i] = {static_cast<int32_t>(rects[i].x), static_cast<int32_t>(rects[i].y),
                      static_cast<int32_t>(rects[i].width), static_cast<int32_t>(rects[i].height)};
  } else {
    // From the key frame at or before the target, or on from the picture when it
    // already lies between them.
    const uint32_t key = s.reader.KeyFrameAtOrBefore(target);
    // With key frames 0 and 10 and the picture at 12, target 15 applies 13 to 15, while target 8
    // starts over from 0.
    uint32_t from = (s.decoded != MovieState::kNone && s.decoded >= key && s.decoded < target) ? s.decoded + 1 : key;
    for (; from <= target; ++from) {
      if (!s.reader.Apply(from, s.picture, rects, &count, &gError)) {
        // Some frames may have been applied already, so the picture matches no known frame and the
        // next decode must start at a key frame.
        s.decoded = MovieState::kNone;
        return 0;
      }
    }
    // Several frames may have been applied, and their rectangles were not gathered, so the whole
    // picture counts as changed.
    s.pending_count = 1;
    s.pending[0] = {0, 0, static_cast<int32_t>(movie->width), static_cast<int32_t>(movie->height)};
  }
  s.decoded = target;
  return 1;
}

void MovieNextFrame(Movie* movie) {
  if (!movie || !movie->state || movie->frame_count == 0) return;
  movie->frame_num = (movie->frame_num + 1) % movie->frame_count;
  MovieState& s = *movie->state;
  if (!s.started || movie->frame_rate == 0) return;
  // One period after the frame just shown was due, so a loop keeps its rate; from
  // its decode when that came more than a period late, so a movie resumed after a
  // pause goes on at its rate instead of catching up in a burst.
  const int64_t period = static_cast<int64_t>(1000000000ull / movie->frame_rate);
  // At rate 25000 the period is 40000 microseconds. A frame due at 0 and decoded at 30000 puts the
  // next at 40000; decoded at 50000, it puts the next at 90000.
  const int64_t from = s.decoded_us - s.due_us > period ? s.decoded_us : s.due_us;
  s.due_us = from + period;
}

void MovieGoto(Movie* movie, uint32_t frame, uint32_t) {
  if (!movie || !movie->state || frame >= movie->frame_count) return;
  movie->frame_num = frame;
  // The old due time belongs to the old position; the next decode sets a new one. The picture
  // stays, so MovieDoFrame may still build on it.
  movie->state->started = false;
}

int MovieCopyToBuffer(Movie* movie, void* dest, int32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                      uint32_t code) {
  // Needed although CopyRect checks too, because the movie's size is read for the call itself.
  if (!movie) return 0;
  return CopyRect(movie, dest, pitch, height, x, y, 0, 0, movie->width, movie->height, code);
}

int MovieCopyToBufferRect(Movie* movie, void* dest, int32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                          uint32_t rx, uint32_t ry, uint32_t rw, uint32_t rh, uint32_t code) {
  return CopyRect(movie, dest, pitch, height, x, y, rx, ry, rw, rh, code);
}

int MovieGetRects(Movie* movie, uint32_t) {
  if (!movie || !movie->state) return 0;
  MovieState& s = *movie->state;
  movie->rect_count = s.pending_count;
  for (int i = 0; i < s.pending_count; ++i) movie->rects[i] = s.pending[i];
  // A second call before another frame is decoded therefore returns 0.
  s.pending_count = 0;
  return movie->rect_count;
}

int MovieSetSoundSystem(int kind, uintptr_t handle) {
  // Recorded before the refusal check, so refused handles are listed as well. The kind is not
  // checked.
  Record(gCalls.sound_systems, std::make_pair(kind, handle));
  if (std::find(gRefusedSound.begin(), gRefusedSound.end(), handle) != gRefusedSound.end()) {
    gError = "the sound system refused the handle";
    return 0;
  }
  return 1;
}

void MovieSetSoundTrack(uint32_t, const uint32_t*) { ++gCalls.sound_track_calls; }

MovieCallRecord MovieCallsForTest() { return gCalls; }
void MovieRefuseSoundHandleForTest(uintptr_t handle) { gRefusedSound.push_back(handle); }
// Open movies are not affected; only the shared records, refusals and error text are cleared.
void ResetMovieForTest() {
  gCalls = {};
  gRefusedSound.clear();
  gError.clear();
}

}  // namespace plat
