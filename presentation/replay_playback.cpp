// Playback of a replay: the field rebuilt from the vehicle records, the poses loaded
// around the playback time and the recorded events posted again. Everything is read
// from the plain temporary copy through the chunk index; nothing read from the file
// becomes a path.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/ascii.h"
#include "common/atomic_write.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "presentation/vcr_recorder.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/vehicle_list.h"

namespace {

constexpr float kBookmarkReach_s = 2.0f;
// An events window reads at most this many chunks (a file of equal chunk times
// would otherwise make every window the whole file).
constexpr int32_t kMaxWindowChunks = 16384;

bool IsLoosePose(const EventMessage& m) {
  return m.Category() == event::kVehicleState && m.Subtype() >= 1 && m.Subtype() <= replay::kMaxPoseSubtype;
}

bool IsCarSnapshot(const EventMessage& m) {
  return m.Category() == event::kVehicleState && m.Subtype() == replay::kSnapshotSubtype;
}

bool Brackets(const VehicleStateInterpolator& p, float t) {
  return p.HasOlder() && p.older.Time() <= t && p.HasNewer() && p.newer.Time() >= t;
}

// The list entry whose file name (without folder) is `name`, compared without case;
// -1 when the list has none. Never a lookup that falls back to another car.
int32_t ListedVehicle(const std::string& name) {
  if (name.empty()) return -1;
  for (int32_t i = 0; i < gVehicleList.Count(); ++i)
    if (AsciiEqualNoCase(FileNamePart(gVehicleList.At(i)->file.CStr(), kAnySeparator), name.c_str())) return i;
  return -1;
}

// The scheme whose file name is the recorded one; 0 (the default) when none is.
int32_t RecordedScheme(int32_t vehicle, const std::string& paint) {
  VehicleEntry* entry = gVehicleList.At(vehicle);
  if (!entry || paint.empty()) return 0;
  const int32_t n = entry->CountPaintSchemes();
  char path[512];
  for (int32_t i = 0; i < n; ++i)
    if (entry->GetPaintScheme(i, path, sizeof path) && AsciiEqualNoCase(FileNamePart(path, kAnySeparator), paint.c_str()))
      return i;
  return 0;
}

bool SameVehicle(const VehicleSlot& slot, const ReplayVehicleRecord& r) {
  return AsciiEqualNoCase(FileNamePart(slot.vehiclePath, kAnySeparator), r.vehicleFile.c_str());
}

// A car counts as loaded while its slot holds a vehicle: a vehicle without a graphics
// template never gets a built car, and asking for one would reload it every refresh.
bool CarLoaded(const VehicleSlot& slot) { return slot.vehicleIndex >= 0; }

}  // namespace

bool VcrRecorder::OpenPlayback(const char* path) {
  ClosePlayback();
  if (!ReadFile(path)) return false;
  loopCount = 0;
  PreparePlaybackIndex();
  playedFile = path;
  playTime_s = previousTime_s = start_s;
  Seek(start_s);
  return true;
}

void VcrRecorder::PreparePlaybackIndex() {
  for (int32_t s = 0; s < replay::kSlots; ++s) recordPoses[s].assign(header.vehicles[s].size(), VehicleStateInterpolator{});
  looseObjects.clear();
  chunkCursor = -1;
  indexReach.resize(index.size());
  float reach = -std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < index.size(); ++i) indexReach[i] = reach = std::max(reach, index[i].time_s);
}

void VcrRecorder::ClosePlayback() {
  for (auto& poses : recordPoses) poses.clear();
  looseObjects.clear();
  indexReach.clear();
  chunkRecords.clear();
  missingVehicles.clear();
  chunkCursor = -1;
  playTime_s = previousTime_s = 0.0f;
  loopCount = 0;
  refresh = false;
  bookmarksChanged = false;
  playedFile.clear();
}

void VcrRecorder::Seek(float t) {
  previousTime_s = playTime_s;
  const double start = start_s, end = end_s, length = end - start;
  if (!(length > 0.0) || !std::isfinite(t)) {
    playTime_s = start_s;
    return;
  }
  // As many single wraps as the repeated seeks would make, in one step.
  double x = t;
  if (x < start) {
    const double n = std::ceil((start - x) / length);
    x = std::max(start, x + n * length);
    previousTime_s = static_cast<float>(previousTime_s + n * length);
  }
  if (x > end) {
    const double n = std::ceil((x - end) / length);
    x = std::clamp(x - n * length, start, end);
    previousTime_s = static_cast<float>(x + length);
    const double loops = static_cast<double>(loopCount) + n;
    loopCount = loops >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(loops);
  }
  playTime_s = static_cast<float>(x);
}

