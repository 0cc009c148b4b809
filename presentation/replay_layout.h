// The replay file (".Vcr"): one gzip stream at level 9 whose plain bytes are the
// header below followed by the chunk stream; the recorder's "__vcr.tmp" holds the
// chunk stream alone while a race is recorded, and a plain copy of the whole file
// while one is played. Little-endian, floats IEEE single precision.
//
// Header:
//   0        4   "VQRL"
//   4        4   f32 version 1.011 (73 68 81 3F)
//   8        4   s32 L1, then L1 bytes: scene file name (0..255)
//   12+L1    4   s32 L2, then L2 bytes: AI waypoint file name (0..255)
//   16+L1+L2 1   u8 player slot (0..48)
//   17+L1+L2 1   u8 session type (0..8)
//   18+L1+L2 4   s32 V, then V vehicle records (slot 0's first, each slot's in order made)
//   ...      1   u8 B, then B bookmarks (ascending time)
//   ...      4   s32 C chunks | 4 s32 M event records in them | 4 f32 D = end - start
//   ...          C chunks (ascending time)
// Vehicle record (75 bytes at least):
//   1 u8 slot | 1+n driver name (n <= 63) | 32 vehicle file, NUL-padded | 32 paint file,
//   NUL-padded | 4 f32 first time | 4 f32 last time (-1e32 open) | 1 u8 skin flag, then
//   when set: five texts (u8 n, n <= 127, bytes), u8 count + s32 layer colours,
//   u8 count + s32 word colours, u8 count + stamp names (u8 n, bytes)
// Bookmark (5 bytes at least): 4 f32 time | 1+n name (length modulo 256)
// Chunk (6 bytes at least): 4 f32 T, the earliest message time | 2 u16 K | K event records
// Event record (4 bytes at least): 4 u32 message header | 1 u8 q, only for a vehicle
//   snapshot (category 1, subtype 0): message time = T + q x 0.000167 (T for any other)
//   | P payload bytes, P = (header >> 6) & 0x3FF
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "race/event_message.h"

class DataFile;

namespace replay {
inline constexpr char kTag[4] = {'V', 'Q', 'R', 'L'};
inline constexpr float kVersion = 1.011f;
inline constexpr int32_t kSlots = 49;  // 0..47 cars, 48 the pace car
inline constexpr float kOpenTime = -1e32f;
inline constexpr float kOffsetStep_s = 0.000167f;
inline constexpr float kChunkWindow_s = 0.02f;
inline constexpr int32_t kMaxFileName = 255;
inline constexpr int32_t kMaxDriverName = 63;
inline constexpr int32_t kNameField = 32;
inline constexpr int32_t kMaxSkinText = 127;
inline constexpr int32_t kMaxSessionType = 8;
inline constexpr int32_t kMaxVehicleRecords = 65535;
inline constexpr int32_t kMaxBookmarks = 255;
inline constexpr int32_t kSnapshotBytes = 52;
inline constexpr int32_t kMinPoseBytes = 26;
inline constexpr int64_t kMinVehicleRecordBytes = 75;
inline constexpr int64_t kMinBookmarkBytes = 5;
inline constexpr int64_t kMinChunkBytes = 6;
inline constexpr int64_t kMinEventRecordBytes = 4;
// Chunk positions are int32: no stream may reach past that.
inline constexpr int64_t kMaxStreamBytes = 0x7FFFFFFF;
// Category-1 subtypes: 0 snapshot, 7 compact snapshot, 1-6 loose-object poses.
inline constexpr int32_t kSnapshotSubtype = 0;
inline constexpr int32_t kMaxPoseSubtype = 6;
}  // namespace replay

struct CreateACarSkin;

// The car's create-a-car skin as the file carries it; kept for playback.
struct ReplaySkin {
  std::string model, style, wordText, decal, wordFont;
  std::vector<int32_t> layerColours, wordColours;
  std::vector<std::string> stamps;
};
// Between the car's skin and the file's form (colours keep their bits).
ReplaySkin ReplaySkinOf(const CreateACarSkin& skin);
void CopyReplaySkin(const ReplaySkin& from, CreateACarSkin* to);

