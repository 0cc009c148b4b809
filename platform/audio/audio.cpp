/*
 * Mixes samples and decoded streams into 16-bit stereo blocks for up to four drivers, whose output
 * goes to a WAV file or nowhere. Callers hold handles; one mutex guards the shared layer, and a
 * worker per driver runs ServicePass, which asks how many frames are owed and mixes them block by
 * block. Decoding, end notices and file callbacks run with the mutex released, so busy_stream
 * marks the stream then in use and closing waits for it. A driver paced directly has no running
 * worker: the caller mixes through RenderFrames. With nothing audible, a clock-paced null output
 * just counts frames.
 */
#include "platform/audio/audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/audio/decoder.h"
#include "platform/fs.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace snd {
namespace {

// Handles: bits 0-1 driver slot, 2-11 item slot, 12-31 generation (never 0).
constexpr int kMaxDrivers = 4;
// Stream and sample slots share the ten slot bits of a handle, so neither limit may grow past
// 1024. The two driver bits likewise index the driver array without a range check, which holds
// because it has exactly four entries.
constexpr int kMaxStreams = 64;
constexpr int kMaxSamples = 256;
constexpr uint32_t kGenMask = 0xFFFFF;
constexpr int64_t kIdleWait_us = 2000;
// The share of the catch-up window a resting thread sleeps: it wakes well before
// frames owed would be dropped, so the count of frames consumed stays exact.
constexpr int64_t kRestWindowDivisor = 2;
// Reads or decode calls per stream for one block; what is still missing plays as silence.
constexpr int kMaxStepsPerBlock = 64;
constexpr int kLevelOne = 32768;  // Q15

// Driver 1, slot 5, generation 1 gives 1 | 20 | 4096 = 4117. Since the generation is at least 1, a
// valid handle is never 0, which leaves 0 free to mean none. A driver's own handle uses slot 0.
uint32_t MakeHandle(int driver, int slot, uint32_t gen) {
  return static_cast<uint32_t>(driver) | (static_cast<uint32_t>(slot) << 2) | (gen << 12);
}
// Bumping the generation when a slot is given up turns old handles to it stale. It wraps within 20
// bits and skips 0: after 0xFFFFF comes 1.
uint32_t NextGen(uint32_t gen) {
  gen = (gen + 1) & kGenMask;
  return gen ? gen : 1;
}
// Full level is 32768, one more than an int16_t holds, so levels are kept as int. Rounding is to
// nearest: 0.25 gives 8192, and anything above 1 is cut to full level, so a source is never
// amplified.
int LevelQ15(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return kLevelOne;
  return static_cast<int>(v * kLevelOne + 0.5f);
}

// Where a source is read: linear interpolation between whole frames.
struct Cursor {
  uint64_t pos = 0;   // 32.32 frames into the source
  uint64_t step = 0;  // source frames per output frame, 32.32
};

// A 22050 Hz source on a 44100 Hz driver gets 0x80000000, half a source frame per output frame.
// The result is 0 for a rate that is not positive, and MixSample then leaves the sample alone.
uint64_t StepFor(int src_hz, int dst_hz) {
  if (src_hz <= 0 || dst_hz <= 0) return 0;
  return (static_cast<uint64_t>(src_hz) << 32) / static_cast<uint64_t>(dst_hz);
}

// One sample voice. The data pointer refers to the caller's memory, which is neither copied nor
// freed here, so that memory must outlive its use by the slot. A loop_count of 0 repeats without
// end; loops_played counts finished passes only when the count is limited.
struct SampleSlot {
  uint32_t gen = 1;
  bool used = false;
  const uint8_t* data = nullptr;
  WaveFormat format;
  int64_t frames = 0;
  SampleStatus status = SampleStatus::Done;
  int loop_count = 1;
  int loops_played = 0;
  int rate_hz = 0;
  int left = kLevelOne, right = kLevelOne;
  Cursor cursor;

