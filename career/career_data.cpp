#include "career/career_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "career/career_money.h"
#include "career/create_a_car.h"
#include "career/create_a_car_data.h"
#include "common/data_file.h"
#include "common/key_tree.h"
#include "common/trace.h"
#include "presentation/vehgfx_paint.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"

namespace {

int32_t RuleInt(const KeyTree& rules, const char* key) { return RuleIntOf(rules.Find(key)); }

int32_t BonusPoints(const KeyTree& rules, const char* award) {
  const KeyTreeNode* points = rules.Find("ReputationBonusPoints");
  return points ? RuleIntOf(points->FindChild(award)) : 0;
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
  // Signed: a balance below 0 (after a penalty) covers nothing.
  if (Bank >= cost) AddMoney(-int64_t{cost});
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


bool CareerData::CreateACarVehicle(VehicleSlot& slot) {
  race::NoteStep("CareerData::CreateACarVehicle", slot.slotId);
  if (!gCreateACar.HasSkin()) {
    // A skin left from an earlier load would paint this car: it wears its listed paint.
    slot.dynamics.graphics.SetSkin(nullptr);
    SW_TRACE(1, "Career: the paint designer has no skin; car %d keeps its listed paint", static_cast<int>(slot.slotId));
    return false;
  }
  auto text = [](const char* t) { return t ? t : ""; };
  CreateACarSkin skin;
  skin.model.Assign(text(gCreateACar.SkinModel()));
  skin.style.Assign(text(gCreateACar.SkinName()));
  const char* word = gCreateACar.GetWordText();
  skin.wordText.Assign(word && *word ? word : "100");
  skin.decal.Assign(text(gCreateACar.GetDecalName()));
  skin.wordFont.Assign(text(gCreateACar.GetWordFont()));
  for (int32_t n = 0; n < gCreateACar.LayerCount(); ++n)
    skin.layerColours.push_back(static_cast<uint32_t>(gCreateACar.GetLayerColor(n)));
  // Word 0's colour also paints word 1; word 2 has its own. A word the skin lacks
  // has no colour to give (-1 is a colour too, so count the words).
  const size_t words = gCreateACar.Data().currentSkin->words.size();
  for (const int32_t n : {0, 2})
    if (static_cast<size_t>(n) < words) skin.wordColours.push_back(static_cast<uint32_t>(gCreateACar.GetWordColor(n)));
  // Stamp i goes back to location i when the skin is painted, so an unset location
  // before a set one stays as an empty name rather than moving the later stamps up.
  int32_t last = -1;
  for (int32_t l = 0; l < kSponsorLocations; ++l)
    if (const char* f = gCreateACar.SponsorStampFile(l); f && *f) last = l;
  for (int32_t l = 0; l <= last; ++l) skin.stamps.emplace_back(text(gCreateACar.SponsorStampFile(l)));
  slot.dynamics.graphics.SetSkin(&skin);
  return true;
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
