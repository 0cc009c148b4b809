// Event table ("events.evt"), all numbers little-endian:
//   +0 u8 3, +1 u8 12 (format); +8 u8 id byte a, +9 u8 id byte b;
//   +16 u16 event count E, +18 u16 state-byte count S, +20 u16 duration limit
//   (hundredths, channel modes other than 0), +22 u16 minimum priority (mode 1);
//   +24 E x u16 event-record position in 2-byte units; padded to 4: S state bytes.
// Event record (positions below are from the record start):
//   +0 u16 number, +2 u16 lifetime in ticks (0 never expires), +4 u16 priority,
//   +6 u8 template count T, +7 u8 conditions << 4 | parameters, +8 u8 repeat limit,
//   +9 s8 chance %, +10 u8 flags (1 minimum priority applies, 4 kept when a newer
//   one is chosen, 8 presence patterns, 16 preferred-next list, 32 follow-up);
//   +12 T x u16 template position in 4-byte units, padded to 4; parameters 3 bytes
//   each, padded to 4; conditions {value, argument, kind} 3 bytes each, padded to 4;
//   flag 8: u32 presence descriptor (2 bits per argument: 1 nonzero, 2 not -1)
//   and T x u16 patterns, padded to 4; flag 16: u8 count N, pad, N x u16 numbers.
// Template: +0 weight ((w & 31) * 4^(w >> 5)), +1 chance %, +2 host-condition mask,
//   +3 expected, +4 slots * 4 | mode (0 any, 1 channel mode 2 only, 2 not in mode 2,
//   3 never), +5 shared variables V, +6 condition masks M; +8 one byte per slot,
//   the slot record's position in 4-byte units from the event record, padded to 4;
//   M x u32 condition masks; V x u32 shared variables (scratch).
// Slot: +0 u16 bank key, +2 argument, +3 kind (0 key, 1 key and sub-key =
//   argument, 2 key and take = argument), +4 attribute count A (<= 4); +8 A sources
//   (0 none, 1..253 argument, 254 sets, 255 compares); +16 A variable indexes (bit 7
//   shared variable, else state byte); +20 A x u32 masks.
// Arguments are counted in the post's words: word 0 is the event id, 1..19 the
// arguments.
//
// Phrase bank (".hdr"): +0 u16 key, +2 u16 sub-key, +4 u8 L (low nibble) | 0x80
//   selection bits, +5 u8 phrase count C, +6 u8 ring size R, +7 u8 unit shift
//   (unit = (b + 1) * 256 bytes), +8 u16 end in units, +10 u16 takes (0xFFFF none);
//   +12 C entries of {u16 big-endian offset in units (first byte bit 7: alias,
//   second byte the phrase shared), L attribute bytes}, padded to 4; L x u32 masks;
//   with 0x80: u8 partition count P and (C + 7) / 8 selection bytes; with R > 0:
//   u8 ring index and R ring bytes; take bits, bit t * C + p for take t, phrase p.
//   Bits count from the low bit of each byte.
#include "audio/speech.h"

#include <cstring>
#include <vector>

#include "common/byte_order.h"

namespace {

// Shared by all slots of a template: each slot takes a consecutive range of one candidate array.
constexpr int kMaxCandidates = 200;
constexpr int kMaxRounds = 200;
// Length of the pick history in RandomNoRepeat, shared by all keys.
constexpr int kPickRing = 32;
constexpr int kMaxArgument = kSpeechPostWords - 1;
constexpr uint16_t kNoTakes = 0xFFFF;

// The contents belong to the caller, must outlive the registration and are written in place. key
// is also the channel that the table's events are queued on.
struct Table {
  uint8_t* data = nullptr;
  size_t size = 0;
  int32_t key = 0;
};

// primaries counts the channel's queued events that are not follow-ups. lastPosted and lastPrimary
// are queue indexes, -1 when that entry has gone. repeats counts how often the same event number
// was spoken in a row.
struct Channel {
  int32_t primaries = 0;
  int32_t lastPosted = -1;
  int32_t lastPrimary = -1;
  int32_t mode = 0;
  int32_t lastTable = -1;  // last spoken event: its table and record
  uint32_t lastRecord = 0;
  int32_t repeats = 0;
};

// sameTick orders posts that share a tick. next is the queue index of the follow-up spoken after
// this entry, so a chain is a linked list inside the queue.
struct Entry {
  uint32_t tick = 0;
  uint16_t sameTick = 0;
  uint8_t inUse = 0;
  uint8_t channel = 0;
  uint16_t followUp = 0;
  int16_t next = -1;
  int32_t table = -1;
  uint32_t record = 0;
  int32_t post[kSpeechPostWords] = {};
};

struct Chosen {
  int32_t bank = -1;
  int32_t phrase = 0;
  int32_t take = 0;
};

// Holds its own copy of the post, because the queue entry is removed before Speak uses the item.
struct Item {
  int32_t table = -1;
  uint32_t record = 0;
  int32_t post[kSpeechPostWords] = {};
  int32_t slots = 0;
  Chosen chosen[kSpeechMaxSlots];
};

// One utterance serves all channels; channel says whose it is.
struct Utterance {
  int32_t channel = -1;
  int32_t count = 0;
  Item items[kSpeechMaxItems];
};

struct Pick {
  bool used = false;
  int32_t key = 0;
  int32_t value = 0;
};

// banks is the caller's slot array and bankSizes runs parallel to it. posting and running reject
// nested calls, so a play callback cannot post an event or run a channel.
struct Engine {
  uint32_t ready = 0;
  SpeechPlayFn play = nullptr;
  uint32_t seed = 0;
  uint32_t bytesPerSecond = 0;
  uint8_t** banks = nullptr;
  int32_t bankCount = 0;
  std::vector<size_t> bankSizes;
  Table tables[kSpeechTables];
  Channel channels[kSpeechChannels];
  Entry queue[kSpeechQueueSize];
  Utterance utterance;
  uint32_t rng[6] = {};
  Pick picks[kPickRing];
  int32_t pickPos = 0;
  bool posting = false;
  bool running = false;
  uint32_t lastPostTick = 0;
  uint16_t sameTickCounter = 0;
};

Engine gEngine;
// Kept outside Engine so that clearing the engine leaves the tick source in place.
SpeechTickFn gTick = nullptr;

size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }
// Subtracting instead of adding at + n keeps a huge n from wrapping past the check.
bool Fits(size_t size, size_t at, size_t n) { return at <= size && n <= size - at; }
uint32_t Tick() { return gTick ? gTick() : 0; }
// Values of 32 and above count as absent, which also avoids an undefined shift.
bool Bit(uint32_t mask, uint32_t v) { return v < 32 && (mask >> v & 1) != 0; }

// ---- event table reading (offsets from the table start, checked at load) ----

struct RecordParts {
  size_t conditions, presence, preferred;  // from the record start
};

