/*
 * Gives the nodes of the gizmo tree their common behaviour: reading configuration lines, owning
 * children, actions and quads, and drawing the frame that state selects from the attribute set.
 * ReadKey fills the fields, and FinishRead then builds quads from the attribute set those lines
 * chose. Draw advances the animation, walks to the current sub-frame and paints it through
 * DrawSurfaceRegion, which creates and binds quads on demand. Surfaces, sounds, frame time and
 * page changes come from owner, which may be null. Flags, moves and placement are passed down the
 * tree along the sibling links.
 */
#include "frontend/base_gizmo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/ascii.h"
#include "common/config_line.h"
#include "common/trace.h"
#include "engine/device.h"
#include "frontend/attribute_set.h"
#include "frontend/gizmo_action.h"
#include "frontend/options_app.h"
#include "frontend/screen_quad.h"
#include "frontend/surfaces.h"

namespace {

// Empties the caller's head before deleting, so the member never points at a freed action. The
// next link is read before its action is deleted.
void FreeChain(GizmoAction*& head) {
  GizmoAction* a = head;
  head = nullptr;
  while (a) {
    GizmoAction* next = a->next;
    delete a;
    a = next;
  }
}

// The chain takes ownership, since the destructor deletes it. An action must not already sit in a
// chain: its next link is reset here, which would cut off whatever followed it.
void Append(GizmoAction*& head, GizmoAction* action) {
  if (!action) return;
  action->next = nullptr;
  GizmoAction** tail = &head;
  while (*tail) tail = &(*tail)->next;
  *tail = action;
}

// The next link is read after Execute returns, so an action must still exist at that point.
int32_t RunChain(const GizmoAction* head, BaseGizmo* source) {
  for (const GizmoAction* a = head; a; a = a->next) a->Execute(source);
  return 0;
}

int16_t PointNumber(float v) { return static_cast<int16_t>(LayoutNumber(v)); }

// The colour numbers packed as read: a << 24 | r << 16 | g << 8 | b.
uint32_t PackArgb(int32_t a, int32_t r, int32_t g, int32_t b) {
  // The casts come before the shifts so that an alpha of 255 can reach the top byte without signed
  // overflow: 255, 16, 32, 48 packs to 0xFF102030.
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

}  // namespace

// Limits a number from a text line to the 16-bit range and drops the fraction: 12.9 gives 12 and
// 40000 gives 32767. NaN is caught first because clamp would pass it through to an undefined
// integer conversion.
int32_t LayoutNumber(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -32768.0f, 32767.0f));
}

BaseGizmo::BaseGizmo() = default;

// Deletes the action chains and the child gizmos, so neither may be deleted elsewhere while still
// linked. The attribute set and owner are only referenced and stay.
BaseGizmo::~BaseGizmo() {
  FreeChain(clickActions);
  FreeChain(releaseActions);
  FreeChain(focusActions);
  FreeChain(lostFocusActions);
  // Iterative over the siblings: a long chain must not deepen the stack.
  BaseGizmo* child = firstChild;
  firstChild = nullptr;
  while (child) {
    BaseGizmo* next = child->nextSibling;
    delete child;
    child = next;
  }
  friendNames.clear();
  for (OwnedString& s : captions) s.Clear();
  for (OwnedString& s : tooltips) s.Clear();
  offsetPoints.clear();
  quads.clear();
  valueStrings.clear();
}

// The first two offset points act as the corners of a second rectangle relative to left and top:
// with left 100 and a first point at x 12 the result is 112. A missing point gives -1, so right
// and bottom need two points.
int32_t BaseGizmo::GetLeft() const { return offsetPoints.size() > 0 ? left + offsetPoints[0].x : -1; }
int32_t BaseGizmo::GetTop() const { return offsetPoints.size() > 0 ? top + offsetPoints[0].y : -1; }
int32_t BaseGizmo::GetRight() const { return offsetPoints.size() > 1 ? left + offsetPoints[1].x : -1; }
int32_t BaseGizmo::GetBottom() const { return offsetPoints.size() > 1 ? top + offsetPoints[1].y : -1; }

bool BaseGizmo::HitTest(int32_t x, int32_t y) const { return visible && OptionsObject::HitTest(x, y); }

bool BaseGizmo::ReadCustomData(Options_OSC_Reader*) { return false; }
bool BaseGizmo::WriteCustomData(std::FILE*, int32_t) { return false; }

