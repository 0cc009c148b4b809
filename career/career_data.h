// The player's business in career mode: bank, reputation, car number, the last
// race's messages and the notices, research per track type, the garage and the
// sponsor contracts. Rules come from the career rules tree.
#pragma once
#include <cstddef>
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
  // The end-of-season bonus: Bank += amount, and "WonChampionship" (place 1) or
  // "EarnedEndOfSeasonBonus" with the amount and the ordinal place.
  void PaySeasonBonus(const KeyTree& rules, int32_t place, int32_t amount);
  // After every race: the earnings, the reputation, the sponsors' pay and ends, the
  // car's wear and the research, each with its message; then the offers. True when
  // offers exist. (`laps` is not used: the wear counts the laps RecordRaceDamage
  // gathered.)
  bool PayRaceIncome(const KeyTree& rules, int32_t start, int32_t finish, int32_t laps, int32_t earnings);
  // The "ReputationLabels" text of the reputation (0 reads as 1); "Good" without it.
  const char* ReputationLabel(const KeyTree& rules) const;

  // Research (career_garage.cpp). Track types 0..3.
  static const char* TrackTypeName(int32_t type);
  int32_t ResearchLevelOf(int32_t type) const;
  // False when no research runs.
  bool CurrentResearch(int32_t* out_type, int32_t* out_level) const;
  int32_t ResearchRacesLeft() const { return racesTillBreakthrough; }
  int32_t ResearchCost() const { return CurrentCost; }
  // The races and price of researching `level` of `type` at `speed`; with `commit`
  // it starts when the type is below that level and the balance covers it. False
  // while research runs, for a level outside 1..255 and without the rules.
  bool BuyResearch(const KeyTree& rules, int32_t type, int32_t level, int32_t speed, bool commit, int32_t* out_races,
                   int32_t* out_cost);

  // The garage (career_garage.cpp). Skin files live in the profile folder.
  // (sum of the levels + 0.5) / 4, truncated, within 1..5.
  static int32_t CarBand(const uint8_t levels[kTrackTypes]);
  // False for a bad index or missing rules, and with `commit` when the balance
  // does not cover the cost.
  bool RepairCar(const KeyTree& rules, int32_t n, bool commit, int32_t* out_cost);
  // A new car with the current research levels; with `commit` it is paid for and
  // becomes current. False for an empty or too long name, a name whose skin file
  // another car has, a full garage, missing rules, or a balance short of the cost.
  // Names are kept as Career.ini gives them back (a double quote becomes a single
  // one; "_createACar" and "_tmpCreateACar" get "_" appended).
  bool BuyCar(const KeyTree& rules, const char* name, bool commit, int32_t* out_cost);
  // With `commit` the car is paid out, its skin file deleted and the car removed.
  bool SellCar(const KeyTree& rules, int32_t n, bool commit, int32_t* out_price);
  // The skin file moves with the name (kept as BuyCar keeps it). False for an
  // empty or too long name, a bad index, a name whose skin file another car has,
  // or a move that failed (the name stays).
  bool RenameCar(int32_t n, const char* name);
  // False for a bad index or the current car.
  bool SelectCar(int32_t n);
  // The six performance figures of the best research per type less the wear
  // penalty; null outputs are skipped. False without "ResearchResults".
  bool CarPerformance(const KeyTree& rules, float* out[6]) const;
  // After a race: the parts the slot's car lost, its laps and the high-detail
  // car's damage.
  void RecordRaceDamage(const VehicleSlot& slot);
  // The most cars Career.ini keeps: a larger garage would lose cars at the next load.
  static constexpr int32_t kMaxCars = 64;
  // The longest car name: a Career.ini line (255 characters) holds it whole.
  static constexpr size_t kMaxCarNameChars = 200;

  // Sponsors (career_sponsors.cpp).
  // The offers drawn anew from "Sponsors"; true when offers exist.
  bool RefreshSponsorOffers(const KeyTree& rules);
  // The sum of "SponsorValues" over the locations no contract occupies.
  int32_t FreeSponsorSpace(const KeyTree& rules) const;
  bool IsSatisfied(const SponsorContract& c) const { return Reputation >= c.Reputation; }
  int32_t UnhappyCount() const;
  SponsorContract* FindContract(const char* name);
  void RemoveContract(const SponsorContract* c);
  // Whether the offer's income fits the free locations; with `commit` it becomes
  // a contract on the locations it claims.
  bool SignSponsor(const KeyTree& rules, const SponsorContract* offer, bool commit);
  // The penalty for ending a contract early; with `commit` it is charged (the
  // balance may fall below 0), the sponsor booted and the contract removed.
  bool EndContract(const KeyTree& rules, const SponsorContract* contract, bool commit, int32_t* out_penalty);
  static constexpr int32_t SponsorLocationCount() { return SponsorContract::kLocations; }
  static const char* SponsorLocationName(const KeyTree& rules, int32_t n);
  // The "SponsorIntrestLevel" text for an unhappy (child 0) or happy (child 1)
  // contract; "" for none or without the key.
  static const char* SponsorInterestText(const KeyTree& rules, bool happy);
  const char* SponsorInterest(const KeyTree& rules, const SponsorContract* c) const {
    return c ? SponsorInterestText(rules, IsSatisfied(*c)) : "";
  }
  // The named offer's decals on the paint designer's skin where signing would put them.
  void PreviewSponsorDecals(const KeyTree& rules, const char* sponsor);
  // Notices: research, sponsor space, unhappy sponsors, possible and interested ones.
  void BuildNotices(const KeyTree& rules);
  // The paint designer's current skin as the slot's car skin: its texts ("100" for
  // no word text), layer colours, word colours 0 and 2 and the sponsor stamps by
  // location. False, and the car keeps its listed paint, when the designer has none.
  bool CreateACarVehicle(VehicleSlot& slot);
  // The paint designer loads the current car's skin file, else the profile's
  // "_createACar.skn".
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
