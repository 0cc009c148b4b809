#include "frontend/movie_gizmos.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_name_confined.h"
#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/texture.h"
#include "engine/video.h"
#include "frontend/options_app.h"
#include "frontend/screen_quad.h"
#include "frontend/surfaces.h"
#include "shell/config.h"

namespace {

// A blank surface is a render-target texture, which takes a frame only whole
// through its lock (a changed rectangle is copied only into surfaces and
// system-memory textures).
constexpr uint32_t kNextFrame = video_copy::kReturnEarly | video_copy::kWhole;

bool SameText(const OwnedString& a, const OwnedString& b) { return std::strcmp(a.CStr(), b.CStr()) == 0; }

}  // namespace

VornBitmap* MovieSurfaceBitmap(OptionsApp* app, const ScreenQuad* q) {
  if (!app || !q) return nullptr;
  SurfaceEntry* e = app->FindSurface(q->SurfaceName());
  VornTexture* t = e ? e->GetSurface() : nullptr;
  return t ? t->bitmap.get() : nullptr;
}

void DrawMovieQuad(OptionsApp* app, ScreenQuad* q, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!app || !q) return;
  if (!q->BoundTexture() && !q->Bind(*app)) return;
  q->SetPosition(static_cast<float>(x), static_cast<float>(y));
  q->SetSize(static_cast<float>(w), static_cast<float>(h));
  q->Draw(*app);
}

int32_t OpenFrontEndMovie(const char* name, bool as_given_first, VornVideo** out) {
  *out = nullptr;
  if (!name || !*name) return -1;
  if (!IsConfinedFileName(name)) {
    SW_TRACE(1, "Movie name \"%.200s\" refused: it leaves the data folder", name);
    return -1;
  }
  if (as_given_first && VornEngine::OpenVideo(out, name, 0, 0) == 0 && *out) return 0;
  const std::string in_folder = std::string(gConfig.optionsAnimDir.CStr()) + name;
  if (VornEngine::OpenVideo(out, in_folder.c_str(), 0, 0) == 0 && *out) return 0;
  *out = nullptr;
  return -1;
}

// ---- The looping movie ----

GenericBinkAnimation::~GenericBinkAnimation() {
  if (movie) VornEngine::CloseVideo(movie);
}

int32_t GenericBinkAnimation::Init() {
  if (movie) {
    VornEngine::CloseVideo(movie);
    movie = nullptr;
    quads.clear();
    secondText.Assign("");
  }
  openedName.Assign(captions[0].CStr());
  openResult = OpenFrontEndMovie(captions[0].CStr(), true, &movie);
  if (movie && owner) {
    const int32_t w = right - left + 1 > 0 ? right - left + 1 : 0;
    const int32_t h = bottom - top + 1 > 0 ? bottom - top + 1 : 0;
    ScreenQuad* q = AddSizedQuad(w, h, false);
    q->SetBlankSize(*owner, "binkASurf", static_cast<int32_t>(movie->summary[0]),
                    static_cast<int32_t>(movie->summary[1]));
  }
  // The first blank-separated word of CAPTION2, as seconds.
  replayDelay_s = 0.0f;
  const char* delay = captions[1].CStr();
  while (*delay == ' ' || *delay == '\t') ++delay;
  if (*delay) {
    const float v = std::strtof(delay, nullptr);
    if (std::isfinite(v)) replayDelay_s = v;
  }
  return 0;
}

int32_t GenericBinkAnimation::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  if (countdown_s > 0.0f && owner) countdown_s -= owner->GetFrameTime();
  if (!SameText(captions[0], openedName)) {
    Init();
    return 0;
  }
  if (!movie || countdown_s > 0.0f || quads.empty()) return 0;
  ScreenQuad* q = quads[0].get();
  VornBitmap* into = MovieSurfaceBitmap(owner, q);
  if (!into) return 0;
  const int last = movie->NextFrame(into, 0, 0, kNextFrame);
  const int32_t w = right - left + 1 > 0 ? right - left + 1 : 0;
  const int32_t h = bottom - top + 1 > 0 ? bottom - top + 1 : 0;
  DrawMovieQuad(owner, q, left, top, w, h);
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
  if (last == 1) countdown_s = replayDelay_s;
  return 0;
}

