// OnScreen: the heads-up display and the message lines over the 3-D view.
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
