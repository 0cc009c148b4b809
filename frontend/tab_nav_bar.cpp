/*
 * Reads a tree of tabs from a screen file, lays it out, draws the open rows and switches pages
 * when a tab is chosen. Reading builds the tree and the settings, OnLoaded then places every tab
 * and sizes the bar, and only after that can rows be drawn or hit. The tree owns the tabs, while
 * the list of rows merely points at the tabs whose children are on show, so it must be emptied
 * before the tree is freed. Presses and page changes both clear that list and let SelectTab
 * rebuild it. Positions are kept in units of an 800 by 600 layout and turned into pixels for the
 * screen.
 */
#include "frontend/tab_nav_bar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/config_line.h"
#include "common/file_name_confined.h"
#include "common/trace.h"
#include "frontend/options_app.h"
#include "frontend/options_font.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "frontend/osc_reader.h"
#include "engine/font.h"
#include "engine/polygon.h"

// The CUSTOMDATA block, as read and as written (I the indent):
//   I CUSTOMDATA
//   I {
//   I   TabWidth=100                       TabHeight, TabSpaceHorizontal, TabSpaceVertical
//   I   ColorNotSelected_ARGB=(128, 0, 0, 0)   ColorSelected_ARGB, ColorRollover_ARGB: a, r, g, b
//   I   RolloverPulseTime=0.750
//   I   Texture="name"
//   I   TabFontScale=1.000
//   I   TabFontColorNotSelected=(255, 255, 255, 255)   ...Selected, ...Rollover
//   I   Tab="root name"                    one root; each child two blanks deeper
//   I   {
//   I     Page="page"
//   I     AutoSelectChild="child name"     only when set
//   I     Tab="child" { ... }
//   I   }
//   I }
// Keys are read without case; other keys and unknown blocks are read over. A "}"
// anywhere on a line closes a block and a "{" opens one, as the screen reader
// counts them, so the reader and the bar always agree on where the block ends.

namespace {

constexpr int32_t kLayoutWidth = 800, kLayoutHeight = 600;
constexpr int32_t kMaxDropLines = 8;  // dropped tabs traced one by one; the rest counted

// Callers that see both braces on one line let the closing one win, so both helpers must keep
// looking at the whole line.
bool Opens(const ConfigLine& line) { return std::strchr(line.line, '{') != nullptr; }
bool Closes(const ConfigLine& line) { return std::strchr(line.line, '}') != nullptr; }

// The line's first key, cut to the buffer.
void FirstKey(const ConfigLine& line, char* out, size_t size) {
  // "TabWidth = 100" gives "TabWidth". The size must be at least 1, as the terminator is always
  // written. Callers pass 32 bytes, and a key cut to 31 characters is longer than any key known
  // here, so cutting cannot create a false match.
  size_t n = 0;
  for (const char* p = line.line; *p && *p != '=' && n + 1 < size; ++p) out[n++] = *p;
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t')) --n;
  out[n] = '\0';
}

// Clamping keeps a part inside its own byte: 300 becomes 255 rather than spilling into the
// neighbouring colour when shifted.
uint8_t ColourPart(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// Layout values handed to the sprite, which turns them into pixels through int.
float LayoutFraction(int64_t v, int32_t units) {
  // 400 of 800 units gives 0.5. The clamp comes before the division so that far-off tabs still
  // give the sprite a modest number.
  return static_cast<float>(std::clamp<int64_t>(v, -32768, 32767)) / static_cast<float>(units);
}

void PutColour(std::FILE* f, const char* pad, const char* key, uint32_t c) {
  // Alpha sits in the top byte, so 0x80000000 is written as (128, 0, 0, 0), the order in which
  // SettingLine packs it again.
  std::fprintf(f, "  %s%s=(%d, %d, %d, %d)\n", pad, key, static_cast<int>(c >> 24), static_cast<int>((c >> 16) & 255),
               static_cast<int>((c >> 8) & 255), static_cast<int>(c & 255));
}

}  // namespace

void TabSprite::BlendByAlpha() {
  constexpr uint32_t kBlend = 0x20;
  // Adds one bit to the first mode word and leaves the rest as set. There must be a polygon
  // already, so this has to follow the sprite's load.
  if (polygon_) polygon_->SetRenderMode(polygon_->Word1() | kBlend, polygon_->Word2());
}

void TabEntry::AddChild(TabEntry* child) {
  if (!child) return;
  // SelectTab climbs through this link to reach siblings and ancestors, so children must be added
  // here and not straight to the list.
  child->parent = this;
  children.Append(child, true);
}

// The reader's block lines with one line of look-ahead.
class GenericTabNavBar::BlockReader {
 public:
  explicit BlockReader(Options_OSC_Reader* reader) : reader_(reader) {}
  bool Next(ConfigLine& line) {
    if (held_) {
      held_ = false;
      line = heldLine_;
      return true;
    }
    return reader_ && reader_->NextLine(line, kBlockLineChars);
  }
  void PushBack(const ConfigLine& line) {
    // There is room for one line only. Each caller hands back the line it has just taken with
    // Next, so the slot is free at that moment; a second push without a read between would lose
    // the first line.
    heldLine_ = line;
    held_ = true;
  }
  // Reads to the "}" that closes a block whose "{" was just read.
  void SkipBlock() {
    ConfigLine line;
    // Starts at 1 for the brace the caller has consumed. A file that ends early also ends the
    // loop.
    int32_t depth = 1;
    while (depth > 0 && Next(line)) {
      if (Closes(line)) --depth;
      else if (Opens(line)) ++depth;
    }
  }
  // The next key line of the block being read; false at its "}" or the file's
  // end. Blocks inside it that the bar does not know are read over.
  bool NextKeyLine(ConfigLine& line) {
    while (Next(line)) {
      // Tested before the opening brace, so a line holding both ends the block. The closing line
      // is consumed, which leaves the parent's loop at the line after it.
      if (Closes(line)) return false;
      if (!Opens(line)) return true;
      SkipBlock();
    }
    return false;
  }
  int32_t LineNumber() const { return reader_ ? reader_->LineNumber() : 0; }

