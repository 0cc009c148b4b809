/*
 * Carries a colour between the car's paint and the picker through the shared gColourPicking.
 * Releasing a layer or word button copies its colour there and records the button as the last one;
 * the accept button only raises a flag. The recorded button finds that flag on its next paint or
 * page entry, writes the picked colour to gCreateACar and has the car redrawn. Swatches read the
 * shared colours and store nothing on the car.
 */
#include "frontend/screens/colour_buttons.h"

#include <charconv>
#include <cstring>

#include "career/create_a_car.h"
#include "common/trace.h"
#include "frontend/colour_picker.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/paint_pickers.h"
#include "frontend/vehicle_display.h"

namespace {

// The sprite takes fractions of the screen, so rectangles are divided by this layout size: a left
// edge of 200 becomes 0.25.
constexpr float kLayoutWidth = 800.0f, kLayoutHeight = 600.0f;

// A screen colour has no alpha; paint is opaque, as the skin file keeps it.
uint32_t Opaque(int32_t colour) { return static_cast<uint32_t>(colour) | 0xFF000000u; }

}  // namespace

// The shared state holds a bare pointer. Left in place, it could later match a new button created
// at the same address.
PaintColourButton::~PaintColourButton() {
  if (gColourPicking.lastButton == this) gColourPicking.lastButton = nullptr;
}

// Leaves the caller's value untouched on failure. A leading minus is accepted, while a leading
// space or plus is not.
bool PaintColourButton::CaptionNumber(int32_t* value) const {
  const char* text = captions[0].CStr();
  const size_t n = std::strlen(text);
  int32_t v = 0;
  const auto r = std::from_chars(text, text + n, v);
  // The whole text, or nothing: "2x" is no layer 2, an overflow no layer at all.
  if (n == 0 || r.ec != std::errc() || r.ptr != text + n) return false;
  *value = v;
  return true;
}

// Caption "3" on a layer button gives 3; on a word button "0" gives word 0 and "1" gives word 2.
// The layer count is not checked here, so GetColour and SetColour each compare against it before
// using the index.
int32_t PaintColourButton::Index() const {
  int32_t n = -1;
  if ((kind != kLayer && kind != kWord) || !CaptionNumber(&n)) return -1;
  if (kind == kLayer) return n;
  // The number's face is word 0 (its shadow word 1 follows it); the other number word 2.
  return n != 0 ? 2 : 0;
}

// Gives -1 when there is no such layer or word. Passed through Opaque, that becomes 0xFFFFFFFF, so
// such a button shows plain white.
int32_t PaintColourButton::GetColour() {
  switch (kind) {
    case kLayer: {
      const int32_t n = Index();
      return n >= 0 && n < gCreateACar.LayerCount() ? gCreateACar.GetLayerColor(n) : -1;
    }
    case kWord:
      return Index() >= 0 ? gCreateACar.GetWordColor(Index()) : -1;
    case kSwatch:
      return static_cast<int32_t>(gColourPicking.picked);
    case kSwatchOriginal:
      return static_cast<int32_t>(gColourPicking.starting);
  }
  return -1;
}

// Index is -1 for both swatch kinds, so they are turned away at the first test.
bool PaintColourButton::SetColour(int32_t colour) {
  const int32_t n = Index();
  if (n < 0) return false;
  if (kind == kLayer) return n < gCreateACar.LayerCount() && gCreateACar.SetLayerColor(n, colour);
  if (kind == kWord) return gCreateACar.SetWordColor(n, colour);
  return false;
}

void PaintColourButton::LoadSwatch() {
  const float l = static_cast<float>(left), t = static_cast<float>(top);
  const float w = static_cast<float>(right) - l, h = static_cast<float>(bottom) - t;
  swatch.LoadScaled(GetName(), Opaque(GetColour()), nullptr, l / kLayoutWidth, t / kLayoutHeight, 0.0f,
                    w / kLayoutWidth, h / kLayoutHeight, 0, nullptr);
}

// The flag is shared, so a button must be both picked and the last one released to take it. Flag
// and picked byte are cleared before the colour is set; a refused colour is therefore traced once
// and not tried again on every paint.
bool PaintColourButton::ApplyAccepted() {
  if (!picked || !gColourPicking.accepted || gColourPicking.lastButton != this) return false;
  gColourPicking.accepted = 0;
  picked = 0;
  if (!SetColour(static_cast<int32_t>(Opaque(static_cast<int32_t>(gColourPicking.picked))))) {
    SW_TRACE(2, "Paint colour button %s: no layer or word takes the colour", GetName());
    return false;
  }
  // The composite is built from the new colour first, and only then are the displays asked to
  // repaint.
  gCreateACar.BuildComposite();
  CarDisplayRequest = 1;
  return true;
}

// ApplyAccepted needs the picked byte, so it has to run before the byte is cleared. The swatch may
// be loaded with the old colour here, since Paint tints it afresh each time.
void PaintColourButton::OnPageEnter() {
  GenericButton::OnPageEnter();
  LoadSwatch();
  ApplyAccepted();
  picked = 0;
}

int32_t PaintColourButton::Paint(int32_t&, int32_t&, int32_t&, int32_t&) {
  // A picker shown over the designer's page brings no page entry back.
  ApplyAccepted();
  if (!swatch.Loaded()) LoadSwatch();
  swatch.SetColour(Opaque(GetColour()));
  swatch.Draw();
  return 0;
}

// The colour is read once, before either shared value changes. Releasing the starting swatch thus
// puts the starting colour back as the picked one, and releasing the picked swatch makes its
// colour the new start.
int32_t PaintColourButton::ReleaseHook() {
  const uint32_t colour = static_cast<uint32_t>(GetColour());
  gColourPicking.picked = colour;
  gColourPicking.starting = colour;
  picked = 1;
  // A swatch is the picker's own: the button that opened the picker keeps the colour.
  if (kind == kLayer || kind == kWord) gColourPicking.lastButton = this;
  return 0;
}

namespace {

// Changes no paint itself: the button recorded in lastButton does that when it next paints or its
// page is entered.
int32_t AcceptColour(AppButton&) {
  gColourPicking.accepted = 1;
  return 0;
}

const AppButtonRow kAcceptPaintShopColour{.releaseHook = AcceptColour};

}  // namespace

void RegisterPaintDesignerTypes() {
  RegisterAppButtonType(FindGizmoType("APP_Button_AcceptPaintShopColor"), &kAcceptPaintShopColour);
  const struct {
    const char* type;
    PaintColourButton::Kind kind;
  } kTypes[] = {{"APP_Button_CreateACarColorSelect", PaintColourButton::kLayer},
                {"APP_Button_CreateACarColorSelectFont", PaintColourButton::kWord},
                {"APP_Picture_ColorSelectSwatch", PaintColourButton::kSwatch},
                {"APP_Picture_ColorSelectSwatchOriginal", PaintColourButton::kSwatchOriginal}};
  for (const auto& t : kTypes) {
    const int32_t index = FindGizmoType(t.type);
    // Copied for the lambda to capture by value, as the factory runs after this loop has ended.
    const PaintColourButton::Kind kind = t.kind;
    RegisterGizmoTypes(index, index, [kind](const GizmoTypeEntry&) -> BaseGizmo* { return new PaintColourButton(kind); });
  }
  RegisterPaintPickerTypes();
}
