// The transport's core: message queues, the worker thread and its timing, the
// transport clock, routing of user messages into the reliable path or bundles,
// the resend rule, the node table and the handling of received system messages.
// Socket work is left to the implementation (the socket transport, or a test double).
//
// Locks: each queue, pool, value and record has its own, taken only by its owner.
// Queues and pools are leaves (the resend advance alone holds the resend queue
// while it tries the outgoing queue for 1 ms). The node table may be held while an
// implementation takes its connection list, never the reverse. Drops are counted and reported
// through OnLogMessage at the end of a worker pass, when no lock is held.
#pragma once
#include <atomic>
#include <cstdint>

#include "common/hires_timer.h"
#include "net/transport/block_pool.h"
#include "net/transport/message_bundle.h"
#include "net/transport/node_info.h"
#include "net/transport/packet.h"
#include "net/transport/transport_callbacks.h"
#include "net/transport/transport_list.h"
#include "platform/source_budget.h"
#include "platform/thread.h"

enum class SessionState : int32_t { Idle = 0, JoinSent = 1, Connected = 2, Joined = 3, Hosting = 4 };

// Why a packet or message was dropped; each has a counter.
enum class DropCause : uint8_t {
  LockBusy,         // a queue's lock could not be taken
  NoPacket,         // the packet pool was empty and could not grow
  ResendExhausted,  // six sends failed
  FrameLength,      // frame too long, too short or lengths not adding up
  HeaderLength,     // a frame or bundle entry whose header length is not 4
  BadBundle,        // a bundle entry running past the end, or a system message in a bundle
  BadSystemMessage, // a system message with a bad payload
  Refused,          // a message from a sender or path that may not send it
  QueueFull,        // the sender already has its share of the incoming queue waiting
  Count
};
const char* DropCauseText(DropCause c);

// The transport's fixed caps. Each is sized for a full field of players plus the
// connections still waiting for admission; reaching one is counted and reported,
// never silent.
struct TransportCaps {
  static constexpr int32_t kPlayers = 48;
  static constexpr int32_t kUnadmitted = 16;           // connections without a node
  static constexpr int32_t kUnadmittedPerSource = 2;   // of those, from one IPv4 address
  static constexpr int32_t kConnections = kPlayers + kUnadmitted;  // read per receive pass
  static constexpr int32_t kNodes = 256;               // node ids gathered per pass (max nodes is 8 bits)
  static constexpr int32_t kNodeId = 65535;            // ids travel in 16 bits (message 4)
  static constexpr int32_t kIncomingPerSender = 256;   // user messages waiting per sender
  static constexpr int32_t kDeferredLines = 16;        // log lines kept between two flushes
  static constexpr int32_t kLatencies = kConnections;  // ping times, one per peer address
  static constexpr int32_t kPasswordSources = kConnections;  // addresses with wrong passwords
  static constexpr int32_t kFoundHosts = 64;           // answers kept from one host search
  static constexpr int32_t kLogSources = 128;          // (line kind, address) pairs limited apart
};

// A cap that was reached; each has a counter and a report line.
enum class Limit : uint8_t {
  Unadmitted,
  UnadmittedPerSource,
  ConnectionsPerPass,
  NodeIds,
  Nodes,
  Duplicates,
  DeferredLines,
  Latencies,
  PasswordSources,
  FoundHosts,
  ReplyBudget,  // a stranger's replies beyond its budget
  Count
};
const char* LimitText(Limit l);

// Kinds of log line a peer can cause. Each is limited per kind and source
// address: the first few pass, the rest are counted and reported per interval.
enum class LineKind : uint8_t { Ping, Refusal, ConnectionDrop, SendError, JoinConnect, Count };

class TransportCore {
 public:
  static constexpr double kTickSeconds = 1.0 / 128.0;
  static constexpr double kUpkeepSeconds = 0.333;
  // The worker's wait when no pass has set one; after a pass it sleeps until the
  // next one is due, plus a little so that the tick has surely passed.
  static constexpr int64_t kIdleWaitUs = 5000;
  static constexpr int64_t kDueSlackUs = 20;
  static constexpr int32_t kResendDelayMs = 750;
  static constexpr int32_t kMaxSends = 6;
  static constexpr int32_t kMaxBundleLimit = 1024;
  static constexpr int32_t kPasswordChars = 16;

  TransportCore(TransportCallbacks* callbacks, int32_t bundle_limit);
  // Implementations stop the worker in their own destructor, before their members go.
  virtual ~TransportCore();
  TransportCore(const TransportCore&) = delete;
  TransportCore& operator=(const TransportCore&) = delete;

