/*
 * Runs the transport's shared machinery on a worker thread that ticks 128 times a second and calls
 * the implementation's receive, send and upkeep functions. Received user messages wait in a queue
 * for the user to take, while system messages are handled at once on the delivering thread.
 * Outgoing reliable messages pass through the outgoing queue, and through the resend queue after a
 * failed send; unreliable ones are copied into bundles per node. Packets come from pools, and a
 * function that takes a packet pointer also takes over its release. Losses and reached caps go
 * into counters, which the end of a pass turns into log lines at a limited rate.
 */
#include "net/transport/transport_core.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace {
constexpr int64_t kReportIntervalUs = 10 * 1000000;
constexpr int32_t kResendMoveWaitMs = 1;
constexpr int32_t kClockProbeWaitMs = 1;
constexpr int32_t kRefusalWaitMs = 5;
// Caps the time one pass accounts for: after a stall of 60 s, upkeep and the resend countdowns
// advance by 10 s.
constexpr double kMaxPassSeconds = 10.0;
// A peer's lines: three of a kind per address, then one more every 10 s.
constexpr double kLineBurst = 3.0;
constexpr double kLinesPerSecond = 0.1;
}  // namespace

// The switch has no default, so a compiler can warn when a new cause lacks a text. Values outside
// the enum end in "unknown".
const char* DropCauseText(DropCause c) {
  switch (c) {
    case DropCause::LockBusy: return "queue lock busy";
    case DropCause::NoPacket: return "no packet free";
    case DropCause::ResendExhausted: return "not sent after six tries";
    case DropCause::FrameLength: return "frame lengths wrong";
    case DropCause::HeaderLength: return "header length not 4";
    case DropCause::BadBundle: return "malformed bundle";
    case DropCause::BadSystemMessage: return "malformed system message";
    case DropCause::Refused: return "not accepted from its sender";
    case DropCause::QueueFull: return "sender's incoming queue full";
    case DropCause::Count: break;
  }
  return "unknown";
}

// The numbers in these texts are literals that mirror TransportCaps; a changed cap needs its text
// changed too.
const char* LimitText(Limit l) {
  switch (l) {
    case Limit::Unadmitted: return "connections waiting for admission (16)";
    case Limit::UnadmittedPerSource: return "connections waiting for admission from one address (2)";
    case Limit::ConnectionsPerPass: return "connections read in one pass (64)";
    case Limit::NodeIds: return "node ids (65535)";
    case Limit::Nodes: return "nodes addressed in one pass (256)";
    case Limit::Duplicates: return "duplicate connections dropped at once";
    case Limit::DeferredLines: return "connection error lines kept between flushes (16)";
    case Limit::Latencies: return "ping time records (64)";
    case Limit::PasswordSources: return "addresses with wrong passwords (64)";
    case Limit::FoundHosts: return "hosts kept from one search (64)";
    case Limit::ReplyBudget: return "replies to one address per second";
    case Limit::Count: break;
  }
  return "unknown";
}

namespace {
// The plural nouns complete the ReportDrops line "%u line(s) about %s not shown".
const char* LineKindText(LineKind k) {
  switch (k) {
    case LineKind::Ping: return "ping requests";
    case LineKind::Refusal: return "refused messages";
    case LineKind::ConnectionDrop: return "dropped connections";
    case LineKind::SendError: return "send errors";
    case LineKind::JoinConnect: return "join connections";
    case LineKind::Count: break;
  }
  return "unknown";
}
}  // namespace

// The bundle limit is clamped from above only: 2000 becomes 1024, 500 stays.
TransportCore::TransportCore(TransportCallbacks* callbacks, int32_t bundle_limit)
    : callbacks_(callbacks),
      bundle_limit_(bundle_limit > kMaxBundleLimit ? kMaxBundleLimit : bundle_limit),
      line_budget_(TransportCaps::kLogSources, kLineBurst, kLinesPerSecond) {
  own_record_.index = 255;
  clock_timer_.Init(1);
  tick_timer_.Init(1);
  pass_timer_.Init(1);
  // INT64_MIN marks a cause as not yet reported, so its first line need not wait out the interval.
  for (auto& t : last_report_us_) t = INT64_MIN;
}