// With 3 templates, 2 parameters, 1 condition and flag 8, the conditions start at 12 + 8 + 8 = 28,
// presence at 32 and the preferred list at 32 + 4 + 8 = 44. Without flag 8 presence and preferred
// coincide.
RecordParts PartsOf(const uint8_t* r) {
  const size_t t = r[6], params = r[7] & 15, conds = r[7] >> 4;
  RecordParts p;
  p.conditions = 12 + Align4(2 * t) + Align4(3 * params);
  p.presence = p.conditions + Align4(3 * conds);
  p.preferred = p.presence + ((r[10] & 8) ? 4 + Align4(2 * t) : 0);
  return p;
}

size_t StateBytesAt(const uint8_t* table) { return Align4(24 + 2 * size_t{ReadU16(table + 16)}); }
size_t TemplateAt(const uint8_t* r, int i) { return size_t{ReadU16(r + 12 + 2 * i)} * 4; }

// Checks a table whole. The sequencer writes state bytes and shared variables in
// place, so no byte may be both one of those and part of the structure it reads:
// every part is marked read or written, and a byte marked both refuses the table.
class TableCheck {
 public:
  TableCheck(const uint8_t* d, size_t size)
      : d_(d), size_(size), role_(size, 0), seenRecord_(size, false), seenTemplate_(size, false) {}

  bool Valid() {
    if (size_ < 24 || d_[0] != 3 || d_[1] != 12) return false;
    const size_t events = ReadU16(d_ + 16);
    // Set before any record is checked, because Slot compares state-byte indexes with it.
    states_ = ReadU16(d_ + 18);
    if (!Mark(0, 24 + 2 * events, kRead) || !Mark(StateBytesAt(d_), states_, kWritten)) return false;
    for (size_t e = 0; e < events; ++e)
      if (!Record(size_t{ReadU16(d_ + 24 + 2 * e)} * 2)) return false;
    return true;
  }

 private:
  static constexpr uint8_t kRead = 1, kWritten = 2;

  // Parts of the same role may overlap, so records can share slots or templates; only a mix of
  // read and written bytes fails.
  bool Mark(size_t at, size_t n, uint8_t role) {
    if (!Fits(size_, at, n)) return false;
    for (size_t i = at; i < at + n; ++i) {
      role_[i] |= role;
      if (role_[i] == (kRead | kWritten)) return false;
    }
    return true;
  }

  bool Record(size_t at) {
    // Bounds the index into seenRecord_. Several events may point at one record, which is then
    // checked once.
    if (at >= size_) return false;
    if (seenRecord_[at]) return true;
    seenRecord_[at] = true;
    // The fixed 12 bytes must be known to lie inside before PartsOf reads the counts from them.
    if (!Mark(at, 12, kRead)) return false;
    const uint8_t* r = d_ + at;
    const size_t templates = r[6], params = r[7] & 15, conds = r[7] >> 4;
    const RecordParts p = PartsOf(r);
    if (!Mark(at + 12, 2 * templates, kRead) || !Mark(at + 12 + Align4(2 * templates), 3 * params, kRead) ||
        !Mark(at + p.conditions, 3 * conds, kRead))
      return false;
    // ConditionsPass indexes the post with this byte unchecked, so it must be a valid word number.
    for (size_t c = 0; c < conds; ++c)
      if (r[p.conditions + 3 * c + 1] > kMaxArgument) return false;
    if ((r[10] & 8) && !Mark(at + p.presence, 4 + 2 * templates, kRead)) return false;
    // The second Mark reads the list's count byte, which the first has just proved to be inside
    // the table.
    if ((r[10] & 16) && (!Mark(at + p.preferred, 2, kRead) || !Mark(at + p.preferred + 2, 2 * size_t{r[p.preferred]}, kRead)))
      return false;
    for (size_t i = 0; i < templates; ++i)
      if (!Template(at, at + TemplateAt(r, static_cast<int>(i)))) return false;
    return true;
  }

  bool Template(size_t record, size_t at) {
    if (!Fits(size_, at, 8)) return false;
    const uint8_t* t = d_ + at;
    const size_t slots = t[4] >> 2, vars = t[5], masks = t[6];
    if (slots > kSpeechMaxSlots) return false;
    // Only the template's own bytes are skipped on a second visit. Its slots are checked each
    // time, because their positions count from the record and another record sharing the template
    // reaches different bytes.
    if (!seenTemplate_[at]) {
      seenTemplate_[at] = true;
      if (!Mark(at, 8 + slots, kRead) || !Mark(at + 8 + Align4(slots), 4 * masks, kRead) ||
          !Mark(at + 8 + Align4(slots) + 4 * masks, 4 * vars, kWritten))
        return false;
    }
    for (size_t j = 0; j < slots; ++j)
      if (!Slot(record + size_t{t[8 + j]} * 4, vars)) return false;
    return true;
  }

  bool Slot(size_t at, size_t vars) {
    if (!Fits(size_, at, 20)) return false;
    const uint8_t* s = d_ + at;
    const size_t attrs = s[4];
    if (attrs > 4 || s[2] > kMaxArgument || !Mark(at, 20 + 4 * attrs, kRead)) return false;
    for (size_t a = 0; a < attrs; ++a) {
      const uint8_t source = s[8 + a], index = s[16 + a];
      if (source >= 1 && source <= 253 && source > kMaxArgument) return false;
      // A shared-variable index must be below the template's V and a state-byte index below S,
      // since the sequencer reads and writes through them without further checks.
      if (source >= 254 && ((index & 0x80) ? (index & 0x7Fu) >= vars : index >= states_)) return false;
    }
    return true;
  }

  const uint8_t* d_;
  size_t size_;
  size_t states_ = 0;
  std::vector<uint8_t> role_;
  std::vector<bool> seenRecord_, seenTemplate_;
};

bool TableValid(const uint8_t* d, size_t size) { return TableCheck(d, size).Valid(); }

// The table index holding event id, and the record's offset; -1 when none.
int32_t FindEvent(uint32_t id, uint32_t& record) {
  // The id holds byte a, byte b and a 16-bit number: 0x01020005 is event 5 of the table whose id
  // bytes are 1 and 2.
  const uint8_t a = static_cast<uint8_t>(id >> 24), b = static_cast<uint8_t>(id >> 16);
  const uint16_t n = static_cast<uint16_t>(id);
  for (int32_t t = 0; t < kSpeechTables; ++t) {
    const uint8_t* d = gEngine.tables[t].data;
    if (!d || d[8] != a || d[9] != b) continue;
    const size_t events = ReadU16(d + 16);
    for (size_t e = 0; e < events; ++e) {
      const uint32_t at = uint32_t{ReadU16(d + 24 + 2 * e)} * 2;
      if (ReadU16(d + at) == n) {
        record = at;
        return t;
      }
    }
  }
  return -1;
}

