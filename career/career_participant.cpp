#include "career/career_participant.h"

#include "common/ascii.h"
#include "race/dynman.h"

bool CareerParticipant::AddSeasonStats(int32_t year, int32_t races) {
  auto s = std::make_unique<CareerSeasonStats>();
  const bool ok = s->Init(year, races);
  stats.insert(stats.begin(), std::move(s));
  return ok;
}

int32_t CareerParticipant::FindVehicleSlot(int32_t preferred) const {
  if (VehicleFile.empty()) return -1;
  const auto matches = [&](int32_t slot) {
    const VehicleSlot& s = gDynMan.slots[slot];
    return s.dynamics.controlMode != -1 && AsciiEqualNoCase(s.vehiclePath, VehicleFile.c_str());
  };
  // Repeated drivers share a path: participant b sits in slot b.
  if (preferred >= 0 && preferred < DynMan::kSlotCount && matches(preferred)) return preferred;
  for (int32_t slot = 0; slot < DynMan::kSlotCount; ++slot)
    if (matches(slot)) return slot;
  return -1;
}