// The worker stops first, so that no pass uses the queues and bundles while they are emptied back
// into their pools.
TransportCore::~TransportCore() {
  StopThread();
  for (MessageBundle* b = active_bundles_.TakeFront(); b; b = active_bundles_.TakeFront()) bundle_pool_.GiveBack(b);
  ClearOutgoing();
  ClearIncoming();
  DeleteAllNodeRecords();
}

// Formats into a fixed buffer, cutting longer text at 319 characters, and calls the user on the
// calling thread.
void TransportCore::Log(int32_t level, const char* format, ...) {
  if (!callbacks_) return;
  char text[320];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  callbacks_->OnLogMessage(text, level);
}

// Without callbacks the line is neither charged to the budget nor counted as held back.
void TransportCore::LogFrom(LineKind kind, uint32_t ip, int32_t level, const char* format, ...) {
  if (!callbacks_ || !LineAllowed(kind, ip)) return;
  char text[320];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  callbacks_->OnLogMessage(text, level);
}

bool TransportCore::LineAllowed(LineKind kind, uint32_t ip) {
  // The kind fills the upper 32 bits and the address the lower: kind 2 from 0x0A000001 gives
  // 0x20A000001. Each pair so has its own budget, and a burst of pings does not use up the refusal
  // lines of the same address.
  const uint64_t key = static_cast<uint64_t>(kind) << 32 | ip;
  if (line_budget_.Spend(key, 1.0, plat::NowMicros())) return true;
  ++held_lines_[static_cast<int>(kind)];
  return false;
}

void TransportCore::ReportDrops() {
  plat::MutexGuard g(report_mutex_, 0);
  // When another thread is already reporting, this call leaves at once; the counts stay and appear
  // in a later report.
  if (!g.Held()) return;
  const int64_t now = plat::NowMicros();
  for (int i = 0; i < kReports; ++i) {
    // One index runs over three counter arrays: 0-8 are drops, 9-19 limits and 20-24 held-back
    // lines. Index 9 is therefore Limit::Unadmitted and 20 is LineKind::Ping.
    const uint32_t n = i < kDrops ? drops_[i].load()
                       : i < kDrops + kLimits ? limits_[i - kDrops].load()
                                              : held_lines_[i - kDrops - kLimits].load();
    if (n == reported_[i]) continue;
    // The INT64_MIN test must come first, since subtracting that value would overflow. Counts that
    // rise inside the interval add up for the next line: 5 drops reported at 0 s and 3 more at 2 s
    // give a line saying 3 at 10 s.
    if (last_report_us_[i] != INT64_MIN && now - last_report_us_[i] < kReportIntervalUs) continue;
    if (i < kDrops) {
      Log(2, "Dropped %u message(s): %s", n - reported_[i], DropCauseText(static_cast<DropCause>(i)));
    } else if (i < kDrops + kLimits) {
      Log(2, "Limit reached %u time(s): %s", n - reported_[i], LimitText(static_cast<Limit>(i - kDrops)));
    } else {
      Log(0, "%u line(s) about %s not shown", n - reported_[i],
          LineKindText(static_cast<LineKind>(i - kDrops - kLimits)));
    }
    // Stores the value that was printed, not a fresh read, so drops counted meanwhile go into the
    // next report.
    reported_[i] = n;
    last_report_us_[i] = now;
  }
}

// --- Pools ---