// Overwrites the flag of the whole subtree: enabling a parent also enables a child that had been
// disabled by itself.
void BaseGizmo::SetDisabled(uint8_t flag) {
  disabled = flag;
  for (BaseGizmo* c = firstChild; c; c = c->nextSibling) c->SetDisabled(flag);
}

void BaseGizmo::SetVisible(uint8_t flag) {
  visible = flag;
  for (BaseGizmo* c = firstChild; c; c = c->nextSibling) c->SetVisible(flag);
}

// Setting the current state again must not restart the clock, or a caller repeating it would hold
// the animation still. A real change keeps subFrame, which Draw has to allow for.
void BaseGizmo::SetState(int32_t n) {
  if (n == state) return;
  state = n;
  animationClock_s = 0.0f;
}

bool BaseGizmo::OnKeys(const int32_t*, int32_t) { return false; }
bool BaseGizmo::AcceptsDrop(const char*) { return false; }
bool BaseGizmo::OnDrop(const char*, void*, int32_t) { return false; }

void BaseGizmo::GetColours(uint32_t& c0, uint32_t& c1, uint32_t& c2, uint32_t& c3) {
  c0 = c1 = c2 = c3 = 0x00FFFFFFu;
}

// ---- Keys ----

bool BaseGizmo::ReadKey(ConfigLine& line, GizmoKeyState& block) {
  char text[ConfigLine::kLineChars];
  float f[4] = {};
  int32_t n[4] = {};
  // A recognised key with bad values is traced and still reported as handled; false is kept for
  // keys this class does not know.
  const auto unreadable = [&](const char* key) {
    SW_TRACE(1, "Gizmo %s: unreadable %s line \"%s\"\n", GetName(), key, line.line);
    return true;
  };
  if (line.ReadString("NAME", text)) {
    SetName(text);
    return true;
  }
  if (line.MatchKey("POS-W-H")) {
    if (!line.ReadFloats("POS-W-H", &f[0], &f[1], &f[2], &f[3])) return unreadable("POS-W-H");
    const int32_t x = LayoutNumber(f[0]), y = LayoutNumber(f[1]);
    // SetRect takes top, bottom, left, right: a line of 10 20 200 50 becomes 20, 70, 10, 210. Each
    // part is already limited to 16 bits, so the sums cannot overflow.
    SetRect(y, y + LayoutNumber(f[3]), x, x + LayoutNumber(f[2]));
    // A later ATTRIBUTESET line then keeps this size instead of taking the set's own, so the order
    // of lines matters.
    block.sizeGiven = true;
    return true;
  }
  if (line.MatchKey("POSITION")) {
    if (!line.ReadFloats("POSITION", &f[0], &f[1])) return unreadable("POSITION");
    MoveTo(LayoutNumber(f[0]), LayoutNumber(f[1]));
    return true;
  }
  if (line.MatchKey("WIDTH_HEIGHT")) {
    if (!line.ReadFloats("WIDTH_HEIGHT", &f[0], &f[1])) return unreadable("WIDTH_HEIGHT");
    SetSize(LayoutNumber(f[0]), LayoutNumber(f[1]));
    block.sizeGiven = true;
    return true;
  }
  if (line.MatchKey("POS2-OFFSET")) {
    if (!line.ReadFloats("POS2-OFFSET", &f[0], &f[1], &f[2], &f[3])) return unreadable("POS2-OFFSET");
    // Appended as a pair, so they serve as points 0 and 1 only if no offset was stored before
    // them.
    offsetPoints.push_back({PointNumber(f[0]), PointNumber(f[1])});
    offsetPoints.push_back({PointNumber(f[2]), PointNumber(f[3])});
    block.secondRectGiven = true;
    return true;
  }
  if (line.MatchKey("OFFSET")) {
    if (!line.ReadFloats("OFFSET", &f[0], &f[1])) return unreadable("OFFSET");
    offsetPoints.push_back({PointNumber(f[0]), PointNumber(f[1])});
    return true;
  }
  static const char* const kCaptions[] = {"CAPTION1", "CAPTION2", "CAPTION3"};
  static const char* const kTooltips[] = {"TOOLTIP", "TOOLTIP2", "TOOLTIP3"};
  for (int i = 0; i < 3; ++i) {
    if (line.ReadString(kCaptions[i], text)) {
      captions[i].Assign(text);
      return true;
    }
    if (line.ReadString(kTooltips[i], text)) {
      tooltips[i].Assign(text);
      return true;
    }
  }
  // The character after TOOLTIP, key[7], selects the field: B for the background colour, otherwise
  // the font colour.
  for (const char* key : {"TOOLTIPBGCOLORARGB", "TOOLTIPFONTCOLORARGB"}) {
    if (!line.MatchKey(key)) continue;
    if (!line.ReadInts(key, &n[0], &n[1], &n[2], &n[3])) return unreadable(key);
    (key[7] == 'B' ? tooltipBgColour : tooltipFontColour) = PackArgb(n[0], n[1], n[2], n[3]);
    return true;
  }
  if (line.ReadString("TOOLTIPBGMAP", text)) {
    tooltipBgMap.Assign(AsciiEqualNoCase(text, "none") ? "" : text);
    return true;
  }
  if (line.MatchKey("TOOLTIPTEXTJUSTIFICATION")) {
    if (!line.ReadInts("TOOLTIPTEXTJUSTIFICATION", &n[0])) return unreadable("TOOLTIPTEXTJUSTIFICATION");
    tooltipJustification = n[0];
    return true;
  }
  if (line.ReadString("TOOLTIPFONT", text)) {
    tooltipFont.Assign(text);
    return true;
  }
  if (line.MatchKey("TOOLTIPFONTSCALE")) {
    if (!line.ReadFloats("TOOLTIPFONTSCALE", &f[0], &f[1])) return unreadable("TOOLTIPFONTSCALE");
    tooltipFontScaleX = f[0];
    tooltipFontScaleY = f[1];
    return true;
  }
  if (line.ReadString("ATTRIBUTESET", text)) {
    AttributeSet* set = owner ? owner->FindAttributeSet(text) : nullptr;
    // An unknown name leaves the previous attribute set in place, and the line still counts as
    // handled.
    if (!set) {
      SW_TRACE(1, "Gizmo %s: no attribute set \"%s\"\n", GetName(), text);
      return true;
    }
    attributeSet = set;
    ApplyAttributeSet(!block.sizeGiven, !block.secondRectGiven);
    return true;
  }
  if (line.ReadString("FRIENDGIZMO", text)) {
    AddFriendGizmo(text);
    return true;
  }
  return false;
}

