// PitCrew: the local player's pit crew. On the server no crew is loaded; what
// stays is the timing every stop's length comes from: each of the fourteen
// services has a real length by track type and pit side, stretched by one random
// extra that is drawn once and kept until the crew is cleared or hidden.
// (The scripts, meshes and uniforms come with the crew presentation issue; its
// calls here only record.)
#pragma once
#include <cstdint>

class PitCrew {
 public:
  static constexpr int32_t kServices = 14;

  PitCrew() { Clear(); }

  // Empties the crew: script times 10, extra time 0, current service -1.
  void Clear();
  // Outside a race: HideService. In a race: the service is set up, extra time 0.
  void SetService(int32_t s);
  void HideService();
  void ShowWheels(int32_t kind);
  void StartService(int32_t s, float t);
  void EndService();
  void PlaceAt(const float position[3], const float orientation[3]);
  // The service's real length d plus the drawn extra (0 for service 0).
  float ServiceLength(int32_t s);
  // The script time over the real length: the crew's animation speed.
  float ServiceRate(int32_t s);
  // The real length d of service s on this track (0 for an unknown service).
  static float RealLength(int32_t s, bool superspeedway, bool left_handed_pits);
  void ResetForTest() { Clear(); }

  int32_t flags = 0;
  float startTime = 0.0f;
  float scriptTimes[kServices] = {};
  float extraTime = 0.0f;
  int32_t currentService = -1;
  int32_t placementCountdown = 0;
  // The crew presentation's calls, recorded until it lands.
  int32_t lastWheelsKind = 0;
  int32_t servicesStarted = 0;
  int32_t servicesEnded = 0;

 private:
  // d + extra for service s, drawing the extra when it is not yet above 0.
  float LengthWithExtra(int32_t s);
};

extern PitCrew gPitCrew;
