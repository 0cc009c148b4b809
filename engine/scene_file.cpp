// Reading scene files (".SCN") into a scene.
#include "engine/scene_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file_name_confined.h"
#include "common/owned_string.h"
#include "engine/animation.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/font.h"
#include "engine/group.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/mas.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "platform/fs.h"

// ---- Tokenizer ----

namespace {

// Works on ASCII letters in the half-open range and leaves other bytes alone. The length stays the
// same, so positions found in the line before the call are still good after it.
void UpperRange(std::string& s, size_t from, size_t to) {
  for (size_t i = from; i < to && i < s.size(); ++i)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 32);
}

// The lengths are compared first, so the loop can index both strings and a key never matches a
// mere prefix of another. LODIN does not match LODINX.
bool SameKey(const std::string& a, const char* key) {
  const size_t n = std::strlen(key);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(key[i]))) return false;
  return true;
}

// A number at p (decimal integer, or float with fraction and exponent); the
// characters used are counted in `used` (0 when none could be read).
double ParseNumber(const char* p, bool integer, size_t& used) {
  // Leading blanks are not skipped, and the text must end with a zero byte because the scans stop
  // only at a character that does not fit.
  size_t i = 0;
  if (p[i] == '+' || p[i] == '-') ++i;
  const size_t digits_start = i;
  while (std::isdigit(static_cast<unsigned char>(p[i]))) ++i;
  // A sign alone is no number. In float mode digits on either side of the point are enough, so
  // ".5" and "5." both count.
  bool any = i > digits_start;
  if (!integer && p[i] == '.') {
    ++i;
    const size_t f = i;
    while (std::isdigit(static_cast<unsigned char>(p[i]))) ++i;
    any = any || i > f;
  }
  if (!any) {
    used = 0;
    return 0;
  }
  if (!integer && (p[i] == 'e' || p[i] == 'E')) {
    // The exponent is taken only when a digit follows it. "2e-3" uses four characters, while "2e"
    // uses one and leaves the e to the caller.
    size_t j = i + 1;
    if (p[j] == '+' || p[j] == '-') ++j;
    if (std::isdigit(static_cast<unsigned char>(p[j]))) {
      while (std::isdigit(static_cast<unsigned char>(p[j]))) ++j;
      i = j;
    }
  }
  used = i;
  // The copy holds just the characters counted, so the library conversion cannot read further than
  // the caller will skip.
  const std::string s(p, i);
  if (integer) {
    // 32-bit values: larger ones wrap as an unsigned mask would (saturating at
    // 64 bits first), never an out-of-range conversion.
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    // Keeps the low 32 bits as a signed value: 4294967295 comes out as -1 and 4294967296 as 0.
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v))));
  }
  return std::strtod(s.c_str(), nullptr);
}

// The number list rule: skip the first character, then read each number and
// skip exactly one character after it; missing numbers read as 0.
void ParseList(const std::string& value, bool integer, double out[4]) {
  // With "(10,20,30)" reading starts at 1, behind the bracket. It finds 10 and moves to 4, finds
  // 20 and moves to 7, finds 30 and moves to 10, which is the length, so the fourth number is 0.
  size_t pos = value.empty() ? 0 : 1;
  for (int k = 0; k < 4; ++k) {
    out[k] = 0;
    if (pos >= value.size()) continue;
    size_t used = 0;
    out[k] = ParseNumber(value.c_str() + pos, integer, used);
    // The step is taken even when nothing was read, so an empty item keeps its place: "(,5)" gives
    // 0 and then 5.
    pos += used + 1;
  }
}

}  // namespace

// Brings the next line into line_ in a fixed form that MatchKey can search, and returns its kind,
// which is also kept in state_. At the end of the text line_ keeps the line before, so callers
// must check the kind before they ask for keys.
int VornSceneReader::ReadLine() {
  for (;;) {
    if (pos_ >= size_) return state_ = kEnd;
    const void* lf = std::memchr(text_ + pos_, '\n', size_ - pos_);
    if (!lf) {
      pos_ = size_;  // text after the last line feed is not read
      return state_ = kEnd;
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - text_);
    // A line longer than kLineChars loses its tail. The position still moves past the line feed,
    // so the tail does not come back as a line of its own.
    line_.assign(text_ + pos_, std::min(end - pos_, kLineChars));
    pos_ = end + 1;
    // The carriage return must go first, or the blanks before it would not be seen as trailing.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    size_t b = 0;
    while (b < line_.size() && (line_[b] == ' ' || line_[b] == '\t')) ++b;
    line_.erase(0, b);
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    if (line_.empty() || line_.compare(0, 2, "//") == 0) return state_ = kBlank;
    // The last character alone decides, before any comment is cut off. Keys that stand in front of
    // the brace on the same line are therefore not read, and a brace followed by other text does
    // not close a section.
    if (line_.back() == '}') return state_ = kClosing;
    const size_t comment = line_.find("//");
    if (comment != std::string::npos) line_.resize(comment);
    // Keys upper-cased; values keep their case.
    size_t i = 0;
    while (i < line_.size()) {
      // Each round handles one key and steps over its value. For name="My Car" pos=(1,2) it raises
      // name, jumps past the closing quote to the next space, then raises pos, which leaves
      // NAME="My Car" POS=(1,2).
      const size_t eq = line_.find('=', i);
      if (eq == std::string::npos) {
        // With no equals sign left there is no value to protect, so the whole rest is raised.
        UpperRange(line_, i, line_.size());
        break;
      }
      UpperRange(line_, i, eq);
      size_t j = eq + 1;
      if (j < line_.size() && line_[j] == '"') {
        const size_t close = line_.find('"', j + 1);
        // A quote that is never closed makes the rest of the line part of the value.
        j = close == std::string::npos ? line_.size() : close + 1;
      }
      const size_t sp = line_.find(' ', j);
      i = sp == std::string::npos ? line_.size() : sp;
    }
    // Turns "(1, 2, 3)" into "(1,2,3)". MatchKey cuts tokens at spaces and ParseList skips just
    // one character after a number, so a space left inside a list would cut it short.
    for (size_t c = line_.find(','); c != std::string::npos; c = line_.find(',', c + 1))
      while (c + 1 < line_.size() && line_[c + 1] == ' ') line_.erase(c + 1, 1);
    return state_ = kContent;
  }
}

