// Layers of a front-end screen: each holds pages (one of them current) and
// gizmos of its own, and sits at most once on the application's draw stack.
// A modal layer is a popup.
#pragma once
#include <cstdint>

#include "common/owned_string.h"
#include "frontend/options_object.h"

class BaseGizmo;
class OptionsApp;
class OptionsPage;

class OptionsLayerBase : public OptionsObject {
 public:
  static constexpr int32_t kNormal = 0, kModal = 1;

  OptionsLayerBase() = default;
  // Destroys the pages and the layer's own gizmos.
  ~OptionsLayerBase() override;

  // Inside the layer and inside the current page's background picture, measured
  // from the page's top-left corner; false without a page or background.
  bool HitTest(int32_t x, int32_t y) const override;
  // The current page (without its background when a gizmo hides it), then the
  // layer's own gizmos; nothing while invisible.
  virtual int32_t Draw();
  virtual void MouseOnTop(int32_t x, int32_t y) = 0;
  virtual void MouseLeftTop(int32_t x, int32_t y) = 0;
  virtual int32_t Update() = 0;

  // Takes the page: it gets this layer and its rectangle; the first page added
  // becomes the current page.
  void AddPage(OptionsPage* page);
  // Takes the gizmo: it and its children get this layer (no page), moved by the
  // layer's left and top.
  void AddGizmo(BaseGizmo* gizmo);
  bool HoldsPage(const OptionsPage* p) const;
  // True for one of the layer's own gizmos, or a top-level gizmo in the current
  // page's own list (not followed through its page pointer).
  bool OwnsGizmo(const BaseGizmo* g) const;
  // The layer's own gizmos, then the current page's (end of its chain).
  void SendPageEnter();
  void SendPageLeave();
  // The pending page enter, once.
  void RunPendingEnter();
  bool IsModal() const { return kind == kModal; }

  int32_t kind = kNormal;
  uint8_t pageEnterPending = 0;
  OptionsPage* firstPage = nullptr;  // owned, with their next-page links
  OptionsPage* currentPage = nullptr;
  BaseGizmo* firstGizmo = nullptr;  // owned, with their next-sibling links
  OptionsApp* app = nullptr;
  int32_t pageCount = 0;
  int32_t gizmoCount = 0;
  int32_t visible = 1;
  OptionsLayerBase* above = nullptr;  // draw stack
  OptionsLayerBase* below = nullptr;
  OwnedString focusSound;  // whole: a cut name would name another file
  OwnedString lostFocusSound;
};

class OptionsLayer : public OptionsLayerBase {
 public:
  // The mouse hooks do nothing.
  void MouseOnTop(int32_t, int32_t) override {}
  void MouseLeftTop(int32_t, int32_t) override {}
  // The current page's gizmos (end of its chain), then the layer's own.
  int32_t Update() override;
};
