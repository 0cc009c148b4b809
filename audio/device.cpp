/*
 * Runs the game's sound device over the snd layer: it opens the driver, hands out voices and
 * streams, shares loaded samples and serves the layer's file reads. Startup installs the Cb
 * functions, so whatever the layer opens by name comes back through CbOpen, which tries a stream's
 * part file, then a loaded bank, then a plain file. Update must be called regularly, as it applies
 * waiting voices, ends finished ones and services the streams. The stream list and the file table
 * are guarded by lock_, the bank list by bankLock_. Neither mutex is recursive, so code holding
 * one must not call a method that takes the same one.
 */
#include "audio/device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/stream.h"
#include "audio/voice.h"
#include "common/ascii.h"
#include "common/byte_order.h"
#include "common/trace.h"
#include "platform/fs.h"

namespace {

// Upper bound for one request to AllocSampleHandles; a larger count is refused and leaves the pool
// empty.
constexpr int32_t kMaxHandles = 1024;
constexpr size_t kMaxOpenFiles = 256;  // handle = generation * 256 + slot + 1

bool gExitHookRegistered = false;
// Runs before the device's destructor (registered after it was built); either is
// harmless after the other.
void ShutdownAtExit() {
  TheAudioDevice().Shutdown();
  snd::Shutdown();
}

}  // namespace

AudioDevice::~AudioDevice() = default;

SndAudioDevice& TheAudioDevice() {
  static SndAudioDevice device;
  return device;
}

AudioDevice* GetAudioDevice() { return &TheAudioDevice(); }

SndAudioDevice::SndAudioDevice() = default;

SndAudioDevice::~SndAudioDevice() {
  Shutdown();
  // Shutdown returns at once on a device that is not started, yet LoadBank works without a started
  // device, so banks can still be here.
  DeleteAllBanks();
  // Streams still listed belong to their creators; forget them.
  std::lock_guard<std::mutex> l(lock_);
  streams_.clear();
}

// Returns 0 when the driver opened and 1 when it did not. A device already running is shut down
// first, which also drops its banks and search folders, so the caller has to add them again after
// a restart.
int32_t SndAudioDevice::Startup(void* window) {
  Shutdown();
  if (!gExitHookRegistered) {
    gExitHookRegistered = true;
    std::atexit(ShutdownAtExit);
  }
  snd::Startup();
  snd::SetPreference(31, 0);
  // The quality is read only here, so a change takes effect at the next Startup: 0 gives 11025 Hz,
  // 1 gives 22050 Hz and any other value 44100 Hz.
  const int rate = quality_ == 0 ? 11025 : quality_ == 1 ? 22050 : 44100;
  driver_ = snd::OpenDriver(rate, 16, 2, 0);
  if (driver_ == snd::Driver::None) {
    // Leaves an empty pool and started_ false, so CreateVoice and CreateStream return null and the
    // game runs on without sound.
    AllocSampleHandles(0);
    snd::Shutdown();
    started_ = false;
    return 1;
  }
  // Has to follow OpenDriver, because the pool takes its samples from driver_ and gets none while
  // that is None.
  AllocSampleHandles(12);
  snd::SetDriverWindow(driver_, window);
  std::fill(std::begin(listenerPos_), std::end(listenerPos_), 0.0f);
  std::fill(std::begin(listenerRight_), std::end(listenerRight_), 0.0f);
  std::fill(std::begin(listenerVel_), std::end(listenerVel_), 0.0f);
  snd::FileCallbacks cb;
  cb.open = CbOpen;
  cb.close = CbClose;
  cb.seek = CbSeek;
  cb.read = CbRead;
  snd::SetFileCallbacks(cb);
  started_ = true;
  return 0;
}

void SndAudioDevice::Update() {
  for (SoundHandleSlot& e : pool_) {
    AudioVoice* v = e.voice;
    if (!v) continue;
    // A voice with loopMode 1 is applied on every pass, others only when pending is set. The
    // finished check comes last, so a voice that has just been given work is applied instead of
    // being ended for its old status.
    if (v->loopMode == 1) {
      v->Apply();
      e.pending = 0;
    } else if (e.pending) {
      v->Apply();
      e.pending = 0;
    } else if (v->GetStatus() == 2) {
      v->End();
    }
  }
  // Our own copy: Service opens files whose callbacks walk the same list.
  std::vector<AudioStream*> walk;
  {
    std::lock_guard<std::mutex> l(lock_);
    walk = streams_;
  }
  for (AudioStream* s : walk) s->Service();
}

