// SoundBank: one file packing many sounds, each a 40-byte header and its data
// (PCM, or MPEG Layer I/II frames). The device's file callbacks serve the
// current entry as a WAVE file: a 44-byte header built from the entry header,
// then the PCM bytes.
//
// File (little-endian): 0 u32 entry count N | 4 N x u32 absolute offset of each
// entry header. Entry header: 4 u32 data size | 24 u16 rate (Hz) | 26 u8 bits of
// the served PCM | 27 u8 flags (bit 0 stereo, bit 2 decoded size present, bit 5
// MPEG data) | 32 u32 decoded PCM size; every other byte is unused (zero).
// The data follows the header.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio/callback_file.h"
#include "audio/mpeg_decoder.h"

constexpr int64_t kBankEntryHeaderBytes = 40;
constexpr int64_t kBankWaveHeaderBytes = 44;
constexpr uint8_t kBankFlagStereo = 1;
constexpr uint8_t kBankFlagDecodedSize = 4;
constexpr uint8_t kBankFlagMpeg = 32;

enum EntryKind : int32_t { kEntryPcm = 0, kEntryMpeg = 1 };

// The stored data of one bank entry as a file for the MPEG decoder: reads
// never leave it, so a decoder cannot run on into the next entry.
class BankEntrySource : public RangedCallbackFile {
 public:
  void Set(int fd, int64_t start, int64_t size);

 private:
  int64_t ReadAt(void* buffer, int64_t count, int64_t pos) override;
  int fd_ = -1;
  int64_t start_ = 0;
};

class SoundBank {
 public:
  SoundBank() = default;
  ~SoundBank() { Close(); }
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;

  // 0 success, 1 failure (bad index, unreadable or refused header, MPEG data
  // without a first frame); a failure leaves no current entry.
  int32_t LoadEntry(int32_t index);
  void ResetEntry();
  // Resets the entry, closes the file and forgets everything.
  void Close();
  void Reset();
  void BuildWaveHeader(const uint8_t* entryHeader);

  // The callbacks' side (under the device's bank lock).
  int64_t SeekServed(int64_t offset, int origin);
  int64_t ReadServed(void* buffer, int64_t count);

  int32_t id = -1;
  std::string path;
  int fd = -1;
  int64_t fileBytes = 0;
  uintptr_t key = 0;  // the bank's handle in the device's table
  uint32_t count = 0;
  bool indexRead = false;
  std::vector<uint32_t> offsets;
  int32_t current = -1;
  int64_t servedPos = 0;
  int64_t servedSize = 0;
  int64_t dataStart = 0;
  int64_t dataSize = 0;
  int32_t kind = kEntryPcm;
  uint8_t wave[kBankWaveHeaderBytes] = {};
  bool positioned = false;
  // The current MPEG entry's decoder, over its stored data.
  MpegStreamHolder mpegStream;
  BankEntrySource mpegSource;
  // A refused entry is logged once per bank and entry.
  void Refuse(int32_t index, const char* reason);

 private:
  std::vector<int32_t> refused_;
};
