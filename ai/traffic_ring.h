// The track-order ring (every active car, the head the farthest along the lap, next
// links running to the cars behind) and the AI path cache (each car as seen on the
// asking car's path, recomputed on demand once per AI tick).
#pragma once
#include <cstdint>

class Waypoint;

class TrackOrderRing {
 public:
  static constexpr int32_t kEntries = 48;
  // Built on first use; afterwards one ordering pass, only with 6 or more cars.
  void Update();
  // The ring is rebuilt at the next update (slots initialised, restarted or released).
  void Reset() { head = -1; }
  void SetDistance(int32_t car, float metres) {
    if (car >= 0 && car < kEntries) entries[car].distance = metres;
  }
  // Both walk cursors on the car's entry (none when it is not in the ring).
  void SetCursor(int32_t car);
  // One next (behind) or previous (ahead) link: that entry's slot id and lap
  // distance, or -1 when the link is missing.
  int32_t StepBehind(float* distance = nullptr) { return Step(cursor[0], true, distance); }
  int32_t StepAhead(float* distance = nullptr) { return Step(cursor[1], false, distance); }
  int32_t Head() const { return head; }
  int32_t Count() const { return count; }
  bool Contains(int32_t car) const { return car >= 0 && car < kEntries && entries[car].inRing; }
  // The walk from the head along the next links, at most `capacity` slot ids.
  int32_t Walk(int32_t* out, int32_t capacity) const;

 private:
  struct Entry {
    int32_t next = -1;
    int32_t previous = -1;
    bool inRing = false;
    float distance = 0.0f;
  };
  void Build();
  int32_t Step(int32_t& at, bool behind, float* distance) const;

  // Indexed by slot id.
  Entry entries[kEntries];
  int32_t head = -1;
  int32_t count = 0;
  int32_t cursor[2] = {-1, -1};  // behind, ahead
};

class AIPathCache {
 public:
  static constexpr int kEntries = 48;
  // The car as the asking car's path sees it: its waypoint on that path (the branch
  // it was computed for), position and velocity, and its along speed predicted
  // from its acceleration.
  struct Entry {
    bool stale = true;
    int32_t branch = -1;
    Waypoint* waypoint = nullptr;
    float position[3] = {};
    float velocity[3] = {};
    float alongSpeed = 0.0f;
  };
  void Invalidate(int32_t slot) {
    if (slot >= 0 && slot < kEntries) entries[slot].stale = true;
  }
  // Null for a slot id out of range.
  Entry* At(int32_t slot) { return slot >= 0 && slot < kEntries ? &entries[slot] : nullptr; }
  // The waypoint table is freed.
  void DropWaypoints() {
    for (Entry& e : entries) e = Entry{};
  }

 private:
  Entry entries[kEntries];
};

inline TrackOrderRing gTrackOrderRing;
inline AIPathCache gAIPathCache;
