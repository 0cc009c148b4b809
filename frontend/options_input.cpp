// The options application's input: the mouse state and the keyboard's pending
// keys turned into gizmo events once per front-end frame, with the hovered and
// focus gizmos, the interface sounds, drag and drop and the page's key targets.
#include <cstring>

#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/base_gizmo.h"
#include "frontend/options_app.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "frontend/screens/front_end_runner.h"
#include "shell/hwinput.h"

namespace {
constexpr float kHoverLimit_s = OptionsApp::kTooltipDelay_s + OptionsApp::kTooltipGrow_s;
constexpr uint16_t kKeyEscape = 1, kKeyReturn = 28;

// A position of 0..2 across the window to layout units, truncated toward zero;
// values far outside (a window not yet sized) are held to the layout's range.
int32_t LayoutUnits(float normalised, float units) {
  const float v = normalised * units;
  // The negated test also catches NaN, which fails every comparison and becomes 0. The limits
  // matter because converting an out-of-range float to an integer is undefined. Normally 1.0
  // across 400 units gives 400.
  if (!(v > -32768.0f)) return v != v ? 0 : -32768;
  if (v > 32767.0f) return 32767;
  return static_cast<int32_t>(v);
}

// The last gizmo of the chain the point hits.
BaseGizmo* LastHit(BaseGizmo* g, int32_t x, int32_t y) {
  BaseGizmo* hit = nullptr;
  // The walk does not stop at the first hit, so where gizmos overlap the later sibling wins.
  for (; g; g = g->nextSibling)
    if (g->HitTest(x, y)) hit = g;
  return hit;
}
}  // namespace

BaseGizmo* OptionsApp::HitTestTop(int32_t x, int32_t y) const {
  if (!top_) return nullptr;
  // The layer's own gizmos take precedence over those of its page.
  if (BaseGizmo* g = LastHit(top_->firstGizmo, x, y)) return g;
  // The page that is drawn and updated: the end of its pointer chain.
  OptionsPage* page = top_->currentPage ? top_->currentPage->ChainEnd() : nullptr;
  return page ? LastHit(page->firstGizmo, x, y) : nullptr;
}

void OptionsApp::PlayGizmoSound(const char* name) {
  if (name && *name) PlaySound(FindSound(name));
}

// Yields one event per frame from the change since previous_. Later tests overwrite earlier ones,
// so the wheel beats the secondary button, which beats the middle, which beats the primary.
int32_t OptionsApp::GetMouseEvent() {
  clickTimer_s_ += frameTime_s;
  int32_t e = kMove;
  if (input_.primary) {
    if (previous_.primary) {
      e = kHeld;
    } else {
      // The timer runs from the last primary press and restarts on each one, so a third quick
      // press is again a double press.
      e = clickTimer_s_ <= kDoublePressWindow_s ? kDoublePress : kPress;
      clickTimer_s_ = 0.0f;
    }
  } else if (previous_.primary) {
    e = kRelease;
  }
  if (input_.middle) e = previous_.middle ? kMiddleHeld : kMiddlePress;
  else if (previous_.middle) e = kMiddleRelease;
  if (input_.secondary) e = previous_.secondary ? kRightHeld : kRightPress;
  else if (previous_.secondary) e = kRightRelease;
  if (input_.wheel != 0) e = input_.wheel > 0 ? kWheelUp : kWheelDown;
  return e;
}

void OptionsApp::DropOn(BaseGizmo* target) {
  if (target && dragPayload_ && target->AcceptsDrop(dragName_.c_str()))
    target->OnDrop(dragName_.c_str(), dragPayload_, dragValue_);
  // The drag ends whether or not the target took it.
  EndDrag();
}

