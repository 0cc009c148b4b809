#include "frontend/screens/paint_pickers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "career/create_a_car.h"
#include "common/ascii.h"
#include "frontend/options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/shared_texts.h"
#include "frontend/vehicle_display.h"

namespace {

int32_t Wrap(int32_t n, int32_t count) {
  if (n < 0) return count - 1;
  if (n >= count) return 0;
  return n;
}

bool SetNumber(const char* text) {
  gCreateACar.SetWordText(text);
  SetCareerCarNumber(text);
  return true;
}

const PaintPickerRow kMake{
    .count = [] { return gCreateACar.ModelCount(); },
    .item = [](int32_t n) { return gCreateACar.ModelName(n); },
    .current = [] { return gCreateACar.SkinModel(); },
    .apply = [](const char* item) { return gCreateACar.SelectModel(item); },
    .changeKind = 2,
    .releasesResources = true,
};
const PaintPickerRow kStyle{
    .count = [] { return gCreateACar.StyleCount(); },
    .item = [](int32_t n) { return gCreateACar.StyleName(n); },
    .current = [] { return gCreateACar.SkinName(); },
    .apply = [](const char* item) { return gCreateACar.SelectStyle(item); },
    .changeKind = 1,
    .releasesResources = true,
};
const PaintPickerRow kNumber{
    .count = [] { return gCreateACar.NumberCount(); },
    .item = [](int32_t n) { return gCreateACar.NumberText(n); },
    .current = [] { return gCreateACar.GetWordText(); },
    .set = SetNumber,
};
const PaintPickerRow kDecal{
    .count = [] { return gCreateACar.DecalCount(); },
    .item = [](int32_t n) { return gCreateACar.DecalName(n); },
    .current = [] { return gCreateACar.GetDecalName(); },
    .set = [](const char* item) { return gCreateACar.SetDecal(item); },
};
const PaintPickerRow kFont{
    .count = [] { return gCreateACar.FontCount(); },
    .item = [](int32_t n) { return gCreateACar.FontName(n); },
    .current = [] { return gCreateACar.GetWordFont(); },
    .set = [](const char* item) {
      gCreateACar.SetWordFont(item);
      return true;
    },
};

}  // namespace

int32_t PaintPicker::SkinPosition() {
  const char* value = row.current();
  if (!value) return 0;
  const int32_t count = row.count();
  for (int32_t i = 0; i < count; ++i) {
    const char* item = row.item(i);
    if (item && AsciiEqualNoCase(item, value)) return i;
  }
  return 0;
}

const char* PaintPicker::Shown() {
  if (!gCreateACar.HasSkin()) return nullptr;
  return row.set ? row.current() : row.item(index);
}

void PaintPicker::RefreshText() {
  // Between changes of its own the picker follows the skin (a new make may list other styles).
  if (!row.set && delay_us < 0 && gCreateACar.HasSkin()) index = SkinPosition();
  const char* text = Shown();
  const uint8_t off = text ? 0 : 1;
  if (disabled != off) SetDisabled(off);
  SetText(text ? text : "");
}

void PaintPicker::OnPageEnter() {
  index = gCreateACar.HasSkin() ? SkinPosition() : 0;
  RefreshText();
}

int32_t PaintPicker::StepChoice(int32_t direction) {
  if (!gCreateACar.HasSkin()) return 0;
  const int32_t count = row.count();
  if (count <= 0) return 0;
  const int32_t delta = direction == kNext ? 1 : -1;
  if (!row.set) {
    const int32_t next = Wrap(std::clamp(index, 0, count - 1) + delta, count);
    if (next == index) return 0;
    if (row.releasesResources && owner) owner->ReleaseGizmoResources();
    index = next;
    return row.changeKind;
  }
  const char* value = row.current();
  const char* item = row.item(Wrap(SkinPosition() + delta, count));
  if (!item || (value && std::strcmp(item, value) == 0)) return 0;
  row.set(item);
  return row.changeKind;
}

void PaintPicker::Step(int32_t direction) {
  const int32_t kind = StepChoice(direction);
  if (kind != 0) {
    delay_us = kDelay_us;
    pendingKind = std::max(pendingKind, kind);
    // This frame's time went by before the step.
    steppedThisFrame = true;
  }
  RefreshText();
}

void PaintPicker::Apply() {
  if (row.apply) {
    const int32_t count = row.count();
    if (count > 0) row.apply(row.item(std::clamp(index, 0, count - 1)));
  }
  gCreateACar.BuildComposite();
  CarDisplayRequest = pendingKind == 1 ? 1 : 2;
}

int32_t PaintPicker::Update() {
  GenericSpinBox::Update();
  if (state == kNormal) textStyle = 0;
  if (delay_us >= 0) {
    // Whole microseconds: ten frames of 0.1 s are a second exactly.
    const float frame_s = owner ? owner->GetFrameTime() : 0.0f;
    if (!steppedThisFrame) delay_us -= std::llround(double{frame_s} * 1e6);
    if (delay_us < 0) {
      if (pendingKind != 0) Apply();
      delay_us = -1;
      pendingKind = 0;
    }
  }
  steppedThisFrame = false;
  RefreshText();
  return 0;
}

void RegisterPaintPickerTypes() {
  const struct {
    const char* type;
    const PaintPickerRow* row;
  } kTypes[] = {{"APP_SpinBox_CreateACar_MakeSelect", &kMake},
                {"APP_SpinBox_CreateACar_StyleSelect", &kStyle},
                {"APP_SpinBox_CreateACar_NumberSelect", &kNumber},
                {"APP_SpinBox_CreateACar_DecalsSelect", &kDecal},
                {"APP_SpinBox_CreateACar_FontSelect", &kFont}};
  for (const auto& t : kTypes) {
    const int32_t index = FindGizmoType(t.type);
    const PaintPickerRow* row = t.row;
    RegisterGizmoTypes(index, index, [row](const GizmoTypeEntry&) -> BaseGizmo* { return new PaintPicker(*row); });
  }
}
