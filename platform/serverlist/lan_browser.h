// The browser's side of the server list: probes servers with the plain query, keeps
// what they answer, and reports each change to a callback. Time is passed in.
// Answers are taken only for ids this browser sent, from any sender for a
// broadcast probe and from the queried address otherwise.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serverlist/query_codec.h"
#include "platform/serverlist/query_port.h"

namespace plat::slist {

struct ListedServer {
  NetAddress address;
  Answer answer;
  bool answered = false;
  int32_t ping_ms = 0;
};

class LanBrowser {
 public:
  enum Event : int32_t { kAdded = 0, kUpdated = 1, kFailed = 2, kRemoved = 3, kComplete = 4, kQueryError = 5 };
  using Callback = std::function<void(int32_t event, const ListedServer* server, const std::string& text)>;

  LanBrowser(std::unique_ptr<DatagramSocket> socket, int32_t concurrent, Callback callback);

  // Queues the plain query to every port of [first, first + range) at `broadcast_ip`;
  // 0, or errno when no socket could be had.
  int StartLan(uint32_t broadcast_ip, uint16_t first, int32_t range);
  // Adds a server by address (listed at once) and queues a query to it.
  void AddServer(const NetAddress& address);
  // Sends what may go out, reads answers, times probes out; ends the update when done.
  void Think(int64_t now_us);
  // 0 idle, 1 probing the ports, 2 querying listed servers.
  int32_t State() const;
  // Probes not yet answered or timed out.
  int32_t Counter() const { return static_cast<int32_t>(queue_.size() + out_.size()); }
  int32_t Count() const { return static_cast<int32_t>(servers_.size()); }
  const ListedServer* Get(int32_t index) const;
  // Empties the list and stops any update.
  void Clear();
  // By `key` (text or, with `numeric`, saturated integers; "ping" is the measured ping).
  void Sort(const std::string& key, bool numeric, bool ascending);

  uint64_t DroppedAnswers() const { return droppedAnswers_; }

 private:
  struct Probe {
    NetAddress to;
    bool broadcast = false;
    uint32_t id = 0;
    int64_t sent_us = 0;
  };
  bool EnsureSocket();
  void Read(int64_t now_us);
  ListedServer* Find(const NetAddress& a);

  std::unique_ptr<DatagramSocket> socket_;
  bool socketOpen_ = false;
  int32_t concurrent_;
  Callback callback_;
  std::vector<ListedServer> servers_;
  std::deque<Probe> queue_;
  std::vector<Probe> out_;
  uint32_t nextId_ = 1;
  bool running_ = false;
  uint64_t droppedAnswers_ = 0;
};

// A query answer's number, saturated to int32 (0 for text that is no number).
int32_t SaturatedNumber(const std::string& text);

}  // namespace plat::slist