  // Leaves gen and used untouched, so InitSample can reset a voice while the caller's handle stays
  // valid. Releasing the slot is a separate step.
  void Init() {
    data = nullptr;
    format = WaveFormat{};
    frames = 0;
    status = SampleStatus::Done;
    loop_count = 1;
    loops_played = 0;
    rate_hz = 0;
    left = right = kLevelOne;
    cursor = Cursor{};
  }
};

// One stream from OpenStream to CloseStream. While busy_stream names this slot, the service thread
// may be inside the decoder and growing the ring without the lock, so no other thread may touch
// either until busy_stream moves on.
struct StreamSlot {
  uint32_t gen = 1;
  bool used = false;
  bool closing = false;
  bool started = false;
  bool paused = false;
  bool source_done = false;  // the decoder will give no more frames
  bool ended = false;        // every frame was mixed
  bool notified = false;
  int left = kLevelOne, right = kLevelOne;
  StreamEndCallback on_end = nullptr;
  void* user = nullptr;
  FileCallbacks files;
  uintptr_t file = 0;
  std::unique_ptr<StreamDecoder> decoder;
  StreamFault fault = StreamFault::None;
  // Owned by the service thread once the stream is published.
  std::vector<int16_t> ring;  // stereo frames; ring_head frames already passed
  // Counted in stereo frames, not int16_t elements, so it is doubled wherever it indexes the ring.
  // The cursor is relative to this frame, not to the start of the stream.
  size_t ring_head = 0;
  int64_t frames_played = 0;
  Cursor cursor;
};

// One output with its clock, voices and mix buffers. paced_frames decides what is still owed and
// includes dropped frames, while mixed is what callers see and leaves the dropped ones out. The
// slot stays in place for the life of the process, so a pointer to it remains valid after the lock
// is released.
struct DriverSlot {
  uint32_t gen = 1;
  bool used = false;
  int rate_hz = 0;
  Pacing pacing = Pacing::Clock;
  bool wav = false;
  WaveWriter writer;
  plat::Worker worker;
  int64_t start_us = 0;
  int64_t last_now_us = 0;
  int64_t paced_frames = 0;  // mixed plus dropped
  int64_t granted = 0;
  std::atomic<int64_t> mixed{0};
  std::atomic<int64_t> passes{0};
  int busy_stream = -1;  // the stream the service thread works on without the lock
  bool resting = false;  // nothing audible on a null clock-paced output: only counting
  int closers = 0;       // CloseStream calls waiting for busy_stream to move on
  std::thread::id service_thread;
  bool in_pass = false;  // a direct render is running
  SampleSlot samples[kMaxSamples];
  StreamSlot streams[kMaxStreams];
  std::vector<int32_t> acc;
  std::vector<int16_t> out;
};

// Plain POSIX files when no callbacks were installed.
bool PlainOpen(const char* name, uintptr_t* handle) {
  const int fd = plat::OpenForReading(name);
  if (fd < 0) return false;
  *handle = static_cast<uintptr_t>(fd);
  return true;
}
void PlainClose(uintptr_t handle) { ::close(static_cast<int>(handle)); }
int64_t PlainSeek(uintptr_t handle, int64_t offset, int origin) {
  const int whence = origin == kSeekCurrent ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : SEEK_SET;
  return ::lseek(static_cast<int>(handle), offset, whence);
}
// Keeps reading until the full count, end of file or an error, since one read may return less than
// asked. An interrupted read is repeated. On an error the bytes gathered so far are returned, so
// callers detect failure by comparing the result with the count.
int64_t PlainRead(uintptr_t handle, void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(static_cast<int>(handle), p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}
FileCallbacks PlainFiles() {
  FileCallbacks f;
  f.open = PlainOpen;
  f.close = PlainClose;
  f.seek = PlainSeek;
  f.read = PlainRead;
  return f;
}

// State shared by all drivers, guarded by mu. The condition variable serves several kinds of
// waiter at once: closers waiting for busy_stream and callers waiting for frames. That is why
// wakeups use notify_all and each waiter checks its own condition.
struct Layer {
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  int preferences[64] = {};
  FileCallbacks files = PlainFiles();
  OutputChoice output;
  int fail_driver_opens = 0;
  int fail_sample_allocs = 0;
  std::unordered_map<const void*, int64_t> whole_files;
  DriverSlot drivers[kMaxDrivers];
};

// Constructed on first use, so no global's constructor reads another.
Layer& L() {
  // The layer is deliberately left allocated, so a service thread or a late call during process
  // exit does not meet a destroyed mutex.
  static Layer* layer = new Layer;
  return *layer;
}

// The caller must hold the lock, as for the other two lookups, and the pointer proves the handle
// current only while it is held. A handle of 0 fails here without its own test because no slot has
// generation 0.
DriverSlot* FindDriver(uint32_t h, int* index = nullptr) {
  const int d = static_cast<int>(h & 3);
  DriverSlot& ds = L().drivers[d];
  if (!ds.used || ds.gen != (h >> 12)) return nullptr;
  if (index) *index = d;
  return &ds;
}

SampleSlot* FindSample(Sample s) {
  const uint32_t h = static_cast<uint32_t>(s);
  if (!h) return nullptr;
  DriverSlot& ds = L().drivers[h & 3];
  const uint32_t i = (h >> 2) & 1023;
  if (!ds.used || i >= kMaxSamples) return nullptr;
  SampleSlot& ss = ds.samples[i];
  if (!ss.used || ss.gen != (h >> 12)) return nullptr;
  return &ss;
}

// A stream being closed is already hidden here, so a second CloseStream, or any setter, finds
// nothing while the first close is still waiting.
StreamSlot* FindStream(Stream s, DriverSlot** driver = nullptr, int* index = nullptr) {
  const uint32_t h = static_cast<uint32_t>(s);
  if (!h) return nullptr;
  DriverSlot& ds = L().drivers[h & 3];
  const uint32_t i = (h >> 2) & 1023;
  if (!ds.used || i >= kMaxStreams) return nullptr;
  StreamSlot& st = ds.streams[i];
  if (!st.used || st.closing || st.gen != (h >> 12)) return nullptr;
  if (driver) *driver = &ds;
  if (index) *index = static_cast<int>(i);
  return &st;
}

// ---- mixing (under the lock) -----------------------------------------------

// Rounded to nearest: a plain shift floors, and every mixed source would add half a
// step of DC.
inline void Accumulate(int32_t* acc, int l, int r, int left, int right) {
  // The product of a 16-bit sample and a full level is at most 2^30, so it fits an int even with
  // the rounding term. The sum has room too: all 320 voices of a driver at full scale reach about
  // 10.5 million.
  acc[0] += (l * left + (1 << 14)) >> 15;
  acc[1] += (r * right + (1 << 14)) >> 15;
}

// The fraction is in units of 1/2^32. The difference of two 16-bit values needs 17 bits, so the
// product must be formed in 64 bits: from 100 to 200 at 0x80000000 the result is 150.
inline int Lerp(int a, int b, uint32_t frac) {
  return a + static_cast<int>((static_cast<int64_t>(b - a) * frac) >> 32);
}

// Brings every format to signed 16-bit stereo. Eight-bit data is unsigned with silence at 128, so
// 0 becomes -32768 and 255 becomes 32512. Sixteen-bit data is assembled byte by byte as
// little-endian, which also avoids any alignment demand on the caller's memory. Mono feeds both
// sides.
inline void SampleFrame(const SampleSlot& s, int64_t i, int& l, int& r) {
  const uint8_t* f = s.data + i * s.format.frame_bytes;
  if (s.format.bits == 8) {
    l = (f[0] - 128) * 256;
    r = s.format.channels == 2 ? (f[1] - 128) * 256 : l;
  } else {
    l = static_cast<int16_t>(f[0] | (f[1] << 8));
    r = s.format.channels == 2 ? static_cast<int16_t>(f[2] | (f[3] << 8)) : l;
  }
}

void MixSample(SampleSlot& s, int driver_rate, int32_t* acc, int frames) {
  if (s.status != SampleStatus::Playing || !s.data || s.frames <= 0) return;
  const uint64_t step = StepFor(s.rate_hz, driver_rate);
  if (step == 0) return;
  for (int n = 0; n < frames; ++n) {
    int64_t i = static_cast<int64_t>(s.cursor.pos >> 32);
    if (i >= s.frames) {
      // The end is noticed when the next frame is wanted, not when the last is mixed. With
      // loop_count 2 the first wrap sets loops_played to 1 and goes on, the second reaches 2 and
      // finishes. With 0 the test stops early and nothing is counted.
      if (s.loop_count != 0 && ++s.loops_played >= s.loop_count) {
        s.status = SampleStatus::Done;
        // Parks the cursor exactly at the end, so the reported position is the full length and
        // ResumeSample knows to begin again from the start.
        s.cursor.pos = static_cast<uint64_t>(s.frames) << 32;
        return;
      }
      // Subtracting the length rather than zeroing the cursor keeps the fraction past the end, so
      // loops join without a timing jump. For a 3-frame sample at frame 10, this leaves 7, and the
      // remainder step below brings it to 1.
      s.cursor.pos -= static_cast<uint64_t>(s.frames) << 32;
      i = static_cast<int64_t>(s.cursor.pos >> 32);
      if (i >= s.frames) {  // a step longer than the whole sample
        s.cursor.pos %= static_cast<uint64_t>(s.frames) << 32;
        i = static_cast<int64_t>(s.cursor.pos >> 32);
      }
    }
    int al, ar, bl, br;
    SampleFrame(s, i, al, ar);
    // Interpolation needs the following frame. At the last frame that is the first one if another
    // pass follows, which avoids a click at the loop point; on the final pass the last frame is
    // simply held.
    if (i + 1 < s.frames) {
      SampleFrame(s, i + 1, bl, br);
    } else if (s.loop_count == 0 || s.loops_played + 1 < s.loop_count) {  // wraps to the start
      SampleFrame(s, 0, bl, br);
    } else {
      bl = al;
      br = ar;
    }
    const uint32_t frac = static_cast<uint32_t>(s.cursor.pos);
    Accumulate(acc + 2 * n, Lerp(al, bl, frac), Lerp(ar, br, frac), s.left, s.right);
    s.cursor.pos += step;
  }
}

// Frames of the ring still ahead of the cursor.
int64_t RingFrames(const StreamSlot& st) { return static_cast<int64_t>(st.ring.size() / 2 - st.ring_head); }

// Frames the stream needs decoded to mix `frames` output frames.
int64_t FramesNeeded(const StreamSlot& st, int driver_rate, int frames) {
  // The 2 added covers the rounding down and the neighbour used for interpolation. For 256 output
  // frames at half speed from position 0, the cursor ends at 128 and 130 frames are asked for; the
  // last output frame, at 127.5, reads frames 127 and 128.
  const uint64_t step = StepFor(st.decoder->rate_hz(), driver_rate);
  return static_cast<int64_t>((st.cursor.pos + step * static_cast<uint64_t>(frames)) >> 32) + 2;
}

void MixStream(StreamSlot& st, int driver_rate, int32_t* acc, int frames) {
  if (!st.started || st.paused || st.ended) return;
  const uint64_t step = StepFor(st.decoder->rate_hz(), driver_rate);
  // This pointer stays good for the whole loop because the lock is held and only a decode step can
  // make the ring reallocate.
  const int16_t* ring = st.ring.data() + 2 * st.ring_head;
  const int64_t have = RingFrames(st);
  for (int n = 0; n < frames; ++n) {
    const int64_t i = static_cast<int64_t>(st.cursor.pos >> 32);
    // The cursor stops here too, so audio that was decoded late is delayed rather than skipped.
    if (i >= have) break;  // not decoded in time: the rest of this block is silent
    const int16_t* a = ring + 2 * i;
    const uint32_t frac = static_cast<uint32_t>(st.cursor.pos);
    int l = a[0], r = a[1];
    if (frac && i + 1 < have) {
      l = Lerp(a[0], a[2], frac);
      r = Lerp(a[1], a[3], frac);
    }
    Accumulate(acc + 2 * n, l, r, st.left, st.right);
    st.cursor.pos += step;
  }
  // Drop what lies behind the cursor, compacting now and then.
  const int64_t passed = std::min<int64_t>(static_cast<int64_t>(st.cursor.pos >> 32), have);
  st.ring_head += static_cast<size_t>(passed);
  // Counts source frames at the stream's own rate, not output frames.
  st.frames_played += passed;
  st.cursor.pos -= static_cast<uint64_t>(passed) << 32;
  // Erasing moves the remaining frames to the front, so it waits until more than 16384 frames are
  // behind the cursor and they make up over half the ring. Each compaction then moves fewer frames
  // than it discards.
  if (st.ring_head > 16384 && st.ring_head * 2 > st.ring.size() / 2) {
    st.ring.erase(st.ring.begin(), st.ring.begin() + static_cast<std::ptrdiff_t>(2 * st.ring_head));
    st.ring_head = 0;
  }
  // Both conditions are needed: an empty ring alone may just mean that decoding is behind, and a
  // finished decoder may still have frames waiting to be mixed.
  if (st.source_done && RingFrames(st) == 0) st.ended = true;
}

// One block: decode what the streams need (without the lock, one call at a
// time), mix, hand the block to the output, then give the end notices.
void MixBlock(DriverSlot& ds, int driver_index, std::unique_lock<std::mutex>& lock, int frames) {
  Layer& layer = L();
  for (int i = 0; i < kMaxStreams; ++i) {
    StreamSlot& st = ds.streams[i];
    for (int steps = 0; steps < kMaxStepsPerBlock; ++steps) {
      // Checked again before every step, because the lock was released during the last one and
      // another thread may have paused or begun closing the stream meanwhile.
      if (!st.used || st.closing || !st.started || st.paused || st.source_done) break;
      if (RingFrames(st) >= FramesNeeded(st, ds.rate_hz, frames)) break;
      // Set before the lock is dropped, so CloseStream and CloseDriver wait instead of destroying
      // the decoder under the running step. The notification after it is cleared releases them.
      ds.busy_stream = i;
      lock.unlock();
      const bool more = st.decoder->Step(st.ring);
      lock.lock();
      ds.busy_stream = -1;
      layer.cv.notify_all();
      if (!more) {
        st.source_done = true;
        st.fault = st.decoder->fault();
      }
    }
  }
  ds.acc.assign(static_cast<size_t>(2 * frames), 0);
  for (SampleSlot& s : ds.samples)
    if (s.used) MixSample(s, ds.rate_hz, ds.acc.data(), frames);
  for (StreamSlot& st : ds.streams)
    if (st.used && !st.closing) MixStream(st, ds.rate_hz, ds.acc.data(), frames);
  ds.out.resize(static_cast<size_t>(2 * frames));
  // Voices are summed in 32 bits and limited only here, so a loud voice can still be cancelled by
  // another before clipping.
  for (size_t k = 0; k < ds.out.size(); ++k) ds.out[k] = static_cast<int16_t>(std::clamp(ds.acc[k], -32768, 32767));
  if (ds.wav) ds.writer.Write(ds.out.data(), ds.out.size() * sizeof(int16_t));
  ds.mixed.fetch_add(frames);

  for (int i = 0; i < kMaxStreams; ++i) {
    StreamSlot& st = ds.streams[i];
    if (!st.used || st.closing || !st.ended || st.notified) continue;
    // Marked before the callback and even when there is none, so the notice is given at most once
    // and Audible can let the driver rest. A callback installed after this point is not called for
    // this ending.
    st.notified = true;
    if (!st.on_end) continue;
    const Stream handle{MakeHandle(driver_index, i, st.gen)};
    StreamEndCallback cb = st.on_end;
    void* user = st.user;
    ds.busy_stream = i;
    lock.unlock();
    // The handle, callback and user pointer were copied under the lock, as the callback may close
    // this very stream and the slot may be reused. Nothing reads the slot again here. A
    // CloseStream from another thread returns only after the callback has, so the user data can be
    // released then.
    cb(handle, user);
    lock.lock();
    ds.busy_stream = -1;
    layer.cv.notify_all();
  }
}

// The frames this pass may mix.
int64_t FramesOwed(DriverSlot& ds) {
  // Stepped pacing ignores the clock and may owe a part of a block; clock pacing hands out whole
  // blocks only.
  if (ds.pacing == Pacing::Stepped) return ds.granted - ds.paced_frames;
  const int64_t now_us = plat::NowMicros();
  // A clock set back (a test installing another) restarts the pace from here
  // instead of leaving the output silent until it catches up.
  if (now_us < ds.last_now_us) ds.start_us = now_us - ds.paced_frames * 1000000 / ds.rate_hz;
  ds.last_now_us = now_us;
  const int64_t elapsed_us = now_us - ds.start_us;
  if (elapsed_us <= 0) return 0;
  // Seconds and the remaining microseconds are scaled separately, so a long run does not overflow
  // the product. At 44100 Hz, 2500000 us gives 88200 + 22050 = 110250 frames.
  const int64_t target = elapsed_us / 1000000 * ds.rate_hz + elapsed_us % 1000000 * ds.rate_hz / 1000000;
  // A remainder shorter than a block is not lost: paced_frames does not move for it, so it counts
  // toward a later pass.
  int64_t blocks = (target - ds.paced_frames) / kBlockFrames;
  if (blocks <= 0) return 0;
  if (blocks > kCatchUpBlocks) {
    ds.paced_frames += (blocks - kCatchUpBlocks) * kBlockFrames;  // dropped after a stall
    blocks = kCatchUpBlocks;
  }
  return blocks * kBlockFrames;
}

// Whether a block mixed now could hold anything but silence, or give an end notice.
bool Audible(const DriverSlot& ds) {
  // A stream that has ended but not been notified still counts, otherwise the driver could rest
  // before its end notice was given.
  for (const SampleSlot& s : ds.samples)
    if (s.used && s.status == SampleStatus::Playing && s.data) return true;
  for (const StreamSlot& st : ds.streams)
    if (st.used && !st.closing && st.started && !st.paused && !(st.ended && st.notified)) return true;
  return false;
}

// Silence thrown away needs no mixing: a null output with nothing audible only
// counts the frames the clock owes.
bool MayRest(const DriverSlot& ds) { return ds.pacing == Pacing::Clock && !ds.wav && !Audible(ds); }

// Under the lock: a resting driver counts what it owes up to now as silence, so
// a sound started now is mixed from now, not from the last pass.
void SettleRest(DriverSlot& ds) {
  // Does nothing unless resting. That matters during a mixing pass: the frames it owes are added
  // to paced_frames only after each block, and a FramesMixed call from an end notice would
  // otherwise count them a second time.
  if (!ds.used || !ds.resting) return;
  const int64_t owed = FramesOwed(ds);
  ds.paced_frames += owed;
  ds.mixed.fetch_add(owed);
}

int64_t RestWait_us(const DriverSlot& ds) {
  return static_cast<int64_t>(kCatchUpBlocks) * kBlockFrames * 1000000 / ds.rate_hz / kRestWindowDivisor;
}

void ServicePass(void* arg) {
  const int d = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  Layer& layer = L();
  std::unique_lock<std::mutex> lock(layer.mu);
  DriverSlot& ds = layer.drivers[d];
  if (!ds.used) return;
  // Recorded so that CloseStream and CloseDriver can tell when they are called from an end notice
  // on this thread, where waiting for busy_stream would never finish.
  ds.service_thread = std::this_thread::get_id();
  ds.resting = MayRest(ds);
  if (ds.resting) {
    SettleRest(ds);
  } else {
    int64_t owed = FramesOwed(ds);
    while (owed > 0) {
      const int frames = static_cast<int>(std::min<int64_t>(owed, kBlockFrames));
      MixBlock(ds, d, lock, frames);
      ds.paced_frames += frames;
      owed -= frames;
    }
    // Decided again after mixing, since the last sound may have ended or a callback may have
    // started a new one. A start made during the pass needs no wake, because this check sees it.
    ds.resting = MayRest(ds);
  }
  // Starting a sound wakes the thread at once (WakeIfResting).
  if (ds.resting) ds.worker.SetNextWait(RestWait_us(ds));
  ds.passes.fetch_add(1);
  layer.cv.notify_all();
}

// Under the lock, before a call makes something audible. True when the thread
// rests and must be woken once the lock is released.
bool EndRest(DriverSlot& ds) {
  const bool was = ds.resting;
  SettleRest(ds);
  ds.resting = false;
  return was;
}

// After a call made something audible, with the lock released: a resting thread
// must not sleep out its rest before mixing it.
void WakeIfResting(DriverSlot* ds, bool was_resting) {
  if (ds && was_resting) ds->worker.Wake();
}

// Takes a stream out of its slot; the caller closes the file without the lock.
struct Closed {
  FileCallbacks files;
  uintptr_t file = 0;
  std::unique_ptr<StreamDecoder> decoder;
};

// Call with the lock held and busy_stream off this slot. It moves out what has to be destroyed
// later and frees the slot at once; the new generation makes the old handle stale.
Closed TakeStream(StreamSlot& st) {
  Closed c{st.files, st.file, std::move(st.decoder)};
  st.used = false;
  st.closing = false;
  st.gen = NextGen(st.gen);
  st.on_end = nullptr;
  st.user = nullptr;
  st.ring.clear();
  st.ring.shrink_to_fit();
  st.ring_head = 0;
  return c;
}

void CloseTaken(Closed& c) {
  // The decoder was opened on this file, so it goes first, while the file is still open.
  c.decoder.reset();
  if (c.files.close) c.files.close(c.file);
}

}  // namespace

// ---- start-up ---------------------------------------------------------------

bool Startup() {
  std::lock_guard<std::mutex> lock(L().mu);
  L().started = true;
  return true;
}

void Shutdown() {
  for (int d = 0; d < kMaxDrivers; ++d) {
    // Only the handle is taken under the lock. CloseDriver locks the same non-recursive mutex, so
    // calling it from inside the block would deadlock.
    uint32_t h = 0;
    {
      std::lock_guard<std::mutex> lock(L().mu);
      DriverSlot& ds = L().drivers[d];
      if (ds.used) h = MakeHandle(d, 0, ds.gen);
    }
    if (h) CloseDriver(Driver{h});
  }
  std::lock_guard<std::mutex> lock(L().mu);
  L().started = false;
}

bool IsStarted() {
  std::lock_guard<std::mutex> lock(L().mu);
  return L().started;
}

void SetPreference(int number, int value) {
  std::lock_guard<std::mutex> lock(L().mu);
  if (number >= 0 && number < 64) L().preferences[number] = value;
}

int GetPreference(int number) {
  std::lock_guard<std::mutex> lock(L().mu);
  return number >= 0 && number < 64 ? L().preferences[number] : 0;
}

void Serve() {}

// ---- drivers ------------------------------------------------------------------

void ChooseOutput(const OutputChoice& choice) {
  std::lock_guard<std::mutex> lock(L().mu);
  L().output = choice;
}

Driver OpenDriver(int rate_hz, int bits, int channels, int /*flags*/) {
  Layer& layer = L();
  std::unique_lock<std::mutex> lock(layer.mu);
  // The forced failure is used up before the arguments are checked, so even a call with a bad
  // format consumes one.
  if (layer.fail_driver_opens > 0) {
    --layer.fail_driver_opens;
    return Driver::None;
  }
  if (bits != 16 || channels != 2 || rate_hz < 8000 || rate_hz > 192000) return Driver::None;
  int d = 0;
  while (d < kMaxDrivers && layer.drivers[d].used) ++d;
  if (d == kMaxDrivers) return Driver::None;
  DriverSlot& ds = layer.drivers[d];
  OutputChoice out = layer.output;
  // Works on a copy, so the stored choice stays Auto and the environment is consulted again at the
  // next open. An unset or empty variable selects the null output.
  if (out.kind == OutputKind::Auto) {
    const char* capture = std::getenv("STELLWYN_AUDIO_CAPTURE");
    out.kind = capture && *capture ? OutputKind::Wav : OutputKind::Null;
    if (out.kind == OutputKind::Wav) out.wav_path = capture;
  }
  ds.wav = out.kind == OutputKind::Wav;
  if (ds.wav && !ds.writer.Open(out.wav_path.c_str(), rate_hz, 16, 2)) return Driver::None;
  ds.used = true;
  ds.rate_hz = rate_hz;
  ds.pacing = out.pacing;
  ds.start_us = plat::NowMicros();
  ds.last_now_us = ds.start_us;
  ds.paced_frames = 0;
  ds.granted = 0;
  ds.mixed = 0;
  ds.passes = 0;
  ds.busy_stream = -1;
  ds.resting = false;
  ds.closers = 0;
  ds.service_thread = std::thread::id();
  ds.in_pass = false;
  for (SampleSlot& s : ds.samples) s.used = false;
  const uint32_t h = MakeHandle(d, 0, ds.gen);
  // Direct pacing starts no worker. For the others the lock is released before Resume, as
  // ServicePass needs it.
  if (ds.pacing != Pacing::Direct) {
    if (!ds.worker.Start(ServicePass, reinterpret_cast<void*>(static_cast<intptr_t>(d)), kIdleWait_us,
                         "sw-sound")) {
      ds.used = false;
      if (ds.wav) ds.writer.Close();
      return Driver::None;
    }
    lock.unlock();
    ds.worker.Resume();
  }
  return Driver{h};
}

void CloseDriver(Driver driver) {
  Layer& layer = L();
  std::unique_lock<std::mutex> lock(layer.mu);
  DriverSlot* ds = FindDriver(static_cast<uint32_t>(driver));
  // A call from this driver's own end notice is ignored, because stopping the worker would mean
  // waiting for the thread that is making the call.
  if (!ds || ds->service_thread == std::this_thread::get_id()) return;
  // Unpublish first, so no other call reaches it while the thread winds down.
  ds->gen = NextGen(ds->gen);
  lock.unlock();
  ds->worker.Stop();
  lock.lock();
  // Waits out a direct render, a decode or callback in progress, and any CloseStream still blocked
  // on this driver. Those closers hold a pointer to their slot, so the streams can be taken only
  // after they have left.
  layer.cv.wait(lock, [&] { return ds->busy_stream < 0 && !ds->in_pass && ds->closers == 0; });
  std::vector<Closed> closed;
  for (StreamSlot& st : ds->streams)
    if (st.used) closed.push_back(TakeStream(st));
  for (SampleSlot& s : ds->samples) {
    if (s.used) s.gen = NextGen(s.gen);
    s.used = false;
    s.Init();
  }
  if (ds->wav) ds->writer.Close();
  ds->used = false;
  lock.unlock();
  for (Closed& c : closed) CloseTaken(c);
}

void SetDriverWindow(Driver, void*) {}

int DriverRate(Driver driver) {
  std::lock_guard<std::mutex> lock(L().mu);
  DriverSlot* ds = FindDriver(static_cast<uint32_t>(driver));
  return ds ? ds->rate_hz : 0;
}

int64_t FramesMixed(Driver driver) {
  std::lock_guard<std::mutex> lock(L().mu);
  DriverSlot* ds = FindDriver(static_cast<uint32_t>(driver));
  if (!ds) return 0;
  SettleRest(*ds);  // what a pass now would count
  return ds->mixed.load();
}

int64_t ServicePasses(Driver driver) {
  std::lock_guard<std::mutex> lock(L().mu);
  DriverSlot* ds = FindDriver(static_cast<uint32_t>(driver));
  return ds ? ds->passes.load() : 0;
}

int64_t ServiceWakes(Driver driver) {
  std::lock_guard<std::mutex> lock(L().mu);
  DriverSlot* ds = FindDriver(static_cast<uint32_t>(driver));
  return ds ? ds->worker.WakesTaken() : 0;
}

bool GrantFrames(Driver driver, int64_t frames) {
  DriverSlot* ds;
  {
    std::lock_guard<std::mutex> lock(L().mu);
    ds = FindDriver(static_cast<uint32_t>(driver));
    if (!ds || ds->pacing != Pacing::Stepped || frames < 0) return false;
    ds->granted += frames;
  }
  ds->worker.Wake();
  return true;
}

bool WaitFramesMixed(Driver driver, int64_t total, int timeout_ms) {
  Layer& layer = L();
  std::unique_lock<std::mutex> lock(layer.mu);
  const uint32_t h = static_cast<uint32_t>(driver);
  // The wait also ends when the driver goes away, and the lookup after it turns that case into
  // false. A resting driver is settled on each check, so silence owed so far counts toward the
  // total.
  return layer.cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    DriverSlot* ds = FindDriver(h);
    if (ds) SettleRest(*ds);
    return !ds || ds->mixed.load() >= total;
  }) && FindDriver(h) != nullptr;
}