int32_t VcrRecorder::RecordAt(int32_t slot, float t) const {
  if (slot < 0 || slot >= replay::kSlots) return -1;
  const std::vector<ReplayVehicleRecord>& records = header.vehicles[slot];
  // The newest valid record: at a change both the closed and the new one hold t.
  for (size_t i = records.size(); i-- > 0;)
    if (records[i].ValidAt(t)) return static_cast<int32_t>(i);
  return -1;
}

int32_t VcrRecorder::FirstChunkAtOrAfter(float t) const {
  return static_cast<int32_t>(std::lower_bound(indexReach.begin(), indexReach.end(), t) - indexReach.begin());
}

void VcrRecorder::AssignRecordedCar(int32_t s, const ReplayVehicleRecord& r) {
  VehicleSlot& slot = gDynMan.slots[s];
  const int32_t vehicle = ListedVehicle(r.vehicleFile);
  if (vehicle < 0) {
    if (std::find(missingVehicles.begin(), missingVehicles.end(), r.vehicleFile) == missingVehicles.end()) {
      if (missingVehicles.size() < replay::kSlots) missingVehicles.push_back(r.vehicleFile);
      SW_TRACE(1, "Replay: vehicle %s is not in the vehicle list; its slot stays empty", r.vehicleFile.c_str());
    }
    return;
  }
  slot.AssignVehicle(vehicle);
  slot.paintScheme = RecordedScheme(vehicle, r.paintFile);
  // A record without a skin clears the one the slot's previous car had.
  if (!r.hasSkin) {
    slot.dynamics.graphics.SetSkin(nullptr);
    return;
  }
  CreateACarSkin skin;
  CopyReplaySkin(r.skin, &skin);
  slot.dynamics.graphics.SetSkin(&skin);
}

bool VcrRecorder::AssignCarsAtStart() {
  int32_t cars = 0;
  for (int32_t s = 0; s < replay::kSlots; ++s) {
    VehicleSlot& slot = gDynMan.slots[s];
    const int32_t r = RecordAt(s, start_s);
    if (r >= 0) AssignRecordedCar(s, header.vehicles[s][r]);
    if (r < 0 || !CarLoaded(slot) || !SameVehicle(slot, header.vehicles[s][r])) {
      slot.dynamics.controlMode = -1;
      continue;
    }
    const ReplayVehicleRecord& rec = header.vehicles[s][r];
    slot.dynamics.controlMode = 3;
    slot.SetDriverName(rec.driverName.c_str());
    slot.scoring.position = s + 1;
    ++cars;
  }
  gDynMan.activeCount = cars;
  gDynMan.BuildActiveList();
  return cars > 0;
}

void VcrRecorder::ReassignCars(float t) {
  for (int32_t s = 0; s < replay::kSlots; ++s) {
    VehicleSlot& slot = gDynMan.slots[s];
    const int32_t r = RecordAt(s, t);
    if (r >= 0) {
      const ReplayVehicleRecord& rec = header.vehicles[s][r];
      const bool loaded = CarLoaded(slot);
      if (!SameVehicle(slot, rec) || !loaded) {
        AssignRecordedCar(s, rec);
        if (SameVehicle(slot, rec) && CarLoaded(slot)) {
          if (loaded) {
            slot.Release();
            --gDynMan.activeCount;
            AssignRecordedCar(s, rec);
          }
          slot.dynamics.controlMode = 0;
          ++gDynMan.activeCount;
          gDynMan.BuildActiveList();
          slot.Init(1);
          slot.Restart(true);
          slot.dynamics.controlMode = 3;
        }
      }
    } else if (CarLoaded(slot)) {
      slot.Release();
      slot.dynamics.controlMode = -1;
      --gDynMan.activeCount;
      gDynMan.BuildActiveList();
    }
    const char* driver = r >= 0 ? header.vehicles[s][r].driverName.c_str() : "";
    if (std::strcmp(slot.name, driver) != 0) slot.SetDriverName(driver);
  }
}

ReplayLooseObject* VcrRecorder::LooseObjectOf(const EventMessage& m, float t) {
  const int32_t object = m.payload[0];
  for (ReplayLooseObject& o : looseObjects)
    if (o.subtype == m.Subtype() && o.object == object) return &o;
  if (looseObjects.size() >= kMaxLooseObjects) return nullptr;
  ReplayLooseObject& o = looseObjects.emplace_back();
  o.subtype = m.Subtype();
  o.object = object;
  o.touched_s = t;
  return &o;
}

