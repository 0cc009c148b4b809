/*
 * Fills a drop-down with one picture item per friend gizmo found, and closes it on a mouse button
 * event outside its area. Init clears the old items first, so repeated calls don't pile up
 * duplicates; Update lets the base class run before it looks at the event.
 */
#include "frontend/screens/main_page_drop_down.h"

#include "frontend/options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/scroll_box_item.h"

int32_t MainPageDropDown::Init() {
  DeleteItems();
  if (!owner) return 0;
  for (int32_t i = 0; i < FriendGizmoCount(); ++i) {
    BaseGizmo* g = owner->FindGizmo(GetFriendGizmoName(i));
    // A skipped name leaves no gap, so an item's index can be lower than its friend index.
    if (!g || g == this) continue;
    auto* item = new PictureItem(this);
    item->SetGizmo(g);
    item->SetPosition(g->left, g->top);
    AddItem(item);
  }
  SyncItems();
  return 0;
}

int32_t MainPageDropDown::Update() {
  GenericDropDown::Update();
  if (!owner) return 0;
  OptionsApp::InputSnapshot input;
  owner->GetInputState(&input);
  switch (input.event) {
    case OptionsApp::kPress:
    case OptionsApp::kDoublePress:
    case OptionsApp::kRelease:
    case OptionsApp::kRightPress:
    case OptionsApp::kRightRelease:
    case OptionsApp::kMiddlePress:
    case OptionsApp::kMiddleRelease:
      if (!HitTest(input.x, input.y)) Become(kClosed);
      break;
    default:
      break;
  }
  return 0;
}

void RegisterMainPageDropDownType() {
  const int32_t type = FindGizmoType("APP_DropDown_MainPage");
  RegisterGizmoTypes(type, type, [](const GizmoTypeEntry&) -> BaseGizmo* { return new MainPageDropDown; });
}
