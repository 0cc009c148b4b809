// What the career pages have chosen between gizmos: the research area and speed
// the spin boxes picked and the car the car list points at, each -1 for none.
// Also the player's career data, which every career gizmo acts on.
#pragma once
#include <cstdint>

class CareerData;
class KeyTree;

struct CareerChoices {
  int32_t researchType = -1;   // track type 0..3
  int32_t researchLevel = -1;  // research speed 0..2
  int32_t carIndex = -1;       // into the player's cars

  // Tests: all three back to -1.
  void ResetForTest();
};

extern CareerChoices gCareerChoices;

// The career data of the profile's career season's player, or null.
CareerData* PlayerCareerData();
// The career season's rules (empty without a season).
const KeyTree& CareerRules();
// Whether the balance pays `cost` and stays at 0 or above: in 64 bits, so a
// negative balance covers nothing and no sum wraps.
bool BankCovers(const CareerData& data, int64_t cost);
