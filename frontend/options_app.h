// The front end's options application: the abstract application the shell sees
// (the page operations auto-launch calls) with the resources it owns: cached
// surfaces, interface sounds, source archives and attribute sets. The destructor
// frees them all.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SurfaceEntry;
class AttributeSet;
class AudioVoice;
class VornMasFile;
class OptionsFont;
class BaseGizmo;
class OptionsLayerBase;
class OptionsPage;
class VornFont;

class OptionsApp {
 public:
  OptionsApp();
  virtual ~OptionsApp();
  OptionsApp(const OptionsApp&) = delete;
  OptionsApp& operator=(const OptionsApp&) = delete;

  // What the concrete application supplies: its name, the three screen files,
  // its gizmo types, its single-instance gizmos and its keyboard set-up.
  virtual void SetName(const char* text) = 0;
  virtual const char* GetName() const = 0;
  virtual const char* GetLayoutFileName() = 0;
  virtual const char* GetDictionaryFileName() = 0;
  virtual const char* GetMasFileName() = 0;
  // Null for a type the application does not make.
  virtual BaseGizmo* CreateGizmo(const char* type_name) = 0;
  virtual BaseGizmo* GetUniqueGizmo(int32_t index) const = 0;
  virtual void OnKeys(int32_t count, const uint16_t* codes, uint8_t handled) = 0;
  virtual void ApplyControlPreset() = 0;
  // The screen reader freed this gizmo (and its children) before placing it.
  virtual void OnGizmoDropped(const BaseGizmo*) {}

  // The top layer's current page's name ("" when unnamed); null without a top
  // layer or pages.
  virtual const char* GetCurrentPageName() const;
  // ShowPage of the page FindPage gives, with history; 0 for a null name or
  // one no layer holds (then nothing changes).
  virtual int32_t GotoPage(const char* page, int32_t fade);

  // Surfaces, cached by name without case. LoadSurface: null when neither the
  // name's ".DDS" twin nor the name exists (or the name is not confined to its
  // folder). With load now the picture becomes a texture at once; when that fails
  // with must load, the program ends through ShowOptionsError.
  SurfaceEntry* LoadSurface(const char* name, bool must_load, bool load_now, bool temporary);
  // A render texture of the next powers of two at or above the size (sides 1 to
  // 4096), cached by name; null when refused.
  SurfaceEntry* CreateBlankSurface(const char* name, int32_t width, int32_t height);
  SurfaceEntry* FindSurface(const char* name) const;
  // True when found: its texture is released (it loads again on its next use).
  bool ReleaseSurface(const char* name);
  // The surface half of the purge: temporary entries release their textures,
  // entries created blank are freed and leave the cache.
  void PurgeSurfaces();
  int32_t SurfaceCount() const { return static_cast<int32_t>(surfaces_.size()); }

  // Opens OPTIONSDIR + name as a source archive, kept until the application goes.
  bool OpenMasSource(const char* name);
  int32_t MasSourceCount() const { return static_cast<int32_t>(masSources_.size()); }

  // True when the sound is loaded now or was before (names without case, whole).
  bool LoadSound(const char* file);
  AudioVoice* FindSound(const char* name) const;
  int32_t SoundCount() const { return static_cast<int32_t>(sounds_.size()); }
  // Plays a sample at the front end's sound volume, limited to 0..1.
  void PlaySound(AudioVoice* sample);

  // Attribute sets in reading order.
  void AddAttributeSet(std::unique_ptr<AttributeSet> set);
  AttributeSet* FindAttributeSet(const char* name) const;
  int32_t AttributeSetCount() const { return static_cast<int32_t>(attributeSets_.size()); }
  const AttributeSet* AttributeSetAt(int32_t i) const {
    return i >= 0 && i < AttributeSetCount() ? attributeSets_[static_cast<size_t>(i)].get() : nullptr;
  }
  void DestroyAttributeSets();

