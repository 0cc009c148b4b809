// The front end's options application: the abstract application the shell sees
// (the page operations auto-launch calls) with the resources it owns: cached
// surfaces, interface sounds, source archives and attribute sets. The destructor
// frees them all.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SurfaceEntry;
class AttributeSet;
class AudioVoice;
class VornMasFile;

class OptionsApp {
 public:
  OptionsApp();
  virtual ~OptionsApp();
  OptionsApp(const OptionsApp&) = delete;
  OptionsApp& operator=(const OptionsApp&) = delete;

  // The page on show; null when there is none.
  virtual const char* GetCurrentPageName() const = 0;
  // Shows the named page; 0 when no page has that name.
  virtual int32_t GotoPage(const char* page, int32_t flag) = 0;

  // Surfaces, cached by name without case. LoadSurface: null when neither the
  // name's ".DDS" twin nor the name exists (or the name is not confined to its
  // folder). With load now the picture becomes a texture at once; when that fails
  // with must load, the program ends through ShowOptionsError.
  SurfaceEntry* LoadSurface(const char* name, bool must_load, bool load_now, bool temporary);
  // A render texture of the next powers of two at or above the size (sides 1 to
  // 4096), cached by name; null when refused.
  SurfaceEntry* CreateBlankSurface(const char* name, int32_t width, int32_t height);
  SurfaceEntry* FindSurface(const char* name) const;
  // True when found: its texture is released (it loads again on its next use).
  bool ReleaseSurface(const char* name);
  // The surface half of the purge: temporary entries release their textures,
  // entries created blank are freed and leave the cache.
  void PurgeSurfaces();
  int32_t SurfaceCount() const { return static_cast<int32_t>(surfaces_.size()); }

  // Opens OPTIONSDIR + name as a source archive, kept until the application goes.
  bool OpenMasSource(const char* name);
  int32_t MasSourceCount() const { return static_cast<int32_t>(masSources_.size()); }

  // True when the sound is loaded now or was before (names without case, whole).
  bool LoadSound(const char* file);
  AudioVoice* FindSound(const char* name) const;
  int32_t SoundCount() const { return static_cast<int32_t>(sounds_.size()); }
  // Plays a sample at the front end's sound volume (1.0 until the volume lands).
  void PlaySound(AudioVoice* sample);

  // Attribute sets in reading order.
  void AddAttributeSet(std::unique_ptr<AttributeSet> set);
  AttributeSet* FindAttributeSet(const char* name) const;
  void DestroyAttributeSets();

 private:
  std::vector<std::unique_ptr<SurfaceEntry>> surfaces_;
  struct Sound {
    std::string name;
    AudioVoice* sample = nullptr;
  };
  std::vector<Sound> sounds_;
  std::vector<VornMasFile*> masSources_;
  std::vector<std::unique_ptr<AttributeSet>> attributeSets_;
};
