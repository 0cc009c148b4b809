// What the options application draws over the screens each frame: message
// lines, the drag icon, the tooltip and the frame-rate read-out, and the notice
// and busy boxes.
#include "frontend/options_overlays.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/font.h"
#include "engine/render.h"
#include "engine/texture.h"
#include "frontend/base_gizmo.h"
#include "frontend/screen_quad.h"
#include "frontend/surfaces.h"
#include "platform/clock.h"
#include "shell/config.h"
#include "shell/plrfile.h"

namespace {
constexpr const char* kSystemEngineFont = "2003Tri14";
constexpr const char* kNoticeFont = "2003Euro24";
constexpr const char* kNoDropIcon = "NoDropIcon0000.bmp";
constexpr const char* kBusyPicture = "Savingreplay0000.tga";
constexpr uint32_t kMessageBorder = 0xAAFF4444u, kMessagePanel = 0x222222u, kWhite = 0xFFFFFFFFu;
constexpr float kBusyGrow_s = 0.45f;
// The growing busy box: one step each 1/60 s of the project clock, at most this many.
constexpr int64_t kBusyStep_us = 16667;
constexpr int32_t kMaxBusySteps = 32;

// Rounds to the nearest pixel, with halves going away from zero.
int32_t Rounded(double v) { return static_cast<int32_t>(std::lround(v)); }

// Upper limit first, then the lower: a box larger than the screen has its
// limits reversed, and lands at 0.
float Limited(float v, float low, float high) {
  if (v > high) v = high;
  if (v < low) v = low;
  return v;
}
}  // namespace

// ---- Message lines ----

void OptionsApp::AddMessageLine(const char* text) {
  if (!text) return;
  // A text that is still showing is not added again, whatever its case, and its remaining time is
  // not renewed.
  for (const MessageLine& m : messages_)
    if (m.seconds > 0.0f && AsciiEqualNoCase(m.text.c_str(), text)) return;
  for (MessageLine& m : messages_)
    if (!(m.seconds > 0.0f)) {
      m.text = text;
      m.seconds = kMessageTime_s;
      return;
    }
  // All four show: the oldest goes, the others move up.
  for (int32_t i = 0; i + 1 < kMessageLines; ++i) messages_[i] = std::move(messages_[i + 1]);
  messages_[kMessageLines - 1] = {text, kMessageTime_s};
}

std::vector<std::string> OptionsApp::MessageLines() const {
  std::vector<std::string> out;
  for (const MessageLine& m : messages_)
    if (m.seconds > 0.0f) out.push_back(m.text);
  return out;
}

void OptionsApp::DrawMessageLines() {
  int32_t showing = 0;
  for (int32_t i = 0; i < kMessageLines; ++i) {
    MessageLine& m = messages_[i];
    // This is where lines age, so it must run once a frame. Lines with time left are moved down
    // over expired ones, keeping their order, which AddMessageLine relies on when it drops slot 0
    // as the oldest.
    m.seconds -= frameTime_s;
    if (!(m.seconds > 0.0f)) continue;
    if (i != showing) messages_[showing] = std::move(m);
    ++showing;
  }
  // Clears the slots behind the last kept line, including those just moved from, so that
  // AddMessageLine finds them free.
  for (int32_t i = showing; i < kMessageLines; ++i) messages_[i] = {};
  if (showing == 0) return;
  int32_t widths[kMessageLines] = {}, heights[kMessageLines] = {};
  int32_t box_w = 0, box_h = 0;
  for (int32_t i = 0; i < showing; ++i) {
    MeasureText(nullptr, messages_[i].text.c_str(), &widths[i], &heights[i]);
    if (widths[i] > box_w) box_w = widths[i] + 5;
    box_h += heights[i] + 1;
  }
  int32_t x = 2, y = 2;
  // Keeps the box and its 6 units of border on the 800-unit layout. A width of 792 leaves x at 2;
  // 793 gives x = 1, and 1 + 793 + 6 ends at 800.
  if (box_w + 8 > 800) x = 794 - box_w;
  if (box_h + 8 > 600) y = 594 - box_h;
  if (VornBitmap* screen = gVornDevice.ScreenBitmap()) {
    const double sx = screen->width / 800.0, sy = screen->height / 600.0;
    const int32_t px = Rounded(x * sx), py = Rounded(y * sy), pw = Rounded(box_w * sx), ph = Rounded(box_h * sy);
    // The border rectangle is drawn first and the panel over it, inset by half of b on each side.
    // On a screen 1600 pixels wide b is 12, so 6 pixels of border show.
    const int32_t b = Rounded(6.0 * sx);
    screen->FillRect(px, py, pw + b, ph + b, kMessageBorder);
    screen->FillRect(px + b / 2, py + b / 2, pw, ph, kMessagePanel);
  }
  int32_t line_y = y + 3;
  for (int32_t i = 0; i < showing; ++i) {
    DrawText(nullptr, messages_[i].text.c_str(), x + 3, line_y, 0);
    line_y += heights[i];
  }
}

