// The host's copy of every node's PlayerSlotInfo and the node-to-place map.
#include <algorithm>
#include <cstdio>

#include "common/path_parts.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"

// Rebuilds the records, listedNodes and placeToNode from the transport's report, then on a server
// drops what belongs to nodes no longer listed. The clearing has to come before ReportNodes,
// because OnNodeEntry only appends to listedNodes and only raises recordCount.
void NetCommImpl::RefreshPlayerList(bool clear_unused) {
  recordCount = 0;
  for (int32_t i = 0; i < kMaxPlaces; ++i) placeToNode[i] = -1;
  listedNodes.clear();
  if (transport) transport->ReportNodes();
  if (clear_unused) {
    // Starts at the new recordCount, so records just filled by OnNodeEntry survive and only the
    // tail behind them is emptied.
    for (int32_t i = recordCount; i < kMaxRecords; ++i) {
      records[i].Clear();
      recordNodeIds[i] = -1;
    }
  }
  if (!IsServer()) return;
  // A node's record lives from its first listing (its admission) to its last.
  const int64_t now = plat::NowMicros();
  // Get runs for every listed node before the drop loop, so a newly listed node has its peer entry
  // from this pass on.
  for (const int32_t node : listedNodes) peers.Get(node, now);
  for (size_t i = 0; i < peers.All().size();) {
    const int32_t node = peers.All()[i].node;
    // The index stays put after a drop: the loop relies on DropPeer taking the entry out of peers,
    // which moves another one to position i or ends the loop.
    if (std::find(listedNodes.begin(), listedNodes.end(), node) == listedNodes.end()) DropPeer(node);
    else ++i;
  }
  for (int32_t place = 0; place < kMaxPlaces; ++place) {
    // Like placeToNode, nodeToPlace is indexed by place and holds a node id, -1 for a free place.
    // It carries the host's own assignments, so it is not rebuilt from the report but only freed
    // here.
    const int32_t node = nodeToPlace[place];
    if (node < 0) continue;
    bool listed = false;
    for (int32_t i = 0; i < recordCount && !listed; ++i) listed = recordNodeIds[i] == node;
    if (!listed) {
      NC_TRACE(1, "** Marking slot %d as unused, couldn't find nodeid %d in player list (et %8.3f)", place, node,
               gVidMan.GetGameTime());
      nodeToPlace[place] = -1;
    }
  }
}

// Stores one reported node. The id goes into listedNodes before the lock is tried, so a lock
// timeout costs the node its data but does not make RefreshPlayerList drop its peer.
void NetCommImpl::OnNodeEntry(int32_t index, int32_t node_id, int32_t, const uint8_t* data, int32_t length) {
  if (listedNodes.size() < PeerTable::kMaxPeers) listedNodes.push_back(node_id);
  plat::MutexGuard guard(slotLock, kSlotLockWait_ms);
  if (!guard.Held()) {
    ++droppedNodeRecords;  // this listing goes without the node's data
    return;
  }
  // The table holds 48 nodes; the transport's own limit may be higher.
  if (index < 0 || index >= kMaxRecords) {
    ++droppedNodeRecords;
    return;
  }
  recordNodeIds[index] = node_id;
  // The highest index seen plus one, not the number of reports: indexes 0 and 2 give 3.
  if (index + 1 > recordCount) recordCount = index + 1;
  PlayerSlotInfo& r = records[index];
  if (length <= 0 || !data) {
    // A node without data keeps its id with an empty record, so it still counts as listed and an
    // assigned place is not freed.
    r.Clear();
    return;
  }
  if (!r.Deserialize(data, static_cast<size_t>(length))) {
    // Every copy of the program writes whole records: anything else is dropped.
    ++droppedNodeRecords;
    // Deserialize leaves the record as it was on failure, so without this the data of an earlier
    // node would stand under the new id.
    r.Clear();
    return;
  }
  // Only a ready node with a place in range is mapped. If two ready records name the same place,
  // the one reported later wins.
  if ((r.flags & PlayerSlotInfo::kReady) && r.place >= 0 && r.place < kMaxPlaces) placeToNode[r.place] = node_id;
}

