/*
 * Plays a queue of up to three sources through the sound layer, one layer stream at a time. Open
 * fills the queue and OpenMilesStream turns the head, which is a plain file, a slice of a file or
 * a bank entry, into a name the layer can open. The layer's end notice only marks the state as
 * ended; Service, called from the game side, then closes the stream and moves the queue up. Fields
 * shared with the layer's thread are touched under the device lock, which is released before calls
 * that open, start or close a stream.
 */
#include "audio/stream.h"

#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "platform/clock.h"

namespace {
void MilesStreamEnded(snd::Stream stream, void* user) {
  static_cast<SndAudioDevice*>(user)->OnStreamEnded(stream);
}
}  // namespace

SndAudioStream::SndAudioStream(SndAudioDevice* device) : device_(device) {}

SndAudioStream::~SndAudioStream() {
  // Closes the layer's stream and what it reads from while the device still lists this object, so
  // the device has to outlive it.
  Stop();
  device_->RemoveStream(this);
}

void SndAudioStream::EmptyQueue() {
  for (SoundSource& s : queue_) s.Clear();
}

int32_t SndAudioStream::GetState() {
  // The lock is a plain mutex, not a recursive one, so this getter, Slot, MilesStream and
  // IsPlaying must not be called by code already holding it.
  std::lock_guard<std::mutex> l(device_->Lock());
  return state_;
}

SoundSource SndAudioStream::Slot(int32_t i) {
  std::lock_guard<std::mutex> l(device_->Lock());
  return queue_[i];
}

snd::Stream SndAudioStream::MilesStream() {
  std::lock_guard<std::mutex> l(device_->Lock());
  return stream_;
}

bool SndAudioStream::IsPlaying() { return GetState() != kStreamIdle; }

// With a miss at 5000000 us the name counts as missing up to 5999999 and is tried again at
// 6000000. A time earlier than the miss does not count, so a clock that stepped back cannot
// prolong it.
bool SndAudioStream::KnownMissing(const std::string& name, int64_t now_us) const {
  return !name.empty() && !missing_.empty() && AsciiEqualNoCase(missing_.c_str(), name.c_str()) &&
         now_us >= missingAt_us_ && now_us - missingAt_us_ < kMissingRetry_us;
}

void SndAudioStream::Open(const SoundSource* sources, int32_t count, bool append) {
  if (!sources || count < 1 || count > 3) return;
  // An idle stream reopened on a file still taken as missing would end idle and
  // empty again: nothing to close, empty or look for.
  if (!append && !sources[0].partFile && KnownMissing(sources[0].name, plat::NowMicros())) {
    std::lock_guard<std::mutex> l(device_->Lock());
    bool empty = true;
    for (const SoundSource& q : queue_) empty = empty && q.IsEmpty();
    if (empty && state_ == kStreamIdle && stream_ == snd::Stream::None && partFile_ == 0) return;
  }
  // Appending fills empty slots from the front and drops what does not fit: with one source queued
  // and three given, two are placed. A stream that ended but was not serviced still counts as
  // playing, so the new source waits for Service.
  if (append) {
    int32_t placed = 0;
    {
      std::lock_guard<std::mutex> l(device_->Lock());
      for (SoundSource& slot : queue_) {
        if (placed == count) break;
        if (slot.IsEmpty()) slot = sources[placed++];
      }
    }
    if (placed > 0 && !IsPlaying()) OpenMilesStream();
    return;
  }
  CloseMilesStream();
  {
    std::lock_guard<std::mutex> l(device_->Lock());
    // Emptying first matters when fewer than three sources are given: the old second and third
    // would otherwise play after the new head.
    EmptyQueue();
    for (int32_t i = 0; i < count; ++i) queue_[i] = sources[i];
  }
  OpenMilesStream();
}

void SndAudioStream::OpenMilesStream() {
  const SoundSource head = Slot(0);
  std::string name;
  if (head.partFile) {
    if (!head.name.empty() && head.second > 0) {
      // Any earlier slice is closed before partFile_ is overwritten, or its handle would be lost.
      CloseSizedFile();
      const uintptr_t h = device_->OpenPartFile(head.name.c_str(), head.first, head.second);
      if (h != 0) {
        char pseudo[32];
        std::snprintf(pseudo, sizeof pseudo, "%s%d,%d.mp3", kPseudoPrefix, static_cast<int>(h), head.second);
        std::lock_guard<std::mutex> l(device_->Lock());
        partFile_ = h;
        realPath_ = head.name;
        // The open callback finds the slice by this name: it must be in place first.
        queue_[0].name = pseudo;
        name = pseudo;
      }
    }
  } else if (!head.name.empty()) {
    name = head.name;
  } else if (head.first >= 0) {
    const SoundBank* bank = device_->FindBank(head.second);
    if (bank && device_->LoadBankEntry(head.second, head.first) == 0) {
      std::lock_guard<std::mutex> l(device_->Lock());
      // Remembered so that ResetBankEntry knows which bank to reset once this head is done.
      bankId_ = head.second;
      name = SndAudioDevice::BankPseudoName(bank);
    }
  }

  const int64_t now_us = plat::NowMicros();
  const bool knownMissing = !head.partFile && KnownMissing(name, now_us);
  snd::Stream s = snd::Stream::None;
  if (!name.empty() && !knownMissing) s = snd::OpenStream(device_->DigitalDriver(), name.c_str());
  if (s == snd::Stream::None) {
    if (!name.empty() && !knownMissing) {
      // Missing files stay silent; a file that is there but refused is reported once.
      const std::string shown = head.partFile ? head.name : name;
      uintptr_t h = 0;
      // Tells a refused file from a missing one: a slice has an open handle, anything else is
      // probed by opening it once more. The probe's handle is closed below.
      if (head.partFile ? partFile_ != 0 : SndAudioDevice::CbOpen(name.c_str(), &h)) {
        device_->ReportBadFile(shown, "the data is not a playable sound");
      }
      // A refused file is taken as missing too: a caller that reopens every step
      // would otherwise read and probe it every step.
      if (!head.partFile) {
        missing_ = name;
        missingAt_us_ = now_us;
      }
      if (h != 0) SndAudioDevice::CbClose(h);
    }
    CloseSizedFile();
    ResetBankEntry();  // a loaded entry the layer refused is no longer current
    std::lock_guard<std::mutex> l(device_->Lock());
    state_ = kStreamIdle;
    // Sources queued behind a head that failed to open are dropped with it.
    EmptyQueue();
    return;
  }
  snd::SetStreamEndCallback(s, MilesStreamEnded, device_);
  snd::SetStreamLevels(s, volume_, volume_);
  {
    std::lock_guard<std::mutex> l(device_->Lock());
    stream_ = s;
    state_ = kStreamPlaying;  // before the start, so an early end is not overwritten
  }
  snd::StartStream(s);
}