// Looks for the key in the current line in one of two ways, chosen by how many equals signs the
// line has and whether numbers are wanted. `value` is written only on a match, and the first
// matching token wins.
bool VornSceneReader::MatchKey(const char* key, bool numbers, std::string& value) const {
  size_t eqs = 0;
  for (char ch : line_) eqs += ch == '=';
  // A text key alone on its line owns everything after the equals sign, so INSTANCE=Left Tree
  // yields "Left Tree". With a second key on the line the value ends at the first space and only
  // "Left" comes back.
  if (eqs == 1 && !numbers) {
    const size_t eq = line_.find('=');
    if (!SameKey(line_.substr(0, eq), key)) return false;
    value = line_.substr(eq + 1);
    return true;
  }
  size_t start = 0;
  // A start equal to the length is allowed and gives an empty token, which has no equals sign and
  // so matches nothing.
  while (start <= line_.size()) {
    size_t sp = line_.find(' ', start);
    if (sp == std::string::npos) sp = line_.size();
    const std::string token = line_.substr(start, sp - start);
    const size_t eq = token.find('=');
    if (eq != std::string::npos && SameKey(token.substr(0, eq), key)) {
      value = token.substr(eq + 1);
      return true;
    }
    start = sp + 1;
  }
  return false;
}

// Splits the value at its commas: `first` is the part before the first comma, `second` the part
// between the first and the next. When the key is missing neither is touched, so callers can
// preset defaults and call this on every line.
bool VornSceneReader::GetText(const char* key, std::string* first, std::string* second) const {
  std::string value;
  if (!MatchKey(key, false, value)) return false;
  const size_t comma = value.find(',');
  if (first) *first = UpperCopy(value.substr(0, comma).c_str());
  if (second) {
    // Without a comma the second part is set to empty text, not left as it was.
    std::string rest = comma == std::string::npos ? "" : value.substr(comma + 1);
    const size_t next = rest.find(',');
    if (next != std::string::npos) rest.resize(next);
    *second = UpperCopy(rest.c_str());
  }
  return true;
}

// When the key is present, any value but TRUE gives false. When it is missing `v` keeps its value,
// so the return value tells "false" from "not given".
bool VornSceneReader::GetBool(const char* key, bool* v) const {
  std::string text;
  if (!GetText(key, &text)) return false;
  if (v) *v = text == "TRUE";
  return true;
}

// When the key is present every output passed is written, with 0 for numbers the list lacks.
// Defaults set by the caller survive only if the key is absent from the line.
bool VornSceneReader::GetInts(const char* key, int* a, int* b, int* c, int* d) const {
  std::string value;
  if (!MatchKey(key, true, value)) return false;
  double n[4];
  ParseList(value, true, n);
  int* out[4] = {a, b, c, d};
  for (int k = 0; k < 4; ++k)
    if (out[k]) *out[k] = static_cast<int>(n[k]);
  return true;
}

// Same contract as GetInts, with fractions and exponents allowed. SIZE=(0.5) sets the second
// output to 0.
bool VornSceneReader::GetFloats(const char* key, float* a, float* b, float* c, float* d) const {
  std::string value;
  if (!MatchKey(key, true, value)) return false;
  double n[4];
  ParseList(value, false, n);
  float* out[4] = {a, b, c, d};
  for (int k = 0; k < 4; ++k)
    if (out[k]) *out[k] = static_cast<float>(n[k]);
  return true;
}

// ---- Scene file sections ----

bool DataFileNameConfined(const std::string& name) {
  // Leaves the error message itself, so callers only have to fail. It must run on names from the
  // text before they are opened or added as a search path.
  if (IsConfinedFileName(name.c_str())) return true;
  VornEngine::SetLastEngineError(-1, "File name %s leaves the data folder", name.c_str());
  return false;
}

// The section readers share one VornSceneReader, whose position is the only record of how far the
// file has been read. Each is called with its header line current and consumes lines through its
// own closing line, so the caller goes on right after the section.
class SceneFileReader {
 public:
  // Compared with the number of files still being read: sixteen may be open inside each other and
  // the seventeenth fails.
  static constexpr int kMaxIncludeDepth = 16;

  static bool Confined(const std::string& name) { return DataFileNameConfined(name); }

  static int Globals(VornScene& scene, VornSceneReader& r);
  static int View(VornScene& scene, const std::string& name, VornView* parent, VornSceneReader& r);
  static int Light(VornScene& scene, const std::string& name, VornSceneReader& r);
  static int Group(VornScene& scene, const std::string& name, VornSceneReader& r);
  static int Instance(VornScene& scene, const std::string& name, VornInstance* parent, VornSceneReader& r);
};