const uint8_t* RecordOf(int32_t table, uint32_t record) { return gEngine.tables[table].data + record; }
const uint8_t* RecordOf(const Entry& e) { return RecordOf(e.table, e.record); }
uint16_t Priority(const Entry& e) { return ReadU16(RecordOf(e) + 4); }
uint16_t Lifetime(const Entry& e) { return ReadU16(RecordOf(e) + 2); }
// Compares event numbers through the records, so it must run before lastTable and lastRecord are
// replaced.
bool LastSpokenIs(const Channel& ch, const uint8_t* r) {
  return ch.lastTable >= 0 && gEngine.tables[ch.lastTable].data &&
         ReadU16(RecordOf(ch.lastTable, ch.lastRecord)) == ReadU16(r);
}

// ---- phrase banks ----

struct Bank {
  uint8_t* d = nullptr;
  uint16_t key = 0, sub = 0, end = 0, takes = kNoTakes;
  size_t attrs = 0, count = 0, ring = 0;
  bool selection = false;
  int64_t unit = 256;
  size_t masksAt = 0, partitionAt = 0, ringAt = 0, takesAt = 0;

  const uint8_t* PhraseEntry(size_t p) const { return d + 12 + p * (attrs + 2); }
  bool Alias(size_t p) const { return (PhraseEntry(p)[0] & 0x80) != 0; }
  uint16_t Offset(size_t p) const { return ReadU16BE(PhraseEntry(p)); }
  uint8_t Attr(size_t p, size_t a) const { return PhraseEntry(p)[2 + a]; }
  // The partition count takes the first byte, so the selection bits start one byte later.
  bool Selectable(size_t p) const { return !selection || (d[partitionAt + 1 + p / 8] >> (p % 8) & 1); }
  bool TakeBit(size_t p, size_t t) const {
    if (takes == kNoTakes) return true;
    if (t >= takes) return false;
    // With 10 phrases, take 2 of phrase 3 is bit 23: byte 2, bit 7.
    const size_t bit = t * count + p;
    return (d[takesAt + bit / 8] >> (bit % 8) & 1) != 0;
  }
};

// Lays out a bank from its header, checking that every part lies inside.
bool ViewBank(uint8_t* d, size_t size, Bank& b) {
  if (size < 12) return false;
  b.d = d;
  b.key = ReadU16(d);
  b.sub = ReadU16(d + 2);
  b.attrs = d[4] & 15;
  b.selection = (d[4] & 0x80) != 0;
  b.count = d[5];
  b.ring = d[6];
  b.unit = (int64_t{d[7]} + 1) * 256;
  b.end = ReadU16(d + 8);
  b.takes = ReadU16(d + 10);
  // With 5 phrases of 2 attributes, selection bits, a ring of 4 and 3 takes, the masks start at
  // 32, the partition byte at 40, the ring at 42 and the take bits at 47, and the bank needs 49
  // bytes.
  size_t at = Align4(12 + b.count * (b.attrs + 2));
  b.masksAt = at;
  at += 4 * b.attrs;
  b.partitionAt = at;
  if (b.selection) at += 1 + (b.count + 7) / 8;
  b.ringAt = at;
  if (b.ring > 0) at += 1 + b.ring;
  b.takesAt = at;
  if (b.takes != kNoTakes) at += (b.count * b.takes + 7) / 8;
  return Fits(size, 0, at) && Fits(size, 0, 12 + b.count * (b.attrs + 2));
}

bool BankEntriesValid(const Bank& b) {
  // The ring must be fresh: index 0 and every byte 255, which no phrase can equal as there are at
  // most 255 of them. Contents whose ring Speak has already written are therefore refused.
  if (b.ring > 0) {
    if (b.d[b.ringAt] != 0) return false;
    for (size_t i = 0; i < b.ring; ++i)
      if (b.d[b.ringAt + 1 + i] != 255) return false;
  }
  uint16_t last = 0;
  for (size_t p = 0; p < b.count; ++p) {
    if (b.Alias(p)) {
      // An alias must name a real phrase, so following it once is enough.
      const size_t target = b.PhraseEntry(p)[1];
      if (target >= b.count || b.Alias(target)) return false;
    } else {
      const uint16_t off = b.Offset(p);
      // Offsets that never decrease keep the sizes PhraseBytes derives from them from going
      // negative.
      if (off < last || off > b.end) return false;
      last = off;
    }
  }
  return true;
}

bool BankAt(int32_t slot, Bank& b) {
  return slot >= 0 && slot < gEngine.bankCount && gEngine.banks[slot] &&
         ViewBank(gEngine.banks[slot], gEngine.bankSizes[slot], b);
}

// Byte offset and size of phrase p, take t; 64-bit as take * end * unit passes 2^31.
void PhraseBytes(const Bank& b, size_t p, int32_t take, int64_t& offset, int64_t& size) {
  // An alias uses its target's bytes. The phrase ends at the next entry that is not an alias, or
  // at the bank's end. With offsets 0 and 10, end 25 and 256-byte units, take 1 of phrase 0 lies
  // at 25 * 256 = 6400 and is 2560 bytes long.
  const size_t q = b.Alias(p) ? b.PhraseEntry(p)[1] : p;
  int64_t next = b.end;
  for (size_t j = q + 1; j < b.count; ++j) {
    if (!b.Alias(j)) {
      next = b.Offset(j);
      break;
    }
  }
  offset = (int64_t{b.Offset(q)} + int64_t{take} * b.end) * b.unit;
  size = (next - b.Offset(q)) * b.unit;
}

// Rank of phrase p in the recent ring (0 newest), or -1.
int32_t RecentRank(const Bank& b, size_t p) {
  // Needs a ring size above 0. The index marks the next place to write, so the newest phrase is
  // just before it: in a ring of 4 with index 1 the places are tried in the order 0, 3, 2, 1.
  const size_t index = b.d[b.ringAt] % b.ring;
  for (size_t k = 0; k < b.ring; ++k) {
    const size_t at = (index + b.ring - 1 - k) % b.ring;
    if (b.d[b.ringAt + 1 + at] == p) return static_cast<int32_t>(k);
  }
  return -1;
}

// ---- queue ----

void FreeEntry(int32_t i) {
  Entry& e = gEngine.queue[i];
  if (!e.followUp && gEngine.channels[e.channel].primaries > 0) --gEngine.channels[e.channel].primaries;
  for (Channel& c : gEngine.channels) {
    if (c.lastPosted == i) c.lastPosted = -1;
    if (c.lastPrimary == i) c.lastPrimary = -1;
  }
  for (Entry& other : gEngine.queue)
    if (other.next == i) other.next = -1;
  e = Entry{};
}

// Frees entry i and, when asked, its follow-up chain (at most the whole queue).
void RemoveEntry(int32_t i, bool chain) {
  for (int steps = 0; i >= 0 && i < kSpeechQueueSize && steps < kSpeechQueueSize; ++steps) {
    if (!gEngine.queue[i].inUse) return;
    // Read before FreeEntry wipes the link.
    const int32_t next = chain ? gEngine.queue[i].next : -1;
    FreeEntry(i);
    i = next;
  }
}

