// AudioDevice: the one process-wide sound object. It opens the sound layer's
// driver, lends a fixed pool of sample handles to voices, keeps the voices and
// streams it made, the sample search folders and the sound banks, and serves
// the layer's file reads (plain files and slices of files).
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/sound_bank.h"
#include "platform/audio/audio.h"

class AudioVoice;
class AudioStream;
class AudioDevice;

// What a voice or stream plays: a plain file {name, -1, -1, 0}, a slice of a
// file {name, offset, size, 1} (streams only) or a bank entry {"", index, bank id, 0}.
struct SoundSource {
  std::string name;
  int32_t first = -1;
  int32_t second = -1;
  uint8_t partFile = 0;

  bool IsEmpty() const { return name.empty() && first == -1; }
  void Clear() {
    name.clear();
    first = -1;
    second = -1;
    partFile = 0;
  }
};

// A slice of a file streams under a name of four backslashes, the handle and the
// offset ("%s%d,%d.mp3"), which is never a path on disk.
constexpr char kPseudoPrefix[] = "\\\\\\\\";
inline bool IsPseudoName(const char* name) { return std::strncmp(name, kPseudoPrefix, sizeof kPseudoPrefix - 1) == 0; }

struct SoundHandleSlot {
  AudioVoice* voice = nullptr;  // null when free
  int32_t priority = 0;
  float distance = 0.0f;
  uint8_t pending = 0;  // the next Update still has to apply and start the voice
  snd::Sample sample = snd::Sample::None;
};

// A sample file's bytes, shared by every voice that plays it.
struct SampleData {
  void* memory = nullptr;  // from snd::ReadWholeFile
  int32_t refs = 1;
};

// A sound played on a pool handle. The device reads the public fields.
class AudioVoice {
 public:
  virtual ~AudioVoice() = default;
  virtual int32_t Play(int32_t priority, const float* position, const float* velocity, float volume, float pitch,
                       bool startNow) = 0;
  virtual void End() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual int32_t Load() = 0;
  virtual void Release() = 0;
  // 2 not playing (also without a handle), else 1 looping, 0 once.
  virtual int32_t GetStatus() = 0;
  virtual int32_t SetFilter(int32_t index, float value) = 0;
  // Pushes the voice's levels and rate to its handle (the device's Update calls it).
  virtual void Apply() = 0;

  std::string name;
  int32_t entryIndex = -1;
  int32_t bankId = -1;
  int32_t loopMode = 0;  // 1 loops for ever
  int32_t flags = 0;
  // How the gain falls with distance; creators may set them after CreateVoice.
  float distanceScale = 0.01f;
  float distanceOffset = 0.975f;
  float distanceCurve = 0.5f;
  AudioDevice* device = nullptr;
  SoundHandleSlot* poolEntry = nullptr;
  SampleData* sampleData = nullptr;
  // Where the device lists it: its place in the list and its key (upper-cased
  // name). The name must not change while it is listed.
  size_t listedAt = 0;
  std::string listedName;
};

class AudioDevice {
 public:
  virtual ~AudioDevice();
  virtual int32_t Startup(void* window) = 0;
  virtual void Update() = 0;
  virtual void Shutdown() = 0;
  virtual void StopAll() = 0;
  virtual void PauseAll() = 0;
  virtual void PauseVoices() = 0;
  virtual void ResumeAll() = 0;
  virtual void SetListener(const float* position, const float* orientation) = 0;
  virtual void SetListenerWithVelocity(const float* position, const float* orientation, const float* velocity) = 0;
  virtual void GetListenerPosition(float* x, float* y, float* z) = 0;
  virtual void SetAudioEffect(int32_t on, float value, float level) = 0;
  virtual void SetMasterVolume(float volume) = 0;
  virtual float GetMasterVolume() = 0;
  virtual int32_t AllocSampleHandles(int32_t count) = 0;
  virtual void SetQuality(int32_t quality) = 0;
  virtual void Service(int32_t fast) = 0;
  virtual int32_t GetQuality() = 0;
  virtual void AddSearchFolder(const char* folder) = 0;
  virtual bool LoadBank(const char* const* location, int32_t bankId) = 0;
  virtual void UnloadBank(int32_t bankId) = 0;
  virtual void SetPlaybackRateScale(float) {}
  virtual void SetEnabled(int32_t value) { enabled_ = value; }
  virtual int32_t IsEnabled() { return enabled_; }
  virtual AudioVoice* CreateVoice(const SoundSource* source, int32_t loopMode, int32_t flags) = 0;
  virtual AudioStream* CreateStream() = 0;

