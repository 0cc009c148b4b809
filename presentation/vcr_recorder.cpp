/*
 * Records race messages and car snapshots into a ring of time slices, spills the slices as chunks
 * into one temporary stream, and makes replay files by putting a header before a chosen range of
 * those chunks. Open starts a recording, Record feeds AddMessage step by step, and a full ring or
 * Save pushes slices through FlushOldest into the stream and the chunk index. Loading runs the
 * other way: ReadFile unpacks a replay to the same temporary path and ReadChunk reads from it.
 * Since both uses share that path, the index and fileState, a recording and a loaded replay
 * exclude each other.
 */
#include "presentation/vcr_recorder.h"

#include <cstdio>

#include <cmath>

#include "common/atomic_write.h"
#include "common/path_parts.h"
#include "common/text_dictionary.h"
#include "frontend/options.h"
#include "presentation/message_display.h"
#include "platform/sys.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "net/dedicated_server.h"
#include "platform/fs.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"

namespace {

constexpr size_t kCopyBlockBytes = 64 * 1024;
// The copy asks for the free space before every this many bytes (a multiple of a block).
constexpr int64_t kDiskProbeBytes = 4 * 1024 * 1024;
constexpr double kSnapshotStep_s = 0.025;
// A step thins every twelfth slot, starting one further each step.
constexpr int32_t kThinStride = 12;
constexpr float kDiskCheck_s = 60.0f;
constexpr int64_t kLowDiskBytes = 512LL * 1024 * 1024;
// Snapshot interval per fidelity 0-4.
constexpr float kSnapshotInterval_s[5] = {1.0f / 6, 1.0f / 8, 1.0f / 10, 1.0f / 12, 1.0f / 24};

}  // namespace

// The name is appended directly, so the configured folder has to end in its separator.
std::string VcrRecorder::TempPath() { return std::string(gConfig.replayDir.CStr()) + "__vcr.tmp"; }

void VcrRecorder::ResetForTest() {
  ClearRing();
  suspended = false;
  writeFailed = false;
  diskStop = false;
  lengthStop = false;
  diskCheckTimer_s = 0.0f;
  freeDisk = nullptr;
  fidelity = 2;
  thinCursor = 0;
  vehicleRecords = 0;
  droppedMessages = 0;
  lastStep_s = -1e38f;
  snapshotInterval_s = 0.125f;
  temp.Close();
  header = ReplayHeader{};
  index.clear();
  chunksWritten = 0;
  messagesWritten = 0;
  start_s = 0.0f;
  end_s = 0.0f;
  fileState = kClosed;
  tempBytes = 0;
  target.clear();
  ClosePlayback();
  instantReplay = false;
  instantReader.Close();
  instantTempPosition = -1;
  for (InstantCar& car : instantCars) car = InstantCar{};
}

bool VcrRecorder::WriteFile(DataFile& file, float start, float end, bool bookmarks) {
  return WriteReplayHeader(file, header, index, start, end, bookmarks);
}

