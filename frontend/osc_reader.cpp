/*
 * Reads a screen file statement by statement and builds fonts, attribute sets, layers, pages and
 * gizmos in the application. LoadOptionsScreens runs two passes: the first opens the archives
 * named near the top, the second reads the blocks. Dispatch keeps the open blocks on a stack and
 * hands each line to the handler of the innermost one. A gizmo belongs to its block until Finish
 * links it to a parent, page, layer or the application. An error of level kError or above stops
 * reading, and Abort then frees the gizmos that are not yet linked.
 */
#include "frontend/osc_reader.h"

#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/file_finder.h"
#include "common/hires_timer.h"
#include "common/owned_string.h"
#include "common/random.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/attribute_set.h"
#include "frontend/generic_factory.h"
#include "frontend/gizmo_action.h"
#include "frontend/options_app.h"
#include "frontend/options_error.h"
#include "frontend/options_font.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "platform/clock.h"
#include "platform/sys.h"
#include "shell/config.h"

namespace {

// Shared by all readers in the process, so the start movies play for the first load and not for
// later ones.
bool gFirstLoad = true;
Options_OSC_Reader::MediaHook gMediaHook;

constexpr const char* kErrorFile = "Log\\osc.err";
constexpr const char* kLevelNames[] = {"Undefined Error", "Warning", "Error", "Critical Error"};

bool Has(const ConfigLine& line, char c) { return std::strchr(line.line, c) != nullptr; }

// The value after "KEY =" when the line's first key is `key`; null otherwise.
const char* ValueOf(const ConfigLine& line, const char* key) {
  // The key must be given in upper case, because just the line's letters are raised. Blanks may
  // stand around the equals sign, but the whole key must match: "CAPTION" does not match "CAPTION1
  // = ...", as the character after it is neither a blank nor '='.
  const char* p = line.line;
  const size_t n = std::strlen(key);
  for (size_t i = 0; i < n; ++i, ++p)
    if (AsciiToUpper(*p) != key[i]) return nullptr;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '=') return nullptr;
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// A text value: the quotes are required; the text keeps its case and may be empty.
bool Text(const ConfigLine& line, const char* key, char* out, size_t size) {
  const char* v = ValueOf(line, key);
  if (!v || *v != '"') return false;
  ++v;
  size_t n = 0;
  while (v[n] && v[n] != '"') ++n;
  // Longer text is cut to fit with its terminator, so size must be at least 1. A missing closing
  // quote takes the text to the end of the line.
  if (n >= size) n = size - 1;
  std::memcpy(out, v, n);
  out[n] = '\0';
  return true;
}
template <size_t N>
bool Text(const ConfigLine& line, const char* key, char (&out)[N]) {
  return Text(line, key, out, N);
}

// A number list read whole: nothing is taken when any number is missing.
bool Floats(ConfigLine& line, const char* key, float* out, int count) {
  if (!ValueOf(line, key)) return false;
  float f[4] = {};
  // Any count other than 2 reads four numbers, so callers pass 2 or 4. The results go through a
  // local array, leaving out untouched on failure.
  const bool ok = count == 2 ? line.ReadFloats(key, &f[0], &f[1]) : line.ReadFloats(key, &f[0], &f[1], &f[2], &f[3]);
  if (!ok) return false;
  for (int i = 0; i < count; ++i) out[i] = f[i];
  return true;
}
bool Ints(ConfigLine& line, const char* key, int32_t* out, int count) {
  if (!ValueOf(line, key)) return false;
  int32_t n[4] = {};
  const bool ok = count == 2 ? line.ReadInts(key, &n[0], &n[1]) : line.ReadInts(key, &n[0], &n[1], &n[2], &n[3]);
  if (!ok) return false;
  for (int i = 0; i < count; ++i) out[i] = n[i];
  return true;
}

// A rectangle from LOCATION (top, bottom, left, right) or POS-W-H (x, y, w, h).
bool Rect(ConfigLine& line, int32_t* t, int32_t* b, int32_t* l, int32_t* r) {
  float f[4];
  if (Floats(line, "LOCATION", f, 4)) {
    *t = LayoutNumber(f[0]);
    *b = LayoutNumber(f[1]);
    *l = LayoutNumber(f[2]);
    *r = LayoutNumber(f[3]);
    return true;
  }
  // Width and height are added to the corner: with x 10 and w 100 out of LayoutNumber, the right
  // edge is 110.
  if (Floats(line, "POS-W-H", f, 4)) {
    *l = LayoutNumber(f[0]);
    *t = LayoutNumber(f[1]);
    *r = *l + LayoutNumber(f[2]);
    *b = *t + LayoutNumber(f[3]);
    return true;
  }
  return false;
}

// The gizmo keys whose value is a text: without quotes the line is no such key.
bool UnquotedTextKey(const ConfigLine& line) {
  static const char* const kTextKeys[] = {"NAME",     "CAPTION1",     "CAPTION2",    "CAPTION3",
                                          "TOOLTIP",  "TOOLTIP2",     "TOOLTIP3",    "TOOLTIPBGMAP",
                                          "TOOLTIPFONT", "ATTRIBUTESET", "FRIENDGIZMO"};
  for (const char* key : kTextKeys) {
    const char* v = ValueOf(line, key);
    // The first key that matches decides. NAME = Foo gives true and GizmoStatement drops the line;
    // NAME = "Foo" gives false and it goes on to the gizmo.
    if (v) return *v != '"';
  }
  return false;
}

void Translate(OwnedString& s) {
  if (!s.CStr()[0]) return;
  char out[512];
  // A text without a dictionary entry stays as the file gave it.
  if (gTextDictionary.Lookup(s.CStr(), out, sizeof out) == 0) s.Assign(out);
}

int16_t Point(int32_t v) { return static_cast<int16_t>(v); }

void Media(const char* kind, const char* name, bool fade) {
  if (gMediaHook) {
    gMediaHook(kind, name, fade);
    return;
  }
  if (kind[0] == 'm') {
    gVidMan.PlayMovie(name, true);
  } else {
    gVidMan.ShowPicture(name, 0.0f, false);
  }
}

}  // namespace

