// OnScreen: the heads-up display and the message lines over the 3-D view.
#pragma once
#include <cstdint>

class OnScreen {
 public:
  void Enter();
  void Setup();
  void Init();
  void Restart();
  void Post();
  void Exit();
  // The cockpit display art of the local player's car: 0 loaded, 1 a font missing.
  // (Stand-in until the cockpit's issue: it notes itself to the race field's step probe.)
  int32_t LoadCockpitArt();
};

extern OnScreen gOnScreen;
