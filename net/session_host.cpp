// The host's rules: what it takes from a client on receiving (the slot replacement,
// the sender checks and relay budgets), the relay to the other clients, the verify
// and vehicle-request answers, boots, the data-file check's comparison, and the
// clock checks sent to each client.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/byte_order.h"
#include "common/path_parts.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/ban_list.h"
#include "net/chat_text.h"
#include "net/data_file_checksums.h"
#include "net/net_comm_impl.h"
#include "net/server_scenes.h"
#include "net/session_subtypes.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {
// SendClockChecks sets its timer back to zero instead of subtracting this, so two rounds are at
// least this many seconds apart.
constexpr float kClockCheckPeriod_s = 5.0f;

// The place a client's message may name as its own car. A place holding no loaded car
// has none for its race reports (crossing, retirement, pit), so a client without one
// cannot time, retire or pit a car that is not there.
int32_t OwnCarPlace(const EventMessage& m, int32_t place) {
  // -1 means no own car. It also catches a node without a place, for which PlaceOfNode can give a
  // number at or above kMaxPlaces.
  if (place < 0 || place >= NetCommImpl::kMaxPlaces) return -1;
  const int32_t s = m.Subtype();
  const bool report = (m.Category() == event::kRaceControl && (s == 8 || s == 26 || s == 27 || s == 41)) ||
                      (m.Category() == 6 && (s == 0 || s == 1));
  // Only these reports depend on a loaded car. Other kinds keep the place even while its slot is
  // empty (controlMode -1).
  return report && gDynMan.slots[place].dynamics.controlMode == -1 ? -1 : place;
}

// The vehicle entry whose physics file has this base name: the last, as the list is searched.
const VehicleEntry* VehicleByPhysicsName(const std::string& base) {
  const VehicleEntry* found = nullptr;
  for (int32_t i = 0; i < gVehicleList.Count(); ++i) {
    const VehicleEntry* v = gVehicleList.At(i);
    // Folders and letter case do not count. The null test must come first, since an entry may have
    // no physics file.
    if (v && v->physicsFile.CStr() && AsciiEqualNoCase(FileNamePart(v->physicsFile.CStr(), kAnySeparator), base.c_str()))
      found = v;
  }
  return found;
}

// Null means no car to compare yet: the place is out of range, its slot is empty or the vehicle
// list has no entry for it. CompareCheckReply then parks the reply.
const VehicleEntry* CarInPlace(int32_t place) {
  if (place < 0 || place >= DynMan::kSlotCount) return nullptr;
  const VehicleSlot& s = gDynMan.slots[place];
  if (s.dynamics.controlMode == -1) return nullptr;
  return gVehicleList.At(s.vehicleIndex);
}

}  // namespace

// Empties the transport in one pass: each message is admitted, timed and handled, and only after
// the loop is the queue relayed. AdmitFromClient must come first, because it writes the sender's
// place into the slot that HandleSessionMessage uses to pick the car.
void NetCommImpl::ReceiveAsHost() {
  // The scheduler's frame is opened and the loaded cars are named before RelayReceived hands it
  // messages.
  if (gPlayerFile.throttling.value != 0) {
    scheduler.BeginFrame();
    for (int32_t p = 0; p < DynMan::kSlotCount; ++p)
      if (gDynMan.slots[p].dynamics.controlMode != -1) scheduler.SetPresent(p);
  }
  for (;;) {
    EventMessage m;
    int32_t sender = -1;
    bool reliable = false;
    const Received r = ReceiveOne(m, sender, reliable);
    if (r == Received::kNone) break;
    // ReceiveOne has already counted a skipped message. A malformed one goes on to CountDrop
    // below, with the initial cause kBadSize.
    if (r == Received::kSkipped) continue;
    const int64_t now_us = plat::NowMicros();
    SenderDrop cause = SenderDrop::kBadSize;
    if (r == Received::kMalformed || !AdmitFromClient(m, sender, reliable, now_us, &cause)) {
      CountDrop(sender, cause, now_us);
      continue;
    }
    peerTiming.OnReceive(m, gVidMan.GetGameTime());
    HandleSessionMessage(m);
  }
  RelayReceived();
}

