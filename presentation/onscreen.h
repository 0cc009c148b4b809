// OnScreen: the heads-up display and the message lines. (Stand-in until the presentation issue.)
#pragma once

class OnScreen {
 public:
  void Enter();
  void Setup();
  void Init();
  void Restart();
  void Post();
  void Exit();
};

extern OnScreen gOnScreen;