TransportPacket* TransportCore::AcquirePacket() {
  TransportPacket* p = packet_pool_.Take();
  if (!p) return nullptr;
  DestinationSet* set = set_pool_.Take();
  if (!set) {
    // The caller gets a packet with its set or nothing, so code holding an acquired packet can
    // rely on the destination being there.
    packet_pool_.GiveBack(p);
    return nullptr;
  }
  p->Reset();
  set->Clear();
  p->destination = set;
  return p;
}

void TransportCore::ReleasePacket(TransportPacket* packet) {
  if (!packet) return;
  // The set goes back before the packet: once pooled, the packet may be taken by another thread,
  // which overwrites its destination pointer.
  if (packet->destination) {
    packet->destination->Clear();
    set_pool_.GiveBack(packet->destination);
  }
  packet->Reset();
  packet_pool_.GiveBack(packet);
}

DestinationSet* TransportCore::AcquireDestinationSet() {
  DestinationSet* set = set_pool_.Take();
  if (set) set->Clear();
  return set;
}

void TransportCore::ReleaseDestinationSet(DestinationSet* set) {
  if (!set) return;
  set->Clear();
  set_pool_.GiveBack(set);
}

NodeInfo* TransportCore::AcquireNodeInfo() {
  NodeInfo* info = info_pool_.Take();
  if (info) info->Reset();
  return info;
}

void TransportCore::ReleaseNodeInfo(NodeInfo* info) {
  if (!info) return;
  info->Reset();
  info_pool_.GiveBack(info);
}

// --- Queues ---

int32_t TransportCore::QueueOutgoing(TransportPacket* packet) {
  // Takes over the packet. A packet dropped because the lock was busy also returns 0 and shows
  // only in the drop counter.
  if (!packet) return 2;
  if (!outgoing_.Lock()) {
    CountDrop(DropCause::LockBusy);
    ReleasePacket(packet);
    return 0;
  }
  outgoing_.Append(packet);
  outgoing_.Unlock();
  return 0;
}

void TransportCore::QueueResend(TransportPacket* packet) {
  if (!packet) return;
  if (!resend_.Lock()) {
    CountDrop(DropCause::LockBusy);
    ReleasePacket(packet);
    return;
  }
  resend_.Append(packet);
  resend_.Unlock();
}

// False means either an empty queue or a busy lock. On true the caller owns the packet and must
// release it or pass it on.
bool TransportCore::TakeOutgoing(TransportPacket*& packet) {
  packet = nullptr;
  if (!outgoing_.Lock()) return false;
  packet = outgoing_.TakeFront();
  outgoing_.Unlock();
  return packet != nullptr;
}

bool TransportCore::TakeIncoming(TransportPacket*& packet) {
  packet = nullptr;
  if (!incoming_.Lock()) return false;
  packet = incoming_.TakeFront();
  // The count changes under the queue's lock, together with the queue. The test for 0 keeps the
  // 16-bit count from wrapping to 65535, which would make the sender look full.
  if (packet && QueuedFrom(packet->sender) > 0) --QueuedFrom(packet->sender);
  incoming_.Unlock();
  return packet != nullptr;
}

void TransportCore::PurgeIncomingFrom(int32_t sender) {
  if (!incoming_.Lock()) return;
  // One walk, keeping the others' order: the queue may hold thousands.
  TransportList<TransportPacket> kept;
  for (TransportPacket* p = incoming_.TakeFront(); p; p = incoming_.TakeFront()) {
    if (p->sender == sender) {
      // The sender's count is not lowered here, because it is set to 0 as a whole after the walk.
      ReleasePacket(p);
    } else if (!kept.Append(p)) {
      // A message of another sender that cannot be kept is lost, so it leaves that sender's count
      // and enters the drop counter.
      if (QueuedFrom(p->sender) > 0) --QueuedFrom(p->sender);
      ReleasePacket(p);
      CountDrop(DropCause::NoPacket);
    }
  }
  for (TransportPacket* p = kept.TakeFront(); p; p = kept.TakeFront()) {
    if (!incoming_.Append(p)) {
      if (QueuedFrom(p->sender) > 0) --QueuedFrom(p->sender);
      ReleasePacket(p);
      CountDrop(DropCause::NoPacket);
    }
  }
  QueuedFrom(sender) = 0;
  incoming_.Unlock();
}