// ---- Drag icon ----

void OptionsApp::DrawDragIcon() {
  if (!(heldTime_s_ > kDragIconDelay_s) || !dragIcon_ || dragName_.empty()) return;
  BaseGizmo* under = HitTestTop(mouseX, mouseY);
  // The held icon shows over a gizmo that accepts the drop; over one that refuses, or over no
  // gizmo, the no-drop icon takes its place.
  SurfaceEntry* icon = under && under->AcceptsDrop(dragName_.c_str()) ? dragIcon_ : FindSurface(kNoDropIcon);
  if (!icon) return;
  VornTexture* texture = icon->GetSurface();
  if (!texture || !texture->bitmap) return;
  const int64_t W = ScreenWidth();
  // Layout units to pixels, multiplied in 64 bits before dividing. On a 1600-pixel screen, a mouse
  // at 300 with an icon 32 wide gives (300 - 32) * 1600 / 800 = 536 for the left edge.
  const auto px = [W](int64_t v) { return static_cast<float>(v * W / 800); };
  DrawTexturedRect(texture->bitmap.get(), px(int64_t{mouseX} - icon->width), px(mouseY), px(icon->width),
                   px(icon->height), icon->uScale, icon->vScale, kWhite, 0x20, nullptr);
}

// ---- Tooltip ----

TooltipBox PlaceTooltip(float widest, float line_height, int32_t lines, float mouse_x, float hover_s,
                        int32_t gizmo_left, int32_t gizmo_top, int32_t gizmo_right, int32_t gizmo_bottom) {
  TooltipBox b;
  // The box grows with the square of the time since the delay, so it starts slowly: halfway
  // through the growing time growth is 0.5 * 0.5 = 0.25. The caller must not pass a hover time
  // below the delay, as squaring would turn the negative fraction into a positive growth.
  const float over = hover_s - OptionsApp::kTooltipDelay_s;
  b.growth = hover_s > OptionsApp::kTooltipDelay_s + OptionsApp::kTooltipGrow_s
                 ? 1.0f
                 : (over / OptionsApp::kTooltipGrow_s) * (over / OptionsApp::kTooltipGrow_s);
  // Half a line height of padding is added to the widest text; DrawTooltip starts the text a
  // quarter line height in, which splits it between both sides.
  b.width = (widest + line_height * 0.5f) * b.growth;
  const float full_height = static_cast<float>(lines) * line_height;
  b.height = full_height * b.growth;
  // The box is centred on the mouse, but the centre is held within the gizmo's left and right
  // edges.
  b.left = Limited(mouse_x, static_cast<float>(gizmo_left) / 800.0f, static_cast<float>(gizmo_right) / 800.0f) -
           b.width * 0.5f;
  b.top = static_cast<float>(gizmo_bottom + 3) / 600.0f;
  // The fit is tested with the full height, not the grown one, so the box does not change sides
  // while growing. A gizmo bottom of 580 and two lines of 0.04 give 583 / 600 + 0.08, more than 1,
  // so the box goes above the gizmo.
  if (b.top + full_height > 1.0f) b.top = static_cast<float>(gizmo_top - 3) / 600.0f - b.height;
  b.left = Limited(b.left, 0.0f, 1.0f - b.width);
  b.top = Limited(b.top, 0.0f, 1.0f - b.height);
  return b;
}

void OptionsApp::ClearTooltip() {
  if (!tooltip_) return;
  Tooltip& t = *tooltip_;
  // The Tooltip object itself stays allocated. With its gizmo null, the next hover measures the
  // texts and loads the sprite again.
  t.sprite.Release();
  t.gizmo = nullptr;
  t.lines = 0;
  t.width = t.lineHeight = t.mouseX = 0.0f;
  t.left = t.top = t.boxWidth = t.boxHeight = 0.0f;
}

