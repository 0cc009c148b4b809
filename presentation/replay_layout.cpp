/*
 * Encodes and decodes replay files: a tag and version, the scene and waypoint names, vehicle
 * records, bookmarks, totals, and then chunks of event records. Writers collect little-endian
 * bytes in a buffer and send them in one call per part; readers go through a bounded reader that
 * knows how many bytes remain and keeps the first fault. ReadReplayStream walks the whole file
 * once, checks the record headers and builds an index of chunk positions, which ReadReplayChunk
 * later uses to load one chunk's payloads. Writing and reading of event records share
 * ReplayRecordFault, so both sides accept the same headers.
 */
#include "presentation/replay_layout.h"

#include <cmath>
#include <cstring>

#include "common/data_file.h"
#include "common/trace.h"
#include "presentation/vehgfx_paint.h"

namespace {

using namespace replay;

// Reads from a plain stream whose remaining length is known: no read asks for more
// than is left, and the first fault sticks.
class BoundedReader {
 public:
  // The file must already stand at `offset`, with `left_bytes` counted from there; the reader
  // itself does not seek.
  BoundedReader(DataFile& file, int64_t left_bytes, int64_t offset) : file_(file), left_(left_bytes), offset_(offset) {}

  bool Fail(const char* why) {
    // Later failures are mostly consequences of the first, so the first reason is kept for the
    // log. Returning false lets a check end with `return Fail(...)`.
    if (!fault_) fault_ = why;
    return false;
  }
  const char* Fault() const { return fault_; }
  int64_t Left() const { return left_; }
  int64_t Offset() const { return offset_; }