bool RenderFrames(Driver driver, int64_t frames) {
  Layer& layer = L();
  std::unique_lock<std::mutex> lock(layer.mu);
  int d = 0;
  DriverSlot* ds = FindDriver(static_cast<uint32_t>(driver), &d);
  // MixBlock releases the lock during decoding and callbacks, so in_pass is what keeps a nested or
  // concurrent render from entering the same driver.
  if (!ds || ds->pacing != Pacing::Direct || ds->in_pass || frames < 0) return false;
  ds->in_pass = true;
  ds->service_thread = std::this_thread::get_id();
  while (frames > 0) {
    const int n = static_cast<int>(std::min<int64_t>(frames, kBlockFrames));
    MixBlock(*ds, d, lock, n);
    frames -= n;
  }
  ds->in_pass = false;
  // Cleared because the rendering thread is an ordinary caller again: left set, a later
  // CloseDriver from it would be refused.
  ds->service_thread = std::thread::id();
  ds->passes.fetch_add(1);
  layer.cv.notify_all();
  return true;
}

// ---- files --------------------------------------------------------------------

void SetFileCallbacks(const FileCallbacks& callbacks) {
  std::lock_guard<std::mutex> lock(L().mu);
  // Callbacks are taken as a full set or not at all, so a file is not opened by one set and read
  // by another. An open stream keeps the set it was opened with.
  const bool whole = callbacks.open && callbacks.close && callbacks.seek && callbacks.read;
  L().files = whole ? callbacks : PlainFiles();
}