// Runs the checks in order and stops at the first failure, leaving its reason in cause. It changes
// m even when it later refuses it, as the slot is replaced early.
bool NetCommImpl::AdmitFromClient(EventMessage& m, int32_t sender, bool reliable, int64_t now_us, SenderDrop* cause) {
  if (IsBooted(sender)) {
    *cause = SenderDrop::kBooted;
    return false;
  }
  // The host files what it receives under the sender's place, whatever the sender wrote.
  const int32_t place = PlaceOfNode(sender);
  // The slot is the low six bits: a client in place 2 that wrote slot 5 is filed under 2. The
  // place is not masked, so it must stay within 0 to 63 or it would spill into the payload length.
  m.header = (m.header & ~0x3Fu) | static_cast<uint32_t>(place);
  *cause = SenderDrop::kNotAllowed;
  // Must precede the timing and handling steps: HandleSessionMessage stores this time as the car's
  // networkTime, where a NaN or infinity would stay.
  if (!std::isfinite(m.Time())) {
    *cause = SenderDrop::kNotFinite;
    return false;
  }
  if (m.Delivery() == event::kGuaranteed && !reliable) {
    *cause = SenderDrop::kUnreliable;
    return false;
  }
  if (!reliable && ChangesResult(m.Category(), m.Subtype())) {
    // A datagram carries its sender's address, which anyone can write.
    *cause = SenderDrop::kByDatagram;
    return false;
  }
  if (m.Category() == event::kRaceControl && !SessionLengthAllowed(m.Subtype(), m.Length())) {
    *cause = SenderDrop::kBadLength;
    return false;
  }
  // The budget comes last because taking from it uses it up; a message refused by an earlier check
  // costs the sender nothing.
  return ClientMaySend(m, OwnCarPlace(m, place), true, cause) && WithinRelayBudget(m, sender, now_us, cause);
}

// True means consumed, not succeeded: the comparison's result is dropped here. Nothing in this
// switch posts to the incoming queue, so RelayReceived does not forward these requests.
bool NetCommImpl::HandleHostSubtype(const EventMessage& m) {
  switch (m.Subtype()) {
    case session::kVerifyRequest:
      AnswerVerify(m.origin);
      return true;
    case session::kCheckReply:
      CompareCheckReply(m);
      return true;
    case session::kVehicleRequest:
      AnswerVehicleRequest(m);
      return true;
    default:
      return true;  // a client's subtype: consumed without effect
  }
}

void NetCommImpl::RelayReceived() {
  if (!transport) return;
  const int32_t own = transport->GetOwnNodeId();
  // With "Throttling" the scheduler chooses what each client gets when sending.
  const bool throttled = gPlayerFile.throttling.value != 0;
  const int32_t value = session::kValueRelay;
  bool relayed = false;
  EventMessage m;
  gIncomingQueue.Rewind();
  while (gIncomingQueue.Peek(&m)) {
    // Only what came from a client is relayed; the host's own messages leave through
    // SendLocalTraffic.
    if (m.origin == event::kLocalOrigin) continue;
    if (throttled) {
      scheduler.AddMessage(m);
      continue;
    }
    for (int32_t i = 0; i < recordCount; ++i) {
      const int32_t node = recordNodeIds[i];
      // The sender does not get its own message back, and a client still loading gets no relayed
      // traffic.
      if (node == own || node == m.origin || !records[i].InGame()) continue;
      // SendMessage must stay on the left of the or. With relayed first, the short circuit would
      // stop sending after the first success.
      relayed = SendMessage(m, session::kKindTraffic, node, value) || relayed;
    }
  }
  // One flush serves the whole pass, and only when something was sent directly.
  if (relayed && !throttled && gPlayerFile.netLazyFlush.value == 0 && gPlayerFile.netDataRate.value > 8)
    transport->Flush(0);
}

// Checks a client's message again, since things may have changed after admission: a node booted in
// between is refused here, and its place is looked up anew instead of read from the slot. On a
// client, and for the host's own messages, it passes everything.
bool NetCommImpl::DispatchSenderCheck(const EventMessage& m) {
  NetCommImpl& nc = gNetComm.Impl();
  if (!nc.IsServer() || !nc.transport || m.origin == nc.transport->GetOwnNodeId()) return true;
  if (nc.IsBooted(m.origin)) return false;
  const int32_t place = nc.PlaceOfNode(m.origin);
  return ClientMaySend(m, OwnCarPlace(m, place), false, nullptr);
}

