#include "frontend/screens/control_config_list.h"

#include <algorithm>
#include <cstring>

#include "common/ascii.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "frontend/generic_text.h"
#include "frontend/options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

namespace {

constexpr int32_t kListUnique = 4, kRealtimeListUnique = 5;
constexpr size_t kBindingNameBytes = 64;

// Byte by byte, ASCII letters only: code-page letters stay as the dictionary has them.
std::string UpperAscii(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = AsciiToUpper(c);
  return s;
}

// The dictionary's shared buffer is copied at once: the next lookup overwrites it.
std::string Translated(const char* key) {
  if (!key || !*key) return {};
  return gTextDictionary.Translate(key);
}

}  // namespace

int32_t ControlConfigSelectBox::ShownControls() {
  return std::clamp(gPlayerFile.optionsNumControls.value, 0, HWInput::kControlCount);
}

std::string ControlConfigSelectBox::RowText(int32_t c) {
  std::string text = UpperAscii(Translated(gHWInput.GetControlName(c)).c_str());
  text += '\t';
  if (c < 0 || c >= HWInput::kControlCount) return text;
  const PointSetting& b = gPlayerFile.controls[c];
  // A pair outside the names' tables (a hand-edited profile) has no name.
  text += Translated(HWInput::GetBindingName(b.x, b.y));
  return text;
}

void ControlConfigSelectBox::Fill() {
  const int32_t keep = selection, first = firstVisibleRow;
  ClearRows();
  valueStrings.clear();
  const int32_t n = ShownControls();
  for (int32_t i = 0; i < n; ++i) {
    const char* name = gHWInput.GetControlName(i);
    AddValueString(name ? name : "", 0);
    AddRow(RowText(i).c_str(), nullptr, nullptr, nullptr, false);
  }
  // The player's place in the list survives a binding changing under it.
  firstVisibleRow = first;
  Layout();
  if (keep >= 0 && keep < RowCount()) selection = keep;
  hoverRow = -1;
  ++rebuilds;
}

int32_t ControlConfigSelectBox::Init() {
  GenericSelectBox::Init();
  Fill();
  return 0;
}

void ControlConfigSelectBox::SetHoverRow(int32_t row) {
  if (row == hoverRow) return;
  SetRowFont(hoverRow, "");
  hoverRow = row;
  const char* font3 = GetFont3Name();
  if (row >= 0 && font3 && *font3) SetRowFont(row, font3);
}

int32_t ControlConfigSelectBox::Update() {
  const int32_t n = ShownControls();
  bool same = RowCount() == n;
  for (int32_t i = 0; same && i < n; ++i) {
    const char* row = GetRowText(i);
    same = row && AsciiEqualNoCase(row, RowText(i).c_str());
  }
  if (!same) Fill();

  // The row rectangles as DrawRows lays them out, from the first visible row.
  int32_t mx = 0, my = 0;
  if (owner) owner->GetMousePos(&mx, &my);
  int32_t hovered = -1;
  const int64_t pitch = int64_t{rowHeight} + std::max(rowSpacing, 0);
  if (rowHeight > 0) {
    const int64_t first_top = GetPointY(2) > 0 ? GetPointY(2) : top;
    const int64_t row_left = int64_t{left} + margin;
    const int64_t row_right = int64_t{GetLeft() > 0 ? GetLeft() : right} - margin;
    for (int32_t d = 0; d < visibleRows && hovered < 0; ++d) {
      const int64_t row = int64_t{firstVisibleRow} + d;
      if (row < 0 || row >= RowCount()) break;
      const int64_t row_top = first_top + d * pitch;
      if (mx >= row_left && mx <= row_right && my >= row_top && my < row_top + rowHeight)
        hovered = static_cast<int32_t>(row);
    }
  }
  SetHoverRow(hovered);
  return 0;
}

int32_t ControlConfigSelectBox::PressHook() {
  gPlayerFile.basicControls.SetClamped(0);
  int32_t mx = 0, my = 0;
  if (owner) owner->GetMousePos(&mx, &my);
  // The name column lies left of the first offset point; a box without one has none.
  const int32_t column_end = GetLeft();
  if (column_end != -1 && mx < column_end && mx < right) StepBinding(true);
  return 0;
}