bool Expired(const Entry& e, uint32_t now) {
  const uint16_t life = Lifetime(e);
  // The unsigned difference stays right when the tick counter wraps. With lifetime 50, an entry
  // posted at tick 100 expires at 151.
  return life != 0 && now - e.tick > life;
}

// Tries a free slot first, then an expired primary of any channel, then a primary of the same
// channel whose priority is no higher than the new one's. Returns -1 when none qualifies.
int32_t AllocateEntry(int32_t channel, uint32_t priority, bool followUp, uint32_t now) {
  for (int32_t i = 0; i < kSpeechQueueSize; ++i)
    if (!gEngine.queue[i].inUse) return i;
  // A follow-up must not evict the primary it is about to be chained to.
  const int32_t keep = followUp ? gEngine.channels[channel].lastPrimary : -1;
  for (int32_t i = 0; i < kSpeechQueueSize; ++i) {
    const Entry& e = gEngine.queue[i];
    if (!e.followUp && i != keep && Expired(e, now)) {
      RemoveEntry(i, true);
      return i;
    }
  }
  for (int32_t i = 0; i < kSpeechQueueSize; ++i) {
    const Entry& e = gEngine.queue[i];
    if (!e.followUp && i != keep && e.channel == channel && Priority(e) <= priority) {
      RemoveEntry(i, false);
      return i;
    }
  }
  return -1;
}

int32_t Post(uint32_t id, int32_t argCount, const int32_t* args) {
  uint32_t record = 0;
  const int32_t table = FindEvent(id, record);
  if (table < 0) return 0;
  const uint8_t* r = RecordOf(table, record);
  const int32_t ch = gEngine.tables[table].key;
  Channel& channel = gEngine.channels[ch];
  const bool followUp = (r[10] & 32) != 0;
  uint32_t priority = ReadU16(r + 4);
  // A follow-up needs an event to attach to. It takes the priority of its primary and skips the
  // chance roll.
  if (followUp) {
    if (channel.lastPosted < 0 || channel.lastPrimary < 0) return 0;
    priority = Priority(gEngine.queue[channel.lastPrimary]);
  } else if (static_cast<int32_t>(RandomBelow(100)) > static_cast<int8_t>(r[9])) {
    return 0;
  }
  const uint32_t now = Tick();
  const int32_t slot = AllocateEntry(ch, priority, followUp, now);
  if (slot < 0) {
    // Without room for the follow-up, the whole chain goes, so that the primary is not spoken
    // incomplete.
    if (followUp) RemoveEntry(channel.lastPrimary, true);
    return 0;
  }
  // Making room may have removed the entry this one was to be linked behind.
  if (followUp && (channel.lastPosted < 0 || channel.lastPrimary < 0)) return 0;
  gEngine.sameTickCounter = now == gEngine.lastPostTick ? static_cast<uint16_t>(gEngine.sameTickCounter + 1) : 0;
  gEngine.lastPostTick = now;
  Entry& e = gEngine.queue[slot];
  // Starts from zeros, so arguments the caller leaves out read as 0. Those beyond the post's words
  // are ignored below.
  e = Entry{};
  e.tick = now;
  e.sameTick = gEngine.sameTickCounter;
  e.inUse = 1;
  e.channel = static_cast<uint8_t>(ch);
  e.followUp = followUp;
  e.table = table;
  e.record = record;
  e.post[0] = static_cast<int32_t>(id);
  for (int32_t i = 0; i < argCount && i < kMaxArgument; ++i) e.post[1 + i] = args[i];
  if (followUp) {
    gEngine.queue[channel.lastPosted].next = static_cast<int16_t>(slot);
  } else {
    ++channel.primaries;
    channel.lastPrimary = slot;
  }
  channel.lastPosted = slot;
  return 1;
}

// ---- building ----

struct SlotWork {
  const uint8_t* s = nullptr;
  Bank bank;
  int32_t bankSlot = -1;
  int32_t take = 0;
  int32_t first = 0, count = 0;
  bool done = false;
};

// Returns the first bank that fits. bank is overwritten at each try, so it is meaningful only when
// the result is not -1.
int32_t FindBank(const uint8_t* s, const int32_t* post, Bank& bank, int32_t& take) {
  const uint16_t key = ReadU16(s);
  const int32_t arg = post[s[2]];
  take = 0;
  for (int32_t i = 0; i < gEngine.bankCount; ++i) {
    if (!BankAt(i, bank) || bank.key != key) continue;
    if (s[3] == 0) return i;
    // A negative argument becomes a large unsigned number and cannot match a 16-bit sub-key.
    if (s[3] == 1 && bank.sub == static_cast<uint32_t>(arg)) return i;
    if (s[3] == 2 && bank.takes != kNoTakes && arg >= 0 && arg < bank.takes) {
      take = arg;
      return i;
    }
  }
  return -1;
}

// Such a slot has to wait until another slot has put values into the variable.
bool ReadsUnsetVariable(const uint8_t* s, uint32_t setVars) {
  for (int a = 0; a < s[4]; ++a)
    if (s[8 + a] == 255 && (s[16 + a] & 0x80) && !(setVars >> (s[16 + a] & 0x7F) & 1)) return true;
  return false;
}

// Fills this slot's candidates; false when it has none.
bool GatherCandidates(SlotWork& w, const int32_t* post, uint8_t* vars, const uint8_t* states,
                      uint8_t* cands, int32_t& used, uint32_t& setVars) {
  const Bank& b = w.bank;
  const uint8_t* s = w.s;
  const size_t attrs = s[4];
  if (attrs > b.attrs) return false;
  // If an argument shares no bit with the bank's mask for that attribute, the slot fails at once
  // without a look at the phrases.
  for (size_t a = 0; a < attrs; ++a) {
    const uint8_t source = s[8 + a];
    if (source >= 1 && source <= 253 && (ReadU32(b.d + b.masksAt + 4 * a) & static_cast<uint32_t>(post[source])) == 0)
      return false;
  }
  uint8_t matching[256];
  size_t matches = 0;
  for (size_t p = 0; p < b.count; ++p) {
    if (!b.Selectable(p) || !b.TakeBit(p, static_cast<size_t>(w.take))) continue;
    bool ok = true;
    for (size_t a = 0; a < attrs && ok; ++a) {
      // An argument source is a bit set: with argument 6 and slot mask 4, only attribute value 2
      // passes. A shared variable is a bit set as well, while a state byte must equal the value.
      const uint8_t v = b.Attr(p, a), source = s[8 + a], index = s[16 + a];
      if (source >= 1 && source <= 253)
        ok = Bit(ReadU32(s + 20 + 4 * a), v) && Bit(static_cast<uint32_t>(post[source]), v);
      else if (source == 255)
        ok = (index & 0x80) ? Bit(ReadU32(vars + 4 * (index & 0x7F)), v) : v == states[index];
    }
    if (ok) matching[matches++] = static_cast<uint8_t>(p);
  }
  w.first = used;
  w.count = 0;
  // Phrases missing from the recent ring are candidates. If all matches were played recently, the
  // least recent one is used alone, so a small bank can still speak.
  int32_t oldest = -1, oldestRank = -1;
  for (size_t m = 0; m < matches; ++m) {
    const int32_t rank = b.ring > 0 ? RecentRank(b, matching[m]) : -1;
    if (rank < 0) {
      if (used < kMaxCandidates) {
        cands[used++] = matching[m];
        ++w.count;
      }
    } else if (rank > oldestRank) {
      oldestRank = rank;
      oldest = matching[m];
    }
  }
  if (w.count == 0 && oldest >= 0 && used < kMaxCandidates) {
    cands[used++] = static_cast<uint8_t>(oldest);
    w.count = 1;
  }
  if (w.count == 0) return false;
  // Each shared variable collects the attribute values of all candidates found here. Slots filled
  // later may match any of them; Agrees then demands one common value for the phrases really
  // chosen.
  for (size_t a = 0; a < attrs; ++a) {
    if (s[8 + a] != 254 || !(s[16 + a] & 0x80)) continue;
    const size_t k = s[16 + a] & 0x7F;
    uint8_t* var = vars + 4 * k;
    uint32_t value = ReadU32(var);
    for (int32_t c = 0; c < w.count; ++c) {
      const uint8_t v = b.Attr(cands[w.first + c], a);
      if (v < 32) value |= 1u << v;
    }
    WriteU32(var, value);
    setVars |= 1u << k;
  }
  return true;
}

