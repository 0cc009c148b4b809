#include "ai/traffic_ring.h"

#include "race/dynman.h"
#include "race/vehicle_slot.h"

void TrackOrderRing::Build() {
  for (Entry& e : entries) e = Entry{};
  head = -1;
  count = 0;
  int32_t order[kEntries];
  const int32_t active = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < active && count < kEntries; ++i) {
    const VehicleSlot* s = gDynMan.activeList[i];
    // The extra car, or an id out of range, is never in the ring.
    if (!s || s->slotId < 0 || s->slotId >= kEntries || entries[s->slotId].inRing) continue;
    entries[s->slotId].inRing = true;
    order[count++] = s->slotId;
  }
  for (int32_t i = 0; i < count; ++i) {
    entries[order[i]].next = order[(i + 1) % count];
    entries[order[i]].previous = order[(i + count - 1) % count];
  }
  if (count > 0) head = order[0];
}

void TrackOrderRing::Update() {
  // Distances survive the rebuild: the tracking step wrote them this tick.
  if (head < 0) {
    float kept[kEntries];
    for (int32_t i = 0; i < kEntries; ++i) kept[i] = entries[i].distance;
    Build();
    for (int32_t i = 0; i < kEntries; ++i) entries[i].distance = kept[i];
  }
  if (count < 6) return;
  // One insertion pass from the head round: each car moves back past every car
  // ahead of it in the ring with a smaller lap distance (ties keep their order).
  int32_t order[kEntries];
  const int32_t n = Walk(order, kEntries);
  for (int32_t i = 1; i < n; ++i) {
    const int32_t car = order[i];
    const float d = entries[car].distance;
    int32_t j = i;
    while (j > 0 && entries[order[j - 1]].distance < d) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = car;
  }
  for (int32_t i = 0; i < n; ++i) {
    entries[order[i]].next = order[(i + 1) % n];
    entries[order[i]].previous = order[(i + n - 1) % n];
  }
  head = order[0];
}

int32_t TrackOrderRing::Walk(int32_t* out, int32_t capacity) const {
  int32_t n = 0;
  if (head < 0 || !entries[head].inRing) return 0;
  // Bounded by the ring's size: a link left inconsistent cannot loop.
  for (int32_t at = head; n < capacity && n < kEntries; at = entries[at].next) {
    out[n++] = at;
    const int32_t next = entries[at].next;
    if (next < 0 || next >= kEntries || next == head) break;
  }
  return n;
}

void TrackOrderRing::SetCursor(int32_t car) {
  const int32_t at = Contains(car) && head >= 0 ? car : -1;
  cursor[0] = cursor[1] = at;
}

int32_t TrackOrderRing::Step(int32_t& at, bool behind, float* distance) const {
  if (at < 0 || at >= kEntries) return -1;
  const int32_t to = behind ? entries[at].next : entries[at].previous;
  if (to < 0 || to >= kEntries || !entries[to].inRing) return -1;
  at = to;
  if (distance) *distance = entries[to].distance;
  return to;
}
