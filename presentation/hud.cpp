/*
 * Sets up the HUD's fonts, bars, widgets and car icons and runs them frame by frame. Init derives
 * the scale from the screen size before anything is loaded, because fonts, bars and widgets are
 * sized with it. Update advances the current pop-up, the banner and the dashboard, then handles
 * the key that switches the HUD on and off. A widget is drawn through HudWidget::Update, bar
 * first, and a pop-up or banner that answers 1 is dropped as current but not deleted. Widgets
 * write through DrawText, which finds its font through gHud.
 */
#include "presentation/hud.h"

#include <cstring>
#include <string>

#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "engine/font.h"
#include "engine/polygon.h"
#include "net/NetComm.h"
#include "presentation/camera_manager.h"
#include "presentation/hud_widgets.h"
#include "presentation/message_display.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

Hud gHud;

namespace {

// The order matters: the font number given to DrawText is a position in this list.
const char* const kFontNames[Hud::kFonts] = {"FTTR32WHT", "FTCH32WH", "FTCH32BLK", "FTingame01"};

// The bars' rectangles in virtual units: x, y, width, height.
constexpr float kBarRects[Hud::kBars][4] = {
    {0, 25, 1280, 175}, {0, 800, 1280, 1600}, {0, 0, 1280, 150}, {870, 150, 410, 220}, {0, 0, 1280, 50}};
constexpr uint32_t kBarColour = 0x80000000u;

constexpr int32_t kKeyF2 = 60;
constexpr int32_t kKeyRightCtrl = 157;

std::string Folder(const OwnedString& s) { return s.CStr() ? s.CStr() : ""; }

// Game modes that get the pop-ups (grand prix, championship, multiplayer, career).
bool PopupMode(int32_t mode) { return mode == 3 || mode == 4 || mode == 5 || mode == 8; }

// The current camera is one the player drives from.
bool DrivingCamera() {
  const Camera* c = gCameraManager.GetCurrent();
  return c && (c->InGroup("Drivable") || c->IsNamed("Swingman"));
}

template <typename T>
void DeleteWidget(T*& w) {
  if (!w) return;
  // Release runs before the delete because the base destructor frees nothing. The null pointer
  // lets CreateWidgets fill the slot again.
  w->Release();
  delete w;
  w = nullptr;
}

}  // namespace

int32_t HudWidget::Update() {
  // The bar goes first so that the widget's text lies on top of it.
  if (DrawsBar()) gHud.DrawBar(barIndex);
  return Draw();
}

void HudWidget::DrawText(const char* text, float x, float y, uint32_t rgb, int32_t alignment, int32_t font,
                         float scale_x, float scale_y) {
  VornFont* f = gHud.GetFont(font);
  // Written as negated comparisons so that NaN is refused too; both scales are divisors further
  // down.
  if (!f || !text || !(scale_x > 0.0f) || !(scale_y > 0.0f)) return;
  // The font object is shared by all callers, so its scale is saved here and put back at the end.
  const float old_x = f->XScale(), old_y = f->YScale();
  f->SetScale(old_x * scale_x, old_y * scale_y);
  f->SetColour(0xFF000000u | rgb);
  // The font scales positions too: dividing by the call's scale leaves the HUD scale.
  float px = x / scale_x, py = y / scale_y;
  int w = 0, h = 0;
  f->GetTextExtent(text, &w, &h, 0);
  // For x = 1180 at scale 0.75, px starts at 1573.3. A measured width of 200 moves it to 1373.3,
  // which the font scales back to 1030, so the text ends at 1180.
  if (alignment == 1) px -= static_cast<float>(w);
  if (alignment == 2 || alignment == 3) px -= static_cast<float>(w) * 0.5f;
  if (alignment == 3) py -= static_cast<float>(h) * 0.5f;
  const Hud::TextDraw draw{text, font, static_cast<int32_t>(px), static_cast<int32_t>(py), 0xFF000000u | rgb,
                           f->XScale(), f->YScale()};
  gHud.NoteText(draw);
  f->DrawText(text, draw.x, draw.y, nullptr, 0);
  f->SetScale(old_x, old_y);
}

