// The data-file check over the session: the client's reply to the host's seeds (the
// host's comparison is in session_host.cpp).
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

bool NetCommImpl::BuildCheckReply(datacheck::CheckReply& reply) {
  // The seeds must be in the list before BuildReply uses it below.
  checksumList.SetSeeds(checkSeeds[0], checkSeeds[1]);
  const int32_t own = LocalSlotIndex();
  // Prefers the car of the player's own slot; without a valid slot or vehicle entry the currently
  // selected car stands in.
  const VehicleEntry* car = own >= 0 && own < DynMan::kSlotCount ? gVehicleList.At(gDynMan.slots[own].vehicleIndex) : nullptr;
  if (!car) car = gVehicleList.GetCurrent();
  const double t = gVidMan.GetGameTime();
  // Keeps the low byte of the whole seconds, so 300.7 s gives 300 & 0xFF = 44. NaN, negative and
  // huge times fail the test and give 0, which keeps the cast in range.
  const int32_t high = t >= 0.0 && t < 1.0e9 ? static_cast<int32_t>(t) & 0xFF : 0;
  return datacheck::BuildReply(checksumList, gGame.exeChecksum, car ? car->physicsFile.CStr() : nullptr,
                               static_cast<uint8_t>(high), reply);
}

bool NetCommImpl::SendCheckReply(bool with_name) {
  if (!transport || IsServer()) return false;
  // Replies only once StepClientCountdowns has opened the track and set the countdown back to -1.
  if (!trackOpen || openingCountdown_s >= 0.0f) return false;
  SessionSettings host;
  // A reply for a different track than the host's is withheld; when the host's settings cannot be
  // read, this comparison is skipped and the reply still goes out.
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

bool NetComm::SendCheckReply(bool with_name) { return impl_->SendCheckReply(with_name); }
bool NetComm::CompareCheckReply(const EventMessage& m) { return impl_->CompareCheckReply(m); }
