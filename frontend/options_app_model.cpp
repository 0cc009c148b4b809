// The options application's screen model: layers and the draw stack, page
// changes with their history, the frame's update and draw, start, purge and
// shutdown.
#include <algorithm>
#include <string>

#include "audio/sound.h"
#include "common/ascii.h"
#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/font.h"
#include "engine/render.h"
#include "frontend/base_gizmo.h"
#include "frontend/options_app.h"
#include "frontend/options_font.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "frontend/scratch.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/surfaces.h"
#include "presentation/util.h"
#include "shell/config.h"
#include "shell/hwinput.h"

namespace {
constexpr uint32_t kNoStackColour = 0xFF0A0402u;  // RGB (10, 4, 2)
constexpr uint32_t kNoStackTextColour = 0xFFFFFFFFu;
constexpr const char* kSystemEngineFont = "2003Tri14";
constexpr uint32_t kSystemEngineFontFlags = 0x20000;

void DeleteChain(BaseGizmo* g) {
  while (g) {
    BaseGizmo* next = g->nextSibling;
    delete g;
    g = next;
  }
}

BaseGizmo* FindInChain(BaseGizmo* g, const char* name) {
  for (; g; g = g->nextSibling)
    if (AsciiEqualNoCase(g->GetName(), name)) return g;
  return nullptr;
}

// Every top-level gizmo in FindGizmo's order: application, then per layer its
// own and its pages'.
template <class F>
void ForEachTopLevelGizmo(BaseGizmo* app_gizmos, const std::vector<std::unique_ptr<OptionsLayerBase>>& layers, F&& f) {
  for (BaseGizmo* g = app_gizmos; g; g = g->nextSibling) f(g);
  for (const auto& l : layers) {
    for (BaseGizmo* g = l->firstGizmo; g; g = g->nextSibling) f(g);
    for (OptionsPage* p = l->firstPage; p; p = p->nextPage)
      for (BaseGizmo* g = p->firstGizmo; g; g = g->nextSibling) f(g);
  }
}
}  // namespace

// ---- Construction: the system engine font ----

void OptionsApp::LoadSystemEngineFont() {
  // The font comes from OPTIONSDIR's FONT.MAS; the search path and the archive
  // are only borrowed for the load.
  std::string dir = gConfig.optionsDir.CStr();
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  VornEngine::AddSearchPath(dir.c_str());
  VornMasFile* archive = nullptr;
  if (VornEngine::OpenMasArchive(&archive, "FONT.MAS") == 0 && archive) {
    VornFont* font = nullptr;
    if (VornEngine::LoadFont(&font, "2003Tri14.TGA", kSystemEngineFontFlags) == 0 ||
        VornEngine::LoadFont(&font, "2003Tri14.BMP", kSystemEngineFontFlags) == 0)
      systemEngineFont_ = font;
    VornEngine::CloseMasArchive(archive);
  }
  VornEngine::RemoveSearchPath(dir.c_str());
  if (!systemEngineFont_) SW_TRACE(1, "No system engine font \"%s\" in %s FONT.MAS", kSystemEngineFont, dir.c_str());
}

// ---- Layers and the draw stack ----

OptionsLayerBase* OptionsApp::AddLayer(std::unique_ptr<OptionsLayerBase> layer) {
  if (!layer) return nullptr;
  OptionsLayerBase* l = layer.get();
  l->app = this;
  l->visible = 1;
  for (OptionsPage* p = l->firstPage; p; p = p->nextPage) {
    p->app = this;
    ForEachGizmoDepthFirst(p->firstGizmo, [&](BaseGizmo* h) { h->owner = this; });
  }
  ForEachGizmoDepthFirst(l->firstGizmo, [&](BaseGizmo* h) { h->owner = this; });
  layers_.push_back(std::move(layer));
  return l;
}

void OptionsApp::AddAppGizmo(BaseGizmo* gizmo) {
  if (!gizmo) return;
  gizmo->SetPlace(this, nullptr, nullptr);
  BaseGizmo** tail = &appGizmos_;
  while (*tail) tail = &(*tail)->nextSibling;
  *tail = gizmo;
}

OptionsLayerBase* OptionsApp::LayerAt(int32_t i) const {
  return i >= 0 && i < LayerCount() ? layers_[static_cast<size_t>(i)].get() : nullptr;
}

int32_t OptionsApp::StackDepth() const {
  int32_t n = 0;
  for (const OptionsLayerBase* l = bottom_; l; l = l->above) ++n;
  return n;
}

void OptionsApp::PushLayer(OptionsLayerBase* layer) {
  if (!layer) return;
  // Off the stack first: a layer is on it at most once.
  const bool on_stack = layer == bottom_ || layer->below || layer->above;
  if (on_stack) {
    if (layer->below) layer->below->above = layer->above;
    else bottom_ = layer->above;
    if (layer->above) layer->above->below = layer->below;
    else top_ = layer->below;
  }
  layer->above = nullptr;
  layer->below = top_;
  if (top_) top_->above = layer;
  else bottom_ = layer;
  top_ = layer;
}