// One nesting level of the file. The font is owned here until it is loaded and adopted. The set,
// layer and page are already held by the application or a layer, so those pointers are borrowed.
// The gizmo is owned but has no smart pointer: whoever removes a block without Finish must free
// it, as Push and Abort do.
struct Options_OSC_Reader::Block {
  enum Kind { kFont, kSet, kFrame, kLayer, kPage, kGizmo, kActions, kSkip };
  Kind kind;
  bool open = false;
  std::unique_ptr<OptionsFont> font;
  AttributeSet* set = nullptr;
  // Frames: the rectangle and surface read so far, the frame once made, the
  // chain's first frame for a sub-frame.
  bool haveRect = false, haveSurface = false;
  int32_t top = 0, bottom = 0, left = 0, right = 0;
  std::string surface;
  AttributeFrame* frame = nullptr;
  AttributeFrame* root = nullptr;
  float delta = 0.0f;
  bool ruleGiven = false;
  int32_t rule = 0;
  OptionsLayerBase* layer = nullptr;
  OptionsPage* page = nullptr;
  BaseGizmo* gizmo = nullptr;
  BaseGizmo* parent = nullptr;  // a CHILD block's gizmo
  GizmoKeyState keys;
  int32_t chain = -1;  // ACTIONS: 0 click, 1 release, 2 focus, 3 lost focus, -1 dropped
  explicit Block(Kind k) : kind(k) {}
};

Options_OSC_Reader::Options_OSC_Reader() = default;
// Frees gizmos whose blocks are still on the stack when the reader goes away in the middle of a
// file.
Options_OSC_Reader::~Options_OSC_Reader() { Abort(); }

void Options_OSC_Reader::SetMediaHookForTest(MediaHook hook) { gMediaHook = std::move(hook); }
void Options_OSC_Reader::ResetFirstLoadForTest() { gFirstLoad = true; }

// ---- Lines ----

bool Options_OSC_Reader::ReadStatement(ConfigLine& line, int32_t size) {
  if (stopped_) return false;
  if (hasPushback_) {
    // A line handed back by NextLine comes before the file. It was counted when first read, so
    // lineNumber_ does not move.
    hasPushback_ = false;
    CopyCut(line.line, sizeof line.line, pushback_.c_str());
    line.Normalize();
    return true;
  }
  constexpr int32_t kMaxSize = static_cast<int32_t>(ConfigLine::kLineChars);
  // At least one character besides the terminator is needed, or the test of buf[n - 1] below could
  // read before the buffer.
  if (size < 2) size = 2;
  if (size > kMaxSize) size = kMaxSize;
  char buf[kMaxSize];
  for (;;) {
    if (!file_.IsOpen() || !file_.ReadLine(buf, size)) return false;
    ++lineNumber_;
    // With size 10 a full buffer holds 9 characters and no newline, so n + 1 equals size and the
    // rest is read away. If the line had exactly 9 characters, that read takes just its newline
    // and the next line is not lost.
    size_t n = std::strlen(buf);
    // A longer line's tail is not a line of its own: it is dropped to the line's end.
    if (n + 1 == static_cast<size_t>(size) && buf[n - 1] != '\n') {
      char tail[kLineChars];
      while (file_.ReadLine(tail, kLineChars)) {
        const size_t t = std::strlen(tail);
        if (t == 0 || tail[t - 1] == '\n') break;
      }
    }
    CopyCut(line.line, sizeof line.line, buf);
    const int kind = line.Normalize();
    if (kind == ConfigLine::kEmpty || kind == ConfigLine::kCommentOnly || !line.line[0]) continue;
    return true;
  }
}

