// VcrRecorder: the replay file's header state, its chunk index and the temporary
// plain stream "__vcr.tmp" in the replay folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/hires_timer.h"
#include "presentation/replay_chunks.h"
#include "presentation/replay_layout.h"
#include "race/state_interpolator.h"

class EventQueue;

// A loose object's poses in playback: keyed by the pose's subtype (1 cone .. 6 part)
// and the object's index (payload byte 0), with the time it was last touched.
struct ReplayLooseObject {
  int32_t subtype = 0;
  int32_t object = 0;
  float touched_s = 0.0f;
  VehicleStateInterpolator poses;
};

// Recent material, one time slice of the ring: four message lists and, per list, the
// slots present and the slots already examined by thinning (bit = slot).
struct ReplaySlice {
  bool unsorted = true;
  bool flushed = false;
  uint64_t present[kReplayLists] = {};
  uint64_t examined[kReplayLists] = {};
  float start_s = 0.0f;
  int32_t messages = 0;
  ReplayList lists[kReplayLists];
};

class VcrRecorder {
 public:
  // 0 closed, 1 recording, 2 playback.
  static constexpr int32_t kClosed = 0;
  static constexpr int32_t kRecording = 1;
  static constexpr int32_t kPlayback = 2;

  // The header from the recorder's names, player slot, session type and vehicle records,
  // the bookmarks when asked, then C, M and D over the indexed chunks in [start, end].
  // True when a chunk is in range and every record was written.
  bool WriteFile(DataFile& file, float start_s, float end_s, bool bookmarks);
  // Copies the file (gzip or plain) into the temporary file and reads it whole; on any
  // fault nothing of the recorder's state is replaced (a level-1 line names the fault).
  bool ReadFile(const char* path);
  // Whether `file` begins with the tag and version 1.011.
  static bool CheckHeader(DataFile& file) { return CheckReplayHeader(file); }
  // The records of one indexed chunk of the temporary plain copy.
  bool ReadChunk(const ReplayChunkEntry& entry, std::vector<EventMessage>* out);

  // The ring: 96 slices; newest and oldest -1 when empty.
  static constexpr int32_t kSlices = 96;
  // A slice takes at most this many messages; further ones are dropped and counted.
  static constexpr int32_t kMaxSliceMessages = 2048;
  // A message this long after its slice's start is dropped.
  static constexpr float kSliceReach_s = 1.5f;

  // Starts a recording into the temporary file (deleted and made again); false, with
  // the file state left closed, when it cannot be created.
  bool BeginRecording();
  // One recording step at race time `t`: with `slots`, the vehicle records; a snapshot
  // of every car of the field whose wall-clock interval has passed (steps more than
  // 0.025 s apart and at another race time than the last); then the
  // messages of `queue`, peeked, never taken: loose-object poses (category 1, subtypes
  // 1-6) and categories 2, 3, 4 and 6; a new slice when the newest is a snapshot
  // interval old. Nothing while suspended or stopped by a limit.
  void Record(EventQueue& queue, bool slots, float t);
  // Closes a slot's record whose car or driver changed (at race time `t`) and opens one
  // for the car now in the slot; nothing past 65,535 records (logged once).
  void UpdateVehicleRecords(float t);
  // The snapshot interval of fidelity 0-4.
  void SetFidelity(int32_t level);
  // Adds the frame's seconds to the disk-check timer; past 60 s, checks the replay
  // folder's free space and stops the recording under 512 MB. False once stopped.
  bool CheckDiskSpace(float frame_s);
  // Start = the first chunk's time, end = the last's (0 without chunks).
  void RefreshRange();
  // A new newest slice from `t` (the oldest flushed first when all 96 are in use).
  void StartSlice(float t);
  // Adds one message to the slice its time falls in; false when it is dropped.
  bool AddMessage(const EventMessage& message, float t);
  // Flushes the oldest slice as chunks into the temporary file.
  void FlushOldest();
  // Flushes every slice, oldest first, and refreshes the recorded range.
  void FlushAll();
  // Drops the slot's snapshots in the ring that the state interpolator rebuilds from
  // the snapshots around them within the fidelity's tolerances (nothing for an unused
  // slot). Each list is walked from the newest slice back to the first examined message
  // or 12 messages; fewer than 9 leave it alone.
  void ThinSnapshots(int32_t slot);
  // Whether snapshot `c` may go between the older anchor `a` and the newer `b`.
  bool PassesDropTest(int32_t slot, const EventMessage& a, const EventMessage& c, const EventMessage& b) const;
  // Thins every slot, then flushes every slice.
  void ThinAndFlush();
  // Every slice back to the pool, the ring empty.
  void ClearRing();
  int32_t SlicesInUse() const;