void* ReadWholeFile(const char* name, int64_t* bytes_out) {
  if (bytes_out) *bytes_out = 0;
  if (!name) return nullptr;
  FileCallbacks files;
  {
    std::lock_guard<std::mutex> lock(L().mu);
    files = L().files;
  }
  uintptr_t file = 0;
  if (!files.open(name, &file)) return nullptr;
  void* data = nullptr;
  const int64_t size = files.seek(file, 0, kSeekEnd);
  if (size >= 0 && size <= kMaxWholeFileBytes && files.seek(file, 0, kSeekBegin) == 0) {
    // An empty file still gets one byte, so it yields a non-null pointer with size 0 and differs
    // from a failure. The block is entered in whole_files and should be given back through
    // FreeWholeFile.
    data = std::malloc(static_cast<size_t>(size > 0 ? size : 1));
    if (data && files.read(file, data, size) != size) {
      std::free(data);
      data = nullptr;
    }
  }
  files.close(file);
  if (!data) return nullptr;
  {
    std::lock_guard<std::mutex> lock(L().mu);
    L().whole_files[data] = size;
  }
  if (bytes_out) *bytes_out = size;
  return data;
}

void FreeWholeFile(void* data) {
  if (!data) return;
  {
    std::lock_guard<std::mutex> lock(L().mu);
    if (L().whole_files.erase(data) == 0) return;  // not ours: leave it alone
  }
  std::free(data);
}

