#include "ai/lineup.h"

#include <algorithm>
#include <cfloat>

#include "race/dynman.h"

namespace {
constexpr float kNoneTime = FLT_MAX;
}  // namespace

void LineUp::Add(int32_t slot, float) {
  ++calls;
  if (slot < 0 || slot >= DynMan::kMaxActive) return;
  for (int32_t i = 0; i < outsideCount; ++i)
    if (outside[i] == slot) return;
  for (int32_t i = 0; i < insideCount; ++i)
    if (inside[i] == slot) return;
  if (outsideCount < 48) outside[outsideCount++] = slot;
}

void LineUp::Remove(int32_t slot) {
  ++calls;
  auto drop = [slot](int32_t* list, int32_t& n) {
    for (int32_t i = 0; i < n; ++i)
      if (list[i] == slot) {
        std::copy(list + i + 1, list + n, list + i);
        --n;
        return true;
      }
    return false;
  };
  if (!drop(outside, outsideCount)) drop(inside, insideCount);
}

void LineUp::MoveToEnd(int32_t slot) {
  Remove(slot);
  Add(slot, kNoneTime);
}

int32_t LineUp::CarAt(int32_t n) const {
  if (n >= 0 && n < outsideCount) return outside[n];
  if (n >= 0 && n < insideCount) return inside[n];
  return -2;
}

void LineUp::FromGrid() {
  Clear();
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t place = 1; place <= DynMan::kMaxActive; ++place)
    for (int32_t i = 0; i < n; ++i) {
      const VehicleSlot* s = gDynMan.activeList[i];
      if (!s || s->scoring.startingOrder != place) continue;
      if (place % 2 == 1 && insideCount < 48) inside[insideCount++] = s->slotId;
      if (place % 2 == 0 && outsideCount < 48) outside[outsideCount++] = s->slotId;
      break;
    }
}

