// The player's business in career mode: bank, reputation, car number, the last
// race's messages and the notices, research per track type, the garage and the
// sponsor contracts. Rules come from the career rules tree.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "career/sponsor_contract.h"

class KeyTree;
class VehicleSlot;

struct CareerCar {
  uint8_t Level[4] = {};  // research levels the car was built with
  uint8_t Condition = 100;
  std::string Name;
};

class CareerData {
 public:
  static constexpr int32_t kTrackTypes = 4;

  // Everything reset; Bank and Reputation from "StartingBank" and
  // "StartingReputation" under `rules` (0 when absent); one car "Default",
  // condition 100, becomes current; CarNumber from the paint designer's word text.
  void NewCareer(const KeyTree& rules);

  // Pays `cost` when the balance covers it; the race's wear and pending reputation
  // start again either way.
  void PayEntryCost(int32_t cost);
  // Bank += money, saturating at the int32 range.
  void AddMoney(int64_t money);
  // The race bonuses: pending reputation from "ReputationBonusPoints" (capped at
  // 100) and the money.
  void PolePosition(const KeyTree& rules, int32_t money);
  void RaceWinnerBonus(const KeyTree& rules, int32_t money);
  void MostLapsLead(const KeyTree& rules, int32_t money);
  void FastestLap(const KeyTree& rules, int32_t money);
  void ForgetBootedSponsors() { bootedSponsors.clear(); }
  // The end-of-season bonus for `place` (Career C adds its message; until then the
  // amount only, noted to the race field's step probe).
  void PaySeasonBonus(int32_t place, int32_t amount);
  // After every race. Career C stand-in: the earnings go to Bank (no wear,
  // reputation or sponsor income yet); noted to the race field's step probe.
  bool PayRaceIncome(int32_t start, int32_t finish, int32_t laps, int32_t earnings);
  // Career C stand-ins, noted to the race field's step probe: no offers, no
  // notices, the slot keeps its listed paint, no skin to load.
  bool RefreshSponsorOffers();
  void BuildNotices();
  void CreateACarVehicle(VehicleSlot& slot);
  void LoadCarSkin();
  // The profile folder `folder`, the car's name (sanitised to one file name) and
  // ".skn"; false for no car or a path that does not fit.
  bool SkinFileName(const CareerCar* car, const char* folder, char* buffer, size_t length) const;

  int32_t ContractCount() const { return static_cast<int32_t>(contracts.size()); }
  SponsorContract* Contract(int32_t n);
  int32_t OfferCount() const { return static_cast<int32_t>(offers.size()); }
  SponsorContract* Offer(int32_t n);
  int32_t CarCount() const { return static_cast<int32_t>(cars.size()); }
  CareerCar* Car(int32_t n);
  CareerCar* CurrentCar() { return Car(currentCar); }
  // 0 when there is no current car.
  int32_t CurrentCarIndex() const { return currentCar >= 0 ? currentCar : 0; }
  // Messages first, then notices.
  int32_t MessageCount() const { return static_cast<int32_t>(messages.size() + notices.size()); }
  const char* Message(int32_t n) const;
  void SetCarNumber(int32_t n) { CarNumber = static_cast<uint8_t>(n); }

  int32_t Bank = 0;
  uint8_t Reputation = 0;
  uint8_t pendingReputation = 0;
  std::vector<std::unique_ptr<SponsorContract>> contracts;
  std::vector<std::unique_ptr<SponsorContract>> offers;
  std::vector<std::string> bootedSponsors;
  uint8_t ResearchLevel[kTrackTypes] = {};
  int32_t CurrentType = -1;
  uint8_t CurrentLevel = 0;
  uint8_t racesTillBreakthrough = 0;
  uint8_t racesTotal = 0;
  int32_t CurrentCost = 0;
  std::vector<std::unique_ptr<CareerCar>> cars;
  int32_t currentCar = -1;  // index into cars, -1 none
  int32_t lapsRun = 0;
  float damage = 0.0f;
  int32_t partsLost = 0;
  std::vector<std::string> messages;
  std::vector<std::string> notices;
  uint8_t CarNumber = 0;
};
