#include "frontend/options_app.h"

#include <string>

#include "audio/device.h"
#include "audio/sound.h"
#include "common/ascii.h"
#include "common/file_name_confined.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "frontend/attribute_set.h"
#include "frontend/options_layer.h"
#include "frontend/surfaces.h"
#include "platform/audio/audio.h"
#include "shell/config.h"

OptionsApp::OptionsApp() { LoadSystemEngineFont(); }

OptionsApp::~OptionsApp() {
  FreeScreenModel();
  if (systemEngineFont_) VornEngine::FreeFont(systemEngineFont_);
  DestroyAttributeSets();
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
  if (voice->Load() != 0 || !voice->sampleData || !snd::GetWaveInfo(voice->sampleData->memory, -1, info)) {
    delete voice;
    return false;
  }
  sounds_.push_back({file, voice});
  return true;
}

void OptionsApp::PlaySound(AudioVoice* sample) {
  if (sample) sample->Play(0, nullptr, nullptr, 1.0f, 1.0f, true);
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
