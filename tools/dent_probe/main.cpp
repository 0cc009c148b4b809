// dent_probe: the dent events a contact posts, on text lines, for outside checks.
//   dent <damage multiplier %> <J> <AeroDiv> <VertMult> <AeroMin> <P x3> <J_l x3> <step time> <race clock>
//     ->  <hex of the header, time word and 10 payload bytes>, or "none" when nothing is posted
// Words may be "nan", "inf" or "-inf". The car is computer-driven, with no part in reach.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/vidman.h"
#include "race/collision_body.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/vehicle_dynamics.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tools/probe_text.h"

namespace {
constexpr int kFields = 13;
constexpr int kSlot = 5;


bool Dent(char* rest) {
  double f[kFields];
  if (!probe_text::ReadNumbers(rest, f, kFields)) return false;
  auto fl = [&](int i) { return static_cast<float>(f[i]); };
  gPlayerFile.noPlayer = 1;
  gPlayerFile.damageMultiplier.value = static_cast<int32_t>(f[0]);
  gGame.racePhase = 0;
  VehicleDynamics& car = gDynMan.slots[kSlot].dynamics;
  car.slotId = kSlot;
  car.controlMode = 1;
  car.damageParts = PhysicalParts{};
  car.damageParts.radiusMax = 0.0f;  // no part within reach
  car.damageParts.engine = 3.4e38f;
  car.damageParts.aeroDiv = fl(2);
  car.damageParts.vertMult = fl(3);
  car.damageParts.aeroMin = fl(4);
  car.lastStepTime = fl(11);
  gVidMan.raceClock = f[12];
  const FieldVec P{fl(5), fl(6), fl(7)};
  const FieldVec Jl{fl(8), fl(9), fl(10)};
  ContactRecord c;
  c.impulse = fl(1);
  gOutgoingQueue.Discard();
  car.ApplyContactDamage(P, Jl, c);
  EventMessage m;
  if (!gOutgoingQueue.Peek(&m)) {
    std::printf("none\n");
    return true;
  }
  gOutgoingQueue.Discard();
  std::printf("%s\n", probe_text::MessageHex(m, 10).c_str());
  return true;
}
}  // namespace

int main() {
  char line[1024];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strncmp(line, "dent ", 5) == 0 && Dent(line + 5)) continue;
    std::printf("error\n");
  }
  return 0;
}
