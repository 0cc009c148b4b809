// Gizmos that show movies: one looping in the gizmo with a pause between plays,
// a button that plays a movie once when pressed, and a picture that shows one
// chosen frame of a movie.
#pragma once
#include <cstdint>

#include "common/owned_string.h"
#include "frontend/base_gizmo.h"
#include "frontend/generic_button.h"

class OptionsApp;
class ScreenQuad;
class VornBitmap;
class VornVideo;

// Opens the options-animation folder followed by `name`; with `as_given_first`
// the name as given is tried before. A name that could leave the data tree is
// refused with a level-1 line, as a movie that does not open. 0 when opened.
int32_t OpenFrontEndMovie(const char* name, bool as_given_first, VornVideo** out);
// The bitmap a blank surface's frames are decoded into (null without one).
VornBitmap* MovieSurfaceBitmap(OptionsApp* app, const ScreenQuad* q);
// Draws the quad at layout (x, y), w x h layout units.
void DrawMovieQuad(OptionsApp* app, ScreenQuad* q, int32_t x, int32_t y, int32_t w, int32_t h);

class GenericBinkAnimation : public InertGizmo {
 public:
  ~GenericBinkAnimation() override;
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t Init() override;

  VornVideo* movie = nullptr;
  OwnedString openedName;
  OwnedString secondText;
  float countdown_s = 0.0f;
  float replayDelay_s = 0.0f;
  int32_t openResult = -1;
};

class GenericBinkAnimButton : public GenericButton {
 public:
  ~GenericBinkAnimButton() override;
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t PressHook() override;
  int32_t Init() override;

  VornVideo* movie = nullptr;
  int32_t movieX = 0, movieY = 0;
  int32_t movieWidth = 0, movieHeight = 0;
  int32_t playing = 0;
  // Whether this play has decoded a frame yet: until then the movie may still
  // stand at the end of the last play, waiting for its first frame to be due.
  uint8_t decodedInPlay = 0;
  OwnedString openedCaption;

 private:
  void CloseMovie();
};

// The frame to show is set by derived classes (the garage's setting pictures).
class TexturePicture : public InertGizmo {
 public:
  ~TexturePicture() override;
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t Init() override;

  VornVideo* movie = nullptr;
  int32_t openResult = -1;
  int32_t frameNumber = 0;  // counts from 1
  OwnedString openedName;
};