namespace {

// Reads a section's lines through `keys` until its closing line. `keys`
// returns -1 to fail, 1 when it ended the section itself.
template <typename Keys>
int ReadSection(VornSceneReader& r, Keys keys) {
  // The header line was consumed by the caller. An opening brace on its own line reaches `keys` as
  // content and matches nothing.
  int st = r.ReadLine();
  if (st == VornSceneReader::kClosing) return 0;
  // Running out of text ends the section like a closing line does, with success.
  while (st != VornSceneReader::kEnd) {
    if (st != VornSceneReader::kBlank) {
      const int k = keys();
      if (k < 0) return -1;
      // The handler has already read the closing line here. Reading on would eat lines of the
      // enclosing section.
      if (k > 0) return 0;
    }
    // A nested section takes its own closing line inside `keys`, so a closing line seen here
    // belongs to this section.
    st = r.ReadLine();
    if (st == VornSceneReader::kClosing) break;
  }
  return 0;
}

// Frees an instance that no list holds yet, with its children (each leaves its
// shadow lists as it goes).
void FreeSubtree(VornInstance* i) {
  // The child is unhooked before the recursion because it is deleted there and its next_sibling
  // can no longer be read afterwards. Children go before their parent.
  while (VornInstance* c = i->first_child) {
    i->first_child = c->next_sibling;
    FreeSubtree(c);
  }
  i->Free();
  delete i;
}

float Fraction(float v, int screen) { return v <= 1.0f ? v * static_cast<float>(screen) : v; }

// Nested VIEW and INSTANCE sections recurse: a damaged file must not run the
// stack out.
constexpr int kMaxSectionDepth = 64;
// One counter serves both kinds of section, and SectionScope is what raises and lowers it.
int gSectionDepth = 0;
// Lowers the counter on every way out of a section, failures included, so a failed load does not
// use up depth for the next one. A copy would lower it twice, hence no copying.
struct SectionScope {
  SectionScope() { ++gSectionDepth; }
  ~SectionScope() { --gSectionDepth; }
  SectionScope(const SectionScope&) = delete;
  SectionScope& operator=(const SectionScope&) = delete;
};
// Must be asked before the SectionScope is made. The 64th nested section enters with the counter
// at 63 and passes, the 65th finds 64 and fails.
bool TooDeep(const std::string& name) {
  if (gSectionDepth < kMaxSectionDepth) return false;
  VornEngine::SetLastEngineError(-1, "Section %s nested more than %d deep", name.c_str(), kMaxSectionDepth);
  return true;
}

}  // namespace

// Tries each top-level key on every line, so one line may carry several. Effects happen at once
// and in file order, and a failure stops the load but does not undo what the scene already
// received.
int SceneFileReader::Globals(VornScene& scene, VornSceneReader& r) {
  while (r.ReadLine() != VornSceneReader::kEnd) {
    if (r.state() == VornSceneReader::kBlank) continue;
    std::string text;
    if (r.GetText("INCLUDEFILE", &text)) {
      // The included file is read to its end here, before the remaining lines of this one. A file
      // already read in this load returns 0 and the reading simply goes on.
      if (!Confined(text) || scene.LoadSceneFile(text.c_str()) != 0) return -1;
    }
    if (r.GetText("SEARCHPATH", &text)) {
      if (!Confined(text)) return -1;
      VornEngine::AddTemporarySearchPath(text.c_str());
    }
    if (r.GetText("GROUPMETHOD", &text)) {
      // A prefix test, so text after the word is accepted. Any other value leaves the group method
      // as it was.
      if (text.rfind("DYNAMIC", 0) == 0) scene.SetGroupMethod(VornScene::kGroupsDynamic);
      else if (text.rfind("LINKSINGLE", 0) == 0) scene.SetGroupMethod(VornScene::kGroupsSingleLinks);
    }
    if (r.GetText("FONTFILE", &text)) {
      VornFont* font = nullptr;
      if (!Confined(text) || VornEngine::LoadFontEx(text.c_str(), 24, 400, 0xFFFFFF, 0, 0x10801, &font) != 0) return -1;
    }
    if (r.GetText("MASFILE", &text)) {
      VornMasFile* mas = nullptr;
      if (!Confined(text) || VornEngine::OpenSceneMasArchive(&mas, text.c_str()) != 0) return -1;
    }
    int c[3] = {0, 0, 0};
    if (r.GetInts("AMBIENTCOLOR", &c[0], &c[1], &c[2])) scene.SetAmbientColour(c[0], c[1], c[2]);
    if (r.GetText("FOGMODE", &text)) {
      // An unknown mode changes nothing, and the mode in force stays.
      if (text == "LINEAR") scene.SetFogMode(0x20000);
      else if (text == "EXP") scene.SetFogMode(0x40000);
      else if (text == "EXP2") scene.SetFogMode(0x80000);
    }
    if (r.GetInts("FOGCOLOR", &c[0], &c[1], &c[2])) scene.SetFogColour(c[0], c[1], c[2]);
    float f = 0;
    // FOGIN and FOGOUT come as separate keys, so each writes its own end of the range directly and
    // leaves the other alone.
    if (r.GetFloats("FOGIN", &f)) scene.fog_start = f;
    if (r.GetFloats("FOGOUT", &f)) scene.fog_end = f;
    if (r.GetFloats("FOGDENSITY", &f)) scene.fog_density = f;
    // The section is read only when the key matched. Afterwards the reader's current line is the
    // last line of that section, and the checks below run on that line, not on the header.
    if (r.GetText("VIEW", &text) && View(scene, text, nullptr, r) != 0) return -1;
    if (r.GetText("GROUP", &text) && Group(scene, text, r) != 0) return -1;
    if (r.GetText("INSTANCE", &text) && Instance(scene, text, nullptr, r) != 0) return -1;
    if (r.GetText("LIGHT", &text) && Light(scene, text, r) != 0) return -1;
  }
  return 0;
}

