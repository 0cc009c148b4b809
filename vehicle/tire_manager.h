// TireManager: the tyre brands of the tyre folder. (Stand-in until the vehicle-dynamics issue.)
#pragma once

class TireManager {
 public:
  bool LoadBrands();
  void Clear();
};

extern TireManager gTireManager;
