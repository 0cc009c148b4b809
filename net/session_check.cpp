// The data-file check over the session: the client's reply to the host's seeds and the
// host's comparison, whose differences every player is told about.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/path_parts.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/chat_text.h"
#include "net/data_file_checksums.h"
#include "net/net_comm_impl.h"
#include "net/server_scenes.h"
#include "net/session_subtypes.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "shell/game.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

// The vehicle entry whose physics file has this base name: the last, as the list is searched.
const VehicleEntry* VehicleByPhysicsName(const std::string& base) {
  const VehicleEntry* found = nullptr;
  for (int32_t i = 0; i < gVehicleList.Count(); ++i) {
    const VehicleEntry* v = gVehicleList.At(i);
    if (v && v->physicsFile.CStr() && AsciiEqualNoCase(FileNamePart(v->physicsFile.CStr(), kAnySeparator), base.c_str()))
      found = v;
  }
  return found;
}

const VehicleEntry* CarInPlace(int32_t place) {
  if (place < 0 || place >= DynMan::kSlotCount) return nullptr;
  const VehicleSlot& s = gDynMan.slots[place];
  if (s.dynamics.controlMode == -1) return nullptr;
  return gVehicleList.At(s.vehicleIndex);
}

}  // namespace

bool NetCommImpl::BuildCheckReply(datacheck::CheckReply& reply) {
  checksumList.SetSeeds(checkSeeds[0], checkSeeds[1]);
  const int32_t own = LocalSlotIndex();
  const VehicleEntry* car = own >= 0 && own < DynMan::kSlotCount ? gVehicleList.At(gDynMan.slots[own].vehicleIndex) : nullptr;
  if (!car) car = gVehicleList.GetCurrent();
  const double t = gVidMan.GetGameTime();
  const int32_t high = t >= 0.0 && t < 1.0e9 ? static_cast<int32_t>(t) & 0xFF : 0;
  return datacheck::BuildReply(checksumList, gGame.exeChecksum, car ? car->physicsFile.CStr() : nullptr,
                               static_cast<uint8_t>(high), reply);
}

bool NetCommImpl::SendCheckReply(bool with_name) {
  if (!transport || IsServer()) return false;
  if (!trackOpen || openingCountdown_s >= 0.0f) return false;
  SessionSettings host;
  if (ReadHostSettings(host)) {
    char current[32] = {};
    SceneTrackBase(gSceneList.currentSceneFile, current);
    if (plat::CompareNoCase(host.track, current) != 0) return false;
  }
  datacheck::CheckReply reply;
  BuildCheckReply(reply);
  if (!with_name) reply.name.clear();
  uint8_t payload[datacheck::kMaxReplyBytes];
  const int32_t n = reply.Encode(payload, sizeof payload);
  if (n <= 0) return false;
  return SendSessionMessage(session::kCheckReply, payload, n, -1, session::kKindReply);
}

bool NetCommImpl::TakeCheckTurn(int32_t node_id, int64_t now_us) {
  PeerState* p = peers.Get(node_id, now_us);
  if (!p || (p->checked && now_us - p->lastCheck_us < kCheckReplyPeriod_us)) return false;
  p->checked = true;
  p->lastCheck_us = now_us;
  return true;
}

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
    if (!AsciiEqualNoCase(named.c_str(), own))
      if (const VehicleEntry* other = VehicleByPhysicsName(named)) car = other;
  }
  std::string vehicle_item = "vehicle";
  if (car->physicsFile.CStr()) {
    vehicle_item = FileNamePart(car->physicsFile.CStr(), kAnySeparator);
    const DataFileChecksums::Entry* hdv = checksumList.FindEntry(car->physicsFile.CStr());
    const DataFileChecksums::Entry* first =
        hdv && !hdv->firstNamed.empty() ? checksumList.FindEntry(hdv->firstNamed.c_str()) : nullptr;
    checkFlags[1] = hdv && first && hdv->checksum + first->checksum == reply.vehicle;
  }
  uint32_t terrain = 0;
  checkFlags[2] = checksumList.Find("terrain.ini", terrain) && datacheck::CombineSurface(terrain) == reply.surface;

  std::string gdb_item = std::string(published.track) + ".gdb";
  const int32_t scene = gServerScenes.FindByFileBase(published.track);
  if (const SceneEntry* s = gSceneList.At(scene)) gdb_item = std::string(FileNamePart(s->pathStem)) + ".gdb";
  uint32_t gdb = 0;
  checkFlags[3] = checksumList.Find(gdb_item.c_str(), gdb) && gdb == reply.database;

  const std::string sender = chat::CleanName(NameOfNode(m.origin), sizeof(PlayerSlotInfo::name));
  const std::string items[4] = {"EXE", vehicle_item, "terrain.ini", gdb_item};
  PeerState* peer = peers.Get(m.origin, now);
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
    p.checkPending = false;
    const EventMessage m = p.pendingCheck;
    CompareCheckReply(m);
  }
}

bool NetComm::SendCheckReply(bool with_name) { return impl_->SendCheckReply(with_name); }
bool NetComm::CompareCheckReply(const EventMessage& m) { return impl_->CompareCheckReply(m); }