// Tears down in dependency order: voices, stream list, sample pool, driver, banks, then the layer
// itself. A second call does nothing, because started_ is false by then.
void SndAudioDevice::Shutdown() {
  if (!started_) return;
  // Newest first: each removal is then the last entry's.
  while (!voices_.empty()) {
    AudioVoice* v = voices_.back();
    v->Release();
    // A voice that failed to unlink itself must not hold the loop.
    if (!voices_.empty() && voices_.back() == v) {
      voices_.pop_back();
      UnlistName(v);
    }
  }
  {
    std::lock_guard<std::mutex> l(lock_);
    // Only the list is emptied. The stream objects are not deleted here, since they belong to
    // whoever created them.
    streams_.clear();
  }
  folders_.clear();
  // Samples were allocated from the driver, so they are released while it is still open.
  AllocSampleHandles(0);
  // Ends every stream without a notice and closes its files through CbClose.
  snd::CloseDriver(driver_);
  driver_ = snd::Driver::None;
  DeleteAllBanks();  // after the streams, which may serve their entries until closed
  snd::Shutdown();
  started_ = false;
}

void SndAudioDevice::StopAll() {
  for (SoundHandleSlot& e : pool_)
    if (e.voice) e.voice->End();
  // The list is copied and the lock dropped before the streams are called, so a stream that takes
  // itself off the list, or a callback that searches it, does not block on lock_.
  std::vector<AudioStream*> walk;
  {
    std::lock_guard<std::mutex> l(lock_);
    walk = streams_;
  }
  for (AudioStream* s : walk) s->Stop();
}

void SndAudioDevice::PauseAll() {
  PauseVoices();
  std::vector<AudioStream*> walk;
  {
    std::lock_guard<std::mutex> l(lock_);
    walk = streams_;
  }
  for (AudioStream* s : walk) s->Pause();
}

void SndAudioDevice::PauseVoices() {
  for (SoundHandleSlot& e : pool_)
    if (e.voice) e.voice->Pause();
}

void SndAudioDevice::ResumeAll() {
  for (SoundHandleSlot& e : pool_)
    if (e.voice) e.voice->Resume();
  std::vector<AudioStream*> walk;
  {
    std::lock_guard<std::mutex> l(lock_);
    walk = streams_;
  }
  for (AudioStream* s : walk) s->Resume();
}

void SndAudioDevice::SetListener(const float* position, const float* orientation) {
  const float zero[3] = {0, 0, 0};
  SetListenerWithVelocity(position, orientation, zero);
}

void SndAudioDevice::SetListenerWithVelocity(const float* position, const float* orientation,
                                             const float* velocity) {
  // A null position or orientation keeps the previous values, while a null velocity resets the
  // velocity to zero.
  for (int i = 0; i < 3; ++i) {
    listenerVel_[i] = velocity ? velocity[i] : 0.0f;
    if (position) listenerPos_[i] = position[i];
    if (orientation) listenerOrient_[i] = orientation[i];
  }
  // The right vector comes from the second orientation value alone, as an angle in radians in the
  // horizontal plane: 0 gives (1, 0, 0) and a quarter turn gives (0, 0, 1).
  const float a = listenerOrient_[1];
  listenerRight_[0] = std::cos(a);
  listenerRight_[1] = 0.0f;
  listenerRight_[2] = std::sin(a);
}

void SndAudioDevice::GetListenerPosition(float* x, float* y, float* z) {
  if (x) *x = listenerPos_[0];
  if (y) *y = listenerPos_[1];
  if (z) *z = listenerPos_[2];
}

void SndAudioDevice::GetListenerVelocity(float* v) const { std::copy(listenerVel_, listenerVel_ + 3, v); }
void SndAudioDevice::GetListenerRight(float* v) const { std::copy(listenerRight_, listenerRight_ + 3, v); }

void SndAudioDevice::SetAudioEffect(int32_t on, float value, float level) {
  // Stored only: nothing audible depends on them.
  effectOn_ = on ? 1 : 0;
  effectFixed_ = on ? 0.01f : 0.0f;
  effectValue_ = on ? value : 0.0f;
  effectLevel_ = on ? level : 0.0f;
}

void SndAudioDevice::GetAudioEffect(int32_t* on, float* value, float* level) const {
  if (on) *on = effectOn_;
  if (value) *value = effectValue_;
  if (level) *level = effectLevel_;
}
float SndAudioDevice::GetAudioEffectFixed() const { return effectFixed_; }