int64_t WholeFileBytes(const void* data) {
  std::lock_guard<std::mutex> lock(L().mu);
  auto it = L().whole_files.find(data);
  return it == L().whole_files.end() ? -1 : it->second;
}

// ---- samples ------------------------------------------------------------------

Sample AllocateSample(Driver driver) {
  std::lock_guard<std::mutex> lock(L().mu);
  int d = 0;
  DriverSlot* ds = FindDriver(static_cast<uint32_t>(driver), &d);
  if (!ds) return Sample::None;
  if (L().fail_sample_allocs > 0) {
    --L().fail_sample_allocs;
    return Sample::None;
  }
  for (int i = 0; i < kMaxSamples; ++i) {
    SampleSlot& s = ds->samples[i];
    if (s.used) continue;
    s.used = true;
    s.Init();
    return Sample{MakeHandle(d, i, s.gen)};
  }
  return Sample::None;
}

void ReleaseSample(Sample sample) {
  std::lock_guard<std::mutex> lock(L().mu);
  SampleSlot* s = FindSample(sample);
  if (!s) return;
  s->Init();
  s->used = false;
  s->gen = NextGen(s->gen);
}

void InitSample(Sample sample) {
  std::lock_guard<std::mutex> lock(L().mu);
  if (SampleSlot* s = FindSample(sample)) s->Init();
}

