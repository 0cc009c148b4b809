/*
 * Serialises in-memory descriptions into the two byte layouts the speech code reads: an event
 * table, and a phrase bank split into a header and its sample data. The table writer lays down a
 * header, position list and state bytes, then appends one record per event and stores where each
 * landed. The bank writer places all phrase data first, because the header stores the resulting
 * offsets. Counts and positions are checked against the width of most fields that hold them, and a
 * failed check returns false with a message in the error string.
 */
#include "audio/speech_writer.h"

#include <algorithm>

#include "common/byte_order.h"

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Only ever lengthens, filling with zeros, so padding and unset fields read as 0. Growing may move
// the storage, so pointers into the vector must be taken again afterwards.
void Grow(std::vector<uint8_t>& v, size_t n) {
  if (v.size() < n) v.resize(n, 0);
}

bool Fail(std::string& error, const std::string& why) {
  error = why;
  return false;
}

// Appends one event record at a 4-byte boundary; false when a position does not fit its field.
bool WriteRecord(const SpeechEventDesc& ev, std::vector<uint8_t>& out, size_t& at, std::string& error) {
  at = Align4(out.size());
  const size_t t = ev.templates.size(), params = ev.params.size(), conds = ev.conditions.size();
  if (t > 255 || params > 15 || conds > 15 || ev.preferred.size() > 255)
    return Fail(error, "event " + std::to_string(ev.number) + ": too many templates, parameters or conditions");
  // Each part of the record head is padded to 4 bytes. With 3 templates and 2 parameters, the
  // positions end at 12 + 8 = 20 and the conditions start at 20 + 8 = 28.
  size_t head = 12 + Align4(2 * t);
  const size_t paramsAt = head;
  head += Align4(3 * params);
  const size_t condsAt = head;
  head += Align4(3 * conds);
  const size_t presenceAt = head;
  if (ev.presence) head += 4 + Align4(2 * t);
  const size_t preferredAt = head;
  if (!ev.preferred.empty()) head += Align4(2 + 2 * ev.preferred.size());
  Grow(out, at + head);
  // Valid only until the next Grow; the slot and template loops below therefore start again from
  // out.data().
  uint8_t* r = out.data() + at;
  WriteU16(r, ev.number);
  WriteU16(r + 2, ev.lifetime);
  WriteU16(r + 4, ev.priority);
  r[6] = static_cast<uint8_t>(t);
  // Two counts share this byte, four bits each, hence the limit of 15 above.
  r[7] = static_cast<uint8_t>(conds << 4 | params);
  r[8] = ev.repeats;
  r[9] = static_cast<uint8_t>(ev.chance);
  // Bits 8 and 16 announce the optional presence and preferred blocks. They are derived from the
  // content, and whatever the caller put there is masked out.
  r[10] = static_cast<uint8_t>((ev.flags & ~0x18) | (ev.presence ? 8 : 0) | (ev.preferred.empty() ? 0 : 16));
  // An entry shorter than three bytes keeps zeros in the rest; bytes past the third are ignored.
  for (size_t i = 0; i < params; ++i)
    for (size_t k = 0; k < 3 && k < ev.params[i].size(); ++k) r[paramsAt + 3 * i + k] = ev.params[i][k];
  for (size_t i = 0; i < conds; ++i)
    for (size_t k = 0; k < 3 && k < ev.conditions[i].size(); ++k) r[condsAt + 3 * i + k] = ev.conditions[i][k];
  if (ev.presence) {
    WriteU32(r + presenceAt, ev.presenceDesc);
    for (size_t i = 0; i < t; ++i) WriteU16(r + presenceAt + 4 + 2 * i, ev.templates[i].pattern);
  }
  if (!ev.preferred.empty()) {
    r[preferredAt] = static_cast<uint8_t>(ev.preferred.size());
    for (size_t i = 0; i < ev.preferred.size(); ++i) WriteU16(r + preferredAt + 2 + 2 * i, ev.preferred[i]);
  }
  // Slot records first: their positions are one byte of 4-byte units from the record.
  std::vector<std::vector<uint8_t>> slotPos(t);
  for (size_t i = 0; i < t; ++i) {
    const auto& slots = ev.templates[i].slots;
    if (slots.size() > 12) return Fail(error, "event " + std::to_string(ev.number) + ": more than 12 slots");
    for (const SpeechSlotDesc& s : slots) {
      if (s.attrs.size() > 4) return Fail(error, "event " + std::to_string(ev.number) + ": more than 4 attributes");
      // Distance from the record's start, a multiple of 4 because the head and every slot record
      // are padded. One byte of 4-byte units reaches 1020 bytes at most, which is why slots go
      // before templates.
      const size_t sat = out.size() - at;
      if (sat / 4 > 255) return Fail(error, "event " + std::to_string(ev.number) + ": slot records too far");
      slotPos[i].push_back(static_cast<uint8_t>(sat / 4));
      const size_t base = out.size();
      Grow(out, base + Align4(20 + 4 * s.attrs.size()));
      uint8_t* p = out.data() + base;
      WriteU16(p, s.bankKey);
      p[2] = s.argument;
      p[3] = s.kind;
      p[4] = static_cast<uint8_t>(s.attrs.size());
      // Sources, indexes and masks sit in parallel arrays at 8, 16 and 20; the first two have room
      // for four entries, hence the limit on attributes.
      for (size_t a = 0; a < s.attrs.size(); ++a) {
        p[8 + a] = s.attrs[a].source;
        p[16 + a] = s.attrs[a].index;
        WriteU32(p + 20 + 4 * a, s.attrs[a].mask);
      }
    }
  }
  for (size_t i = 0; i < t; ++i) {
    const SpeechTemplateDesc& tp = ev.templates[i];
    if (tp.conditionMasks.size() > 255)
      return Fail(error, "event " + std::to_string(ev.number) + ": too many condition masks");
    const size_t tat = Align4(out.size()) - at;
    if (tat / 4 > 0xFFFF) return Fail(error, "event " + std::to_string(ev.number) + ": templates too far");
    // Template positions get 16 bits in the head, so templates can lie well beyond the reach of
    // slot positions.
    WriteU16(out.data() + at + 12 + 2 * i, static_cast<uint32_t>(tat / 4));
    const size_t n = tp.slots.size();
    const size_t base = at + tat;
    // Also reserves one zeroed 4-byte word per shared variable after the condition masks; nothing
    // below fills them.
    Grow(out, base + 8 + Align4(n) + 4 * (tp.conditionMasks.size() + tp.sharedVars));
    uint8_t* p = out.data() + base;
    p[0] = tp.weight;
    p[1] = tp.chance;
    p[2] = tp.hostMask;
    p[3] = tp.hostExpected;
    // The slot count sits above the two mode bits: 5 slots in mode 2 give 22.
    p[4] = static_cast<uint8_t>(n * 4 | (tp.mode & 3));
    p[5] = tp.sharedVars;
    p[6] = static_cast<uint8_t>(tp.conditionMasks.size());
    for (size_t j = 0; j < n; ++j) p[8 + j] = slotPos[i][j];
    for (size_t m = 0; m < tp.conditionMasks.size(); ++m) WriteU32(p + 8 + Align4(n) + 4 * m, tp.conditionMasks[m]);
  }
  return true;
}

}  // namespace