bool Options_OSC_Reader::NextLine(ConfigLine& line, int32_t size) {
  // Serves a gizmo that is reading its own CUSTOMDATA block. Once the stack is back at customBase_
  // the block has ended and each further call returns false, so a gizmo can loop on the result
  // without counting braces.
  if (!inCustom_ || stack_.size() <= customBase_ || !ReadStatement(line, size)) return false;
  Block& top = *stack_.back();
  if (!top.open) {
    if (Has(line, '{')) {
      top.open = true;
      return true;
    }
    // No opening line: the block is empty and this line is the gizmo's.
    stack_.pop_back();
    // The line is kept for the main loop, which then treats it as an ordinary statement of the
    // gizmo.
    pushback_ = line.line;
    hasPushback_ = true;
    return false;
  }
  if (Has(line, '}')) {
    // The closing line itself is still returned to the gizmo; the call after the outermost one
    // returns false.
    stack_.pop_back();
    return true;
  }
  if (Has(line, '{')) {
    // Nested braces inside custom data get a block of their own, so that an inner closing brace
    // does not end the outer block.
    auto skip = std::make_unique<Block>(Block::kSkip);
    skip->open = true;
    return Push(std::move(skip));
  }
  return true;
}

// ---- Reports ----

int32_t Options_OSC_Reader::ReportOscError(int32_t level, const char* text) {
  // Lower levels return here, before anything is written or stopped.
  if (level < kError || level > kCritical) return 0;
  char message[1100];
  // snprintf returns the length it wanted, so n is checked against the buffer before the text is
  // appended at that offset.
  int n = std::snprintf(message, sizeof message, "OSC %s on line %d : ", kLevelNames[level], lineNumber_);
  if (text && n >= 0 && static_cast<size_t>(n) < sizeof message)
    std::snprintf(message + n, sizeof message - static_cast<size_t>(n), "\"%s\"\n", text);
  if (!errorFile_.IsOpen()) errorFile_.OpenWrite(kErrorFile, 0, true, false);
  if (errorFile_.IsOpen()) {
    errorFile_.Printf("%s\n", message);
    errorFile_.Flush();
  }
  // From here on ReadStatement returns false, which ends the loops that read lines;
  // ReadOptionsObject then aborts and returns -1.
  stopped_ = true;
  if (app_) {
    ShowOptionsError(message);
  } else {
    plat::ShowMessageBox("OSC Read Error", message);
    // Without an application there is no screen to show the error on, so the process ends after
    // the message box.
    plat::ExitProcess(1);
  }
  return 0;
}

// ---- Blocks ----

bool Options_OSC_Reader::Push(std::unique_ptr<Block> block) {
  if (stack_.size() >= static_cast<size_t>(kMaxNesting)) {
    // The refused block is destroyed on return, and its gizmo would be lost with it. The
    // application is told first, while the gizmo still exists.
    if (block->gizmo) {
      if (app_) app_->OnGizmoDropped(block->gizmo);
      delete block->gizmo;
    }
    const char* slash = std::strrchr(fileName_, '\\');
    const char* slash2 = std::strrchr(fileName_, '/');
    const char* base = slash2 > slash ? slash2 : slash;
    char text[200];
    std::snprintf(text, sizeof text, "%s: blocks nested deeper than %d", base ? base + 1 : fileName_, kMaxNesting);
    ReportOscError(kCritical, text);
    return false;
  }
  // Blocks are held by pointer, so a reference to one stays valid when a push makes the vector
  // grow. The statement handlers depend on this.
  stack_.push_back(std::move(block));
  return true;
}

void Options_OSC_Reader::SkipOscBlock() { Push(std::make_unique<Block>(Block::kSkip)); }

void Options_OSC_Reader::Close() {
  std::unique_ptr<Block> b = std::move(stack_.back());
  // The block leaves the stack before Finish runs. Inner blocks close first, so a child joins its
  // parent before the parent itself is linked, and the parent is still alive.
  stack_.pop_back();
  Finish(*b);
}

void Options_OSC_Reader::Finish(Block& b) {
  if (b.kind == Block::kFont) {
    if (b.font->Load()) {
      app_->AdoptFont(std::move(b.font));
    } else {
      SW_TRACE(1, "Screen font %s did not load\n", b.font->name.CStr());
    }
    return;
  }
  if (b.kind != Block::kGizmo) return;
  BaseGizmo* g = b.gizmo;
  // Ownership passes on here: from this point the gizmo belongs to whatever it is added to below.
  b.gizmo = nullptr;
  Translate(g->captions[0]);
  for (OwnedString& t : g->tooltips) Translate(t);
  g->FinishRead();
  // A missing, empty or reversed rectangle becomes 100 by 100 from the gizmo's left and top.
  // FinishRead has run before this, so a size it sets counts.
  if (g->right - g->left <= 0 || g->bottom - g->top <= 0) g->SetSize(100, 100);
  // The closest owner wins. A child also carries the layer and page of its surroundings, so the
  // parent must be tested first.
  if (b.parent) {
    b.parent->AddChild(g, false);
  } else if (b.page) {
    b.page->AddGizmo(g);
  } else if (b.layer) {
    b.layer->AddGizmo(g);
  } else {
    app_->AddAppGizmo(g);
  }
}

