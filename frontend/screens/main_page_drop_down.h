// APP_DropDown_MainPage: the main page's drop-down menu. Its items stand for the
// gizmos its FRIENDGIZMO lines name; a button press or release anywhere outside
// it closes it.
#pragma once
#include <cstdint>

#include "frontend/drop_down.h"

class MainPageDropDown : public GenericDropDown {
 public:
  // One picture item per FRIENDGIZMO naming an existing gizmo, at that gizmo's
  // left and top. Init runs again on every move, so the items are made afresh.
  int32_t Init() override;
  // Closes (state 0) when a mouse button event is pending with the pointer outside.
  int32_t Update() override;
};

// Binds APP_DropDown_MainPage.
void RegisterMainPageDropDownType();