// Creates and links the view first, collects the keys into locals, and applies them once the
// section has ended. SIZE with CENTER and POS with DIR can therefore come in any order, and a key
// given twice counts with its last value.
int SceneFileReader::View(VornScene& scene, const std::string& name, VornView* parent, VornSceneReader& r) {
  if (TooDeep(name)) return -1;
  const SectionScope depth;
  VornView* view = nullptr;
  if (scene.CreateView(&view, name.c_str()) != 0 || !view) {
    VornEngine::SetLastEngineError(-1, "Error creating view");
    return -1;
  }
  // Attached first so that a failure later still leaves it with the scene.
  if (parent) parent->AddChild(view);
  else scene.AddView(view);
  // The file gives angles in degrees and the view holds radians; 0.01745433 is pi / 180.
  float pos[3] = {}, fov[2] = {view->fov_h / 0.01745433f, view->fov_v / 0.01745433f}, clip[2] = {view->near_clip, view->far_clip};
  float orient[3] = {}, dir[3] = {}, size[2] = {}, centre[2] = {};
  int colour[3] = {72, 72, 72};
  bool has_dir = false, clear = false, has_fov = false;
  std::string bgmap;
  const int result = ReadSection(r, [&]() -> int {
    std::string text;
    // A nested view gets this one as its parent, which works because this view already hangs in
    // the scene at this point.
    if (r.GetText("VIEW", &text) && View(scene, text, view, r) != 0) return -1;
    r.GetFloats("POS", &pos[0], &pos[1], &pos[2]);
    if (r.GetFloats("FOV", &fov[0], &fov[1])) has_fov = true;
    r.GetInts("COLOR", &colour[0], &colour[1], &colour[2]);
    r.GetFloats("CLIPPLANES", &clip[0], &clip[1]);
    r.GetFloats("ORIENT", &orient[0], &orient[1], &orient[2]);
    if (r.GetFloats("DIR", &dir[0], &dir[1], &dir[2])) has_dir = true;
    r.GetFloats("SIZE", &size[0], &size[1]);
    r.GetFloats("CENTER", &centre[0], &centre[1]);
    r.GetBool("CLEAR", &clear);
    r.GetText("BGMAP", &bgmap);
    return 0;
  });
  if (result != 0) return -1;
  if (!bgmap.empty()) {
    if (!Confined(bgmap)) return -1;
    // The bitmap belongs to this function until it has loaded, and only then is it handed to the
    // view. On failure it is deleted here while the view stays with the scene.
    auto* bg = new VornBitmap();
    if (bg->LoadFile(bgmap.c_str(), 0, 0, 0, VornBitmap::kSurface) != 0) {
      delete bg;
      return -1;
    }
    view->background = bg;
  }
  const int W = gVornDevice.ScreenWidth(), H = gVornDevice.ScreenHeight();
  const float w = Fraction(size[0], W), h = Fraction(size[1], H);
  const float cx = Fraction(centre[0], W), cy = Fraction(centre[1], H);
  view->SetFovMode(0);
  // CENTER is the middle of the viewport, so half the size is taken off to get the corner. On an
  // 800 by 600 screen, SIZE and CENTER of (0.5,0.5) give 400 by 300 with its corner at 200, 150.
  view->SetViewport(cx - w / 2, cy - h / 2, w, h, true);
  view->near_clip = clip[0];
  view->far_clip = clip[1];
  // Without FOV the view's own radians are passed on unchanged, with no round trip through
  // degrees. An angle of 90 becomes about 1.5709.
  const float h_rad = has_fov ? fov[0] * 0.01745433f : view->fov_h, v_rad = has_fov ? fov[1] * 0.01745433f : view->fov_v;
  view->SetFieldOfView(h_rad, v_rad, 64);
  view->SetClearColour(colour[0], colour[1], colour[2]);
  // This is an assignment: flags the view had before are replaced, and kClear is present only if
  // the file said so.
  view->flags = 0x20 | (clear ? VornView::kClear : 0u);
  // DIR takes precedence over ORIENT. It is relative to POS, and both points are negated on this
  // path: POS (1,2,3) with DIR (0,0,1) places the view at (-1,-2,-3) looking at (-1,-2,-4).
  // Without DIR the position is passed as written.
  if (has_dir) {
    view->SetPositionOrientation(-pos[0], -pos[1], -pos[2], 0, 0, 0);
    view->LookAt(-(pos[0] + dir[0]), -(pos[1] + dir[1]), -(pos[2] + dir[2]));
  } else {
    view->SetPositionOrientation(pos[0], pos[1], pos[2], orient[0], orient[1], orient[2]);
  }
  return 0;
}

