// A client's clock over whatever the host's clock answer holds: no value may make the
// game clock or the correction slewed into it anything but a finite time within
// reach. Input: the answer's value (8 bytes, a double), the client's game time
// before it (8 bytes), then the answer's data bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/net/fake_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  static plat::ManualClock clock{1'000'000};
  plat::SetClock(&clock);
  double value = 0.0, local = 0.0;
  std::memcpy(&value, data, 8);
  std::memcpy(&local, data + 8, 8);
  if (!std::isfinite(local) || std::fabs(local) > 1e9) local = 0.0;
  gGame.ResetForTest();
  gDynMan.ResetForTest();
  gMessageDisplay.ResetForTest();
  gPlayerFile.ResetForTest();
  gNetComm.ResetForTest();
  SetTransportFactory(MakeFakeTransport);
  gNetComm.Enter();
  FakeTransport* fake = LastFakeTransport();
  NetCommImpl& nc = gNetComm.Impl();
  nc.networkMode = 3;
  fake->state = TransportLink::kJoined;
  fake->ownId = 7;
  gVidMan.SetGameTime(local, false);
  fake->ScriptClockReply(value, std::vector<uint8_t>(data + 16, data + size));
  gVidMan.frameTime = 0.01;
  gNetComm.SendUpdates();
  const double pending = nc.pendingCorrection_s;
  if (!std::isfinite(pending) || std::fabs(pending) > 0.5) std::abort();
  double t = gVidMan.GetGameTime();
  for (int i = 0; i < 4; ++i) t += gNetComm.SlewClock(0.01);
  if (!std::isfinite(t)) std::abort();
  if (gGame.sessionType < 0 || gGame.sessionType > 8) std::abort();
  gNetComm.ResetForTest();
  SetTransportFactory(nullptr);
  plat::SetClock(nullptr);
  return 0;
}
