/*
 * Turns the AI database and the season's race keys into lap-distance segments, then tells which
 * segment a distance lies in and how far through it is. Read fills the shared gTrackInfo and needs
 * the database's lap length, pit lanes and waypoints in place first. Both queries depend on its
 * result: a first segment start that is not above zero means there are no segments, and
 * SegmentFraction builds on SegmentAt's index.
 */
#include "ai/track_info.h"

#include <cmath>
#include <cstdlib>

#include "ai/ai_db.h"
#include "common/ascii.h"
#include "shell/scene_list.h"

TrackInfo gTrackInfo;

namespace {

const char* const kTypeNames[] = {"Speedway", "Superspeedway", "Short Track", "Road Course"};
const char* const kSegmentKeys[TrackInfo::kSegments] = {"Turn 1", "Turn 2", "Back Straight",
                                                        "Turn 3", "Turn 4", "Front Straight"};
const float kDefaultFractions[TrackInfo::kSegments] = {0.125f, 0.25f, 0.375f, 0.625f, 0.75f, 0.875f};

}  // namespace

void TrackInfo::Read() {
  lapLength_m = gAIDatabase.lapLength;
  sector1Length_m = gAIDatabase.sector1Length;
  sector2Length_m = gAIDatabase.sector2Length;
  char value[256];
  trackType = kSpeedway;
  if (ReadSeasonRaceKey(value, sizeof value, "Track Type", nullptr) == 0)
    for (int32_t t = 0; t < 4; ++t)
      if (AsciiEqualNoCase(value, kTypeNames[t])) trackType = t;

  bool usable = trackType != kRoadCourse && lapLength_m > 0.0f && std::isfinite(lapLength_m);
  float fraction[kSegments];
  for (int i = 0; i < kSegments; ++i) {
    fraction[i] = kDefaultFractions[i];
    if (ReadSeasonRaceKey(value, sizeof value, kSegmentKeys[i], nullptr) == 0)
      fraction[i] = std::strtof(value, nullptr);
    // A fraction that is no number disables the segments as a negative one does.
    if (!(fraction[i] >= 0.0f) || !std::isfinite(fraction[i])) usable = false;
  }
  for (int i = 0; i < kSegments; ++i) segmentStart_m[i] = segmentEnd_m[i] = -1.0f;
  if (usable) {
    for (int i = 0; i < kSegments; ++i) segmentStart_m[i] = fraction[i] * lapLength_m;
    // Segment 5 ends at the first start, so it runs across the start line and its end is smaller
    // than its start.
    for (int i = 0; i < kSegments; ++i) segmentEnd_m[i] = segmentStart_m[(i + 1) % kSegments];
  }

  int32_t branch = 1;
  // The entry is the first listed waypoint of this branch, or 0 when the branch has none.
  if (trackType == kShortTrack && gAIDatabase.pitLanes >= 3) branch = gAIDatabase.pitLanes;
  pitEntry_m = 0.0f;
  for (const Waypoint& w : gAIDatabase.waypoints)
    if (w.branchId == branch) {
      pitEntry_m = w.lapDistance;
      break;
    }
}

bool TrackInfo::Wrap(float& d) const {
  const float lap = lapLength_m;
  if (!std::isfinite(d) || !(lap > 0.0f) || !std::isfinite(lap)) return false;
  if (d < 0.0f) {
    d = std::fmod(d, lap);
    if (d < 0.0f) d += lap;
  } else if (d > lap) {
    d = std::fmod(d, lap);
    // Whole laps map to the lap length, not to 0: on a 1000 m lap, 2000 gives 1000.
    if (d == 0.0f) d = lap;
  }
  return true;
}

int32_t TrackInfo::SegmentAt(float d) const {
  if (trackType == kRoadCourse || !(segmentStart_m[0] > 0.0f)) return -1;
  if (!Wrap(d)) return -1;
  if (d < segmentStart_m[0] || d >= segmentStart_m[5]) return 5;
  for (int32_t i = 0; i < 5; ++i)
    if (d < segmentEnd_m[i]) return i;
  return -1;
}

float TrackInfo::SegmentFraction(float d, int32_t* index) const {
  const int32_t i = SegmentAt(d);
  if (index) *index = i;
  if (i < 0 || !Wrap(d)) return -1.0f;
  if (i < 5) return (d - segmentStart_m[i]) / (segmentEnd_m[i] - segmentStart_m[i]);
  const float tail = lapLength_m - segmentStart_m[5];
  // With the default fractions on a 1000 m lap, tail is 125, so 50 m gives 175 / 250 = 0.7.
  if (d < segmentStart_m[0]) return (d + tail) / (segmentStart_m[0] + tail);
  return (d - segmentStart_m[5]) / (segmentStart_m[0] + tail);
}