void Options_OSC_Reader::Abort() {
  // Nothing more is linked: gizmos still being read are freed.
  while (!stack_.empty()) {
    // Just the gizmo field is freed. An ACTIONS or CHILD block names its gizmo as parent, and that
    // one is freed through its own block.
    BaseGizmo* g = stack_.back()->gizmo;
    if (g) {
      if (app_) app_->OnGizmoDropped(g);
      delete g;
    }
    stack_.pop_back();
  }
  inCustom_ = false;
}

OptionsLayerBase* Options_OSC_Reader::CurrentLayer() const {
  // Searched from the innermost block outwards; null means the statement stands outside any layer.
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
    if ((*it)->kind == Block::kLayer) return (*it)->layer;
  return nullptr;
}

OptionsPage* Options_OSC_Reader::CurrentPage() const {
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
    if ((*it)->kind == Block::kPage) return (*it)->page;
  return nullptr;
}

// ---- Reading ----

int32_t Options_OSC_Reader::ReadOptionsObject() {
  if (!app_) {
    ReportOscError(kCritical, "Invalid Options Pointer in Options_OSC_Reader::ReadOptionsObject()");
    return -1;
  }
  ConfigLine line;
  while (!stopped_ && ReadStatement(line)) Dispatch(line);
  // An error leaves half-read gizmos, which are dropped. Pages and layers already handed over stay
  // with their owners.
  if (stopped_) {
    Abort();
    return -1;
  }
  // A file that ends inside blocks: what was read is kept.
  while (!stack_.empty()) Close();
  return 0;
}

void Options_OSC_Reader::Dispatch(ConfigLine& line) {
  // A block's header and its opening brace are separate statements: the header pushes the block
  // closed, and the next statement decides whether it opens. Anything else on the brace's line is
  // ignored.
  if (!stack_.empty() && !stack_.back()->open) {
    if (Has(line, '{')) {
      stack_.back()->open = true;
      return;
    }
    Close();  // no opening line: an empty block, and the line is the enclosing block's
  }
  if (stack_.empty()) {
    TopStatement(line);
    return;
  }
  if (Has(line, '}')) {
    Close();
    return;
  }
  Block& b = *stack_.back();
  // Done before any handler runs, because the handlers read number lists through the line's own
  // key functions.
  line.IndexKeys();
  switch (b.kind) {
    case Block::kFont: FontStatement(b, line); break;
    case Block::kSet: SetStatement(b, line); break;
    case Block::kFrame: FrameStatement(b, line); break;
    case Block::kLayer: LayerStatement(b, line); break;
    case Block::kPage: PageStatement(b, line); break;
    case Block::kGizmo: GizmoStatement(b, line); break;
    case Block::kActions: ActionStatement(b, line); break;
    case Block::kSkip:
      // A skipped block still counts nested braces, so that its own closing brace is the one that
      // ends it.
      if (Has(line, '{')) {
        auto skip = std::make_unique<Block>(Block::kSkip);
        skip->open = true;
        Push(std::move(skip));
      }
      break;
  }
}

bool Options_OSC_Reader::GizmoLine(ConfigLine& line, BaseGizmo* parent) {
  const char* key = parent ? "CHILD" : "GIZMO";
  if (!ValueOf(line, key)) return false;
  char type[ConfigLine::kLineChars];
  const bool readable = Text(line, key, type);
  // The block's context is taken before the gizmo's block is pushed.
  OptionsLayerBase* layer = CurrentLayer();
  OptionsPage* page = CurrentPage();
  BaseGizmo* g = ReadGizmoObject(readable ? type : nullptr);
  // True means the line was a gizmo line, even when no gizmo came of it, so that callers do not
  // try it as another key.
  if (!g) return true;
  auto b = std::make_unique<Block>(Block::kGizmo);
  b->gizmo = g;
  b->parent = parent;
  b->layer = layer;
  b->page = page;
  // The place is set before the gizmo's lines are read, so its keys can already reach the
  // application, layer and page. Finish sets it again when adding to a page or layer, where the
  // page may be the end of a pointer chain.
  g->SetPlace(app_, static_cast<OptionsLayer*>(layer), page);
  Push(std::move(b));
  return true;
}