// Failures one to five each put the packet into the resend queue for 750 ms; the sixth releases
// it. A packet is thus given up after at least 5 x 750 ms = 3.75 s of waiting.
void TransportCore::HandleFailedSend(TransportPacket* packet) {
  if (!packet) return;
  ++packet->attempts;
  if (packet->attempts >= kMaxSends) {
    CountDrop(DropCause::ResendExhausted);
    ReleasePacket(packet);
    return;
  }
  packet->resend_countdown_ms = kResendDelayMs;
  QueueResend(packet);
}

void TransportCore::AdvanceResendQueue(double elapsed_s) {
  // Rounds to the nearest millisecond: 0.3359 s counts as 336. A packet that starts at 750 then
  // goes to 414, 78 and -258, and moves on the third advance.
  const int32_t ms = static_cast<int32_t>(elapsed_s * 1000.0 + 0.5);
  if (!resend_.Lock()) return;
  for (int32_t i = 0; i < resend_.Count();) {
    TransportPacket* p = resend_.At(i);
    p->resend_countdown_ms -= ms;
    // A packet whose move finds the outgoing queue busy stays for the next advance.
    if (p->resend_countdown_ms <= 0 && outgoing_.Lock(kResendMoveWaitMs)) {
      // After the removal the next packet sits at index i, so the loop continues without raising
      // it; raising it would skip that packet.
      resend_.Remove(p);
      outgoing_.Append(p);
      outgoing_.Unlock();
      continue;
    }
    ++i;
  }
  resend_.Unlock();
}

namespace {
// Empties a queue through the given release function. When the lock cannot be taken, the queue is
// left as it was.
template <typename List, typename Release>
void DrainQueue(List& list, Release release) {
  if (!list.Lock()) return;
  for (TransportPacket* p = list.TakeFront(); p; p = list.TakeFront()) release(p);
  list.Unlock();
}
}  // namespace

void TransportCore::ClearOutgoing() {
  auto release = [this](TransportPacket* p) { ReleasePacket(p); };
  DrainQueue(outgoing_, release);
  // The resend queue must be emptied as well, or its packets would move back into the outgoing
  // queue when their countdown ends.
  DrainQueue(resend_, release);
}

void TransportCore::ClearIncoming() {
  DrainQueue(incoming_, [this](TransportPacket* p) {
    // Setting 0 instead of counting down is enough, since the whole queue is emptied under one
    // lock.
    QueuedFrom(p->sender) = 0;
    ReleasePacket(p);
  });
}

int32_t TransportCore::OutgoingCount() {
  plat::MutexGuard g(outgoing_.GetMutex());
  return outgoing_.Count();
}
int32_t TransportCore::ResendCount() {
  plat::MutexGuard g(resend_.GetMutex());
  return resend_.Count();
}
int32_t TransportCore::IncomingCount() {
  plat::MutexGuard g(incoming_.GetMutex());
  return incoming_.Count();
}

// Consumes the packet. A reliable one is queued whole with its destination set; an unreliable one
// is added to a bundle for each destination and then released.
void TransportCore::RouteUserMessage(TransportPacket* packet) {
  if (!packet) return;
  if (packet->Reliable()) {
    QueueOutgoing(packet);
    return;
  }
  // Collect the node ids first: bundles are not touched under the node table's lock.
  int32_t ids[TransportCaps::kNodes];
  int32_t n = 0;
  bool capped = false;
  if (packet->destination && packet->destination->all_nodes) {
    if (LockNodeTable()) {
      node_table_.ForEach([&](NodeRecord* r) {
        // The flag is set only when a 257th id turns up; exactly 256 nodes fit and count as no
        // limit reached.
        if (n < TransportCaps::kNodes) ids[n++] = r->id; else capped = true;
      });
      UnlockNodeTable();
    }
  } else if (packet->destination) {
    const int32_t count = packet->destination->NodeCount();
    capped = count > TransportCaps::kNodes;
    for (int32_t i = 0; i < count && n < TransportCaps::kNodes; ++i) ids[n++] = packet->destination->NodeAt(i);
  }
  if (capped) CountLimit(Limit::Nodes);
  for (int32_t i = 0; i < n; ++i) AddToBundle(*packet, ids[i]);
  ReleasePacket(packet);
}

