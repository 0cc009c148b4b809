// Hosting a session, advancing it, and the published session settings.
#include <cstring>

#include "common/owned_string.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/plrfile.h"
#include "net/server_scenes.h"
#include "race/event_dispatch.h"

namespace {
// The identity record a host hands the transport: the transport answers host
// searches only from machines whose record starts with the same 16 bytes.
void MakeIdentity(uint8_t (&identity)[48]) {
  // The text is 14 characters long, so bytes 14 and 15 of the compared 16 come from this zero
  // fill. Without it they would be stack leftovers and differ from run to run.
  std::memset(identity, 0, sizeof identity);
  static const char kIdentity[] = "Stellwyn 1.002";
  std::memcpy(identity, kIdentity, sizeof kIdentity - 1);
}
}  // namespace

// Starts from the transport's current description, so the name and flag set by HostSession
// survive; the settings block, its length and the node limit are replaced.
void NetCommImpl::PublishSessionSettings(const SessionSettings& record) {
  if (!transport) return;
  HostDescription d;
  transport->GetLocalNodeInfo(d);
  uint8_t bytes[SessionSettings::kBytes];
  record.Serialize(bytes);
  std::memcpy(d.data, bytes, sizeof bytes);
  d.dataLength = static_cast<uint8_t>(sizeof bytes);
  d.maxNodes = record.maxPlayers;
  transport->SetLocalNodeInfo(d);
}

bool NetCommImpl::ReadHostSettings(SessionSettings& record) {
  if (!transport) return false;
  HostDescription d;
  transport->GetLocalNodeInfo(d);
  return record.Deserialize(d.data, d.dataLength);
}

void NetCommImpl::SetSessionPassword(const char* text) {
  // The text is kept in any mode, but only a server with a transport passes it on. HostSession
  // later overwrites it with its own argument.
  CopyBounded(sessionPassword, text ? text : "", sizeof sessionPassword - 1);
  if (IsServer() && transport) transport->SetPassword(sessionPassword);
}

void NetCommImpl::SetJoinable(bool joinable) {
  joinsOpen = joinable;
  if (transport) transport->SetJoinable(joinable);
}

bool NetCommImpl::HostSession(const SessionSettings& record_in, const char* password) {
  if (!transport) return false;
  // Works on a copy because the player limit is replaced below.
  SessionSettings record = record_in;
  HostDescription d;
  CopyBounded(d.name, record.hostName, sizeof d.name - 1);
  d.flag1 = 1;
  int32_t limit = commandLinePlayerLimit >= 1 ? commandLinePlayerLimit : gPlayerFile.maxMpPlayers.value;
  // The limit travels in one byte: 300 becomes 255 here, where the bare cast would turn it into
  // 44.
  if (limit > 255) limit = 255;
  d.maxNodes = static_cast<uint8_t>(limit);
  record.maxPlayers = d.maxNodes;
  uint8_t bytes[SessionSettings::kBytes];
  record.Serialize(bytes);
  std::memcpy(d.data, bytes, sizeof bytes);
  d.dataLength = static_cast<uint8_t>(sizeof bytes);
  published = record;
  CopyBounded(sessionPassword, password ? password : "", sizeof sessionPassword - 1);

  uint8_t identity[48];
  MakeIdentity(identity);
  // Nonzero means failure. Returning here leaves networkMode, the place map and the vehicle
  // requests as they were.
  if (transport->Host(identity, d, sessionPassword) != 0) {
    NC_TRACE(1, "NetComm::HostSession(): the transport could not start hosting");
    return false;
  }
  joinsOpen = false;  // the transport keeps joins closed until the next Restart
  // Mode 1 is a dedicated host, mode 2 a host that also drives.
  networkMode = record.HasFlag(SessionSettings::kDedicated) ? 1 : 2;
  for (int32_t i = 0; i < kMaxPlaces; ++i) nodeToPlace[i] = -1;
  PublishPlaceMap();
  vehicleRequestCount = 0;
  peers.Clear();
  listedNodes.clear();
  if (networkMode == 2) {
    // A host that drives queues its own vehicle request.
    VehicleRequest& own = vehicleRequests[vehicleRequestCount++];
    CopyBounded(own.name, FileNamePart(gPlayerFile.vehicleFile.Get(), kAnySeparator), sizeof own.name - 1);
    own.node = transport->GetOwnNodeId();
  }
  checksumList.Rebuild();
  return true;
}

bool NetCommImpl::StartNextSession() {
  // A refused state change returns before any node is dropped or told about a new session.
  if (gOptions.SetGameStateForSession() != 0) return false;
  if (gGame.sessionType == kSessionRace) DropUnreadyNodes();
  SetSelfLoading();  // a dedicated host has no car and stays as it is
  SendNextSession(-1);
  // Stays set until SendUpdates has sent the frame's traffic.
  sessionChangeInProgress = true;
  return true;
}

bool NetCommImpl::StartNextEvent() {
  SessionSettings record;
  if (!ReadHostSettings(record)) return false;
  AnnounceTrackOpen(false);
  const int32_t before = gServerScenes.CurrentIndex();
  // The championship update runs with the finished event's scene as the current one, and the
  // earlier index is put back afterwards. The lookup needs the track name still published for that
  // event, so it comes before PackFromSettings refills the record.
  const int32_t finished = gServerScenes.FindByFileBase(record.track);
  if (finished >= 0) gServerScenes.MakeCurrent(finished);
  UpdateChampionshipAfterSession();
  gServerScenes.MakeCurrent(before);
  record.PackFromSettings();
  PublishSessionSettings(record);
  published = record;
  SendNextTrack();
  gOptions.SkipNextFrontEnd();
  return true;
}

void NetCommImpl::LeaveSession() {
  if (transport) transport->Leave();
  // Mode 0 makes the frame hooks return early; the transport object itself stays for the next
  // session.
  networkMode = 0;
}
