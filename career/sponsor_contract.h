// A sponsor's offer or contract: its name, income per race, the reputation it
// requires, its length and races left, and the decal locations it occupies.
#pragma once
#include <cstdint>
#include <string>

struct SponsorContract {
  static constexpr int32_t kLocations = 6;

  std::string Name;
  int32_t Income = 0;
  uint8_t Reputation = 0;
  uint8_t ContractLength = 0;
  uint8_t TimeLeftInContract = 0;  // 0 for an offer
  uint8_t Level[kLocations] = {};  // 1: occupies location i
};