// Unlike a view, the light is created after its section was read, since CreateLight needs the
// type. A section that fails leaves no light behind.
int SceneFileReader::Light(VornScene& scene, const std::string& name, VornSceneReader& r) {
  std::string type;
  // These values hold when a key is missing: a second range number of 100, full intensity and,
  // below, black as the colour.
  float pos[3] = {}, dir[3] = {}, range[2] = {0, 100.0f}, intensity = 1.0f;
  int colour[3] = {0, 0, 0};
  bool active = true, cast = false;
  float planes[6][4] = {};
  if (ReadSection(r, [&]() -> int {
        r.GetText("TYPE", &type);
        r.GetFloats("POS", &pos[0], &pos[1], &pos[2]);
        r.GetFloats("DIR", &dir[0], &dir[1], &dir[2]);
        r.GetInts("COLOR", &colour[0], &colour[1], &colour[2]);
        r.GetFloats("RANGE", &range[0], &range[1]);
        r.GetFloats("INTENSITY", &intensity);
        std::string text;
        if (r.GetText("ACTIVE", &text)) {
          // Only the two exact words change the value; anything else keeps it. GetBool would turn
          // an unknown word into false.
          if (text == "TRUE") active = true;
          else if (text == "FALSE") active = false;
        }
        if (r.GetText("CASTSHADOW", &text)) {
          if (text == "TRUE") cast = true;
          else if (text == "FALSE") cast = false;
        }
        // Builds the names PLANE0 to PLANE5 and tries all six on each line, so the planes may come
        // in any order.
        for (int p = 0; p < 6; ++p) {
          const std::string key = "PLANE" + std::to_string(p);
          r.GetFloats(key.c_str(), &planes[p][0], &planes[p][1], &planes[p][2], &planes[p][3]);
        }
        return 0;
      }) != 0)
    return -1;
  // A missing or unknown type stays 0. Such a light skips the branches below and receives just
  // colour, intensity and active state.
  uint32_t t = 0;
  if (type == "DIRECTIONAL") t = VornLight::kDirectional;
  else if (type == "STATICOMNI") t = VornLight::kStaticOmni;
  else if (type == "MOVINGOMNI") t = VornLight::kMovingOmni;
  else if (type == "VOLUME") t = VornLight::kVolume;
  VornLight* light = nullptr;
  if (scene.CreateLight(&light, name.c_str(), t) != 0 || !light) {
    VornEngine::SetLastEngineError(-1, "Could not create light");
    return -1;
  }
  if (t == VornLight::kDirectional) {
    light->SetDirection(dir[0], dir[1], dir[2]);
    // CASTSHADOW has no effect on a directional light, which is always set to cast. The key is
    // used for volume lights alone.
    light->SetCastShadow(true);
  } else if (t == VornLight::kStaticOmni || t == VornLight::kMovingOmni) {
    light->SetPosition(pos[0], pos[1], pos[2]);
    // Only the second number of RANGE is used.
    light->SetRange(range[1]);
  } else if (t == VornLight::kVolume) {
    light->SetPosition(pos[0], pos[1], pos[2]);
    light->SetCastShadow(cast);
    for (int p = 0; p < 6; ++p) light->SetPlane(p, planes[p][0], planes[p][1], planes[p][2], planes[p][3]);
  }
  light->SetColour(2, colour[0], colour[1], colour[2]);
  for (int k = 1; k <= 3; ++k) light->SetIntensity(k, intensity);
  light->SetActive(active);
  return 0;
}

// The key handler never fails, so the result of ReadSection needs no check and the group always
// reaches the scene.
int SceneFileReader::Group(VornScene& scene, const std::string& name, VornSceneReader& r) {
  auto* group = new VornGroup();
  uint32_t type = 0;
  ReadSection(r, [&]() -> int {
    std::string text;
    if (r.GetText("TYPE", &text)) {
      if (text == "STORAGE") type = VornGroup::kStorage;
      else if (text == "INSTANCE") type = VornGroup::kInstanceGroup;
    }
    // Inside a group these keys are plain names, not sections. Nothing is looked up here, so a
    // group may name an instance that the file defines later.
    if (r.GetText("INSTANCE", &text)) group->AddInstanceName(text.c_str());
    if (r.GetText("LIGHT", &text)) group->AddLightName(text.c_str());
    if (r.GetText("LINK", &text)) group->AddLink(text.c_str());
    if (r.GetText("ADJACENT", &text)) group->AddAdjacent(text.c_str());
    return 0;
  });
  // The type is passed together with the name, which is why this waits until the whole section is
  // read. Without a known TYPE it is 0.
  group->SetName(name.c_str(), type);
  scene.AddGroup(group);
  return 0;
}