  // ---- Fonts ----
  // Names are found without case. AddFont: true when a font of that name exists or
  // now loads with the name as its file (colour white, scale 1); a failed load
  // keeps nothing.
  bool AddFont(const char* name);
  bool HasFont(const char* name) const { return FindFont(name) != nullptr; }
  OptionsFont* FindFont(const char* name) const;
  // Takes a font the caller loaded; false (the font freed) when its name is taken.
  bool AdoptFont(std::unique_ptr<OptionsFont> font);
  int32_t FontCount() const { return static_cast<int32_t>(fonts_.size()); }
  const OptionsFont* FontAt(int32_t i) const {
    return i >= 0 && i < FontCount() ? fonts_[static_cast<size_t>(i)].get() : nullptr;
  }
  // The system font: the named font after AddFont, else the first font, else none.
  void SetSystemFont(const char* name);
  OptionsFont* SystemFont() const { return systemFont_; }
  // Makes a found font current and returns it (null, current unchanged, when none).
  OptionsFont* SelectFont(const char* name);
  const char* GetCurrentFontName() const;
  // The named font, else the system font; false without text or font. Sizes are
  // the font's pixels times its scale (layout units).
  bool MeasureText(const char* font, const char* text, int32_t* width, int32_t* height) const;
  // Draws at layout point (x, y) with the anchor, in the font's colour, scaled to
  // the screen as the layout is.
  bool DrawText(const char* font, const char* text, int32_t x, int32_t y, int32_t anchor) const;
  // Cuts the text from its end until the current font measures it within the
  // width; false (text unchanged) without a font.
  bool CutTextToWidth(std::string* text, int32_t width) const;
  // With the current font, on the text's translation: measured; centred on the
  // rectangle; at its left edge or ending at its right edge, centred vertically
  // when lower than the rectangle.
  bool MeasureTranslatedText(const char* text, int32_t* width, int32_t* height) const;
  bool DrawTranslatedTextCentred(const char* text, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  bool DrawTranslatedTextLeft(const char* text, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  bool DrawTranslatedTextRight(const char* text, int32_t left, int32_t top, int32_t right, int32_t bottom) const;

  // ---- Screen model: layers, pages, the draw stack, history and the frame ----
  static constexpr int32_t kHistoryPages = 8;
  static constexpr int32_t kMaxClickNesting = 8;

  // Takes the layer (file order); it becomes visible and belongs to this
  // application, with its pages and gizmos.
  OptionsLayerBase* AddLayer(std::unique_ptr<OptionsLayerBase> layer);
  // Takes a gizmo read outside any layer.
  void AddAppGizmo(BaseGizmo* gizmo);
  int32_t LayerCount() const { return static_cast<int32_t>(layers_.size()); }
  OptionsLayerBase* LayerAt(int32_t i) const;
  BaseGizmo* FirstAppGizmo() const { return appGizmos_; }
  // Draw stack: a push first takes the layer off where it is; a pop does nothing
  // while one layer or none is on the stack.
  void PushLayer(OptionsLayerBase* layer);
  void PopLayer();
  OptionsLayerBase* TopLayer() const { return top_; }
  OptionsLayerBase* BottomLayer() const { return bottom_; }
  int32_t StackDepth() const;

  // State 1 (once the screen file is read).
  int32_t Start();
  // Init on every gizmo of every layer (each page's own list, then the layer's),
  // each before its children; 0 less one per empty list.
  int32_t InitAllGizmos();
  // The last match over all layers' pages, without case; "" finds an unnamed page.
  OptionsPage* FindPage(const char* name) const;
  // Application gizmos, then per layer its own and its pages' (top level only);
  // the first match, without case.
  BaseGizmo* FindGizmo(const char* name) const;
  // 1 when a layer holds the page, else 0 (the history and leave steps run either
  // way, and the page left is entered again).
  int32_t ShowPage(OptionsPage* page, bool history, bool fade);
  // With a history entry: the newest shown again, with fade, and dropped.
  int32_t GoBack();
  // Pops modal layers while one is on top of another; 1 when one went.
  int32_t DropPopups();
  void SendPageEnter();
  void SendPageLeave();
  // The named gizmo's press, focus and release; refused (level-1 line) while
  // the same gizmo's simulated click runs or nesting is too deep.
  bool SimulateClick(const char* name);
  int32_t UpdateGizmos();
  // 0 drawn, -1 not.
  int32_t Draw(bool present);
  int32_t Shutdown();
  // The device-resource list: each gizmo once.
  void RegisterResourceGizmo(BaseGizmo* gizmo);
  // A gizmo going away leaves the list.
  void UnregisterResourceGizmo(const BaseGizmo* gizmo);
  int32_t ResourceGizmoCount() const { return static_cast<int32_t>(resourceGizmos_.size()); }
  void ReleaseGizmoResources();
  void PurgeTemporarySurfaces();
  int32_t HistoryCount() const { return historyCount_; }
  OptionsPage* HistoryAt(int32_t i) const { return i >= 0 && i < historyCount_ ? history_[i] : nullptr; }
  VornFont* SystemEngineFont() const { return systemEngineFont_; }

  int32_t state = 1;
  OptionsPage* loadingScreenPage = nullptr;  // screen reader stand-in: LOADINGSCREENPAGE

  // ---- Input, focus and overlays (frontend/options_input.cpp, options_overlays.cpp) ----
  // Mouse event codes of a frame.
  enum MouseEvent : int32_t {
    kPress = 1, kDoublePress = 2, kRelease = 3, kMove = 4, kHeld = 5,
    kRightPress = 6, kRightRelease = 7, kRightHeld = 8,
    kMiddlePress = 9, kMiddleRelease = 10, kMiddleHeld = 11, kWheelUp = 12, kWheelDown = 13,
  };
  struct InputSnapshot {
    int32_t cursor = 0, x = 0, y = 0;  // x, y in layout units
    int32_t primary = 0, middle = 0, secondary = 0, wheel = 0, event = 0;
  };
  static constexpr float kDoublePressWindow_s = 0.55f;
  static constexpr float kTooltipDelay_s = 0.75f, kTooltipGrow_s = 0.25f, kMessageTime_s = 2.5f;
  static constexpr float kDragIconDelay_s = 0.2f;
  static constexpr int32_t kMessageLines = 4, kKeyBufferMax = 24, kNoticeChars = 255;

  // Once per front-end frame, before drawing: the devices into gizmo events, the
  // hover, keys, the gizmo update while the status is 5. 0.
  int32_t ProcessInput();
  // This frame's event code from the snapshot; advances the click timer.
  int32_t GetMouseEvent();
  // The snapshot's position only: the system cursor stays where it is.
  void SetMousePos(int32_t x, int32_t y) { mouseX = x, mouseY = y; }
  void GetMousePos(int32_t* x, int32_t* y) const {
    if (x) *x = mouseX;
    if (y) *y = mouseY;
  }
  void GetInputState(InputSnapshot* out) const;
  void SetCursor(int32_t index);
  void SetFocusGizmo(BaseGizmo* g) { focusGizmo = g; }
  BaseGizmo* GetFocusGizmo() const { return focusGizmo; }
  void ClearFocusGizmo() { focusGizmo = nullptr; }
  BaseGizmo* HoveredGizmo() const { return hovered_; }
  // Escape and Return click the current page's targets, then the application's OnKeys. 0.
  int32_t HandleKeys(int32_t count, const uint16_t* codes, uint8_t handled);
  // Press, focus, the mouse at its top-left corner, release; nothing for an empty
  // or unknown name, or without a top layer with a current page.
  void ClickGizmo(const char* name);
  // False (nothing kept) for an empty name.
  bool BeginDrag(const char* name, void* payload, int32_t value, SurfaceEntry* icon);
  void EndDrag();
  const char* DragName() const { return dragName_.c_str(); }
  void* DragPayload() const { return dragPayload_; }
  void AddMessageLine(const char* text);
  // The showing message lines, oldest first.
  std::vector<std::string> MessageLines() const;
  void ShowTimedNotice(const char* text, float seconds);
  // Ignored for "" or while a busy box is being drawn; without draw now the front
  // end is drawn first and a failed draw ends it.
  void ShowBusyNotice(const char* text, bool draw_now = false);
  // This frame's time in seconds, or how long the primary has been held.
  float GetFrameTime(bool held = false) const { return held ? heldTime_s_ : frameTime_s; }
  float HoverTime() const { return hoverTime_s_; }
  // The frame-rate read-out: 0 until measured and while off.
  bool FrameRateShown() const { return fpsShown_; }
  int32_t FrameRateValue() const { return fpsValue_; }

  // Off, no key reaches a gizmo or a page target (the controls page's popup
  // takes the next key itself); input off also stops the mouse events.
  void SetKeyHandling(bool on) { keyHandling = on; }
  void SetInputHandling(bool on) { inputHandling = on; }

  BaseGizmo* focusGizmo = nullptr;  // receives keys
  bool keyHandling = true, inputHandling = true;
  int64_t inputFrames = 0;  // front-end frames whose input was processed
  int32_t mouseX = 0, mouseY = 0;   // the snapshot's position
  std::string noticeText;
  float noticeSeconds = -1.0f;  // -1: no notice
  float frameTime_s = 0.0f;
  float soundVolume = 1.0f;  // the interface sounds', from the profile when built
  std::string busyNotice;    // the text of the last busy box shown
  // Tests: the overlay steps of a drawn frame ("messages", "drag", "tooltip",
  // "notice") and presents ("present"), in order.
  std::function<void(const char* step)> frameProbe;

 private:
  BaseGizmo* HitTestTop(int32_t x, int32_t y) const;
  void PlayGizmoSound(const char* name);
  void DropOn(BaseGizmo* target);
  void CountFrameRate();
  void DrawMessageLines();
  void DrawDragIcon();
  void DrawTooltip();
  void DrawFrameRate();
  void ClearTooltip();
  // True when it presented the frame.
  bool DrawBusyBox(const std::string& text, bool draw_now);
  bool DrawBusyBoxNow(const std::string& text, bool draw_now);
  bool RunClick(BaseGizmo* g, bool move_mouse);

  InputSnapshot input_, previous_;
  float totalTime_s_ = 0.0f, heldTime_s_ = 0.0f, hoverTime_s_ = 0.0f;
  float clickTimer_s_ = 1.0f;  // above the double-press window: the first press is a press
  BaseGizmo* hovered_ = nullptr;
  int32_t keyCount_ = 0;
  uint16_t keys_[kKeyBufferMax] = {};
  std::string dragName_;
  void* dragPayload_ = nullptr;
  int32_t dragValue_ = 0;
  SurfaceEntry* dragIcon_ = nullptr;
  struct Tooltip;
  std::unique_ptr<Tooltip> tooltip_;
  struct MessageLine {
    std::string text;
    float seconds = 0.0f;
  };
  MessageLine messages_[kMessageLines];
  bool busyDrawing_ = false;
  bool fpsShown_ = false;
  int32_t fpsFrames_ = 0, fpsValue_ = 0;
  float fpsSeconds_ = 0.0f;

 private:
  void Overlay(const char* step);
  void Present();
  void LoadSystemEngineFont();
  void FreeScreenModel();

  std::vector<std::unique_ptr<OptionsLayerBase>> layers_;
  BaseGizmo* appGizmos_ = nullptr;  // owned chain
  OptionsLayerBase* bottom_ = nullptr;
  OptionsLayerBase* top_ = nullptr;
  OptionsPage* history_[kHistoryPages] = {};
  int32_t historyCount_ = 0;
  std::vector<BaseGizmo*> resourceGizmos_;
  std::vector<const BaseGizmo*> clicking_;  // simulated clicks running
  VornFont* systemEngineFont_ = nullptr;

 private:
  std::vector<std::unique_ptr<SurfaceEntry>> surfaces_;
  struct Sound {
    std::string name;
    AudioVoice* sample = nullptr;
  };
  std::vector<Sound> sounds_;
  std::vector<VornMasFile*> masSources_;
  std::vector<std::unique_ptr<AttributeSet>> attributeSets_;

  // Fonts.
  const OptionsFont* FontOrSystem(const char* name) const;
  bool DrawTranslatedAt(const char* text, int32_t x, int32_t top, int32_t bottom, bool from_right) const;
  std::vector<std::unique_ptr<OptionsFont>> fonts_;
  OptionsFont* systemFont_ = nullptr;
  OptionsFont* currentFont_ = nullptr;
};