// On failure, out may already hold the header and some records, so the caller must discard it.
bool WriteSpeechTable(const SpeechTableDesc& desc, std::vector<uint8_t>& out, std::string& error) {
  const size_t events = desc.events.size();
  if (events > 0xFFFF) return Fail(error, "too many events");
  // State bytes follow the position list and start at 0. With 3 events and 5 states, 24 + 6 rounds
  // to 32, and 32 + 5 rounds to 40, where the first record goes.
  out.assign(Align4(Align4(24 + 2 * events) + desc.states), 0);
  out[0] = 3;
  out[1] = 12;
  out[8] = desc.a;
  out[9] = desc.b;
  WriteU16(out.data() + 16, static_cast<uint32_t>(events));
  WriteU16(out.data() + 18, desc.states);
  WriteU16(out.data() + 20, desc.durationLimit);
  WriteU16(out.data() + 22, desc.minPriority);
  for (size_t e = 0; e < events; ++e) {
    size_t at = 0;
    if (!WriteRecord(desc.events[e], out, at, error)) return false;
    // Record positions are stored in 2-byte units, so the first record at 40 is stored as 20 and
    // no record may start past 131070.
    if (at / 2 > 0xFFFF) return Fail(error, "event table too large");
    WriteU16(out.data() + 24 + 2 * e, static_cast<uint32_t>(at / 2));
  }
  return true;
}

