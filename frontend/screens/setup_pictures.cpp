/*
 * Turns entries of the working vehicle setup into garage pictures. The bar, tyre and texture
 * gizmos each keep a pointer to one setting, while the gear chart reads the whole setup and the
 * profile's speed unit as it paints. The bar works out its own rectangle from two offset points;
 * the tyre picture shares its class but only picks a frame and leaves the drawing to the plain
 * picture. Layout coordinates refer to 800 x 600 and are scaled where screen pixels are written
 * directly. The registration at the end ties type names to creators.
 */
#include "frontend/screens/setup_pictures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/video.h"
#include "frontend/options_app.h"
#include "frontend/screen_quad.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/surfaces.h"
#include "presentation/util.h"
#include "shell/plrfile.h"

namespace {

constexpr uint32_t kChartColour = 0xFFFF0000u;
constexpr double kKphPerMps = 3.6, kMphPerMps = 2.236936292054402;
constexpr double kRpmPerRadS = 9.549296585513721;
// Chart points past this many pixels from the origin are held there: a
// hand-edited ratio or rev limit must not overflow the truncation.
constexpr double kFarPixels = 1.0e5;

// Layout to screen pixels, rounded.
int32_t PixelX(int32_t x) {
  // For example, layout x 400 on a screen 1024 wide is pixel 512.
  return static_cast<int32_t>(std::lround(static_cast<double>(x) * gVornDevice.ScreenWidth() / 800.0));
}
int32_t PixelY(int32_t y) {
  return static_cast<int32_t>(std::lround(static_cast<double>(y) * gVornDevice.ScreenHeight() / 600.0));
}

// Truncated toward zero after the value is held to the far limit; false for NaN.
bool ChartPixel(double v, float* out) {
  // NaN must be caught first, since std::clamp would let it through; *out is then left unchanged.
  if (std::isnan(v)) return false;
  *out = static_cast<float>(std::trunc(std::clamp(v, -kFarPixels, kFarPixels)));
  return true;
}

}  // namespace

double SetupBarFraction(const SetupSetting& s) {
  // The width of the range is its steps times the step size: 101 positions of step 1 give 100, so
  // a value of 25 fills 0.25. A setting with a single position has width 0 and shows an empty bar
  // instead of dividing by zero.
  const double range = (static_cast<double>(s.count) - 1.0) * s.step;
  if (range == 0 || std::isnan(range)) return 0;
  const double f = s.Value() / range;
  if (std::isnan(f)) return 0;
  return std::clamp(f, 0.0, 1.0);
}

// ---- Bars ----

int32_t SetupDisplayPicture::BarTop() const {
  // Layout y grows downward, so a fuller bar has a smaller top: with point 1 at 400, point 0 at
  // 200 and a fraction of 0.25 the top is 350.
  int32_t y0 = 0, y1 = 0;
  if (!GetPointXY(0, nullptr, &y0) || !GetPointXY(1, nullptr, &y1)) return GetPointY(1);
  const double f = record ? SetupBarFraction(*record) : 0.0;
  return static_cast<int32_t>(y1 - (static_cast<double>(y1) - y0) * f);
}

int32_t SetupDisplayPicture::UpdatePicture() {
  // The bar hands no frame to the plain picture through GetFrame; Paint fetches frame 1 itself.
  current = nullptr;
  return 0;
}

