// Places, verify answers, vehicle requests, boots, the race's grid order and the
// join calls: the host's and the client's handling of player slots.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <string>

#include "ai/pitman.h"
#include "common/ascii.h"
#include "common/byte_order.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/ban_list.h"
#include "net/chat_text.h"
#include "net/net_comm_impl.h"
#include "net/session_subtypes.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "shell/plrfile.h"

// Both maps are indexed by place and hold node ids; the network mode decides which one is
// searched. Negative ids are turned away first because an empty place holds a negative id and
// would match. Callers still have to range-check the result before using it as an index.
int32_t NetCommImpl::PlaceOfNode(int32_t node_id) const {
  if (node_id < 0) return event::kNoSlot;
  if (networkMode == 1 || networkMode == 2) {
    for (int32_t p = 0; p < kMaxPlaces; ++p)
      if (nodeToPlace[p] == node_id) return p;
    return event::kNoSlot;
  }
  for (int32_t p = 0; p < kMaxPlaces; ++p)
    if (placeToNode[p] == node_id) return p;
  return event::kNoSlot;
}

// Searches placeToNode in every network mode, unlike PlaceOfNode, and gives -1 without a transport
// or a place.
int32_t NetCommImpl::LocalSlotIndex() const {
  if (!transport) return -1;
  const int32_t own = transport->GetOwnNodeId();
  for (int32_t p = 0; p < kMaxPlaces; ++p)
    if (placeToNode[p] == own) return p;
  return -1;
}

// The index returned is a position in the record list, not a place. On failure both outputs keep
// their old contents.
bool NetCommImpl::FindSlotInfoByNode(int32_t node_id, PlayerSlotInfo& record, int32_t& index) const {
  for (int32_t i = 0; i < recordCount; ++i) {
    if (recordNodeIds[i] != node_id) continue;
    record = records[i];
    index = i;
    return true;
  }
  return false;
}

// Goes from place to node to record, so a place whose node has no record also fails; node_id is
// written only on success.
bool NetCommImpl::FindSlotInfo(int32_t place, PlayerSlotInfo& record, int32_t& node_id) const {
  if (place < 0 || place >= kMaxPlaces || placeToNode[place] < 0) return false;
  int32_t index = 0;
  if (!FindSlotInfoByNode(placeToNode[place], record, index)) return false;
  node_id = placeToNode[place];
  return true;
}

// The pointer leads into the record itself, so it is good only until the record list changes. The
// name is raw, without the cleaning that UpdateSlots applies.
const char* NetCommImpl::NameOfNode(int32_t node_id) const {
  for (int32_t i = 0; i < recordCount; ++i)
    if (recordNodeIds[i] == node_id) return records[i].name;
  NC_TRACE(1, "*** Could not find name for nodeid %d", node_id);
  return "";
}

int32_t NetCommImpl::CountActiveSlots() const {
  int32_t n = 0;
  for (int32_t i = 0; i < recordCount; ++i)
    if (records[i].flags & PlayerSlotInfo::kReady) ++n;
  return n;
}

void NetCommImpl::SetSelfLoading() {
  if (GetNetworkMode() == 1) return;  // a dedicated host has no car to load
  PlayerSlotInfo r;
  // Reads, changes and writes back the whole record so the other flags survive; if there is none
  // to read, nothing is written.
  if (!ReadLocalSlotInfo(r)) return;
  r.flags |= PlayerSlotInfo::kLoading;
  WriteLocalSlotInfo(r);
}

void NetCommImpl::ForgetNode(int32_t node_id) {
  if (transport) transport->RemoveNode(node_id);
  DropPeer(node_id);
}

void NetCommImpl::DropPeer(int32_t node_id) {
  // The summary needs the peer's state, so it is written before the drop.
  if (const PeerState* p = peers.Find(node_id)) senderDrops.WriteSummary(*p);
  peers.Drop(node_id);
}

std::string NetCommImpl::NodeAddressText(int32_t node_id) const {
  char text[32] = {};
  if (!transport || !transport->GetNodeAddress(node_id, text, static_cast<int32_t>(sizeof text))) return {};
  return text;
}