// Consumes the packet on every path. User messages wait for TakeIncoming; system messages are
// handled before this function returns.
void TransportCore::DeliverReceived(TransportPacket* packet) {
  if (!packet) return;
  if (packet->User()) {
    if (!incoming_.Lock()) {
      CountDrop(DropCause::LockBusy);
      ReleasePacket(packet);
      return;
    }
    // One flooding sender must not grow the queue, nor bury the others' messages.
    uint16_t& queued = QueuedFrom(packet->sender);
    // With 256 messages of a sender waiting, the next one is refused until TakeIncoming or a purge
    // lowers the count.
    const bool room = queued < TransportCaps::kIncomingPerSender;
    const bool queued_now = room && incoming_.Append(packet);
    if (queued_now) ++queued;
    incoming_.Unlock();
    if (!queued_now) {
      // Append runs only when there is room, so a failure with room means the queue could not
      // grow, and one without room means the sender used up its share.
      CountDrop(room ? DropCause::NoPacket : DropCause::QueueFull);
      ReleasePacket(packet);
    }
    return;
  }
  if (!PreHandleSystemMessage(*packet)) {
    CountDrop(DropCause::Refused);
  } else {
    // The packet is released right after this call whatever the result, so a handler must copy
    // what it wants to keep.
    HandleSystemMessage(*packet);
  }
  ReleasePacket(packet);
}

// --- Bundles ---

MessageBundle* TransportCore::BundleFor(int32_t node_id) {
  // Node -1 marks a bundle that is free for reuse. Sent bundles stay in the active list with that
  // mark, and the pool is asked only when no bundle here matches.
  for (MessageBundle* b = active_bundles_.First(); b; b = active_bundles_.Next())
    if (b->node == node_id || b->node == -1) return b;
  MessageBundle* b = bundle_pool_.Take();
  if (!b) return nullptr;
  b->Reset();
  b->owner = this;
  active_bundles_.Append(b);
  return b;
}

bool TransportCore::AddToBundle(const TransportPacket& packet, int32_t node_id) {
  // -1 is the mark of a free bundle: messages stored under it would be passed over by
  // FlushBundles.
  if (node_id == -1) return false;
  MessageBundle* b = BundleFor(node_id);
  if (!b) {
    CountDrop(DropCause::NoPacket);
    return false;
  }
  // Claims the bundle, which may be a free or new one that BundleFor returned without setting its
  // node.
  b->node = node_id;
  b->Add(packet);
  return true;
}

void TransportCore::FlushBundles(int32_t min_length) {
  for (MessageBundle* b = active_bundles_.First(); b; b = active_bundles_.Next()) {
    if (b->node == -1) continue;
    b->Send(min_length);
    // Send may leave a bundle shorter than min_length waiting, so only an emptied one is given
    // free; otherwise its messages would lose their node.
    if (b->length == 0) b->node = -1;
  }
}

// Returns the highest possible limit, not the one set: 500 is stored as 500 and 5000 as 1024, and
// both calls return 1024.
int32_t TransportCore::SetBundleLimit(int32_t bytes) {
  bundle_limit_ = bytes < kMaxBundleLimit ? bytes : kMaxBundleLimit;
  return kMaxBundleLimit;
}