  // With `record`: ends any earlier recording (Save), clears the header and index,
  // notes the target, the track's scene and waypoint file names, the player slot and the
  // session type, and starts recording into the temporary file; false when that file
  // cannot be made. Without: reads `file_name` for playback (ReadFile).
  bool Open(const char* file_name, bool record);
  // Ends the recording: flushes the ring and, outside the Restart phase with a recorded
  // range longer than 0 and `save` set, writes the target; the temporary file is
  // closed and deleted either way. True when a replay was written.
  bool Save(bool save);
  // The header over [start, end] and that range's chunks of the temporary file, to
  // `target` at gzip 9 through a temporary file renamed over it only when every write
  // succeeded. False, the target as it was and the reason logged (and told the operator
  // on a server), when no chunk is in range or anything failed.
  bool WriteReplay(const char* target, float start, float end, bool bookmarks);

  // Appends the indexed chunks whose time lies in [start, end] (up to the first later
  // one) from the plain stream `from` of `from_bytes` bytes to `out`, each chunk to the
  // next one's position. The bytes copied (0 when no chunk is in range); -1 when a read
  // or a write came short.
  int64_t CopyChunks(DataFile& from, int64_t from_bytes, DataFile& out, float start, float end);
  // The local player's best lap, [best lap start, start + best lap], as
  // "<target stem> Hot Lap.Vcr"; false without a local player, a valid lap or a chunk
  // in its range (nothing is written then).
  bool SaveHotLap();
  std::string HotLapPath() const;

  // "<replay folder>__vcr.tmp".
  static std::string TempPath();
  void ResetForTest();

  // Playback.
  // The copy stops (the load refused) when REPLAYDIR's file system would fall below this.
  static constexpr int64_t kPlaybackReserveBytes = 512LL * 1024 * 1024;
  // Each pass of an interpolator reload reads at most this many chunks.
  static constexpr int32_t kMaxPassChunks = 64;
  // The events window's longest reach, and the loose objects' grace.
  static constexpr float kEventWindow_s = 1.667f;
  static constexpr float kLooseGrace_s = 2.5f;
  // A loose object is keyed by subtype and index: at most 6 x 256 of them.
  static constexpr size_t kMaxLooseObjects = 6 * 256;

  // Copies `path` (gzip or plain) into the temporary file in bounded blocks and reads
  // it; a copy that passes 2 GiB - 1 or would leave under 512 MB free is deleted and
  // refused. On success the playback state starts at the start time.
  bool OpenPlayback(const char* path);
  // Remembers the playback time as the previous one and goes to `t`, wrapped into the
  // range arithmetically (one step whatever t or the length).
  void Seek(float t);
  // The record of `slot` valid at `t`, or -1.
  int32_t RecordAt(int32_t slot, float t) const;
  // The first index entry whose running maximum of chunk times reaches `t` (the size
  // when none does).
  int32_t FirstChunkAtOrAfter(float t) const;
  // Rebuilds the field and the poses for the playback time and posts the events
  // between the previous and the current time; nothing when the time is unchanged and
  // the refresh flag clear.
  void Refresh();
  // Load: every slot with a record valid at the start gets mode 3 and its car, the
  // others -1; the field's count and active list follow. False when no car is assigned.
  bool AssignCarsAtStart();
  // The record's vehicle (by file name in the vehicle list, else nothing) and paint.
  void AssignRecordedCar(int32_t slot, const ReplayVehicleRecord& r);
  void ReassignCars(float t);
  // The object's interpolator (made when new; null past the limit).
  ReplayLooseObject* LooseObjectOf(const EventMessage& m, float t);
  void ReloadInterpolators(float t);
  void ReplayEvents(float p, float c);
  // Bookmarks (controls 9..13).
  void DropBookmark();
  void RemoveBookmarks();
  void RemoveAllBookmarks();
  void NextBookmark();
  void PreviousBookmark();
  // The played file rewritten with the changed bookmarks (the chunk bytes as they
  // were), whole or not at all.
  bool SaveBookmarks();
  void ClosePlayback();

