/*
 * Owns the resources behind the options screens and frees them on destruction: sounds, source
 * archives, attribute sets and fonts. The loaders refuse empty names, and those for archives and
 * sounds also refuse names that are not confined; a resource is stored only once it has loaded, so
 * the lists hold no half-made entries. Lookups are linear, ignore case and return the first match.
 * Text calls resolve a font name through the list, fall back to the system font, and work in an
 * 800 by 600 layout that drawing scales to the screen.
 */
#include "frontend/options_app.h"

#include <string>

#include "audio/device.h"
#include "audio/sound.h"
#include "common/ascii.h"
#include "common/file_name_confined.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "engine/font.h"
#include "frontend/attribute_set.h"
#include "frontend/options_font.h"
#include "frontend/options_layer.h"
#include "frontend/options_overlays.h"
#include "frontend/surfaces.h"
#include "platform/audio/audio.h"
#include "presentation/util.h"
#include "shell/config.h"

OptionsApp::OptionsApp() { LoadSystemEngineFont(); }

// The screen model goes first, so gizmos are deleted while the fonts, sounds and surfaces still
// exist. Shutdown empties the same lists and nulls the engine font, so running it beforehand frees
// nothing twice; the attribute sets it leaves are freed here.
OptionsApp::~OptionsApp() {
  FreeScreenModel();
  if (systemEngineFont_) VornEngine::FreeFont(systemEngineFont_);
  DestroyAttributeSets();
  // Both pointers refer to entries of fonts_, which owns them, so they are cleared before the list
  // is.
  systemFont_ = currentFont_ = nullptr;
  fonts_.clear();
  for (Sound& s : sounds_) delete s.sample;
  sounds_.clear();
  surfaces_.clear();
  for (VornMasFile* archive : masSources_) VornEngine::CloseMasArchive(archive);
  masSources_.clear();
}

// ---- Source archives ----

bool OptionsApp::OpenMasSource(const char* name) {
  if (!name || !*name) return false;
  if (!IsConfinedFileName(name)) {
    SW_TRACE(1, "Source archive \"%s\" refused: not a name inside the data tree", name);
    return false;
  }
  // No separator is added here, so optionsDir has to end in one.
  const std::string path = std::string(gConfig.optionsDir.CStr()) + name;
  VornMasFile* archive = nullptr;
  if (VornEngine::OpenMasArchive(&archive, path.c_str()) != 0 || !archive) return false;
  masSources_.push_back(archive);
  return true;
}

// ---- Sounds ----

AudioVoice* OptionsApp::FindSound(const char* name) const {
  if (!name) return nullptr;
  for (const Sound& s : sounds_)
    if (AsciiEqualNoCase(s.name.c_str(), name)) return s.sample;
  return nullptr;
}

bool OptionsApp::LoadSound(const char* file) {
  if (!file || !*file) return false;
  if (!IsConfinedFileName(file)) {
    SW_TRACE(1, "Sound \"%s\" refused: not a name inside the data tree", file);
    return false;
  }
  // Names are kept whole: a cut name would find another sound's sample, or never
  // its own entry again.
  if (FindSound(file)) return true;
  AudioDevice* device = gSound.Device();
  if (!device) return false;
  device->AddSearchFolder(gConfig.optionsSoundsDir.CStr());
  SoundSource source;
  source.name = file;
  AudioVoice* voice = device->CreateVoice(&source, 0, 0);
  if (!voice) return false;
  snd::WaveInfo info;
  // The parsed wave info is not kept; it serves as a check that the loaded data really is a wave.
  if (voice->Load() != 0 || !voice->sampleData || !snd::GetWaveInfo(voice->sampleData->memory, -1, info)) {
    // The voice is not in sounds_ yet, so nothing else would free it.
    delete voice;
    return false;
  }
  sounds_.push_back({file, voice});
  return true;
}

void OptionsApp::PlaySound(AudioVoice* sample) {
  if (!sample) return;
  // The upper limit first, then the lower: a NaN volume plays silent.
  float v = soundVolume;
  // The negated test catches NaN as well as large values: 1.5 becomes 1, NaN becomes 0. A negative
  // volume passes here and is raised to 0 by the next line.
  if (!(v <= 1.0f)) v = v > 1.0f ? 1.0f : 0.0f;
  if (v < 0.0f) v = 0.0f;
  sample->Play(0, nullptr, nullptr, v, 1.0f, true);
}

// ---- Attribute sets ----

void OptionsApp::AddAttributeSet(std::unique_ptr<AttributeSet> set) {
  if (set) attributeSets_.push_back(std::move(set));
}

AttributeSet* OptionsApp::FindAttributeSet(const char* name) const {
  if (!name) return nullptr;
  for (const auto& s : attributeSets_)
    if (AsciiEqualNoCase(s->name.CStr(), name)) return s.get();
  return nullptr;
}

void OptionsApp::DestroyAttributeSets() { attributeSets_.clear(); }

// ---- Fonts ----

OptionsFont* OptionsApp::FindFont(const char* name) const {
  if (!name) return nullptr;
  for (const auto& f : fonts_)
    if (AsciiEqualNoCase(f->name.CStr(), name)) return f.get();
  return nullptr;
}

bool OptionsApp::AddFont(const char* name) {
  if (!name || !*name) return false;
  if (FindFont(name)) return true;
  auto font = std::make_unique<OptionsFont>();
  font->name.Assign(name);
  font->file.Assign(name);
  if (!font->Load()) return false;
  fonts_.push_back(std::move(font));
  return true;
}