void SndAudioStream::CloseSizedFile() {
  uintptr_t h;
  {
    std::lock_guard<std::mutex> l(device_->Lock());
    // Taking the handle and zeroing it under one lock means that only one side gets to close it.
    h = partFile_;
    partFile_ = 0;
  }
  device_->CloseStreamFile(h);  // does nothing when the close callback got there first
}

void SndAudioStream::CloseMilesStream() {
  snd::Stream s;
  {
    std::lock_guard<std::mutex> l(device_->Lock());
    s = stream_;
    // Cleared before the close, so an end notice arriving late no longer matches stream_ and
    // cannot change the state. The state and queue are left for the caller to set.
    stream_ = snd::Stream::None;
  }
  // Never under the device lock: the layer waits for a read callback that may want it.
  if (s != snd::Stream::None) snd::CloseStream(s);
  // The slice and bank entry go after the stream, which may read from them until it is closed.
  CloseSizedFile();
  ResetBankEntry();
}

void SndAudioStream::ResetBankEntry() {
  int32_t bankId;
  {
    std::lock_guard<std::mutex> l(device_->Lock());
    bankId = bankId_;
    bankId_ = -1;
  }
  if (bankId != -1) device_->ResetBankEntry(bankId);
}

void SndAudioStream::Stop() {
  CloseMilesStream();
  std::lock_guard<std::mutex> l(device_->Lock());
  EmptyQueue();
  state_ = kStreamIdle;
}

void SndAudioStream::Pause() {
  const snd::Stream s = MilesStream();
  if (s != snd::Stream::None) snd::PauseStream(s, true);
}

void SndAudioStream::Resume() {
  const snd::Stream s = MilesStream();
  if (s != snd::Stream::None) snd::PauseStream(s, false);
}

void SndAudioStream::Service() {
  snd::Stream s;
  std::string shown;
  {
    std::lock_guard<std::mutex> l(device_->Lock());
    if (state_ != kStreamEnded) return;
    s = stream_;
    // realPath_ keeps the path of the last slice, so it applies only while the head carries a
    // pseudo name.
    shown = !realPath_.empty() && IsPseudoName(queue_[0].name.c_str()) ? realPath_ : queue_[0].name;
  }
  // The fault has to be read before CloseMilesStream gives up the handle.
  const snd::StreamFault fault = snd::GetStreamFault(s);
  if (fault != snd::StreamFault::None) device_->ReportBadFile(shown, snd::StreamFaultText(fault));
  CloseMilesStream();
  bool next;
  {
    std::lock_guard<std::mutex> l(device_->Lock());
    next = !queue_[1].IsEmpty();
    if (!next) {
      queue_[0].Clear();
      state_ = kStreamIdle;
    } else {
      // A queue of A, B, C becomes B, C, empty. The state stays ended until OpenMilesStream sets
      // it to playing or idle.
      queue_[0] = queue_[1];
      queue_[1] = queue_[2];
      queue_[2].Clear();
    }
  }
  if (next) OpenMilesStream();
}

const char* SndAudioStream::GetFileName() {
  std::lock_guard<std::mutex> l(device_->Lock());
  // A bank entry without a name also gives null, since its pseudo name is never stored in the
  // queue. The returned text holds until a later call changes fileName_.
  if (queue_[0].name.empty()) return nullptr;
  if (IsPseudoName(queue_[0].name.c_str()) && !realPath_.empty())
    fileName_ = realPath_;
  else
    fileName_ = queue_[0].name;
  return fileName_.c_str();
}

void SndAudioStream::SetVolume(float volume) {
  // Kept even when idle, because OpenMilesStream applies it to the next stream. Zero on a playing
  // stream stops it and empties the queue, so raising the volume later does not resume it.
  volume_ = volume;
  if (!IsPlaying()) return;
  const snd::Stream s = MilesStream();
  if (s == snd::Stream::None) return;
  if (volume == 0.0f)
    Stop();
  else
    snd::SetStreamLevels(s, volume, volume);
}

void SndAudioStream::OnMilesStreamEnded(snd::Stream stream) {
  // A notice for a stream already closed or replaced is ignored. Only the state changes here; the
  // closing is left to Service.
  if (stream != snd::Stream::None && stream == stream_) state_ = kStreamEnded;
}

bool SndAudioStream::HeadIsPartFile(const char* name, uintptr_t* handle) const {
  // The handle is written only when the result is true.
  if (partFile_ == 0 || !name || !AsciiEqualNoCase(queue_[0].name.c_str(), name)) return false;
  *handle = partFile_;
  return true;
}