// Each node has a separate allowance for each relay class, so using up one class does not hold
// back the others.
bool NetCommImpl::WithinRelayBudget(const EventMessage& m, int32_t node_id, int64_t now_us, SenderDrop* cause) {
  const RelayClass c = RelayClassOf(m.Category(), m.Subtype());
  if (c == RelayClass::kNone) return true;
  PeerState* p = peers.Get(node_id, now_us);
  if (!p) return true;  // beyond the table: the transport has no such number of nodes
  const int32_t k = static_cast<int32_t>(c);
  const RelayBudgetRow row = RelayBudgetOf(c);
  if (p->relay[k].Take(now_us, row.perSecond, row.burst)) return true;
  *cause = static_cast<SenderDrop>(static_cast<int32_t>(SenderDrop::kOverCarStates) + k);
  return false;
}

void NetCommImpl::CountDrop(int32_t node_id, SenderDrop cause, int64_t now_us) {
  senderDrops.Count(peers.Get(node_id, now_us), node_id, cause, now_us);
}

uint64_t NetCommImpl::DroppedFrom(int32_t node_id, SenderDrop cause) const {
  const PeerState* p = peers.Find(node_id);
  return p ? p->drops[static_cast<int>(cause)] : 0;
}

// Gives the node a place and replies with it, the best laps and the check seeds. A node that
// already holds a place gets no second one: its answer carries place -1 and -1 for every lap.
// Place -1 also goes out when the map is full.
void NetCommImpl::AnswerVerify(int32_t node_id) {
  bool holds = false;
  for (int32_t p = 0; p < kMaxPlaces; ++p) holds = holds || nodeToPlace[p] == node_id;
  int32_t place = -1;
  if (!holds) {
    // The lowest free place wins: with the map 7, -1, 9, node 4 gets place 1.
    for (int32_t p = 0; p < kMaxPlaces; ++p) {
      if (nodeToPlace[p] != -1) continue;
      nodeToPlace[p] = node_id;
      place = p;
      break;
    }
  }
  uint8_t payload[session::kVerifyBytes];
  WriteU32(payload, static_cast<uint32_t>(place));
  for (int32_t i = 0; i < kMaxPlaces; ++i) {
    const VehicleSlot& s = gDynMan.slots[i];
    const float t = !holds && s.dynamics.controlMode != -1 ? s.scoring.bestLap : -1.0f;
    // The place takes bytes 0 to 3 and the laps follow by place, so place 3 is at byte 16.
    // kVerifyBytes must cover all kMaxPlaces laps.
    WriteF32(payload + 4 + 4 * i, t);
  }
  PublishPlaceMap();
  SendSessionMessage(session::kVerify, payload, session::kVerifyBytes, node_id, session::kKindReply);
  // CompareCheckReply builds the expected program token from these same two seeds, so they must
  // not change between this send and the reply.
  SendSessionMessage(session::kCheckSeeds, checksumList.seeds, 2, node_id, session::kKindReply);
}

// Accepts or refuses a car by name. With uniqueVehicleCheck on, a name held by another listed node
// is refused; with it off, the request is still recorded.
void NetCommImpl::AnswerVehicleRequest(const EventMessage& m) {
  char name[128] = {};
  // The payload need not end in a zero byte, so one byte is kept for it: 150 bytes of payload
  // leave a name of 127.
  const int32_t n = m.PayloadLength() < 127 ? m.PayloadLength() : 127;
  std::memcpy(name, m.payload, static_cast<size_t>(n));
  name[n] = 0;
  const int32_t node = m.origin;
  bool refused = false;
  if (gPlayerFile.uniqueVehicleCheck.value != 0) {
    // The index moves on only when the entry stays. After a removal the former last entry sits at
    // i and has to be looked at too.
    for (int32_t i = 0; i < vehicleRequestCount;) {
      VehicleRequest& q = vehicleRequests[i];
      if (q.node == node || !AsciiEqualNoCase(q.name, name)) {
        ++i;
        continue;
      }
      bool listed = false;
      for (int32_t k = 0; k < recordCount && !listed; ++k) listed = recordNodeIds[k] == q.node;
      if (listed) {
        refused = true;
        ++i;
      } else {
        vehicleRequests[i] = vehicleRequests[--vehicleRequestCount];  // its node is gone
      }
    }
  }
  // A refusal leaves the table alone, so the node keeps the car it was granted before.
  if (!refused) {
    // One request per node: a new one replaces its last.
    int32_t at = vehicleRequestCount;
    // If the node has no entry, at keeps the value of the count, which means append.
    for (int32_t i = 0; i < vehicleRequestCount; ++i)
      if (vehicleRequests[i].node == node) at = i;
    if (at < kMaxPlaces) {
      std::memcpy(vehicleRequests[at].name, name, sizeof name);
      vehicleRequests[at].node = node;
      if (at == vehicleRequestCount) ++vehicleRequestCount;
    }
  }
  SendSessionMessage(refused ? session::kVehicleRefused : session::kVehicleAccepted, nullptr, 0, node,
                     session::kKindReply);
}