bool OptionsApp::AdoptFont(std::unique_ptr<OptionsFont> font) {
  if (!font || FindFont(font->name.CStr())) return false;
  // The list holds pointers, so a font keeps its address as the list grows; systemFont_ and
  // currentFont_ depend on that.
  fonts_.push_back(std::move(font));
  return true;
}

void OptionsApp::SetSystemFont(const char* name) {
  // Cleared first, so a name that fails to load leads to the first font in the list and not to the
  // previous system font.
  systemFont_ = nullptr;
  if (name && *name && AddFont(name)) systemFont_ = FindFont(name);
  if (!systemFont_ && !fonts_.empty()) systemFont_ = fonts_.front().get();
}

OptionsFont* OptionsApp::SelectFont(const char* name) {
  OptionsFont* f = FindFont(name);
  if (f) currentFont_ = f;
  return f;
}

const char* OptionsApp::GetCurrentFontName() const { return currentFont_ ? currentFont_->name.CStr() : nullptr; }

// The fallback covers a null or unknown name. A font that is found but has no engine font gives
// null, without trying the system font.
const OptionsFont* OptionsApp::FontOrSystem(const char* name) const {
  const OptionsFont* f = FindFont(name);
  if (!f) f = systemFont_;
  return f && f->engineFont ? f : nullptr;
}

bool OptionsApp::MeasureText(const char* font, const char* text, int32_t* width, int32_t* height) const {
  int w = 0, h = 0;
  const OptionsFont* f = FontOrSystem(font);
  const bool ok = f && text;
  if (ok) ::MeasureText(f->engineFont->Name(), text, f->scaleX, f->scaleY, &w, &h);
  // On failure the outputs are still written, as 0.
  if (width) *width = w;
  if (height) *height = h;
  return ok;
}

bool OptionsApp::DrawText(const char* font, const char* text, int32_t x, int32_t y, int32_t anchor) const {
  const OptionsFont* f = FontOrSystem(font);
  if (!f || !text) return false;
  // Position is passed as a fraction of the layout, size as a factor. On a 1600 by 1200 screen x =
  // 400 becomes 0.5, and a font of scale 1 is drawn at scale 2.
  const float sx = static_cast<float>(ScreenWidth()) / 800.0f, sy = static_cast<float>(ScreenHeight()) / 600.0f;
  ::DrawText(f->engineFont->Name(), text, static_cast<float>(x) / 800.0f, static_cast<float>(y) / 600.0f, f->colour,
             anchor, sx * f->scaleX, sy * f->scaleY);
  return true;
}

bool OptionsApp::CutTextToWidth(std::string* text, int32_t width) const {
  if (!text) return false;
  const char* font = GetCurrentFontName();
  int32_t w = 0;
  if (!MeasureText(font, text->c_str(), &w, nullptr)) return false;
  if (w <= width) return true;
  // Widths grow with the length, so the longest prefix that fits is found by
  // halving rather than one measure per character cut.
  size_t fits = 0, over = text->size();
  // The prefix of length fits is taken to fit and the one of length over is too wide. With 10
  // characters of which 6 fit, mid goes 5, 7, 6 and the loop ends at fits 6, over 7. If not even
  // one character fits, the text becomes empty.
  while (over - fits > 1) {
    const size_t mid = fits + (over - fits) / 2;
    MeasureText(font, text->substr(0, mid).c_str(), &w, nullptr);
    (w <= width ? fits : over) = mid;
  }
  text->resize(fits);
  return true;
}

bool OptionsApp::MeasureTranslatedText(const char* text, int32_t* width, int32_t* height) const {
  if (!text) return false;
  // Without a current font the name is null, which MeasureText resolves to the system font.
  return MeasureText(GetCurrentFontName(), gTextDictionary.Translate(text), width, height);
}

bool OptionsApp::DrawTranslatedTextCentred(const char* text, int32_t left, int32_t top, int32_t right,
                                           int32_t bottom) const {
  if (!text) return false;
  return DrawText(GetCurrentFontName(), gTextDictionary.Translate(text), (left + right) / 2, (top + bottom) / 2, 8);
}

bool OptionsApp::DrawTranslatedAt(const char* text, int32_t x, int32_t top, int32_t bottom, bool from_right) const {
  if (!text) return false;
  const char* shown = gTextDictionary.Translate(text);
  int32_t w = 0, h = 0;
  if (!MeasureText(GetCurrentFontName(), shown, &w, &h)) return false;
  // A rectangle from 100 to 140 puts text 20 high at 110; text 50 high starts at 100 and runs past
  // the bottom.
  const int32_t y = h < bottom - top ? top + (bottom - top - h) / 2 : top;
  // The width was measured on the same translated string, so right-aligned text ends at x: with x
  // 300 and width 80 it starts at 220.
  return DrawText(GetCurrentFontName(), shown, from_right ? x - w : x, y, 0);
}

bool OptionsApp::DrawTranslatedTextLeft(const char* text, int32_t left, int32_t top, int32_t, int32_t bottom) const {
  return DrawTranslatedAt(text, left, top, bottom, false);
}

bool OptionsApp::DrawTranslatedTextRight(const char* text, int32_t, int32_t top, int32_t right, int32_t bottom) const {
  return DrawTranslatedAt(text, right, top, bottom, true);
}
