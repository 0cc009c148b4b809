// The query port: answers server-list queries from anybody, within budgets. It
// knows nothing of the game: a responder hands it the server keys and the players
// when an answer is due. All of it runs on the caller's thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/serverlist/query_codec.h"
#include "platform/source_budget.h"

namespace plat::slist {

// The UDP socket as the query port and the browser use it; tests put a fake here.
class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;
  virtual bool Open() = 0;  // a fresh non-blocking socket
  virtual int Bind(uint16_t port) = 0;  // 0 or errno
  virtual int SetBroadcast(bool on) = 0;
  virtual NetResult RecvFrom(void* buf, size_t cap, NetAddress& from) = 0;
  virtual NetResult SendTo(const void* data, size_t n, const NetAddress& to) = 0;
  virtual void Close() = 0;
};
// The real one, over plat::Socket.
std::unique_ptr<DatagramSocket> MakeUdpSocket();

class QueryResponder {
 public:
  virtual ~QueryResponder() = default;
  virtual void ServerKeys(std::vector<KeyValue>& out) = 0;
  virtual void Players(std::vector<std::string>& out) = 0;
};

// Log lines (already limited) go here.
using LogSink = std::function<void(const std::string&)>;

class QueryPort {
 public:
  // `socket` null: a real UDP socket.
  explicit QueryPort(std::unique_ptr<DatagramSocket> socket = nullptr);

  // Binds the first free port of [first, first + range); 0 with the port, or the
  // last errno. A running port is closed first.
  int Start(uint16_t first, int32_t range, uint16_t& bound);
  void Stop();
  bool IsRunning() const { return running_; }
  uint16_t Port() const { return port_; }

  // Reads at most kDatagramsPerStep datagrams and answers the queries among them.
  void Process(int64_t now_us, QueryResponder& responder);

  // Sends a datagram of our own (the heartbeat) from the query port.
  bool SendTo(const uint8_t* data, size_t n, const NetAddress& to);

  uint64_t Dropped(QueryDrop why) const { return dropped_[static_cast<size_t>(why)]; }
  uint64_t Answered() const { return answered_; }
  // Socket errors met while reading (each logged as "code text", limited like drops).
  uint64_t Errors() const { return errors_; }
  uint64_t AnswerBytes() const { return answerBytes_; }
  void SetLog(LogSink log) { log_ = std::move(log); }
  // Budgets and counters back to their start.
  void ResetCounters();

 private:
  void Drop(QueryDrop why, const NetAddress& from, int64_t now_us);
  void NoteError(int error, int64_t now_us);

  std::unique_ptr<DatagramSocket> socket_;
  bool running_ = false;
  uint16_t port_ = 0;
  SourceBudget addressBytes_;
  SourceBudget answers_;
  uint64_t dropped_[static_cast<size_t>(QueryDrop::kCount)] = {};
  uint64_t noted_[static_cast<size_t>(QueryDrop::kCount)] = {};
  int64_t lastNote_us_[static_cast<size_t>(QueryDrop::kCount)] = {};
  bool noteSeen_[static_cast<size_t>(QueryDrop::kCount)] = {};
  uint64_t errors_ = 0;
  bool errorNoted_ = false;
  int64_t lastError_us_ = 0;
  uint64_t answered_ = 0;
  uint64_t answerBytes_ = 0;
  LogSink log_;
  std::vector<KeyValue> keys_;
  std::vector<std::string> players_;
};

}  // namespace plat::slist