namespace {

// The state of one INSTANCE section while its keys are read.
struct InstanceLoad {
  // Lives only during one call of SceneFileReader::Instance. The handlers change the instance
  // directly, or leave values here for that function to apply after the section.
  VornScene& scene;
  VornInstance* parent;
  VornInstance* inst;
  const std::string& name;
  VornMesh* current = nullptr;  // the mesh loaded last: mesh keys apply to it
  // `shadow_made` and `receiver_counted` limit their work to once per instance, however many
  // meshes ask for it. `discarded` tells a filtered section from one that ended normally, as both
  // report success.
  bool discarded = false, has_pos = false, has_orient = false, shadow_made = false, receiver_counted = false;
  float pos[3] = {}, orient[3] = {};
  int planes = 6;
};

struct InstanceKey;
// -1 fails the section, 1 ends it, 0 goes on.
using InstanceKeyHandler = int (*)(InstanceLoad&, VornSceneReader&, const InstanceKey&);

// One row of the key table. Handlers that do not treat their key as a flag use `true_set` as a
// plain parameter: Special passes it on with the value, and Actor gets 0 or 1 to tell its two keys
// apart.
struct InstanceKey {
  const char* key;
  bool mesh;  // applies to the current mesh (skipped before MESHFILE)
  InstanceKeyHandler handle;
  // Flag keys: the bits a TRUE sets and clears, and those any other value sets and clears.
  uint32_t true_set = 0, true_clear = 0, false_set = 0, false_clear = 0;
};

int VisGroups(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  int v = 0;
  if (!r.GetInts(k.key, &v)) return 0;
  const uint32_t bits = static_cast<uint32_t>(v);
  // Every requested bit must be among the loaded ones. A request of 6 with only 2 loaded gives 2,
  // which differs, so the instance is dropped; a request of 0 always passes.
  if ((bits & VornEngine::LoadVisGroups()) != bits) {
    // The rest of the section goes unread, nested sections included.
    int open = 0;
    // `open` counts nested braces. For a nested "{", "}" and then the section's own "}", it goes
    // to 1, back to 0, and the last brace finds 0 and ends the loop.
    for (int line = r.ReadLine(); line != VornSceneReader::kEnd; line = r.ReadLine()) {
      if (line == VornSceneReader::kClosing && open-- == 0) break;
      if (line == VornSceneReader::kContent && r.line().find('{') != std::string::npos) ++open;
    }
    // Being filtered out is no error. The 1 tells ReadSection that the closing line is already
    // consumed.
    st.discarded = true;
    return 1;
  }
  st.inst->vis_groups = bits;
  return 0;
}

int ChildInstance(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  std::string text;
  if (!r.GetText(k.key, &text)) return 0;
  // Recurses with this instance as parent. The child links itself to the parent if it has a mesh.
  return SceneFileReader::Instance(st.scene, text, st.inst, r) != 0 ? -1 : 0;
}

int MeshFile(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  std::string text;
  if (!r.GetText(k.key, &text)) return 0;
  if (!SceneFileReader::Confined(text)) return -1;
  st.inst->SetName(st.name.c_str());
  if (st.inst->LoadMeshFile(text.c_str()) != 0) return -1;
  // Moves on to the end of the mesh list, so that mesh keys after a second MESHFILE apply to that
  // mesh and not to the first.
  st.current = st.inst->meshes;
  while (st.current && st.current->next) st.current = st.current->next;
  return 0;
}

int AnimFile(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  std::string text;
  if (!r.GetText(k.key, &text)) return 0;
  if (!SceneFileReader::Confined(text)) return -1;
  VornAnimation* a = nullptr;
  const int loaded = st.scene.LoadAnimation(&a, text.c_str(), 0);  // -2: shared by name
  // Both 0 and -2 deliver an animation that can be used; -2 means it was already listed in the
  // scene.
  if ((loaded != 0 && loaded != -2) || !a) return -1;
  bool autostart = false;
  // Asked of the current line, so AUTOSTART only works on the same line as its ANIMFILE.
  r.GetBool("AUTOSTART", &autostart);
  // The animation goes to every mesh loaded so far. Meshes from a later MESHFILE do not get it, so
  // the order of keys in the section matters.
  if (st.inst->meshes) {
    for (VornMesh* m = st.inst->meshes; m; m = m->next) {
      m->AttachAnimation(a);
      if (autostart) m->PlayAnimationLooped(a->name);
    }
  } else {
    st.inst->SetName(st.name.c_str());  // its box system is named after it
    if (st.inst->AttachAnimation(a) != 0) return -1;
    // Relies on the successful attach above having put its player at the end of the list.
    if (autostart) st.inst->players.back()->Play();
  }
  // Mesh keys wait for the next MESHFILE.
  st.current = nullptr;
  return 0;
}

int LodIn(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  float f = 0;
  // LODIN and LODOUT each give one end of the range and pass -1 in place of the other.
  // `st.current` needs no check in the mesh handlers, because the table loop skips them while
  // there is no mesh.
  if (r.GetFloats(k.key, &f)) st.current->SetLodRange(f, -1.0f);
  return 0;
}

int LodOut(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  float f = 0;
  if (r.GetFloats(k.key, &f)) st.current->SetLodRange(-1.0f, f);
  return 0;
}

int ZBias(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  int v = 0;
  if (r.GetInts(k.key, &v)) st.current->SetDepthBias(v);
  return 0;
}

void ApplyFlag(uint32_t& flags, bool b, const InstanceKey& k) {
  // Sets first and clears second. STAMP=TRUE on flags of 0 gives 0x110; a later FALSE clears 0x100
  // only and leaves 0x10. ZBUFFER works the other way round: TRUE clears its bit and any other
  // value sets it.
  flags = b ? ((flags | k.true_set) & ~k.true_clear) : ((flags | k.false_set) & ~k.false_clear);
}

int MeshFlag(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  bool b = false;
  if (r.GetBool(k.key, &b)) ApplyFlag(st.current->flags, b, k);
  return 0;
}

int InstanceFlag(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  bool b = false;
  if (r.GetBool(k.key, &b)) ApplyFlag(st.inst->flags, b, k);
  return 0;
}

// SHADOWCASTER and SHADOWOBJECT: one shadow per instance; an object also marks its mesh.
int Shadow(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  std::string text;
  // Only TRUE acts; other values do not take back a shadow made earlier.
  if (!r.GetText(k.key, &text) || text != "TRUE") return 0;
  // The shadow is built from the mesh that is current at the first such key. A later one on
  // another mesh just marks that mesh.
  if (!st.shadow_made) {
    if (st.inst->CreateShadow(st.current, st.parent) != 0) return -1;
    st.shadow_made = true;
  }
  // For SHADOWCASTER `true_set` is 0, so this changes nothing; only SHADOWOBJECT marks the mesh.
  st.current->flags |= k.true_set;
  return 0;
}

int ShadowReceiver(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  bool b = false;
  if (!r.GetBool(k.key, &b)) return 0;
  ApplyFlag(st.current->flags, b, k);
  // The flag is kept per mesh but the scene counts instances, so two receiving meshes in one
  // instance add 1.
  if (b && !st.receiver_counted) {
    ++st.scene.shadow_receiver_count;
    st.receiver_counted = true;
  }
  return 0;
}

int Reflector(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  bool b = false;
  if (!r.GetBool(k.key, &b)) return 0;
  ApplyFlag(st.current->flags, b, k);
  // Counted for each key that says TRUE, unlike the shadow receivers: two reflecting meshes in one
  // instance add 2.
  if (b) ++st.scene.reflector_count;
  return 0;
}

int MorphTarget(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  std::string text;
  if (r.GetText(k.key, &text) && text == "TRUE") st.current->flags |= k.true_set;
  return 0;
}

int Position(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  // Only remembered here. The instance is placed after its section has ended and it has been
  // linked.
  if (r.GetFloats(k.key, &st.pos[0], &st.pos[1], &st.pos[2])) st.has_pos = true;
  return 0;
}

int Orientation(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  if (r.GetFloats(k.key, &st.orient[0], &st.orient[1], &st.orient[2])) st.has_orient = true;
  return 0;
}

int Special(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  int v = 0;
  if (r.GetInts(k.key, &v)) st.inst->SetSpecialValue(k.true_set, v);
  return 0;
}

int Planes(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  int v = 0;
  // Kept until the end of the section and then given to all meshes, so PLANES may stand before or
  // after MESHFILE.
  if (r.GetInts(k.key, &v)) st.planes = v;
  return 0;
}

// Unknown actors and responses leave their message and the load goes on.
int Actor(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  std::string text;
  if (r.GetText(k.key, &text)) VornEngine::SetInstanceActor(st.inst, text.c_str(), static_cast<int>(k.true_set));
  return 0;
}

int Response(InstanceLoad& st, VornSceneReader& r, const InstanceKey& k) {
  std::string text, second;
  // The value holds two texts separated by a comma; without one the second is empty.
  if (r.GetText(k.key, &text, &second)) VornEngine::BindResponse(st.inst, text.c_str(), second.c_str());
  return 0;
}

constexpr uint32_t kMovable = VornInstance::kMovable;

// In the order every line is tried.
const InstanceKey kInstanceKeys[] = {
    {"VISGROUPS", false, VisGroups},
    {"INSTANCE", false, ChildInstance},
    {"MESHFILE", false, MeshFile},
    {"ANIMFILE", false, AnimFile},
    {"LODIN", true, LodIn},
    {"LODOUT", true, LodOut},
    {"ZBIAS", true, ZBias},
    {"HATTARGET", true, MeshFlag, 0x100, 0, 0, 0x100},
    {"COLLTARGET", true, MeshFlag, 0x40, 0, 0, 0x40},
    {"SPHERETARGET", true, MeshFlag, 0x80, 0, 0, 0x80},
    {"ZBUFFER", true, MeshFlag, 0, 0x2000, 0x2000, 0},
    {"SHADOWCASTER", true, Shadow},
    {"SHADOWOBJECT", true, Shadow, 0x2000000},
    {"SHADOWRECEIVER", true, ShadowReceiver, 0x4000, 0, 0, 0x4000},
    {"REFLECTOR", true, Reflector, 0x20000, 0, 0, 0x20000},
    {"MORPHTARGET", true, MorphTarget, 0x200000},
    {"POS", false, Position},
    {"ORIENT", false, Orientation},
    {"MOVEABLE", false, InstanceFlag, kMovable, 0, 0, kMovable},
    {"STAMP", false, InstanceFlag, 0x110, 0, 0, 0x100},
    {"BILLBOARD", false, InstanceFlag, 0x2010, 0, 0, 0x2000},
    {"RENDER", false, InstanceFlag, 0, 0x4, 0x4, 0},
    {"CHANGE", false, InstanceFlag, 0, 0x200, 0x200, 0},
    {"SPECIAL1", false, Special, 0x800},
    {"SPECIAL2", false, Special, 0x1000},
    {"PLANES", false, Planes},
    {"ACTOR", false, Actor, 0},
    {"HATACTOR", false, Actor, 1},
    {"RESPONSE", false, Response},
};

}  // namespace