void ControlConfigSelectBox::OnPageLeave() { gHWInput.rebindRequested = true; }

void ControlConfigSelectBox::KeysBackOn() {
  if (!owner) return;
  owner->SetKeyHandling(true);
  owner->SetInputHandling(true);
}

void ControlConfigSelectBox::StepBinding(bool request) {
  if (request) {
    const int32_t row = selection;
    if (row < 0 || row >= RowCount() || row >= ShownControls()) return;
    if (!owner) return;
    const char* page = owner->GetCurrentPageName();
    std::string back = page ? page : "";
    if (owner->GotoPage(kPopupPage, 0) == 0) {
      // Waiting without the popup would leave the keys off for good.
      SW_TRACE(1, "Controls: no page \"%s\" to ask for a binding on", kPopupPage);
      return;
    }
    bindingState = kAsked;
    control = row;
    returnPage = std::move(back);
    owner->SetKeyHandling(false);
    controlName.Assign(gHWInput.GetControlName(control));
    firstPoll = true;
    bindingState = kWaiting;
    return;
  }

  if (bindingState == kWaiting) {
    char name[kBindingNameBytes] = {};
    int32_t kind = 0, code = 0;
    const bool found = gHWInput.DetectPressedInput(name, sizeof name, kind, code, firstPoll);
    firstPoll = false;
    if (found) {
      bindingState = kReceived;
      if (kind == 0) {
        code = HWInput::FilterBindableKey(code);
        if (code < 0) {
          if (owner) owner->AddMessageLine(Translated("Reserved Key").c_str());
          bindingState = kWaiting;
          code = kUnboundCode;
        }
      }
      receivedKind = kind;
      receivedCode = code;
    }
  }

  if (bindingState == kReceived) {
    if (control >= 0 && control < HWInput::kControlCount) {
      // Every other holder loses the binding first, so the sweep never takes it
      // from the control it was just given to; the other control is not swapped.
      for (PointSetting& c : gPlayerFile.controls)
        if (c.x == receivedKind && c.y == receivedCode) c.Set(kUnboundKind, kUnboundCode);
      gPlayerFile.controls[control].Set(receivedKind, receivedCode);
    }
    // Idle before the page changes: the popup's leave must not cancel this.
    bindingState = kIdle;
    KeysBackOn();
    if (owner && owner->GotoPage(returnPage.c_str(), 0) == 0)
      SW_TRACE(1, "Controls: the page \"%s\" to return to is gone", returnPage.c_str());
  }
}

void ControlConfigSelectBox::CancelBinding() {
  if (bindingState == kIdle) return;
  bindingState = kIdle;
  KeysBackOn();
}

namespace {

// Lists D's text values bring the popup's real query texts; until then this one
// steps its box every frame and shows the control's name.
class ControlConfigQueryText : public GenericText {
 public:
  explicit ControlConfigQueryText(int32_t unique) : GenericText(kCentre), unique_(unique) {}
  int32_t Update() override {
    if (ControlConfigSelectBox* box = Box()) {
      box->StepBinding(false);
      SetText(Translated(box->QueryName()).c_str());
    }
    return 0;
  }
  void OnPageLeave() override {
    if (ControlConfigSelectBox* box = Box()) box->CancelBinding();
  }

 private:
  ControlConfigSelectBox* Box() const {
    return owner ? dynamic_cast<ControlConfigSelectBox*>(owner->GetUniqueGizmo(unique_)) : nullptr;
  }
  int32_t unique_;
};

}  // namespace

void RegisterControlConfigListTypes() {
  RegisterGizmoTypes(kListUnique, kRealtimeListUnique,
                     [](const GizmoTypeEntry&) -> BaseGizmo* { return new ControlConfigSelectBox; });
  const int32_t query = FindGizmoType("APP_TextValue_ControlConfigQuery");
  const int32_t realtime = FindGizmoType("APP_TextValue_ControlConfigQueryRealtime");
  RegisterGizmoTypes(query, query, [](const GizmoTypeEntry&) -> BaseGizmo* {
    return new ControlConfigQueryText(kListUnique);
  });
  RegisterGizmoTypes(realtime, realtime, [](const GizmoTypeEntry&) -> BaseGizmo* {
    return new ControlConfigQueryText(kRealtimeListUnique);
  });
}