// An entry is one byte of header length, the 4 header bytes, one byte of payload length n, then n
// payload bytes, 6 + n in all. Payloads of 3 and 10 bytes make a bundle of 9 + 16 = 25 bytes. An
// empty bundle is accepted and delivers nothing.
bool TransportCore::UnpackBundle(const uint8_t* payload, int32_t length, int32_t sender) {
  if (unpacking_) {
    CountDrop(DropCause::BadBundle);
    return false;
  }
  // Check every entry before delivering any, so a bad bundle is refused whole.
  int32_t pos = 0;
  while (pos < length) {
    const int32_t h = payload[pos];
    if (h != kHeaderBytes) {
      CountDrop(DropCause::HeaderLength);
      return false;
    }
    // The header and the payload length byte must lie inside the buffer before the next lines read
    // them, so at least 6 bytes must be left.
    if (length - pos < 2 + h) {
      CountDrop(DropCause::BadBundle);
      return false;
    }
    const bool user = (payload[pos + 1] & 1u) != 0;
    const int32_t n = payload[pos + 1 + h];
    // A system message never travels in a bundle: refusing it stops nesting and
    // re-entry into the unpacking.
    if (!user || length - pos - 2 - h < n) {
      CountDrop(DropCause::BadBundle);
      return false;
    }
    pos += 2 + h + n;
  }
  unpacking_ = true;
  pos = 0;
  // This walk reads lengths without tests because the first one has proved every entry; the two
  // must step through the layout in the same way.
  while (pos < length) {
    TransportPacket* p = AcquirePacket();
    if (!p) {
      // The rest of the bundle is lost but counted as one drop. Messages delivered before stay
      // delivered, and the result is still true.
      CountDrop(DropCause::NoPacket);
      break;
    }
    p->SetHeaderBytes(payload + pos + 1);
    const int32_t n = payload[pos + 1 + kHeaderBytes];
    p->SetPayload(payload + pos + 2 + kHeaderBytes, n);
    p->sender = sender;
    DeliverReceived(p);
    pos += 2 + kHeaderBytes + n;
  }
  unpacking_ = false;
  return true;
}

// --- Worker and clock ---

bool TransportCore::StartThread() {
  plat::MutexGuard g(thread_mutex_);
  if (worker_.Running()) return true;
  // Marks the new worker as suspended, so that the first ResumeThread goes on to worker_.Resume()
  // instead of returning early.
  suspended_ = true;
  // Restarts both timers so that the time before the start does not count as elapsed in the first
  // pass.
  tick_timer_.Init(1);
  pass_timer_.Init(1);
  upkeep_accum_s_ = 0.0;
  return worker_.Start(&TransportCore::WorkerBody, this, kIdleWaitUs, "sw-transport");
}

bool TransportCore::SuspendThread() {
  plat::MutexGuard g(thread_mutex_);
  if (!worker_.Running() || suspended_) return true;
  worker_.Pause();
  suspended_ = true;
  return true;
}

bool TransportCore::ResumeThread() {
  {
    // Re-base so the clock continues without a jump.
    plat::MutexGuard c(clock_mutex_);
    // Moves the timer's time into the base: 10 s plus 5.2 s on the timer becomes 15.2 s plus 0,
    // and GetTime reads the same on both sides.
    clock_base_s_ += clock_timer_.Elapsed();
    clock_timer_.Restart();
  }
  // The worker itself runs (a Leave it makes on a refusal or a lost host): the
  // thread lock may be held by a SuspendThread that waits for this very pass.
  if (worker_.OnWorkerThread()) return true;
  plat::MutexGuard g(thread_mutex_);
  if (!suspended_) return true;
  worker_.Resume();
  suspended_ = false;
  return true;
}

void TransportCore::StopThread() {
  if (!worker_.Running()) return;
  // A suspended worker is resumed before it is stopped. This comes ahead of the guard below
  // because ResumeThread takes the same mutex.
  ResumeThread();
  worker_.Stop();
  plat::MutexGuard g(thread_mutex_);
  suspended_ = false;
}

