/*
 * Draws name labels over nearby cars and records what was drawn. DrawTracksideCaption does the
 * per-frame work: it projects car slots to the screen, keeps those inside ScreenLimits, sorts them
 * by distance and hands the nearest to CaptionText and DrawCaptionLabel. A cursor passed by
 * reference stacks the labels downwards from the top limit. The font's scale is shared state,
 * changed for each label and put back afterwards. LastFrame exposes the record, which each new
 * frame overwrites.
 */
#include "presentation/caption.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/steward.h"
#include "common/format_money.h"
#include "common/owned_string.h"
#include "engine/font.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "presentation/hud.h"
#include "presentation/message_display.h"
#include "presentation/onscreen.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/hwinput.h"

namespace {

constexpr int32_t kVehicleLabelsControl = 18;
// Miles per hour in one metre per second: 3600 / 1609.344.
constexpr float kMph = 2.2369363f;

// Converting an out-of-range float to an integer is undefined in C++, so NaN becomes 0 and huge
// values are clamped before the cast. 2147483520 is the largest float below 2^31.
int32_t Trunc(float v) {
  if (!(v == v)) return 0;
  return v >= 2147483520.0f ? 2147483647 : v <= -2147483520.0f ? -2147483647 : static_cast<int32_t>(v);
}

bool IsRemote(const VehicleSlot& car) { return car.dynamics.controlMode == 2; }

caption::Frame gLastFrame;

}  // namespace

const caption::Frame& caption::LastFrame() { return gLastFrame; }


// The top margin is 1% of the height plus the taller of the letterbox bar and the message area,
// and the bottom mirrors it. With height 1080 and neither showing, top is 10, bottom 1070 and left
// 54.
caption::Limits caption::ScreenLimits(int32_t width, int32_t height) {
  const float h = static_cast<float>(height);
  const float bars = gLetterbox.GetHeight() * h, messages = gMessageDisplay.ReservedHeight(1) * h;
  Limits l;
  l.top = Trunc(0.01f * h + std::max(bars, messages));
  l.bottom = height - l.top;
  // The side margin is a share of the height, on every screen shape.
  l.left = Trunc(0.05f * h);
  l.right = width - l.left;
  return l;
}

void CaptionText(const VehicleSlot& car, bool trackside, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = '\0';
  char number[32] = {};
  car.GetCarNumber(number, sizeof number);
  const bool no_number = car.noNumber;
  // The position is added only in a race, once the car has completed a lap.
  if (gGame.sessionType == kSessionRace && car.scoring.lapsCompleted >= 1) {
    const int32_t position = car.scoring.position;
    FormatBounded(out, size - 1, "#%s %s (%d%s)", number, car.name, position, OrdinalSuffix(position));
  } else if (no_number) {
    FormatBounded(out, size - 1, "%s", car.name);
  } else {
    FormatBounded(out, size - 1, "#%s %s", number, car.name);
  }
  // The suffixes are appended at the current end of the text, with the room left reduced by what
  // is already there.
  const size_t used = std::strlen(out);
  char tail[48] = {};
  if (gNetComm.GetNetworkMode() != 0 && IsRemote(car) && !no_number) {
    // Latency is scaled by 1000 for display and its sign dropped, so 0.25 shows as 250 ms.
    const float ms = std::fabs(gNetComm.GetNodeLatency(car.slotId) * 1000.0f);
    FormatBounded(tail, sizeof tail - 1, " [%d ms]", Trunc(ms));
    FormatBounded(out + used, size - used - 1, "%s", tail);
  }
  if (trackside && !gReplayManager.IsInstantReplay()) {
    const float* v = car.dynamics.velocity;
    const float mph = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * kMph;
    // Both comparisons fail for NaN, so a broken velocity adds no speed. A velocity of length 50
    // gives 111.8 mph.
    if (mph > 1.0f && mph < 1.0e6f) {
      const size_t now = std::strlen(out);
      FormatBounded(out + now, size - now - 1, " %.1f mph", static_cast<double>(mph));
    }
  }
}