  bool Bytes(void* dest, int64_t count) {
    if (fault_) return false;
    // The length is tested before the read, so a size taken from the file cannot carry the reader
    // past its end.
    if (count < 0 || count > left_) return Fail("the file ends early");
    if (count > 0 && file_.Read(dest, static_cast<size_t>(count)) != static_cast<size_t>(count))
      return Fail("a read came short");
    // Both counters move only after a whole read, which keeps Offset() equal to the file position
    // that the chunk index stores.
    left_ -= count;
    offset_ += count;
    return true;
  }
  bool SkipBytes(int64_t count) {
    if (fault_) return false;
    if (count < 0 || count > left_) return Fail("the file ends early");
    // Skipping reads and discards, so it passes the same checks as any other read. 600 bytes go as
    // 256, 256 and 88.
    uint8_t scrap[256];
    while (count > 0) {
      const int64_t n = count < static_cast<int64_t>(sizeof scrap) ? count : static_cast<int64_t>(sizeof scrap);
      if (!Bytes(scrap, n)) return false;
      count -= n;
    }
    return true;
  }
  bool U8(uint8_t& v) { return Bytes(&v, 1); }
  bool U16(uint16_t& v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    // Built from single bytes, so the result does not depend on the machine's byte order: 34 12 in
    // the file gives 0x1234.
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
        (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u = 0;
    if (!U32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
  }
  bool F32(float& v) {
    uint32_t u = 0;
    if (!U32(u)) return false;
    // Copies the bit pattern; a cast would convert the number instead.
    std::memcpy(&v, &u, 4);
    return true;
  }
  bool FiniteF32(float& v, const char* why) {
    if (!F32(v)) return false;
    return std::isfinite(v) ? true : Fail(why);
  }
  // u8 length then that many bytes, at most `max`.
  bool ShortText(std::string& out, int32_t max, const char* why) {
    uint8_t n = 0;
    if (!U8(n)) return false;
    if (n > max) return Fail(why);
    out.assign(n, '\0');
    return Bytes(out.data(), n);
  }
  // s32 length then that many bytes, 0..max.
  bool LongText(std::string& out, int32_t max, const char* why) {
    int32_t n = 0;
    if (!I32(n)) return false;
    // The limit is applied before the string is sized, so a wild length in the file cannot cause a
    // large allocation.
    if (n < 0 || n > max) return Fail(why);
    out.assign(static_cast<size_t>(n), '\0');
    return Bytes(out.data(), n);
  }
  // A NUL-padded field of `width` bytes that must hold its NUL.
  bool Padded(std::string& out, int32_t width) {
    char field[kNameField];
    if (width > kNameField || !Bytes(field, width)) return false;
    // The text ends at the first NUL. The bytes behind it are consumed but ignored.
    const void* nul = std::memchr(field, '\0', static_cast<size_t>(width));
    if (!nul) return Fail("a file name field has no NUL");
    out.assign(field, static_cast<size_t>(static_cast<const char*>(nul) - field));
    return true;
  }

 private:
  DataFile& file_;
  int64_t left_;
  int64_t offset_;
  const char* fault_ = nullptr;
};

// Little-endian writes into a small buffer, sent in one call.
class ByteSink {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
  }
  void F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
  }
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void ShortText(const std::string& s, size_t max) {
    // Longer text is cut without a report. `max` must not exceed 255, because the length is stored
    // in one byte.
    const size_t n = s.size() < max ? s.size() : max;
    U8(static_cast<uint8_t>(n));
    Raw(s.data(), n);
  }
  void Padded(const std::string& s) {
    char field[kNameField] = {};
    // At most kNameField - 1 bytes are copied, so the zeroed field keeps the NUL that
    // BoundedReader::Padded insists on.
    std::memcpy(field, s.data(), s.size() < kNameField - 1 ? s.size() : kNameField - 1);
    Raw(field, kNameField);
  }
  bool SendTo(DataFile& file) {
    const bool whole = file.Write(bytes_.data(), bytes_.size()) == bytes_.size();
    // Emptied even after a short write, so that the sink can be filled with the next part.
    bytes_.clear();
    return whole;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// A snapshot record has one byte more than its payload length says: the time offset within its
// chunk, placed right after the header word. Whoever sizes, skips, reads or writes a record has to
// ask this first.
bool IsSnapshot(uint32_t header) {
  return (header >> 28) == static_cast<uint32_t>(event::kVehicleState) &&
         ((header >> 16) & 0x3Fu) == static_cast<uint32_t>(kSnapshotSubtype);
}

// The order and widths here must match GetVehicleRecord field by field. A record without a skin
// ends at the flag byte.
void PutVehicleRecord(ByteSink& out, const ReplayVehicleRecord& r) {
  out.U8(r.slot);
  out.ShortText(r.driverName, kMaxDriverName);
  out.Padded(r.vehicleFile);
  out.Padded(r.paintFile);
  out.F32(r.firstTime_s);
  out.F32(r.lastTime_s);
  out.U8(r.hasSkin ? 1 : 0);
  if (!r.hasSkin) return;
  const ReplaySkin& s = r.skin;
  for (const std::string* t : {&s.model, &s.style, &s.wordText, &s.decal, &s.wordFont}) out.ShortText(*t, kMaxSkinText);
  for (const std::vector<int32_t>* colours : {&s.layerColours, &s.wordColours}) {
    // The count is a single byte, so colours past the 255th are dropped; the same n drives the
    // loop, which keeps count and data in step.
    const size_t n = colours->size() < 255 ? colours->size() : 255;
    out.U8(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) out.I32((*colours)[i]);
  }
  const size_t n = s.stamps.size() < 255 ? s.stamps.size() : 255;
  out.U8(static_cast<uint8_t>(n));
  for (size_t i = 0; i < n; ++i) out.ShortText(s.stamps[i], 255);
}

bool GetVehicleRecord(BoundedReader& in, ReplayVehicleRecord& r) {
  if (!in.U8(r.slot)) return false;
  // ReadReplayStream uses the slot as an array index, so it is refused here before that happens.
  if (r.slot >= kSlots) return in.Fail("a vehicle record's slot is 49 or more");
  if (!in.ShortText(r.driverName, kMaxDriverName, "a driver name is over 63 bytes")) return false;
  if (!in.Padded(r.vehicleFile, kNameField) || !in.Padded(r.paintFile, kNameField)) return false;
  if (!in.FiniteF32(r.firstTime_s, "a vehicle record's time is not finite") ||
      !in.FiniteF32(r.lastTime_s, "a vehicle record's time is not finite"))
    return false;
  uint8_t flag = 0;
  if (!in.U8(flag)) return false;
  r.hasSkin = flag != 0;
  if (!r.hasSkin) return true;
  ReplaySkin& s = r.skin;
  for (std::string* t : {&s.model, &s.style, &s.wordText, &s.decal, &s.wordFont})
    if (!in.ShortText(*t, kMaxSkinText, "a skin text is over 127 bytes")) return false;
  for (std::vector<int32_t>* colours : {&s.layerColours, &s.wordColours}) {
    uint8_t n = 0;
    if (!in.U8(n)) return false;
    // Each colour takes four bytes, so a count of 10 needs 40 bytes still to come. Testing this
    // first avoids sizing the list for data that cannot be there.
    if (int64_t{n} * 4 > in.Left()) return in.Fail("the file ends early");
    colours->resize(n);
    for (int32_t& c : *colours)
      if (!in.I32(c)) return false;
  }
  uint8_t n = 0;
  if (!in.U8(n)) return false;
  // Each stamp takes at least its length byte, so n stamps need at least n bytes.
  if (int64_t{n} > in.Left()) return in.Fail("the file ends early");
  s.stamps.resize(n);
  // A length byte cannot exceed the limit of 255, so the empty reason passed here is never
  // reported.
  for (std::string& stamp : s.stamps)
    if (!in.ShortText(stamp, 255, "")) return false;
  return true;
}

// Reads one event record's header word and checks it; the payload stays unread.
bool GetRecordHeader(BoundedReader& in, uint32_t& header) {
  if (!in.U32(header)) return false;
  const char* fault = ReplayRecordFault(header);
  if (fault) return in.Fail(fault);
  // The bytes still to come: the 10-bit payload length, plus the offset byte of a snapshot. A
  // snapshot therefore has 52 + 1 = 53 bytes after its header.
  const int64_t rest = ((header >> 6) & 0x3FFu) + (IsSnapshot(header) ? 1 : 0);
  return rest <= in.Left() ? true : in.Fail("the file ends early");
}

bool ReadRecord(BoundedReader& in, float chunk_time_s, EventMessage& m) {
  uint32_t header = 0;
  if (!GetRecordHeader(in, header)) return false;
  // Starts from a fresh message, so no payload bytes of an earlier one remain behind a shorter
  // payload.
  m = EventMessage{};
  m.header = header;
  // Only snapshots carry their own offset. Other records come back with the chunk's time, so their
  // distance from it, less than the chunk window, is lost in the file.
  float t = chunk_time_s;
  if (IsSnapshot(header)) {
    uint8_t q = 0;
    if (!in.U8(q)) return false;
    t = chunk_time_s + static_cast<float>(q) * kOffsetStep_s;
  }
  m.SetTime(t);
  return in.Bytes(m.payload, m.Length());
}

void LogRefusal(const char* name, const char* fault) {
  SW_TRACE(1, "Replay file %s refused: %s", name ? name : "", fault ? fault : "unreadable");
}

}  // namespace

// Returns null for a header the file can hold, otherwise a fixed text with the reason. The word
// holds the slot in bits 0-5, the payload length in bits 6-15, the subtype in bits 16-21 and the
// category in bits 28-31. For example 0x10000D05 is category 1, subtype 0, 52 bytes, slot 5.
const char* ReplayRecordFault(uint32_t header) {
  const int32_t length = static_cast<int32_t>((header >> 6) & 0x3FFu);
  const int32_t slot = static_cast<int32_t>(header & 0x3Fu);
  const int32_t subtype = static_cast<int32_t>((header >> 16) & 0x3Fu);
  const int32_t category = static_cast<int32_t>(header >> 28);
  if (length > event::kMaxPayload) return "an event record's payload is over 196 bytes";
  // The six slot bits can say 0 to 63; 49 to 62 name neither a vehicle nor "no slot".
  if (slot >= kSlots && slot != event::kNoSlot) return "an event record's slot is not 0-48 or 63";
  if (category != event::kVehicleState && category != event::kVehicleEvent && category != event::kSound &&
      category != event::kRaceControl && category != event::kPit)
    return "an event record's category is not recorded";
  if (category == event::kVehicleState) {
    if (subtype > kMaxPoseSubtype) return "a vehicle-state record's subtype is above 6";
    if (subtype == kSnapshotSubtype && length != kSnapshotBytes) return "a snapshot record is not 52 bytes";
    if (subtype != kSnapshotSubtype && length < kMinPoseBytes) return "a pose record is under 26 bytes";
  }
  return nullptr;
}

// Rounds the distance from the chunk's time to whole steps and clamps it to one byte. A message
// earlier than its chunk becomes 0, so a snapshot is not read back before its chunk's time.
uint8_t ReplayOffsetStep(float time_s, float chunk_time_s) {
  const double q = std::nearbyint((static_cast<double>(time_s) - chunk_time_s) / kOffsetStep_s);
  if (!(q > 0.0)) return 0;  // NaN too
  return q >= 255.0 ? 255 : static_cast<uint8_t>(q);
}

bool WriteReplayEventRecord(DataFile& file, const EventMessage& message, float chunk_time_s) {
  // Nothing is written for a refused message, although the chunk entry before it may already count
  // it. Callers therefore have to drop such messages before writing the entry, as FlushReplayLists
  // does.
  if (ReplayRecordFault(message.header)) return false;
  ByteSink out;
  out.U32(message.header);
  if (IsSnapshot(message.header)) out.U8(ReplayOffsetStep(message.Time(), chunk_time_s));
  out.Raw(message.payload, static_cast<size_t>(message.Length()));
  return out.SendTo(file);
}

bool WriteReplayChunkEntry(DataFile& file, float time_s, uint16_t count, ReplayChunkEntry* entry) {
  // Taken before the write, because the index must point at the entry's first byte, where
  // ReadReplayChunk starts. The upper bound comes before the cast to int32_t below.
  const int64_t position = file.Tell();
  if (position < 0 || position > kMaxStreamBytes) return false;
  ByteSink out;
  out.F32(time_s);
  out.U16(count);
  if (!out.SendTo(file)) return false;
  // Filled only after a whole write; on failure the caller's entry keeps its old values.
  if (entry) *entry = ReplayChunkEntry{time_s, static_cast<int32_t>(position), count};
  return true;
}

// Counts the chunks and messages that lie from start_s to end_s, both included, and passes the
// totals on. The index must rise in time, since the loop ends at the first chunk past end_s. With
// chunks of 10 records at 1, 2, 3 and 4 s, a range of 2 to 3 s gives 2 chunks, 20 messages and a
// length of 1 s.
bool WriteReplayHeader(DataFile& file, const ReplayHeader& header, const std::vector<ReplayChunkEntry>& index,
                       float start_s, float end_s, bool bookmarks) {
  int64_t c = 0, m = 0;
  for (const ReplayChunkEntry& e : index) {
    if (e.time_s > end_s) break;
    if (e.time_s < start_s) continue;
    ++c;
    m += e.count;
  }
  return WriteReplayHeaderCounts(file, header, bookmarks, c, m, end_s - start_s);
}

bool WriteReplayHeaderCounts(DataFile& file, const ReplayHeader& header, bool bookmarks, int64_t c, int64_t m,
                             float length_s) {
  // A name over the limit fails the call instead of being cut, and before anything reaches the
  // file.
  if (header.sceneFile.size() > kMaxFileName || header.aiwFile.size() > kMaxFileName) return false;
  ByteSink out;
  out.Raw(kTag, 4);
  out.F32(kVersion);
  out.I32(static_cast<int32_t>(header.sceneFile.size()));
  out.Raw(header.sceneFile.data(), header.sceneFile.size());
  out.I32(static_cast<int32_t>(header.aiwFile.size()));
  out.Raw(header.aiwFile.data(), header.aiwFile.size());
  out.U8(header.playerSlot < kSlots ? header.playerSlot : 0);
  out.U8(header.sessionType);
  int64_t v = 0;
  for (const auto& slot : header.vehicles) v += static_cast<int64_t>(slot.size());
  // Up to this point the bytes are only in the sink, so this failure leaves the file untouched as
  // well.
  if (v > kMaxVehicleRecords) return false;
  out.I32(static_cast<int32_t>(v));
  // A record whose slot byte disagrees with its list is still written, but makes the final result
  // false.
  bool fits = true;
  for (int32_t s = 0; s < kSlots; ++s) {
    for (const ReplayVehicleRecord& r : header.vehicles[s]) {
      // The slot byte names the list a record is read into.
      fits = fits && r.slot == s;
      PutVehicleRecord(out, r);
    }
    // Sent slot by slot, which keeps the buffer from growing to the size of all the records.
    if (!out.SendTo(file)) return false;
  }
  // The count byte is written even without bookmarks, as 0, because the reader expects it.
  // Bookmarks beyond kMaxBookmarks are left out.
  const size_t b = bookmarks ? (header.bookmarks.size() < kMaxBookmarks ? header.bookmarks.size() : kMaxBookmarks) : 0;
  out.U8(static_cast<uint8_t>(b));
  for (size_t i = 0; i < b; ++i) {
    out.F32(header.bookmarks[i].time_s);
    out.ShortText(header.bookmarks[i].name, 255);
  }
  if (!out.SendTo(file)) return false;
  // The totals go into signed 32-bit fields, and a header for no chunks is refused. The records
  // and bookmarks are already in the file by now, so a false from here on leaves a partial header
  // behind.
  if (c <= 0 || c > 0x7FFFFFFF || m < 0 || m > 0x7FFFFFFF) return false;
  out.I32(static_cast<int32_t>(c));
  out.I32(static_cast<int32_t>(m));
  out.F32(length_s);
  return out.SendTo(file) && fits;
}

// Rewinds first, so it can be called with the file at any position. When both reads are whole it
// leaves the file at byte 8, where ReadReplayStream carries on.
bool CheckReplayHeader(DataFile& file) {
  if (!file.Rewind()) return false;
  char tag[4] = {'x', 'x', 'x', 'x'};
  uint8_t version_bytes[4];
  // Stays -1 unless both the tag and the version were read whole.
  float version = -1.0f;
  if (file.Read(tag, 4) == 4 && file.Read(version_bytes, 4) == 4) {
    const uint32_t u = static_cast<uint32_t>(version_bytes[0]) | (static_cast<uint32_t>(version_bytes[1]) << 8) |
                       (static_cast<uint32_t>(version_bytes[2]) << 16) | (static_cast<uint32_t>(version_bytes[3]) << 24);
    std::memcpy(&version, &u, 4);
  }
  return std::memcmp(tag, kTag, 4) == 0 && version == kVersion;
}

bool ReadReplayStream(DataFile& file, int64_t size_bytes, const char* name, ReplayContents* out) {
  if (!out) return false;
  if (size_bytes < 8 || !CheckReplayHeader(file)) {
    LogRefusal(name, "not a replay file of this version");
    return false;
  }
  if (size_bytes > kMaxStreamBytes) {
    LogRefusal(name, "longer than a replay can be");
    return false;
  }
  // The tag and version take the first 8 bytes and have been read already, so the bounded part
  // begins behind them.
  BoundedReader in(file, size_bytes - 8, 8);
  ReplayContents got;
  ReplayHeader& h = got.header;
  uint8_t session = 0;
  int32_t v = 0;
  bool ok = in.LongText(h.sceneFile, kMaxFileName, "the scene name's length is not 0-255") &&
            in.LongText(h.aiwFile, kMaxFileName, "the waypoint file name's length is not 0-255") && in.U8(h.playerSlot) &&
            in.U8(session) && in.I32(v);
  if (ok && h.playerSlot >= kSlots) ok = in.Fail("the player slot is 49 or more");
  if (ok && session > kMaxSessionType) ok = in.Fail("the session type is above 8");
  h.sessionType = session;
  if (ok && (v < 0 || v > kMaxVehicleRecords)) ok = in.Fail("the vehicle record count is out of range");
  // A count that the remaining bytes cannot hold is refused before the first record is read.
  if (ok && v * kMinVehicleRecordBytes > in.Left()) ok = in.Fail("the file ends early");
  for (int32_t i = 0; ok && i < v; ++i) {
    ReplayVehicleRecord r;
    ok = GetVehicleRecord(in, r);
    // Records are spread over the lists by their slot and keep the file's order within each list.
    if (ok) h.vehicles[r.slot].push_back(std::move(r));
  }
  uint8_t b = 0;
  ok = ok && in.U8(b);
  if (ok && b * kMinBookmarkBytes > in.Left()) ok = in.Fail("the file ends early");
  for (int32_t i = 0; ok && i < b; ++i) {
    ReplayBookmark mark;
    ok = in.FiniteF32(mark.time_s, "a bookmark time is not finite") && in.ShortText(mark.name, 255, "");
    if (ok) h.bookmarks.push_back(std::move(mark));
  }
  int32_t c = 0, m = 0;
  float d = 0.0f;
  ok = ok && in.I32(c) && in.I32(m) && in.FiniteF32(d, "the duration is not finite");
  if (ok && (c < 0 || m < 0)) ok = in.Fail("a chunk or record count is negative");
  if (ok && d < 0.0f) ok = in.Fail("the duration is negative");
  // Has to come before the reserve, which would otherwise allocate for whatever count the file
  // claims.
  if (ok && int64_t{c} * kMinChunkBytes > in.Left()) ok = in.Fail("the file ends early");
  if (ok) got.index.reserve(static_cast<size_t>(c));
  int64_t total = 0;
  for (int32_t i = 0; ok && i < c; ++i) {
    ReplayChunkEntry e;
    // Noted before the time and count are read, so it is the same position that
    // WriteReplayChunkEntry reported.
    e.position = static_cast<int32_t>(in.Offset());
    ok = in.FiniteF32(e.time_s, "a chunk time is not finite") && in.U16(e.count);
    if (ok && int64_t{e.count} * kMinEventRecordBytes > in.Left()) ok = in.Fail("the file ends early");
    for (int32_t k = 0; ok && k < e.count; ++k) {
      uint32_t header = 0;
      // Checks each record's header and passes over its payload; the payloads are loaded later,
      // chunk by chunk, by ReadReplayChunk.
      ok = GetRecordHeader(in, header) && in.SkipBytes(((header >> 6) & 0x3FFu) + (IsSnapshot(header) ? 1 : 0));
    }
    total += e.count;
    if (ok) got.index.push_back(e);
  }
  // The total is kept in 64 bits, so adding up the chunk counts cannot overflow before the
  // comparison. Bytes after the last chunk are not looked at.
  if (ok && total != m) ok = in.Fail("the record count differs from the chunks'");
  if (!ok) {
    LogRefusal(name, in.Fault());
    return false;
  }
  got.messages = m;
  got.length_s = d;
  // Times are absolute: a first chunk at 30 s and a length of 12.5 s give an end of 42.5 s.
  // Without chunks there is no first time, and start and end keep their defaults.
  if (c > 0) {
    got.start_s = got.index.front().time_s;
    got.end_s = got.start_s + d;
  }
  *out = std::move(got);
  return true;
}

// Loads one chunk through an index entry, which must belong to this same file. `out` is replaced
// only when the whole chunk was read; after a failure it keeps its old messages.
bool ReadReplayChunk(DataFile& file, int64_t size_bytes, const ReplayChunkEntry& entry, std::vector<EventMessage>* out) {
  if (!out || entry.position < 0 || entry.position > size_bytes || file.Seek(entry.position) != entry.position) {
    SW_TRACE(1, "Replay chunk at %d cannot be reached", static_cast<int>(entry.position));
    return false;
  }
  BoundedReader in(file, size_bytes - entry.position, entry.position);
  float t = 0.0f;
  uint16_t k = 0;
  bool ok = in.F32(t) && in.U16(k);
  // Time and count are stored both in the file and in the index. Exact comparison is right here,
  // as both hold the same float bits, and a difference means that the position does not lead to
  // this chunk.
  if (ok && (t != entry.time_s || k != entry.count)) ok = in.Fail("the chunk differs from its index entry");
  std::vector<EventMessage> got;
  if (ok && int64_t{k} * kMinEventRecordBytes > in.Left()) ok = in.Fail("the file ends early");
  if (ok) got.resize(k);
  for (int32_t i = 0; ok && i < k; ++i) ok = ReadRecord(in, t, got[static_cast<size_t>(i)]);
  if (!ok) {
    SW_TRACE(1, "Replay chunk at %d unreadable: %s", static_cast<int>(entry.position), in.Fault());
    return false;
  }
  *out = std::move(got);
  return true;
}

// Copies a skin into plain strings and signed colours for the file. The colours keep their bits
// through the cast, so 0xFF0000FF becomes -16776961 and CopyReplaySkin turns it back.
ReplaySkin ReplaySkinOf(const CreateACarSkin& skin) {
  ReplaySkin out;
  out.model = skin.model.CStr();
  out.style = skin.style.CStr();
  out.wordText = skin.wordText.CStr();
  out.decal = skin.decal.CStr();
  out.wordFont = skin.wordFont.CStr();
  for (uint32_t c : skin.layerColours) out.layerColours.push_back(static_cast<int32_t>(c));
  for (uint32_t c : skin.wordColours) out.wordColours.push_back(static_cast<int32_t>(c));
  for (const OwnedString& s : skin.stamps) out.stamps.emplace_back(s.CStr());
  return out;
}

void CopyReplaySkin(const ReplaySkin& from, CreateACarSkin* to) {
  // The colours and stamps below are appended, so whatever the target held before has to go first.
  to->Clear();
  // c_str() ends a text at its first NUL, so anything behind a NUL inside a text read from a file
  // is not carried over.
  to->model.Assign(from.model.c_str());
  to->style.Assign(from.style.c_str());
  to->wordText.Assign(from.wordText.c_str());
  to->decal.Assign(from.decal.c_str());
  to->wordFont.Assign(from.wordFont.c_str());
  for (int32_t c : from.layerColours) to->layerColours.push_back(static_cast<uint32_t>(c));
  for (int32_t c : from.wordColours) to->wordColours.push_back(static_cast<uint32_t>(c));
  for (const std::string& s : from.stamps) to->stamps.emplace_back(s.c_str());
}
