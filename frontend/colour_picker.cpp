/*
 * Samples the screen bitmap under the pointer and keeps the colour in the shared gColourPicking.
 * Holding and releasing both go through Pick and ignore its answer, so a failed pick leaves the
 * former colour in place while the cursor still changes. Entering the page clears the accepted
 * byte but not the picked colour.
 */
#include "frontend/colour_picker.h"

#include "engine/bitmap.h"
#include "engine/device.h"
#include "frontend/options_app.h"
#include "frontend/screens/gizmo_types.h"

ColourPicking gColourPicking;

void ColourPicker::OnPageEnter() { gColourPicking.accepted = 0; }

bool ColourPicker::Pick() {
  if (!owner) return false;
  int32_t mx = 0, my = 0;
  owner->GetMousePos(&mx, &my);
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!GetPointXY(0, &x0, &y0) || !GetPointXY(1, &x1, &y1)) return false;
  if (mx < x0 || mx > x1 || my < y0 || my > y1) return false;
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  if (!screen) return false;
  // Layout units to screen pixels, as the chart was drawn.
  const double sx = double(mx) * gVornDevice.ScreenWidth() * 0.00125;
  // The layout is 800 by 600, and 0.00125 is 1/800: on a 1600 x 1200 screen the pointer at (400,
  // 300) reads pixel (800, 600).
  const double sy = double(my) * gVornDevice.ScreenHeight() / 600.0;
  // A pointer at layout x 800 maps to the screen width itself, one past the last pixel.
  if (sx < 0 || sy < 0 || sx >= gVornDevice.ScreenWidth() || sy >= gVornDevice.ScreenHeight()) return false;
  uint32_t colour = 0;
  if (screen->GetPixel(static_cast<int>(sx), static_cast<int>(sy), &colour) != 0) return false;
  gColourPicking.picked = colour;
  return true;
}

int32_t ColourPicker::OnHold() {
  Pick();
  if (owner) owner->SetCursor(kPickingCursor);
  return 0;
}

int32_t ColourPicker::OnRelease() {
  Pick();
  if (owner) owner->SetCursor(0);
  return 0;
}

void RegisterColourPickerTypes() {
  const int32_t type = FindGizmoType("APP_Picture_ColorSelect");
  RegisterGizmoTypes(type, type, [](const GizmoTypeEntry&) -> BaseGizmo* { return new ColourPicker; });
}