void NetCommImpl::DropUnreadyNodes() {
  if (!transport) return;
  const int32_t own = transport->GetOwnNodeId();
  // The own node is spared even when it is not ready. Nodes without a record are not reached by
  // this loop.
  for (int32_t i = 0; i < recordCount; ++i)
    if (recordNodeIds[i] != own && !(records[i].flags & PlayerSlotInfo::kReady)) BootNode(recordNodeIds[i], false);
}

// Turns the current starting orders into a gapless grid and records the node order for the next
// session. Orders 3, 1 and 7 become 2, 1 and 3. Records without a place get no grid number but are
// still listed in nextSession.
void NetCommImpl::ApplyGridOrder() {
  struct Entry {
    int32_t place;
    int32_t node;
    int32_t grid;
  };
  Entry entries[kMaxRecords];
  int32_t n = 0;
  for (int32_t i = 0; i < recordCount && n < kMaxRecords; ++i) {
    const PlayerSlotInfo& r = records[i];
    int32_t place = -1;
    if (r.kind == 2 && (r.flags & PlayerSlotInfo::kReady)) {
      const int32_t mapped = PlaceOfNode(recordNodeIds[i]);
      if (mapped < kMaxPlaces) place = mapped;
    }
    entries[n++] = Entry{place, recordNodeIds[i], place >= 0 ? gDynMan.slots[place].scoring.startingOrder : -1};
  }
  // Cars with a starting order come first, lowest first; the rest follow by place. The sort is
  // stable, so ties keep their record order.
  std::stable_sort(entries, entries + n, [](const Entry& a, const Entry& b) {
    const bool ha = a.grid >= 0, hb = b.grid >= 0;
    if (ha != hb) return ha;
    if (ha) return a.grid < b.grid;
    return a.place < b.place;
  });
  // Overwrites the orders in all slots, which is why the old ones were saved in entries
  // beforehand.
  for (int32_t i = 0; i < DynMan::kSlotCount; ++i) gDynMan.slots[i].scoring.startingOrder = i + 1;
  int32_t position = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (entries[i].place >= 0) gDynMan.slots[entries[i].place].scoring.startingOrder = ++position;
    nextSession.nodeIds[i] = entries[i].node;
  }
  nextSession.count = static_cast<uint8_t>(n);
}

// Uses the node list the other way round: the node at index k gets starting order k + 1 in
// whichever slot placeToNode gives it. Nodes without a place here are passed over, and their
// number stays unused.
void NetCommImpl::AssignGridPlaces() {
  const int32_t own = transport ? transport->GetOwnNodeId() : -1;
  const int32_t count = nextSession.count < kMaxPlaces ? nextSession.count : kMaxPlaces;
  bool found_self = false;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t id = nextSession.nodeIds[k];
    for (int32_t p = 0; p < kMaxPlaces; ++p) {
      NC_TRACE(2, "       comparing NODEIDs (nodemap[%d]=%d,pos[%d]=%d)", p, placeToNode[p], k, id);
      if (placeToNode[p] != id) continue;
      gDynMan.slots[p].scoring.startingOrder = k + 1;
      NC_TRACE(1, "--Set slot %d to place %d %s", p, k + 1, id == own ? "(local)" : "");
      if (id == own) found_self = true;
      break;
    }
  }
  if (found_self) return;
  const int32_t last = gDynMan.loadedCarCount;
  const int32_t mine = LocalSlotIndex();
  if (mine >= 0) gDynMan.slots[mine].scoring.position = last;
  NC_TRACE(1, "!!!!!  Could not find self in server's qualification view, setting self in last position (%d)", last);
}

// OnMemberNodeData reads this copy under the same lock instead of nodeToPlace, so a change to the
// map reaches it only after this call.
void NetCommImpl::PublishPlaceMap() {
  plat::MutexGuard guard(placeMapLock);
  std::memcpy(placeMapCopy, nodeToPlace, sizeof placeMapCopy);
}