// Tells every node who is booted, then marks the node here. The result says only whether the
// message was sent, not whether the node was marked or banned.
bool NetCommImpl::BootNode(int32_t node_id, bool ban) {
  if (!IsServer() || !transport) return false;
  uint8_t payload[4];
  WriteU32(payload, static_cast<uint32_t>(node_id));
  const bool sent = SendSessionMessage(session::kBoot, payload, 4, -1, session::kKindTraffic);
  // Repeating a boot sends the message again but does not restart booted_us, so the removal is not
  // put off. The host never marks itself.
  if (node_id == transport->GetOwnNodeId() || IsBooted(node_id)) return sent;
  // The node is dropped from now on and removed once the message had its time.
  const int64_t now = plat::NowMicros();
  if (PeerState* p = peers.Get(node_id, now)) {
    p->booted = true;
    p->booted_us = now;
  }
  // Done now, not at removal, while the node's address and record can still be looked up.
  if (ban) BanNodeAddress(node_id, now);
  return sent;
}

bool NetCommImpl::IsBooted(int32_t node_id) const {
  const PeerState* p = peers.Find(node_id);
  return p && p->booted;
}

void NetCommImpl::BanNodeAddress(int32_t node_id, int64_t now_us) {
  const std::string address = NodeAddressText(node_id);
  uint32_t ip = 0;
  // Cuts off the port. Without a colon, find gives npos and substr keeps the whole text. Text that
  // is not an IPv4 address bans nothing.
  if (!plat::ParseIpv4(address.substr(0, address.find(':')).c_str(), ip)) return;
  PlayerSlotInfo r;
  int32_t index = 0;
  const std::string name = FindSlotInfoByNode(node_id, r, index) ? chat::CleanName(r.name, sizeof r.name) : std::string();
  gBanList.Add(ip, name, now_us);
}

