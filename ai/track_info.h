// TrackInfo: the kind of track (from the event's "Track Type"), the named
// segments of an oval lap and the lap distance of the pit-lane entry. Filled at
// every session start, after the AIDatabase has its waypoints.
#pragma once
#include <cstdint>

class TrackInfo {
 public:
  enum Type : int32_t { kSpeedway = 0, kSuperspeedway = 1, kShortTrack = 2, kRoadCourse = 3 };
  static constexpr int kSegments = 6;

  void Read();
  // Segment 0..5 of a lap distance, or -1 (road course, no segments, not a number).
  int32_t SegmentAt(float lap_distance) const;
  // How far through its segment the distance lies (0..1), -1 without one.
  float SegmentFraction(float lap_distance, int32_t* index) const;
  void ResetForTest() { *this = TrackInfo{}; }

  int32_t trackType = kSpeedway;
  float segmentStart_m[kSegments] = {-1, -1, -1, -1, -1, -1};
  float segmentEnd_m[kSegments] = {-1, -1, -1, -1, -1, -1};
  float lapLength_m = 0.0f;
  float sector1Length_m = 0.0f;
  float sector2Length_m = 0.0f;
  float pitEntry_m = 0.0f;

 private:
  // Brings d into [0, lap length] as repeated adding or subtracting would; false
  // when no finite answer exists.
  bool Wrap(float& d) const;
};

extern TrackInfo gTrackInfo;