void BaseGizmo::ApplyAttributeSet(bool use_size, bool use_second_rect) {
  if (!attributeSet) return;
  // Both sides must be positive; a set with only a width or a height leaves the gizmo's size
  // alone.
  if (use_size && attributeSet->Width() > 0 && attributeSet->Height() > 0)
    SetSize(attributeSet->Width(), attributeSet->Height());
  // Four zero offsets count as none given, so they do not replace the present second rectangle.
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (use_second_rect && attributeSet->GetSecondaryOffsets(&x0, &y0, &x1, &y1) && (x0 || y0 || x1 || y1))
    SetSecondRectOffsets(x0, y0, x1, y1);
}

// The quads are built before OnLoaded runs, so an override can already use them.
void BaseGizmo::FinishRead() {
  BuildQuads();
  OnLoaded();
}

// ---- Children ----

int32_t BaseGizmo::AddChild(BaseGizmo* child, bool at_front) {
  // Takes ownership of the child and returns the new count. A null child or the gizmo itself is
  // refused with the count unchanged. The child must not be in another list, because its sibling
  // link is overwritten.
  if (!child || child == this) return childCount;
  // Hands down owner, layer and page to the child's subtree too, so a branch can be assembled
  // before it is attached.
  child->SetPlace(owner, layer, page);
  if (at_front) {
    child->nextSibling = firstChild;
    firstChild = child;
  } else {
    child->nextSibling = nullptr;
    BaseGizmo** tail = &firstChild;
    while (*tail) tail = &(*tail)->nextSibling;
    *tail = child;
  }
  return ++childCount;
}

BaseGizmo* BaseGizmo::GetChild(int32_t i) const {
  if (i < 0) return nullptr;
  BaseGizmo* c = firstChild;
  for (; c && i > 0; --i) c = c->nextSibling;
  return c;
}