void SndAudioDevice::SetMasterVolume(float volume) {
  if (!(volume >= 0.0f)) volume = 0.0f;  // NaN too
  masterVolume_ = std::min(volume, 1.0f);
}

void SndAudioDevice::SetPlaybackRateScale(float factor) {
  // Written as a negated test so that NaN also ends up at 0.001; the result lies between 0.001 and
  // 10.
  if (!(factor >= 0.001f)) factor = 0.001f;
  rateScale_ = std::min(factor, 10.0f);
}

// Replaces the whole pool. Slot pointers from ChooseSampleHandle are invalid afterwards, which is
// why every voice is ended before its slot goes. A count of 0 or less, or above kMaxHandles, just
// empties the pool and returns 0. The returned count is the number of slots; a slot may still hold
// no sample if the layer gave none.
int32_t SndAudioDevice::AllocSampleHandles(int32_t count) {
  for (SoundHandleSlot& e : pool_) {
    if (e.voice) e.voice->End();
    if (e.sample != snd::Sample::None) snd::ReleaseSample(e.sample);
  }
  pool_.clear();
  pool_.shrink_to_fit();
  if (count <= 0 || count > kMaxHandles) return 0;
  pool_.resize(static_cast<size_t>(count));
  if (driver_ != snd::Driver::None) {
    for (SoundHandleSlot& e : pool_) {
      e.sample = snd::AllocateSample(driver_);
      if (e.sample != snd::Sample::None) snd::InitSample(e.sample);
    }
  }
  return count;
}

void SndAudioDevice::Service(int32_t fast) {
  if (fast != 0 && fast != 1) return;
  snd::SetPreference(42, fast == 0 ? 8 : 50);
  snd::Serve();
}

void SndAudioDevice::AddSearchFolder(const char* folder) {
  if (!folder) return;
  for (const std::string& f : folders_)
    if (AsciiEqualNoCase(f.c_str(), folder)) return;
  // Stored as given. FindSound joins folder and file name with nothing between them, so the folder
  // must end in its own separator.
  folders_.emplace_back(folder);
  plat::ForgetMissingPaths();  // a sample missed before may be in the new folder
}

// The path is the two location parts joined, either of which may be null. A bank id can be loaded
// only once; a second load returns false and leaves the first in place. The file stays open for as
// long as the bank lives, since entries are read from it on demand.
bool SndAudioDevice::LoadBank(const char* const* location, int32_t bankId) {
  if (!location || FindBank(bankId)) return false;
  std::string path;
  if (location[0]) path += location[0];
  if (location[1]) path += location[1];
  if (path.empty()) return false;
  auto* bank = new (std::nothrow) SoundBank;
  if (!bank) return false;
  bank->fd = plat::OpenForReading(path.c_str());
  struct stat st;
  if (bank->fd >= 0 && ::fstat(bank->fd, &st) == 0) bank->fileBytes = st.st_size;
  if (bank->fd < 0 || !ReadBankIndex(bank)) {
    SW_TRACE(1, "Sound bank %d not loaded: \"%s\" %s", static_cast<int>(bankId), path.c_str(),
             bank->fd < 0 ? "cannot be opened" : "has no whole index");
    delete bank;  // closes the file
    return false;
  }
  // Registered with the bank flag set, so CloseStreamFile leaves this descriptor alone. A result
  // of 0 means the file table is full.
  bank->key = AddFile(bank->fd, false, 0, 0, true);
  if (bank->key == 0) {
    delete bank;
    return false;
  }
  bank->id = bankId;
  bank->path = path;
  SW_TRACE(2, "Sound bank %d loaded: \"%s\", %u entries", static_cast<int>(bankId), path.c_str(),
           static_cast<unsigned>(bank->count));
  std::lock_guard<std::mutex> l(bankLock_);
  banks_.push_back(bank);
  return true;
}

