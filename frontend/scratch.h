// The front end's scratch surfaces: how the loading screen and full-screen pictures
// reach the display. Stand-ins until the front-end issue: the surfaces do nothing
// and each copy's rectangles are recorded; the frame present is the real one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class VornBitmap;

struct ScratchCopy {
  const VornBitmap* source = nullptr;
  int32_t sx = 0, sy = 0, sw = 0, sh = 0;
  const VornBitmap* target = nullptr;
  int32_t dx = 0, dy = 0, dw = 0, dh = 0;
};

void CreateScratchSurfaces();
void ReleaseScratchSurfaces();
// Draws the source rectangle stretched into the target rectangle.
void CopyToScratchSurface(VornBitmap* source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, VornBitmap* target,
                          int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t, int32_t, int32_t, int32_t);
// Begins a scene, presents through VidMan::Present and ends the scene.
void PresentFrontEndFrame(int32_t flag);

// The scratch quad's bitmap, made (or remade) at this size: a format-8 surface the
// front end will stretch over the screen. Null when it cannot be made.
VornBitmap* DrawScratchQuad(int32_t width, int32_t height);
// Shows the scratch quad: the stand-in records a copy of its pixels.
void CopyScreenToScratch();
// Gives the scratch quad its own texture back: recorded.
void SetScratchQuadTexture();

// Tests: the quad's pixels at each show (rows of width x 4 bytes), and the calls
// in order ("quad WxH", "show", "texture").
std::vector<std::vector<uint8_t>> ScratchShowsForTest();
std::vector<std::string> ScratchEventsForTest();

// Tests: the copies made so far (the loading screen's ticks add from the timer thread).
std::vector<ScratchCopy> ScratchCopiesForTest();
void ResetScratchForTest();