// Every check comes before the first write to hdr or dat, so a refused bank leaves both as they
// were.
bool WriteSpeechBank(const SpeechBankDesc& desc, std::vector<uint8_t>& hdr, std::vector<uint8_t>& dat,
                     std::string& error) {
  const size_t count = desc.phrases.size(), attrs = desc.attrs;
  if (count > 255 || attrs > 15) return Fail(error, "bank: more than 255 phrases or 15 attributes");
  // 0xFFFF means a single take with no take bits in the header; the value itself is still written
  // to the header.
  const size_t takes = desc.takes == 0xFFFF ? 1 : desc.takes;
  // The field is a multiplier less one, not a shift: 0 gives 256 bytes, 7 gives 2048.
  const size_t unit = (size_t{desc.unitShift} + 1) * 256;
  // Each phrase's room is its longest take, padded to whole units.
  std::vector<size_t> offset(count, 0);
  size_t units = 0;
  for (size_t p = 0; p < count; ++p) {
    const SpeechPhraseDesc& ph = desc.phrases[p];
    if (ph.alias >= 0) {
      // An alias must lead straight to a phrase with its own data, so chains and self-references
      // are refused.
      if (static_cast<size_t>(ph.alias) >= count || desc.phrases[static_cast<size_t>(ph.alias)].alias >= 0)
        return Fail(error, "bank: phrase " + std::to_string(p) + " aliases a missing phrase or an alias");
      continue;
    }
    if (ph.data.size() > takes) return Fail(error, "bank: phrase " + std::to_string(p) + " has more takes than the bank");
    size_t longest = 0;
    for (const auto& d : ph.data) longest = d.size() > longest ? d.size() : longest;
    offset[p] = units;
    // Rounds up to whole units: a longest take of 600 bytes with 256-byte units occupies 3.
    units += (longest + unit - 1) / unit;
  }
  // Offsets must leave the top bit of their 16-bit field clear, since that bit marks an alias
  // entry.
  if (units > 0x7FFF) return Fail(error, "bank: data too long for 15-bit offsets; raise the unit");
  dat.assign(units * unit * takes, 0);
  for (size_t p = 0; p < count; ++p) {
    const SpeechPhraseDesc& ph = desc.phrases[p];
    if (ph.alias >= 0) continue;
    // Each take is a full block of all phrases, so a phrase keeps the same offset in every block.
    // With 10 units per take, offset 3 and 256-byte units, take 2 starts at (20 + 3) * 256 = 5888.
    for (size_t t = 0; t < ph.data.size(); ++t)
      std::copy(ph.data[t].begin(), ph.data[t].end(), dat.begin() + static_cast<long>((t * units + offset[p]) * unit));
  }
  size_t at = Align4(12 + count * (attrs + 2));
  const size_t masksAt = at;
  at += 4 * attrs;
  const size_t selectionAt = at;
  if (desc.selection) at += 1 + (count + 7) / 8;
  const size_t ringAt = at;
  if (desc.ring > 0) at += 1 + desc.ring;
  const size_t takesAt = at;
  // One bit per phrase and take, packed without padding between takes.
  if (desc.takes != 0xFFFF) at += (count * desc.takes + 7) / 8;
  hdr.assign(at, 0);
  uint8_t* h = hdr.data();
  WriteU16(h, desc.key);
  WriteU16(h + 2, desc.sub);
  h[4] = static_cast<uint8_t>(attrs | (desc.selection ? 0x80 : 0));
  h[5] = static_cast<uint8_t>(count);
  h[6] = desc.ring;
  h[7] = desc.unitShift;
  WriteU16(h + 8, static_cast<uint32_t>(units));
  WriteU16(h + 10, desc.takes);
  for (size_t p = 0; p < count; ++p) {
    uint8_t* e = h + 12 + p * (attrs + 2);
    const SpeechPhraseDesc& ph = desc.phrases[p];
    if (ph.alias >= 0) {
      e[0] = 0x80;
      e[1] = static_cast<uint8_t>(ph.alias);
    } else {
      WriteU16BE(e, static_cast<uint32_t>(offset[p]));
    }
    for (size_t a = 0; a < attrs && a < ph.attrs.size(); ++a) e[2 + a] = ph.attrs[a];
  }
  // A mask the description omits becomes all ones.
  for (size_t a = 0; a < attrs; ++a) WriteU32(h + masksAt + 4 * a, a < desc.masks.size() ? desc.masks[a] : ~0u);
  if (desc.selection) {
    // With partitions the loader sets this seed's share; without, every phrase starts selectable.
    h[selectionAt] = desc.partitions;
    if (desc.partitions == 0)
      for (size_t p = 0; p < count; ++p) h[selectionAt + 1 + p / 8] |= static_cast<uint8_t>(1u << (p % 8));
  }
  // The count is at most 255, so phrase indexes end at 254 and 255 can't match one. The byte
  // before the ring entries stays 0.
  if (desc.ring > 0)
    for (size_t i = 0; i < desc.ring; ++i) h[ringAt + 1 + i] = 255;
  if (desc.takes != 0xFFFF) {
    for (size_t t = 0; t < desc.takes; ++t) {
      for (size_t p = 0; p < count; ++p) {
        const auto& bits = desc.phrases[p].takeBits;
        // Only an explicit false clears a bit; takes the description doesn't mention count as set.
        // With 10 phrases, take 1 of phrase 3 is bit 13: byte 1, bit 5.
        if (t < bits.size() && !bits[t]) continue;
        const size_t bit = t * count + p;
        h[takesAt + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
      }
    }
  }
  return true;
}