// The file starts with a 32-bit entry count followed by that many 32-bit offsets, so a bank with 3
// entries needs at least 4 + 12 = 16 bytes. The bank's count and indexRead are set only after the
// whole table was read.
bool SndAudioDevice::ReadBankIndex(SoundBank* bank) {
  if (!bank || bank->fd < 0 || bank->indexRead) return false;
  uint8_t word[4];
  if (::pread(bank->fd, word, 4, 0) != 4) return false;
  // The size test below is done in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32
  // bits and pass for any file.
  const uint32_t count = ReadU32(word);
  // Checked against the file before anything is allocated.
  if (4 + 4 * static_cast<int64_t>(count) > bank->fileBytes) return false;
  std::vector<uint8_t> table(static_cast<size_t>(count) * 4);
  size_t got = 0;
  while (got < table.size()) {
    const ssize_t n = ::pread(bank->fd, table.data() + got, table.size() - got, static_cast<off_t>(4 + got));
    // A signal may interrupt the read, which is then repeated; a result of 0 means the file ended
    // early and the index is refused.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  bank->offsets.resize(count);
  for (uint32_t i = 0; i < count; ++i) bank->offsets[i] = ReadU32(table.data() + 4 * static_cast<size_t>(i));
  bank->count = count;
  bank->indexRead = true;
  return true;
}

// The caller must already have taken the bank off banks_, as UnloadBank and DeleteAllBanks do, so
// that no new lookup can find it. Deleting under bankLock_ then waits for a callback that is still
// working on the bank.
void SndAudioDevice::DeleteBank(SoundBank* bank) {
  {
    // The handle goes first, so the callbacks no longer reach the bank.
    std::lock_guard<std::mutex> l(lock_);
    const uintptr_t h = bank->key;
    if (h != 0) {
      const size_t slot = (h - 1) % kMaxOpenFiles;
      // The slot is only marked free; its descriptor belongs to the bank. Comparing the descriptor
      // as well keeps a slot that now serves another file from being cleared.
      if (slot < files_.size() && files_[slot].bank && files_[slot].fd == bank->fd) {
        files_[slot].fd = -1;
        files_[slot].bank = false;
      }
    }
  }
  std::lock_guard<std::mutex> l(bankLock_);
  delete bank;
}

void SndAudioDevice::UnloadBank(int32_t bankId) {
  SoundBank* bank = nullptr;
  {
    std::lock_guard<std::mutex> l(bankLock_);
    for (size_t i = 0; i < banks_.size(); ++i) {
      if (banks_[i]->id == bankId) {
        bank = banks_[i];
        banks_.erase(banks_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  if (bank) DeleteBank(bank);
}

void SndAudioDevice::DeleteAllBanks() {
  std::vector<SoundBank*> all;
  {
    std::lock_guard<std::mutex> l(bankLock_);
    // Swapped out first because DeleteBank takes bankLock_ itself.
    all.swap(banks_);
  }
  for (SoundBank* b : all) DeleteBank(b);
}

// The lock is released on return, so the pointer is good only until the bank is unloaded.
SoundBank* SndAudioDevice::FindBank(int32_t bankId) {
  std::lock_guard<std::mutex> l(bankLock_);
  for (SoundBank* b : banks_)
    if (b->id == bankId) return b;
  return nullptr;
}

// A key of -1 selects the search by path, ignoring case; any other key is compared with the bank's
// file handle and the path is ignored.
SoundBank* SndAudioDevice::FindBankByKey(const char* path, intptr_t key) {
  std::lock_guard<std::mutex> l(bankLock_);
  for (SoundBank* b : banks_) {
    if (key == -1 ? path && AsciiEqualNoCase(b->path.c_str(), path) : static_cast<intptr_t>(b->key) == key) return b;
  }
  return nullptr;
}

int32_t SndAudioDevice::LoadBankEntry(int32_t bankId, int32_t index) {
  std::lock_guard<std::mutex> l(bankLock_);
  for (SoundBank* b : banks_)
    if (b->id == bankId) return b->LoadEntry(index);
  return 1;
}

void SndAudioDevice::ResetBankEntry(int32_t bankId) {
  std::lock_guard<std::mutex> l(bankLock_);
  for (SoundBank* b : banks_)
    if (b->id == bankId) b->ResetEntry();
}

// Builds the name under which the layer can open the bank: the prefix and then the handle in
// decimal, so handle 257 ends in "257". BankKeyOf reads it back.
std::string SndAudioDevice::BankPseudoName(const SoundBank* bank) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%d", kPseudoPrefix, static_cast<int>(bank->key));
  return name;
}

// Runs fn with bankLock_ held, so the bank cannot be deleted meanwhile; fn must not call anything
// that takes that lock. The result tells whether the handle belongs to a bank.
template <typename Fn>
bool SndAudioDevice::WithBankByHandle(uintptr_t handle, Fn fn) {
  if (handle == 0) return false;
  std::lock_guard<std::mutex> l(bankLock_);
  for (SoundBank* b : banks_) {
    if (b->key == handle) {
      fn(b);
      return true;
    }
  }
  return false;
}

AudioVoice* SndAudioDevice::CreateVoice(const SoundSource* source, int32_t loopMode, int32_t flags) {
  if (!started_ || !source) return nullptr;
  auto* v = new (std::nothrow) SndAudioVoice(this, source, loopMode, flags);
  if (v) AddVoice(v);
  return v;
}

AudioStream* SndAudioDevice::CreateStream() {
  if (!started_) return nullptr;
  auto* s = new (std::nothrow) SndAudioStream(this);
  if (s) AddStream(s);
  return s;
}

void SndAudioDevice::AddStream(AudioStream* stream) {
  std::lock_guard<std::mutex> l(lock_);
  streams_.push_back(stream);
}

void SndAudioDevice::RemoveStream(AudioStream* stream) {
  std::lock_guard<std::mutex> l(lock_);
  streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

size_t SndAudioDevice::StreamCount() {
  std::lock_guard<std::mutex> l(lock_);
  return streams_.size();
}

namespace {
// Upper-cased so that the map finds a name whatever its case.
std::string NameKey(const char* name) {
  std::string key(name);
  for (char& c : key) c = AsciiToUpper(c);
  return key;
}
}  // namespace

void SndAudioDevice::AddVoice(AudioVoice* voice) {
  if (!voice || IsListed(voice)) return;
  voice->listedAt = voices_.size();
  voices_.push_back(voice);
  // Drops an earlier name entry first, so a voice is never listed under two names. The key is kept
  // in listedName because removal must use the key it was filed under, even if the voice's name
  // has changed since.
  UnlistName(voice);
  if (voice->name.empty()) return;
  voice->listedName = NameKey(voice->name.c_str());
  byName_[voice->listedName].push_back(voice);
}

void SndAudioDevice::RemoveVoice(AudioVoice* voice) {
  if (!voice) return;
  // A full field releases thousands of voices at an event load: no shifting.
  if (IsListed(voice)) {
    // The last voice moves into the gap: removing A from A, B, C leaves C, B, with C's listedAt
    // set to 0. The list order therefore means nothing, and listedAt must be kept right for each
    // listed voice.
    AudioVoice* last = voices_.back();
    voices_[voice->listedAt] = last;
    last->listedAt = voice->listedAt;
    voices_.pop_back();
  }
  UnlistName(voice);
}

void SndAudioDevice::UnlistName(AudioVoice* voice) {
  if (!voice || voice->listedName.empty()) return;
  const auto it = byName_.find(voice->listedName);
  if (it != byName_.end()) {
    std::vector<AudioVoice*>& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), voice), list.end());
    if (list.empty()) byName_.erase(it);
  }
  voice->listedName.clear();
}

// Picks a free slot, or a finished one if allowed; otherwise the slot with the largest key,
// provided it exceeds the request's. A request at distance 10 with priority 0 has key 100: a voice
// at 30 with priority 2 has 900 / 4 = 225 and gives way, one at 20 with priority 2 has exactly 100
// and stays. Returns null when nobody gives way.
SoundHandleSlot* SndAudioDevice::ChooseSampleHandle(int32_t priority, float distance, bool reclaimFinished) {
  // Keys d^2 / 2^p compared by cross multiplication in double: 2^30 times a
  // squared distance overflows every integer type.
  double refNum = static_cast<double>(distance) * distance;
  double refDen = std::ldexp(1.0, priority);
  SoundHandleSlot* chosen = nullptr;
  for (SoundHandleSlot& e : pool_) {
    if (!e.voice || (reclaimFinished && e.voice->GetStatus() == 2)) {
      // A free slot wins even over a candidate already found, so no voice is cut off needlessly.
      chosen = &e;
      break;
    }
    const double num = static_cast<double>(e.distance) * e.distance;
    const double den = std::ldexp(1.0, e.priority);
    if (num * refDen > refNum * den) {
      chosen = &e;
      refNum = num;
      refDen = den;
    }
  }
  if (chosen && chosen->voice) chosen->voice->End();
  return chosen;
}

namespace {
// A new record (one reference) over bytes from snd::ReadWholeFile; null frees them.
SampleData* WrapSampleData(void* memory) {
  if (!memory) return nullptr;
  auto* data = new (std::nothrow) SampleData;
  if (!data) {
    snd::FreeWholeFile(memory);
    return nullptr;
  }
  data->memory = memory;
  return data;
}
}  // namespace

// Returns sample data carrying one reference for the caller, who gives it back through
// ReleaseSampleData. A name takes precedence over bank and entry. Data already held by a listed
// voice is shared by raising its count, and only otherwise read from disk.
SampleData* SndAudioDevice::FindSound(const char* name, int32_t entryIndex, int32_t bankId) {
  if (!name && entryIndex == -1 && bankId == -1) return nullptr;
  if (name && *name) {
    const auto it = byName_.find(NameKey(name));
    if (it != byName_.end()) {
      for (AudioVoice* v : it->second) {
        if (v->sampleData) {
          ++v->sampleData->refs;
          return v->sampleData;
        }
      }
    }
    // The extension is added only when ".wav" occurs nowhere in the name: "horn" becomes
    // "horn.wav". The name as given is tried first, then each search folder in the order added,
    // and the first hit wins.
    std::string file(name);
    if (!AsciiContainsNoCase(file.c_str(), ".wav")) file += ".wav";
    void* memory = snd::ReadWholeFile(file.c_str(), nullptr);
    for (size_t i = 0; !memory && i < folders_.size(); ++i)
      memory = snd::ReadWholeFile((folders_[i] + file).c_str(), nullptr);
    return WrapSampleData(memory);
  }
  SoundBank* bank = FindBank(bankId);
  if (!bank) return nullptr;
  for (AudioVoice* v : voices_) {
    if (v->sampleData && v->name.empty() && v->entryIndex == entryIndex && v->bankId == bankId) {
      ++v->sampleData->refs;
      return v->sampleData;
    }
  }
  {
    // A stream plays an entry of this bank: loading another would cut it off.
    std::lock_guard<std::mutex> l(bankLock_);
    if (bank->current >= 0) return nullptr;
  }
  // bankLock_ is free again here, as it must be: this call, the reset and the layer's read
  // callbacks each take it themselves.
  if (LoadBankEntry(bankId, entryIndex) != 0) return nullptr;
  // The layer reads no whole file past its cap; said here, where bank and entry are known.
  if (bank->servedSize > snd::kMaxWholeFileBytes) {
    bank->Refuse(entryIndex, "it is larger than a sound loaded whole may be (64 MiB)");
    ResetBankEntry(bankId);
    return nullptr;
  }
  // Read through the callbacks, as the layer reads any file (its size cap included).
  void* memory = snd::ReadWholeFile(BankPseudoName(bank).c_str(), nullptr);
  ResetBankEntry(bankId);
  return WrapSampleData(memory);
}

void SndAudioDevice::ReleaseSampleData(SampleData* data) {
  // Only the last reference frees the memory: with refs at 2, the first call leaves 1 and returns.
  if (!data || --data->refs > 0) return;
  snd::FreeWholeFile(data->memory);
  delete data;
}

// ---- the file side ----------------------------------------------------------

uintptr_t SndAudioDevice::AddFile(int fd, bool part, int64_t base, int64_t size, bool bank) {
  // Reuses the first free slot, or adds one up to kMaxOpenFiles, and returns 0 when the table is
  // full. The descriptor then still belongs to the caller.
  std::lock_guard<std::mutex> l(lock_);
  size_t slot = files_.size();
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].fd < 0) {
      slot = i;
      break;
    }
  }
  if (slot == files_.size()) {
    if (files_.size() >= kMaxOpenFiles) return 0;
    files_.emplace_back();
  }
  FileEntry& e = files_[slot];
  e.fd = fd;
  e.part = part;
  e.bank = bank;
  e.base = base;
  e.size = size;
  // Each reuse changes the generation, so a handle kept from the slot's previous file no longer
  // matches. Generation 3 in slot 5 gives 3 * 256 + 5 + 1 = 774. The 22-bit mask keeps the largest
  // handle at 2^30, which fits the int that a bank's pseudo name is written and parsed as.
  e.generation = (e.generation + 1) & 0x3FFFFF;
  return static_cast<uintptr_t>(e.generation) * kMaxOpenFiles + slot + 1;
}