int32_t OptionsApp::ProcessInput() {
  frameTime_s = static_cast<float>(gVidMan.frameTime);
  // NaN, negative and over-an-hour frame times count as 0, so the timers never run backwards or
  // jump.
  if (!(frameTime_s >= 0.0f) || frameTime_s > 3600.0f) frameTime_s = 0.0f;
  totalTime_s_ += frameTime_s;
  state = 2;
  ++inputFrames;

  MouseState& mouse = gHWInput.mouse;
  mouseX = LayoutUnits(mouse.normalisedX, 400.0f);
  mouseY = LayoutUnits(mouse.normalisedY, 300.0f);
  input_.primary = mouse.leftButton;
  input_.middle = mouse.middleButton;
  input_.secondary = mouse.rightButton;
  input_.wheel = mouse.TakeWheelSteps();
  const int32_t e = input_.event = GetMouseEvent();
  const int32_t x = mouseX, y = mouseY;

  OptionsLayerBase* const top_at_start = top_;
  BaseGizmo* const was_hovered = hovered_;
  // Holds and releases are absent on purpose of the logic below: the gizmo under the press stays
  // hovered and receives them even when the pointer has moved off it.
  const bool rehover = e == kPress || e == kDoublePress || e == kMove || e == kRightPress || e == kMiddlePress;
  if (rehover || !hovered_) hovered_ = HitTestTop(x, y);
  if (hovered_ != was_hovered && was_hovered) was_hovered->OnMouseLeave();
  if (top_ != top_at_start && top_at_start) top_at_start->MouseLeftTop(x, y);
  if (hovered_ && hovered_ == was_hovered) {
    hoverTime_s_ += frameTime_s;
    if (hoverTime_s_ > kHoverLimit_s) hoverTime_s_ = kHoverLimit_s;
  } else {
    hoverTime_s_ = 0.0f;
  }

  if (BaseGizmo* g = inputHandling ? hovered_ : nullptr) {
    switch (e) {
      case kPress:
      case kDoublePress:
        // A handler returning 0 lets the sound play; any other result keeps it silent.
        if (g->OnPress() == 0) PlayGizmoSound(g->GetClickSoundName());
        if (e == kDoublePress) g->OnDoubleClick();
        break;
      case kRightPress:
        if (g->OnRightPress() == 0) PlayGizmoSound(g->GetClickSoundName());
        break;
      case kRelease:
      case kRightRelease: {
        const int32_t r = e == kRelease ? g->OnRelease() : g->OnRightRelease();
        if (r == 0) PlayGizmoSound(g->GetReleaseSoundName());
        // The release went to the gizmo first pressed, so the drop target is looked up afresh
        // under the pointer.
        DropOn(HitTestTop(mouseX, mouseY));
        break;
      }
      case kMove:
        if (top_ != top_at_start && top_) top_->MouseOnTop(x, y);
        if (g != was_hovered && g->OnMouseEnter() == 0) PlayGizmoSound(g->GetFocusSoundName());
        break;
      case kHeld:
      case kRightHeld:
        // Held time is added at the end of the frame, so the first frame of a primary hold still
        // sees 0 here.
        if (heldTime_s_ == 0.0f) g->OnHoldStart();
        g->OnHold();
        PlayGizmoSound(g->GetDragSoundName());
        break;
      case kWheelUp:
        g->OnWheelUp();
        break;
      case kWheelDown:
        g->OnWheelDown();
        break;
      default:
        break;
    }
  }

  // Keys: the pending list's codes with their flags, while the game has the keyboard.
  keyCount_ = 0;
  if (keyHandling && inputHandling && (gHWInput.keyboard.modeWord & Keyboard::kFocusGame)) {
    for (uint16_t code : gHWInput.KeyEvents()) {
      // Codes beyond kKeyBufferMax are dropped for this frame, keeping the write inside keys_.
      if (keyCount_ == kKeyBufferMax) break;
      keys_[keyCount_++] = code;
    }
  }
  uint8_t handled = 0;
  if (focusGizmo && keyCount_ > 0) {
    int32_t wide[kKeyBufferMax] = {};
    for (int32_t i = 0; i < keyCount_; ++i) wide[i] = keys_[i];
    // The flag is only passed on to OnKeys; Escape and Return still click the page's targets when
    // the focus gizmo has handled the keys.
    handled = focusGizmo->OnKeys(wide, keyCount_) ? 1 : 0;
  }
  HandleKeys(keyCount_, keys_, handled);

  if (gFrontEndStatus == 5) UpdateGizmos();
  heldTime_s_ = e == kHeld ? heldTime_s_ + frameTime_s : 0.0f;
  CountFrameRate();
  input_.x = mouseX;
  input_.y = mouseY;
  // Copied last, as the next frame finds presses and releases by comparing against it.
  previous_ = input_;
  return 0;
}

void OptionsApp::GetInputState(InputSnapshot* out) const {
  if (!out) return;
  *out = input_;
  // input_ gets its position only at the end of ProcessInput, so a caller in mid-frame needs the
  // current one from here.
  out->x = mouseX;
  out->y = mouseY;
}

void OptionsApp::SetCursor(int32_t index) {
  input_.cursor = index;
  gHWInput.mouse.cursors.Select(index);
}

int32_t OptionsApp::HandleKeys(int32_t count, const uint16_t* codes, uint8_t handled) {
  // Bad arguments become an empty list, and OnKeys is still called with a count of 0.
  if (!codes || count < 0) count = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Read the page afresh: a click may change it.
    const OptionsPage* page = top_ ? top_->currentPage : nullptr;
    if (!page) continue;
    if (codes[i] == kKeyEscape) ClickGizmo(page->escTarget.CStr());
    else if (codes[i] == kKeyReturn) ClickGizmo(page->enterTarget.CStr());
  }
  OnKeys(count, codes, handled);
  return 0;
}

void OptionsApp::ClickGizmo(const char* name) {
  if (!name || !*name || !top_ || !top_->currentPage) return;
  if (BaseGizmo* g = FindGizmo(name)) RunClick(g, true);
}

bool OptionsApp::BeginDrag(const char* name, void* payload, int32_t value, SurfaceEntry* icon) {
  // A refused name leaves a drag already under way unchanged.
  if (!name || !*name) return false;
  dragName_ = name;
  dragPayload_ = payload;
  dragValue_ = value;
  dragIcon_ = icon;
  return true;
}

void OptionsApp::EndDrag() {
  dragName_.clear();
  // The payload is only forgotten, not freed; it stays with whoever began the drag.
  dragPayload_ = nullptr;
  dragValue_ = 0;
  dragIcon_ = nullptr;
}
