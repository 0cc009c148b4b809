// Hud: the heads-up display over the 3-D view, laid out in a virtual screen of
// 1280 x 1024 units scaled to the real one. It owns four bitmap fonts, five
// translucent bars, one icon per car and its widgets: the timed pop-ups (grid card,
// event title, pit-stop timer, standings ticker), the two banners shown with the
// cinema bars (instant replay, demo mode) and the dashboard gauge.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Sprite;
class VornFont;
class VornPolygon;

// One widget of the HUD. Draw returns 1 once the widget has finished.
class HudWidget {
 public:
  explicit HudWidget(int32_t bar) : barIndex(bar) {}
  virtual ~HudWidget() = default;
  HudWidget(const HudWidget&) = delete;
  HudWidget& operator=(const HudWidget&) = delete;

  virtual int32_t Draw() = 0;
  virtual int32_t Load() { return 0; }
  virtual void Release() {}
  virtual void Start() {}
  virtual int32_t Step() { return 0; }
  virtual bool DrawsBar() const { return true; }

  // The bar under the widget (when it draws one), then Draw's answer.
  int32_t Update();
  void Show() {
    timer = 0.0f;
    Start();
  }
  // Text in the HUD font at list position `font`, at (x, y) virtual units, scaled by
  // (scale_x, scale_y) on top of the HUD scale. Alignment 0 left, 1 right, 2 centred,
  // 3 centred both ways, by the text's width and height measured in the font.
  static void DrawText(const char* text, float x, float y, uint32_t rgb, int32_t alignment, int32_t font,
                       float scale_x, float scale_y);

  int32_t barIndex = 0;
  float timer = 0.0f;
};

class Hud {
 public:
  static constexpr int32_t kPopups = 5, kBanners = 3, kGauges = 2, kFonts = 4, kBars = 5;
  static constexpr float kPopupDelay = 0.5f;

  // What a text draw handed to its font, in the font's own units (tests).
  struct TextDraw {
    std::string text;
    int32_t font = 0;
    int32_t x = 0, y = 0;
    uint32_t colour = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
  };
  using TextProbe = std::function<void(const TextDraw&)>;

  // What Init loaded stays until Release (OnScreen's Post): the engine that owns it
  // may be gone when the process ends.
  Hud() = default;
  ~Hud() = default;
  Hud(const Hud&) = delete;
  Hud& operator=(const Hud&) = delete;

  void Init();
  void Release();
  void Update();
  // Shows every existing pop-up afresh (each Restart) and leaves none current.
  void ResetPopups();
  // 0 when pop-up `index` is now shown, 1 otherwise (always on the dedicated server,
  // which loads nothing). A pop-up replaces the current one only with a higher
  // priority; -1 not shown clears the current one.
  int32_t ShowPopup(int32_t index, bool immediate = false);
  // Pages the current pop-up; it ends when its step says so.
  void StepPopup();
  // No pop-up current.
  void ClearPopup();
  void SetBanner(int32_t index);
  // On selects the dashboard gauge (gauge 1 in game mode 6), off selects none.
  void SetGaugesVisible(bool on);
  void SelectGauge(int32_t index);
  bool GaugeSelected() const { return selectedGauge_ != -1; }
  int32_t SelectedGauge() const { return selectedGauge_; }
  void CreateWidgets();
  void BuildCarIcons();
  void DrawBar(int32_t bar);
  VornFont* GetFont(int32_t position) const;
  static int32_t PopupPriority(int32_t index);

  int32_t CurrentPopup() const { return currentPopup_; }
  int32_t CurrentBanner() const { return currentBanner_; }
  float PopupDelay() const { return popupDelay_; }
  float ScaleX() const { return scaleX_; }
  float ScaleY() const { return scaleY_; }
  HudWidget* Popup(int32_t i) const { return i >= 0 && i < kPopups ? popups_[i] : nullptr; }
  HudWidget* Banner(int32_t i) const { return i >= 0 && i < kBanners ? banners_[i] : nullptr; }
  HudWidget* Gauge(int32_t i) const { return i >= 0 && i < kGauges ? gauges_[i] : nullptr; }
  const VornPolygon* BarPolygon(int32_t bar) const { return bar >= 1 && bar <= kBars ? bars_[bar - 1] : nullptr; }
  // The icon of active-list entry `index` (null when none).
  Sprite* CarIcon(int32_t index) const;
  int32_t CarIconCount() const { return static_cast<int32_t>(carIcons_.size()); }

  void NoteText(const TextDraw& draw) const {
    if (textProbe_) textProbe_(draw);
  }
  void SetTextProbeForTest(TextProbe probe) { textProbe_ = std::move(probe); }
  void ResetForTest();

 private:
  void LoadFonts();
  void CreateBars();
  void LayOutBar(int32_t bar);
  void ReleaseCarIcons();

  std::string fonts_[kFonts];  // empty where a font did not load
  int32_t currentPopup_ = -1;
  int32_t currentBanner_ = -1;
  int32_t selectedGauge_ = -1;
  HudWidget* gauges_[kGauges] = {};
  HudWidget* popups_[kPopups] = {};
  HudWidget* banners_[kBanners] = {};
  std::vector<Sprite*> carIcons_;
  float scaleX_ = 1.0f, scaleY_ = 1.0f;
  float popupDelay_ = kPopupDelay;
  VornPolygon* bars_[kBars] = {};
  TextProbe textProbe_;
};

extern Hud gHud;