void Hud::Init() {
  Release();
  // The factor is 1 / 1280: a screen 1920 pixels wide gives 1.5.
  scaleX_ = static_cast<float>(ScreenWidth()) * 0.00078125f;
  scaleY_ = static_cast<float>(ScreenHeight()) / 1024.0f;
  LoadFonts();
  CreateBars();
  CreateWidgets();
  for (HudWidget* g : gauges_)
    if (g) g->Load();
  for (HudWidget* p : popups_)
    if (p) p->Load();
  // Index -1 has no widget, so this call only makes sure that no pop-up is current.
  ShowPopup(-1, false);
  BuildCarIcons();
}

void Hud::LoadFonts() {
  const std::string archive = Folder(gConfig.optionsDir) + "font.mas";
  VornMasFile* mas = nullptr;
  // A missing archive is not fatal: the fonts are still tried, and the null pointer skips the
  // close at the end.
  if (VornEngine::OpenMasArchive(&mas, archive.c_str()) != 0) mas = nullptr;
  for (int32_t i = 0; i < kFonts; ++i) {
    const std::string file = std::string(kFontNames[i]) + ".BMP";
    VornFont* f = nullptr;
    if (VornEngine::LoadFontEx(file.c_str(), 0, 0, 0xFFFFFFFFu, 0, 0x20800, &f) != 0 || !f) {
      SW_TRACE(1, "HUD font %s did not load", file.c_str());
      // The name stays empty, so GetFont returns null for this position and text in this font is
      // skipped.
      continue;
    }
    f->SetStyle(0, 192);
    f->SetShade(0, 0);
    f->SetScale(scaleX_, scaleY_);
    fonts_[i] = kFontNames[i];
  }
  if (mas) VornEngine::CloseMasArchive(mas);
}

VornFont* Hud::GetFont(int32_t position) const {
  if (position < 0 || position >= kFonts || fonts_[position].empty()) return nullptr;
  // Only names are kept here; the engine holds the font objects and is asked for them at each use.
  return VornEngine::FindFont(fonts_[position].c_str());
}

void Hud::CreateBars() {
  // Bars are numbered from 1 and the arrays from 0, hence the bar - 1 throughout.
  for (int32_t bar = 1; bar <= kBars; ++bar) {
    VornPolygon*& p = bars_[bar - 1];
    if (VornEngine::CreatePolygon(&p, 2, nullptr, 0, 0xC40) != 0) {
      p = nullptr;
      continue;
    }
    LayOutBar(bar);
  }
}

void Hud::LayOutBar(int32_t bar) {
  VornPolygon* p = bars_[bar - 1];
  if (!p) return;
  const float* r = kBarRects[bar - 1];
  // Both corners are scaled from virtual units: bar 4 spans x 870 to 1280, which at a scale of 1.5
  // becomes 1305 to 1920.
  const float x0 = r[0] * scaleX_, y0 = r[1] * scaleY_, x1 = (r[0] + r[2]) * scaleX_, y1 = (r[1] + r[3]) * scaleY_;
  p->SetVertex(0, x0, y0, 0.0f, 0, 0, kBarColour);
  p->SetVertex(1, x0, y1, 0.0f, 0, 1, kBarColour);
  p->SetVertex(2, x1, y1, 0.0f, 1, 1, kBarColour);
  p->SetVertex(3, x1, y0, 0.0f, 1, 0, kBarColour);
}

void Hud::DrawBar(int32_t bar) {
  if (bar < 1 || bar > kBars || !bars_[bar - 1]) return;
  // Bar 5 gets its vertices set again at each draw, while the others keep those from CreateBars.
  if (bar == 5) LayOutBar(bar);
  bars_[bar - 1]->Draw(nullptr);
}

