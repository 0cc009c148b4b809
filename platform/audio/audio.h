// The sound layer: a software mixer with 16-bit stereo output at a chosen rate,
// samples played from RIFF WAVE PCM in memory, and streams (WAVE or MP3) read
// through installed file callbacks. Each open driver has one service thread
// that mixes at real-time pace on the project clock, so a machine without a
// sound card still consumes sound as it would play.
//
// Handles are numbers with a generation: a handle that was closed, or whose
// driver was closed, does nothing when used again. Nothing throws; failures
// are null handles or false.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/audio/wave.h"

namespace snd {

enum class Driver : uint32_t { None = 0 };
enum class Sample : uint32_t { None = 0 };
enum class Stream : uint32_t { None = 0 };

// ---- start-up -------------------------------------------------------------
// Both harmless when repeated. Shutdown closes every driver.
bool Startup();
void Shutdown();
bool IsStarted();
// Stored only; nothing depends on them.
void SetPreference(int number, int value);
int GetPreference(int number);
// The service threads run by themselves: returns at once.
void Serve();

// ---- outputs and drivers -------------------------------------------------
enum class OutputKind : uint8_t {
  Auto,  // a WAV capture when STELLWYN_AUDIO_CAPTURE names a file, else null
  Null,  // mixes as the WAV output does and throws the blocks away
  Wav,
};
enum class Pacing : uint8_t {
  Clock,    // the service thread mixes the blocks the project clock owes
  Stepped,  // the service thread mixes what GrantFrames allowed (tests)
  Direct,   // no thread: RenderFrames mixes on the caller (fuzzing, benchmarks)
};
struct OutputChoice {
  OutputKind kind = OutputKind::Auto;
  std::string wav_path;
  Pacing pacing = Pacing::Clock;
};
// Applies to drivers opened afterwards.
void ChooseOutput(const OutputChoice& choice);

constexpr int kBlockFrames = 256;
// After a stall at most this many blocks are mixed at once; the rest is dropped.
constexpr int kCatchUpBlocks = 32;

// 16-bit stereo at `rate_hz` (8,000..192,000). None when the format is another,
// the output cannot be made or a test asked for a failure.
Driver OpenDriver(int rate_hz, int bits, int channels, int flags);
// Ends every stream without an end notice (each file closed once through the
// close callback), frees its samples, joins the service thread, finalises the output.
void CloseDriver(Driver driver);
// The window is null on Linux: nothing to do.
void SetDriverWindow(Driver driver, void* window);
int DriverRate(Driver driver);
// Frames mixed so far, and passes of the service thread.
int64_t FramesMixed(Driver driver);
int64_t ServicePasses(Driver driver);
// Rests of the service thread that a start or resume cut short.
int64_t ServiceWakes(Driver driver);
// Stepped pacing: allows `frames` more; WaitFramesMixed waits (real time, at
// most timeout_ms) until `total` frames were mixed.
bool GrantFrames(Driver driver, int64_t frames);
bool WaitFramesMixed(Driver driver, int64_t total, int timeout_ms);
// Direct pacing: mixes `frames` now on the calling thread.
bool RenderFrames(Driver driver, int64_t frames);

// ---- file callbacks ------------------------------------------------------
enum SeekOrigin : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };
struct FileCallbacks {
  bool (*open)(const char* name, uintptr_t* handle) = nullptr;
  void (*close)(uintptr_t handle) = nullptr;
  // The new position, or a negative value on failure.
  int64_t (*seek)(uintptr_t handle, int64_t offset, int origin) = nullptr;
  // Bytes delivered; fewer than asked means the data ended there.
  int64_t (*read)(uintptr_t handle, void* buffer, int64_t count) = nullptr;
};
// Installs all four; a table missing any of them puts back the plain file ones.
void SetFileCallbacks(const FileCallbacks& callbacks);

constexpr int64_t kMaxWholeFileBytes = 64ll << 20;
// Open, seek (0, end), seek (0, begin), read, close, through the callbacks.
// Null when any step fails or the file is larger than kMaxWholeFileBytes.
void* ReadWholeFile(const char* name, int64_t* bytes_out);
void FreeWholeFile(void* data);
// The size of a block ReadWholeFile returned, or -1.
int64_t WholeFileBytes(const void* data);

// ---- samples -------------------------------------------------------------
enum class SampleStatus : uint8_t { Free, Done, Playing, Stopped };

Sample AllocateSample(Driver driver);
void ReleaseSample(Sample sample);
// Back to its defaults: no data, levels (1, 1), loop count 1, done.
void InitSample(Sample sample);
// `bytes` -1 takes the size of a ReadWholeFile block. False when the data is
// not RIFF WAVE PCM; the sample then has no data.
bool SetSampleData(Sample sample, const void* data, int64_t bytes);
// 0 loops for ever, n plays n times.
void SetSampleLoopCount(Sample sample, int count);
// Each clamped to 0..1.
void SetSampleLevels(Sample sample, float left, float right);
void SetSamplePlaybackRate(Sample sample, int rate_hz);
int SamplePlaybackRate(Sample sample);
// Bytes into the sample's data (whole frames).
void SetSamplePosition(Sample sample, int64_t byte);
int64_t SamplePosition(Sample sample);
void StartSample(Sample sample);   // from the start
void ResumeSample(Sample sample);  // from where it stopped
void StopSample(Sample sample);    // keeps the position
void EndSample(Sample sample);     // done
SampleStatus GetSampleStatus(Sample sample);
// The description of WAVE data in memory (bytes -1 as above).
bool GetWaveInfo(const void* data, int64_t bytes, WaveInfo& out);
// No filters exist: always false.
bool EnumerateFilters(int* cursor, const char** name);

// ---- streams -------------------------------------------------------------
enum class StreamFault : uint8_t {
  None,
  ReadShort,      // the data broke off before its size
  BadData,        // the decoder stopped on the data
  FormatChanged,  // MPEG frames changed their rate mid-stream
};
const char* StreamFaultText(StreamFault fault);

constexpr size_t kStreamProbeBytes = 64 * 1024;

// Opens `name` through the callbacks: a name ending ".mp3" (any case) is MPEG
// audio, any other RIFF WAVE PCM. Reads at most a bounded probe here; None when
// the file cannot be opened or its data is not of that kind.
Stream OpenStream(Driver driver, const char* name);
void CloseStream(Stream stream);
using StreamEndCallback = void (*)(Stream stream, void* user);
// Called once on the service thread after the stream's last frame was mixed;
// never after CloseStream has returned.
void SetStreamEndCallback(Stream stream, StreamEndCallback callback, void* user);
void StartStream(Stream stream);
void PauseStream(Stream stream, bool paused);
void SetStreamLevels(Stream stream, float left, float right);
bool IsStreamPlaying(Stream stream);
bool StreamEnded(Stream stream);
StreamFault GetStreamFault(Stream stream);
// Source frames at the source's rate taken so far by the mixer.
int64_t StreamFramesPlayed(Stream stream);

// ---- test seams ----------------------------------------------------------
// The next `count` driver opens / sample allocations fail.
void FailNextDriverOpens(int count);
void FailNextSampleAllocations(int count);
// Every driver closed, callbacks, output choice and failures back to defaults.
void ResetForTest();

}  // namespace snd