// ---- The movie button ----

GenericBinkAnimButton::~GenericBinkAnimButton() { CloseMovie(); }

void GenericBinkAnimButton::CloseMovie() {
  if (movie) VornEngine::CloseVideo(movie);
  movie = nullptr;
}

int32_t GenericBinkAnimButton::Init() {
  CloseMovie();
  quads.clear();
  openedCaption.Assign(captions[0].CStr());
  movieX = movieY = 0;
  OpenFrontEndMovie(captions[1].CStr(), false, &movie);
  if (movie) {
    playing = 0;
    movieWidth = static_cast<int32_t>(movie->summary[0]);
    movieHeight = static_cast<int32_t>(movie->summary[1]);
    // Decoded into a surface of its own and drawn every frame it plays: the
    // screen is redrawn each frame, and a frame decoded onto it would show only
    // where and when a new one was due.
    if (owner) {
      ScreenQuad* q = AddSizedQuad(movieWidth, movieHeight, false);
      if (!q->SetBlankSize(*owner, "binkBSurf", movieWidth, movieHeight)) quads.clear();
    }
  }
  return 0;
}

int32_t GenericBinkAnimButton::PressHook() {
  if (playing) {
    Init();
  } else {
    playing = 1;
    decodedInPlay = 0;
  }
  return 0;
}

int32_t GenericBinkAnimButton::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  if (!SameText(captions[0], openedCaption)) {
    Init();
    return 0;
  }
  if (!playing || !movie || quads.empty()) return 0;
  ScreenQuad* q = quads[0].get();
  VornBitmap* into = MovieSurfaceBitmap(owner, q);
  if (!into) return 0;
  // Pressed again within a frame period of the last play's end, the first frame
  // is not yet due and the movie still reports its end: that is no end of this
  // play, and the last play's picture is not shown meanwhile.
  const int before = movie->current_frame;
  const int last = movie->NextFrame(into, 0, 0, kNextFrame);
  if (movie->current_frame != before || movie->GetFrameCount() <= 1) decodedInPlay = 1;
  if (!decodedInPlay) return 0;
  DrawMovieQuad(owner, q, movieX, movieY, movieWidth, movieHeight);
  left_ = movieX, top_ = movieY, right_ = movieX + movieWidth, bottom_ = movieY + movieHeight;
  if (last == 1) playing = 0;
  return 0;
}

// ---- One frame of a movie ----

TexturePicture::~TexturePicture() {
  if (movie) VornEngine::CloseVideo(movie);
}

int32_t TexturePicture::Init() {
  if (movie) VornEngine::CloseVideo(movie);
  movie = nullptr;
  openedName.Assign(captions[0].CStr());
  openResult = OpenFrontEndMovie(captions[0].CStr(), false, &movie);
  return 0;
}

int32_t TexturePicture::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  if (!SameText(captions[0], openedName)) {
    Init();
    return 0;
  }
  if (!movie) return 0;
  const int32_t w = static_cast<int32_t>(movie->summary[0]), h = static_cast<int32_t>(movie->summary[1]);
  left_ = left, top_ = top, right_ = left + w, bottom_ = top + h;
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  if (!screen || frameNumber <= 0 || frameNumber >= movie->GetFrameCount()) return 0;
  // The corner lands where the layout puts it on this screen; the frame is copied
  // unscaled. Copied whole: the page redraws the screen every frame, and only the
  // first show of a frame hands out its changed rectangles.
  const int x = static_cast<int>(static_cast<int64_t>(left) * gVornDevice.ScreenWidth() / 800);
  const int y = static_cast<int>(static_cast<int64_t>(top) * gVornDevice.ScreenHeight() / 600);
  if (x < 0 || y < 0) return 0;
  movie->ShowFrame(screen, frameNumber - 1, x, y, video_copy::kAddTop | video_copy::kWhole);
  return 0;
}