double TransportCore::GetTime() {
  // Covers both terms, so a reader cannot see the base already raised while the timer still holds
  // the same time, which would count it twice.
  plat::MutexGuard c(clock_mutex_);
  return clock_base_s_ + clock_timer_.Elapsed();
}

void TransportCore::WorkerPass() {
  // Between ticks of 7.8125 ms a wake-up skips the network work and only reports drops and sets
  // the next wait.
  if (tick_timer_.Elapsed() > kTickSeconds) {
    tick_timer_.Restart();
    double elapsed = pass_timer_.Lap();
    if (elapsed < 0.0) elapsed = 0.0;
    if (elapsed > kMaxPassSeconds) elapsed = kMaxPassSeconds;
    if (clock_mutex_.Lock(kClockProbeWaitMs)) clock_mutex_.Unlock();
    time_since_search_s_.fetch_add(elapsed);
    // Each pump repeats while it returns true, three times at most, which bounds the pass under
    // load. Receiving comes first, so messages queued by its handlers can go out in the same pass.
    for (int i = 0; i < 3 && ReceivePump(); ++i) {
    }
    for (int i = 0; i < 3 && SendPump(); ++i) {
    }
    upkeep_accum_s_ += elapsed;
    // At regular ticks this is first true on the 43rd: 42 x 7.8125 ms is 328 ms, 43 x 7.8125 ms is
    // 336 ms. The accumulated time is passed on, not the constant, so countdowns follow real time.
    if (upkeep_accum_s_ > kUpkeepSeconds) {
      AdvanceResendQueue(upkeep_accum_s_);
      Upkeep(upkeep_accum_s_);
      upkeep_accum_s_ = 0.0;
    }
  }
  ReportDrops();
  // Sleep until the next pass is due, not a fixed while: a shorter wait wakes
  // the thread only to find the tick not yet passed. A clock set back (a test's)
  // still waits no longer than one tick.
  double wait_s = kTickSeconds - tick_timer_.Elapsed();
  // Written as a negated comparison so that NaN becomes 0 as well as a negative wait.
  if (!(wait_s >= 0.0)) wait_s = 0.0;
  if (wait_s > kTickSeconds) wait_s = kTickSeconds;
  // Rounds up, then adds the slack: 2 ms into the tick, 5.8125 ms remain, which gives 5813 + 20 =
  // 5833 us.
  next_wait_us_ = static_cast<int64_t>(std::ceil(wait_s * 1e6)) + kDueSlackUs;
  if (worker_.OnWorkerThread()) worker_.SetNextWait(next_wait_us_);
}

// --- Session records ---

bool TransportCore::CanAcceptJoin(bool& joinable, bool& below_limit) {
  // Both results are set even when the first already refuses, so the caller can tell which
  // condition failed.
  joinable = joinable_.load() != 0;
  below_limit = GetNodeCount() < max_nodes_.load();
  return joinable && below_limit;
}

int32_t TransportCore::TakeRefusal(char* text, int32_t size) {
  if (text && size > 0) text[0] = 0;
  plat::MutexGuard g(refusal_mutex_, kRefusalWaitMs);
  // A lock busy for 5 ms looks like no refusal, but the stored one is kept for a later call.
  if (!g.Held()) return 0;
  const int32_t code = refusal_code_;
  if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", refusal_text_);
  // Reading clears the refusal, so each one is handed out once.
  refusal_code_ = 0;
  refusal_text_[0] = 0;
  return code;
}

// Replaces a refusal not yet taken, and cuts its text to 79 characters.
void TransportCore::SetRefusal(int32_t code, const char* text) {
  plat::MutexGuard g(refusal_mutex_);
  refusal_code_ = code;
  std::snprintf(refusal_text_, sizeof refusal_text_, "%s", text ? text : "");
}

