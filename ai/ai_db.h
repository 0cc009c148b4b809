// AIDatabase: the track's waypoints and AI tuning. (Stand-in until the AI issue.)
#pragma once

class AIDatabase {
 public:
  void Init();
  void Restart();
  void Update();
  void Post();
  // The track's fuel use from its waypoint file; 0 until the waypoint reader exists.
  float FuelUse() const { return fuelUse; }
  void ResetForTest() { fuelUse = 0; }

  float fuelUse = 0;
};

extern AIDatabase gAIDatabase;
