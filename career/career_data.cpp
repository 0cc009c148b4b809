#include "career/career_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "career/create_a_car.h"
#include "common/data_file.h"
#include "common/key_tree.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"

namespace {

int32_t IntValue(const KeyTreeNode* node) {
  if (!node || !node->GetValue()) return 0;
  const long long v = std::strtoll(node->GetValue(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

int32_t RuleInt(const KeyTree& rules, const char* key) { return IntValue(rules.Find(key)); }

int32_t BonusPoints(const KeyTree& rules, const char* award) {
  const KeyTreeNode* points = rules.Find("ReputationBonusPoints");
  return points ? IntValue(points->FindChild(award)) : 0;
}

}  // namespace

void CareerData::NewCareer(const KeyTree& rules) {
  *this = CareerData{};
  AddMoney(RuleInt(rules, "StartingBank"));
  Reputation = static_cast<uint8_t>(std::clamp(RuleInt(rules, "StartingReputation"), 0, 100));
  auto car = std::make_unique<CareerCar>();
  car->Name = "Default";
  cars.push_back(std::move(car));
  currentCar = 0;
  if (const char* word = gCreateACar.GetWordText()) CarNumber = static_cast<uint8_t>(std::atoi(word));
}

void CareerData::PayEntryCost(int32_t cost) {
  // Balance and price compare as unsigned counts of dollars.
  if (static_cast<uint32_t>(Bank) >= static_cast<uint32_t>(cost)) AddMoney(-int64_t{cost});
  lapsRun = 0;
  damage = 0.0f;
  partsLost = 0;
  pendingReputation = 0;
}

void CareerData::AddMoney(int64_t money) {
  Bank = static_cast<int32_t>(std::clamp<int64_t>(int64_t{Bank} + money, INT32_MIN, INT32_MAX));
}

namespace {
void RaceBonus(CareerData& d, const KeyTree& rules, const char* award, int32_t money) {
  d.pendingReputation = static_cast<uint8_t>(std::clamp(d.pendingReputation + BonusPoints(rules, award), 0, 100));
  d.AddMoney(money);
}
}  // namespace

void CareerData::PolePosition(const KeyTree& rules, int32_t money) { RaceBonus(*this, rules, "PolePosition", money); }
void CareerData::RaceWinnerBonus(const KeyTree& rules, int32_t money) {
  RaceBonus(*this, rules, "RaceWinnerBonus", money);
}
void CareerData::MostLapsLead(const KeyTree& rules, int32_t money) { RaceBonus(*this, rules, "MostLapsLead", money); }
void CareerData::FastestLap(const KeyTree& rules, int32_t money) { RaceBonus(*this, rules, "FastestLap", money); }

bool CareerData::SkinFileName(const CareerCar* car, const char* folder, char* buffer, size_t length) const {
  if (!car || !buffer || length == 0) return false;
  // A name read from Career.ini stays one file name inside the profile folder.
  std::string name = car->Name;
  name.push_back(0);
  SanitizeFileName(name.data());
  const int n = std::snprintf(buffer, length, "%s%s.skn", folder ? folder : "", name.c_str());
  return n > 0 && static_cast<size_t>(n) < length;
}

bool CareerData::PayRaceIncome(int32_t start, int32_t finish, int32_t laps, int32_t earnings) {
  // Career C stand-in: sponsor income, wear and reputation come with it.
  race::NoteStep("CareerData::PayRaceIncome", finish);
  (void)start;
  (void)laps;
  AddMoney(earnings);
  return RefreshSponsorOffers();
}

bool CareerData::RefreshSponsorOffers() {
  // Career C stand-in: no offers.
  race::NoteStep("CareerData::RefreshSponsorOffers");
  return false;
}

void CareerData::BuildNotices() {
  // Career C stand-in: no notices.
  race::NoteStep("CareerData::BuildNotices");
}

void CareerData::CreateACarVehicle(VehicleSlot& slot) {
  // Career C stand-in: the slot keeps the listed vehicle's paint.
  race::NoteStep("CareerData::CreateACarVehicle", slot.slotId);
}

void CareerData::LoadCarSkin() {
  // Career C stand-in: the paint designer has no skin to load.
  race::NoteStep("CareerData::LoadCarSkin");
}

void CareerData::PaySeasonBonus(int32_t place, int32_t amount) {
  // Career C stand-in: the "WonChampionship"/"EarnedEndOfSeasonBonus" message.
  race::NoteStep("CareerData::PaySeasonBonus", place);
  AddMoney(amount);
}

SponsorContract* CareerData::Contract(int32_t n) {
  return n >= 0 && n < ContractCount() ? contracts[static_cast<size_t>(n)].get() : nullptr;
}

SponsorContract* CareerData::Offer(int32_t n) {
  return n >= 0 && n < OfferCount() ? offers[static_cast<size_t>(n)].get() : nullptr;
}

CareerCar* CareerData::Car(int32_t n) { return n >= 0 && n < CarCount() ? cars[static_cast<size_t>(n)].get() : nullptr; }

const char* CareerData::Message(int32_t n) const {
  const size_t m = messages.size();
  if (n < 0) return nullptr;
  if (static_cast<size_t>(n) < m) return messages[static_cast<size_t>(n)].c_str();
  if (static_cast<size_t>(n) - m < notices.size()) return notices[static_cast<size_t>(n) - m].c_str();
  return nullptr;
}
