/*
 * Turns queries, answers and heartbeats into bytes and back. The builders write through a Writer,
 * which stays inside the buffer and remembers an overflow until Rewind, so several pieces can be
 * written and checked once; a result of 0 means they did not fit. The parsers fill a local object
 * and hand it over on success, so a rejected datagram leaves the caller's object as it was. Clean
 * strips text on its way out, while ReadText cuts text on its way in.
 */
#include "platform/serverlist/query_codec.h"

#include <cstring>

namespace plat::slist {
namespace {

// Appends bytes while they fit; remembers when one did not.
class Writer {
 public:
  Writer(uint8_t* out, size_t capacity) : out_(out), cap_(capacity) {}
  void Byte(uint8_t b) {
    if (n_ < cap_) out_[n_++] = b; else full_ = true;
  }
  void Text(const std::string& s) {
    // All or nothing, terminator included: a text cut short would have no zero and merge with what
    // follows. n_ stays at or below cap_, so the subtraction cannot wrap.
    if (cap_ - n_ < s.size() + 1) { full_ = true; return; }
    std::memcpy(out_ + n_, s.data(), s.size());
    n_ += s.size();
    out_[n_++] = 0;
  }
  size_t Size() const { return n_; }
  bool Full() const { return full_; }
  void Rewind(size_t n) { n_ = n; full_ = false; }

 private:
  uint8_t* out_;
  size_t cap_;
  size_t n_ = 0;
  bool full_ = false;
};

std::string Clean(const std::string& s, size_t limit) {
  std::string r;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Skipped before the limit is tested, so control bytes use up no room: with a limit of 3, a
    // tab followed by "abcd" gives "abc".
    if (u < 32 || u == 127) continue;
    if (r.size() == limit) break;
    r.push_back(c);
  }
  return r;
}

// Writes the server keys and their end; false when they do not fit.
bool WriteKeys(Writer& w, const std::vector<KeyValue>& keys) {
  for (const KeyValue& kv : keys) {
    const std::string key = Clean(kv.key, kMaxTextBytes);
    if (key.empty()) continue;  // an empty key would end the section early
    w.Text(key);
    w.Text(Clean(kv.value, kMaxTextBytes));
  }
  // The first zero reads as an empty key and ends the list; ParseAnswer skips the second. An
  // overflow in an earlier write also shows in Full below.
  w.Byte(0);
  w.Byte(0);
  return !w.Full();
}

// Reads a zero-terminated text, keeping at most `limit` bytes of it.
bool ReadText(const uint8_t* data, size_t length, size_t& pos, std::string& out, size_t limit) {
  const void* end = pos < length ? std::memchr(data + pos, 0, length - pos) : nullptr;
  if (!end) return false;
  const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(end) - (data + pos));
  out.assign(reinterpret_cast<const char*>(data + pos), n < limit ? n : limit);
  // Moves past the whole text even when it was cut to limit; otherwise the rest would be read as
  // the next text.
  pos += n + 1;
  return true;
}

}  // namespace

const char* QueryDropName(QueryDrop why) {
  switch (why) {
    case QueryDrop::kBudget: return "address over its budget";
    case QueryDrop::kGlobalCap: return "answer cap reached";
    case QueryDrop::kShort: return "too short";
    case QueryDrop::kLong: return "too long";
    case QueryDrop::kMagic: return "not a query";
    case QueryDrop::kFlags: return "bad section flags";
    case QueryDrop::kSendFailed: return "send failed";
    case QueryDrop::kCount: break;
  }
  return "?";
}

std::string CleanName(const std::string& name) {
  std::string r = Clean(name, kMaxNameBytes);
  return r.empty() ? std::string("?") : r;
}

bool ParseQuery(const uint8_t* data, size_t length, Query& out, QueryDrop& why) {
  if (length < kQueryBytes) { why = QueryDrop::kShort; return false; }
  if (length > kQueryBytes) { why = QueryDrop::kLong; return false; }
  if (std::memcmp(data, kQueryMagic, sizeof kQueryMagic) != 0) { why = QueryDrop::kMagic; return false; }
  for (int i = 7; i < 10; ++i) {
    // A flag other than 0x00 or 0xFF rejects the whole query: 0x01 gives kFlags.
    if (data[i] != 0x00 && data[i] != kAsked) { why = QueryDrop::kFlags; return false; }
  }
  Query q;
  std::memcpy(q.id, data + 3, 4);
  q.serverKeys = data[7] == kAsked;
  q.players = data[8] == kAsked;
  q.teams = data[9] == kAsked;
  out = q;
  return true;
}

void BuildQuery(const uint8_t (&id)[4], uint8_t (&out)[kQueryBytes]) {
  std::memcpy(out, kQueryMagic, sizeof kQueryMagic);
  std::memcpy(out + 3, id, 4);
  out[7] = out[8] = out[9] = kAsked;
}