 private:
  Options_OSC_Reader* reader_;
  ConfigLine heldLine_;
  bool held_ = false;
};

GenericTabNavBar::~GenericTabNavBar() { FreeTree(); }

void GenericTabNavBar::FreeTree() {
  // The rows point into the tree, so they go first. Clearing laidOut_ also keeps Init from moving
  // tabs until OnLoaded has run again.
  rows.DeleteAll();
  delete root;
  root = nullptr;
  tabCount = 0;
  laidOut_ = false;
}

// ---- Reading ----

bool GenericTabNavBar::ReadCustomData(Options_OSC_Reader* reader) {
  FreeTree();
  droppedTabs_ = 0;
  BlockReader in(reader);
  ConfigLine line;
  // The reader hands the opening "{" first, or nothing when the block has none.
  if (!in.Next(line)) return true;
  char key[32];
  char text[ConfigLine::kLineChars];
  while (in.NextKeyLine(line)) {
    FirstKey(line, key, sizeof key);
    // Only one root is kept: the first becomes level 1 and later ones are read past. A Tab line
    // whose string cannot be read falls through to SettingLine, which knows no such key and
    // ignores it.
    if (AsciiEqualNoCase(key, "TAB") && line.ReadString("TAB", text)) {
      if (root) DropTab(in, "a second top-level tab");
      else root = ReadTab(in, text, 1);
    } else {
      SettingLine(line);
    }
  }
  // With 12 dropped tabs, 8 are traced singly and this line gives the total of 12.
  if (droppedTabs_ > kMaxDropLines)
    SW_TRACE(1, "Tab bar %s: %d tabs dropped in all\n", GetName(), droppedTabs_);
  return true;
}

// Looks the key up in two tables and then among the single settings. A known key whose value
// cannot be read leaves the setting as it was.
void GenericTabNavBar::SettingLine(ConfigLine& line) {
  struct IntKey {
    const char* key;
    int32_t* field;
    int32_t least, fallback;
  };
  // Each row gives the lowest value accepted and the one used in place of anything lower:
  // TabWidth=0 becomes 100 and TabSpaceHorizontal=-3 becomes 5.
  const IntKey ints[] = {{"TABWIDTH", &settings.tabWidth, 1, 100},
                         {"TABHEIGHT", &settings.tabHeight, 1, 40},
                         {"TABSPACEHORIZONTAL", &settings.spaceHorizontal, 0, 5},
                         {"TABSPACEVERTICAL", &settings.spaceVertical, 0, 5}};
  struct ColourKey {
    const char* key;
    uint32_t* field;
  };
  const ColourKey colours[] = {{"COLORNOTSELECTED_ARGB", &settings.colourNotSelected},
                               {"COLORSELECTED_ARGB", &settings.colourSelected},
                               {"COLORROLLOVER_ARGB", &settings.colourRollover},
                               {"TABFONTCOLORNOTSELECTED", &settings.fontColourNotSelected},
                               {"TABFONTCOLORSELECTED", &settings.fontColourSelected},
                               {"TABFONTCOLORROLLOVER", &settings.fontColourRollover}};
  char key[32];
  FirstKey(line, key, sizeof key);
  for (const IntKey& k : ints) {
    if (!AsciiEqualNoCase(key, k.key)) continue;
    int32_t v = 0;
    // A width of 0 would make the row pitch 0, which the layout divides by.
    if (line.ReadInts(k.key, &v)) *k.field = v >= k.least ? v : k.fallback;
    return;
  }
  for (const ColourKey& k : colours) {
    if (!AsciiEqualNoCase(key, k.key)) continue;
    int32_t a = 0, r = 0, g = 0, b = 0;
    if (line.ReadInts(k.key, &a, &r, &g, &b))
      *k.field = uint32_t{ColourPart(a)} << 24 | uint32_t{ColourPart(r)} << 16 | uint32_t{ColourPart(g)} << 8 |
                 ColourPart(b);
    return;
  }
  float f = 0.0f;
  if (AsciiEqualNoCase(key, "ROLLOVERPULSETIME")) {
    // Infinity and NaN are turned away so that they cannot reach later arithmetic, such as the
    // text scale in DrawRow.
    if (line.ReadFloats("ROLLOVERPULSETIME", &f) && std::isfinite(f)) settings.rolloverPulseTime = f;
  } else if (AsciiEqualNoCase(key, "TABFONTSCALE")) {
    if (line.ReadFloats("TABFONTSCALE", &f) && std::isfinite(f)) settings.fontScale = f;
  } else if (AsciiEqualNoCase(key, "TEXTURE")) {
    char text[ConfigLine::kLineChars];
    if (!line.ReadString("TEXTURE", text)) return;
    // An empty name skips the check and clears the texture, while a refused name leaves the
    // earlier one in place.
    if (text[0] && !IsConfinedFileName(text)) {
      SW_TRACE(1, "Tab bar %s: texture \"%s\" refused: not a name inside the data tree\n", GetName(), text);
      return;
    }
    texture.Assign(text);
  }
}

// Builds one tab and, by calling itself, everything under it. The caller takes over the new tab,
// either as the root or through AddChild. Input that ends early still returns the tab with what
// was read so far.
TabEntry* GenericTabNavBar::ReadTab(BlockReader& in, const char* name, int32_t level) {
  auto* tab = new TabEntry;
  tab->name.Assign(name);
  // Counted before the children are read, so the limit tested below covers the whole tree, root
  // included.
  ++tabCount;
  ConfigLine line;
  if (!in.Next(line)) return tab;
  // If this line is the parent's "}", handing it back is what lets the parent's loop end;
  // swallowing it would attach the tabs that follow to the wrong parent.
  if (Closes(line) || !Opens(line)) {
    in.PushBack(line);  // a tab without a block; the line is its parent's
    return tab;
  }
  char key[32];
  char text[ConfigLine::kLineChars];
  while (in.NextKeyLine(line)) {
    FirstKey(line, key, sizeof key);
    if (AsciiEqualNoCase(key, "PAGE")) {
      if (line.ReadString("PAGE", text)) tab->page.Assign(text);
    } else if (AsciiEqualNoCase(key, "AUTOSELECTCHILD")) {
      if (line.ReadString("AUTOSELECTCHILD", text)) tab->autoSelectChild.Assign(text);
    } else if (AsciiEqualNoCase(key, "TAB") && line.ReadString("TAB", text)) {
      // The level limit bounds this recursion and with it the later walks over the tree, which
      // have no limit of their own.
      if (level >= kMaxTabDepth) DropTab(in, "tabs nested deeper than 16");
      else if (tabCount >= kMaxTabs) DropTab(in, "more than 256 tabs");
      else tab->AddChild(ReadTab(in, text, level + 1));
    }
  }
  return tab;
}

void GenericTabNavBar::DropTab(BlockReader& in, const char* why) {
  // Traced before reading ahead, so the line number is still that of the dropped tab.
  if (++droppedTabs_ <= kMaxDropLines)
    SW_TRACE(1, "Tab bar %s: the tab on line %d is dropped (%s)\n", GetName(), in.LineNumber(), why);
  ConfigLine line;
  if (!in.Next(line)) return;
  // The tab's whole block goes with it, children included, and they are not counted separately. A
  // tab without a block leaves the next line to its parent.
  if (Opens(line) && !Closes(line)) in.SkipBlock();
  else in.PushBack(line);
}

// ---- Writing ----

bool GenericTabNavBar::WriteCustomData(std::FILE* file, int32_t indent) {
  if (!file) return false;
  // A negative indent would turn into a huge size, so it counts as 0.
  const std::string pad(static_cast<size_t>(std::clamp(indent, 0, 1024)), ' ');
  const char* p = pad.c_str();
  std::fprintf(file, "%sCUSTOMDATA\n%s{\n", p, p);
  std::fprintf(file, "  %s%s=%d\n", p, "TabWidth", settings.tabWidth);
  std::fprintf(file, "  %s%s=%d\n", p, "TabHeight", settings.tabHeight);
  std::fprintf(file, "  %s%s=%d\n", p, "TabSpaceHorizontal", settings.spaceHorizontal);
  std::fprintf(file, "  %s%s=%d\n", p, "TabSpaceVertical", settings.spaceVertical);
  PutColour(file, p, "ColorNotSelected_ARGB", settings.colourNotSelected);
  PutColour(file, p, "ColorSelected_ARGB", settings.colourSelected);
  PutColour(file, p, "ColorRollover_ARGB", settings.colourRollover);
  std::fprintf(file, "  %s%s=%.3f\n", p, "RolloverPulseTime", static_cast<double>(settings.rolloverPulseTime));
  std::fprintf(file, "  %s%s=\"%s\"\n", p, "Texture", texture.CStr());
  std::fprintf(file, "  %s%s=%.3f\n", p, "TabFontScale", static_cast<double>(settings.fontScale));
  PutColour(file, p, "TabFontColorNotSelected", settings.fontColourNotSelected);
  PutColour(file, p, "TabFontColorSelected", settings.fontColourSelected);
  PutColour(file, p, "TabFontColorRollover", settings.fontColourRollover);
  // Tabs sit two blanks inside the block: with an indent of 4 the root goes at 6 and its children
  // at 8.
  if (root) WriteTab(file, root, static_cast<int32_t>(pad.size()) + 2);
  std::fprintf(file, "%s}\n", p);
  // The stream's error mark stays set once a write has failed, so one test at the end covers all
  // the writes above.
  return std::ferror(file) == 0;
}

void GenericTabNavBar::WriteTab(std::FILE* file, const TabEntry* tab, int32_t indent) const {
  const std::string pad(static_cast<size_t>(std::clamp(indent, 0, 4096)), ' ');
  const char* p = pad.c_str();
  std::fprintf(file, "%s%s=\"%s\"\n", p, "Tab", tab->name.CStr());
  // The braces are written even for a tab that was read without a block; ReadTab accepts both
  // forms.
  std::fprintf(file, "%s{\n", p);
  std::fprintf(file, "  %s%s=\"%s\"\n", p, "Page", tab->page.CStr());
  if (tab->autoSelectChild.CStr()[0]) std::fprintf(file, "  %s%s=\"%s\"\n", p, "AutoSelectChild", tab->autoSelectChild.CStr());
  for (PtrList::Node* n = tab->children.head; n; n = n->next)
    WriteTab(file, static_cast<const TabEntry*>(n->item), indent + 2);
  std::fprintf(file, "%s}\n", p);
}

// ---- Set-up and layout ----

void GenericTabNavBar::OnLoaded() {
  // With no tree in the file, a root and one child stand in, because the root itself is never
  // drawn and the bar would otherwise show nothing.
  if (!root) {
    root = new TabEntry;
    root->name.Assign("Root");
    auto* empty = new TabEntry;
    empty->name.Assign("Empty");
    root->AddChild(empty);
    tabCount = 2;
  }
  // Layout must come before measuring, since MeasureTree reads the sprites that LayoutRow loads.
  LayoutRow(root, left, top, false);
  int32_t right_px = 0, bottom_px = 0;
  MeasureTree(root, &right_px, &bottom_px);
  // Pixels back to layout units: a right edge of 1000 on a screen 1600 wide is 500, and with left
  // at 100 the bar becomes 400 wide. The lower bound of 1 avoids dividing by zero.
  const int64_t w = int64_t{right_px} * kLayoutWidth / std::max(ScreenWidth(), 1);
  const int64_t h = int64_t{bottom_px} * kLayoutHeight / std::max(ScreenHeight(), 1);
  SetSize(ClampedSum(w, -int64_t{left}), ClampedSum(h, -int64_t{top}));
  laidOut_ = true;
  laidOutLeft_ = left;
  laidOutTop_ = top;
  ClearRows();
  ShowRow(root);
  const char* wanted = root->autoSelectChild.CStr();
  if (!wanted[0]) return;
  for (PtrList::Node* n = root->children.head; n; n = n->next) {
    auto* child = static_cast<TabEntry*>(n->item);
    // Compared with case, unlike the keys and page names.
    if (std::strcmp(child->name.CStr(), wanted) == 0) {
      // The parent is the root, whose row is already shown, so there are no ancestors to select.
      SelectTab(child, false, true, true);
      break;
    }
  }
}

int32_t GenericTabNavBar::Init() {
  // Laying out loads every sprite again, so it is done only when the bar has moved since the last
  // time.
  if (laidOut_ && root && (left != laidOutLeft_ || top != laidOutTop_)) {
    const int32_t w = right - left, h = bottom - top;
    LayoutRow(root, left, top, false);
    laidOutLeft_ = left;
    laidOutTop_ = top;
    SetSize(w, h);
  }
  return 0;
}

void GenericTabNavBar::LayoutRow(TabEntry* tab, int64_t x, int64_t y, bool centred) {
  const TabBarSettings& s = settings;
  // The reader keeps the width at 1 or more and the gap at 0 or more.
  const int64_t pitch = std::max<int64_t>(int64_t{s.tabWidth} + s.spaceHorizontal, 1);
  const int64_t n = tab->ChildCount();
  // The row is centred on the parent by whole tabs. With a width of 100 and a gap of 5 the pitch
  // is 105, and three children of a tab at 400 stand at 295, 400 and 505. With four, one stands to
  // the left and two to the right.
  int64_t start = centred ? x - pitch * ((n - 1) / 2) : x;
  // Shifts by whole pitches until the row ends inside the layout: three tabs starting at 595 would
  // end at 910, so the start moves back two pitches to 385 and the row ends at 700.
  if (start + n * pitch > kLayoutWidth) start -= pitch * ((start + n * pitch - kLayoutWidth) / pitch + 1);
  // Runs after the shift to the left, so for a row too wide for the layout the left side counts
  // for more. A start of -160 with left at 50 is two pitches short and moves to 50.
  if (start < left) start += pitch * std::clamp<int64_t>((left - start) / pitch, 1, 99);
  int64_t i = 0;
  const int64_t child_y = y + s.tabHeight + s.spaceVertical;
  // Each child's own place becomes the centre for its children, one row further down.
  for (PtrList::Node* c = tab->children.head; c; c = c->next, ++i)
    LayoutRow(static_cast<TabEntry*>(c->item), start + i * pitch, child_y, true);
  tab->x = Clamp32(x);
  tab->y = Clamp32(y);
  // Only the root is laid out uncentred. It stops here without a sprite, so the first visible row
  // lies one tab height and gap below the bar's top.
  if (!centred) return;
  const char* font = "";
  if (owner) {
    const char* font_name = GetFont1Name();
    const OptionsFont* f = font_name ? owner->FindFont(font_name) : nullptr;
    if (f && f->engineFont) font = f->engineFont->Name();
  }
  tab->sprite.LoadScaled(font, s.colourNotSelected, texture.CStr(), LayoutFraction(x, kLayoutWidth),
                         LayoutFraction(y, kLayoutHeight), 0.0f, LayoutFraction(s.tabWidth, kLayoutWidth),
                         LayoutFraction(s.tabHeight, kLayoutHeight), 0, nullptr);
  // Must follow LoadScaled, as BlendByAlpha does nothing without a polygon.
  tab->sprite.BlendByAlpha();
}

void GenericTabNavBar::MeasureTree(const TabEntry* tab, int32_t* right_px, int32_t* bottom_px) const {
  // Covers the whole tree, closed rows included, so the bar's size does not change as rows open.
  // The caller starts both maxima at 0.
  for (PtrList::Node* c = tab->children.head; c; c = c->next) {
    const auto* child = static_cast<const TabEntry*>(c->item);
    if (child->sprite.Loaded()) {
      int x = 0, y = 0, w = 0, h = 0;
      child->sprite.GetPosition(&x, &y, nullptr);
      child->sprite.GetSize(&w, &h);
      *right_px = std::max(*right_px, ClampedSum(x, w));
      *bottom_px = std::max(*bottom_px, ClampedSum(y, h));
    }
    MeasureTree(child, right_px, bottom_px);
  }
}

// ---- Drawing ----

int32_t GenericTabNavBar::Paint(int32_t&, int32_t&, int32_t&, int32_t&) {
  // An entry in rows is a parent: its children are drawn, not the tab itself. The painted area is
  // not reported through the parameters.
  for (PtrList::Node* n = rows.head; n; n = n->next) DrawRow(static_cast<const TabEntry*>(n->item));
  return 0;
}

void GenericTabNavBar::DrawRow(const TabEntry* row_parent) {
  int32_t mx = 0, my = 0;
  if (owner) owner->GetMousePos(&mx, &my);
  const TabBarSettings& s = settings;
  // On a screen 1600 wide with a font scale of 1 the text is drawn at 2.0.
  const float sx = static_cast<float>(ScreenWidth()) / kLayoutWidth * s.fontScale;
  const float sy = static_cast<float>(ScreenHeight()) / kLayoutHeight * s.fontScale;
  for (PtrList::Node* n = row_parent->children.head; n; n = n->next) {
    auto* tab = static_cast<TabEntry*>(n->item);
    uint32_t bg = s.colourNotSelected, ink = s.fontColourNotSelected;
    // The flag is 0 for a chosen tab, and being chosen outranks the pointer, so a selected tab
    // shows no rollover colour.
    if (!tab->unselected) {
      bg = s.colourSelected;
      ink = s.fontColourSelected;
    } else if (TabHit(tab, mx, my)) {
      bg = s.colourRollover;
      ink = s.fontColourRollover;
    }
    tab->sprite.SetColour(bg);
    // The background goes first because the name is drawn over it.
    tab->sprite.Draw();
    tab->sprite.DrawTextScaled(tab->name.CStr(), 0.5f, 1.1f, ink, 5, sx, sy, nullptr, false);
  }
}

bool GenericTabNavBar::TabHit(const TabEntry* tab, int32_t x, int32_t y) const {
  if (!tab->sprite.Loaded()) return false;
  // The pointer is in layout units and the sprite in pixels: x = 400 on a screen 1600 wide becomes
  // 800. All four edges count as inside.
  const int64_t px = int64_t{x} * ScreenWidth() / kLayoutWidth, py = int64_t{y} * ScreenHeight() / kLayoutHeight;
  int sx = 0, sy = 0, w = 0, h = 0;
  tab->sprite.GetPosition(&sx, &sy, nullptr);
  tab->sprite.GetSize(&w, &h);
  return px >= sx && px <= int64_t{sx} + w && py >= sy && py <= int64_t{sy} + h;
}

// ---- Choosing ----

void GenericTabNavBar::ShowRow(TabEntry* tab) {
  if (!tab) return;
  // A parent listed twice would have its row drawn twice, and SelectTab often asks for a row that
  // is already open.
  for (PtrList::Node* n = rows.head; n; n = n->next)
    if (n->item == tab) return;
  rows.Append(static_cast<void*>(tab), false, nullptr);
}

void GenericTabNavBar::ChangePage(const TabEntry* tab) {
  if (!owner || !tab->page.CStr()[0]) return;
  // A name no page has changes nothing (ShowPage of null would still leave the current page).
  if (OptionsPage* p = owner->FindPage(tab->page.CStr())) owner->ShowPage(p, false, false);
}

// Marks a tab as chosen, opens the row it stands in and the row below it, and can carry the choice
// up to its ancestors or down to a named child.
void GenericTabNavBar::SelectTab(TabEntry* tab, bool with_parents, bool auto_child, bool change_page) {
  if (!tab) return;
  TabEntry* parent = tab->parent;
  tab->unselected = 0;
  if (parent) {
    // Clearing the siblings keeps one chosen tab per row.
    for (PtrList::Node* n = parent->children.head; n; n = n->next)
      if (n->item != tab) static_cast<TabEntry*>(n->item)->unselected = 1;
    ShowRow(parent);
  }
  // Ancestors are selected without their automatic child, which could otherwise replace the tab
  // chosen here. The climb stops below the root, which has no sprite to mark.
  if (with_parents && parent && parent != root) SelectTab(parent, true, false, change_page);
  const char* wanted = tab->autoSelectChild.CStr();
  if (auto_child && wanted[0]) {
    TabEntry* found = nullptr;
    for (PtrList::Node* n = tab->children.head; n && !found; n = n->next)
      if (std::strcmp(static_cast<TabEntry*>(n->item)->name.CStr(), wanted) == 0) found = static_cast<TabEntry*>(n->item);
    // Selecting the child opens this tab's row through its parent link, so the row appears whether
    // or not the name is found.
    if (found) SelectTab(found, false, true, change_page);
    else ShowRow(tab);
  } else if (tab->ChildCount() > 0) {
    ShowRow(tab);
  }
  // Comes after the calls for ancestors and the automatic child, so when several of them name a
  // page, this tab's page is requested last.
  if (change_page) ChangePage(tab);
}

int32_t GenericTabNavBar::OnPress() {
  int32_t x = 0, y = 0;
  if (owner) owner->GetMousePos(&x, &y);
  TabEntry* hit = nullptr;
  for (PtrList::Node* r = rows.head; r && !hit; r = r->next)
    for (PtrList::Node* n = static_cast<TabEntry*>(r->item)->children.head; n && !hit; n = n->next)
      if (TabHit(static_cast<TabEntry*>(n->item), x, y)) hit = static_cast<TabEntry*>(n->item);
  // A press beside the tabs leaves before the rows are cleared, so the open rows stay.
  if (!hit) return 0;
  ClearRows();
  if (hit->ChildCount() > 0) {
    // The row under the pressed tab opens with nothing chosen, even if one of its tabs was chosen
    // before; the automatic child, if there is one, is then marked by SelectTab.
    for (PtrList::Node* n = hit->children.head; n; n = n->next) static_cast<TabEntry*>(n->item)->unselected = 1;
    ShowRow(hit);
  }
  SelectTab(hit, true, true, true);
  return 0;
}

namespace {
// Depth first, a tab before its children; the depth is the reader's cap.
TabEntry* FindPageIn(TabEntry* t, const char* page_name) {
  // Tabs without a page are passed over. When two tabs name the same page, the first in this order
  // wins, so a parent comes before its child.
  if (t->page.CStr()[0] && AsciiEqualNoCase(t->page.CStr(), page_name)) return t;
  for (PtrList::Node* n = t->children.head; n; n = n->next)
    if (TabEntry* found = FindPageIn(static_cast<TabEntry*>(n->item), page_name)) return found;
  return nullptr;
}
}  // namespace

TabEntry* GenericTabNavBar::FindTabOfPage(const char* page_name) const {
  return root && page_name ? FindPageIn(root, page_name) : nullptr;
}

void GenericTabNavBar::OnPageEnter() {
  const OptionsPage* current = layer ? layer->currentPage : nullptr;
  if (!current) return;
  TabEntry* tab = FindTabOfPage(current->GetName());
  // A page that no tab names leaves the rows and the selection as they were.
  if (!tab) return;
  ClearRows();
  // Entering a page selects its tab and the tab's ancestors without any page
  // change: an ancestor's page would replace the page just entered.
  SelectTab(tab, true, false, false);
}
