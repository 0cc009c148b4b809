// The base of every gizmo on a front-end screen: its forty virtual operations in
// their slot order, the links the screen model walks (owner, siblings, owned
// children, layer, page), its quads, and the moves and releases the model asks of
// it. Keys, attribute sets, captions, action chains and the frames Draw shows come
// with the base gizmo's own issue.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "frontend/options_object.h"

class OptionsApp;
class OptionsLayer;
class OptionsPage;
class Options_OSC_Reader;
class ScreenQuad;

class BaseGizmo : public OptionsObject {
 public:
  struct OffsetPoint {
    int16_t x = 0, y = 0;
  };

  BaseGizmo();
  // Deletes the children through their own destructors.
  ~BaseGizmo() override;

  // From offset points 0 (left, top) and 1 (right, bottom); -1 when missing.
  int32_t GetLeft() const override;
  int32_t GetTop() const override;
  int32_t GetRight() const override;
  int32_t GetBottom() const override;
  // Visible and inside, edges included; the disabled byte plays no part.
  bool HitTest(int32_t x, int32_t y) const override;
  // The four receive the rectangle painted.
  virtual int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) = 0;
  virtual bool ReadCustomData(Options_OSC_Reader* reader);
  virtual bool WriteCustomData(std::FILE* file, int32_t indent);
  virtual void SetDisabled(uint8_t flag);
  virtual void SetVisible(uint8_t flag);
  virtual void SetState(int32_t n);
  // Base gizmo issue: the attribute frame and Paint.
  virtual int32_t Draw() { return 0; }
  virtual int32_t OnMouseEnter() { return 0; }
  virtual int32_t OnMouseLeave() { return 0; }
  virtual void OnHoldStart() {}
  virtual int32_t HoldHook() { return 0; }
  virtual bool OnKeys(const int32_t* codes, int32_t count);
  virtual int32_t OnDoubleClick() { return 1; }
  virtual int32_t OnRightPress() { return 1; }
  virtual int32_t OnRightRelease() { return 1; }
  virtual int32_t Reserved() { return 0; }
  virtual bool ReleaseResources() { return true; }
  virtual void OnPageEnter() {}
  virtual void OnPageLeave() {}
  virtual int32_t OnWheelUp() { return 0; }
  virtual int32_t OnWheelDown() { return 0; }
  virtual bool AcceptsDrop(const char* name);
  virtual bool OnDrop(const char* name, void* payload, int32_t value);
  virtual void GetColours(uint32_t& c0, uint32_t& c1, uint32_t& c2, uint32_t& c3);
  virtual bool HidesBackground() { return false; }
  virtual void OnLoaded() {}
  virtual void OnShutdown() {}
  virtual int32_t OnPress() = 0;
  virtual int32_t OnRelease() = 0;
  virtual int32_t OnHold() = 0;
  virtual int32_t PressHook() = 0;
  virtual int32_t ReleaseHook() = 0;
  virtual int32_t Init() = 0;
  virtual int32_t Update() = 0;

  // Shifts the rectangle and every child's by (dx, dy); each child, then this
  // gizmo, runs Init.
  void MoveBy(int32_t dx, int32_t dy);
  // Lets go of every quad's texture; the quads bind again when next drawn.
  void ReleaseQuads();
  // This gizmo and its children take the application, the layer and the page.
  void SetPlace(OptionsApp* owner_, OptionsLayer* layer_, OptionsPage* page_);

  OptionsApp* owner = nullptr;
  BaseGizmo* nextSibling = nullptr;
  BaseGizmo* firstChild = nullptr;  // owned, with their siblings
  int32_t childCount = 0;
  OptionsLayer* layer = nullptr;
  OptionsPage* page = nullptr;  // null for a layer-level gizmo
  std::vector<std::unique_ptr<ScreenQuad>> quads;
  uint8_t disabled = 0;
  uint8_t visible = 1;
  std::vector<OffsetPoint> offsetPoints;
  float animationClock_s = 0.0f;
  int32_t state = 0;
  int32_t subFrame = 0;
};

// Runs f on every gizmo of the chain from `first` and on their children, each
// gizmo before its children (depth first, in chain order).
template <class F>
void ForEachGizmoDepthFirst(BaseGizmo* first, F&& f) {
  std::vector<BaseGizmo*> resume;
  BaseGizmo* g = first;
  while (g || !resume.empty()) {
    if (!g) {
      g = resume.back();
      resume.pop_back();
      continue;
    }
    f(g);
    if (g->firstChild) {
      resume.push_back(g->nextSibling);
      g = g->firstChild;
    } else {
      g = g->nextSibling;
    }
  }
}