// Returns 0 to let the address in. A negative age means not banned. The refusal applies on each
// attempt, while the log line is written only when the ban list says one is due.
int32_t NetCommImpl::OnJoinRequest(uint32_t ip) {
  bool line_due = false;
  const int64_t since_s = gBanList.BannedFor(ip, plat::NowMicros(), &line_due);
  if (since_s < 0) return 0;
  if (line_due) {
    char line[96];
    std::snprintf(line, sizeof line, "netcomm: Refused %u.%u.%u.%u: booted %lld s ago\n", (ip >> 24) & 0xFF,
                  (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF, static_cast<long long>(since_s));
    senderDrops.Write(line);
  }
  return kRefusedFull;
}

void NetCommImpl::RemoveBootedNodes() {
  if (!transport) return;
  const int64_t now = plat::NowMicros();
  // Ends only because ForgetNode shrinks the table; the index stays put after a removal so the
  // record moved there is tested as well.
  for (size_t i = 0; i < peers.All().size();) {
    const PeerState& p = peers.All()[i];
    if (p.booted && now - p.booted_us >= kBootRemoval_us) ForgetNode(p.node);  // the last record moves to i
    else ++i;
  }
}

void NetCommImpl::RemoveUnverifiedNodes() {
  if (!transport) return;
  const int64_t now = plat::NowMicros();
  const int32_t own = transport->GetOwnNodeId();
  for (size_t i = 0; i < peers.All().size();) {
    PeerState& p = peers.All()[i];
    // Once set, verified stays set: a node that later loses its ready flag or place is not removed
    // here. The test runs before the deadline is looked at, so a node that became ready just in
    // time is kept.
    if (!p.verified && p.node != own) {
      PlayerSlotInfo r;
      int32_t index = 0;
      p.verified = FindSlotInfoByNode(p.node, r, index) && (r.flags & PlayerSlotInfo::kReady) &&
                   PlaceOfNode(p.node) < kMaxPlaces;
    }
    // Booted nodes are left to RemoveBootedNodes, which has its own waiting time.
    if (p.verified || p.node == own || p.booted || now - p.admitted_us < kVerifyDeadline_us) {
      ++i;
      continue;
    }
    ++removedUnverified;
    char line[160];
    std::snprintf(line, sizeof line, "netcomm: removed node %d (%s): no ready record with a place within %d s\n",
                  p.node, NodeAddressText(p.node).c_str(), static_cast<int>(kVerifyDeadline_us / 1'000'000));
    // The line is finished before ForgetNode, since p refers into the table that the call changes.
    senderDrops.Write(line);
    ForgetNode(p.node);  // the last record moves to i
  }
}

// The checked flag lets a node's first reply through at once. A refused attempt does not touch
// lastCheck_us, so frequent replies do not lengthen the wait.
bool NetCommImpl::TakeCheckTurn(int32_t node_id, int64_t now_us) {
  PeerState* p = peers.Get(node_id, now_us);
  if (!p || (p->checked && now_us - p->lastCheck_us < kCheckReplyPeriod_us)) return false;
  p->checked = true;
  p->lastCheck_us = now_us;
  return true;
}

// Sets four flags: program, vehicle, terrain and track database. They are cleared first, so an
// early return leaves them all false. The turn is taken only after decoding and finding the car,
// so a parked reply does not use it up.
bool NetCommImpl::CompareCheckReply(const EventMessage& m) {
  for (bool& f : checkFlags) f = false;
  datacheck::CheckReply reply;
  if (!reply.Decode(m.payload, m.PayloadLength())) {
    ++droppedCheckReplies;
    if (LogThisOccurrence(static_cast<uint64_t>(droppedCheckReplies)))
      NC_TRACE(1, "Malformed data-file check reply from node %d dropped", m.origin);
    return false;
  }
  // Only a player with a car is compared: its reply waits for the car, and no peer
  // text ever stands in for the car's name.
  const int64_t now = plat::NowMicros();
  const VehicleEntry* car = CarInPlace(PlaceOfNode(m.origin));
  if (!car) {
    // One reply is kept for each node, the newest replacing the last, until
    // ComparePendingCheckReplies finds a car.
    if (PeerState* p = peers.Get(m.origin, now)) {
      p->checkPending = true;
      p->pendingCheck.Copy(m);
    }
    return false;
  }
  if (!TakeCheckTurn(m.origin, now)) {
    ++droppedCheckReplies;
    return false;
  }
  checkFlags[0] = reply.token == datacheck::ProgramToken(gGame.exeChecksum, checksumList.seeds[0], checksumList.seeds[1]);

  // The car the host holds in the sender's place, unless the reply names another it has.
  if (!reply.name.empty() && datacheck::PlainVehicleName(reply.name)) {
    const std::string named = reply.name + ".hdv";
    const char* own = car && car->physicsFile.CStr() ? FileNamePart(car->physicsFile.CStr(), kAnySeparator) : "";
    // A reply naming "abc" is looked up as "abc.hdv". If the host's list lacks it, the comparison
    // stays with the car in the sender's place.
    if (!AsciiEqualNoCase(named.c_str(), own))
      if (const VehicleEntry* other = VehicleByPhysicsName(named)) car = other;
  }
  std::string vehicle_item = "vehicle";
  if (car->physicsFile.CStr()) {
    vehicle_item = FileNamePart(car->physicsFile.CStr(), kAnySeparator);
    const DataFileChecksums::Entry* hdv = checksumList.FindEntry(car->physicsFile.CStr());
    const DataFileChecksums::Entry* first =
        hdv && !hdv->firstNamed.empty() ? checksumList.FindEntry(hdv->firstNamed.c_str()) : nullptr;
    // The reply carries one sum for two files: checksums 100 and 23 must arrive as 123. If either
    // file is not in the list, the flag stays false.
    checkFlags[1] = hdv && first && hdv->checksum + first->checksum == reply.vehicle;
  }
  uint32_t terrain = 0;
  checkFlags[2] = checksumList.Find("terrain.ini", terrain) && datacheck::CombineSurface(terrain) == reply.surface;

  std::string gdb_item = std::string(published.track) + ".gdb";
  const int32_t scene = gServerScenes.FindByFileBase(published.track);
  // The track's published name serves for the file name unless the scene list has the scene, whose
  // own file stem then replaces it.
  if (const SceneEntry* s = gSceneList.At(scene)) gdb_item = std::string(FileNamePart(s->pathStem)) + ".gdb";
  uint32_t gdb = 0;
  checkFlags[3] = checksumList.Find(gdb_item.c_str(), gdb) && gdb == reply.database;

  const std::string sender = chat::CleanName(NameOfNode(m.origin), sizeof(PlayerSlotInfo::name));
  const std::string items[4] = {"EXE", vehicle_item, "terrain.ini", gdb_item};
  PeerState* peer = peers.Get(m.origin, now);
  // Each mismatch makes its own line, shown here and sent to all. Running out of chat allowance
  // drops the line but not the failure, which still counts in the result.
  for (int32_t i = 0; i < 4; ++i) {
    if (checkFlags[i]) continue;
    // The lines a node's reply causes are paced as its chat is.
    if (!peer || !peer->chat.Take(now, chat::kLinesPerSecond, chat::kLineBurst)) {
      ++droppedChatLines;
      CountDrop(m.origin, SenderDrop::kChatPace, now);
      continue;
    }
    char line[chat::kMaxChat + 1];
    std::snprintf(line, sizeof line, "%s \"%s\" %s", sender.c_str(), items[i].c_str(),
                  gTextDictionary.Translate("mismatch"));
    gMessageDisplay.PostMessageLine(line, 3, MessageDisplay::kColourByLevel, false);
    AddToChatList(line);
    SendSessionMessage(session::kChat, reinterpret_cast<const uint8_t*>(line), static_cast<int32_t>(std::strlen(line)),
                       -1, session::kKindPlain);
  }
  return checkFlags[0] && checkFlags[1] && checkFlags[2] && checkFlags[3];
}

void NetCommImpl::ComparePendingCheckReplies() {
  for (size_t i = 0; i < peers.All().size(); ++i) {
    PeerState& p = peers.All()[i];
    if (!p.checkPending || !CarInPlace(PlaceOfNode(p.node))) continue;
    // Cleared before the comparison, which may park the reply again and set the flag anew. The
    // copy is needed because that parking writes to the same pendingCheck.
    p.checkPending = false;
    const EventMessage m = p.pendingCheck;
    CompareCheckReply(m);
  }
}

void NetCommImpl::SendClockChecks(float dt) {
  clockCheckTimer_s += dt;
  if (clockCheckTimer_s < kClockCheckPeriod_s) return;
  clockCheckTimer_s = 0.0f;
  if (!transport) return;
  const int32_t own = transport->GetOwnNodeId();
  for (int32_t i = 0; i < recordCount; ++i) {
    const PlayerSlotInfo& r = records[i];
    const int32_t node = recordNodeIds[i];
    if (node == own || !(r.flags & PlayerSlotInfo::kReady) || (r.flags & PlayerSlotInfo::kServerNode)) continue;
    float latency = 0.0f;
    // A node without a usable median is passed over until a later round.
    if (!peerTiming.MedianLatency(PlaceOfNode(node), latency, true)) continue;
    // Bounds the value before it is narrowed to 16 bits: a median of 7.2 s goes out as 5 s, one of
    // -8 s as -5 s. The sign survives the unsigned write as two's complement, so the reader must
    // take it as signed.
    const double clamped = std::clamp(static_cast<double>(latency), -5.0, 5.0);
    const int16_t units = static_cast<int16_t>(std::lround(clamped / session::kClockCheckUnit_s));
    uint8_t payload[2];
    WriteU16(payload, static_cast<uint16_t>(units));
    SendSessionMessage(session::kClockCheck, payload, 2, node, session::kKindTraffic);
  }
}