// Whether the chosen phrases agree on every shared variable, and fit the duration limit.
bool Agrees(const SlotWork* work, int32_t slots, const uint8_t* cands, const int32_t* pick, uint32_t limit) {
  // Filling with 0xFF makes each entry -1, which stands for a variable without a value yet.
  int16_t seen[128];
  std::memset(seen, 0xFF, sizeof seen);
  for (int32_t j = 0; j < slots; ++j) {
    const uint8_t* s = work[j].s;
    for (int a = 0; a < s[4]; ++a) {
      if (s[8 + a] < 254 || !(s[16 + a] & 0x80)) continue;
      const int16_t v = work[j].bank.Attr(cands[work[j].first + pick[j]], static_cast<size_t>(a));
      int16_t& k = seen[s[16 + a] & 0x7F];
      if (k >= 0 && k != v) return false;
      k = v;
    }
  }
  if (limit == 0 || gEngine.bytesPerSecond == 0) return true;
  int64_t hundredths = 0;
  for (int32_t j = 0; j < slots; ++j) {
    int64_t offset = 0, size = 0;
    PhraseBytes(work[j].bank, cands[work[j].first + pick[j]], work[j].take, offset, size);
    // Rounded down for each phrase: 2560 bytes at 32000 bytes per second count as 8 hundredths.
    hundredths += size * 100 / gEngine.bytesPerSecond;
  }
  return hundredths <= limit;
}

// Chooses a phrase for each slot of the template at `at`; false when it cannot.
bool ChoosePhrases(int32_t table, uint32_t record, size_t at, const int32_t* post, int32_t mode, Item& item) {
  uint8_t* d = gEngine.tables[table].data;
  uint8_t* t = d + at;
  const int32_t modeBits = t[4] & 3;
  if (modeBits == 3 || (modeBits == 1 && mode != 2) || (modeBits == 2 && mode == 2)) return false;
  const int32_t slots = t[4] >> 2;
  const size_t vars = t[5];
  uint8_t* varBytes = t + 8 + Align4(static_cast<size_t>(slots)) + 4 * size_t{t[6]};
  uint8_t* states = d + StateBytesAt(d);
  // The shared variables are scratch and must not keep values from an earlier attempt.
  std::memset(varBytes, 0, 4 * vars);
  SlotWork work[kSpeechMaxSlots];
  for (int32_t j = 0; j < slots; ++j) {
    work[j].s = d + record + size_t{t[8 + j]} * 4;
    work[j].bankSlot = FindBank(work[j].s, post, work[j].bank, work[j].take);
    if (work[j].bankSlot < 0) return false;
  }
  uint8_t cands[kMaxCandidates];
  int32_t used = 0;
  uint32_t setVars = 0;
  int32_t filled = 0;
  // Slots may depend on each other in either direction. If slot 0 reads a variable that slot 1
  // sets, the first round fills slot 1 and the second slot 0. A round that fills nothing means the
  // variable has no source, and the template fails.
  for (int round = 0; round < kMaxRounds && filled < slots; ++round) {
    bool progress = false;
    for (int32_t j = 0; j < slots; ++j) {
      if (work[j].done || ReadsUnsetVariable(work[j].s, setVars)) continue;
      if (!GatherCandidates(work[j], post, varBytes, states, cands, used, setVars)) return false;
      work[j].done = true;
      ++filled;
      progress = true;
    }
    if (!progress) return false;
  }
  if (filled < slots) return false;
  int32_t pick[kSpeechMaxSlots] = {};
  if (vars > 0 || mode == 1) {
    for (int32_t j = 0; j < slots; ++j) {
      // Shuffling each range first makes the ordered search below start from a random combination.
      for (int32_t i = work[j].count - 1; i > 0; --i) {
        const int32_t k = static_cast<int32_t>(RandomBelow(static_cast<uint32_t>(i + 1)));
        std::swap(cands[work[j].first + i], cands[work[j].first + k]);
      }
    }
    const uint32_t limit = mode != 0 ? ReadU16(d + 20) : 0;
    bool found = false;
    for (uint32_t step = 0; step < kSpeechMaxCombinations && !found; ++step) {
      if (Agrees(work, slots, cands, pick, limit)) {
        found = true;
        break;
      }
      // Counts like an odometer with the last slot fastest: for 2 and 3 candidates, (0,0), (0,1),
      // (0,2), (1,0) and so on. When j drops below 0 every combination has been tried.
      int32_t j = slots - 1;
      while (j >= 0 && ++pick[j] == work[j].count) pick[j--] = 0;
      if (j < 0) break;
    }
    if (!found) return false;
  } else {
    // Without shared variables the slots are independent, and the bank key selects the history
    // that keeps recent picks from returning.
    for (int32_t j = 0; j < slots; ++j) pick[j] = RandomNoRepeat(work[j].count, work[j].bank.key);
  }
  item.slots = slots;
  // State bytes are written only here, after the choice has succeeded, so a failed template leaves
  // them as they were.
  for (int32_t j = 0; j < slots; ++j) {
    const uint8_t phrase = cands[work[j].first + pick[j]];
    item.chosen[j] = {work[j].bankSlot, phrase, work[j].take};
    const uint8_t* s = work[j].s;
    for (int a = 0; a < s[4]; ++a)
      if (s[8 + a] == 254 && !(s[16 + a] & 0x80)) states[s[16 + a]] = work[j].bank.Attr(phrase, a);
  }
  return true;
}