 protected:
  int32_t enabled_ = 1;
};

// The process-wide device, built on the first call.
AudioDevice* GetAudioDevice();

// The device over the sound layer. Its non-virtual operations serve voices,
// streams and the file callbacks.
class SndAudioDevice : public AudioDevice {
 public:
  SndAudioDevice();
  ~SndAudioDevice() override;

  int32_t Startup(void* window) override;
  void Update() override;
  void Shutdown() override;
  void StopAll() override;
  void PauseAll() override;
  void PauseVoices() override;
  void ResumeAll() override;
  void SetListener(const float* position, const float* orientation) override;
  void SetListenerWithVelocity(const float* position, const float* orientation, const float* velocity) override;
  void GetListenerPosition(float* x, float* y, float* z) override;
  void SetAudioEffect(int32_t on, float value, float level) override;
  void SetMasterVolume(float volume) override;
  float GetMasterVolume() override { return masterVolume_; }
  int32_t AllocSampleHandles(int32_t count) override;
  void SetQuality(int32_t quality) override { quality_ = quality; }
  void Service(int32_t fast) override;
  int32_t GetQuality() override { return quality_; }
  void AddSearchFolder(const char* folder) override;
  bool LoadBank(const char* const* location, int32_t bankId) override;
  void UnloadBank(int32_t bankId) override;
  void SetPlaybackRateScale(float factor) override;
  AudioVoice* CreateVoice(const SoundSource* source, int32_t loopMode, int32_t flags) override;
  AudioStream* CreateStream() override;

  SoundHandleSlot* ChooseSampleHandle(int32_t priority, float distance, bool reclaimFinished);
  SampleData* FindSound(const char* name, int32_t entryIndex, int32_t bankId);
  // Drops one reference; the last frees the bytes.
  static void ReleaseSampleData(SampleData* data);
  void AddVoice(AudioVoice* voice);
  void RemoveVoice(AudioVoice* voice);
  void RemoveStream(AudioStream* stream);
  // Banks are listed and changed on the game thread; the callbacks reach them
  // by key under the bank lock.
  SoundBank* FindBank(int32_t bankId);
  // By path (any case) when `key` is -1, else by the bank's handle.
  SoundBank* FindBankByKey(const char* path, intptr_t key);
  bool ReadBankIndex(SoundBank* bank);
  // The entry operations under the bank lock: 0 success, 1 failure (no bank too).
  int32_t LoadBankEntry(int32_t bankId, int32_t index);
  void ResetBankEntry(int32_t bankId);
  // "\\\\<key>": the name under which the layer opens the bank's current entry.
  static std::string BankPseudoName(const SoundBank* bank);
  size_t BankCount() const { return banks_.size(); }
  void GetAudioEffect(int32_t* on, float* value, float* level) const;
  float GetAudioEffectFixed() const;

  // The file side. A handle is a small number from the device's table.
  // The part-file handle of the stream whose head source is `name` (any case), or 0.
  uintptr_t FindStreamFile(const char* name);
  bool IsStreamFile(uintptr_t handle);
  // Closes a handle of the table once; later calls with it do nothing.
  void CloseStreamFile(uintptr_t handle);
  bool GetStreamFileRange(uintptr_t handle, int64_t* offset, int64_t* size);
  // A part-file opened for a stream; 0 when the path cannot be opened or moved to the offset.
  uintptr_t OpenPartFile(const char* path, int64_t offset, int64_t size);
  void OnStreamEnded(snd::Stream stream);

