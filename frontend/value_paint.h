// Drawing helpers the value gizmos (spin boxes, sliders, drop-down spin boxes)
// share: a text drawn where it was measured, and the painted rectangle grown to
// hold it.
#pragma once
#include <cstdint>
#include <string>

class OptionsApp;

struct PaintedRect {
  int32_t top = 0, bottom = 0, left = 0, right = 0;
  bool any = false;

  void Add(int64_t x, int64_t y, int64_t w, int64_t h);
  // Into the four a gizmo's Paint hands back; untouched when nothing was drawn.
  void Give(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) const;
};

// Where a shown text goes: its left edge at x, its right edge at x, or centred on x.
enum class TextAnchor { kLeft, kRight, kCentre };

// `shown` (already translated) in the named font with its top at y, placed on x
// as the anchor says; the drawn rectangle joins `painted`. False without a font.
bool DrawShownText(const OptionsApp& app, const char* font, const std::string& shown, int64_t x, int64_t y,
                   TextAnchor anchor, PaintedRect* painted);
// The text's translation in the game text dictionary (the text itself without one).
std::string Translated(const char* text);
