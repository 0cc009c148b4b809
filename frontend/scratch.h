// The front end's scratch surfaces: how the loading screen and full-screen pictures
// reach the display. Stand-ins until the front-end issue: the surfaces do nothing
// and each copy's rectangles are recorded; the frame present is the real one.
#pragma once
#include <cstdint>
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

// Tests: the copies made so far (the loading screen's ticks add from the timer thread).
std::vector<ScratchCopy> ScratchCopiesForTest();
void ResetScratchForTest();