void OptionsApp::PopLayer() {
  if (!top_ || !top_->below) return;
  OptionsLayerBase* gone = top_;
  top_ = gone->below;
  top_->above = nullptr;
  gone->below = nullptr;
}

// ---- Start, the gizmos' Init, finding ----

int32_t OptionsApp::Start() {
  state = 1;
  return 0;
}

int32_t OptionsApp::InitAllGizmos() {
  int32_t result = 0;
  const auto init = [](BaseGizmo* g) { g->Init(); };
  for (const auto& l : layers_) {
    for (OptionsPage* p = l->firstPage; p; p = p->nextPage) {
      if (!p->firstGizmo) --result;
      ForEachGizmoDepthFirst(p->firstGizmo, init);
    }
    if (!l->firstGizmo) --result;
    ForEachGizmoDepthFirst(l->firstGizmo, init);
  }
  return result;
}

OptionsPage* OptionsApp::FindPage(const char* name) const {
  if (!name) return nullptr;
  OptionsPage* found = nullptr;
  for (const auto& l : layers_)
    for (OptionsPage* p = l->firstPage; p; p = p->nextPage)
      if (AsciiEqualNoCase(p->GetName(), name)) found = p;
  return found;
}

BaseGizmo* OptionsApp::FindGizmo(const char* name) const {
  if (!name) return nullptr;
  if (BaseGizmo* g = FindInChain(appGizmos_, name)) return g;
  for (const auto& l : layers_) {
    if (BaseGizmo* g = FindInChain(l->firstGizmo, name)) return g;
    for (OptionsPage* p = l->firstPage; p; p = p->nextPage)
      if (BaseGizmo* g = FindInChain(p->firstGizmo, name)) return g;
  }
  return nullptr;
}

const char* OptionsApp::GetCurrentPageName() const {
  if (!top_ || !top_->currentPage) return nullptr;
  return top_->currentPage->GetName();
}

// ---- Page changes ----

int32_t OptionsApp::ShowPage(OptionsPage* page, bool history, bool fade) {
  if (top_) {
    if (history) {
      if (historyCount_ == kHistoryPages) {
        std::move(history_ + 1, history_ + kHistoryPages, history_);
        --historyCount_;
      }
      history_[historyCount_++] = top_->currentPage;
    }
    top_->SendPageLeave();
  }
  OptionsLayerBase* holder = nullptr;
  for (const auto& l : layers_)
    if (l->HoldsPage(page)) {
      holder = l.get();
      break;
    }
  if (holder) {
    bool do_fade = fade && !holder->IsModal();
    if (noticeSeconds > 0.0f) {
      do_fade = false;
      noticeSeconds = -1.0f;
    }
    PushLayer(holder);
    holder->currentPage = page;
    if (do_fade) {
      gRender.FadeGammaEffect(2, 0, 0.1f, true);
      gRender.FadeGammaEffect(0, 2, 0.25f, false);
    }
  }
  if (top_) {
    if (focusGizmo && !top_->OwnsGizmo(focusGizmo)) focusGizmo = nullptr;
    top_->pageEnterPending = 1;
  }
  return holder ? 1 : 0;
}

int32_t OptionsApp::GotoPage(const char* name, int32_t fade) {
  if (!name) return 0;
  OptionsPage* page = FindPage(name);
  if (!page) return 0;
  return ShowPage(page, true, fade != 0);
}

int32_t OptionsApp::GoBack() {
  // The newest entry is the page shown before this one (the first page shown enters
  // none), so one entry is enough to go back: a back button on the second page
  // returns to the first.
  if (historyCount_ < 1) return 0;
  OptionsPage* page = history_[--historyCount_];
  history_[historyCount_] = nullptr;
  return ShowPage(page, false, true);
}

int32_t OptionsApp::DropPopups() {
  int32_t dropped = 0;
  while (top_ && top_->IsModal() && top_->below) {
    PopLayer();
    dropped = 1;
  }
  return dropped;
}

void OptionsApp::SendPageEnter() {
  if (top_) top_->SendPageEnter();
}

void OptionsApp::SendPageLeave() {
  if (top_) top_->SendPageLeave();
}

bool OptionsApp::SimulateClick(const char* name) {
  BaseGizmo* g = FindGizmo(name);
  return g && RunClick(g, false);
}

bool OptionsApp::RunClick(BaseGizmo* g, bool move_mouse) {
  // A gizmo whose click simulates its own (or a pair naming each other) would
  // recurse until the stack runs out.
  if (std::find(clicking_.begin(), clicking_.end(), g) != clicking_.end()) {
    SW_TRACE(1, "Simulated click on \"%s\" refused: one is running for it", g->GetName());
    return false;
  }
  if (static_cast<int32_t>(clicking_.size()) >= kMaxClickNesting) {
    SW_TRACE(1, "Simulated click on \"%s\" refused: clicks nest %d deep", g->GetName(), kMaxClickNesting);
    return false;
  }
  clicking_.push_back(g);
  g->OnPress();
  focusGizmo = g;
  if (move_mouse) SetMousePos(g->left, g->top);
  g->OnRelease();
  clicking_.pop_back();
  return true;
}