// One car in one slot over a stretch of the recording.
struct ReplayVehicleRecord {
  uint8_t slot = 0;
  std::string driverName;   // at most 63 bytes
  std::string vehicleFile;  // without folder, at most 31 bytes
  std::string paintFile;    // without folder, at most 31 bytes
  float firstTime_s = replay::kOpenTime;
  float lastTime_s = replay::kOpenTime;
  bool hasSkin = false;
  ReplaySkin skin;

  bool ValidAt(float t) const {
    return (firstTime_s == replay::kOpenTime || firstTime_s <= t) && (lastTime_s == replay::kOpenTime || t <= lastTime_s);
  }
};

struct ReplayBookmark {
  float time_s = 0.0f;
  std::string name;
};

// In memory only: where a chunk begins in the plain stream.
struct ReplayChunkEntry {
  float time_s = 0.0f;
  int32_t position = 0;
  uint16_t count = 0;
};

// What a replay file's header holds.
struct ReplayHeader {
  std::string sceneFile;
  std::string aiwFile;
  uint8_t playerSlot = 0;
  uint8_t sessionType = 0;
  std::vector<ReplayVehicleRecord> vehicles[replay::kSlots];
  std::vector<ReplayBookmark> bookmarks;
};

// A file read whole: its header, the chunk index and the range.
struct ReplayContents {
  ReplayHeader header;
  std::vector<ReplayChunkEntry> index;
  int32_t messages = 0;
  float length_s = 0.0f;  // D as the file holds it
  float start_s = 0.0f;
  float end_s = 0.0f;
};

// Whether a message is one the file can hold (what the reader accepts): payload at
// most 196 bytes, slot 0-48 or 63, category 1, 2, 3, 4 or 6, a category-1 subtype
// of 0-6, a snapshot of 52 bytes and a pose of 26 or more. Null or the reason.
const char* ReplayRecordFault(uint32_t header);

// q for a snapshot at `time_s` in a chunk at `chunk_time_s`, within 0..255.
uint8_t ReplayOffsetStep(float time_s, float chunk_time_s);

// Event record: false when the message is not one the file holds or a write came short.
bool WriteReplayEventRecord(DataFile& file, const EventMessage& message, float chunk_time_s);
// Chunk entry: notes the position where T begins, then writes T and K.
bool WriteReplayChunkEntry(DataFile& file, float time_s, uint16_t count, ReplayChunkEntry* entry);

// The header as VcrRecorder::WriteFile writes it: every vehicle record, every bookmark
// (at most 255) when `bookmarks` is set, else a count of 0; then over the chunks of
// `index` whose time lies in [start, end] (stopping at the first later one) C, M and D.
// False, with no C, M or D written, when no chunk is in range; false too when a write
// came short or a record does not fit the layout.
bool WriteReplayHeader(DataFile& file, const ReplayHeader& header, const std::vector<ReplayChunkEntry>& index,
                       float start_s, float end_s, bool bookmarks);
// The same header with C, M and D given (a played file rewritten over all its chunks).
bool WriteReplayHeaderCounts(DataFile& file, const ReplayHeader& header, bool bookmarks, int64_t chunks,
                             int64_t messages, float length_s);

// Whether the file opened on `file` begins with the tag and version 1.011 (rewinds first).
bool CheckReplayHeader(DataFile& file);

// Reads a plain replay stream of `size_bytes` (the copy's size on disk) whole, trusting
// no byte: every count is bounded by the bytes left before any loop or allocation.
// On a fault, a level-1 line names `name` and the first fault; `out` is left as it was.
bool ReadReplayStream(DataFile& file, int64_t size_bytes, const char* name, ReplayContents* out);

// The records of one indexed chunk of the same plain stream, with their times.
// False (logged) when the chunk is not where the index says or a record is malformed.
bool ReadReplayChunk(DataFile& file, int64_t size_bytes, const ReplayChunkEntry& entry, std::vector<EventMessage>* out);
