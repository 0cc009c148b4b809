// SpecialFX: surface reactions, particles, terrain table and the height tree.
// (Stand-in until the presentation issue.)
#pragma once

class SpecialFX {
 public:
  void Enter();
  void Setup();
  void Init();
  void Restart();
  void Post();
  void Exit();
  void Step();
  // The current track's "PlayerFuelMult" terrain value, 1.0 when it has none.
  float PlayerFuelMult() const;
};

extern SpecialFX gSpecialFX;
