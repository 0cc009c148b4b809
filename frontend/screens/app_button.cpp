/*
 * Turns a row of plain function pointers into a working button. Each virtual operation calls the
 * row's function when there is one; otherwise it falls back to GenericButton, or to a plain 0 for
 * the hooks and the enabled update. RegisterAppButtonType gives the registry a factory that builds
 * such a button from its row, and the last two functions let row functions reach the running
 * application, which may be null.
 */
#include "frontend/screens/app_button.h"

#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"

// The type's first argument wins over the row's default, so types sharing one row can start with
// different words.
AppButton::AppButton(const AppButtonRow& r, const GizmoTypeEntry& entry)
    : row(r), typeIndex(entry.index), word(entry.argCount > 0 ? static_cast<uint32_t>(entry.args[0]) : r.word) {}

int32_t AppButton::Init() { return row.init ? row.init(*this) : GenericButton::Init(); }

void AppButton::OnPageEnter() {
  if (row.onPageEnter) row.onPageEnter(*this);
  else GenericButton::OnPageEnter();
}

bool AppButton::OnKeys(const int32_t* codes, int32_t count) {
  return row.onKeys ? row.onKeys(*this, codes, count) : GenericButton::OnKeys(codes, count);
}

bool AppButton::AcceptsDrop(const char* name) {
  return row.acceptsDrop ? row.acceptsDrop(*this, name) : GenericButton::AcceptsDrop(name);
}

bool AppButton::OnDrop(const char* name, void* payload, int32_t value) {
  return row.onDrop ? row.onDrop(*this, name, payload, value) : GenericButton::OnDrop(name, payload, value);
}

int32_t AppButton::PressHook() { return row.pressHook ? row.pressHook(*this) : 0; }

int32_t AppButton::ReleaseHook() { return row.releaseHook ? row.releaseHook(*this) : 0; }

int32_t AppButton::UpdateEnabled() {
  if (row.updateEnabled) row.updateEnabled(*this);
  return 0;
}

void AppButton::Show(bool enabled, bool shown) {
  SetDisabled(enabled ? 0 : 1);
  SetVisible(shown ? 1 : 0);
}

bool RegisterAppButtonType(int32_t index, const AppButtonRow* row) {
  if (!row) return false;
  return RegisterGizmoTypes(index, index, [row](const GizmoTypeEntry& e) -> BaseGizmo* { return new AppButton(*row, e); });
}

GameOptionsApp* FrontEndApp() { return gGameOptionsApp; }

int32_t GotoFrontEndPage(const char* page) { return gGameOptionsApp ? gGameOptionsApp->GotoPage(page, 1) : 0; }
