// Speech sequencer: turns posted commentary events into sequences of recorded
// phrases. A module of free functions over module state; it knows nothing of
// files or sound: the host hands it the event tables and phrase banks as bytes
// (kept writable and alive while registered: state bytes, rings, selection bits
// and shared variables change in place), a tick source and a play callback.
// Layouts of the event table and the phrase bank open speech.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kSpeechReadyWord = 24681012;  // 0x1789A34 while started
constexpr int kSpeechQueueSize = 16;
constexpr int kSpeechChannels = 8;
constexpr int kSpeechTables = 8;
constexpr int kSpeechPostWords = 20;  // the event id, then up to 19 arguments
constexpr int kSpeechMaxItems = 8;
constexpr int kSpeechMaxSlots = 12;
constexpr uint32_t kSpeechMaxCombinations = 65536;

// One phrase handed to the host.
struct SpeechPlayRequest {
  int32_t bankSlot = 0;
  int64_t byteOffset = 0;
  int64_t byteSize = 0;
  uint32_t eventId = 0;
  int32_t tableKey = 0;
  uint16_t subKey = 0;
  uint8_t idByteB = 0;
};

using SpeechPlayFn = void (*)(const SpeechPlayRequest&);
using SpeechTickFn = uint32_t (*)();  // grows by one per call

int32_t InitSpeechEngine(SpeechPlayFn play, uint32_t seed, uint32_t bytesPerSecond);
void ShutdownSpeechEngine();
// The host's tick source; set before or after starting, kept across starts.
void SetSpeechTickSource(SpeechTickFn tick);

size_t SpeechBankSlotsSize(int32_t n);
// `slots` holds n pointers (SpeechBankSlotsSize(n) bytes), owned by the host.
void InitSpeechBankSlots(int32_t n, uint8_t** slots);
// Slot index, or -1 (contents refused, engine stopped or no free slot).
int32_t RegisterSpeechBank(uint8_t* contents, size_t size);
// 1 registered, 0 refused.
int32_t LoadSpeechEventTable(uint8_t* contents, size_t size, int32_t key);

constexpr uint32_t MakeSpeechEventId(uint32_t a, uint32_t b, uint32_t n) {
  return (a & 0xFF) << 24 | (b & 0xFF) << 16 | (n & 0xFFFF);
}
// 1 queued, 0 not. At most 19 arguments; arguments not given are 0.
int32_t PostSpeechEvent(uint32_t id, int32_t argCount, const int32_t* args);
int32_t RunSpeechChannel(int32_t channel);
int32_t SelectAndBuildSpeech(int32_t channel);
void FlushSpeechQueues();

uint32_t SpeechRandom();
uint32_t RandomBelow(uint32_t n);
int32_t RandomNoRepeat(int32_t n, int32_t key);

// Tests: channel modes stay 0 in the program.
void SetSpeechChannelModeForTest(int32_t channel, int32_t mode);
// Queue entries in use (tests and the fuzz target).
int32_t SpeechQueuedCountForTest();
// The event number queue entry i holds, or -1; a channel's queued primaries.
int32_t SpeechEntryEventForTest(int32_t i);
int32_t SpeechPrimaryCountForTest(int32_t channel);
// Stopped, with everything cleared (tick source, generator, rings).
void ResetSpeechEngineForTest();