size_t BuildAnswer(const Query& q, const std::vector<KeyValue>& keys, const std::vector<std::string>& players,
                   uint8_t* out, size_t capacity) {
  if (capacity > kMaxAnswerBytes) capacity = kMaxAnswerBytes;
  Writer w(out, capacity);
  w.Byte(0);
  for (uint8_t b : q.id) w.Byte(b);
  if (q.serverKeys && !WriteKeys(w, keys)) return 0;
  if (q.players) {
    // Room kept for what follows the names: the list's end and the team section.
    const size_t tail = 1 + (q.teams ? 1 : 0);
    // Keeps the place of the count byte, filled in once it is known how many names fit.
    const size_t count_at = w.Size();
    w.Byte(0);
    w.Text("player_");
    w.Byte(0);
    if (w.Full()) return 0;  // no room for the header: the count byte would lie past it
    size_t sent = 0;
    for (const std::string& p : players) {
      if (sent == 255) break;
      const size_t before = w.Size();
      w.Text(CleanName(p));
      // A name that leaves less than tail bytes is taken back whole, and the list ends there even
      // if a later, shorter one would fit. With 1400 bytes, no server keys and teams asked, names
      // start at offset 15, so 31-byte names, 32 with their zero, stop at 43: 1391 bytes are used,
      // and a 44th would need 1423.
      if (w.Full() || capacity - w.Size() < tail) {
        w.Rewind(before);
        break;
      }
      ++sent;
    }
    out[count_at] = static_cast<uint8_t>(sent);
    w.Byte(0);
  }
  if (q.teams) w.Byte(0);
  return w.Full() ? 0 : w.Size();
}

size_t BuildHeartbeat(uint8_t type, const char* game_id, uint16_t query_port, const std::vector<KeyValue>& keys,
                      uint8_t* out, size_t capacity) {
  if (capacity > kMaxAnswerBytes) capacity = kMaxAnswerBytes;
  Writer w(out, capacity);
  w.Byte(type);
  w.Text(Clean(game_id ? game_id : "", kMaxTextBytes));
  // Low byte first: port 6500, 0x1964, goes out as 0x64, 0x19.
  w.Byte(static_cast<uint8_t>(query_port & 0xFF));
  w.Byte(static_cast<uint8_t>(query_port >> 8));
  if (!WriteKeys(w, keys)) return 0;
  return w.Size();
}

std::string Answer::Get(const char* key, const char* fallback) const {
  for (const KeyValue& kv : keys) {
    // With duplicate keys the first one wins.
    if (kv.key == key) return kv.value;
  }
  return fallback;
}

bool ParseAnswer(const uint8_t* data, size_t length, Answer& out) {
  if (length < 5 || length > kMaxAnswerBytes || data[0] != 0) return false;
  Answer a;
  std::memcpy(a.id, data + 1, 4);
  size_t pos = 5;
  // Server keys up to the empty key; every loop below ends with the datagram.
  for (;;) {
    std::string key;
    if (!ReadText(data, length, pos, key, kMaxTextBytes)) return false;
    if (key.empty()) break;
    std::string value;
    if (!ReadText(data, length, pos, value, kMaxTextBytes)) return false;
    // Pairs past the bound are still read, so that pos ends up at the players section.
    if (static_cast<int32_t>(a.keys.size()) < kMaxAnswerKeys) a.keys.push_back({key, value});
  }
  if (pos < length && data[pos] == 0) ++pos;  // the section's second end byte
  // Players: a count, the field names up to an empty one, then the values.
  if (pos < length) {
    const int32_t count = data[pos++];
    std::vector<std::string> fields;
    std::string field;
    while (ReadText(data, length, pos, field, kMaxTextBytes) && !field.empty()) {
      if (fields.size() < 8) fields.push_back(field);
    }
    // Values come player by player, one for each field: fields "player_" and "score_" with values
    // "a", "5", "b", "7" give the players a and b.
    for (int32_t i = 0; i < count && !fields.empty(); ++i) {
      for (size_t f = 0; f < fields.size(); ++f) {
        std::string v;
        // Running out of data ends both loops and keeps the players read so far; the answer still
        // counts as valid.
        if (!ReadText(data, length, pos, v, kMaxTextBytes)) { i = count; break; }
        if (fields[f] == "player_" && static_cast<int32_t>(a.players.size()) < kMaxAnswerPlayers) {
          a.players.push_back(v.size() > kMaxNameBytes ? v.substr(0, kMaxNameBytes) : v);
        }
      }
    }
  }
  out = std::move(a);
  return true;
}

}  // namespace plat::slist