void OptionsApp::DrawTooltip() {
  if (gPlayerFile.messageCenterDetail.value == 0 || hoverTime_s_ < kTooltipDelay_s || !hovered_ ||
      !systemEngineFont_) {
    ClearTooltip();
    return;
  }
  if (!tooltip_) tooltip_ = std::make_unique<Tooltip>();
  Tooltip& t = *tooltip_;
  const BaseGizmo* g = hovered_;
  // The system font is shared with other drawing, and its scale is changed below while measuring.
  // The old scale is put back at the end, so a return added in between must restore it too.
  const float old_x = systemEngineFont_->XScale(), old_y = systemEngineFont_->YScale();
  // Texts are measured and the background loaded once per hovered gizmo. The mouse position is
  // also kept from this moment, so the box does not slide along with the pointer.
  if (t.gizmo != g) {
    ClearTooltip();
    t.gizmo = g;
    t.mouseX = static_cast<float>(mouseX) / 800.0f;
    systemEngineFont_->SetScale(g->tooltipFontScaleX, g->tooltipFontScaleY);
    int32_t widest = 0, tallest = 0;
    for (int32_t i = 0; i < 3; ++i) {
      const char* text = g->tooltips[i].CStr();
      if (!text || !*text) continue;
      // Holds the index of the last non-empty text plus one, not the number of texts. With the
      // first and third set, lines is 3 and the empty second one keeps its row.
      t.lines = i + 1;
      int w = 0, h = 0;
      ::MeasureText(kSystemEngineFont, text, g->tooltipFontScaleX, g->tooltipFontScaleY, &w, &h);
      if (w > widest) widest = w;
      if (h > tallest) tallest = h;
    }
    t.width = static_cast<float>(widest) / 800.0f;
    t.lineHeight = static_cast<float>(tallest) / 600.0f;
    const std::string archive = std::string(gConfig.optionsDir.CStr()) + "Options.mas";
    t.sprite.LoadScaled("ToolTip", g->tooltipBgColour, g->tooltipBgMap.CStr(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0,
                        archive.c_str());
  }
  // Placed anew each frame, because the hover time drives the growth and the gizmo's rectangle is
  // read live.
  const TooltipBox b = PlaceTooltip(t.width, t.lineHeight, t.lines, t.mouseX, hoverTime_s_, g->left, g->top,
                                    g->right, g->bottom);
  t.left = b.left, t.top = b.top, t.boxWidth = b.width, t.boxHeight = b.height;
  if (t.sprite.Loaded()) {
    t.sprite.PlaceScaled(b.left, b.top, 0.0f, 0);
    t.sprite.SetSizeScaled(b.width, b.height);
    t.sprite.Draw();
  }
  const float screen_x = static_cast<float>(ScreenWidth()) / 800.0f;
  const float screen_y = static_cast<float>(ScreenHeight()) / 600.0f;
  float line_top = b.top;
  for (int32_t i = 0; i < t.lines; ++i) {
    const char* text = g->tooltips[i].CStr();
    if (text && *text)
      ::DrawText(kSystemEngineFont, text, b.left + t.lineHeight * 0.25f * b.growth, line_top, g->tooltipFontColour,
                 0, screen_x * g->tooltipFontScaleX * b.growth, screen_y * g->tooltipFontScaleY * b.growth);
    line_top += t.lineHeight * b.growth;
  }
  systemEngineFont_->SetScale(old_x, old_y);
}

// ---- Frame-rate read-out ----

void OptionsApp::CountFrameRate() {
  for (int32_t i = 0; i < keyCount_; ++i) {
    if (keys_[i] != 0x1021) continue;
    fpsShown_ = !fpsShown_;
    // Switching off clears the counters, so the next start does not average over an old,
    // half-filled interval.
    if (!fpsShown_) fpsValue_ = fpsFrames_ = 0, fpsSeconds_ = 0.0f;
    // One toggle per frame: a second press of the key in the same frame would otherwise undo the
    // first.
    break;
  }
  if (!fpsShown_) return;
  ++fpsFrames_;
  fpsSeconds_ += frameTime_s;
  if (fpsSeconds_ > 0.5f) {
    // The added 0.5 makes the cast round to nearest: 31 frames in 0.51 s give 60.78 + 0.5, shown
    // as 61. The value is refreshed after more than half a second of frames.
    const double rate = fpsFrames_ / static_cast<double>(fpsSeconds_) + 0.5;
    fpsValue_ = rate < 1e6 ? static_cast<int32_t>(rate) : 1000000;
    fpsFrames_ = 0;
    fpsSeconds_ = 0.0f;
  }
}

void OptionsApp::DrawFrameRate() {
  if (!fpsShown_) return;
  char text[16];
  std::snprintf(text, sizeof text, "%d", fpsValue_);
  int32_t w = 0, h = 0;
  if (!MeasureText(nullptr, text, &w, &h) || w == 0 || h == 0) return;
  // The number's own width and height serve as its position, leaving a margin of one text size
  // from the top-left corner.
  DrawText(nullptr, text, w, h, 0);
}

// ---- Notices ----

void OptionsApp::ShowTimedNotice(const char* text, float seconds) {
  // Null text empties the notice. The length is limited by strnlen, so longer text is cut at
  // kNoticeChars.
  noticeText.assign(text ? text : "", text ? strnlen(text, kNoticeChars) : 0);
  noticeSeconds = seconds;
}

void OptionsApp::ShowBusyNotice(const char* text, bool draw_now) {
  if (busyDrawing_ || !text || !*text) return;
  // The box is drawn from this local copy, so a change to busyNotice while the screens are drawn
  // does not affect it.
  const std::string cut(text, strnlen(text, kNoticeChars));
  busyNotice = cut;
  DrawBusyBox(cut, draw_now);
}

bool OptionsApp::DrawBusyBox(const std::string& text, bool draw_now) {
  if (busyDrawing_ || text.empty()) return false;
  // Drawing the screens below may come back to a busy notice; the flag makes such a nested call
  // return at once instead of recursing.
  busyDrawing_ = true;
  bool presented = false;
  // With draw_now the box goes straight over what is on the screen. Otherwise the screens are
  // drawn first, and the box is left out when that draw does not return 0.
  if (draw_now || Draw(false) == 0) presented = DrawBusyBoxNow(text, draw_now);
  busyDrawing_ = false;
  return presented;
}

bool OptionsApp::DrawBusyBoxNow(const std::string& text, bool draw_now) {
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  if (!screen) return false;
  const int32_t W = screen->width, H = screen->height;
  SurfaceEntry* picture = LoadSurface(kBusyPicture, false, false, true);
  VornMasFile* archive = nullptr;
  if (!picture) {
    const std::string path = std::string(gConfig.optionsDir.CStr()) + "Options.mas";
    // The first try uses what is already available. Only when it fails is Options.mas opened for a
    // second try, and the handle is closed again below.
    if (VornEngine::OpenMasArchive(&archive, path.c_str()) == 0 && archive)
      picture = LoadSurface(kBusyPicture, false, false, true);
  }
  VornTexture* texture = picture ? picture->GetSurface() : nullptr;
  if (archive) VornEngine::CloseMasArchive(archive);
  if (texture && texture->bitmap) {
    DrawTexturedRect(texture->bitmap.get(), static_cast<float>(W / 2 - picture->width / 2),
                     static_cast<float>(H / 2 - picture->height / 2), static_cast<float>(picture->width),
                     static_cast<float>(picture->height), picture->uScale, picture->vScale, kWhite, 16, nullptr);
    const char* font = VornEngine::FindFont(kNoticeFont) ? kNoticeFont
                       : systemEngineFont_                ? kSystemEngineFont
                                                          : nullptr;
    if (font) ::DrawText(font, text.c_str(), 0.52f, 0.5f, kWhite, 8, 1.0f, 1.0f);
    Present();
    if (!draw_now) gRender.FadeGammaEffect(2, 2, 0.1f, true);
    return true;
  }
  // Without the picture a plain box grows to the size of the text, which needs the system font for
  // measuring.
  if (!systemEngineFont_) return false;
  int w = 0, h = 0;
  ::MeasureText(kSystemEngineFont, text.c_str(), 1.0f, 1.0f, &w, &h);
  const int32_t cx = W / 2, cy = H / 2;
  // Each step waits for its 1/60 s on the project clock, so a manual clock moves
  // with it and the box always ends.
  const int64_t start = plat::NowMicros();
  for (int32_t step = 0; step < kMaxBusySteps; ++step) {
    const float t = static_cast<float>(plat::NowMicros() - start) / 1e6f;
    // With exact waits, 27 steps of 16667 us reach 0.450009 s and end the loop here, before the
    // limit of 32 steps.
    if (t > kBusyGrow_s) break;
    const float f = t / kBusyGrow_s < 1.0f ? t / kBusyGrow_s : 1.0f;
    const int32_t bw = static_cast<int32_t>(static_cast<float>(w) * f) + 8;
    const int32_t bh = static_cast<int32_t>(static_cast<float>(h) * f) + 8;
    // The grey runs from 255 at the start to 8 at full size. At f = 0.5 it is 127.5 + 4, cut to
    // 131, and a text 200 wide has a box of 108.
    const uint32_t shade = static_cast<uint32_t>(255.0f * (1.0f - f) + 8.0f * f) & 0xFFu;
    screen->FillRect(cx - bw / 2, cy - bh / 2, bw, bh, 0xFF000000u | shade << 16 | shade << 8 | shade);
    Present();
    // The wait is for a time counted from the start, not from the previous step, so late wake-ups
    // do not add up.
    plat::SleepUntilMicros(start + (step + 1) * kBusyStep_us);
  }
  DrawTextPixels(kSystemEngineFont, text.c_str(), cx - w / 2, cy - h / 2, kWhite, 0, 1.0f, 1.0f);
  return true;
}