// Unlinks a direct child without deleting it, which passes ownership to the caller. Walking by
// link address lets the first child be removed like the others; null means it was not found.
BaseGizmo* BaseGizmo::RemoveChild(BaseGizmo* child) {
  if (!child) return nullptr;
  for (BaseGizmo** link = &firstChild; *link; link = &(*link)->nextSibling) {
    if (*link != child) continue;
    *link = child->nextSibling;
    child->nextSibling = nullptr;
    --childCount;
    return child;
  }
  return nullptr;
}

int32_t BaseGizmo::GotoPage(const char* page_name) { return owner ? owner->GotoPage(page_name, 1) : -1; }

// ---- Actions ----

void BaseGizmo::AddClickAction(GizmoAction* action) { Append(clickActions, action); }
void BaseGizmo::AddReleaseAction(GizmoAction* action) { Append(releaseActions, action); }
void BaseGizmo::AddFocusAction(GizmoAction* action) { Append(focusActions, action); }
void BaseGizmo::AddLostFocusAction(GizmoAction* action) { Append(lostFocusActions, action); }
int32_t BaseGizmo::RunClickActions() { return RunChain(clickActions, this); }
int32_t BaseGizmo::RunReleaseActions() { return RunChain(releaseActions, this); }

// ---- Names, values, points ----

void BaseGizmo::AddFriendGizmo(const char* friend_name) { friendNames.emplace_back(friend_name ? friend_name : ""); }

const char* BaseGizmo::GetFriendGizmoName(int32_t i) const {
  return i >= 0 && i < FriendGizmoCount() ? friendNames[static_cast<size_t>(i)].c_str() : nullptr;
}

// An index of 0 or less appends, so entry 0 cannot be replaced this way. With three strings, index
// 2 replaces the last and index 3 returns -1.
int32_t BaseGizmo::AddValueString(const char* text, int32_t index) {
  const char* t = text ? text : "";
  if (index <= 0) {
    valueStrings.emplace_back(t);
    return ValueStringCount();
  }
  if (index >= ValueStringCount()) return -1;
  valueStrings[static_cast<size_t>(index)] = t;
  return ValueStringCount();
}

const char* BaseGizmo::GetValueString(int32_t i) const {
  return i >= 0 && i < ValueStringCount() ? valueStrings[static_cast<size_t>(i)].c_str() : "";
}

// The gizmo's own points come first, and the attribute set is asked with the same index, not one
// counted from its start: with two own points, index 2 reads the set's point 2. On failure x and y
// are left untouched.
bool BaseGizmo::GetPointXY(int32_t i, int32_t* x, int32_t* y) const {
  if (i < 0) return false;
  int16_t px = 0, py = 0;
  if (i < static_cast<int32_t>(offsetPoints.size())) {
    px = offsetPoints[static_cast<size_t>(i)].x;
    py = offsetPoints[static_cast<size_t>(i)].y;
  } else if (!attributeSet || !attributeSet->offsets.Get(i, &px, &py)) {
    return false;
  }
  if (x) *x = ClampedSum(left, px);
  if (y) *y = ClampedSum(top, py);
  return true;
}

// Since -1 can also be a real coordinate, a caller that must tell the two apart needs GetPointXY.
int32_t BaseGizmo::GetPointX(int32_t i) const {
  int32_t x = -1;
  return GetPointXY(i, &x, nullptr) ? x : -1;
}

int32_t BaseGizmo::GetPointY(int32_t i) const {
  int32_t y = -1;
  return GetPointXY(i, nullptr, &y) ? y : -1;
}

AttributeFrame* BaseGizmo::GetAttributeFrame(int32_t i) const {
  return attributeSet ? attributeSet->Frame(i) : nullptr;
}

// The index is not checked here, so it must be 0 to 4, as in the fixed numbers passed by the
// getters below.
const char* BaseGizmo::SoundName(int32_t i) const { return attributeSet ? attributeSet->sounds[i].CStr() : nullptr; }
const char* BaseGizmo::FontName(int32_t i) const { return attributeSet ? attributeSet->fonts[i].CStr() : nullptr; }
const char* BaseGizmo::GetClickSoundName() const { return SoundName(0); }
const char* BaseGizmo::GetReleaseSoundName() const { return SoundName(1); }
const char* BaseGizmo::GetFocusSoundName() const { return SoundName(2); }
const char* BaseGizmo::GetDragSoundName() const { return SoundName(4); }
const char* BaseGizmo::GetFont1Name() const { return FontName(0); }
const char* BaseGizmo::GetFont2Name() const { return FontName(1); }
const char* BaseGizmo::GetFont3Name() const { return FontName(2); }
const char* BaseGizmo::GetFont4Name() const { return FontName(3); }