bool SndAudioDevice::LookupFile(uintptr_t handle, FileEntry* out) {
  if (handle == 0) return false;
  // Undoes AddFile's arithmetic: for 774, 773 % 256 is slot 5 and 773 / 256 is generation 3. The
  // entry is copied out, so callers do their file calls without holding lock_.
  const size_t slot = (handle - 1) % kMaxOpenFiles;
  const uint32_t gen = static_cast<uint32_t>((handle - 1) / kMaxOpenFiles);
  std::lock_guard<std::mutex> l(lock_);
  if (slot >= files_.size() || files_[slot].fd < 0 || files_[slot].generation != gen) return false;
  *out = files_[slot];
  return true;
}

void SndAudioDevice::CloseStreamFile(uintptr_t handle) {
  if (handle == 0) return;
  const size_t slot = (handle - 1) % kMaxOpenFiles;
  const uint32_t gen = static_cast<uint32_t>((handle - 1) / kMaxOpenFiles);
  int fd = -1;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (slot >= files_.size() || files_[slot].fd < 0 || files_[slot].generation != gen) return;
    // Applies to plain files as well as stream parts; a stale handle was already turned away
    // above, so closing twice is harmless.
    if (files_[slot].bank) return;  // the bank owns its file
    fd = files_[slot].fd;
    files_[slot].fd = -1;
  }
  ::close(fd);
}