// Empties the records and placeToNode and resets the interpolators. recordCount and the host's
// nodeToPlace are left alone.
void NetCommImpl::ClearSlotTables() {
  for (int32_t i = 0; i < kMaxPlaces; ++i) placeToNode[i] = -1;
  for (int32_t i = 0; i < kMaxRecords; ++i) {
    records[i].Clear();
    recordNodeIds[i] = -1;
  }
  for (VehicleStateInterpolator& v : interpolators) v.Reset();
}

// On false both outputs are untouched. True may still deliver a cleared record, for a node that
// was listed without usable data.
bool NetCommImpl::GetSlotInfo(int32_t index, PlayerSlotInfo& record, int32_t& node_id) const {
  if (index < 0 || index >= recordCount) return false;
  record = records[index];
  node_id = recordNodeIds[index];
  return true;
}

void NetCommImpl::WriteLocalSlotInfo(const PlayerSlotInfo& record) {
  if (!transport) return;
  uint8_t bytes[PlayerSlotInfo::kBytes];
  record.Serialize(bytes);
  transport->SetOwnNodeData(bytes, static_cast<int32_t>(sizeof bytes));
}

// Starts from a cleared record, so place is -1 and no flag is set. Names longer than 31 characters
// are cut to fit, and paint stays empty when the vehicle is not in the list.
PlayerSlotInfo NetCommImpl::OwnPlayerRecord() {
  PlayerSlotInfo r;
  r.kind = 2;
  gPlayerFile.GetPlayerName(r.name, sizeof r.name);
  const char* vehicle = gPlayerFile.vehicleFile.Get();
  std::snprintf(r.vehicle, sizeof r.vehicle, "%s", FileNamePart(vehicle, kAnySeparator));
  if (const VehicleEntry* e = gVehicleList.Find(vehicle)) {
    char paint[260];
    if (!e->GetPaintScheme(gPlayerFile.paintSchemeIndex.value, paint, sizeof paint))
      std::snprintf(paint, sizeof paint, "%s", e->defaultPaintScheme);
    std::snprintf(r.paint, sizeof r.paint, "%s", FileNamePart(paint, kAnySeparator));
  }
  return r;
}

// GetOwnNodeData reports success as 0. Stored data of any length but kBytes also gives false, with
// the record unchanged.
bool NetCommImpl::ReadLocalSlotInfo(PlayerSlotInfo& record) {
  if (!transport) return false;
  uint8_t bytes[PlayerSlotInfo::kBytes];
  int32_t length = 0;
  if (transport->GetOwnNodeData(bytes, static_cast<int32_t>(sizeof bytes), length) != 0) return false;
  return record.Deserialize(bytes, static_cast<size_t>(length));
}

void NetCommImpl::SetSelfAsReady(int32_t place) {
  PlayerSlotInfo r;
  if (!ReadLocalSlotInfo(r)) r.Clear();
  // Ready is set and loading removed in one step: flags 0x04 become (0x04 | 0x02) & ~0x04 = 0x02,
  // and the server bit is kept.
  r.flags = static_cast<uint8_t>((r.flags | PlayerSlotInfo::kReady) & ~PlayerSlotInfo::kLoading);
  NC_TRACE(1, "NetComm::SetSelfAsReady(): Setting self as ready");
  r.connectionClass = static_cast<uint8_t>(gPlayerFile.netConnectionType.value);
  if (IsServer()) {
    // A server ignores the `place` argument. It keeps a place it already has, else takes the
    // lowest free one; with none free its place stays -1.
    if (r.place < 0) {
      const int32_t own = transport ? transport->GetOwnNodeId() : -1;
      for (int32_t i = 0; i < kMaxPlaces; ++i) {
        if (nodeToPlace[i] == -1) {
          nodeToPlace[i] = own;
          r.place = static_cast<int8_t>(i);
          NC_TRACE(1, "NetComm::SetSelfAsReady(): Setting self as slot %d", i);
          break;
        }
      }
    }
    r.flags |= PlayerSlotInfo::kServerNode;
    NC_TRACE(1, "NetComm::SetSelfAsReady(): Setting self as server node");
  } else if (place >= 0 && place < kMaxPlaces) {
    r.place = static_cast<int8_t>(place);
    NC_TRACE(1, "NetComm::SetSelfAsReady(): Setting self as slot %d", place);
  } else {
    NC_TRACE(1, "NetComm::SetSelfAsReady(): UNKNOWN NODE ID passed back from server.  No need to set slot");
  }
  WriteLocalSlotInfo(r);
}