bool GetWaveInfo(const void* data, int64_t bytes, WaveInfo& out) {
  if (!data) return false;
  // A negative size means the data came from ReadWholeFile and its recorded size applies. This
  // lookup takes the lock, so GetWaveInfo must be called without it, as SetSampleData does.
  if (bytes < 0) bytes = WholeFileBytes(data);
  if (bytes < 0) return false;
  return ReadWaveInfo(static_cast<const uint8_t*>(data), static_cast<size_t>(bytes), out);
}

bool SetSampleData(Sample sample, const void* data, int64_t bytes) {
  WaveInfo info;
  const bool ok = GetWaveInfo(data, bytes, info);
  std::lock_guard<std::mutex> lock(L().mu);
  SampleSlot* s = FindSample(sample);
  if (!s) return false;
  // The old sound is stopped whether or not the new data is accepted. On failure the pointer is
  // cleared, so StartSample does nothing; loop count and levels are kept in both cases.
  s->status = SampleStatus::Done;
  s->cursor = Cursor{};
  s->loops_played = 0;
  if (!ok) {
    s->data = nullptr;
    s->frames = 0;
    return false;
  }
  s->data = static_cast<const uint8_t*>(data) + info.data_offset;
  s->format = info.format;
  // Division drops an incomplete last frame: 1001 bytes of 4-byte frames make 250.
  s->frames = static_cast<int64_t>(info.data_bytes) / info.format.frame_bytes;
  s->rate_hz = info.format.rate_hz;
  return true;
}