// ---- Quads ----

void BaseGizmo::BuildQuads() {
  // Without an attribute set the existing quads are kept. Otherwise they are rebuilt, which ends
  // the life of pointers returned earlier by AddQuad, FindQuad or GetQuad. Sub-frames are not
  // visited; their quads appear when first drawn.
  if (!attributeSet) return;
  quads.clear();
  for (int32_t i = 0; i < attributeSet->FrameCount(); ++i) {
    const AttributeFrame* f = attributeSet->Frame(i);
    if (f && f->surface) AddQuad(f->surface, true);
  }
}

// The returned pointer belongs to the gizmo. It survives further additions, because the vector
// moves only the owning pointers and not the quads.
ScreenQuad* BaseGizmo::AddQuad(SurfaceEntry* surface, bool alpha) {
  if (!surface) return nullptr;
  auto q = std::make_unique<ScreenQuad>();
  q->Create(alpha);
  q->SetSurfaceName(surface->Name());
  q->SetPosition(static_cast<float>(left), static_cast<float>(top));
  q->SetSize(static_cast<float>(surface->width), static_cast<float>(surface->height));
  quads.push_back(std::move(q));
  return quads.back().get();
}

// No surface name is set here, unlike in AddQuad.
ScreenQuad* BaseGizmo::AddSizedQuad(int32_t width, int32_t height, bool alpha) {
  auto q = std::make_unique<ScreenQuad>();
  q->Create(alpha);
  q->SetPosition(static_cast<float>(left), static_cast<float>(top));
  q->SetSize(static_cast<float>(width), static_cast<float>(height));
  quads.push_back(std::move(q));
  return quads.back().get();
}

ScreenQuad* BaseGizmo::FindQuad(const char* surface_name) const {
  if (!surface_name) return nullptr;
  for (const auto& q : quads)
    if (q && AsciiEqualNoCase(q->SurfaceName(), surface_name)) return q.get();
  return nullptr;
}

ScreenQuad* BaseGizmo::GetQuad(int32_t i) const {
  return i >= 0 && i < GetQuadCount() ? quads[static_cast<size_t>(i)].get() : nullptr;
}

void BaseGizmo::ReleaseQuads() {
  for (auto& q : quads)
    if (q) q->ReleaseTexture();
}

// Gives back one surface per named quad, then the textures. The quad objects stay in the list.
void BaseGizmo::ReleaseQuadSurfaces() {
  if (owner)
    for (auto& q : quads)
      if (q && *q->SurfaceName()) owner->ReleaseSurface(q->SurfaceName());
  ReleaseQuads();
}

namespace {

// Places the bound quad at the layout rectangle, touching it only on a change.
void Place(ScreenQuad* q, int32_t x, int32_t y, int32_t w, int32_t h) {
  int32_t qx = 0, qy = 0, qw = 0, qh = 0;
  q->GetPosition(&qx, &qy);
  q->GetSize(&qw, &qh);
  if (qx != x || qy != y) q->SetPosition(static_cast<float>(x), static_cast<float>(y));
  if (qw != w || qh != h) q->SetSize(static_cast<float>(w), static_cast<float>(h));
}

}  // namespace

bool BaseGizmo::DrawSurfaceRegion(SurfaceEntry* surface, int32_t source_x, int32_t source_y, VornBitmap* target,
                                  int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!owner || !surface || width <= 0 || height <= 0 || surface->width <= 0 || surface->height <= 0) return false;
  // Quads are found by surface name, so frames cut from one picture share a quad; that is why the
  // source rectangle is set again on each call.
  ScreenQuad* q = FindQuad(surface->Name());
  if (!q) q = AddQuad(surface, true);
  if (!q) return false;
  if (!q->BoundTexture() && !q->Bind(*owner)) return false;
  // Texture coordinates of the region: the surface's share of its texture per pixel.
  const float su = surface->uScale / static_cast<float>(surface->width);
  const float sv = surface->vScale / static_cast<float>(surface->height);
  // If uScale is 0.78125 on a surface 200 pixels wide, su is 1/256 and a source_x of 64 starts at
  // 0.25. The 64-bit sums keep position plus size from overflowing.
  q->SetSourceRect(static_cast<float>(source_x) * su, static_cast<float>(source_y) * sv,
                   static_cast<float>(int64_t{source_x} + width) * su,
                   static_cast<float>(int64_t{source_y} + height) * sv);
  Place(q, x, y, width, height);
  return q->Draw(*owner, target);
}