bool SndAudioDevice::IsStreamFile(uintptr_t handle) {
  FileEntry e;
  return LookupFile(handle, &e) && e.part;
}

bool SndAudioDevice::GetStreamFileRange(uintptr_t handle, int64_t* offset, int64_t* size) {
  FileEntry e;
  if (!LookupFile(handle, &e) || !e.part) return false;
  *offset = e.base;
  *size = e.size;
  return true;
}

int32_t SndAudioDevice::OpenFileCount() {
  std::lock_guard<std::mutex> l(lock_);
  int32_t n = 0;
  for (const FileEntry& e : files_) n += e.fd >= 0 && !e.bank;
  return n;
}

// Called from CbOpen and takes lock_, so no code may make the layer open a file while holding that
// lock.
uintptr_t SndAudioDevice::FindStreamFile(const char* name) {
  std::lock_guard<std::mutex> l(lock_);
  for (AudioStream* s : streams_) {
    uintptr_t h = 0;
    if (static_cast<SndAudioStream*>(s)->HeadIsPartFile(name, &h)) return h;
  }
  return 0;
}

namespace {
// The key of a bank pseudo name: four backslashes anywhere in a name of at least
// five characters, the decimal number starting at its fifth character; -1 when
// there is none or it does not fit an int.
int64_t BankKeyOf(const char* name) {
  if (!name || std::strlen(name) < 5 || !std::strstr(name, kPseudoPrefix)) return -1;
  int64_t value = 0;
  const char* p = name + 4;
  if (*p < '0' || *p > '9') return -1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) return -1;
  }
  return value;
}

