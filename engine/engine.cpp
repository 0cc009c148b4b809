/*
 * Keeps the engine-wide state in one object, gState, and builds on it the start-up and shutdown of
 * the engine, the last error, the search paths, the lookup and reading of files, and a shared font
 * cache. Create makes the engine object and runs Init on it; Destroy runs Shutdown first and
 * deletes the object afterwards. A loader passes a name to LocateFile and hands the result to
 * ReadFoundFile, which uses it up. Fonts sit in a linked list under an upper-cased name with a
 * reference count, so a LoadFontEx that succeeds needs a matching FreeFont. Nothing here locks the
 * state, so calls from several threads must be serialised by the callers.
 */
#include "engine/engine.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "common/owned_string.h"
#include "engine/device.h"
#include "engine/engine_state.h"
#include "engine/actor.h"
#include "engine/chain.h"
#include "engine/font.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/mas.h"
#include "engine/maths.h"
#include "engine/timer.h"
#include "engine/video.h"
#include "platform/fs.h"

namespace {
// Constant-initialised, so static constructors in other source files can already use it whatever
// order they run in.
constinit EngineState gState;

// Search-path names are stored upper-cased and without trailing separators, so
// that "DIR\" and "dir" name one entry (Config folders end in a backslash).
bool NormalisePath(const char* path, char* out, size_t cap) {
  if (!path || !*path) return false;
  // The loop below stops at one character, so a lone "\" survives as a root. "DIR\\" with two
  // trailing backslashes shrinks to three characters and ends as "DIR".
  size_t n = std::strlen(path);
  while (n > 1 && (path[n - 1] == '\\' || path[n - 1] == '/')) --n;
  // A length equal to cap is refused as well, because the terminator needs a byte: with the
  // 128-byte entry name the longest path is 127 characters.
  if (n >= cap) return false;  // does not fit an entry: refused
  std::memcpy(out, path, n);
  out[n] = '\0';
  EngineUpper(out);
  return true;
}

// Puts a directory at the front of the list, so the newest path is searched first. A full table,
// an overlong name or something that is not a directory is ignored without an error.
void AddPath(const char* path, uint32_t flags) {
  plat::ForgetMissingPaths();  // a name missed before may be found on the new path
  EngineState& s = gState;
  if (!path || !*path || s.path_count >= VornEngine::kMaxSearchPaths) return;
  char name[sizeof(SearchPathEntry::name)];
  if (!NormalisePath(path, name, sizeof(name))) return;
  if (!plat::IsDirectory(name)) return;
  // A path already listed keeps its place and its flags. Adding a temporary path again as a
  // permanent one therefore leaves it temporary, and RemoveTemporarySearchPaths still drops it.
  for (int i = 0; i < s.path_count; ++i)
    if (std::strcmp(s.paths[i].name, name) == 0) return;
  // Moves entries from the end downwards so that none is overwritten before it is copied. The
  // check for a full table above guarantees that slot path_count exists.
  for (int i = s.path_count; i > 0; --i) s.paths[i] = s.paths[i - 1];
  s.paths[0] = SearchPathEntry{};
  s.paths[0].flags = flags;
  std::memcpy(s.paths[0].name, name, std::strlen(name) + 1);
  ++s.path_count;
}

// Drops the entries marked kRemoved and keeps the order of the rest, which is the search order.
// With A, B (removed) and C, A stays, C moves to slot 1 and the count becomes 2.
void CompactPaths() {
  plat::ForgetMissingPaths();
  EngineState& s = gState;
  int kept = 0;
  for (int i = 0; i < s.path_count; ++i) {
    if (s.paths[i].flags & SearchPathEntry::kRemoved) continue;
    if (kept != i) s.paths[kept] = s.paths[i];
    ++kept;
  }
  // Blanks the slots behind the kept entries, so no old name or kRemoved mark stays there.
  for (int i = kept; i < VornEngine::kMaxSearchPaths; ++i) s.paths[i] = SearchPathEntry{};
  s.path_count = kept;
}

// Checks the file type first because on some systems a directory can be opened for reading and
// fails only at the first read.
FILE* OpenRegular(const char* path) {
  if (!plat::IsRegularFile(path)) return nullptr;
  return plat::OpenFile(path, "rb");
}

// Font cache key: the upper-cased base name without everything from its last
// dot. Fonts store their file's base name, so a request that names a directory
// is served from the cache too.
void FontKey(const char* name, char* out, size_t cap) {
  const char* base = name ? name : "";
  for (const char* p = base; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  CopyBounded(out, base, cap - 1);
  EngineUpper(out);
  if (char* dot = std::strrchr(out, '.')) *dot = '\0';
}

// Compares exactly, so the key must already be upper-cased like the stored names. If two fonts
// share a key, the one linked first is found.
VornFont* FindFontByKey(const char* key) {
  for (VornFont* f = gState.fonts_head; f; f = f->next)
    if (std::strcmp(f->Name(), key) == 0) return f;
  return nullptr;
}

// Compares pointers and reads nothing through the argument, so it can be asked about a font that
// has already been deleted.
bool FontListed(const VornFont* font) {
  for (VornFont* f = gState.fonts_head; f; f = f->next)
    if (f == font) return true;
  return false;
}

}  // namespace

EngineState& Engine() { return gState; }
VornEngine* gVornEngine = nullptr;

// Changes only a to z and does not depend on the locale; bytes above 127 stay as they are. A null
// pointer is accepted.
void EngineUpper(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
}

std::string UpperCopy(const char* text) {
  std::string s = text ? text : "";
  EngineUpper(s.data());
  return s;
}

// Building an engine object wipes the previous error, so a failure path must store its message
// after the last such object is constructed.
VornObject::VornObject() { VornEngine::ClearLastError(); }

VornEngine::VornEngine() = default;
VornEngine::~VornEngine() = default;

// ---- Lifetime ----

int VornEngine::Create(VornEngine** holder, void* module, int spare, int adapter_arg, uint32_t flags) {
  if (!holder) return -1;
  VornEngine* engine = new (std::nothrow) VornEngine();
  *holder = engine;
  if (!engine) return -1;
  // Set before Init runs, so code called from Init already finds the object. Whatever Init
  // returns, the object stays in *holder and belongs to the caller.
  gVornEngine = engine;
  return engine->Init(module, spare, adapter_arg, flags);
}

int VornEngine::Destroy(VornEngine** holder) {
  // An empty holder counts as success, so a second Destroy on the same holder returns 0.
  if (!holder || !*holder) return 0;
  // A failing Shutdown leaves the object and the holder untouched, and the caller can try again.
  if ((*holder)->Shutdown() != 0) return -1;
  // The global is cleared only if it names this object; another engine created later stays
  // current.
  if (gVornEngine == *holder) gVornEngine = nullptr;
  delete *holder;
  *holder = nullptr;
  return 0;
}

// Resets paths, archive list, masks and switches to their defaults, then starts the display part
// unless kInitNoDisplay is set. The font list and the last error are not reset here.
int VornEngine::Init(void* module, int, int adapter_arg, uint32_t flags) {
  EngineState& s = gState;
  s.module = module;
  for (auto& p : s.paths) p = SearchPathEntry{};
  s.path_count = 0;
  s.archives_head = s.archives_tail = nullptr;
  s.archive_count = 0;
  s.load_vis_groups = s.global_vis_groups = 0xFFFFFFFFu;
  s.texture_reduction = 0;
  s.mip_mapping = true;
  s.compressed_textures = false;
  s.span_screens = 1;
  s.span_factors[0] = s.span_factors[1] = 0.0f;
  SetVideoTextures(0);
  if (!(flags & kInitNoDisplay)) {
    // Two screens win when both span flags are given. With neither flag the span stays at one
    // screen and both factors at 0.
    if (flags & kInitTwoScreens) {
      s.span_screens = 2;
      s.span_factors[0] = s.span_factors[1] = 0.5f;
    } else if (flags & kInitThreeScreens) {
      s.span_screens = 3;
      s.span_factors[0] = s.span_factors[1] = 0.3334f;
    }
    if (s.span_screens > 1) gVornDevice.SetModeLimits(-1, -1, 16000, 12000);
    gVornDevice.CreatePrimary();
    CreateAdapters(adapter_arg, flags & kInitAdapterFlag);
  }
  // The transform, the actor manager and the default text object are made only when absent, so a
  // second Init without a Shutdown keeps the existing ones instead of leaking them.
  if (!s.transform) s.transform = new VornTransformFpu();
  StartTimers();
  if (!s.actors) s.actors = new VornActorManager();
  if (!s.default_text) {
    s.default_text = new VornEngineTextObject();
    s.default_text->SetFont("TAHOMA.TTF");
  }
  s.initialised = true;
  return 0;
}

// Works on gState alone and nulls what it deletes, so it may run again, even on another engine
// object. Search paths, archives and the font list are not emptied here.
int VornEngine::Shutdown() {
  EngineState& s = gState;
  delete s.actors;
  s.actors = nullptr;
  FreeAdapters();
  gVornDevice.Release();
  // Clear hands the text object's font back through FreeFont, which needs the font list still in
  // place.
  if (s.default_text) s.default_text->Clear();
  delete s.default_text;
  s.default_text = nullptr;
  delete s.transform;
  s.transform = nullptr;
  s.initialised = false;
  return 0;
}

void VornEngine::SetWindows(void* window, void* device_window, void* module) {
  gState.window = window;
  gState.device_window = device_window;
  gState.module = module;
}

// ---- Last error ----

void VornEngine::SetLastEngineError(int code, const char* format, ...) {
  gState.last_error_code = code;
  va_list args;
  va_start(args, format);
  // The limit is 255 characters and the buffer has 256 bytes, which leaves one for the terminator.
  FormatBoundedV(gState.last_error, kLastErrorChars, format, args);
  va_end(args);
}

void VornEngine::GetLastEngineError(int* code, char* text) {
  if (code) *code = gState.last_error_code;
  // Copies all 256 bytes however short the text is, so a smaller buffer would be overrun.
  if (text) std::memcpy(text, gState.last_error, sizeof(gState.last_error));
}

int VornEngine::LastErrorCode() { return gState.last_error_code; }
const char* VornEngine::LastErrorText() { return gState.last_error; }
void VornEngine::ClearLastError() {
  gState.last_error_code = 0;
  gState.last_error[0] = '\0';
}

// ---- Search paths and lookup ----

void VornEngine::AddSearchPath(const char* path) { AddPath(path, 0); }
void VornEngine::AddTemporarySearchPath(const char* path) { AddPath(path, SearchPathEntry::kTemporary); }

void VornEngine::RemoveSearchPath(const char* path) {
  char name[sizeof(SearchPathEntry::name)];
  // The same normalising as in AddPath lets "dir\" remove the entry stored as "DIR".
  if (!NormalisePath(path, name, sizeof(name))) return;
  for (int i = 0; i < gState.path_count; ++i) {
    if (std::strcmp(gState.paths[i].name, name) == 0) {
      gState.paths[i].flags |= SearchPathEntry::kRemoved;
      // AddPath admits no duplicates, so the first match is the only one.
      break;
    }
  }
  CompactPaths();
}

void VornEngine::RemoveTemporarySearchPaths() {
  for (int i = 0; i < gState.path_count; ++i) {
    SearchPathEntry& e = gState.paths[i];
    // Swaps the temporary mark for the removed mark; CompactPaths then takes out all marked
    // entries in one pass.
    if (e.flags & SearchPathEntry::kTemporary) e.flags = (e.flags & ~SearchPathEntry::kTemporary) | SearchPathEntry::kRemoved;
  }
  CompactPaths();
}

int VornEngine::SearchPathCount() { return gState.path_count; }
const SearchPathEntry& VornEngine::GetSearchPath(int index) {
  // Gives an index out of range something valid to refer to, with an empty name and no flags.
  static const SearchPathEntry kEmpty;
  if (index < 0 || index >= gState.path_count) return kEmpty;
  // The reference points into the table itself. The next add or removal may shift another path
  // into that slot, so it should not be kept.
  return gState.paths[index];
}

FILE* OpenOnSearchPaths(const char* name, std::string* tried, std::string* missed) {
  // Index -1 stands for the name as given. With "DATA" as the only path, "A.BMP" is tried first
  // and "DATA\A.BMP" second.
  for (int i = -1; i < gState.path_count; ++i) {
    std::string path = i < 0 ? std::string(name) : std::string(gState.paths[i].name) + "\\" + name;
    FILE* f = OpenRegular(path.c_str());
    // Copied before the next line moves the string away. When the first attempt succeeds, missed
    // keeps what the caller had in it.
    if (!f && missed) *missed = path;
    if (tried) *tried = std::move(path);
    if (f) return f;
  }
  return nullptr;
}

int VornEngine::LocateFile(const char* name, FoundFile& out) {
  // Overwrites the old result without closing its file, so an earlier hit must have been used up
  // before the same FoundFile is passed again.
  out = FoundFile{};
  if (!name || !*name) return -2;
  if (FILE* f = OpenOnSearchPaths(name, &out.path, &out.missed)) {
    out.file = f;
    return 0;
  }
  // Archives are asked only after every disk path failed, so a loose file overrides an archive
  // entry. out.path then still holds the last disk path tried.
  for (VornMasFile* a = gState.archives_head; a; a = a->next) {
    if (a->Find(name) == 0) {
      out.archive = a;
      return 0;
    }
  }
  return -2;
}

int VornEngine::ReadFoundFile(FoundFile& found, const char* name, std::vector<uint8_t>& out) {
  out.clear();
  // The archive looks the entry up again by name, so name must be the one that was given to
  // LocateFile.
  if (found.archive) return found.archive->ReadEntry(name, out) == 0 ? 0 : -1;
  FILE* f = found.file;
  // Takes the handle over, so the caller cannot close it a second time after this call.
  found.file = nullptr;
  if (!f) return -1;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error. Only ferror tells them apart, and
  // it must be asked before fclose ends the stream.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  // Data read before an error is dropped, so the caller never sees a truncated file.
  if (!ok) out.clear();
  return ok ? 0 : -1;
}

int VornEngine::ReadWholeFile(const char* name, std::vector<uint8_t>& out, std::string* tried) {
  FoundFile found;
  out.clear();
  const int r = LocateFile(name, found);
  // Filled in before the result is checked, so a caller can name the last path in its own "not
  // found" message.
  if (tried) *tried = found.path;
  if (r != 0) return r;
  if (ReadFoundFile(found, name, out) != 0) {
    if (!found.archive) SetLastEngineError(-1, "Error reading file %s", found.path.c_str());
    return -1;
  }
  return 0;
}

int VornEngine::BitmapExists(char* name) {
  if (!name) return 0;
  // Cuts the caller's own buffer, so name must be writable: a name of 800 characters comes back
  // with 767.
  if (std::strlen(name) > 768) name[767] = '\0';
  const std::string upper = UpperCopy(name);
  FoundFile found;
  if (LocateFile(upper.c_str(), found) == 0) {
    // Only the presence of the file matters here, but LocateFile has opened it, so the handle must
    // be closed. An archive hit carries no handle.
    if (found.file) std::fclose(found.file);
    return 0;
  }
  SetLastEngineError(-2, "Could not locate bitmap %s", name);
  return -2;
}

// ---- Switches and masks ----

void VornEngine::SetTextureReduction(int level) { gState.texture_reduction = level; }
void VornEngine::SetCompressedTextures(int on) { gState.compressed_textures = on != 0; }
void VornEngine::SetMipMapping(int on) { gState.mip_mapping = on != 0; }
int VornEngine::TextureReduction() { return gState.texture_reduction; }
bool VornEngine::CompressedTextures() { return gState.compressed_textures; }
bool VornEngine::MipMapping() { return gState.mip_mapping; }
void VornEngine::SetMipmapLodBias(float bias) {
  // The bias is kept in the state as well as passed on to the device.
  gState.mip_lod_bias = bias;
  gVornDevice.SetMipmapLodBias(bias);
}
void VornEngine::SetLoadVisGroups(uint32_t mask) { gState.load_vis_groups = mask; }
void VornEngine::SetGlobalVisGroups(uint32_t mask) { gState.global_vis_groups = mask; }
void VornEngine::SetLoadVisGroups(uint32_t bits, bool on) {
  // Example: with the mask 0xF and the bits 0x2, off gives 0xD and on gives 0xF again.
  gState.load_vis_groups = on ? gState.load_vis_groups | bits : gState.load_vis_groups & ~bits;
}
void VornEngine::SetGlobalVisGroups(uint32_t bits, bool on) {
  gState.global_vis_groups = on ? gState.global_vis_groups | bits : gState.global_vis_groups & ~bits;
}
uint32_t VornEngine::LoadVisGroups() { return gState.load_vis_groups; }
uint32_t VornEngine::GlobalVisGroups() { return gState.global_vis_groups; }
int VornEngine::SpanScreens() { return gState.span_screens; }
float VornEngine::SpanFactor(int index) { return (index == 0 || index == 1) ? gState.span_factors[index] : 0.0f; }

VornTextObject* VornEngine::DefaultTextObject() { return gState.default_text; }
VornActorManager* VornEngine::ActorManager() { return gState.actors; }
bool VornEngine::HasDevice() { return gVornDevice.HasDevice(); }
bool VornEngine::IsInitialised() { return gState.initialised; }

// ---- Font cache ----

int VornEngine::LoadFont(VornFont** out, const char* name, uint32_t flags) {
  // The defaults are 24 points, weight 400 and white. The top byte of the colour is 0, so an
  // outline font starts without draw flag 0x20.
  return LoadFontEx(name, 24, 400, 0xFFFFFF, 0, flags, out);
}

int VornEngine::LoadFontEx(const char* name, int size, int weight, uint32_t colour, uint32_t style, uint32_t flags,
                           VornFont** out) {
  if (!name || !*name) {
    SetLastEngineError(-1, "Invalid font name");
    return -1;
  }
  char key[VornFont::kNameChars + 1];
  FontKey(name, key, sizeof(key));
  // Flag 0x1000 skips the cache and adds a further font under the same key. Otherwise a hit
  // ignores size, weight and colour: asking for a font at 12 points after it was loaded at 24
  // returns the 24-point one.
  if (!(flags & 0x1000)) {
    if (VornFont* cached = FindFontByKey(key)) {
      ++cached->refs;
      if (out) *out = cached;
      return 0;
    }
  }
  VornFont* font = new (std::nothrow) VornFont();
  if (!font) {
    SetLastEngineError(-1, "Out of memory for font %s", name);
    return -1;
  }
  // Upper-casing turns ".Ttf" into ".TTF", which the font's check of the extension needs, since it
  // knows only the all-upper and all-lower forms.
  const std::string upper = UpperCopy(name);
  if (font->LoadTrueType(upper.c_str(), size, weight, colour, style, flags) != 0) {
    // The font is not linked yet, so it is deleted directly and the error from the load stands.
    delete font;
    return -1;
  }
  font->refs = 1;
  LinkFont(font);
  if (out) *out = font;
  return 0;
}

// Upper-cases the name but strips neither directory nor extension, so callers pass the bare name:
// "tahoma" finds TAHOMA, "tahoma.ttf" does not.
VornFont* VornEngine::FindFont(const char* name) {
  if (!name) return nullptr;
  return FindFontByKey(UpperCopy(name).c_str());
}

// Gives back one reference, and the last one destroys the font. A null, unlisted or already
// deleted font is ignored.
void VornEngine::FreeFont(VornFont* font) {
  // Listed first: a font no longer listed may be gone, and nothing of it is read.
  if (!font || !FontListed(font) || !FindFontByKey(font->Name())) return;
  if (--font->refs > 0) return;
  // Unlinked before the delete, because the list runs through the font's own next pointer.
  UnlinkFont(font);
  font->Destroy();
  delete font;
}

void VornEngine::FreeFontByName(const char* name) {
  char key[VornFont::kNameChars + 1];
  FontKey(name, key, sizeof(key));
  // Drops one reference of the first match only; other holders keep the font alive.
  if (VornFont* f = FindFontByKey(key)) FreeFont(f);
}

void VornEngine::SetFontStyle(const char* name, uint32_t colour, uint32_t style, uint32_t style_mask,
                              uint32_t shade_colour, int shade_level) {
  VornFont* f = FindFont(name);
  if (!f) return;
  f->SetColour(colour);
  // Runs after SetColour and replaces the draw flag derived there from the colour's alpha, so bit
  // 0x20 of style has the last word.
  f->SetStyle(style, style_mask);
  f->SetShade(shade_colour, shade_level);
}

void VornEngine::SetFontScale(const char* name, float x_scale, float y_scale) {
  if (VornFont* f = FindFont(name)) f->SetScale(x_scale, y_scale);
}

void VornEngine::DrawFontText(const char* name, const char* text, int x, int y, VornBitmap* target, uint32_t flags) {
  if (VornFont* f = FindFont(name)) f->DrawText(text, x, y, target, flags);
}

void VornEngine::FlushFontText(const char* name) {
  if (VornFont* f = FindFont(name)) f->FlushText();
}

void VornEngine::LinkFont(VornFont* font) {
  // Appending a listed font again would damage the chain, so the call does nothing then.
  if (!font || FontListed(font)) return;
  AppendToChain(gState.fonts_head, gState.fonts_tail, font);
}

void VornEngine::UnlinkFont(VornFont* font) {
  if (!font || !FontListed(font)) return;
  UnlinkFromChain(gState.fonts_head, gState.fonts_tail, font);
}

VornFont* VornEngine::FirstFont() { return gState.fonts_head; }

int VornEngine::FontCount() {
  int n = 0;
  for (VornFont* f = gState.fonts_head; f; f = f->next) ++n;
  return n;
}

// ---- Tests ----

void VornEngine::ResetForTest() {
  while (gState.archives_head) CloseMasArchive(gState.archives_head);
  // Deletes the fonts whatever their reference counts. The default text object may still point at
  // one, but the Shutdown below releases it through FreeFont, which skips fonts no longer listed.
  while (VornFont* f = gState.fonts_head) {
    UnlinkFont(f);
    delete f;
  }
  if (gVornEngine) {
    gVornEngine->Shutdown();
    delete gVornEngine;
    gVornEngine = nullptr;
  } else {
    // Shutdown is a member function, so a temporary engine runs it for state left behind without a
    // current engine object.
    VornEngine().Shutdown();
  }
  gVornDevice.ResetForTest();
  engine_timers::ResetForTest();
  engine_textures::ResetForTest();
  engine_scenes::ResetForTest();
  engine_instances::ResetForTest();
  engine_videos::ResetForTest();
  // Must come last: the steps above still need the pointers in the state to release what they own.
  gState = EngineState{};
}
