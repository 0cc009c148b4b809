// The base of every gizmo on a front-end screen: its forty virtual operations in
// their slot order, the links the screen model walks (owner, siblings, owned
// children, layer, page), the keys of its block, its look (an attribute set with
// frames, fonts and sounds), texts, action chains, quads and the small frame
// animation Draw shows.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/owned_string.h"
#include "frontend/options_object.h"

class AttributeSet;
class ConfigLine;
class GizmoAction;
class OptionsApp;
class OptionsLayer;
class OptionsPage;
class Options_OSC_Reader;
class ScreenQuad;
class SurfaceEntry;
class VornBitmap;
struct AttributeFrame;

// What a gizmo block gave so far, for the attribute set's size and second
// rectangle: what the block gives itself wins, before or after the set.
struct GizmoKeyState {
  bool sizeGiven = false;
  bool secondRectGiven = false;
};

class BaseGizmo : public OptionsObject {
 public:
  struct OffsetPoint {
    int16_t x = 0, y = 0;
  };

  static constexpr uint32_t kDefaultTooltipBgColour = 0xFF000000u;
  static constexpr const char* kDefaultTooltipBgMap = "options\\ToolTip_bg_01.tga";
  static constexpr const char* kDefaultTooltipFont = "2003Tri14";

  BaseGizmo();
  // Frees the action chains, the children (through their own destructors), the
  // names, texts, points, quads and value strings.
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
  // Steps the animation; when visible shows the state's frame and paints.
  virtual int32_t Draw();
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

  // One normalised line of the gizmo's block: true when it was a key of the base
  // gizmo (it then took effect, or was logged when its values were unreadable).
  // CHILD, ACTIONS and CUSTOMDATA are the screen reader's.
  bool ReadKey(ConfigLine& line, GizmoKeyState& block);
  // Takes the set's size when asked and both sides are positive, and its second
  // rectangle when asked and any of its four numbers is nonzero.
  void ApplyAttributeSet(bool use_size, bool use_second_rect);
  void FinishRead();

  // Children: the child takes owner, layer and page; the new count.
  int32_t AddChild(BaseGizmo* child, bool at_front);
  BaseGizmo* GetChild(int32_t i) const;
  // The new count, or null (nothing changes) when it is not a child.
  BaseGizmo* RemoveChild(BaseGizmo* child);
  BaseGizmo* GetNextSibling() const { return nextSibling; }
  void SetNextSibling(BaseGizmo* g) { nextSibling = g; }
  int32_t GotoPage(const char* page_name);

  // Action chains, appended at the end; the gizmo owns them.
  void AddClickAction(GizmoAction* action);
  void AddReleaseAction(GizmoAction* action);
  void AddFocusAction(GizmoAction* action);
  void AddLostFocusAction(GizmoAction* action);
  int32_t RunClickActions();
  int32_t RunReleaseActions();

  void AddFriendGizmo(const char* friend_name);
  const char* GetFriendGizmoName(int32_t i) const;
  int32_t FriendGizmoCount() const { return static_cast<int32_t>(friendNames.size()); }
  // Index 0 or below appends (the new count); 1 .. count - 1 replaces (count);
  // past that nothing (-1).
  int32_t AddValueString(const char* text, int32_t index);
  const char* GetValueString(int32_t i) const;
  int32_t ValueStringCount() const { return static_cast<int32_t>(valueStrings.size()); }

  // Point i from the gizmo's own offset points, else the set's same index, as
  // left + x and top + y; -1 (false) when there is none.
  int32_t GetPointX(int32_t i) const;
  int32_t GetPointY(int32_t i) const;
  bool GetPointXY(int32_t i, int32_t* x, int32_t* y) const;
  // Null without a set and for i outside its frames.
  AttributeFrame* GetAttributeFrame(int32_t i) const;
  // "" when the set names none, null without a set.
  const char* GetClickSoundName() const;
  const char* GetReleaseSoundName() const;
  const char* GetFocusSoundName() const;
  const char* GetDragSoundName() const;
  const char* GetFont1Name() const;
  const char* GetFont2Name() const;
  const char* GetFont3Name() const;
  const char* GetFont4Name() const;
  uint8_t IsDisabled() const { return disabled; }

  // Quads: one per frame of the set with a surface.
  void BuildQuads();
  ScreenQuad* AddQuad(SurfaceEntry* surface, bool alpha);
  ScreenQuad* AddSizedQuad(int32_t width, int32_t height, bool alpha);
  ScreenQuad* FindQuad(const char* surface_name) const;
  int32_t GetQuadCount() const { return static_cast<int32_t>(quads.size()); }
  ScreenQuad* GetQuad(int32_t i) const;
  void ReleaseQuadSurfaces();
  // The surface's region (source x, y, width x height) at layout (x, y), unscaled;
  // the quad is made on first use and moved or resized only on a change. A null
  // target is the screen.
  bool DrawSurfaceRegion(SurfaceEntry* surface, int32_t source_x, int32_t source_y, VornBitmap* target, int32_t x,
                         int32_t y, int32_t width, int32_t height);
  bool DrawQuadAt(int32_t i, int32_t top_, int32_t bottom_, int32_t left_, int32_t right_);
  void StepAnimation();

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
  std::vector<std::string> valueStrings;
  std::vector<std::string> friendNames;
  OwnedString captions[3];
  OwnedString tooltips[3];
  uint32_t tooltipBgColour = kDefaultTooltipBgColour;
  OwnedString tooltipBgMap{kDefaultTooltipBgMap};
  int32_t tooltipJustification = 0;
  OwnedString tooltipFont{kDefaultTooltipFont};
  float tooltipFontScaleX = 1.2f, tooltipFontScaleY = 1.2f;
  uint32_t tooltipFontColour = 0xFFFFFFFFu;
  AttributeSet* attributeSet = nullptr;  // the application's
  GizmoAction* clickActions = nullptr;   // the four chains are owned
  GizmoAction* releaseActions = nullptr;
  GizmoAction* focusActions = nullptr;
  GizmoAction* lostFocusActions = nullptr;
  int32_t focusSoundCountdown = 0;  // animation steps until the focus sound plays

 private:
  const char* SoundName(int32_t i) const;
  const char* FontName(int32_t i) const;
};

// A gizmo whose press, release, hold, hooks, Init and Update do nothing and
// answer 0: the pictures and texts.
class InertGizmo : public BaseGizmo {
 public:
  int32_t OnPress() override { return 0; }
  int32_t OnRelease() override { return 0; }
  int32_t OnHold() override { return 0; }
  int32_t PressHook() override { return 0; }
  int32_t ReleaseHook() override { return 0; }
  int32_t Init() override { return 0; }
  int32_t Update() override { return 0; }
};

// Layout numbers of a screen file as 32-bit values: clamped to -32768..32767
// first (NaN gives 0), so sums of two never overflow and offset points never wrap.
int32_t LayoutNumber(float v);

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