// Builds one instance and its nested ones. Until it is linked the new instance is owned here, so
// each way out either links it, frees it through `drop`, or frees it with its subtree.
int SceneFileReader::Instance(VornScene& scene, const std::string& name, VornInstance* parent, VornSceneReader& r) {
  if (TooDeep(name)) return -1;
  const SectionScope depth;
  auto* inst = new VornInstance();
  inst->scene = &scene;
  inst->parent = parent;
  if (parent) inst->flags |= VornInstance::kFileChild;
  inst->SetName(name.c_str());
  InstanceLoad st{scene, parent, inst, name};
  std::vector<VornInstance*> children;
  // What a failure leaves must still be freed by someone: the instance, its
  // children, and nothing that the scene already holds.
  auto drop = [&]() {
    // Children are cut loose from the dying parent, then appended and counted as top-level
    // instances of the scene.
    for (VornInstance* c : children) {
      c->parent = nullptr;
      scene.AppendLoose(c);
      scene.RegisterInstance(c);
    }
    children.clear();
    // Cleared before Free so that the children just handed to the scene can no longer be reached
    // from the instance being deleted.
    inst->first_child = nullptr;
    inst->Free();
    delete inst;
  };
  // Every key of the table is tried on every line, in table order (a line may
  // hold several keys); mesh keys apply to the mesh loaded last.
  const int result = ReadSection(r, [&]() -> int {
    // The order of the table matters within a line: VISGROUPS comes first and can drop the section
    // before anything else on the line is loaded, and MESHFILE comes before the mesh keys so they
    // apply to the mesh it names.
    for (const InstanceKey& k : kInstanceKeys) {
      if (k.mesh && !st.current) continue;
      const int handled = k.handle(st, r, k);
      if (handled != 0) return handled;
    }
    return 0;
  });
  // Checked before the mesh test, because a section cut short may have no mesh yet and its
  // children would then be kept as loose instances.
  if (result == 0 && st.discarded) {
    // The track-detail filter drops the whole subtree.
    FreeSubtree(inst);
    return 0;
  }
  // The children are gathered before any of them moves to another list, so `drop` does not depend
  // on sibling links while it works.
  for (VornInstance* c = inst->first_child; c; c = c->next_sibling) children.push_back(c);
  // Both cases free the instance and keep its children. Only a failed section also fails the load.
  if (result != 0 || !inst->meshes) {
    // A mesh-less instance's children stay: they become loose instances of
    // the scene with their own placement.
    if (result != 0) {
      drop();
      return -1;
    }
    drop();
    return 0;
  }
  for (VornMesh* m = inst->meshes; m; m = m->next) m->planes_to_test = st.planes;
  // A child is only attached. Counting happens at the top-level instance, where RegisterInstance
  // takes in the children as well, so counting here would count them twice.
  if (parent) {
    parent->AttachTo(inst, false);
  } else {
    scene.AppendLoose(inst);
    scene.RegisterInstance(inst);
  }
  // Either key is enough to place the instance, and the missing one then counts as zeros. With
  // neither, the placement is left untouched.
  if (st.has_pos || st.has_orient) {
    inst->SetPosition(st.pos[0], st.pos[1], st.pos[2]);
    inst->SetOrientation(st.orient[0], st.orient[1], st.orient[2]);
  }
  return 0;
}