BaseGizmo* Options_OSC_Reader::ReadGizmoObject(const char* type_name) {
  if (!type_name) {
    ReportOscError(kError, "Null gizmoName ptr passed to ::ReadGizmoObject");
    return nullptr;
  }
  char upper[ConfigLine::kLineChars];
  CopyCut(upper, sizeof upper, type_name);
  AsciiUpperInPlace(upper);
  BaseGizmo* g = CreateGenericGizmo(upper);
  if (!g) {
    ++counts.undefinedType;
    char text[ConfigLine::kLineChars + 32];
    std::snprintf(text, sizeof text, "undefined gizmo type %s", upper);
    ReportOscError(kWarning, text);
    // The unknown gizmo's block is read past, so its lines and children are not taken for
    // statements of the enclosing block.
    SkipOscBlock();
  }
  return g;
}

BaseGizmo* Options_OSC_Reader::CreateGenericGizmo(const char* type_name) {
  if (!type_name) return nullptr;
  // The application gets the first chance to make the type; the general factory is asked when it
  // returns null.
  BaseGizmo* g = app_ ? app_->CreateGizmo(type_name) : nullptr;
  if (!g) g = MakeGenericGizmo(type_name);
  // AddGizmo appends without clearing nextSibling, so a gizmo that arrives with a link would bring
  // a foreign chain into the list.
  if (g && g->nextSibling) {
    ++counts.prelinked;
    char text[ConfigLine::kLineChars + 32];
    std::snprintf(text, sizeof text, "Prelinked Gizmo - %s", type_name);
    ReportOscError(kWarning, text);
    return nullptr;
  }
  return g;
}

void Options_OSC_Reader::TopStatement(ConfigLine& line) {
  if (Has(line, '}')) return;  // a stray closing line
  line.IndexKeys();
  char text[ConfigLine::kLineChars];
  if (ValueOf(line, "SOURCE_MAS")) return;  // the first pass's
  if (Text(line, "OPTIONSFONT", text)) {
    if (!text[0] || app_->FindFont(text)) return;  // its lines then match nothing here
    auto b = std::make_unique<Block>(Block::kFont);
    b->font = std::make_unique<OptionsFont>();
    b->font->name.Assign(text);
    Push(std::move(b));
    return;
  }
  if (Text(line, "ATTRIBUTESET", text)) {
    if (!text[0] || app_->FindAttributeSet(text)) return;
    auto set = std::make_unique<AttributeSet>(app_);
    set->name.Assign(text);
    auto b = std::make_unique<Block>(Block::kSet);
    // The pointer is taken before the set is moved to the application, which owns it from its
    // header line on. Later statements of the block change the set in place.
    b->set = set.get();
    app_->AddAttributeSet(std::move(set));
    Push(std::move(b));
    return;
  }
  if (Text(line, "LAYER", text)) {
    int32_t kind = -1;
    if (AsciiEqualNoCase(text, "NORMAL")) kind = OptionsLayerBase::kNormal;
    if (AsciiEqualNoCase(text, "MODAL")) kind = OptionsLayerBase::kModal;
    if (kind < 0) {
      char report[ConfigLine::kLineChars + 32];
      std::snprintf(report, sizeof report, "undefined layer type %s", text);
      ReportOscError(kCritical, report);
      return;
    }
    auto layer = std::make_unique<OptionsLayer>();
    layer->kind = kind;
    // Edges are inclusive, so 0 to 599 and 0 to 799 cover the 800 x 600 layout.
    layer->SetRect(0, 599, 0, 799);
    auto b = std::make_unique<Block>(Block::kLayer);
    b->layer = app_->AddLayer(std::move(layer));
    Push(std::move(b));
    return;
  }
  if (GizmoLine(line, nullptr)) return;
  if (Text(line, "DOPAGE", text)) {
    app_->ShowPage(app_->FindPage(text), true, false);
    return;
  }
  if (Text(line, "LOADINGSCREENPAGE", text)) {
    if (OptionsPage* page = app_->FindPage(text)) app_->loadingScreenPage = page;
    return;
  }
  if (Text(line, "SYSTEMFONT", text)) {
    app_->SetSystemFont(text);
    return;
  }
  if (Text(line, "DISABLE_GIZMO", text)) {
    if (BaseGizmo* g = app_->FindGizmo(text)) g->SetDisabled(1);
    return;
  }
}

void Options_OSC_Reader::FontStatement(Block& b, ConfigLine& line) {
  char text[ConfigLine::kLineChars];
  int32_t n[4];
  float f[2];
  if (Text(line, "FILE", text)) {
    b.font->file.Assign(text);
  } else if (Ints(line, "COLORARGB", n, 4)) {
    // Alpha needs no mask, since the shift pushes out its higher bits. The values 255, 255, 128, 0
    // give 0xFFFF8000.
    b.font->colour = static_cast<uint32_t>(n[0]) << 24 | (static_cast<uint32_t>(n[1]) & 0xFFu) << 16 |
                     (static_cast<uint32_t>(n[2]) & 0xFFu) << 8 | (static_cast<uint32_t>(n[3]) & 0xFFu);
  } else if (Floats(line, "SCALE", f, 2)) {
    b.font->scaleX = f[0];
    b.font->scaleY = f[1];
  }
}

