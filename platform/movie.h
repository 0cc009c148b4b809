// The movie layer: the platform's movie-codec calls, played from our own movie
// files (platform/movie_file.h). The engine's video playback runs on it and
// passes its open flags and copy codes as they are.
//
// Copy codes (the low 16 bits; higher bits change nothing here): 1 blue-green-red
// 3-byte pixels, 3 and 5 32-bit pixels with alpha 0xFF, 9 1-5-5-5, 10 5-6-5; any
// other code copies nothing. Copies write only inside the given pitch and height.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

constexpr uint32_t kMovieFromMemory = 0x4000000;
constexpr int kMovieMaxRects = 8;

struct MovieRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct MovieState;

// One open movie. The fields are what the engine reads; `state` is the layer's.
struct Movie {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_count = 0;
  uint32_t frame_rate = 0;  // frames per 1,000 s
  uint32_t frame_num = 0;   // the frame the next MovieDoFrame decodes (0-based)
  uint32_t open_flags = 0;
  int32_t rect_count = 0;   // set by MovieGetRects
  MovieRect rects[kMovieMaxRects];
  std::unique_ptr<MovieState> state;
  Movie();
  ~Movie();
};

struct MovieSummary {
  uint32_t width = 0, height = 0, frame_count = 0, frame_rate = 0;
};

// Opens a file through the path resolver, or (`flags` holding kMovieFromMemory)
// the bytes at `name_or_data` of `size` bytes, which stay with the caller until
// the movie closes. Null on failure, with MovieError's text.
Movie* MovieOpen(const char* name, uint32_t flags);
Movie* MovieOpenMemory(const uint8_t* data, size_t size, uint32_t flags);
void MovieClose(Movie* movie);
const char* MovieError();
void MovieGetSummary(const Movie* movie, MovieSummary* out);
// 0 when the next frame is due on the platform clock, else 1.
int MovieWait(Movie* movie);
// Microseconds until the next frame is due (0 when it is), for callers that sleep.
int64_t MovieMicrosToNextFrame(Movie* movie);
// Decodes the frame `frame_num` names into the movie's picture.
int MovieDoFrame(Movie* movie);
// Moves to the next frame (the first after the last).
void MovieNextFrame(Movie* movie);
// Makes `frame` the next to decode; the decode starts from the key frame at or before it.
void MovieGoto(Movie* movie, uint32_t frame, uint32_t flags);
// Copies the picture into memory of `pitch` bytes a row and `height` rows at (x, y).
int MovieCopyToBuffer(Movie* movie, void* dest, int32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                      uint32_t code);
// Copies one rectangle of the picture to its place offset by (x, y).
int MovieCopyToBufferRect(Movie* movie, void* dest, int32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                          uint32_t rx, uint32_t ry, uint32_t rw, uint32_t rh, uint32_t code);
// Hands the rectangles of the frame last decoded once: fills rect_count and rects.
int MovieGetRects(Movie* movie, uint32_t flags);

// Sound: movies carry none; the calls are accepted and recorded.
constexpr int kMovieSoundMiles = 1;
constexpr int kMovieSoundDirect = 2;
// Non-zero when the sound system was taken (a handle refused by the test hook gives 0).
int MovieSetSoundSystem(int kind, uintptr_t handle);
void MovieSetSoundTrack(uint32_t count, const uint32_t* tracks);

// Tests: what the layer was asked to do.
struct MovieCallRecord {
  std::vector<uint32_t> open_flags;
  std::vector<uint32_t> copy_codes;
  std::vector<std::pair<int, uintptr_t>> sound_systems;
  int sound_track_calls = 0;
};
MovieCallRecord MovieCallsForTest();
void MovieRefuseSoundHandleForTest(uintptr_t handle);
void ResetMovieForTest();

}  // namespace plat
