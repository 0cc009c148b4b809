// OSMan: windows, message pump, single instance and resource checks.
// (Stand-in until the OS-manager issue.)
#pragma once
#include <cstdint>

class OSMan {
 public:
  int32_t Enter();
  void Exit();
  int32_t PumpMessages();
};

extern OSMan gOSMan;
