// What the options application draws over the screens: the drag icon, the
// tooltip, the message lines, the notice and busy boxes and the frame-rate
// read-out (frontend/options_overlays.cpp).
#pragma once
#include <cstdint>

#include "frontend/options_app.h"
#include "presentation/util.h"

// The tooltip built for one hovered gizmo; sizes are fractions of the screen.
struct OptionsApp::Tooltip {
  const BaseGizmo* gizmo = nullptr;
  NamedSprite sprite;
  int32_t lines = 0;
  float width = 0.0f, lineHeight = 0.0f;
  float mouseX = 0.0f;
  // The box last drawn (fractions), for tests.
  float left = 0.0f, top = 0.0f, boxWidth = 0.0f, boxHeight = 0.0f;
};

// Where the tooltip box goes (screen fractions): the last measure, the hover time
// and the gizmo's rectangle (layout units). Also the drawn box of the application.
struct TooltipBox {
  float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f, growth = 0.0f;
};
TooltipBox PlaceTooltip(float widest, float line_height, int32_t lines, float mouse_x, float hover_s,
                        int32_t gizmo_left, int32_t gizmo_top, int32_t gizmo_right, int32_t gizmo_bottom);