// Fills only empty slots, so a repeated call keeps existing widgets. Some slots stay null
// depending on the game mode, which is why callers go through Popup, Banner and Gauge and test the
// result.
void Hud::CreateWidgets() {
  const int32_t mode = gPlayerFile.GetSettingsType();
  if (PopupMode(mode)) {
    if (!popups_[0]) popups_[0] = new GridCardWidget;
    if (!popups_[1]) popups_[1] = new EventTitleWidget;
    if (!popups_[2]) popups_[2] = new PitStopTimerWidget;
    if (!popups_[4]) popups_[4] = new StandingsTickerWidget;
  }
  if (!banners_[0]) banners_[0] = new ReplayBannerWidget;
  if (!banners_[1]) banners_[1] = new DemoBannerWidget;
  if ((mode >= 1 && mode <= 5) || mode == 8) {
    if (!gauges_[0]) gauges_[0] = new DashboardGaugeWidget;
  }
}

void Hud::ReleaseCarIcons() {
  for (Sprite*& s : carIcons_) {
    if (s) s->Release();
    delete s;
  }
  carIcons_.clear();
}

void Hud::BuildCarIcons() {
  ReleaseCarIcons();
  const std::string archive = Folder(gConfig.seasonDir) + "ingame.mas";
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i) {
    const VehicleSlot* car = gDynMan.activeList[i];
    const char* file = car ? car->GetVehicleFileName() : "";
    if (!file || !*file) continue;
    std::string icon = file;
    // Cuts at the last dot only: "car12.veh" becomes "car12icon.tga", and a name without a dot is
    // kept whole.
    if (const size_t dot = icon.rfind('.'); dot != std::string::npos) icon.resize(dot);
    icon += "icon.tga";
    Sprite* s = new Sprite;
    s->Load(0xFFFFFFFFu, icon.c_str(), 0, 0, 0, 40, 40, 0, archive.c_str());
    carIcons_.push_back(s);
  }
}

Sprite* Hud::CarIcon(int32_t index) const {
  return index >= 0 && index < CarIconCount() ? carIcons_[static_cast<size_t>(index)] : nullptr;
}

void Hud::Release() {
  ReleaseCarIcons();
  for (std::string& name : fonts_) {
    // Fonts are freed under the file name they were loaded with, so the extension left out of
    // fonts_ is added back.
    if (!name.empty()) VornEngine::FreeFontByName((name + ".BMP").c_str());
    name.clear();
  }
  for (VornPolygon*& p : bars_) {
    if (p) VornEngine::FreePolygon(p);
    p = nullptr;
  }
  for (HudWidget*& w : popups_) DeleteWidget(w);
  for (HudWidget*& w : banners_) DeleteWidget(w);
  for (HudWidget*& w : gauges_) DeleteWidget(w);
  // The selections are cleared along with the widgets, so that no index refers to a deleted one.
  currentPopup_ = currentBanner_ = selectedGauge_ = -1;
}

void Hud::ResetPopups() {
  for (HudWidget* p : popups_)
    if (p) p->Show();
  currentPopup_ = -1;
}

int32_t Hud::PopupPriority(int32_t index) {
  switch (index) {
    case 0: return 100;
    case 1: case 4: return 49;
    case 2: return 50;
    default: return 0;
  }
}

int32_t Hud::ShowPopup(int32_t index, bool immediate) {
  race::NoteStep("Hud::ShowPopup", index);
  HudWidget* w = gNetComm.IsDedicatedServer() ? nullptr : Popup(index);
  // A pop-up must beat the current priority, not equal it: during the pit-stop timer (50) the
  // event title (49) is refused while the grid card (100) takes over. Asking for the current one
  // again restarts it.
  const bool free = currentPopup_ == -1 || PopupPriority(currentPopup_) < PopupPriority(index) || index == currentPopup_;
  if (w && gPlayerFile.broadcastOverlay.value != 0 && !gAutoLaunch.IsRunningLocalSession() && free) {
    popupDelay_ = immediate ? 0.0f : kPopupDelay;
    currentPopup_ = index;
    w->Show();
    return 0;
  }
  // Clearing works in any state, even with the overlay setting off. A refused pop-up leaves the
  // current one alone.
  if (index == -1) currentPopup_ = -1;
  return 1;
}