void NetCommImpl::OnMemberNodeData(int32_t node_id, uint8_t* data, int32_t length) {
  if (!data || length != static_cast<int32_t>(PlayerSlotInfo::kBytes)) return;
  // Stays -1 for a node without a place and then travels as the byte 0xFF.
  int32_t place = -1;
  {
    plat::MutexGuard guard(placeMapLock);
    for (int32_t p = 0; p < kMaxPlaces; ++p)
      if (placeMapCopy[p] == node_id) place = p;
  }
  // The host alone says which place a member holds, and it is never the server node.
  data[100] = static_cast<uint8_t>(static_cast<int8_t>(place));
  // The fixed indexes 100 and 112 address the serialized PlayerSlotInfo, so they must move along
  // with its layout.
  data[112] = static_cast<uint8_t>(data[112] & ~PlayerSlotInfo::kServerNode);
}

// Brings the car slots into line with the player records. The first pass loads or updates a car
// for each usable record and marks its place; the second unloads cars in unmarked places. Any
// early continue in the first pass therefore also decides that a car standing in that place goes.
void NetCommImpl::UpdateSlots() {
  if (sessionChangeInProgress) return;
  const bool host = IsServer();
  const int32_t own_node = transport ? transport->GetOwnNodeId() : -1;
  const int32_t own_place = host ? PlaceOfNode(own_node) : LocalSlotIndex();
  const double now = gVidMan.GetGameTime();
  bool in_use[kMaxPlaces] = {};
  bool loaded_own = false, loaded_remote = false;
  for (int32_t i = 0; i < recordCount; ++i) {
    const PlayerSlotInfo& r = records[i];
    if (!(r.flags & PlayerSlotInfo::kReady) || !r.vehicle[0]) continue;
    // A host takes the place from its own map alone; a ready record without a place loads nothing.
    const int32_t p = host ? PlaceOfNode(recordNodeIds[i]) : r.place;
    if (p < 0 || p >= kMaxPlaces) continue;
    // One byte longer than the field and zeroed, so the text ends even when the record fills all
    // its characters.
    char vehicle[sizeof r.vehicle + 1] = {};
    std::memcpy(vehicle, r.vehicle, sizeof r.vehicle);
    VehicleSlot& s = gDynMan.slots[p];
    bool announce = false;
    // Loads when the file differs, no path is set or the slot is empty; control mode -1 marks an
    // empty slot. An unchanged car skips all this and only has its name refreshed.
    if (!AsciiEqualNoCase(s.GetVehicleFileName(), vehicle) || !s.vehiclePath[0] || s.dynamics.controlMode == -1) {
      const bool had_no_car = !s.vehiclePath[0] || s.dynamics.controlMode == -1;
      if (!s.SelectVehicleFile(vehicle)) continue;  // no vehicle list to load from
      // The record names the joining car's scheme; an unknown name keeps the one it has.
      char paint[sizeof r.paint + 1] = {};
      std::memcpy(paint, r.paint, sizeof r.paint);
      if (paint[0]) s.dynamics.graphics.SelectPaintScheme(paint);
      // An empty place takes whatever file the selection left; an occupied one is set up again
      // only when that is the file asked for.
      if (had_no_car || AsciiEqualNoCase(s.GetVehicleFileName(), vehicle)) {
        interpolators[p].Reset();
        peerTiming.ResetPlace(p);
        if (p == own_place) {
          // A car already in use with a finish status keeps its control mode; otherwise the own
          // car gets mode 0, and other nodes' cars get 2.
          if (!(s.dynamics.controlMode != -1 && s.scoring.finishStatus != 0)) s.dynamics.SetControlMode(0, false);
          gDynMan.SetPlayerVehicle(p);
        } else {
          s.dynamics.SetControlMode(2, false);
        }
        // A provisional position taken from the place number, so place 0 starts as 1.
        s.scoring.position = p + 1;
        s.scoring.startingOrder = s.scoring.position;
        NC_TRACE(1, "*** LOADING Slot (index %d, \"%s\") @ et=%8.4f", p, vehicle, now);
        ++gDynMan.loadedCarCount;
        gDynMan.activeCount = gDynMan.BuildActiveList();
        // The full set-up: a car never prepared would have no bounds or triangle data
        // for the other cars' probes to meet.
        s.Init(1);
        s.Restart(true);
        if (s.dynamics.controlMode == 2) {
          scheduler.SetPeerRate(p, r.connectionClass);
          announce = true;
          loaded_remote = true;
        } else {
          NC_TRACE(1, "*** Slot is tagged as player slot");
          gDynMan.SetCurrentVehicle(p);  // view modes, camera and cockpit art follow once their issues land
          loaded_own = true;
        }
        // The garage chooses the car's setup here (vehicle data's ChooseSetupForSlot).
        gVidMan.detailApplied = false;
      }
    }
    // A peer's name is shown and logged only without its control characters.
    const std::string name = chat::CleanName(r.name, sizeof r.name);
    if (name != s.name) s.SetDriverName(name.c_str());
    // Waits until the driver name is set, because the message reads it from the slot.
    if (announce) {
      std::string line(s.name);
      line += ' ';
      line += gTextDictionary.Translate("has entered the game.");
      gMessageDisplay.PostMessageLine(line.c_str(), 3, MessageDisplay::kColourByLevel, false);
    }
    in_use[p] = true;
  }
  int32_t unloaded = 0;
  for (int32_t p = 0; p < kMaxPlaces; ++p) {
    VehicleSlot& s = gDynMan.slots[p];
    // The own car is no exception: once its record is not ready or names no vehicle, it is
    // unloaded here too.
    if (in_use[p] || s.dynamics.controlMode == -1) continue;
    std::string line(s.name);
    line += ' ';
    line += gTextDictionary.Translate("left the game.");
    gMessageDisplay.PostMessageLine(line.c_str(), 3, MessageDisplay::kColourByLevel, false);
    NC_TRACE(1, "*** UNLOADING Slot (index %d) @ et=%8.4f", p, now);
    if (host) {
      // Removes a single request for this car's file, as several requests may name the same one.
      // The last entry fills the gap, so the order of requests is not kept.
      for (int32_t q = 0; q < vehicleRequestCount; ++q) {
        if (!AsciiEqualNoCase(vehicleRequests[q].name, s.GetVehicleFileName())) continue;
        vehicleRequests[q] = vehicleRequests[--vehicleRequestCount];
        break;
      }
    }
    // Noted before the release; the view then moves to the player's car, or else to the first
    // place that still has one. The slot already has mode -1 by then, so the search cannot pick it
    // again. If the new choice is unloaded later in this loop, the view moves once more.
    const bool viewed = gDynMan.currentSlot == &s;
    s.Release();
    s.dynamics.SetControlMode(-1, false);
    if (viewed) {
      if (gDynMan.playerSlot && gDynMan.playerSlot->dynamics.controlMode != -1) {
        gDynMan.SetCurrentVehicle(gDynMan.playerSlot->slotId);
      } else {
        for (int32_t k = 0; k < kMaxPlaces; ++k) {
          if (gDynMan.slots[k].dynamics.controlMode == -1) continue;
          gDynMan.SetCurrentVehicle(k);
          break;
        }
      }
    }
    NC_TRACE(1, "*** Unsetting Slot (index %d)", p);
    ++unloaded;
  }
  if (unloaded) {
    RefreshPlayerList(true);
    gDynMan.loadedCarCount -= unloaded;
    gDynMan.activeCount = gDynMan.BuildActiveList();
  }
  // The boxes follow the running positions of the cars now in the field.
  if (loaded_own || loaded_remote || unloaded) gPitMan.LoadPitBoxTextures(0);
  if (GetNetworkMode() != 1) {
    // Each counter rises at most once per pass, however many cars came or left.
    if (loaded_own) ++oneShots[0];
    if (loaded_remote) ++oneShots[1];
    if (unloaded) ++oneShots[2];
  }
  // The marked places have the last word on the count. A new vehicle in an occupied place raises
  // loadedCarCount without an unload, so three cars can read as four until this recount.
  int32_t count = 0;
  for (bool used : in_use) count += used;
  if (count != gDynMan.loadedCarCount) {
    gDynMan.loadedCarCount = count;
    gDynMan.activeCount = gDynMan.BuildActiveList();
  }
}