bool ConditionsPass(const uint8_t* r, const uint8_t* t, const int32_t* post) {
  const size_t conds = r[7] >> 4;
  if (conds == 0) return true;
  const uint8_t* entries = r + PartsOf(r).conditions;
  const uint8_t* masks = t + 8 + Align4(t[4] >> 2);
  const size_t n = t[6] < conds ? t[6] : conds;
  // One matching condition is enough, and a zero mask matches any argument. A template without
  // masks fails when its record has conditions.
  for (size_t j = 0; j < n; ++j) {
    const uint32_t mask = ReadU32(masks + 4 * j);
    if (mask == 0 || (mask & static_cast<uint32_t>(post[entries[3 * j + 1]])) != 0) return true;
  }
  return false;
}

// The low 5 bits are scaled by a power of 4: 37 is 5 with exponent 1, so its weight is 20.
uint32_t TemplateWeight(uint8_t w) { return (w & 31u) << (2 * (w >> 5)); }

// Builds one posted event into the utterance; 1 when a template was filled.
int32_t BuildEvent(const Entry& e) {
  Utterance& u = gEngine.utterance;
  if (u.count >= kSpeechMaxItems || e.table < 0 || !gEngine.tables[e.table].data) return 0;
  const uint8_t* r = RecordOf(e);
  const Channel& ch = gEngine.channels[e.channel];
  // An event already spoken r[8] times in a row is skipped until the channel speaks another; a
  // limit of 0 means no limit.
  if (LastSpokenIs(ch, r) && r[8] != 0 && ch.repeats >= r[8]) return 0;
  const int32_t templates = r[6];
  if (templates == 0) return 0;
  uint8_t order[256];
  bool taken[256] = {};
  int32_t n = 0;
  uint32_t remaining = 0;
  for (int32_t i = 0; i < templates; ++i) remaining += TemplateWeight(r[TemplateAt(r, i)]);
  // Draws an order without replacement, heavier templates tending to come first. With weights 1
  // and 3, x = 0 takes the first and 1 to 3 the second. Templates of weight 0 follow in stored
  // order, so they are tried only when the others fail.
  while (remaining > 0) {
    uint32_t x = RandomBelow(remaining);
    for (int32_t i = 0; i < templates; ++i) {
      const uint32_t w = TemplateWeight(r[TemplateAt(r, i)]);
      if (taken[i] || w == 0) continue;
      if (x < w) {
        taken[i] = true;
        order[n++] = static_cast<uint8_t>(i);
        remaining -= w;
        break;
      }
      x -= w;
    }
  }
  for (int32_t i = 0; i < templates; ++i)
    if (!taken[i]) order[n++] = static_cast<uint8_t>(i);
  uint32_t pattern = 0;
  const size_t presence = PartsOf(r).presence;
  if (r[10] & 8) {
    // Each argument contributes one bit when its test holds. A descriptor of 36 tests word 1 for
    // nonzero and word 2 for not -1; a post with 7 and -1 there gives pattern 2, and a template
    // must match it exactly.
    const uint32_t desc = ReadU32(r + presence);
    for (int i = 0; i < 16; ++i) {
      const uint32_t test = desc >> (2 * i) & 3;
      if ((test == 1 && e.post[i] != 0) || (test == 2 && e.post[i] != -1)) pattern |= 1u << i;
    }
  }
  const int32_t mode = ch.mode;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = order[k];
    const size_t at = e.record + TemplateAt(r, i);
    const uint8_t* t = gEngine.tables[e.table].data + at;
    // Unlike the record's chance in Post, 0 never passes here and 100 always does.
    if (RandomBelow(100) >= t[1]) continue;
    if (!ConditionsPass(r, t, e.post)) continue;
    // The host-evaluated conditions (bytes 2 and 3) pass: no host installs them.
    if ((r[10] & 8) && ReadU16(r + presence + 4 + 2 * i) != pattern) continue;
    Item& item = u.items[u.count];
    // Cleared for each attempt; the item counts only once u.count is raised.
    item = Item{};
    item.table = e.table;
    item.record = e.record;
    std::memcpy(item.post, e.post, sizeof item.post);
    if (ChoosePhrases(e.table, e.record, at, e.post, mode, item)) {
      ++u.count;
      return 1;
    }
  }
  // No argument-rewriting hook is installed to offer alternatives.
  return 0;
}

bool PostedBefore(const Entry& a, const Entry& b) {
  // The signed difference keeps the order right across a wrap of the tick counter.
  return a.tick != b.tick ? static_cast<int32_t>(a.tick - b.tick) < 0 : a.sameTick < b.sameTick;
}

int32_t ChooseEntry(int32_t channel, uint32_t now) {
  Channel& ch = gEngine.channels[channel];
  // Expired events are dropped with their follow-ups before any choice is made.
  for (int32_t i = 0; i < kSpeechQueueSize; ++i) {
    const Entry& e = gEngine.queue[i];
    if (e.inUse && !e.followUp && e.channel == channel && Expired(e, now)) RemoveEntry(i, true);
  }
  const uint8_t* preferred = nullptr;
  if (ch.lastTable >= 0 && gEngine.tables[ch.lastTable].data) {
    const uint8_t* last = RecordOf(ch.lastTable, ch.lastRecord);
    if (last[10] & 16) preferred = last + PartsOf(last).preferred;
  }
  // Pass 0 admits only events that the last spoken one lists as preferred. If none of those is
  // queued, or there is no list, pass 1 considers them all.
  for (int pass = preferred ? 0 : 1; pass < 2; ++pass) {
    int32_t best = -1;
    for (int32_t i = 0; i < kSpeechQueueSize; ++i) {
      const Entry& e = gEngine.queue[i];
      if (!e.inUse || e.followUp || e.channel != channel) continue;
      const uint8_t* r = RecordOf(e);
      if (pass == 0) {
        bool listed = false;
        for (int k = 0; k < preferred[0] && !listed; ++k) listed = ReadU16(preferred + 2 + 2 * k) == ReadU16(r);
        if (!listed) continue;
      }
      if (ch.mode == 1 && (r[10] & 1) &&
          ReadU16(r + 4) < ReadU16(gEngine.tables[e.table].data + 22))
        continue;
      if (best < 0) {
        best = i;
        continue;
      }
      const Entry& b = gEngine.queue[best];
      const uint16_t pe = Priority(e), pb = Priority(b);
      const uint32_t ae = now - e.tick, ab = now - b.tick;
      // The higher priority wins, then the more recent post, then the later one within the same
      // tick.
      if (pe > pb || (pe == pb && (ae < ab || (ae == ab && e.sameTick > b.sameTick)))) best = i;
    }
    if (best >= 0) return best;
  }
  return -1;
}

void ClearUtterance() { gEngine.utterance = Utterance{}; }

