// The front end's 2-D drawing object: the shared scratch textures "SBUF"
// (1024 x 1024, for stretched copies of pictures) and "ABUF" (512 x 512, the
// bitmap movies decode into) with the quad that draws them. The loading screen's
// timer thread and the game thread share it under the device lock.
#pragma once
#include <cstdint>
#include <functional>

class VornBitmap;

// VidMan::Enter makes them once the display is open; VidMan::Exit releases them.
void CreateScratchSurfaces();
void ReleaseScratchSurfaces();
// Draws the source rectangle (at most 1024 x 1024, clamped to the picture)
// stretched into the target rectangle: copied into SBUF, then drawn by the quad
// with far texture coordinates ((w - 0.5) / 1024, (h - 0.5) / 1024). The four
// values are the corner colours (-1: white). Nothing without scratch surfaces.
void CopyToScratchSurface(VornBitmap* source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, VornBitmap* target,
                          int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t c0, int32_t c1, int32_t c2,
                          int32_t c3);
// Begins a scene, presents through VidMan::Present and ends the scene.
void PresentFrontEndFrame(int32_t flag);
// Loads a picture by name through the engine: 0 with it in *out, else -1.
int32_t LoadEngineSurface(const char* name, VornBitmap** out);
void FreeEngineSurface(VornBitmap* bitmap);
// Fills a rectangle of a picture clipped to its bounds (nothing when outside).
void FillRectClipped(VornBitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);

// Sets the quad up for a movie of that size (texture coordinates size / 512) and
// returns ABUF to decode into; null for a side below 1 or above 512.
VornBitmap* DrawScratchQuad(int32_t width, int32_t height);
// Inside a scene draws the quad over the whole screen, then presents.
void CopyScreenToScratch();
// Gives the quad SBUF back after a movie.
void SetScratchQuadTexture();

// Tests: called after each CopyScreenToScratch draw, before its present (the
// back buffer then holds what is shown).
void SetScratchShowProbeForTest(std::function<void()> probe);
// Tests: releases the surfaces and drops the probe.
void ResetScratchForTest();
