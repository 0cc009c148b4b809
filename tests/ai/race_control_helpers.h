// Small readers the race-control tests share: message bytes as hex, the race-control
// messages posted so far, the lines shown; and a ring of waypoints to place cars on,
// since race control asks the car model where each car is on the lap.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "tests/support/test_support.h"

namespace aitest {

inline std::string Hex(const uint8_t* p, int n) { return swtest::HexBytes(p, n > 0 ? static_cast<size_t>(n) : 0); }

// The payload's bytes.
inline std::string Hex(const EventMessage& m) { return Hex(m.payload, m.Length()); }

// The outgoing race-control messages of one subtype, the queue left as it was.
inline std::vector<EventMessage> Posted(int subtype) {
  std::vector<EventMessage> out;
  EventMessage m;
  gOutgoingQueue.Rewind();
  while (gOutgoingQueue.Peek(&m))
    if (m.Category() == 4 && m.Subtype() == subtype) out.push_back(m);
  return out;
}

inline int ShownCount(const std::string& text) {
  int n = 0;
  for (const auto& l : gMessageDisplay.Lines())
    if (l.text == text) ++n;
  return n;
}

inline bool Shown(const std::string& text) { return ShownCount(text) > 0; }

// The ring's line speed (m/s): the line time at lap distance s is s / kRingSpeed.
inline constexpr float kRingSpeed = 40.0f;

// Lap distance s on a flat circle of circumference `lap` round the origin, run
// anticlockwise from above, its start line on the +x axis.
inline void RingPoint(float lap, float s, float p[3]) {
  const double r = lap / (2.0 * M_PI), a = 2.0 * M_PI * s / lap;
  p[0] = static_cast<float>(r * std::cos(a));
  p[1] = 0.0f;
  p[2] = static_cast<float>(r * std::sin(a));
}

// The AI database's waypoints become a ring of `count` waypoints round a lap of
// `lap` m, with the sector lines at its thirds, line times at kRingSpeed and the
// ideal lap time to match; the rest of the database is left as it was.
inline void LayRing(float lap, int count = 160) {
  AIDatabase& d = gAIDatabase;
  d.FreeWaypoints();
  d.lapLength = lap;
  d.sector1Length = lap / 3.0f;
  d.sector2Length = 2.0f * lap / 3.0f;
  d.idealLapTime = lap / kRingSpeed;
  for (int i = 0; i < count; ++i) {
    const float s = lap * static_cast<float>(i) / static_cast<float>(count);
    Waypoint w;
    RingPoint(lap, s, w.pos);
    const float out = std::hypot(w.pos[0], w.pos[2]);
    w.perp[0] = w.pos[0] / out;
    w.perp[2] = w.pos[2] / out;
    w.normal[1] = 1.0f;
    w.width[0] = w.width[1] = w.drivableWidth[0] = w.drivableWidth[1] = 8.0f;
    w.lapDistance = s;
    w.lineTime = s / kRingSpeed;
    w.branchId = 0;
    w.linkIndex[0] = (i + count - 1) % count;
    w.linkIndex[1] = (i + 1) % count;
    d.waypoints.push_back(w);
  }
  d.ResolveLinks();
}

// The car at lap distance s on the ring laid last, its cached waypoint forgotten; its
// scoring record's line side is the section s lies in (the car has crossed every
// line before it) and its lap distance is s, as race control last stored it.
inline void PlaceOnRing(VehicleSlot& car, float s) {
  RingPoint(gAIDatabase.lapLength, s, car.dynamics.position);
  car.dynamics.nearestWaypoint = nullptr;
  car.scoring.sector = s < gAIDatabase.sector1Length ? 0 : s < gAIDatabase.sector2Length ? 1 : 2;
  car.scoring.lapDistance = s;
}

}  // namespace aitest