  // --- Socket work, by the implementation ---
  virtual bool SendPump() = 0;
  virtual bool ReceivePump() = 0;
  virtual void Upkeep(double elapsed_s) = 0;
  // Runs just before HandleSystemMessage for every received system message.
  // False refuses the message (it is then counted and released).
  virtual bool PreHandleSystemMessage(TransportPacket& packet) = 0;
  // Sends at once to where the message being handled came from, and releases the
  // packet. False when it could not be sent.
  virtual bool SendReply(TransportPacket* packet) = 0;
  virtual void GetSenderAddressText(char* buffer, int32_t size) = 0;
  virtual bool IsHosting() { return GetState() == SessionState::Hosting; }

  // --- Pools ---
  // A packet with an empty destination set attached; null when memory ran out.
  TransportPacket* AcquirePacket();
  void ReleasePacket(TransportPacket* packet);
  DestinationSet* AcquireDestinationSet();
  void ReleaseDestinationSet(DestinationSet* set);
  NodeInfo* AcquireNodeInfo();
  void ReleaseNodeInfo(NodeInfo* info);
  // A system message of `kind` from the pool; null (counted) when memory ran out.
  TransportPacket* NewSystemPacket(uint32_t kind, uint32_t reliable, uint32_t channel, int32_t value);
  // Caps the packet pool (0: no cap), so tests can run it dry.
  void LimitPacketsForTest(int32_t max_packets) { packet_pool_.SetLimit(max_packets); }

  // --- Queues ---
  // 0, or 2 without a packet.
  int32_t QueueOutgoing(TransportPacket* packet);
  void RouteUserMessage(TransportPacket* packet);
  void DeliverReceived(TransportPacket* packet);
  bool TakeIncoming(TransportPacket*& packet);
  bool TakeOutgoing(TransportPacket*& packet);
  void QueueResend(TransportPacket* packet);
  // The resend rule for a packet that could not reach all its destinations.
  void HandleFailedSend(TransportPacket* packet);
  void AdvanceResendQueue(double elapsed_s);
  void ClearOutgoing();
  void ClearIncoming();
  int32_t OutgoingCount();
  int32_t ResendCount();
  int32_t IncomingCount();

  // --- Bundles ---
  bool AddToBundle(const TransportPacket& packet, int32_t node_id);
  void FlushBundles(int32_t min_length);
  int32_t SetBundleLimit(int32_t bytes);
  int32_t BundleLimit() const { return bundle_limit_; }
  // Splits a received bundle and delivers its messages; the whole bundle is
  // refused when any entry is malformed.
  bool UnpackBundle(const uint8_t* payload, int32_t length, int32_t sender);
  int32_t ActiveBundleCount() { return active_bundles_.Count(); }
  MessageBundle* ActiveBundleAt(int32_t i) { return active_bundles_.At(i); }

  // --- System messages ---
  // False when the kind is unknown or the payload was refused.
  virtual bool HandleSystemMessage(TransportPacket& packet);

  // --- Worker, clock ---
  bool StartThread();
  void StopThread();
  bool SuspendThread();
  bool ResumeThread();
  void WakeWorker() { worker_.Wake(); }
  bool HasThread() const { return worker_.Running(); }
  // One pass of the worker: the network work when a tick is due. Tests call it
  // directly with the thread not started.
  void WorkerPass();
  // The wait the last WorkerPass left before the next pass is due, in microseconds.
  int64_t NextWaitUs() const { return next_wait_us_; }
  double GetTime();
  double TimeSinceHostSearch() const { return time_since_search_s_.load(); }
  void ResetHostSearchTime() { time_since_search_s_.store(0.0); }
  // True once a pause of the worker was asked for and not yet undone (tests).
  bool WorkerPauseRequested() { return worker_.IsPaused(); }

  // --- Session state and records ---
  SessionState GetState() { return static_cast<SessionState>(state_.Get()); }
  void SetState(SessionState s) { state_.Set(static_cast<int32_t>(s)); }
  int32_t GetOwnNodeId() { return own_node_id_.Get(); }
  void SetOwnNodeId(int32_t id) { own_node_id_.Set(id); }
  void SetMaxNodes(int32_t n) { max_nodes_.store(n); }
  int32_t MaxNodes() const { return max_nodes_.load(); }
  void SetJoinable(uint8_t j) { joinable_.store(j); }
  bool CanAcceptJoin(bool& joinable, bool& below_limit);
  int32_t TakeRefusal(char* text, int32_t size);
  void SetRefusal(int32_t code, const char* text);