int32_t SetupDisplayPicture::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  int32_t x0 = 0;
  // Without both points nothing is drawn and the caller's rectangle stays as it was.
  if (!GetPointXY(0, &x0, nullptr) || !GetPointXY(1, nullptr, nullptr)) return 0;
  // Held inside the gizmo: offset points may lie outside it.
  const int32_t t = std::max(BarTop(), top), l = std::max(x0, left);
  if (right <= l || bottom <= t) {
    // A bar without area reports an empty rectangle at its corner, so no stale extent is returned.
    top_ = bottom_ = t, left_ = right_ = l;
    return 0;
  }
  top_ = t, bottom_ = bottom, left_ = l, right_ = right;
  const AttributeFrame* f = GetAttributeFrame(1);
  if (!f) {
    if (VornBitmap* screen = gVornDevice.ScreenBitmap()) {
      const int32_t px = PixelX(l), py = PixelY(t);
      // Width and height are differences of rounded edges, not rounded sizes, so the right and
      // bottom edges land on the same pixels at every fill.
      const int32_t w = PixelX(right) - px, h = PixelY(bottom) - py;
      if (w > 0 && h > 0) screen->FillRect(px, py, w, h, 0xFF000000u | kFillColour);
    }
    return 0;
  }
  SurfaceEntry* s = f->surface;
  if (!owner || !s || s->width <= 0 || s->height <= 0 || f->right <= f->left || f->bottom <= f->top) return 0;
  // The quad is looked up by the surface's name and added only when absent; its texture is bound
  // only while it has none, so later paints reuse both.
  ScreenQuad* q = FindQuad(s->Name());
  if (!q) q = AddQuad(s, true);
  if (!q || (!q->BoundTexture() && !q->Bind(*owner))) return 0;
  // The frame's whole picture stretched over the bar.
  const float su = s->uScale / static_cast<float>(s->width), sv = s->vScale / static_cast<float>(s->height);
  // Source edges are texels times scale over surface size: a frame from 0 to 64 on a surface 128
  // wide with a scale of 1 spans 0 to 0.5.
  q->SetSourceRect(static_cast<float>(f->left) * su, static_cast<float>(f->top) * sv,
                   static_cast<float>(f->right) * su, static_cast<float>(f->bottom) * sv);
  q->SetPosition(static_cast<float>(l), static_cast<float>(t));
  q->SetSize(static_cast<float>(right - l), static_cast<float>(bottom - t));
  q->Draw(*owner);
  return 0;
}

// ---- Tyres ----

int32_t TireDisplayPicture::UpdatePicture() {
  current = record ? GetAttributeFrame(record->index) : nullptr;
  return 0;
}

int32_t TireDisplayPicture::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  // The frame is chosen again right before drawing, so a compound changed since the last update
  // shows at once.
  UpdatePicture();
  // No frame for the compound: nothing, not the plain picture's dark fill.
  if (!current) return 0;
  return GenericStaticPicture::Paint(top_, bottom_, left_, right_);
}

// ---- Textures ----

int32_t AppTexturePicture::Update() {
  if (!record) return 0;
  // The seen flag forces the first computation, because an index of 0 would otherwise equal the
  // initial lastIndex. A count of 0 keeps the earlier fraction rather than dividing by it.
  if (!seen || record->index != lastIndex) {
    seen = true;
    lastIndex = record->index;
    if (record->count != 0) fraction = static_cast<float>(record->index) / static_cast<float>(record->count);
  }
  if (!movie) return 0;
  const int frames = movie->GetFrameCount();
  // Index 5 of 10 positions in a 40-frame texture gives 0.5 and so frame 20.
  const float at = static_cast<float>(frames) * fraction;
  int32_t frame = at > 0.0f ? (at < static_cast<float>(frames) ? static_cast<int32_t>(at) : frames) : 0;
  if (frame == 0) frame = 3;
  // Frame numbers count from 1 and show below the frame count: a short texture
  // shows its last showable frame for 0, a one-frame texture nothing.
  frameNumber = std::max(std::min(frame, frames - 1), 0);
  return 0;
}

// ---- Gear chart ----