void Options_OSC_Reader::SetStatement(Block& b, ConfigLine& line) {
  static const char* const kSounds[] = {"SOUND_CLICK", "SOUND_RELEASE", "SOUND_FOCUS", "SOUND_LOSTFOCUS",
                                        "SOUND_DRAG"};
  static const char* const kFonts[] = {"FONT", "FONT1", "FONT2", "FONT3", "FONT4"};
  char text[ConfigLine::kLineChars];
  for (int i = 0; i < 5; ++i) {
    if (!Text(line, kSounds[i], text)) continue;
    b.set->sounds[i].Assign(text);
    app_->LoadSound(text);
    return;
  }
  float f[4];
  int32_t n[2];
  if (Floats(line, "SIZE", f, 2)) {
    b.set->SetSize(LayoutNumber(f[0]), LayoutNumber(f[1]));
    return;
  }
  if (Floats(line, "SECONDARYOFFSET", f, 4)) {
    // This key writes the fixed slots 0 and 1, while OFFSET_PAIR appends, so the order of the two
    // kinds of line matters.
    b.set->offsets.Set(0, Point(LayoutNumber(f[0])), Point(LayoutNumber(f[1])));
    b.set->offsets.Set(1, Point(LayoutNumber(f[2])), Point(LayoutNumber(f[3])));
    return;
  }
  if (Ints(line, "OFFSET_PAIR", n, 2)) {
    b.set->offsets.Append(Point(LayoutNumber(static_cast<float>(n[0]))), Point(LayoutNumber(static_cast<float>(n[1]))));
    return;
  }
  for (int i = 0; i < 5; ++i) {
    if (!Text(line, kFonts[i], text)) continue;
    const size_t len = std::strlen(text);
    // Fonts are named without their extension: "Title.bmp" becomes "Title".
    if (len >= 4 && AsciiEqualNoCase(text + len - 4, ".BMP")) text[len - 4] = '\0';
    app_->AddFont(text);
    // FONT and FONT1 both mean slot 0 and the later line wins; FONT2 to FONT4 go to slots 1 to 3.
    b.set->fonts[i == 0 ? 0 : i - 1].Assign(text);
    return;
  }
  if (ValueOf(line, "FRAME")) Push(std::make_unique<Block>(Block::kFrame));
}

void Options_OSC_Reader::FrameStatement(Block& b, ConfigLine& line) {
  AttributeSet* set = nullptr;
  // A frame's own block has no set, so the nearest enclosing one that has is used. This also works
  // for sub-frames nested several levels deep.
  for (auto it = stack_.rbegin(); it != stack_.rend() && !set; ++it) set = (*it)->set;
  char text[ConfigLine::kLineChars];
  int32_t t = 0, bo = 0, l = 0, r = 0;
  if (Rect(line, &t, &bo, &l, &r)) {
    // The first rectangle counts and later ones are ignored; the surface follows the same rule.
    if (!b.haveRect) {
      b.haveRect = true;
      b.top = t;
      b.bottom = bo;
      b.left = l;
      b.right = r;
    }
  } else if (Text(line, "SURFACE", text)) {
    if (!b.haveSurface) {
      b.haveSurface = true;
      b.surface = text;
    }
  } else if (Text(line, "ANIMDELTA", text)) {
    const float s = std::strtof(text, nullptr);
    if (s > 0.0f) {
      b.delta = s;
      // The value may come before or after the frame exists: it is kept in the block for the
      // creation below and also written to a frame already made.
      if (b.frame) b.frame->secondsPerStep = s;
    }
    return;
  } else if (Text(line, "ANIMRULE", text)) {
    const long v = std::strtol(text, nullptr, 10);
    // Held within the 32-bit range where long is wider. The lower limit is -2147483647, so
    // -2147483648 is raised by one.
    b.rule = static_cast<int32_t>(v < -2147483647L ? -2147483647L : v > 2147483647L ? 2147483647L : v);
    b.ruleGiven = true;
    if (b.frame) b.frame->animationRule = b.rule;
    return;
  } else if (Text(line, "SUBANIMFRAME", text)) {
    if (!b.frame) {
      SkipOscBlock();
      return;
    }
    auto sub = std::make_unique<Block>(Block::kFrame);
    // Sub-frames at any depth join the chain of the outermost frame rather than starting one under
    // their direct parent.
    sub->root = b.root ? b.root : b.frame;
    sub->set = nullptr;
    Push(std::move(sub));
    return;
  } else {
    return;
  }
  // Rectangle and surface may come in either order; the frame is made once, by whichever line
  // completes the pair.
  if (b.frame || !b.haveRect || !b.haveSurface || !set) return;
  b.frame = set->AddFrame(b.top, b.bottom, b.left, b.right, b.surface.c_str(), false, false, b.root);
  if (!b.frame) {
    SW_TRACE(1, "Screen frame: surface \"%s\" could not be loaded (line %d)\n", b.surface.c_str(), lineNumber_);
    return;
  }
  if (b.delta > 0.0f) b.frame->secondsPerStep = b.delta;
  if (b.ruleGiven) b.frame->animationRule = b.rule;
}