  bool IsStarted() const { return started_; }
  snd::Driver DigitalDriver() const { return driver_; }
  int32_t HandleCount() const { return static_cast<int32_t>(pool_.size()); }
  SoundHandleSlot* HandleAt(int32_t i) { return &pool_[static_cast<size_t>(i)]; }
  size_t StreamCount();
  size_t SearchFolderCount() const { return folders_.size(); }
  float PlaybackRateScale() const { return rateScale_; }
  void GetListenerVelocity(float* v) const;
  void GetListenerRight(float* v) const;
  int32_t OpenFileCount();

  // The file callbacks (static: the layer calls them on its service thread).
  static bool CbOpen(const char* name, uintptr_t* handle);
  static void CbClose(uintptr_t handle);
  static int64_t CbSeek(uintptr_t handle, int64_t offset, int origin);
  static int64_t CbRead(uintptr_t handle, void* buffer, int64_t count);

  // The stream side, under the device lock.
  std::mutex& Lock() { return lock_; }
  void AddStream(AudioStream* stream);

  // Back to the constructed state, the driver closed.
  void ResetForTest();
  // Logs a bad sound file once per run (level 1).
  void ReportBadFile(const std::string& name, const char* reason);

 private:
  struct FileEntry {
    int fd = -1;
    uint32_t generation = 0;
    bool part = false;
    bool bank = false;  // the bank with this handle as key owns fd
    int64_t base = 0;
    int64_t size = 0;
  };
  uintptr_t AddFile(int fd, bool part, int64_t base, int64_t size, bool bank = false);
  // Runs `fn` on the bank whose key is `handle`, under the bank lock; false when none.
  template <typename Fn>
  bool WithBankByHandle(uintptr_t handle, Fn fn);
  void DeleteBank(SoundBank* bank);  // unlisted already
  void DeleteAllBanks();
  bool LookupFile(uintptr_t handle, FileEntry* out);
  bool IsListed(const AudioVoice* voice) const {
    return voice->listedAt < voices_.size() && voices_[voice->listedAt] == voice;
  }
  void UnlistName(AudioVoice* voice);

  std::vector<AudioVoice*> voices_;  // unordered: a removal moves the last into its place
  // The voices by upper-cased name, each list in the order they were added:
  // a look-up shares the data of the first that holds some, as a walk of
  // voices_ would, without walking a full field's voices for every load.
  std::unordered_map<std::string, std::vector<AudioVoice*>> byName_;
  std::vector<AudioStream*> streams_;  // under lock_
  std::vector<std::string> folders_;
  std::vector<SoundHandleSlot> pool_;
  float masterVolume_ = 1.0f;
  int32_t quality_ = 1;
  float listenerPos_[3] = {};
  float listenerOrient_[3] = {};
  float listenerRight_[3] = {};
  float listenerVel_[3] = {};
  bool started_ = false;
  float rateScale_ = 1.0f;
  snd::Driver driver_ = snd::Driver::None;
  int32_t effectOn_ = 0;
  float effectValue_ = 0.0f;
  float effectLevel_ = 0.0f;
  float effectFixed_ = 0.0f;

  std::mutex lock_;                 // streams_, the streams' shared fields, files_
  std::vector<FileEntry> files_;    // under lock_
  std::vector<std::string> badFiles_;  // game thread
  // Listed and unlisted on the game thread; an entry's state is changed and
  // served under bankLock_ (the service thread reads entries by key).
  std::vector<SoundBank*> banks_;
  std::mutex bankLock_;
};

SndAudioDevice& TheAudioDevice();