std::vector<GearRatioChart::Segment> GearRatioChart::Segments() const {
  std::vector<Segment> out;
  int32_t ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
  if (!GetPointXY(0, &ix0, &iy0) || !GetPointXY(1, &ix1, &iy1)) return out;
  double x0 = ix0, y0 = iy0, x1 = ix1, y1 = iy1;
  if (gVornDevice.ScreenBitmap()) {
    // The layout is authored for 800 x 600.
    const double sx = gVornDevice.ScreenWidth() * 0.00125, sy = gVornDevice.ScreenHeight() * 0.0016666667;
    x0 = std::trunc(x0 * sx), x1 = std::trunc(x1 * sx);
    y0 = std::trunc(y0 * sy), y1 = std::trunc(y1 * sy);
  }
  const VehicleSetup& setup = gVehicleSetup;
  // The limit is converted from rad/s to rpm and divided by 10,000, so point 1's y stands for
  // 10,000 rpm: 838 rad/s is about 8,002 rpm, 0.8 of the way from point 0.
  const double rev_fraction = setup.general[VehicleSetup::kRevLimit].Value() * kRpmPerRadS * 0.0001;
  float rev_y = 0;
  if (!ChartPixel(y0 + rev_fraction * (y1 - y0), &rev_y)) return out;
  const double units = gPlayerFile.speedUnits.value ? kKphPerMps : kMphPerMps;
  const float ox = static_cast<float>(x0), oy = static_cast<float>(y0);
  const int32_t gears = std::min(setup.CountGears(), VehicleSetup::kGear7 - VehicleSetup::kGear1 + 1);
  bool have_previous = false;
  float px = 0, py = 0;  // the previous gear's top point
  for (int32_t g = 0; g < gears; ++g) {
    float tx = 0;
    // Point 1's x stands for 100 km/h or mph, so lines may run past it: 50 m/s is 180 km/h, 1.8
    // times the distance between the points.
    const bool top_ok = ChartPixel(x0 + setup.GearTopSpeed(g) * units * 0.01 * (x1 - x0), &tx);
    if (g == 0) {
      if (top_ok) out.push_back({ox, oy, tx, rev_y});
    } else if (top_ok && have_previous) {
      float sx = 10, sy = 10;
      bool shift_ok = true;
      if (tx != ox) {
        sx = px;
        // The shift point is where this gear's line from the origin passes the previous gear's top
        // speed. With the origin at (0, 400), a limit at y 240, px 90 and tx 120, sy is 400 - 160
        // * 0.75 = 280. When tx equals ox the division is skipped and the point stays at (10, 10).
        shift_ok = ChartPixel(oy + (static_cast<double>(rev_y) - oy) * (static_cast<double>(px) - ox) / (tx - ox), &sy);
      }
      if (shift_ok) {
        out.push_back({px, py, sx, sy});
        out.push_back({sx, sy, tx, rev_y});
      }
    }
    // A gear whose top speed is NaN draws nothing, and neither does the next one, which would have
    // no point to start from.
    have_previous = top_ok;
    px = tx, py = rev_y;
  }
  return out;
}

int32_t GearRatioChart::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  // The plain picture goes first so that the lines lie on top of it.
  GenericStaticPicture::Paint(top_, bottom_, left_, right_);
  const std::vector<Segment> segments = Segments();
  if (segments.empty() || !gVornDevice.ScreenBitmap()) return 0;
  std::vector<ScreenLineSegment> lines;
  lines.reserve(segments.size());
  for (const Segment& s : segments) {
    ScreenLineSegment l;
    l.x0 = s.x0, l.y0 = s.y0, l.x1 = s.x1, l.y1 = s.y1;
    l.colour = kChartColour;
    lines.push_back(l);
  }
  DrawScreenLines(lines.data(), static_cast<int>(lines.size()));
  return 0;
}

// ---- Registration ----

void RegisterSetupPictureTypes() {
  const auto bind = [](const std::string& name, GizmoTypeCreator creator) {
    const int32_t t = FindGizmoType(name.c_str());
    // A name without a known gizmo type is skipped.
    if (t >= 0) RegisterGizmoTypes(t, t, std::move(creator));
  };
  const auto bar = [](int32_t n) {
    return [n](const GizmoTypeEntry&) -> BaseGizmo* { return new SetupDisplayPicture(&gVehicleSetup.general[n]); };
  };
  const auto texture = [](SetupSetting* record) {
    return [record](const GizmoTypeEntry&) -> BaseGizmo* { return new AppTexturePicture(record); };
  };
  bind("APP_Picture_BrakeBiasDisplay", bar(31));
  bind("APP_Picture_FuelDisplay", bar(VehicleSetup::kFuel));
  bind("APP_Picture_TireDisplay", [](const GizmoTypeEntry&) -> BaseGizmo* { return new TireDisplayPicture; });
  static const char* const kCorners[] = {"FL", "FR", "RL", "RR"};
  for (int32_t c = 0; c < VehicleSetup::kCorners; ++c) {
    const std::string prefix = std::string("APP_Picture_") + kCorners[c];
    // The name at position c must match the setup's corner index c: 2 binds
    // "APP_Picture_RLCamberDisplay" to corner[2].
    bind(prefix + "CamberDisplay", texture(&gVehicleSetup.corner[c][VehicleSetup::kCamber]));
    bind(prefix + "RideHeightDisplay", texture(&gVehicleSetup.corner[c][VehicleSetup::kRideHeight]));
  }
  bind("APP_Picture_FrontWing", texture(&gVehicleSetup.general[27]));
  bind("APP_Picture_RearWing", texture(&gVehicleSetup.general[VehicleSetup::kRearWing]));
  bind("APP_Picture_GearRatios", [](const GizmoTypeEntry&) -> BaseGizmo* { return new GearRatioChart; });
}