void Options_OSC_Reader::LayerStatement(Block& b, ConfigLine& line) {
  char text[ConfigLine::kLineChars];
  if (Text(line, "NAME", text)) {
    b.layer->SetName(text);
  } else if (Text(line, "SOUND_FOCUS", text)) {
    b.layer->focusSound.Assign(text);
    app_->LoadSound(text);
  } else if (Text(line, "SOUND_LOSTFOCUS", text)) {
    b.layer->lostFocusSound.Assign(text);
    app_->LoadSound(text);
  } else if (GizmoLine(line, nullptr)) {
  } else if (Text(line, "PAGE", text)) {
    auto* page = new OptionsPage;
    page->app = app_;
    // The layer owns the page from here and gives it its own rectangle, which a LOCATION line in
    // the page's block can then replace.
    b.layer->AddPage(page);
    auto pb = std::make_unique<Block>(Block::kPage);
    pb->page = page;
    Push(std::move(pb));
  }
}

void Options_OSC_Reader::PageStatement(Block& b, ConfigLine& line) {
  char text[ConfigLine::kLineChars];
  OptionsPage* page = b.page;
  int32_t t = 0, bo = 0, l = 0, r = 0;
  float f[4];
  if (Text(line, "NAME", text)) {
    page->SetName(text);
  } else if (Text(line, "ENTERTARGET", text)) {
    page->enterTarget.Assign(text);
  } else if (Text(line, "ESCTARGET", text)) {
    page->escTarget.Assign(text);
  } else if (Rect(line, &t, &bo, &l, &r)) {
    page->SetRect(t, bo, l, r);
  } else if (Floats(line, "LOCATION2", f, 4)) {
    page->SetSecondRectOffsets(LayoutNumber(f[0]), LayoutNumber(f[1]), LayoutNumber(f[2]), LayoutNumber(f[3]));
  } else if (Text(line, "PAGE_POINTER", text)) {
    // Should stand before the page's gizmos: each is added when its block closes, and goes to the
    // named page only if the pointer is set and that page can be found by then.
    page->pagePointer.Assign(text);
  } else if (Text(line, "SURFACE", text)) {
    // This moves the page so that its picture is centred. Gizmos that closed earlier keep their
    // place; later ones are moved by the new corner.
    if (SurfaceEntry* s = app_->LoadSurface(text, true, true, false)) page->SetBackground(s);
  } else {
    GizmoLine(line, nullptr);
  }
}

void Options_OSC_Reader::GizmoStatement(Block& b, ConfigLine& line) {
  char text[ConfigLine::kLineChars];
  BaseGizmo* g = b.gizmo;
  if (GizmoLine(line, g)) return;
  if (ValueOf(line, "ACTIONS")) {
    if (!Text(line, "ACTIONS", text)) return;
    auto a = std::make_unique<Block>(Block::kActions);
    // The gizmo goes in parent, not here. In this field it would be deleted a second time by Abort
    // or a refused Push.
    a->gizmo = nullptr;
    a->parent = g;
    static const char* const kChains[] = {"CLICK", "RELEASE", "FOCUS", "LOSTFOCUS"};
    for (int i = 0; i < 4; ++i)
      if (AsciiEqualNoCase(text, kChains[i])) a->chain = i;
    // An unknown chain name still gets a block, with chain -1, so its lines are read and dropped
    // rather than taken as gizmo keys.
    Push(std::move(a));
    return;
  }
  if (std::strncmp(line.line, "CUSTOMDATA", 10) == 0) {
    ReadCustomData(b);
    return;
  }
  if (UnquotedTextKey(line)) return;
  g->ReadKey(line, b.keys);
}

void Options_OSC_Reader::ReadCustomData(Block& b) {
  BaseGizmo* g = b.gizmo;
  // Taken before the push, so the custom block lies just above it and NextLine can tell when that
  // block is gone.
  const size_t base = stack_.size();
  if (!Push(std::make_unique<Block>(Block::kSkip))) return;
  customBase_ = base;
  inCustom_ = true;
  g->ReadCustomData(this);
  // Whatever the gizmo left open or never read, the main loop skips to its end:
  // every block from the CUSTOMDATA line on is a skipped one.
  inCustom_ = false;
}