int OpenPlain(const char* name) {
  // A pseudo name that matched no stream would resolve from the root.
  if (!name || !*name || IsPseudoName(name)) return -1;
  return plat::OpenForReading(name);
}
}  // namespace

// Opens a file as a window that begins at offset; CbSeek then reports positions relative to it.
// Returns 0 on failure, with the descriptor closed.
uintptr_t SndAudioDevice::OpenPartFile(const char* path, int64_t offset, int64_t size) {
  const int fd = OpenPlain(path);
  if (fd < 0) return 0;
  // A failed move would play the file from its start.
  if (offset < 0 || ::lseek(fd, offset, SEEK_SET) != offset) {
    ::close(fd);
    return 0;
  }
  const uintptr_t h = AddFile(fd, true, offset, size);
  if (h == 0) ::close(fd);
  return h;
}

bool SndAudioDevice::CbOpen(const char* name, uintptr_t* handle) {
  SndAudioDevice& d = TheAudioDevice();
  const uintptr_t part = d.FindStreamFile(name);
  if (part != 0) {
    *handle = part;
    return true;
  }
  const int64_t key = BankKeyOf(name);
  // The empty function only asks whether such a bank exists. The bank's own handle is returned, so
  // opening a bank uses no further table slot.
  if (key > 0 && d.WithBankByHandle(static_cast<uintptr_t>(key), [](SoundBank*) {})) {
    *handle = static_cast<uintptr_t>(key);
    return true;
  }
  const int fd = OpenPlain(name);
  if (fd < 0) return false;
  const uintptr_t h = d.AddFile(fd, false, 0, 0);
  if (h == 0) {
    ::close(fd);
    return false;
  }
  *handle = h;
  return true;
}

void SndAudioDevice::CbClose(uintptr_t handle) {
  SndAudioDevice& d = TheAudioDevice();
  // A bank's handle resets its entry; the bank's file stays open.
  if (d.WithBankByHandle(handle, [](SoundBank* b) { b->ResetEntry(); })) return;
  d.CloseStreamFile(handle);
}