void VcrRecorder::ReloadInterpolators(float t) {
  bool need[replay::kSlots] = {};
  VehicleStateInterpolator* poses[replay::kSlots] = {};
  for (int32_t s = 0; s < replay::kSlots; ++s) {
    const int32_t r = RecordAt(s, t);
    if (r < 0 || static_cast<size_t>(r) >= recordPoses[s].size()) continue;
    poses[s] = &recordPoses[s][static_cast<size_t>(r)];
    need[s] = !Brackets(*poses[s], t);
    if (need[s]) poses[s]->Clear();
  }
  for (ReplayLooseObject& o : looseObjects) {
    VehicleStateInterpolator& p = o.poses;
    if (Brackets(p, t)) continue;
    if (p.HasNewer() && t > p.newer.Time()) {
      p.older = p.newer;
      p.ClearNewer();
    } else if (p.HasOlder() && t < p.older.Time()) {
      p.newer = p.older;
      p.ClearOlder();
    } else {
      p.Clear();
    }
  }
  if (index.empty()) return;
  const int32_t last = static_cast<int32_t>(index.size()) - 1;
  const int32_t cursor = std::min(FirstChunkAtOrAfter(t), last);
  chunkCursor = cursor;

  auto take = [&](const EventMessage& m) {
    if (IsCarSnapshot(m)) {
      const int32_t s = m.Slot();
      if (s < replay::kSlots && need[s]) poses[s]->AddReplaySnapshot(t, m);
    } else if (IsLoosePose(m)) {
      if (ReplayLooseObject* o = LooseObjectOf(m, t)) {
        o->poses.AddReplaySnapshot(t, m);
        o->touched_s = t;
      }
    }
  };
  auto cars_have = [&](bool older) {
    for (int32_t s = 0; s < replay::kSlots; ++s)
      if (need[s] && !(older ? poses[s]->HasOlder() : poses[s]->HasNewer())) return false;
    return true;
  };
  auto loose_have_older = [&] {
    for (const ReplayLooseObject& o : looseObjects)
      if (!o.poses.HasOlder()) return false;
    return true;
  };
  // Backwards from the cursor for the older snapshots.
  for (int32_t i = cursor, n = 0; i >= 0 && n < kMaxPassChunks; --i, ++n) {
    chunkRecords.clear();
    if (!ReadChunk(index[static_cast<size_t>(i)], &chunkRecords)) break;
    for (const EventMessage& m : chunkRecords) take(m);
    if (cars_have(true) && loose_have_older()) break;
  }
  // Forwards from the last chunk at or before t for the newer ones.
  int32_t from = cursor;
  if (from > 0 && index[static_cast<size_t>(from)].time_s > t) --from;
  for (int32_t i = from, n = 0; i <= last && n < kMaxPassChunks; ++i, ++n) {
    if (cars_have(false)) break;
    chunkRecords.clear();
    if (!ReadChunk(index[static_cast<size_t>(i)], &chunkRecords)) break;
    for (const EventMessage& m : chunkRecords) take(m);
  }
  // Objects that lost a side long ago are gone; the others are placed.
  for (size_t i = 0; i < looseObjects.size();) {
    ReplayLooseObject& o = looseObjects[i];
    const bool whole = o.poses.HasOlder() && o.poses.HasNewer();
    if (!whole && std::fabs(o.touched_s - t) > kLooseGrace_s) {
      looseObjects.erase(looseObjects.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (whole) {
      EventMessage pose;
      o.poses.InterpolatePose(t, &pose, 0.0f);
      o.touched_s = pose.Time();
      gCollisionWorld.ApplyRecordedObjectPose(pose);
    }
    ++i;
  }
}

void VcrRecorder::ReplayEvents(float p, float c) {
  if (p == c || !std::isfinite(p) || !std::isfinite(c)) return;
  float a = std::min(p, c), b = std::max(p, c);
  if (c > p) a = std::max(a, b - kEventWindow_s);
  else b = std::min(b, a + kEventWindow_s);
  const int32_t count = static_cast<int32_t>(index.size());
  int32_t read = 0;
  for (int32_t i = FirstChunkAtOrAfter(a); i < count && index[static_cast<size_t>(i)].time_s <= b; ++i) {
    if (read++ == kMaxWindowChunks) {
      SW_TRACE(1, "Replay %s: more than %d chunks in one events window; the rest are skipped", playedFile.c_str(),
               kMaxWindowChunks);
      break;
    }
    chunkRecords.clear();
    if (!ReadChunk(index[static_cast<size_t>(i)], &chunkRecords)) break;
    for (const EventMessage& m : chunkRecords) {
      if (m.Category() == event::kVehicleState) continue;
      // A full queue would lose the rest into its spare record: dispatch, then go on.
      if (gOutgoingQueue.Count() >= EventQueue::kMaxHeld) gOutgoingQueue.Drain();
      EventMessage* out = gOutgoingQueue.Post();
      out->Copy(m);
      out->origin = event::kLocalOrigin;
    }
  }
  gOutgoingQueue.Drain();
  if (std::floor(p * 40.0f) == std::floor(c * 40.0f)) return;
  for (int32_t id = gDynMan.FirstVehicle(); !gDynMan.IterationDone(); id = gDynMan.NextVehicle()) {
    if (id < 0 || id >= replay::kSlots) break;
    // The cars' motion follows in the frame's car step (the mode-3 sync).
    gDynMan.slots[id].dynamics.graphics.SetDeformTime(c);
  }
}

void VcrRecorder::Refresh() {
  if (playTime_s == previousTime_s && !refresh) return;
  // An instant replay shows the live field: its cars are never swapped or released.
  if (!instantReplay) ReassignCars(playTime_s);
  ReloadInterpolators(playTime_s);
  ReplayEvents(previousTime_s, playTime_s);
  refresh = false;
}

void VcrRecorder::RemoveBookmarks() {
  std::vector<ReplayBookmark>& marks = header.bookmarks;
  for (size_t i = 0; i < marks.size();) {
    if (marks[i].time_s > playTime_s + kBookmarkReach_s) break;
    if (std::fabs(marks[i].time_s - playTime_s) <= kBookmarkReach_s) {
      marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(i));
      bookmarksChanged = true;
      continue;
    }
    ++i;
  }
}

void VcrRecorder::DropBookmark() {
  // The count is one byte in the file.
  if (header.bookmarks.size() >= static_cast<size_t>(replay::kMaxBookmarks)) return;
  RemoveBookmarks();
  ReplayBookmark mark;
  mark.time_s = playTime_s;
  mark.name = std::to_string(header.bookmarks.size() + 1);
  header.bookmarks.push_back(std::move(mark));
  std::stable_sort(header.bookmarks.begin(), header.bookmarks.end(),
                   [](const ReplayBookmark& x, const ReplayBookmark& y) { return x.time_s < y.time_s; });
  bookmarksChanged = true;
}

void VcrRecorder::RemoveAllBookmarks() {
  header.bookmarks.clear();
  bookmarksChanged = true;
}

// The jumps set the time alone: the previous time stays, so no window replays them.
void VcrRecorder::NextBookmark() {
  const std::vector<ReplayBookmark>& marks = header.bookmarks;
  if (marks.empty()) return;
  for (const ReplayBookmark& m : marks)
    if (m.time_s > playTime_s) {
      playTime_s = m.time_s;
      return;
    }
  playTime_s = marks.front().time_s;
}

void VcrRecorder::PreviousBookmark() {
  const std::vector<ReplayBookmark>& marks = header.bookmarks;
  if (marks.empty()) return;
  for (size_t i = marks.size(); i-- > 0;)
    if (marks[i].time_s < playTime_s - kBookmarkReach_s) {
      playTime_s = marks[i].time_s;
      return;
    }
  playTime_s = marks.back().time_s;
}

bool VcrRecorder::SaveBookmarks() {
  if (!bookmarksChanged || playedFile.empty() || fileState != kPlayback || index.empty()) return false;
  bookmarksChanged = false;
  const char* to = playedFile.c_str();
  DataFile out;
  std::string out_temp;
  if (!BeginAtomicWrite(to, out, out_temp, 4)) {
    SW_TRACE(1, "Replay %s: bookmarks not saved: it could not be opened for writing", to);
    return false;
  }
  // The chunk bytes go over as they are, all of them, with the file's own C, M and D.
  const int64_t begin = index.front().position;
  bool ok = WriteReplayHeaderCounts(out, header, true, static_cast<int64_t>(index.size()), messagesWritten,
                                    fileLength_s) &&
            begin >= 0 && begin <= tempBytes && temp.Seek(begin) == begin;
  std::vector<uint8_t> block(64 * 1024);
  for (int64_t left = tempBytes - begin; ok && left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
    ok = temp.Read(block.data(), n) == n && out.Write(block.data(), n) == n;
    left -= static_cast<int64_t>(n);
  }
  if (!ok) {
    AbortAtomicWrite(out, out_temp);
    SW_TRACE(1, "Replay %s: bookmarks not saved: a read or write failed", to);
    return false;
  }
  if (!CommitAtomicWrite(out, out_temp, to)) {
    SW_TRACE(1, "Replay %s: bookmarks not saved: a write failed", to);
    return false;
  }
  return true;
}