bool BaseGizmo::DrawQuadAt(int32_t i, int32_t top_, int32_t bottom_, int32_t left_, int32_t right_) {
  ScreenQuad* q = GetQuad(i);
  if (!q || !owner) return false;
  if (!q->BoundTexture() && !q->Bind(*owner)) return false;
  // Turns edges into a size: left 10 and right 210 give a width of 200. Widening before the
  // negation keeps even the lowest 32-bit value from overflowing.
  Place(q, left_, top_, ClampedSum(right_, -int64_t{left_}), ClampedSum(bottom_, -int64_t{top_}));
  return q->Draw(*owner);
}

// ---- Drawing and the frame animation ----

int32_t BaseGizmo::Draw() {
  // Runs before the visibility test, so a hidden gizmo's animation and focus sound countdown go
  // on.
  StepAnimation();
  if (!visible) return 0;
  const AttributeFrame* f = GetAttributeFrame(state);
  // A sub-frame kept from a longer chain shows nothing rather than reading past this one.
  for (int32_t i = 0; f && i < subFrame; ++i) f = f->nextSub;
  if (f && f->surface) {
    // Cuts the frame to the picture, so a frame 64 wide on a surface 48 wide is drawn 48 wide, not
    // stretched. Nothing is drawn when no area remains.
    const int32_t l = std::max(f->left, 0), t = std::max(f->top, 0);
    const int32_t r = std::min(f->right, f->surface->width), b = std::min(f->bottom, f->surface->height);
    if (r > l && b > t) DrawSurfaceRegion(f->surface, l, t, nullptr, left, top, r - l, b - t);
  }
  // These start inside out, with top beyond bottom and left beyond right, which is the empty value
  // for an extent gathered by minimum and maximum.
  int32_t pt = 600, pb = 0, pl = 800, pr = 0;
  Paint(pt, pb, pl, pr);
  return 0;
}

// Moves at most one sub-frame per call and drops the excess time: with 0.1 seconds per step and
// calls 0.04 apart, the third call steps and the clock returns to 0, not 0.02.
void BaseGizmo::StepAnimation() {
  const AttributeFrame* f = GetAttributeFrame(state);
  if (!f) return;
  if (f->subFrameCount <= 0 || !f->nextSub) {
    subFrame = 0;
    return;
  }
  animationClock_s += owner ? owner->GetFrameTime() : 0.0f;
  if (!(animationClock_s > f->secondsPerStep)) return;
  // Counts animation steps, not calls: a countdown of 3 plays the focus sound on the third step. A
  // frame without sub-frames has already returned above, so its countdown stands still.
  if (focusSoundCountdown > 0 && --focusSoundCountdown < 1) {
    const char* sound = GetFocusSoundName();
    if (owner && sound && *sound) owner->PlaySound(owner->FindSound(sound));
  }
  animationClock_s = 0.0f;
  // At least 1 because of the early return above, so the remainder below cannot divide by zero.
  // Under rule 0 a count of 3 runs 0, 1, 2, 3 and stays at 3, where 0 is the frame itself. A rule
  // other than 0 and 1 leaves subFrame as it is.
  const int32_t count = f->subFrameCount;
  if (f->animationRule == 0) subFrame = subFrame < count ? subFrame + 1 : count;
  else if (f->animationRule == 1) subFrame = static_cast<int32_t>((int64_t{subFrame} + 1) % count);
}

// Moves the children by the same amount, then calls Init, so each child is initialised at its new
// place before its parent.
void BaseGizmo::MoveBy(int32_t dx, int32_t dy) {
  ShiftBy(dx, dy);
  for (BaseGizmo* c = firstChild; c; c = c->nextSibling) c->MoveBy(dx, dy);
  Init();
}

void BaseGizmo::SetPlace(OptionsApp* owner_, OptionsLayer* layer_, OptionsPage* page_) {
  const auto place = [&](BaseGizmo* g) {
    g->owner = owner_;
    g->layer = layer_;
    g->page = page_;
  };
  // Handled apart from the walk, which starts at firstChild so that this gizmo's own siblings keep
  // their place.
  place(this);
  ForEachGizmoDepthFirst(firstChild, place);
}