  // Node table (ordered; a record's index is its position).
  bool LockNodeTable() { return node_table_.Lock(); }
  void UnlockNodeTable() { node_table_.Unlock(); }
  int32_t GetNodeCount();
  NodeRecord* GetNodeRecordAt(int32_t index);  // caller holds the node-table lock
  NodeRecord* FindNodeRecord(int32_t id);      // caller holds the node-table lock
  bool CopyNodeRecordAt(int32_t index, NodeRecord& out);
  // Appends a record with the next free id (1-65535, freed ids come round again);
  // a local one becomes the own record too. False when no id or memory is left.
  bool AddNode(int32_t& id, int32_t kind, bool local);
  // Where the id search starts (tests of the wrap).
  void SetNextNodeIdForTest(int32_t id) { next_node_id_.Set(id); }
  void ReportNodes();

  // --- Drops ---
  void CountDrop(DropCause c) { ++drops_[static_cast<int>(c)]; }
  uint32_t Drops(DropCause c) const { return drops_[static_cast<int>(c)].load(); }
  void CountLimit(Limit l) { ++limits_[static_cast<int>(l)]; }
  uint32_t LimitsReached(Limit l) const { return limits_[static_cast<int>(l)].load(); }
  // Logs the drops, reached caps and held-back lines counted since the last
  // report, at most one line per cause every 10 s. Call with no lock held.
  void ReportDrops();
  void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A line a peer at `ip` caused: written while that kind and address are within
  // their few lines per interval, else only counted.
  void LogFrom(LineKind kind, uint32_t ip, int32_t level, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  // Whether a line of that kind and address may be written now (counted when not).
  bool LineAllowed(LineKind kind, uint32_t ip);
  uint32_t LinesHeldBack(LineKind kind) const { return held_lines_[static_cast<int>(kind)].load(); }
  // Drops the incoming user messages of a node that left.
  void PurgeIncomingFrom(int32_t sender);

  TransportCallbacks* Callbacks() const { return callbacks_; }

 protected:
  // Clears the node table (the implementation unlinks connections first).
  void DeleteAllNodeRecords();
  void ResetForStart();

  TransportCallbacks* callbacks_;
  std::atomic<uint8_t> joinable_{1};
  std::atomic<int32_t> max_nodes_{64};
  uint8_t identity_[48] = {};
  int32_t bundle_limit_;

  LockedValue own_node_id_{-1};
  LockedValue next_node_id_{1};
  LockedValue state_{0};
  LockedList<NodeRecord> node_table_;
  NodeRecord own_record_;
  plat::Mutex own_record_mutex_;

  plat::Mutex refusal_mutex_;
  int32_t refusal_code_ = 0;
  char refusal_text_[80] = {};

  BlockPool<DestinationSet> set_pool_{16, 4};
  BlockPool<TransportPacket> packet_pool_{16, 4};
  BlockPool<NodeInfo> info_pool_{2, 2};

 private:
  static void WorkerBody(void* self) { static_cast<TransportCore*>(self)->WorkerPass(); }
  MessageBundle* BundleFor(int32_t node_id);

  // Worker.
  plat::Worker worker_;
  plat::Mutex thread_mutex_;
  bool suspended_ = false;
  HiResTimer tick_timer_;
  HiResTimer pass_timer_;
  double upkeep_accum_s_ = 0.0;
  int64_t next_wait_us_ = kIdleWaitUs;  // worker thread only
  std::atomic<double> time_since_search_s_{100000.0};  // the worker adds, SearchHosts resets

  // Clock.
  plat::Mutex clock_mutex_;
  double clock_base_s_ = 0.0;
  HiResTimer clock_timer_;

  LockedList<TransportPacket> outgoing_;
  LockedList<TransportPacket> incoming_;
  LockedList<TransportPacket> resend_;

  BlockPool<MessageBundle> bundle_pool_{0, 2};
  TransportList<MessageBundle> active_bundles_;
  bool unpacking_ = false;  // no bundle inside a bundle

  // Incoming user messages waiting per sender id (index id + 1; 0 for others).
  uint16_t& QueuedFrom(int32_t sender) {
    return incoming_per_sender_[sender >= -1 && sender <= TransportCaps::kNodeId ? sender + 1 : 0];
  }
  uint16_t incoming_per_sender_[TransportCaps::kNodeId + 2] = {};

  // One report line each for the drops, the caps and the held-back lines.
  static constexpr int kDrops = static_cast<int>(DropCause::Count);
  static constexpr int kLimits = static_cast<int>(Limit::Count);
  static constexpr int kLines = static_cast<int>(LineKind::Count);
  static constexpr int kReports = kDrops + kLimits + kLines;
  std::atomic<uint32_t> drops_[kDrops] = {};
  std::atomic<uint32_t> limits_[kLimits] = {};
  std::atomic<uint32_t> held_lines_[kLines] = {};
  uint32_t reported_[kReports] = {};
  int64_t last_report_us_[kReports] = {};
  plat::Mutex report_mutex_;
  plat::SourceBudget line_budget_;
};
