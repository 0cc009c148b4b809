/*
 * Loads a car's voices for the inside and outside views and drives them frame by frame. During a
 * frame the car sets its state and files requests through the Trigger and Play methods; Update
 * then sounds the engine layers and the requested slots of the current view, and clears those
 * requests. Each set owns its voice arrays, and a null voice is a valid entry that plays nothing.
 * The active flags let a looping slot be ended once, on the first update without a request.
 */
#include "audio/vehicle_sound.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "audio/sound.h"
#include "audio/vehicle_sound_file.h"
#include "audio/voice.h"
#include "common/ascii.h"
#include "common/random.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"

namespace {

constexpr int32_t kEnginePriority = 2;

// The car's entry by its vehicle file, without moving the list's current entry
// (that is the player's chosen car).
const VehicleEntry* EntryOf(const VehicleSlot* slot) {
  if (!slot || !slot->vehiclePath[0]) return nullptr;
  for (int32_t i = 0; i < gVehicleList.Count(); ++i) {
    const VehicleEntry* e = gVehicleList.At(i);
    if (e && AsciiEqualNoCase(e->file.CStr(), slot->vehiclePath)) return e;
  }
  return nullptr;
}

void FreeVoices(AudioVoice**& voices) {
  // Accepts a null array and null entries, so it also serves a half finished Load. The caller's
  // pointer is nulled, which is how Load sees that it has to build the arrays again.
  if (!voices) return;
  for (int32_t s = 0; s < vsound::kSlotCount; ++s) {
    if (!voices[s]) continue;
    voices[s]->End();
    voices[s]->Release();
    delete voices[s];
  }
  delete[] voices;
  voices = nullptr;
}

float Clamp01(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN to 0

// Slot by rand(): the third, second or first of three.
int32_t PickOfThree(int32_t first) {
  const int32_t r = SoundRand();
  // A draw of 10921 gives the third slot, 10922 the second and 21844 the first.
  if (r <= 10921) return first + 2;
  if (r < 21844) return first + 1;
  return first;
}

}  // namespace

// Starting active makes the first Update visit every slot after the engine's and end its loop
// unless it was requested.
VehicleSoundSet::VehicleSoundSet() { std::fill(std::begin(active), std::end(active), uint8_t{1}); }

VehicleSoundSet::~VehicleSoundSet() { ReleaseSounds(); }

VehicleSoundSet::VehicleSoundSet(const VehicleSoundSet& other) { CopyState(other); }

VehicleSoundSet& VehicleSoundSet::operator=(const VehicleSoundSet& other) {
  // Without this check, assigning a set to itself would release its own voices.
  if (this == &other) return *this;
  ReleaseSounds();
  CopyState(other);
  return *this;
}

// Overwrites the table pointers without freeing them, so voices must be released beforehand. The
// result has no voices or layers until Load or Reset runs.
void VehicleSoundSet::CopyState(const VehicleSoundSet& o) {
  ownerSlotId = o.ownerSlotId;
  loaded = 0;
  std::copy(o.position, o.position + 3, position);
  std::copy(o.exhaustPosition, o.exhaustPosition + 3, exhaustPosition);
  std::copy(o.matrix, o.matrix + 9, matrix);
  std::copy(o.velocity, o.velocity + 3, velocity);
  topEngineSpeed = o.topEngineSpeed;
  bottomEngineSpeed = o.bottomEngineSpeed;
  inverseRange = o.inverseRange;
  engineSpeed = o.engineSpeed;
  throttle = o.throttle;
  frameCounter = o.frameCounter;
  scrapeVolume = o.scrapeVolume;
  scrapePitch = o.scrapePitch;
  std::copy(o.scrapePosition, o.scrapePosition + 3, scrapePosition);
  inside = o.inside;
  std::copy(std::begin(o.active), std::end(o.active), active);
  std::copy(std::begin(o.requests), std::end(o.requests), requests);
  insideTable = EngineTable{};
  outsideTable = EngineTable{};
}

VehicleSlot* VehicleSoundSet::Owner() const {
  // The default id of -1 gives null, so callers have to cope with a set that has no owner.
  return ownerSlotId >= 0 && ownerSlotId < DynMan::kSlotCount ? &gDynMan.slots[ownerSlotId] : nullptr;
}

int32_t VehicleSoundSet::Load() {
  if (insideTable.voices || outsideTable.voices) return 1;
  // The trailing parentheses null every entry; FreeVoices and the layer count in Reset rely on
  // that.
  insideTable.voices = new (std::nothrow) AudioVoice*[vsound::kSlotCount]();
  outsideTable.voices = new (std::nothrow) AudioVoice*[vsound::kSlotCount]();
  if (!insideTable.voices || !outsideTable.voices) {
    FreeVoices(insideTable.voices);
    FreeVoices(outsideTable.voices);
    return 1;
  }
  // The defaults are shared by all cars and read until one read succeeds; after a failure the next
  // Load tries again.
  if (!gVehicleSoundDefaults.loaded) {
    gVehicleSoundDefaults.sources.Clear();
    const std::string path =
        std::string(gConfig.seasonDir.CStr()) + gConfig.vehiclesDir.CStr() + "varnok_sounds.sfx";
    gVehicleSoundDefaults.loaded = ReadVehicleSoundFile(path.c_str(), gVehicleSoundDefaults.sources) == 0;
  }
  // The defaults' engine tables come with their sources to every car, so a car
  // without blocks of its own sounds the same whatever loaded first.
  auto* own = new (std::nothrow) VehicleSoundSources(gVehicleSoundDefaults.sources);
  if (!own) return 0;
  const VehicleEntry* entry = EntryOf(Owner());
  // The car's file is read into a private copy of the defaults, so one car's settings never reach
  // another.
  if (entry && entry->soundFile.CStr() && *entry->soundFile.CStr()) ReadVehicleSoundFile(entry->soundFile.CStr(), *own);
  std::copy(std::begin(own->insideLayers), std::end(own->insideLayers), insideTable.layers);
  std::copy(std::begin(own->outsideLayers), std::end(own->outsideLayers), outsideTable.layers);

  AudioDevice* device = gSound.Device();
  // Added before the loop, which is where the voices load their samples.
  if (device && gConfig.vehicleSoundDir.CStr()) device->AddSearchFolder(gConfig.vehicleSoundDir.CStr());
  for (int32_t s = 0; s < vsound::kSlotCount; ++s) {
    const SoundAttenuation& a = gVehicleSoundValues.classes[vsound::SlotClass(s)];
    const int32_t loop = vsound::SlotLoops(s) ? 1 : 0;
    const SoundSource* sides[2] = {&own->inside[s], &own->outside[s]};
    AudioVoice** arrays[2] = {insideTable.voices, outsideTable.voices};
    for (int side = 0; side < 2; ++side) {
      if (sides[side]->name.empty() || !device) continue;
      AudioVoice* v = device->CreateVoice(sides[side], loop, 0);
      if (!v) continue;
      v->Load();  // a voice whose sample is missing stays and plays nothing
      SetAttenuation(v, a.range, a.shape, a.ambient);
      arrays[side][s] = v;
    }
  }
  delete own;
  return 0;
}

int32_t VehicleSoundSet::Reset() {
  // Needed first, because Load returns at once while either array exists.
  ReleaseSounds();
  Load();
  std::fill(std::begin(active), std::end(active), uint8_t{1});
  for (EngineTable* t : {&insideTable, &outsideTable}) {
    // Layers count up to the first missing voice: with slots 0, 1, 2 and 4 filled the count is 3,
    // and slot 4 is not used as an engine layer.
    t->layerCount = 0;
    while (t->voices && t->layerCount < vsound::kMaxLayers && t->voices[t->layerCount]) ++t->layerCount;
  }
  frameCounter = 0;
  loaded = 1;
  return 0;
}

void VehicleSoundSet::ReleaseSounds() {
  FreeVoices(insideTable.voices);
  FreeVoices(outsideTable.voices);
  for (EngineTable* t : {&insideTable, &outsideTable}) {
    t->layerCount = 0;
    std::fill(std::begin(t->layers), std::end(t->layers), EngineLayer{});
  }
  loaded = 0;
}

void VehicleSoundSet::SetInside(bool inside_car) {
  // Has to come before the switch: StopAll ends the loops of the current view, and after the
  // change it would look at the other table and leave the old loops sounding.
  StopAll();
  inside = inside_car ? 1 : 0;
}

void VehicleSoundSet::StopAll() {
  AudioVoice** voices = Table(inside != 0).voices;
  for (int32_t s = 0; s < vsound::kSlotCount; ++s) {
    // Pending requests are dropped but the slot stays active, so the next Update settles it.
    // Sounds that do not loop are left to play out.
    active[s] = 1;
    requests[s] = SoundRequest{};
    if (voices && voices[s] && vsound::SlotLoops(s)) voices[s]->End();
  }
}

void VehicleSoundSet::SetRpmRange() {
  const float range = topEngineSpeed - bottomEngineSpeed;
  // For 300 to 800 rad/s this is 0.002, so 550 rad/s comes out as 0.5 in Update. An empty or
  // reversed range gives 0, which avoids a division by zero and leaves the rev share of the volume
  // at 0.
  inverseRange = range > 0.0f ? 1.0f / range : 0.0f;
}

void VehicleSoundSet::TriggerSound(int32_t slot, int32_t priority, float volume, float pitch) {
  if (slot < 0 || slot >= vsound::kSlotCount) return;
  active[slot] = 1;
  const VehicleSlot* owner = Owner();
  // An owner in control mode 0 keeps its volume and gains one priority step; any other car, or a
  // set without an owner, is scaled by the player's ratio for other cars.
  if (!owner || owner->dynamics.controlMode != 0)
    volume *= gPlayerFile.otherVolumeRatio.value;
  else
    ++priority;
  // A slot holds one request, so the last call before Update wins. Priority is held to 0..3: 3
  // raised to 4 becomes 3 again.
  SoundRequest& r = requests[slot];
  r.requested = 1;
  r.volume = volume;
  r.pitch = pitch;
  r.priority = std::clamp(priority, 0, vsound::kMaxPriority);
  r.hasPosition = 0;
}

void VehicleSoundSet::TriggerSoundAt(int32_t slot, int32_t priority, float volume, float pitch,
                                     const float point[3]) {
  if (slot < 0 || slot >= vsound::kSlotCount) return;
  // Comes before the position is stored, since it clears hasPosition. With a null point the sound
  // stays at the exhaust.
  TriggerSound(slot, priority, volume, pitch);
  if (!point) return;
  requests[slot].hasPosition = 1;
  for (int i = 0; i < 3; ++i) requests[slot].position[i] = point[i];
}

// Reads the pending request, so it falls back to 0 once Update has played the slot. The sound
// effects volume is not included.
float VehicleSoundSet::SlotVolume(int32_t slot) const {
  if (slot < 0 || slot >= vsound::kSlotCount || !requests[slot].requested) return 0.0f;
  return requests[slot].volume;
}

void VehicleSoundSet::ShiftSound(int32_t firstSlot, float loudness) {
  const VehicleSlot* owner = Owner();
  const float thr = owner ? owner->dynamics.throttle : 0.0f;
  const float s1 = SoundSigned();
  const float s2 = SoundSigned();
  // Leaving the random part aside, loudness 0 gives 0.15 and 1 gives 1.0. Pitch is 1.0 at a
  // throttle of 0.25 and 1.375 at full throttle. Separate draws let the two vary independently.
  const float volume = 0.85f * loudness + 0.15f + 0.05f * s1;
  const float pitch = 1.0f + 0.5f * (thr - 0.25f) + 0.05f * s2;
  TriggerSound(PickOfThree(firstSlot), 1, volume, pitch);
}

void VehicleSoundSet::PlayShiftUp() {
  const VehicleSlot* owner = Owner();
  float v = 0.0f;
  // Upshifts get louder with engine speed relative to the rev limit; a limit of zero skips the
  // division and leaves the quietest level. Downshifts use the throttle instead.
  if (owner && owner->dynamics.revLimit > 0.0f) v = Clamp01(owner->dynamics.engineSpeed / owner->dynamics.revLimit);
  ShiftSound(vsound::kShiftUp1, v);
}

void VehicleSoundSet::PlayShiftDown() {
  const VehicleSlot* owner = Owner();
  ShiftSound(vsound::kShiftDown1, owner ? owner->dynamics.throttle : 0.0f);
}

void VehicleSoundSet::PlayBackfire() { TriggerSound(PickOfThree(vsound::kBackfire1), 2, 1.0f, 1.0f); }

void VehicleSoundSet::ToWorld(const float local[3], float out[3]) const {
  for (int r = 0; r < 3; ++r)
    out[r] = position[r] + matrix[3 * r] * local[0] + matrix[3 * r + 1] * local[1] + matrix[3 * r + 2] * local[2];
}

void VehicleSoundSet::PlayEngine(const EngineTable& table, float volume) {
  const float w = engineSpeed;
  float at[3];
  ToWorld(exhaustPosition, at);
  // Capped because the layer array has only kMaxLayers entries, though the voice array is longer.
  const int32_t count = std::min(table.layerCount, vsound::kMaxLayers);
  auto end = [&](int32_t i) {
    if (table.voices[i]) table.voices[i]->End();
  };
  auto play = [&](int32_t i, float v) {
    if (table.voices[i]) table.voices[i]->Play(kEnginePriority, at, velocity, v, w * table.layers[i].inverseNatural, false);
  };
  // The first band holding the speed decides the mix: layers before it are ended on the way, and
  // those after it are ended too, except a neighbour it fades into.
  int32_t i = 0;
  for (; i < count; ++i) {
    const EngineLayer& l = table.layers[i];
    // A NaN speed is in no band.
    if (!(w >= l.minSpeed && w <= l.maxSpeed)) {
      end(i);
      continue;
    }
    int32_t next = i + 1;
    if (next < count && w >= table.layers[next].minSpeed) {
      const float span = l.maxSpeed - table.layers[next].minSpeed;
      // Touching bands have no span: the next layer starts at weight 0.
      const float f = span > 0.0f ? Clamp01((w - table.layers[next].minSpeed) / span) : 0.0f;
      // Square roots keep the sum of the squared volumes constant through the fade. If one band
      // ends at 300 and the next starts at 200, a speed of 250 gives f = 0.5 and both play at
      // about 0.71 of the volume.
      play(i, volume * std::sqrt(1.0f - f));
      play(next, volume * std::sqrt(f));
      ++next;
    } else {
      play(i, volume);
    }
    for (int32_t k = next; k < count; ++k) end(k);
    break;
  }
}

void VehicleSoundSet::Update() {
  // Filed ahead of the slot loop so that it sounds in this same update. scrapeVolume is not reset
  // here, so scraping repeats each frame until the car sets it to zero.
  if (scrapeVolume != 0.0f) TriggerSoundAt(vsound::kScraping, 1, scrapeVolume, scrapePitch, scrapePosition);
  const VehicleSlot* owner = Owner();
  if (!owner || !owner->HasFlag(VehicleSlot::kOnTrack)) return;
  const EngineTable& table = Table(inside != 0);
  if (!table.voices) return;

  float volume = 0.0f;
  if (engineSpeed > 0.0f) {
    const float t = Clamp01((engineSpeed - bottomEngineSpeed) * inverseRange);
    const float engine = gPlayerFile.engineVolume.value;
    if (owner->IsLocalPlayer()) {
      const EngineVolumeTriple& p = gVehicleSoundValues.player;
      // Throttle counts squared for the local player and linearly for others: half throttle
      // contributes 0.25 against 0.5 of its fraction.
      volume = (throttle * throttle * p.throttleFraction + t * p.revFraction + p.minimum) * engine;
    } else {
      const EngineVolumeTriple& o = gVehicleSoundValues.other;
      volume = (throttle * o.throttleFraction + t * o.revFraction + o.minimum) * gPlayerFile.otherVolumeRatio.value *
               engine;
    }
    volume = Clamp01(volume);
  }
  // Called even at volume 0, so layers whose band no longer fits the speed are still ended.
  PlayEngine(table, volume);

  float at[3];
  ToWorld(exhaustPosition, at);
  const float fx = gPlayerFile.soundfxVolume.value;
  for (int32_t s = vsound::kFirstSlotSound; s < vsound::kSlotCount; ++s) {
    // A requested slot stays active for one more frame. If no request follows, its loop is ended
    // and the flag drops, so idle slots cost nothing afterwards.
    if (!active[s]) continue;
    SoundRequest& r = requests[s];
    AudioVoice* v = table.voices[s];
    if (r.requested) {
      if (v) {
        float here[3];
        // Request positions are in car axes and move with the car; without one the exhaust point
        // is used.
        if (r.hasPosition) ToWorld(r.position, here);
        v->Play(r.priority, r.hasPosition ? here : at, velocity, fx * r.volume, r.pitch, false);
      }
      // A request lasts for one update, so a looping sound has to be asked for again each frame to
      // keep going.
      r = SoundRequest{};
    } else {
      if (v && vsound::SlotLoops(s)) v->End();
      active[s] = 0;
    }
  }
}
