/*
 * Answers server-list queries on a UDP port. Start binds the first port of a range that can be
 * had; Process then takes waiting datagrams one by one through the budgets, ParseQuery, the
 * responder and BuildAnswer, and sends the result back to the sender. A datagram that fails on the
 * way goes to Drop, which counts it by reason and logs at intervals. Process and SendTo do nothing
 * before Start has succeeded or after Stop.
 */
#include "platform/serverlist/query_port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat::slist {
namespace {

class UdpSocket : public DatagramSocket {
 public:
  bool Open() override { return s_.OpenUdp(); }
  int Bind(uint16_t port) override { return s_.Bind(port); }
  int SetBroadcast(bool on) override { return s_.SetBroadcast(on); }
  NetResult RecvFrom(void* buf, size_t cap, NetAddress& from) override { return s_.RecvFrom(buf, cap, from); }
  NetResult SendTo(const void* data, size_t n, const NetAddress& to) override { return s_.SendTo(data, n, to); }
  void Close() override { s_.Close(); }

 private:
  Socket s_;
};

std::string AddressText(const NetAddress& a) {
  char t[24];
  std::snprintf(t, sizeof t, "%u.%u.%u.%u", a.Byte(0), a.Byte(1), a.Byte(2), a.Byte(3));
  return t;
}

}  // namespace

std::unique_ptr<DatagramSocket> MakeUdpSocket() { return std::make_unique<UdpSocket>(); }

QueryPort::QueryPort(std::unique_ptr<DatagramSocket> socket)
    : socket_(socket ? std::move(socket) : MakeUdpSocket()),
      addressBytes_(kAddressTable, kAddressBurstBytes, kAddressBytesPerSecond),
      answers_(1, kAnswersPerSecond, kAnswersPerSecond) {}

int QueryPort::Start(uint16_t first, int32_t range, uint16_t& bound) {
  Stop();
  // Returned as it is when the range holds no port to try.
  int err = EADDRINUSE;
  for (int32_t i = 0; i < range && first + i <= 65535; ++i) {
    if (!socket_->Open()) return errno ? errno : EMFILE;
    const uint16_t port = static_cast<uint16_t>(first + i);
    err = socket_->Bind(port);
    if (err == 0) {
      running_ = true;
      port_ = bound = port;
      return 0;
    }
    // Each try begins with its own Open, so a failed one closes its socket first.
    socket_->Close();
  }
  return err;
}

void QueryPort::Stop() {
  if (running_) socket_->Close();
  running_ = false;
}

void QueryPort::ResetCounters() {
  addressBytes_.Clear();
  answers_.Clear();
  for (size_t i = 0; i < static_cast<size_t>(QueryDrop::kCount); ++i) {
    dropped_[i] = noted_[i] = 0;
    lastNote_us_[i] = 0;
    noteSeen_[i] = false;
  }
  answered_ = answerBytes_ = errors_ = 0;
  errorNoted_ = false;
}

void QueryPort::Drop(QueryDrop why, const NetAddress& from, int64_t now_us) {
  const size_t i = static_cast<size_t>(why);
  ++dropped_[i];
  // One line per reason per interval, with what was dropped since the last.
  if (noteSeen_[i] && now_us - lastNote_us_[i] < kDropNoteInterval_us) return;
  // noteSeen_ records that a note was made at all: lastNote_us_ starts at 0, and a small now_us
  // would otherwise look too soon after it.
  noteSeen_[i] = true;
  lastNote_us_[i] = now_us;
  // The first drop logs 1; 40 more within the interval stay silent, and the next one after it logs
  // 41.
  const uint64_t since = dropped_[i] - noted_[i];
  noted_[i] = dropped_[i];
  if (log_) {
    log_("Query port: dropped " + std::to_string(since) + " datagram(s) (" + QueryDropName(why) + "), last from " +
         AddressText(from));
  }
}

void QueryPort::NoteError(int error, int64_t now_us) {
  ++errors_;
  if (errorNoted_ && now_us - lastError_us_ < kDropNoteInterval_us) return;
  errorNoted_ = true;
  lastError_us_ = now_us;
  if (log_) log_(std::to_string(error) + " " + std::strerror(error));
}

void QueryPort::Process(int64_t now_us, QueryResponder& responder) {
  if (!running_) return;
  uint8_t in[kMaxQueryBytes + 1];
  uint8_t out[kMaxAnswerBytes];
  for (int32_t n = 0; n < kDatagramsPerStep; ++n) {
    NetAddress from;
    const NetResult r = socket_->RecvFrom(in, sizeof in, from);
    if (r.error != 0 || r.bytes < 0) {
      if (r.error != 0 && !r.WouldBlock()) NoteError(r.error, now_us);
      break;  // nothing waiting, or an error: the next step tries again
    }
    // The budgets come first: nothing is parsed for an address that could not be answered.
    if (addressBytes_.Available(from.ip, now_us) < static_cast<double>(kMaxAnswerBytes)) {
      Drop(QueryDrop::kBudget, from, now_us);
      continue;
    }
    // The table has one entry, so key 0 stands for all addresses together.
    if (answers_.Available(0, now_us) < 1.0) {
      Drop(QueryDrop::kGlobalCap, from, now_us);
      continue;
    }
    // A truncated datagram counts as the whole buffer, 33 bytes, so ParseQuery rejects it as too
    // long however it begins.
    const size_t length = r.truncated ? sizeof in : static_cast<size_t>(r.bytes);
    Query q;
    QueryDrop why = QueryDrop::kShort;
    if (!ParseQuery(in, length > sizeof in ? sizeof in : length, q, why)) {
      Drop(why, from, now_us);
      continue;
    }
    // Both lists are reused between datagrams and cleared so that an answer starts without the
    // previous one's entries.
    keys_.clear();
    players_.clear();
    if (q.serverKeys) responder.ServerKeys(keys_);
    if (q.players) responder.Players(players_);
    const size_t size = BuildAnswer(q, keys_, players_, out, sizeof out);
    if (size == 0) {
      Drop(QueryDrop::kSendFailed, from, now_us);
      continue;
    }
    // Charged by real size, though the check above asked for room for a full answer: from 2800
    // bytes, with no refill, five 300-byte answers go out until 1300 is left. Charging before the
    // send means a failed send costs budget too.
    addressBytes_.Charge(from.ip, static_cast<double>(size), now_us);
    answers_.Charge(0, 1.0, now_us);
    const NetResult s = socket_->SendTo(out, size, from);
    if (s.error != 0) {
      Drop(QueryDrop::kSendFailed, from, now_us);
      continue;
    }
    ++answered_;
    answerBytes_ += size;
  }
}

// Goes out from the bound query port, past both budgets and the answer counters, so nothing here
// limits its rate.
bool QueryPort::SendTo(const uint8_t* data, size_t n, const NetAddress& to) {
  if (!running_) return false;
  return socket_->SendTo(data, n, to).error == 0;
}

}  // namespace plat::slist