bool VcrRecorder::ReadFile(const char* path) {
  DataFile source;
  // The header is checked before the temporary file is touched, so a file of the wrong kind does
  // not cost the one in use. The rewind is needed because the check has already read from the
  // start.
  if (!path || !source.OpenRead(path, false) || !CheckHeader(source) || !source.Rewind()) {
    SW_TRACE(1, "Replay file %s refused: not a replay file of this version", path ? path : "");
    return false;
  }
  // The plain copy takes the place of whatever the temporary file held.
  temp.Close();
  // Stays closed until the last step succeeds, so after a fault below ReadChunk refuses a
  // file-based read instead of using a half-made copy.
  fileState = kClosed;
  const std::string copy = TempPath();
  DataFile out;
  if (!out.OpenWrite(copy.c_str(), 0, false, true)) {
    SW_TRACE(1, "Replay file %s refused: %s cannot be written", path, copy.c_str());
    return false;
  }
  // The gzip reader can unpack far more than the file holds: the copy stops one byte
  // past the longest stream a chunk position can reach.
  // A small gzip file can unpack to gigabytes: the copy also stops before the replay
  // folder's file system falls under the reserve.
  std::vector<uint8_t> block(kCopyBlockBytes);
  int64_t copied = 0;
  bool written = true;
  const char* fault = nullptr;
  while (written && !fault) {
    // 4 MiB is 64 blocks, so full reads land on the multiple: the probe runs at 0, before the
    // first byte, then at 4 MiB, 8 MiB and so on.
    if (copied % kDiskProbeBytes == 0) {
      int64_t free_bytes = 0;
      const bool known = (freeDisk ? freeDisk : plat::GetFreeDisk)(gConfig.replayDir.CStr(), free_bytes);
      // The next 4 MiB are added to the reserve because they are written before the next probe:
      // under 516 MiB free the copy stops. If the free space cannot be found out, the copy goes
      // on.
      if (known && free_bytes < kPlaybackReserveBytes + kDiskProbeBytes) fault = "the replay folder's disk is nearly full";
    }
    if (fault) break;
    const size_t n = source.Read(block.data(), block.size());
    if (n == 0) break;
    written = out.Write(block.data(), n) == n;
    copied += static_cast<int64_t>(n);
    if (copied > replay::kMaxStreamBytes) fault = "it unpacks past 2 GiB";
  }
  // Close stands first so that it runs even after a failed write, and because buffered bytes may
  // fail only then.
  written = out.Close() && written;
  plat::DirEntry info;
  if (!fault && (!written || !plat::GetFileInfo(copy.c_str(), info) || info.size_bytes != copied))
    fault = "its plain copy could not be written";
  if (fault) {
    SW_TRACE(1, "Replay file %s refused: %s", path, fault);
    plat::RemoveFile(copy.c_str());
    return false;
  }
  DataFile plain;
  ReplayContents got;
  // Parsed into a local first, so a damaged stream leaves header and index as they were. The size
  // measured above is the bound for this read and, as tempBytes, for later chunk reads.
  if (!plain.OpenRead(copy.c_str(), false) || !ReadReplayStream(plain, info.size_bytes, path, &got)) {
    plain.Close();
    plat::RemoveFile(copy.c_str());
    return false;
  }
  header = std::move(got.header);
  index = std::move(got.index);
  chunksWritten = static_cast<int32_t>(index.size());
  messagesWritten = got.messages;
  fileLength_s = got.length_s;
  start_s = got.start_s;
  end_s = got.end_s;
  tempBytes = info.size_bytes;
  plain.Close();
  if (!temp.OpenRead(copy.c_str(), false)) return false;
  fileState = kPlayback;
  return true;
}

bool VcrRecorder::ReadChunk(const ReplayChunkEntry& entry, std::vector<EventMessage>* out) {
  // Instant replay is tested first because it has its own read handle and does not need fileState
  // to be kPlayback.
  if (instantReplay) return instantReader.IsOpen() && ReadReplayChunk(instantReader, tempBytes, entry, out);
  if (fileState != kPlayback || !temp.IsOpen()) return false;
  return ReadReplayChunk(temp, tempBytes, entry, out);
}

bool VcrRecorder::BeginRecording() {
  // Closed before the file is deleted and made again below, since an open handle can block the
  // removal on some platforms.
  temp.Close();
  fileState = kClosed;
  ClearRing();
  index.clear();
  chunksWritten = 0;
  messagesWritten = 0;
  start_s = 0.0f;
  end_s = 0.0f;
  // Far below any race time, so the first step passes Record's test for a changed time.
  lastStep_s = -1e38f;
  writeFailed = false;
  droppedMessages = 0;
  const std::string path = TempPath();
  plat::MakeDir(gConfig.replayDir.CStr());
  plat::RemoveFile(path.c_str());
  if (!temp.OpenWrite(path.c_str(), 0, false, true)) {
    SW_TRACE(1, "Could not create the replay recording file %s", path.c_str());
    return false;
  }
  // Set only once the file is open: FlushOldest writes to temp in this state alone.
  fileState = kRecording;
  diskStop = false;
  lengthStop = false;
  diskCheckTimer_s = 0.0f;
  thinCursor = 0;
  for (float& timer : snapshotTimer_s) timer = 0.0f;
  stopwatch.Init(1);
  return true;
}