  // The playback index (running maximum of chunk times) and one interpolator per
  // vehicle record, for whatever header and index the recorder holds.
  void PreparePlaybackIndex();

  // Instant replay (presentation/instant_replay.cpp): the recording's last seconds
  // shown from the temporary file, which is read through a second handle while the
  // writer's position is kept and given back at the end.
  // False (nothing changed) when the recorded range is not longer than 0.
  bool BeginInstantReplay();
  // One frame at step kind 0..4; false once the replay should end.
  bool RunFrame(int32_t kind);
  void EndInstantReplay();
  // The per-car state an instant replay puts back.
  struct InstantCar {
    bool saved = false;
    int32_t controlMode = -1;
    bool onTrack = false;
    bool tyresShown = true;
    bool driverShown = true;
  };
  bool instantReplay = false;
  float instantLength_s = 15.0f;
  float instantStart_s = 0.0f;  // the key step never goes back before it
  float instantLive_s = 0.0f;   // the live race time: the end of the recorded range
  int64_t instantTempPosition = -1;
  DataFile instantReader;
  InstantCar instantCars[replay::kSlots];

  float fileLength_s = 0.0f;  // D as the played file holds it
  float playTime_s = 0.0f;
  float previousTime_s = 0.0f;
  int32_t loopCount = 0;
  bool refresh = false;
  bool bookmarksChanged = false;
  std::string playedFile;
  // Per slot, one interpolator per vehicle record (header.vehicles's shape).
  std::vector<VehicleStateInterpolator> recordPoses[replay::kSlots];
  std::vector<ReplayLooseObject> looseObjects;
  // The running maximum of the index's chunk times (binary-searched).
  std::vector<float> indexReach;
  int32_t chunkCursor = -1;
  std::vector<EventMessage> chunkRecords;  // scratch for chunk reads
  // Names of vehicles not in the vehicle list, each logged once.
  std::vector<std::string> missingVehicles;

  ReplayHeader header;
  std::vector<ReplayChunkEntry> index;
  int32_t chunksWritten = 0;
  int32_t messagesWritten = 0;
  float start_s = 0.0f;
  float end_s = 0.0f;
  int32_t fileState = kClosed;
  DataFile temp;
  int64_t tempBytes = 0;  // the temporary copy's size, which bounds every chunk read

  std::string target;  // the replay file a recording is saved as
  ReplaySlice slices[kSlices];
  int32_t newest = -1;
  int32_t oldest = -1;
  ReplayBlockPool pool;
  float snapshotInterval_s = 0.125f;
  int32_t fidelity = 2;
  int32_t thinCursor = 0;  // the step thins slots k, k + 12, ... below 49
  float snapshotTimer_s[replay::kSlots] = {};
  HiResTimer stopwatch;
  bool diskStop = false;
  bool lengthStop = false;
  float diskCheckTimer_s = 0.0f;
  // The free-space probe (tests inject one).
  bool (*freeDisk)(const char* path, int64_t& free_bytes) = nullptr;
  float lastStep_s = -1e38f;
  bool suspended = false;
  bool writeFailed = false;        // a chunk write came short: the stream is cut there
  int64_t droppedMessages = 0;     // over a slice's limit, this recording
  int32_t vehicleRecords = 0;      // in the header, all slots
};