// ---- Loading a file ----

int VornScene::ReadGlobals(const std::vector<uint8_t>& text) {
  // The reader works on the bytes in place, bounded by the size, so the text needs no zero at its
  // end but must stay alive and unchanged until Globals returns.
  VornSceneReader reader(reinterpret_cast<const char*>(text.data()), text.size());
  return SceneFileReader::Globals(*this, reader);
}

// Entered for the outer file and again, through Globals, for each INCLUDEFILE. Finds the file,
// gives it a key for its identity, turns away cycles and repeats, and then interprets the text
// with the key on the stack.
int VornScene::LoadSceneFile(const char* name) {
  if (!name || !*name) {
    VornEngine::SetLastEngineError(-1, "Illegal scene file name %s", name ? name : "");
    return -1;
  }
  // An empty stack means this is the outermost file and not an include.
  if (include_stack.empty()) {
    // A new load: includes are counted and remembered per load.
    included.clear();
    files_read = 0;
  }
  if (static_cast<int>(include_stack.size()) >= SceneFileReader::kMaxIncludeDepth) {
    VornEngine::SetLastEngineError(-1, "Scene file %s: includes nested too deeply", name);
    return -1;
  }
  // The file is known by what was opened (two names can reach one file), not
  // by the name the text gives.
  FoundFile found;
  if (VornEngine::LocateFile(name, found) != 0) {
    VornEngine::SetLastEngineError(-1, "Could not locate scene file %s", name);
    return -1;
  }
  // The leading word keeps the three kinds of key apart, so a file on disk cannot be taken for an
  // archive entry.
  std::string key;
  if (found.file) {
    // Device and inode number name the file itself, whatever path led to it. The resolved path is
    // used only if they cannot be read.
    struct stat st {};
    if (fstat(fileno(found.file), &st) == 0)
      key = "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    else
      key = "name " + UpperCopy(plat::ResolvePath(name).c_str());
  } else {
    // An archive is told by its address, so the same entry name in two open archives makes two
    // different files.
    key = "archive " + std::to_string(reinterpret_cast<uintptr_t>(found.archive)) + ":" + UpperCopy(name);
  }
  auto close = [&found] {
    // Every return between finding the file and reading it must go through this, or an open file
    // would be left behind. An archive entry has nothing to close.
    if (found.file) std::fclose(found.file);
    found.file = nullptr;
  };
  // Includes may nest, but never back into a file being read; a file read once
  // in this load is not read again.
  for (const std::string& open : include_stack)
    if (open == key) {
      close();
      VornEngine::SetLastEngineError(-1, "Scene file %s includes itself", name);
      return -1;
    }
  // `included` also holds the files still being read, so the stack has to be checked first;
  // otherwise a cycle would pass as a harmless repeat. If A includes B and C and both include D,
  // the second request for D ends here with success.
  if (included.count(key)) {
    close();
    VornEngine::SetLastEngineError(-1, "Scene file %s is already included", name);
    return 0;
  }
  // With 256 files read, the next new one fails. Repeats do not count, as they have returned
  // above.
  if (files_read >= kMaxFilesPerLoad) {
    close();
    VornEngine::SetLastEngineError(-1, "Scene file %s: more than %d files in one load", name, kMaxFilesPerLoad);
    return -1;
  }
  std::vector<uint8_t> text;
  if (VornEngine::ReadFoundFile(found, name, text) != 0) {
    // An unreadable file is no empty scene: the server must not host on it.
    VornEngine::SetLastEngineError(-1, "Error reading scene file %s", name);
    return -1;
  }
  // Counted and remembered before the text is interpreted, so that the includes inside it already
  // see this file.
  ++files_read;
  included.insert(key);
  include_stack.push_back(key);
  const int result = ReadGlobals(text);
  // Popped after a failure too. A key left on the stack would make the next load look like an
  // include and keep the old counts.
  include_stack.pop_back();
  return result;
}