void SetSampleLoopCount(Sample sample, int count) {
  std::lock_guard<std::mutex> lock(L().mu);
  if (SampleSlot* s = FindSample(sample)) s->loop_count = count < 0 ? 1 : count;
}

void SetSampleLevels(Sample sample, float left, float right) {
  std::lock_guard<std::mutex> lock(L().mu);
  if (SampleSlot* s = FindSample(sample)) {
    s->left = LevelQ15(left);
    s->right = LevelQ15(right);
  }
}

void SetSamplePlaybackRate(Sample sample, int rate_hz) {
  std::lock_guard<std::mutex> lock(L().mu);
  // The lower bound keeps the mixing step above 0: even 1 Hz on a 192000 Hz driver gives 22369.
  if (SampleSlot* s = FindSample(sample)) s->rate_hz = std::clamp(rate_hz, 1, 1000000);
}

int SamplePlaybackRate(Sample sample) {
  std::lock_guard<std::mutex> lock(L().mu);
  SampleSlot* s = FindSample(sample);
  return s ? s->rate_hz : 0;
}

void SetSamplePosition(Sample sample, int64_t byte) {
  std::lock_guard<std::mutex> lock(L().mu);
  SampleSlot* s = FindSample(sample);
  if (!s || !s->data) return;
  // Rounds down to a whole frame, so byte 10 with 4-byte frames becomes frame 2. ResumeSample
  // plays from here, while StartSample goes back to 0.
  const int64_t frame = std::clamp<int64_t>(byte / s->format.frame_bytes, 0, s->frames);
  s->cursor.pos = static_cast<uint64_t>(frame) << 32;
}

int64_t SamplePosition(Sample sample) {
  std::lock_guard<std::mutex> lock(L().mu);
  SampleSlot* s = FindSample(sample);
  if (!s || !s->data) return 0;
  // The cursor can step past the end before the next mix notices, so the report is limited to the
  // length.
  const int64_t frame = std::min<int64_t>(static_cast<int64_t>(s->cursor.pos >> 32), s->frames);
  return frame * s->format.frame_bytes;
}

void StartSample(Sample sample) {
  // Only an address is formed here, before the lock; the handle is judged by FindSample below, and
  // nothing is done to the driver if it is stale.
  DriverSlot* ds = &L().drivers[static_cast<uint32_t>(sample) & 3];
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(L().mu);
    SampleSlot* s = FindSample(sample);
    if (!s || !s->data) return;
    wake = EndRest(*ds);
    s->cursor.pos = 0;
    s->loops_played = 0;
    s->status = SampleStatus::Playing;
  }
  WakeIfResting(ds, wake);
}

void ResumeSample(Sample sample) {
  DriverSlot* ds = &L().drivers[static_cast<uint32_t>(sample) & 3];
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(L().mu);
    SampleSlot* s = FindSample(sample);
    if (!s || !s->data) return;
    wake = EndRest(*ds);
    if (static_cast<int64_t>(s->cursor.pos >> 32) >= s->frames) {
      s->cursor.pos = 0;
      s->loops_played = 0;
    }
    s->status = SampleStatus::Playing;
  }
  WakeIfResting(ds, wake);
}

void StopSample(Sample sample) {
  std::lock_guard<std::mutex> lock(L().mu);
  SampleSlot* s = FindSample(sample);
  // A sample that already finished stays Done, so Stopped always means it was cut short while
  // playing.
  if (s && s->status == SampleStatus::Playing) s->status = SampleStatus::Stopped;
}

void EndSample(Sample sample) {
  std::lock_guard<std::mutex> lock(L().mu);
  if (SampleSlot* s = FindSample(sample)) s->status = SampleStatus::Done;
}

SampleStatus GetSampleStatus(Sample sample) {
  std::lock_guard<std::mutex> lock(L().mu);
  SampleSlot* s = FindSample(sample);
  return s ? s->status : SampleStatus::Free;
}