void DrawCaptionLabel(const CaptionLabel& label, const char* text, int32_t& cursor_y, VornFont* font,
                      bool show_icon) {
  if (!font || !text) return;
  int w = 0, h = 0;
  font->GetTextExtent(text, &w, &h, 0);
  const int32_t tw = Trunc(static_cast<float>(w) * font->XScale());
  const int32_t th = Trunc(static_cast<float>(h) * font->YScale());
  if (tw < 1 || th < 1) return;
  const int32_t cx = label.x, cy = label.y;
  // The text is centred on the car's x, with g its left edge and e its top. The pointer's base, f
  // + th, is the bottom edge of the backing picture, which has 4 pixels of padding.
  const int32_t g = cx - tw / 2, e = cursor_y, f = e + 4;
  // The tip stops just short of the car: with e = 50 and cy = 450 it lands at 0.95 * 400 + 54 =
  // 434.
  const int32_t yb = Trunc(static_cast<float>(cy - e) * 0.95f + static_cast<float>(f));
  const int32_t base = f + th;
  for (int32_t dx = 1; dx <= 3; ++dx) DrawScreenLine(cx - dx, base, cx, yb, 0x88AAAAAAu);
  DrawScreenLine(cx, base, cx, yb, 0x88BBBBBBu);
  DrawScreenLine(cx - 4, base, cx, yb, 0x88BBBBBBu);
  if (Sprite* back = gOnScreen.Picture(0)) {
    back->Place(g - 4, e - 4, 1, 0);
    back->SetSize(tw + 8, th + 8);
    back->SetColour(0x88FFFFFFu);
    back->Draw();
  }
  DrawTextPixels(font->Name(), text, g, e, 0xFFFFFFFFu, 0, font->XScale(), font->YScale());
  if (show_icon) {
    if (Sprite* icon = gOnScreen.Picture(1)) {
      icon->Place(g + tw + 5, e - 4, 1, 0);
      icon->SetSize(th + 8, th + 8);
      icon->SetColour(OnScreen::PulseColour(0x00FFFFFFu, 0xFFFFFFFFu, 0.0f));
      icon->Draw();
    }
  }
  cursor_y += th + 8;
}

// Until the HUD issue loads the caption font with the HUD, it is found by name.
void DrawTracksideCaption() {
  // Cleared before the early returns, so a frame that draws nothing reports no records or labels.
  gLastFrame = caption::Frame{};
  if (gOptions.IsFrontEndActive() || gHud.CurrentPopup() != -1 || gSteward.AllVehiclesFinished()) return;
  if (gHWInput.ControlPressed(kVehicleLabelsControl)) gOnScreen.SetCaptionToggle(!gOnScreen.CaptionToggle());
  const bool toggle = gOnScreen.CaptionToggle();
  const bool network = gNetComm.GetNetworkMode() != 0;
  // A network session carries on with the toggle off to count records, but the later toggle test
  // stops it before drawing.
  if (!toggle && !network) return;
  const int32_t width = ScreenWidth(), height = ScreenHeight();
  const caption::Limits lim = caption::ScreenLimits(width, height);
  const Camera* camera = gCameraManager.GetCurrent();
  const bool trackside = camera && camera->InGroup("Trackside");
  const float range = trackside ? caption::kTracksideRange : caption::kRange;
  const VornView* view = gCameraManager.GetMainView();
  if (!view) return;

  CaptionLabel pool[DynMan::kSlotCount];
  int32_t count = 0;
  for (VehicleSlot& car : gDynMan.slots) {
    if (!car.HasFlag(VehicleSlot::kActive) || car.dynamics.controlMode == -1) continue;
    if (car.IsLocalPlayer() && !trackside) continue;
    const float* p = car.dynamics.position;
    float sx = 0.0f, sy = 0.0f, d = 0.0f;
    if (!ProjectToScreen(view, VornVec3{p[0], p[1] + 1.25f, p[2]}, range, &sx, &sy, &d)) continue;
    const int32_t x = Trunc(sx), y = Trunc(sy);
    // Cars on or outside the limits, or within 3 metres of the camera, are dropped. Writing the
    // distance test negated rejects NaN too, which would upset the sort.
    if (x <= lim.left || x >= lim.right || y <= lim.top || y >= lim.bottom || !(d > 3.0f)) continue;
    pool[count++] = CaptionLabel{&car, d, x, y};
  }
  gLastFrame.records = count;
  // Nearest cars come first because the label limit cuts off the tail. Equal distances keep slot
  // order.
  std::stable_sort(pool, pool + count, [](const CaptionLabel& a, const CaptionLabel& b) {
    return a.distance < b.distance;
  });

  VornFont* font = VornEngine::FindFont(caption::kFont);
  if (!font || !toggle) return;
  const float old_x = font->XScale(), old_y = font->YScale();
  const float band = 0.334f * static_cast<float>(height);
  int32_t cursor = lim.top, drawn = 0;
  char text[256];
  for (int32_t i = 0; i < count && drawn < caption::kMaxLabels && static_cast<float>(cursor) <= band; ++i) {
    // Labels shrink with distance, from 0.55 at the camera to 0.216 at full range. The next line
    // scales this against an 800 by 600 screen.
    const float s = 0.55f - (pool[i].distance / range) * 0.334f;
    font->SetScale(s * static_cast<float>(width) * 0.00125f, s * static_cast<float>(height) * 0.0016666667f);
    CaptionText(*pool[i].slot, trackside, text, sizeof text);
    // The icon flag is the toggle's negation, so it never shows beside a drawn label.
    DrawCaptionLabel(pool[i], text, cursor, font, !toggle);
    gLastFrame.slots[drawn] = pool[i].slot->slotId;
    FormatBounded(gLastFrame.texts[drawn], sizeof gLastFrame.texts[drawn] - 1, "%s", text);
    gLastFrame.drawn = ++drawn;
  }
  font->SetScale(old_x, old_y);
}