// Banks handle their own seeking, plain files pass straight to lseek, and part files are shifted
// by their base. With base 1000 and size 500, seeking to 100 from the start moves to 1100 and
// returns 100; seeking to the end moves to 1500 and returns 500.
int64_t SndAudioDevice::CbSeek(uintptr_t handle, int64_t offset, int origin) {
  int64_t result = -1;
  if (TheAudioDevice().WithBankByHandle(handle, [&](SoundBank* b) { result = b->SeekServed(offset, origin); }))
    return result;
  FileEntry e;
  if (!TheAudioDevice().LookupFile(handle, &e)) return -1;
  if (!e.part) {
    const int whence = origin == snd::kSeekBegin ? SEEK_SET : origin == snd::kSeekCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(e.fd, offset, whence);
  }
  off_t pos;
  if (origin == snd::kSeekBegin) {
    pos = ::lseek(e.fd, e.base + offset, SEEK_SET);
  } else if (origin == snd::kSeekCurrent) {
    pos = ::lseek(e.fd, offset, SEEK_CUR);
  } else {
    if (offset != 0) return 0;
    pos = ::lseek(e.fd, e.base + e.size, SEEK_SET);
  }
  if (pos < 0) return -1;
  return pos - e.base;
}

int64_t SndAudioDevice::CbRead(uintptr_t handle, void* buffer, int64_t count) {
  if (!buffer || count <= 0) return 0;
  int64_t served = 0;
  if (TheAudioDevice().WithBankByHandle(handle, [&](SoundBank* b) { served = b->ReadServed(buffer, count); }))
    return served;
  FileEntry e;
  int64_t got = 0;
  if (TheAudioDevice().LookupFile(handle, &e)) {
    auto* out = static_cast<unsigned char*>(buffer);
    // A read may deliver fewer bytes than asked for, so it goes on until the count is reached, the
    // file ends or an error occurs.
    while (got < count) {
      const ssize_t n = ::read(e.fd, out + got, static_cast<size_t>(count - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
  }
  // The reader takes the returned count; the rest of its buffer reads as silence.
  if (got < count) std::memset(static_cast<unsigned char*>(buffer) + got, 0, static_cast<size_t>(count - got));
  return got;
}

// Every listed stream is told and has to recognise its own handle. This runs under lock_, so the
// notice must not add or remove streams or touch the file table.
void SndAudioDevice::OnStreamEnded(snd::Stream stream) {
  std::lock_guard<std::mutex> l(lock_);
  for (AudioStream* s : streams_) static_cast<SndAudioStream*>(s)->OnMilesStreamEnded(stream);
}

// Traces each bad name once, ignoring case. The list stops growing at 256 names; a new name after
// that is traced at every report.
void SndAudioDevice::ReportBadFile(const std::string& name, const char* reason) {
  for (const std::string& n : badFiles_)
    if (AsciiEqualNoCase(n.c_str(), name.c_str())) return;
  if (badFiles_.size() < 256) badFiles_.push_back(name);
  SW_TRACE(1, "Sound file \"%s\" not played: %s", name.c_str(), reason);
}

void SndAudioDevice::ResetForTest() {
  Shutdown();
  // Needed besides Shutdown, which does nothing on a device that is not started. It also comes
  // before the loop below: DeleteBank has by then cleared the banks' slots, so their descriptors
  // are not closed a second time.
  DeleteAllBanks();
  {
    std::lock_guard<std::mutex> l(lock_);
    streams_.clear();
    // The slots stay in the table with their generations, so handles from before the reset remain
    // invalid.
    for (FileEntry& e : files_) {
      if (e.fd >= 0) ::close(e.fd);
      e.fd = -1;
    }
  }
  voices_.clear();
  byName_.clear();
  folders_.clear();
  pool_.clear();
  masterVolume_ = 1.0f;
  quality_ = 1;
  std::fill(std::begin(listenerPos_), std::end(listenerPos_), 0.0f);
  std::fill(std::begin(listenerOrient_), std::end(listenerOrient_), 0.0f);
  std::fill(std::begin(listenerRight_), std::end(listenerRight_), 0.0f);
  std::fill(std::begin(listenerVel_), std::end(listenerVel_), 0.0f);
  rateScale_ = 1.0f;
  enabled_ = 1;
  effectOn_ = 0;
  effectValue_ = effectLevel_ = effectFixed_ = 0.0f;
  badFiles_.clear();
  snd::ResetForTest();
}