void Hud::StepPopup() {
  race::NoteStep("Hud::StepPopup");
  HudWidget* w = Popup(currentPopup_);
  // With no pop-up current the lookup gives null and the step does nothing.
  if (w && w->Step() == 1) currentPopup_ = -1;
}

void Hud::ClearPopup() {
  race::NoteStep("Hud::ClearPopup");
  ShowPopup(-1, false);
}

void Hud::SetBanner(int32_t index) {
  race::NoteStep("Hud::SetBanner", index);
  if (index == -1 || Banner(index)) currentBanner_ = index;
}

void Hud::SetGaugesVisible(bool on) {
  if (on) {
    SelectGauge(gPlayerFile.GetSettingsType() == 6 ? 1 : 0);
  } else {
    selectedGauge_ = -1;
  }
}

void Hud::SelectGauge(int32_t index) {
  // Choosing none is possible at any time, but a gauge needs both an existing widget and the HUD
  // setting switched on.
  if (index == -1 || (Gauge(index) && gPlayerFile.hud.value != 0)) selectedGauge_ = index;
}

void Hud::Update() {
  race::NoteStep("Hud::Update");
  // Icons are rebuilt when the number of active cars no longer matches the number of icons.
  if (gDynMan.ActiveCountBounded() != CarIconCount()) BuildCarIcons();
  if (currentPopup_ != -1) {
    HudWidget* w = Popup(currentPopup_);
    if (!w) {
      currentPopup_ = -1;
    } else if (popupDelay_ > 0.0f) {
      // The delay uses up whole frames: the one that takes it to zero still draws nothing, and the
      // pop-up first appears on the next.
      popupDelay_ -= HudClockStep();
    } else if (w->Update() == 1) {
      currentPopup_ = -1;
      popupDelay_ = kPopupDelay;
    }
  }
  if (HudWidget* b = Banner(currentBanner_); b && b->Update() == 1) currentBanner_ = -1;
  // The dashboard gives way to the cinema bars: it is drawn only once they are fully gone and a
  // driving camera is current.
  if (HudWidget* g = Gauge(0); g && gPlayerFile.hud.value != 0 && gLetterbox.Amount() <= 0.0f && DrivingCamera())
    g->Update();
  // With either Ctrl key held the key events are left unread here, so Ctrl+F2 does not toggle the
  // HUD.
  if (!gHWInput.KeyboardInUse() || gHWInput.KeyHeld(HWInput::kKeyLeftCtrl) || gHWInput.KeyHeld(kKeyRightCtrl)) return;
  for (uint16_t entry : gHWInput.KeyEvents()) {
    if (entry != kKeyF2) continue;
    IntSetting& hud = gPlayerFile.hud;
    hud.SetClamped(hud.value ? 0 : 1);
    char text[64];
    gTextDictionary.Lookup("HUD ", text, sizeof text);
    gMessageDisplay.RemoveLine(text, true);
    if (hud.value) {
      // Has to follow the change of the setting, since SelectGauge refuses a gauge while the
      // setting is 0.
      SetGaugesVisible(true);
      gTextDictionary.Lookup("HUD On", text, sizeof text);
    } else {
      SelectGauge(-1);
      gTextDictionary.Lookup("HUD Off", text, sizeof text);
    }
    gMessageDisplay.PostMessageLine(text, 3, MessageDisplay::kColourByLevel, false);
  }
}

void Hud::ResetForTest() {
  Release();
  // A scale of 1 makes virtual units equal pixels. Release leaves the scales, delay and probe as
  // they were, so they are reset here.
  scaleX_ = scaleY_ = 1.0f;
  popupDelay_ = kPopupDelay;
  textProbe_ = nullptr;
}
