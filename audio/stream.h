// AudioStream: a long sound played from disk, with a queue of up to three
// sources; when the head ends the next moves up at the next Service.
#pragma once
#include <cstdint>
#include <string>

#include "audio/device.h"

class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual void Open(const SoundSource* sources, int32_t count, bool append) = 0;
  virtual bool IsPlaying() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Service() = 0;
  virtual const char* GetFileName() { return nullptr; }
  virtual void SetVolume(float volume) { volume_ = volume; }

  float GetVolume() const { return volume_; }

 protected:
  float volume_ = 1.0f;
};

// How long a plain file found missing is taken as still missing.
constexpr int64_t kMissingRetry_us = 1000000;

enum StreamState : int32_t { kStreamIdle = 0, kStreamEnded = 1, kStreamPlaying = 2 };

class SndAudioStream : public AudioStream {
 public:
  explicit SndAudioStream(SndAudioDevice* device);
  ~SndAudioStream() override;

  void Open(const SoundSource* sources, int32_t count, bool append) override;
  bool IsPlaying() override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  void Service() override;
  const char* GetFileName() override;
  void SetVolume(float volume) override;

  // Under the device lock (the callbacks and the end notice run on the layer's thread).
  void OnMilesStreamEnded(snd::Stream stream);
  bool HeadIsPartFile(const char* name, uintptr_t* handle) const;
  void CloseSizedFile();
  // Resets the entry of the bank this stream loaded one from, if any.
  void ResetBankEntry();

  int32_t GetState();
  SoundSource Slot(int32_t i);
  snd::Stream MilesStream();

 private:
  void OpenMilesStream();
  void CloseMilesStream();
  void EmptyQueue();  // under the lock
  // `name` was found missing less than kMissingRetry_us before `now_us`.
  bool KnownMissing(const std::string& name, int64_t now_us) const;

  SndAudioDevice* device_;
  // Shared with the layer's thread: under the device lock.
  snd::Stream stream_ = snd::Stream::None;
  SoundSource queue_[3];
  int32_t state_ = kStreamIdle;
  uintptr_t partFile_ = 0;
  int32_t bankId_ = -1;  // the bank whose entry the head plays
  std::string realPath_;
  std::string fileName_;  // what GetFileName last returned (game thread)
  // A plain file found missing, and when (game thread): callers that reopen a
  // stream on every step look for it on disk at most once per kMissingRetry_us.
  std::string missing_;
  int64_t missingAt_us_ = 0;
};