// ---- The frame ----

int32_t OptionsApp::UpdateGizmos() {
  for (BaseGizmo* g = appGizmos_; g; g = g->nextSibling) g->Update();
  if (!top_) return 0;
  top_->MouseOnTop(mouseX, mouseY);
  top_->RunPendingEnter();
  top_->Update();
  return 0;
}

void OptionsApp::Overlay(const char* step) {
  if (frameProbe) frameProbe(step);
}

void OptionsApp::Present() {
  if (frameProbe) frameProbe("present");
  PresentFrontEndFrame(0);
}

int32_t OptionsApp::Draw(bool present) {
  if (!top_) {
    if (VornBitmap* screen = gVornDevice.ScreenBitmap()) {
      screen->FillRect(0, 0, screen->width, screen->height, kNoStackColour);
      if (systemEngineFont_)
        DrawTextPixels(kSystemEngineFont, "No draw stack available", 0, 0, kNoStackTextColour, 0, 1.0f, 1.0f);
    }
    if (present) Present();
    return -1;
  }
  if (gFrontEndStatus != 0 && gFrontEndStatus != 3 && gFrontEndStatus != 5) return -1;
  // Layers under a full page are hidden: drawing starts at the highest one.
  OptionsLayerBase* first = bottom_;
  for (OptionsLayerBase* l = top_; l; l = l->below) {
    const OptionsPage* p = l->currentPage;
    if (p && p->right - p->left >= 800 && p->bottom - p->top >= 600) {
      first = l;
      break;
    }
  }
  top_->RunPendingEnter();
  for (OptionsLayerBase* l = first; l; l = l->above) l->Draw();
  Overlay("messages");
  DrawMessageLines();
  Overlay("drag");
  DrawDragIcon();
  Overlay("tooltip");
  DrawTooltip();
  DrawFrameRate();
  if (noticeSeconds > 0.0f) {
    // The busy box presents the frame; inside a busy box's own draw nothing is
    // presented, and a box that draws nothing still lets the frame show.
    Overlay("notice");
    if (!DrawBusyBox(noticeText, true) && !busyDrawing_) Present();
    noticeSeconds -= frameTime_s;
  } else if (present) {
    Present();
  }
  return 0;
}

// ---- Resources of the gizmos ----

void OptionsApp::RegisterResourceGizmo(BaseGizmo* gizmo) {
  // Gizmos register at every Init, and moves run Init: once is enough.
  if (!gizmo || std::find(resourceGizmos_.begin(), resourceGizmos_.end(), gizmo) != resourceGizmos_.end()) return;
  resourceGizmos_.push_back(gizmo);
}

void OptionsApp::UnregisterResourceGizmo(const BaseGizmo* gizmo) {
  resourceGizmos_.erase(std::remove(resourceGizmos_.begin(), resourceGizmos_.end(), gizmo), resourceGizmos_.end());
}

void OptionsApp::ReleaseGizmoResources() {
  for (BaseGizmo* g : resourceGizmos_) g->ReleaseResources();
}

void OptionsApp::PurgeTemporarySurfaces() {
  PurgeSurfaces();
  for (const auto& l : layers_) {
    for (BaseGizmo* g = l->firstGizmo; g; g = g->nextSibling) g->ReleaseQuads();
    for (OptionsPage* p = l->firstPage; p; p = p->nextPage) p->ReleaseQuads();
  }
}

// ---- Shutdown ----

void OptionsApp::FreeScreenModel() {
  // History entries and stack links point into the layers: they go first.
  std::fill(history_, history_ + kHistoryPages, nullptr);
  historyCount_ = 0;
  top_ = bottom_ = nullptr;
  focusGizmo = nullptr;
  // No payload or hover outlives its gizmos.
  hovered_ = nullptr;
  EndDrag();
  ClearTooltip();
  loadingScreenPage = nullptr;
  resourceGizmos_.clear();
  layers_.clear();
  DeleteChain(appGizmos_);
  appGizmos_ = nullptr;
}

int32_t OptionsApp::Shutdown() {
  ForEachTopLevelGizmo(appGizmos_, layers_, [](BaseGizmo* g) { g->OnShutdown(); });
  FreeScreenModel();
  surfaces_.clear();
  for (Sound& s : sounds_) delete s.sample;
  sounds_.clear();
  systemFont_ = currentFont_ = nullptr;
  fonts_.clear();
  if (systemEngineFont_) VornEngine::FreeFont(systemEngineFont_);
  systemEngineFont_ = nullptr;
  gHWInput.mouse.cursors.Release();
  for (VornMasFile* archive : masSources_) VornEngine::CloseMasArchive(archive);
  masSources_.clear();
  return 0;
}
