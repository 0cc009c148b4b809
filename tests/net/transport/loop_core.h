// A socket double for the transport core: cores joined to one LoopLink pass frames
// to each other in memory, addressed by node id. Sends can be made to fail.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/transport/transport_core.h"
#include "platform/clock.h"

class LoopCore;

// The directory shared by the cores of one test, guarded by m. It owns none of them, so a core
// must stay alive while others can still send to its id.
struct LoopLink {
  std::mutex m;
  std::map<int32_t, LoopCore*> by_id;
};

class LoopCore : public TransportCore {
 public:
  LoopCore(LoopLink* link, TransportCallbacks* cb = nullptr, int32_t bundle_limit = 472)
      : TransportCore(cb, bundle_limit), link_(link) {}
  // The worker calls the overrides below, so it must stop before this class's members go; the base
  // destructor would be too late.
  ~LoopCore() override { StopThread(); }

  // Makes this core node `own_id` of a table holding ids 1..count.
  void JoinLink(int32_t own_id, int32_t count) {
    // AddNode is given id 0 and picks the id itself, so the table must be empty beforehand for the
    // ids to run from 1.
    for (int32_t i = 1; i <= count; ++i) {
      int32_t id = 0;
      AddNode(id, i == 1 ? 2 : 1, i == own_id);
    }
    std::lock_guard<std::mutex> g(link_->m);
    link_->by_id[own_id] = this;
  }
  void Inject(int32_t from, std::vector<uint8_t> frame) {
    std::lock_guard<std::mutex> g(m_);
    inbox_.push_back({from, std::move(frame)});
  }

  bool SendPump() override {
    bool did = false;
    TransportPacket* p = nullptr;
    while (TakeOutgoing(p)) {
      std::lock_guard<std::mutex> g(m_);
      send_times_us.push_back(plat::NowMicros());
      // The time is noted before this check, so send_times_us holds failed attempts too.
      // HandleFailedSend takes over the packet, and the pump ends with the rest still queued.
      if (fail_sends) {
        HandleFailedSend(p);
        return true;
      }
      uint8_t frame[kMaxFrameBytes];
      int32_t n = 0;
      if (p->WriteFrame(frame, sizeof frame, n)) {
        std::vector<int32_t> to;
        if (p->destination->all_nodes) {
          // The ids are copied out, so the table lock is released before frames are handed over.
          LockNodeTable();
          for (int32_t i = 0; GetNodeRecordAt(i); ++i) to.push_back(GetNodeRecordAt(i)->id);
          UnlockNodeTable();
        } else {
          for (int32_t i = 0; i < p->destination->NodeCount(); ++i) to.push_back(p->destination->NodeAt(i));
        }
        for (int32_t id : to) {
          // Inject on this core would lock m_ again, which this loop already holds.
          if (id == GetOwnNodeId()) continue;
          sent.push_back({id, std::vector<uint8_t>(frame, frame + n)});
          std::lock_guard<std::mutex> lg(link_->m);
          auto it = link_->by_id.find(id);
          if (it != link_->by_id.end()) it->second->Inject(GetOwnNodeId(), std::vector<uint8_t>(frame, frame + n));
        }
      }
      ReleasePacket(p);
      did = true;
    }
    return did;
  }
  bool ReceivePump() override {
    ++pumps;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> frames;
    {
      // The swap keeps the lock short: delivery runs without m_, and frames injected meanwhile
      // wait for the next pump.
      std::lock_guard<std::mutex> g(m_);
      frames.swap(inbox_);
    }
    for (auto& [from, f] : frames) {
      const FrameCheck c = CheckFrame(f.data(), static_cast<int32_t>(f.size()));
      if (c != FrameCheck::Ok) {
        // Too short, too long and mismatched frames all count as FrameLength.
        CountDrop(c == FrameCheck::BadHeaderLength ? DropCause::HeaderLength : DropCause::FrameLength);
        continue;
      }
      TransportPacket* p = AcquirePacket();
      p->ReadFrame(f.data(), static_cast<int32_t>(f.size()));
      // The frame does not carry its sender; the id comes from Inject.
      p->sender = from;
      DeliverReceived(p);
    }
    return !frames.empty();
  }
  void Upkeep(double elapsed_s) override {
    std::lock_guard<std::mutex> g(m_);
    upkeeps_s.push_back(elapsed_s);
  }
  bool PreHandleSystemMessage(TransportPacket&) override { return true; }
  bool SendReply(TransportPacket* p) override {
    // Replies are not sent, but the packet was handed over and must still be released.
    ReleasePacket(p);
    return true;
  }
  void GetSenderAddressText(char* buffer, int32_t size) override { snprintf(buffer, size, "loop"); }

  bool fail_sends = false;
  std::atomic<int32_t> pumps{0};  // ReceivePump calls
  std::vector<int64_t> send_times_us;
  std::vector<double> upkeeps_s;
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent;  // (node id, frame)

 private:
  LoopLink* link_;
  std::mutex m_;
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> inbox_;
};
