// Callbacks that record what a transport reports, safe to read from the test thread.
#pragma once
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/transport.h"

// An owned copy of one reported entry. Its bytes become a string, so it stays valid after the
// callback and can be compared whole.
struct NodeEntry {
  int32_t index, id, kind;
  std::string data;
  bool operator==(const NodeEntry& o) const {
    return index == o.index && id == o.id && kind == o.kind && data == o.data;
  }
};

// Events and log lines are kept apart, each in order of arrival under m_. The getters return
// copies, so a test can loop over them while callbacks keep adding.
class Recorder : public TransportCallbacks {
 public:
  void OnTransportReady() override { Add("ready"); }
  void OnTransportClosing() override { Add("closing"); }
  // Fills in the value and one data byte even when answer_clock makes it return false.
  bool OnClockRequest(int32_t, double& value, uint8_t* data, int32_t& length) override {
    value = clock_value;
    data[0] = 7;
    length = 1;
    return answer_clock;
  }
  void OnJoinResult(int32_t accepted, const char* address) override {
    Add(std::string("join ") + std::to_string(accepted) + " " + address);
  }
  void OnLogMessage(const char* text, int32_t level) override {
    std::lock_guard<std::mutex> g(m_);
    logs_.push_back(std::to_string(level) + " " + text);
  }
  void OnNodeInfoUpdate(const NodeInfo& info) override { Add(std::string("info ") + info.name); }
  void OnHostFound(int32_t found_before, const char* address, const NodeInfo& info) override {
    Add("found " + std::to_string(found_before) + " " + address + " " + info.name);
  }
  void OnHostSearchAnswered(const char* address) override { Add(std::string("answered ") + address); }
  void OnNodeEntry(int32_t index, int32_t id, int32_t kind, const uint8_t* data, int32_t length) override {
    // Null data counts as length 0, giving an empty string; otherwise the explicit length keeps
    // zero bytes inside the data.
    entries_.push_back({index, id, kind, std::string(reinterpret_cast<const char*>(data), data ? length : 0)});
  }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> g(m_);
    return events_;
  }
  std::vector<std::string> Logs() {
    std::lock_guard<std::mutex> g(m_);
    return logs_;
  }
  // Searches a copy from Logs(), which takes m_ itself, so the caller must not hold that lock.
  bool Logged(const std::string& part) {
    for (const auto& l : Logs())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // ReportNodes runs the entry callback on this thread.
  std::vector<NodeEntry> Nodes(Transport* t) {
    // Without this, entries of an earlier report would stay in front of the new ones.
    entries_.clear();
    t->ReportNodes();
    return entries_;
  }

  double clock_value = 123.5;
  bool answer_clock = true;

 private:
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> g(m_);
    events_.push_back(e);
  }
  std::mutex m_;
  std::vector<std::string> events_;
  std::vector<std::string> logs_;
  std::vector<NodeEntry> entries_;
};

// Tests pred before the deadline, so a condition that already holds succeeds even with a timeout
// of 0. pred runs about once per millisecond and must give a fresh answer each time, as a counting
// one does by resetting its count.
template <typename Pred>
bool WaitFor(Pred pred, int timeout_ms = 8000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

constexpr char kTitle[] = "Stellwyn 1.000";

// Null on failure; otherwise the caller ends it with DestroyTransport, and the recorder must
// outlive it. A title too long for the field is cut.
inline Transport* MakeTransport(Recorder* r, uint16_t base_port, const char* title = kTitle) {
  TransportParams p;
  InitTransportParams(p);
  p.type = 0;
  p.callbacks = r;
  p.base_port = base_port;
  std::snprintf(p.title, sizeof p.title, "%s", title);
  Transport* t = nullptr;
  return CreateTransport(p, t) ? t : nullptr;
}

// Returns the result of Host, 0 on success. max_nodes is narrowed to 8 bits, so 256 would become
// 0.
inline int32_t HostSession(Transport* t, int32_t max_nodes, const char* password, bool open = true) {
  NodeInfo* info = t->AcquireNodeInfo();
  info->SetName("Race Night");
  info->max_nodes = static_cast<uint8_t>(max_nodes);
  const uint8_t settings[4] = {1, 2, 3, 4};
  info->SetData(settings, 4);
  uint8_t identity[48] = {'S', 'W'};
  const int32_t r = t->Host(identity, *info, password);
  t->ReleaseNodeInfo(info);
  if (open) t->SetJoinable(1);
  return r;
}