void Options_OSC_Reader::ActionStatement(Block& b, ConfigLine& line) {
  char text[ConfigLine::kLineChars];
  // Held by a smart pointer until a chain takes it, so an unknown key or a dropped chain frees it
  // on return.
  auto action = std::make_unique<GizmoAction>();
  if (Text(line, "DO_PAGE", text)) {
    action->kind = GizmoAction::kDoPage;
    action->target.Assign(text);
  } else if (Text(line, "DO_LAYER", text)) {
    action->kind = GizmoAction::kDoLayer;
    action->target.Assign(text);
  } else if (ValueOf(line, "DROP_POPUPS")) {
    action->kind = GizmoAction::kDropPopups;
  } else if (ValueOf(line, "EXIT_GAME")) {
    action->kind = GizmoAction::kExitGame;
  } else if (Text(line, "SIMULATECLICK", text)) {
    action->kind = GizmoAction::kSimulateClick;
    action->gizmo.Assign(text);
  } else if (ValueOf(line, "DO_LAST_PAGE")) {
    action->kind = GizmoAction::kDoLastPage;
  } else {
    return;
  }
  BaseGizmo* g = b.parent;
  switch (b.chain) {
    case 0: g->AddClickAction(action.release()); break;
    case 1: g->AddReleaseAction(action.release()); break;
    case 2: g->AddFocusAction(action.release()); break;
    case 3: g->AddLostFocusAction(action.release()); break;
    default: break;  // read and dropped
  }
}

// ---- Loading ----

void Options_OSC_Reader::LoadMasSources() {
  if (!file_.IsOpen()) return;
  file_.Rewind();
  lineNumber_ = 0;
  hasPushback_ = false;
  ConfigLine line;
  char text[ConfigLine::kLineChars];
  // The limit counts statements, not file lines, because ReadStatement passes over blank and
  // comment lines. SOURCE_MAS lines beyond it are not opened, and the second pass ignores them as
  // well.
  for (int32_t count = 0; count < kMasStatementLines && ReadStatement(line); ++count) {
    if (!Text(line, "SOURCE_MAS", text)) continue;
    if (app_ && app_->OpenMasSource(text)) continue;
    ++counts.masMissing;
    char report[ConfigLine::kLineChars + 64];
    std::snprintf(report, sizeof report, "Could Not Load MAS file %s (line %d)", text, lineNumber_);
    ReportOscError(kWarning, report);
  }
  // Back to the top with the count at 0, so the second pass sees the whole file and its reports
  // carry the right line numbers.
  file_.Rewind();
  lineNumber_ = 0;
}

void Options_OSC_Reader::PlayStartMovies() {
  Media("movie", (std::string(gConfig.movieDir.CStr()) + "lum.bik").c_str(), false);
  const char* folder = !gConfig.inGameMovieDir.CStr()[0] ? "Movies\\InTheGame\\" : gConfig.inGameMovieDir.CStr();
  gFileFinder.Search("*.bik", false, folder, true);
  gFileFinder.Sort(FileFinder::kNewestFirst);
  const int32_t count = gFileFinder.GetCount();
  if (count <= 0) return;  // no movie folder: nothing to pick from
  // The count was checked just above, so this cannot divide by zero. With 5 movies the pick is 0
  // to 4, reached by that many steps from the first.
  const int32_t pick = static_cast<int32_t>(Random::Next() % static_cast<uint32_t>(count));
  bool ok = gFileFinder.First();
  for (int32_t i = 0; ok && i < pick; ++i) ok = gFileFinder.Next();
  const char* path = ok ? gFileFinder.GetPath() : nullptr;
  if (!path) return;  // a path that does not fit
  const std::string movie = std::string(folder) + path;
  if (movie.size() >= static_cast<size_t>(kLineChars)) return;
  Media("movie", movie.c_str(), true);
}

int32_t Options_OSC_Reader::LoadOptionsScreens(OptionsApp* app) {
  app_ = app;
  if (!app_) return -1;
  const char* name = app_->GetLayoutFileName();
  CopyCut(fileName_, sizeof fileName_, name ? name : "");
  if (!name || !file_.OpenRead(name, true)) {
    SW_TRACE(1, "Screen file \"%s\" could not be opened\n", fileName_);
    return -1;
  }
  // Comes before the main pass, so the archives are open when fonts, sounds and surfaces are asked
  // for by name.
  LoadMasSources();
  if (gFirstLoad) PlayStartMovies();
  Media("picture", "Gametitle.jpg", false);
  HiResTimer watch;
  watch.Init(1);
  const int32_t result = ReadOptionsObject();
  file_.Close();
  errorFile_.Close();
  // Set after a failed read too. A file that could not be opened returned earlier, so the movies
  // are still due at the next load.
  gFirstLoad = false;
  // Loading time counts towards the title picture's showing time, as the timer starts once the
  // picture is up. A load that ends 1.2 s short of kTitleSeconds sleeps about 1200 ms; a longer
  // one does not wait.
  const double left_s = kTitleSeconds - watch.Elapsed();
  lastTitleWaitMs = 0;
  if (left_s > 0.0) {
    lastTitleWaitMs = static_cast<int64_t>(left_s * 1000.0);
    plat::SleepMillis(lastTitleWaitMs);
  }
  return result;
}
