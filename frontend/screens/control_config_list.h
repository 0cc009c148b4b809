// The controls page's list: every configurable control with the key or
// controller input bound to it. A press in the name column opens the
// "POPUP_CONTROL_SET" popup, whose query text steps the rebinding each frame
// until a key or controller input arrives. Unique gizmos 4 (front end) and 5 (in
// race) share the class.
#pragma once
#include <cstdint>
#include <string>

#include "common/owned_string.h"
#include "frontend/select_box.h"

class ControlConfigSelectBox : public GenericSelectBox {
 public:
  enum BindingState : int32_t { kIdle = 0, kAsked = 1, kWaiting = 2, kReceived = 3 };
  static constexpr const char* kPopupPage = "POPUP_CONTROL_SET";
  static constexpr int32_t kUnboundKind = 0, kUnboundCode = 89;

  int32_t Init() override;
  // Rows kept in step with the bindings; the hovered row tracked.
  int32_t Update() override;
  int32_t PressHook() override;
  void OnPageLeave() override;

  // The rebinding's state machine: a request (from a press) opens the popup; the
  // popup's text calls it every frame without one to wait for an input and store it.
  void StepBinding(bool request);
  // The popup left while waiting: keys back on, nothing stored.
  void CancelBinding();
  // Rows and value strings for the shown controls, rebuilt.
  void Fill();
  // The rows shown: "Options Num Controls", never past the 61 controls.
  static int32_t ShownControls();
  // A control's row: its name upper-cased, a tab, its binding's name.
  static std::string RowText(int32_t control);
  const char* QueryName() const { return controlName.CStr(); }

  int32_t bindingState = kIdle;
  int32_t control = -1;    // the control being set
  std::string returnPage;  // shown again once the binding is stored
  OwnedString controlName;
  int32_t receivedKind = kUnboundKind, receivedCode = kUnboundCode;
  bool firstPoll = false;
  int32_t hoverRow = -1;  // the row under the mouse, -1 for none
  int32_t rebuilds = 0;   // times Fill ran

 private:
  void SetHoverRow(int32_t row);
  void KeysBackOn();
};

// Binds unique gizmos 4 and 5, and the popup's two query texts until Lists D's
// text values bring their own class.
void RegisterControlConfigListTypes();