void SeedGenerator(uint32_t seed) {
  // Each word is the scaled seed plus its own constant, so a seed of 0 does not give an all-zero
  // state.
  const uint32_t x = seed * 65537u;
  uint32_t* s = gEngine.rng;
  s[0] = x - 231928234u;
  s[1] = x - 2010044695u;
  s[2] = x - 970662609u;
  s[3] = x + 117621916u;
  s[4] = x - 1640677507u;
  s[5] = x + 1876900708u;
}

int32_t Speak(int32_t channel) {
  Utterance& u = gEngine.utterance;
  int32_t handed = 0;
  for (int32_t i = 0; i < u.count; ++i) {
    const Item& item = u.items[i];
    const Table& table = gEngine.tables[item.table];
    for (int32_t j = 0; j < item.slots; ++j) {
      const Chosen& c = item.chosen[j];
      Bank b;
      // The view is built afresh from the slot, and a phrase whose bank has gone is skipped.
      if (!BankAt(c.bank, b) || static_cast<size_t>(c.phrase) >= b.count) continue;
      const size_t p = static_cast<size_t>(c.phrase);
      int64_t offset = 0, size = 0;
      PhraseBytes(b, p, c.take, offset, size);
      // Clearing the bit keeps Selectable from offering this phrase again.
      if (b.selection) b.d[b.partitionAt + 1 + p / 8] &= static_cast<uint8_t>(~(1u << (p % 8)));
      // A part-file source takes 32-bit offsets and sizes.
      if (offset + size <= INT32_MAX && gEngine.play) {
        SpeechPlayRequest req;
        req.bankSlot = c.bank;
        req.byteOffset = offset;
        req.byteSize = size;
        req.eventId = static_cast<uint32_t>(item.post[0]);
        req.tableKey = table.key;
        req.subKey = b.sub;
        req.idByteB = table.data[9];
        gEngine.play(req);
        ++handed;
      }
      if (b.ring > 0) {
        // Overwrites the oldest place and advances the index, which is the order RecentRank relies
        // on. This happens even when no request was handed out.
        const size_t index = b.d[b.ringAt] % b.ring;
        b.d[b.ringAt + 1 + index] = static_cast<uint8_t>(p);
        b.d[b.ringAt] = static_cast<uint8_t>((index + 1) % b.ring);
      }
    }
  }
  // Only the first item, the primary event, counts for repeats and the preferred list; its
  // follow-ups do not.
  if (u.count > 0) {
    Channel& ch = gEngine.channels[channel];
    const Item& first = u.items[0];
    const uint8_t* r = RecordOf(first.table, first.record);
    if (LastSpokenIs(ch, r)) {
      ++ch.repeats;
    } else {
      ch.repeats = 1;
    }
    ch.lastTable = first.table;
    ch.lastRecord = first.record;
  }
  ClearUtterance();
  return handed;
}

}  // namespace

// Clears tables, banks, queue and channels, so these are registered again afterwards. The ready
// word is set last, as the other entry points test it.
int32_t InitSpeechEngine(SpeechPlayFn play, uint32_t seed, uint32_t bytesPerSecond) {
  const SpeechTickFn tick = gTick;
  gEngine = Engine{};
  gTick = tick;
  gEngine.play = play;
  gEngine.seed = seed;
  gEngine.bytesPerSecond = bytesPerSecond;
  SeedGenerator(seed);
  gEngine.ready = kSpeechReadyWord;
  return 1;
}

void ShutdownSpeechEngine() {
  // Forgets the callers' buffers without freeing them. A second call does nothing.
  if (gEngine.ready != kSpeechReadyWord) return;
  gEngine.ready = 0;
  gEngine.play = nullptr;
  gEngine.banks = nullptr;
  gEngine.bankCount = 0;
  gEngine.bankSizes.clear();
  for (Table& t : gEngine.tables) t = Table{};
}

void SetSpeechTickSource(SpeechTickFn tick) { gTick = tick; }

size_t SpeechBankSlotsSize(int32_t n) { return n > 0 ? static_cast<size_t>(n) * sizeof(uint8_t*) : 0; }

// Empties every slot, so banks registered earlier are forgotten. The array stays the caller's and
// is used in place.
void InitSpeechBankSlots(int32_t n, uint8_t** slots) {
  if (gEngine.ready != kSpeechReadyWord) return;
  gEngine.banks = n > 0 ? slots : nullptr;
  gEngine.bankCount = slots && n > 0 ? n : 0;
  gEngine.bankSizes.assign(static_cast<size_t>(gEngine.bankCount), 0);
  for (int32_t i = 0; i < gEngine.bankCount; ++i) slots[i] = nullptr;
}

// The contents must stay alive and writable while registered, since selection bits and ring are
// updated inside them. Returns the slot, or -1 when the bank is malformed or no slot is free.
int32_t RegisterSpeechBank(uint8_t* contents, size_t size) {
  if (gEngine.ready != kSpeechReadyWord || !contents) return -1;
  Bank b;
  if (!ViewBank(contents, size, b) || !BankEntriesValid(b)) return -1;
  int32_t slot = -1;
  for (int32_t i = 0; i < gEngine.bankCount && slot < 0; ++i)
    if (!gEngine.banks[i]) slot = i;
  if (slot < 0) return -1;
  // The seed enables one partition on top of the bits already set in the contents. With 10
  // phrases, 3 partitions and c = 1, these are phrases 3 to 5.
  if (b.selection && contents[b.partitionAt] > 0) {
    const size_t parts = contents[b.partitionAt], c = gEngine.seed % parts;
    for (size_t p = b.count * c / parts; p < b.count * (c + 1) / parts; ++p)
      contents[b.partitionAt + 1 + p / 8] |= static_cast<uint8_t>(1u << (p % 8));
  }
  gEngine.banks[slot] = contents;
  gEngine.bankSizes[static_cast<size_t>(slot)] = size;
  return slot;
}

int32_t LoadSpeechEventTable(uint8_t* contents, size_t size, int32_t key) {
  if (gEngine.ready != kSpeechReadyWord || !contents || key < 0 || key >= kSpeechChannels) return 0;
  if (!TableValid(contents, size)) return 0;
  int32_t free = -1;
  for (int32_t t = 0; t < kSpeechTables; ++t) {
    const uint8_t* d = gEngine.tables[t].data;
    if (!d) {
      if (free < 0) free = t;
    } else if (d[8] == contents[8] && d[9] == contents[9]) {
      return 0;
    }
  }
  if (free < 0) return 0;
  // State bytes start at 255 until a spoken phrase sets them.
  std::memset(contents + StateBytesAt(contents), 255, ReadU16(contents + 18));
  gEngine.tables[free] = {contents, size, key};
  return 1;
}

int32_t PostSpeechEvent(uint32_t id, int32_t argCount, const int32_t* args) {
  if (gEngine.ready != kSpeechReadyWord || gEngine.posting || gEngine.running) return 0;
  if (argCount > 0 && !args) return 0;
  gEngine.posting = true;
  const int32_t queued = Post(id, argCount, args);
  gEngine.posting = false;
  return queued;
}