int32_t TransportCore::GetNodeCount() {
  plat::MutexGuard g(node_table_.GetMutex());
  return node_table_.Count();
}

NodeRecord* TransportCore::GetNodeRecordAt(int32_t index) { return node_table_.At(index); }

NodeRecord* TransportCore::FindNodeRecord(int32_t id) {
  NodeRecord* found = nullptr;
  node_table_.ForEach([&](NodeRecord* r) {
    if (!found && r->id == id) found = r;
  });
  return found;
}

// Hands out a copy, so the caller can go on using it after the table is unlocked and the record
// changed or deleted.
bool TransportCore::CopyNodeRecordAt(int32_t index, NodeRecord& out) {
  plat::MutexGuard g(node_table_.GetMutex());
  NodeRecord* r = node_table_.At(index);
  if (!r) return false;
  out.CopyFrom(*r);
  return true;
}

bool TransportCore::AddNode(int32_t& id, int32_t kind, bool local) {
  NodeRecord* r = new (std::nothrow) NodeRecord;
  if (!r) return false;
  plat::MutexGuard g(node_table_.GetMutex());
  // Ids travel in 16 bits: they come round again once freed and never pass
  // 65535, skipping ids still in use (the table holds at most 256 records).
  int32_t candidate = 0;
  // As many tries as there are ids, so the search visits each id once before giving up.
  for (int32_t tries = 0; tries < TransportCaps::kNodeId; ++tries) {
    int32_t next = next_node_id_.Get();
    if (next < 1 || next > TransportCaps::kNodeId) next = 1;
    // Moves on whether or not this id is free: after 65535 comes 1, and with 3 in use the search
    // takes 4 and leaves 5 for the next call.
    next_node_id_.Set(next == TransportCaps::kNodeId ? 1 : next + 1);
    if (!FindNodeRecord(next)) {
      candidate = next;
      break;
    }
  }
  if (candidate == 0) {
    CountLimit(Limit::NodeIds);
    delete r;
    return false;
  }
  id = candidate;
  r->id = id;
  r->kind = kind;
  // The count before appending is the new record's position. It must stay below 256 to fit the
  // 8-bit index.
  r->index = static_cast<uint8_t>(node_table_.Count());
  node_table_.Append(r, true);
  if (local) {
    SetOwnNodeId(id);
    // Taken while the node table is locked; code that needs both locks must keep this order to
    // avoid a deadlock.
    plat::MutexGuard o(own_record_mutex_);
    own_record_.CopyFrom(*r);
  }
  return true;
}

void TransportCore::ReportNodes() {
  // The table stays locked through all callbacks, which keeps each data pointer valid during its
  // call. A slow OnNodeEntry holds up everyone who needs the table.
  plat::MutexGuard g(node_table_.GetMutex());
  int32_t index = 0;
  node_table_.ForEach([&](NodeRecord* r) {
    if (callbacks_) callbacks_->OnNodeEntry(index, r->id, r->kind, r->data.Data(), r->data.Length());
    ++index;
  });
}

void TransportCore::DeleteAllNodeRecords() {
  plat::MutexGuard g(node_table_.GetMutex());
  node_table_.Clear();
}

void TransportCore::ResetForStart() {
  DeleteAllNodeRecords();
  // With the table empty, the first node of the new session gets id 1.
  next_node_id_.Set(1);
}

// The caller owns the packet. Its destination set is empty and must be filled before queueing;
// SendReply instead goes to the sender of the message being handled.
TransportPacket* TransportCore::NewSystemPacket(uint32_t kind, uint32_t reliable, uint32_t channel, int32_t value) {
  TransportPacket* p = AcquirePacket();
  if (!p) {
    CountDrop(DropCause::NoPacket);
    return nullptr;
  }
  p->SetHeader(0, kind, reliable, channel, value);
  return p;
}