bool EnumerateFilters(int* cursor, const char** name) {
  if (name) *name = nullptr;
  (void)cursor;
  return false;
}

// ---- streams ------------------------------------------------------------------

const char* StreamFaultText(StreamFault fault) {
  switch (fault) {
    case StreamFault::None: return "none";
    case StreamFault::ReadShort: return "the data broke off before its size";
    case StreamFault::BadData: return "the data stopped decoding";
    case StreamFault::FormatChanged: return "the audio format changed mid-stream";
  }
  return "unknown";
}

Stream OpenStream(Driver driver, const char* name) {
  if (!name || !*name) return Stream::None;
  FileCallbacks files;
  {
    std::lock_guard<std::mutex> lock(L().mu);
    if (!FindDriver(static_cast<uint32_t>(driver))) return Stream::None;
    files = L().files;
  }
  uintptr_t file = 0;
  if (!files.open(name, &file)) return Stream::None;
  auto decoder = std::make_unique<StreamDecoder>();
  if (!decoder->Open(files, file, IsMpegName(name))) {
    decoder.reset();
    files.close(file);
    return Stream::None;
  }
  std::unique_lock<std::mutex> lock(L().mu);
  int d = 0;
  // The driver is looked up again because it may have been closed while the file was being opened
  // without the lock. The slot is chosen only now for the same reason, so losing it means undoing
  // the open.
  DriverSlot* ds = FindDriver(static_cast<uint32_t>(driver), &d);
  int i = 0;
  while (ds && i < kMaxStreams && ds->streams[i].used) ++i;
  if (!ds || i == kMaxStreams) {
    lock.unlock();
    decoder.reset();
    files.close(file);
    return Stream::None;
  }
  StreamSlot& st = ds->streams[i];
  st.used = true;
  // A new stream waits for StartStream; MixBlock does not decode ahead for it, so the first block
  // after the start does the first decoding.
  st.closing = st.started = st.paused = st.source_done = st.ended = st.notified = false;
  st.left = st.right = kLevelOne;
  st.on_end = nullptr;
  st.user = nullptr;
  st.files = files;
  st.file = file;
  st.decoder = std::move(decoder);
  st.fault = StreamFault::None;
  st.ring.clear();
  st.ring_head = 0;
  st.frames_played = 0;
  st.cursor = Cursor{};
  return Stream{MakeHandle(d, i, st.gen)};
}

void CloseStream(Stream stream) {
  Layer& layer = L();
  std::unique_lock<std::mutex> lock(layer.mu);
  DriverSlot* ds = nullptr;
  int i = 0;
  StreamSlot* st = FindStream(stream, &ds, &i);
  if (!st) return;
  st->closing = true;
  // From an end notice the service thread is this thread: nothing to wait for.
  if (ds->service_thread != std::this_thread::get_id()) {
    ++ds->closers;
    // The closing mark keeps MixBlock from picking this stream up again once busy_stream moves on,
    // and the closers count keeps CloseDriver from taking the slot during the wait.
    layer.cv.wait(lock, [&] { return ds->busy_stream != i; });
    --ds->closers;
  }
  Closed c = TakeStream(*st);
  layer.cv.notify_all();
  lock.unlock();
  CloseTaken(c);
}

void SetStreamEndCallback(Stream stream, StreamEndCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(L().mu);
  if (StreamSlot* st = FindStream(stream)) {
    st->on_end = callback;
    st->user = user;
  }
}

void StartStream(Stream stream) {
  DriverSlot* ds = nullptr;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(L().mu);
    StreamSlot* st = FindStream(stream, &ds);
    if (!st) return;
    wake = EndRest(*ds);
    st->started = true;
    st->paused = false;
  }
  WakeIfResting(ds, wake);
}

void PauseStream(Stream stream, bool paused) {
  DriverSlot* ds = nullptr;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(L().mu);
    StreamSlot* st = FindStream(stream, &ds);
    if (!st) return;
    // Only resuming can make something audible, so pausing leaves a rest alone. Resuming a stream
    // that was not started does not start it.
    if (!paused) wake = EndRest(*ds);
    st->paused = paused;
  }
  WakeIfResting(ds, wake);
}

void SetStreamLevels(Stream stream, float left, float right) {
  std::lock_guard<std::mutex> lock(L().mu);
  if (StreamSlot* st = FindStream(stream)) {
    st->left = LevelQ15(left);
    st->right = LevelQ15(right);
  }
}

bool IsStreamPlaying(Stream stream) {
  std::lock_guard<std::mutex> lock(L().mu);
  StreamSlot* st = FindStream(stream);
  return st && st->started && !st->paused && !st->ended;
}

bool StreamEnded(Stream stream) {
  std::lock_guard<std::mutex> lock(L().mu);
  StreamSlot* st = FindStream(stream);
  return st && st->ended;
}

StreamFault GetStreamFault(Stream stream) {
  std::lock_guard<std::mutex> lock(L().mu);
  StreamSlot* st = FindStream(stream);
  return st ? st->fault : StreamFault::None;
}

int64_t StreamFramesPlayed(Stream stream) {
  std::lock_guard<std::mutex> lock(L().mu);
  StreamSlot* st = FindStream(stream);
  return st ? st->frames_played : 0;
}

// ---- test seams -----------------------------------------------------------------

void FailNextDriverOpens(int count) {
  std::lock_guard<std::mutex> lock(L().mu);
  L().fail_driver_opens = count;
}

void FailNextSampleAllocations(int count) {
  std::lock_guard<std::mutex> lock(L().mu);
  L().fail_sample_allocs = count;
}

void ResetForTest() {
  // Runs before the lock is taken, since it locks for itself. It closes every driver and leaves
  // the layer not started.
  Shutdown();
  std::lock_guard<std::mutex> lock(L().mu);
  Layer& layer = L();
  layer.files = PlainFiles();
  layer.output = OutputChoice{};
  layer.fail_driver_opens = 0;
  layer.fail_sample_allocs = 0;
  for (int& p : layer.preferences) p = 0;
}

}  // namespace snd
