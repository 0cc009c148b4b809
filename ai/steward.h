// Steward: race control (flags, cautions, pace laps, results). (Stand-in until the race-control issue.)
#pragma once

class Steward {
 public:
  void Setup();
  void Init();
  void Restart();
  void Update();
  void Post();
  void UpdateFlagLights();
};

extern Steward gSteward;
