#include "ai/pit_crew.h"

#include <cmath>
#include <limits>

#include "ai/ai_db.h"
#include "ai/track_info.h"
#include "common/random.h"

PitCrew gPitCrew;

void PitCrew::Clear() {
  flags = 0;
  startTime = 0.0f;
  for (float& t : scriptTimes) t = 10.0f;
  for (OwnedString& sound : sounds) sound.Clear();
  extraTime = 0.0f;
  placementCountdown = 0;
  // The instances belong to the scene they were made in: only our handles go.
  actors.clear();
  currentService = -1;
  root = nullptr;
  for (VornInstance*& l : locators) l = nullptr;
  scene = nullptr;
}

float PitCrew::RealLength(int32_t s, bool superspeedway, bool left) {
  const float a = superspeedway ? 10.0f : 13.5f;
  switch (s) {
    case 0: return 0.0f;
    case 1: return 3.0f;
    case 2: return superspeedway ? 6.0f : 7.0f;
    case 3: return superspeedway ? 8.0f : 10.5f;
    case 4: return superspeedway ? 10.5f : 14.0f;
    case 5:
    case 6: return left ? 9.0f : 9.5f;
    case 7: return left ? a : a + 0.5f;
    case 8:
    case 9: return left ? 9.5f : 9.0f;
    case 10: return left ? a + 0.5f : a;
    case 11:
    case 12:
    case 13: return 14.1f;
    default: return 0.0f;
  }
}

float PitCrew::LengthWithExtra(int32_t s) {
  const float d = RealLength(s, gTrackInfo.trackType == TrackInfo::kSuperspeedway, gAIDatabase.IsLeftHandedPit());
  if (!(extraTime > 0.0f)) {
    // The signed table, on the counter every draw shares; its clamp keeps f in 0..1.
    const float r = Random::NextSigned();
    float f = 0.5f * std::pow(r, 5.0f) + 0.35f;
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    extraTime = f * d * 0.2f;
  }
  return d + extraTime;
}

float PitCrew::ServiceRate(int32_t s) {
  if (s < 0 || s >= kServices) return 1.0f;
  const float length = LengthWithExtra(s);
  if (length == 0.0f) return std::numeric_limits<float>::infinity();
  return scriptTimes[s] / length;
}

float PitCrew::ServiceLength(int32_t s) {
  if (s < 0 || s >= kServices) return 0.0f;
  // script time / rate, which is d + extra; a zero script time gives rate 0 and itself.
  const float length = LengthWithExtra(s);
  if (scriptTimes[s] == 0.0f) return scriptTimes[s];
  return length;
}