int32_t SelectAndBuildSpeech(int32_t channel) {
  if (gEngine.ready != kSpeechReadyWord || channel < 0 || channel >= kSpeechChannels) return 0;
  if (gEngine.channels[channel].primaries <= 0) return 0;
  const uint32_t now = Tick();
  const int32_t chosen = ChooseEntry(channel, now);
  if (chosen < 0) return 0;
  // The host's event filter is not installed: every event passes.
  const Entry pick = gEngine.queue[chosen];
  // Choosing an event drops the channel's older primaries, with their chains, unless flag 4 keeps
  // them. Newer ones stay queued.
  for (int32_t i = 0; i < kSpeechQueueSize; ++i) {
    const Entry& e = gEngine.queue[i];
    if (i != chosen && e.inUse && !e.followUp && e.channel == channel && PostedBefore(e, pick) &&
        !(RecordOf(e)[10] & 4))
      RemoveEntry(i, true);
  }
  ClearUtterance();
  gEngine.utterance.channel = channel;
  int32_t result = BuildEvent(gEngine.queue[chosen]);
  int32_t next = gEngine.queue[chosen].next;
  // Follow-ups join in posting order until one cannot be built, the chain ends or the utterance is
  // full.
  for (int steps = 0; result && next >= 0 && steps < kSpeechQueueSize; ++steps) {
    if (!gEngine.queue[next].inUse || gEngine.utterance.count >= kSpeechMaxItems) break;
    result = BuildEvent(gEngine.queue[next]);
    next = gEngine.queue[next].next;
  }
  // The event and its chain leave the queue whether or not anything was built, so a failing event
  // is not tried again.
  RemoveEntry(chosen, true);
  return result;
}

int32_t RunSpeechChannel(int32_t channel) {
  if (gEngine.ready != kSpeechReadyWord || gEngine.running || channel < 0 || channel >= kSpeechChannels) return 0;
  gEngine.running = true;
  int32_t handed = 0;
  const Utterance& u = gEngine.utterance;
  // An utterance already waiting for this channel is spoken before a new event is chosen.
  if ((u.channel == channel && u.count > 0) || SelectAndBuildSpeech(channel)) handed = Speak(channel);
  gEngine.running = false;
  return handed;
}

// Leaves the channel modes, tables, banks and a built utterance alone.
void FlushSpeechQueues() {
  for (Entry& e : gEngine.queue) e = Entry{};
  for (Channel& c : gEngine.channels) {
    c.primaries = 0;
    c.lastPosted = -1;
    c.lastPrimary = -1;
    c.lastTable = -1;
    c.lastRecord = 0;
    c.repeats = 0;
  }
}

uint32_t SpeechRandom() {
  uint32_t* s = gEngine.rng;
  // Adds the words as a chain from s[4] up to s[0], passing the carry on; a sum smaller than its
  // operand shows that it wrapped.
  const uint32_t t4 = s[4] + s[5];
  uint32_t carry = t4 < s[4];
  const uint32_t t3 = t4 + carry + s[3];
  carry = t3 < s[3];
  const uint32_t t2 = t3 + carry + s[2];
  carry = t2 < s[2];
  const uint32_t t1 = t2 + carry + s[1];
  carry = t1 < s[1];
  const uint32_t t0 = s[0] + t1 + carry;
  s[0] = t0;
  s[1] = t1;
  s[2] = t2;
  s[3] = t3;
  s[4] = t4;
  // Increments all six words as one 192-bit counter with s[5] lowest, so the state moves on at
  // each call.
  if (++s[5] == 0 && ++s[4] == 0 && ++s[3] == 0 && ++s[2] == 0 && ++s[1] == 0) ++s[0];
  return t0;
}

uint32_t RandomBelow(uint32_t n) {
  // Scales the upper 16 bits to 0..n-1: with n = 100 and an upper half of 32768 the result is 50.
  // For n = 0 it is 0, yet the generator still advances.
  return static_cast<uint32_t>(uint64_t{n} * (SpeechRandom() >> 16) >> 16);
}

int32_t RandomNoRepeat(int32_t n, int32_t key) {
  const uint32_t range = n > 0 ? static_cast<uint32_t>(n) : 0;
  if (key == -1) return static_cast<int32_t>(RandomBelow(range));
  // The result is discarded, but the call advances the generator, so dropping it would change the
  // sequence that follows.
  RandomBelow(range);
  // Half the range, at most 10, is kept from repeating: for n = 6 the last 3 picks with this key.
  // For n = 1 it is 0, so the single value is accepted at once.
  const int32_t look = n / 2 < 10 ? n / 2 : 10;
  int32_t taken = -1, remembered = 0, rememberedRank = -1;
  for (int tries = 0; tries < 32 && taken < 0; ++tries) {
    const int32_t v = static_cast<int32_t>(RandomBelow(range));
    int32_t rank = -1, seen = 0;
    // Walks back from the newest pick; only those with the same key count towards the limit.
    for (int k = 0; k < kPickRing && seen < look && rank < 0; ++k) {
      const Pick& p = gEngine.picks[(gEngine.pickPos + kPickRing - 1 - k) % kPickRing];
      if (!p.used || p.key != key) continue;
      if (p.value == v) rank = seen;
      ++seen;
    }
    if (rank < 0) {
      taken = v;
    } else if (rank > rememberedRank) {
      rememberedRank = rank;
      remembered = v;
    }
  }
  // After 32 rejected draws the least recent of the drawn values is taken, so the loop ends even
  // when luck is poor.
  if (taken < 0) taken = remembered;
  gEngine.picks[gEngine.pickPos] = {true, key, taken};
  gEngine.pickPos = (gEngine.pickPos + 1) % kPickRing;
  return taken;
}

void SetSpeechChannelModeForTest(int32_t channel, int32_t mode) {
  // The one place that sets a mode; otherwise channels keep the default 0.
  if (channel >= 0 && channel < kSpeechChannels) gEngine.channels[channel].mode = mode;
}

int32_t SpeechQueuedCountForTest() {
  int32_t n = 0;
  for (const Entry& e : gEngine.queue) n += e.inUse;
  return n;
}

int32_t SpeechEntryEventForTest(int32_t i) {
  if (i < 0 || i >= kSpeechQueueSize || !gEngine.queue[i].inUse) return -1;
  return ReadU16(RecordOf(gEngine.queue[i]));
}

int32_t SpeechPrimaryCountForTest(int32_t channel) {
  return channel >= 0 && channel < kSpeechChannels ? gEngine.channels[channel].primaries : 0;
}

void ResetSpeechEngineForTest() {
  ShutdownSpeechEngine();
  gEngine = Engine{};
  // Also drops the tick source, which InitSpeechEngine keeps.
  gTick = nullptr;
}