namespace {

std::string Cut(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

}  // namespace

void VcrRecorder::UpdateVehicleRecords(float t) {
  for (int32_t s = 0; s < replay::kSlots; ++s) {
    const VehicleSlot& slot = gDynMan.slots[s];
    const std::string driver = Cut(slot.name, replay::kMaxDriverName);
    const std::string vehicle = Cut(FileNamePart(slot.vehiclePath, kAnySeparator), replay::kNameField - 1);
    std::vector<ReplayVehicleRecord>& records = header.vehicles[s];
    if (!records.empty() && records.back().driverName == driver && records.back().vehicleFile == vehicle) continue;
    // The old record is closed before the empty-slot test below, so a change that leaves the slot
    // without a car still ends it at t.
    if (!records.empty() && records.back().lastTime_s == replay::kOpenTime) records.back().lastTime_s = t;
    if (slot.dynamics.controlMode == -1) continue;
    if (vehicleRecords >= replay::kMaxVehicleRecords) {
      // The counter moves on past the limit, so the equality holds once and the trace is written a
      // single time.
      if (vehicleRecords++ == replay::kMaxVehicleRecords) SW_TRACE(1, "Replay: no vehicle records past 65,535");
      continue;
    }
    ReplayVehicleRecord r;
    r.slot = static_cast<uint8_t>(s);
    r.driverName = driver;
    r.vehicleFile = vehicle;
    char paint[512] = {};
    const VehicleEntry* entry = gVehicleList.At(slot.vehicleIndex);
    if (entry && entry->GetPaintScheme(slot.paintScheme, paint, sizeof paint))
      r.paintFile = Cut(FileNamePart(paint, kAnySeparator), replay::kNameField - 1);
    const VehicleGraphics& g = slot.dynamics.graphics;
    r.hasSkin = g.hasSkin;
    if (g.hasSkin) r.skin = ReplaySkinOf(g.skin);
    r.firstTime_s = t;
    records.push_back(std::move(r));
    ++vehicleRecords;
  }
}

// Out-of-range levels are clamped, which keeps the table index valid: -3 acts as 0 and 9 as 4, or
// 24 snapshots a second.
void VcrRecorder::SetFidelity(int32_t level) {
  fidelity = level < 0 ? 0 : level > 4 ? 4 : level;
  snapshotInterval_s = kSnapshotInterval_s[fidelity];
}

bool VcrRecorder::CheckDiskSpace(float frame_s) {
  if (diskStop) return false;
  diskCheckTimer_s += frame_s;
  if (!(diskCheckTimer_s > kDiskCheck_s)) return true;
  diskCheckTimer_s = 0.0f;
  int64_t free_bytes = 0;
  // The replay folder's file system, where the recording grows.
  const bool known = (freeDisk ? freeDisk : plat::GetFreeDisk)(gConfig.replayDir.CStr(), free_bytes);
  // A probe that cannot tell the free space does not stop the recording.
  if (known && free_bytes < kLowDiskBytes) {
    // Stays set until a new recording clears it; until then Record returns at once, even if space
    // is freed.
    diskStop = true;
    char text[128];
    gTextDictionary.Lookup("Disk space low, replay recording stopped.", text, sizeof text);
    SW_TRACE(1, "%s", text);
    gMessageDisplay.PostMessageLine(text, 3, MessageDisplay::kColourByLevel, false);
  }
  return !diskStop;
}

// An empty index gives a range of length 0, which Save takes as nothing to write.
void VcrRecorder::RefreshRange() {
  start_s = index.empty() ? 0.0f : index.front().time_s;
  end_s = index.empty() ? 0.0f : index.back().time_s;
}

int32_t VcrRecorder::SlicesInUse() const {
  if (newest < 0) return 0;
  // FlushOldest does not move oldest past newest, so an emptied ring still has both on one slice.
  // The flushed flag tells that case from a single live slice.
  if (newest == oldest && slices[newest].flushed) return 0;
  // Adding kSlices keeps the difference positive after a wrap: newest 2 and oldest 95 give 3 + 1 =
  // 4 slices, namely 95, 0, 1 and 2.
  return (newest - oldest + kSlices) % kSlices + 1;
}

void VcrRecorder::ClearRing() {
  for (ReplaySlice& slice : slices)
    for (ReplayList& list : slice.lists) list.Clear(pool);
  newest = -1;
  oldest = -1;
}

namespace {

bool IsRecorded(const EventMessage& m) {
  const int32_t category = m.Category();
  // Of the vehicle states in the queue only loose-object poses pass; Record packs the cars' own
  // snapshots itself.
  if (category == event::kVehicleState) return m.Subtype() >= 1 && m.Subtype() <= replay::kMaxPoseSubtype;
  return category == event::kVehicleEvent || category == event::kSound || category == event::kRaceControl ||
         category == event::kPit;
}

}  // namespace

void VcrRecorder::StartSlice(float t) {
  // In a full ring the slot after newest is the oldest slice, so it must be flushed before newest
  // steps onto it and clears its lists.
  if (SlicesInUse() == kSlices) FlushOldest();
  if (SlicesInUse() == 0) {
    newest = 0;
    oldest = 0;
  } else {
    newest = (newest + 1) % kSlices;
  }
  ReplaySlice& s = slices[newest];
  for (ReplayList& list : s.lists) list.Clear(pool);
  for (int32_t i = 0; i < kReplayLists; ++i) s.present[i] = s.examined[i] = 0;
  s.unsorted = true;
  s.flushed = false;
  s.messages = 0;
  s.start_s = t;
}

bool VcrRecorder::AddMessage(const EventMessage& message, float t) {
  const int32_t list = ReplayListOf(message.Category());
  if (list < 0 || ReplayRecordFault(message.header)) return false;
  if (SlicesInUse() == 0) StartSlice(t);
  const float m = message.Time();
  const int32_t in_use = SlicesInUse();
  ReplaySlice* slice = nullptr;
  // Walks back from the newest slice to the first that starts at or before the message's own time:
  // with starts 10.0, 10.1 and 10.2, a message from 10.15 lands in the second. One older than
  // every slice finds none and is dropped.
  for (int32_t i = 0, at = newest; i < in_use; ++i, at = (at - 1 + kSlices) % kSlices)
    if (slices[at].start_s <= m) {
      slice = &slices[at];
      break;
    }
  if (!slice || !(m < slice->start_s + kSliceReach_s)) return false;
  const int32_t slot = message.Slot();
  // A slot past the table gets no bit, which avoids an oversized shift and means such a message is
  // not marked as present.
  const uint64_t bit = slot < replay::kSlots ? uint64_t{1} << slot : 0;
  // A slice holds at most one snapshot per car, so a second one in the same slice is refused.
  if (list == 0 && message.Subtype() == replay::kSnapshotSubtype && (slice->present[0] & bit)) return false;
  if (slice->messages >= kMaxSliceMessages) {
    // Peers' messages fill the slices: the pool and a chunk's count stay bounded.
    if (droppedMessages++ == 0) SW_TRACE(1, "Replay slice full: further messages of a slice are not recorded");
    return false;
  }
  ReplayBlock* block = pool.Take();
  block->message.Copy(message);
  slice->lists[list].Append(block);
  slice->present[list] |= bit;
  ++slice->messages;
  return true;
}

void VcrRecorder::Record(EventQueue& queue, bool slots, float t) {
  if (suspended || fileState != kRecording || diskStop || lengthStop) return;
  // The snapshot cadence is wall time; steps closer than 0.025 s take none.
  const double elapsed = stopwatch.Elapsed();
  if (slots) UpdateVehicleRecords(t);
  // Whichever step of the frame comes first takes the snapshots: the second, at the
  // same race time, never would.
  if (elapsed > kSnapshotStep_s && std::fabs(t - lastStep_s) > 0.001f) {
    stopwatch.Restart();
    for (int32_t id = gDynMan.FirstVehicle(); !gDynMan.IterationDone(); id = gDynMan.NextVehicle()) {
      if (id < 0 || id >= replay::kSlots) break;
      if (gDynMan.slots[id].dynamics.controlMode == -1) continue;  // no car in the slot
      // Adds the wall time since the last sampling step. With steps of 0.05 s and an interval of
      // 0.125 s the timer reads 0.05, 0.10, 0.15 and fires on the third; it restarts from 0, so
      // the remainder is not carried over.
      snapshotTimer_s[id] += static_cast<float>(elapsed);
      if (!(snapshotTimer_s[id] > snapshotInterval_s)) continue;
      snapshotTimer_s[id] = 0.0f;
      EventMessage m;
      gDynMan.slots[id].PackSnapshot(&m, t);
      AddMessage(m, t);
    }
    // Spreads the thinning over twelve steps: cursor 0 takes slots 0, 12, 24, 36 and 48, cursor 1
    // takes 1, 13, 25 and 37, and after cursor 11 it begins again.
    for (int32_t slot = thinCursor; slot < replay::kSlots; slot += kThinStride) ThinSnapshots(slot);
    thinCursor = (thinCursor + 1) % kThinStride;
  }
  lastStep_s = t;
  if (queue.Count() == 0) return;
  // Peeked, never taken: the relay and the dispatcher still need every message.
  queue.Rewind();
  EventMessage m;
  while (queue.Peek(&m))
    if (IsRecorded(m)) AddMessage(m, t);
  // Done after the queue is drained, so this step's messages are placed before the new slice
  // exists. At an interval of 0.1 s, a slice begun at 10.0 is followed by a new one at a step of
  // 10.12.
  if (SlicesInUse() > 0 && t >= slices[newest].start_s + snapshotInterval_s) StartSlice(t);
}

void VcrRecorder::FlushOldest() {
  if (SlicesInUse() == 0) return;
  ReplaySlice& s = slices[oldest];
  // After a failed write the blocks go back to the pool unwritten, so the ring keeps turning and
  // nothing is appended behind the break.
  if (writeFailed || fileState != kRecording) {
    for (ReplayList& list : s.lists) list.Clear(pool);
  } else {
    const ReplayFlushResult r = FlushReplayLists(s.lists, s.unsorted, temp, pool, index);
    chunksWritten += r.chunks;
    messagesWritten += r.messages;
    if (!r.written) {
      writeFailed = true;
      SW_TRACE(1, "Replay recording file %s: a write failed; the recording ends there", temp.Path());
    }
  }
  s.flushed = true;
  // The last slice is only marked as flushed and both indexes stay on it, the state SlicesInUse
  // counts as empty.
  if (oldest != newest) oldest = (oldest + 1) % kSlices;
}

void VcrRecorder::ThinAndFlush() {
  // Thinning has to come first: it works on the slices in the ring, and what has been flushed can
  // no longer be dropped.
  for (int32_t slot = 0; slot < replay::kSlots; ++slot) ThinSnapshots(slot);
  FlushAll();
}

void VcrRecorder::FlushAll() {
  // The count is taken once, and each FlushOldest retires one slice. The range is refreshed
  // afterwards because FlushOldest leaves start_s and end_s alone.
  for (int32_t n = SlicesInUse(); n > 0; --n) FlushOldest();
  RefreshRange();
}

bool VcrRecorder::Open(const char* file_name, bool record) {
  if (!record) return ReadFile(file_name);
  // Ends an earlier recording without writing it and deletes its temporary file, while the old
  // header and target still belong together.
  Save(false);
  header = ReplayHeader{};
  vehicleRecords = 0;
  // A null name leaves the target empty, and then neither Save nor SaveHotLap writes a replay.
  target = file_name ? file_name : "";
  header.sceneFile = gPlayerFile.sceneFile.Get();
  header.aiwFile = gPlayerFile.aiDatabaseFile.Get();
  if (header.sceneFile.size() > replay::kMaxFileName) header.sceneFile.resize(replay::kMaxFileName);
  if (header.aiwFile.size() > replay::kMaxFileName) header.aiwFile.resize(replay::kMaxFileName);
  // No local player on a server: the first car of the field stands for it.
  const int32_t first = gDynMan.FirstVehicle();
  header.playerSlot = first >= 0 && first < replay::kSlots ? static_cast<uint8_t>(first) : 0;
  header.sessionType = static_cast<uint8_t>(gGame.sessionType >= 0 && gGame.sessionType <= replay::kMaxSessionType
                                                ? gGame.sessionType
                                                : 0);
  suspended = false;
  return BeginRecording();
}

bool VcrRecorder::Save(bool save) {
  bool saved = false;
  if (fileState == kRecording) {
    // Must precede the range test, since end_s is brought up to date by this flush.
    ThinAndFlush();
    if (gGame.phase != Game::kRestart && end_s - start_s > 0.0f && save && !target.empty()) {
      gOptions.ShowFrontEndNotice(gTextDictionary.Translate("Saving Replay"), 1.0f, true);
      saved = WriteReplay(target.c_str(), start_s, end_s, true);
    }
    temp.Close();
    plat::RemoveFile(TempPath().c_str());
  } else {
    // After playback the handle is closed but the copy stays on disk; the next recording or load
    // replaces it.
    temp.Close();
  }
  fileState = kClosed;
  index.clear();
  return saved;
}

namespace {

void ReportUnsaved(const char* target, const char* why) {
  char text[512];
  std::snprintf(text, sizeof text, "Replay %s not saved: %s", target, why);
  SW_TRACE(1, "%s", text);
  if (gNetComm.IsDedicatedServer()) GetDedicatedServer().Console().Notice(text);
}

}  // namespace

int64_t VcrRecorder::CopyChunks(DataFile& from, int64_t from_bytes, DataFile& out, float start, float end) {
  // Both start at the index size, meaning not found. With chunk times 1, 2, 3, 4 and a range of 2
  // to 3, first becomes 1 and past 3, so the bytes from chunk 1's position up to chunk 3's are
  // copied.
  size_t first = index.size(), past = index.size();
  for (size_t i = 0; i < index.size(); ++i) {
    if (index[i].time_s > end) {
      past = i;
      break;
    }
    if (index[i].time_s >= start && first == index.size()) first = i;
  }
  if (first >= past) return 0;
  // Each chunk runs to the next one's position; the last to the end of the stream.
  const int64_t begin = index[first].position;
  const int64_t until = past < index.size() ? index[past].position : from_bytes;
  // Positions that run backwards or past the stream's end are refused before any byte is copied.
  if (until < begin || until > from_bytes || from.Seek(begin) != begin) return -1;
  std::vector<uint8_t> block(kCopyBlockBytes);
  int64_t copied = 0;
  for (int64_t left = until - begin; left > 0;) {
    const size_t n = static_cast<size_t>(left < static_cast<int64_t>(block.size()) ? left : static_cast<int64_t>(block.size()));
    if (from.Read(block.data(), n) != n || out.Write(block.data(), n) != n) return -1;
    left -= static_cast<int64_t>(n);
    copied += static_cast<int64_t>(n);
  }
  return copied;
}

bool VcrRecorder::WriteReplay(const char* to, float start, float end, bool bookmarks) {
  if (!to || !*to) return false;
  const std::string stream = TempPath();
  // Played, the copy is open for reading only: there is nothing to flush.
  if (fileState == kRecording && temp.IsOpen() && !temp.Flush()) {
    ReportUnsaved(to, "the recording file could not be flushed");
    return false;
  }
  plat::DirEntry info;
  DataFile in;
  if (!plat::GetFileInfo(stream.c_str(), info) || !in.OpenRead(stream.c_str(), false)) {
    ReportUnsaved(to, "the recording file could not be read");
    return false;
  }
  // No header-only file: a range without a chunk writes nothing.
  DataFile out;
  std::string out_temp;
  if (!BeginAtomicWrite(to, out, out_temp, 4)) {
    ReportUnsaved(to, "it could not be opened for writing");
    return false;
  }
  const char* fault = nullptr;
  // The header goes out before the chunks it indexes. A copy of 0 bytes counts as a fault too, so
  // a header without chunks is not committed.
  if (!WriteFile(out, start, end, bookmarks)) fault = "no recorded chunk in its range, or its header could not be written";
  else if (CopyChunks(in, info.size_bytes, out, start, end) <= 0) fault = "the recording could not be copied";
  if (fault) {
    AbortAtomicWrite(out, out_temp);
    ReportUnsaved(to, fault);
    return false;
  }
  if (!CommitAtomicWrite(out, out_temp, to)) {
    ReportUnsaved(to, "a write failed");
    return false;
  }
  return true;
}

std::string VcrRecorder::HotLapPath() const {
  const size_t dot = target.rfind('.');
  const size_t folder = target.find_last_of("\\/");
  // A dot counts as an extension only after the last separator. "race.Vcr" becomes "race Hot
  // Lap.Vcr" if the words are left untranslated, while "cup.v1/spa" keeps its folder name whole
  // and becomes "cup.v1/spa Hot Lap.Vcr".
  const bool has_extension = dot != std::string::npos && (folder == std::string::npos || dot > folder);
  std::string words = gTextDictionary.Translate("Hot Lap");
  // The dictionary's text stays inside the replay folder.
  for (char& c : words)
    if (c == '\\' || c == '/' || c == ':') c = '_';
  return (has_extension ? target.substr(0, dot) : target) + " " + words + ".Vcr";
}

bool VcrRecorder::SaveHotLap() {
  if (fileState != kRecording || target.empty()) return false;
  // The local player's car: a server has none and saves no hot lap.
  const VehicleSlot* player = gDynMan.HasPlayerVehicle() ? gDynMan.PlayerEntry() : nullptr;
  if (!player) return false;
  const float best = player->scoring.bestLap;
  const float from = player->scoring.bestLapStart;
  // The negated comparison turns away 0, negative and NaN lap times; the finite tests catch
  // infinities. A lap of 92.5 s begun at 83.0 then asks for the range 83.0 to 175.5.
  if (!(best > 0.0f) || !std::isfinite(best) || !std::isfinite(from)) return false;
  gOptions.ShowFrontEndNotice(gTextDictionary.Translate("Saving Hot Lap"), 1.0f, true);
  return WriteReplay(HotLapPath().c_str(), from, from + best, true);
}
