// Sponsors: offers drawn from the rules, contracts signed on the free decal
// locations and ended with a penalty, their decals and the notices.
#include <algorithm>
#include <cstring>
#include <string>

#include "career/career_data.h"
#include "career/career_money.h"
#include "career/career_season.h"
#include "career/create_a_car.h"
#include "common/key_tree.h"
#include "common/random.h"

namespace {

// Clamping before the cast keeps 300 at 255, where a bare cast would give 44.
uint8_t ByteRule(const KeyTreeNode* node) { return static_cast<uint8_t>(std::clamp(RuleIntOf(node), 0, 255)); }

// Looks at signed contracts only, so flags set on an offer or on a contract still being built do
// not make a location occupied.
bool Occupied(const CareerData& d, int32_t location) {
  for (const auto& c : d.contracts)
    if (c->Level[location]) return true;
  return false;
}

int32_t LocationValue(const KeyTree& rules, int32_t location) {
  return RuleIntOf(RuleChild(rules, "SponsorValues", location));
}

// Flags free locations in order on `c` until its income is covered; false when
// the free locations do not cover it.
bool ClaimLocations(const KeyTree& rules, const CareerData& d, SponsorContract& c) {
  // Locations are taken by index until the income is used up, and the last may overshoot: an
  // income of 100 over free values 40 and 70 leaves 60, then -10, and succeeds. On failure the
  // flags set so far stay on c, so the caller must discard or zero it.
  int64_t left = c.Income;
  for (int32_t i = 0; i < SponsorContract::kLocations && left >= 1; ++i) {
    if (Occupied(d, i)) continue;
    c.Level[i] = 1;
    left -= LocationValue(rules, i);
  }
  return left < 1;
}

template <typename List>
void Erase(List& list, const SponsorContract* c) {
  // Compares addresses, so c must be the very object the list owns; it is destroyed here and the
  // pointer dangles afterwards.
  std::erase_if(list, [c](const auto& p) { return p.get() == c; });
}

}  // namespace

int32_t CareerData::FreeSponsorSpace(const KeyTree& rules) const {
  int64_t sum = 0;
  for (int32_t i = 0; i < SponsorContract::kLocations; ++i)
    if (!Occupied(*this, i)) sum += LocationValue(rules, i);
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int32_t CareerData::UnhappyCount() const {
  int32_t n = 0;
  for (const auto& c : contracts)
    if (!IsSatisfied(*c)) ++n;
  return n;
}

SponsorContract* CareerData::FindContract(const char* name) {
  for (auto& c : contracts)
    if (name && c->Name == name) return c.get();
  return nullptr;
}

void CareerData::RemoveContract(const SponsorContract* c) { Erase(contracts, c); }

// Rebuilds the offers from scratch, which invalidates earlier offer pointers. A sponsor needs
// three nonzero rule values, a demand no higher than the current Reputation and no booting in the
// past, and must then pass a random draw.
bool CareerData::RefreshSponsorOffers(const KeyTree& rules) {
  offers.clear();
  const KeyTreeNode* sponsors = rules.Find("Sponsors");
  // Each unsatisfied contract costs five points: a Reputation of 60 with two unhappy sponsors
  // gives a limit of 50 for the draw.
  const int32_t chance = Reputation - 5 * UnhappyCount();
  for (const KeyTreeNode* s = sponsors ? sponsors->child : nullptr; s; s = s->next) {
    const int32_t r = RuleIntOf(s->FindChild("Reputation"));
    const int32_t income = RuleIntOf(s->FindChild("$PerRace"));
    const int32_t length = RuleIntOf(s->FindChild("ContractLength"));
    const char* name = s->GetValue() ? s->GetValue() : "";
    if (r == 0 || income == 0 || length == 0 || Reputation < r) continue;
    if (std::find(bootedSponsors.begin(), bootedSponsors.end(), name) != bootedSponsors.end()) continue;
    if (!(Random::Uniform() * 100.0f <= static_cast<float>(chance))) continue;
    auto offer = std::make_unique<SponsorContract>();
    offer->Name = name;
    offer->Income = income;
    // Bytes in the contract: a larger rule value would wrap.
    offer->Reputation = ByteRule(s->FindChild("Reputation"));
    offer->ContractLength = ByteRule(s->FindChild("ContractLength"));
    offers.push_back(std::move(offer));
  }
  // Sponsors already under contract go only now, after taking part in the draw like the others.
  std::erase_if(offers, [this](const auto& o) { return FindContract(o->Name.c_str()) != nullptr; });
  return !offers.empty();
}

// Signs a copy of the offer. Without commit it is a dry run that only tells whether the free
// locations cover the income, as BuildNotices uses it.
bool CareerData::SignSponsor(const KeyTree& rules, const SponsorContract* offer, bool commit) {
  if (!offer || FreeSponsorSpace(rules) < offer->Income) return false;
  auto c = std::make_unique<SponsorContract>(*offer);
  std::memset(c->Level, 0, sizeof c->Level);
  if (!ClaimLocations(rules, *this, *c)) return false;
  if (!commit) return true;
  c->TimeLeftInContract = c->ContractLength;
  contracts.push_back(std::move(c));
  // Last, because an offer from this list is destroyed here.
  Erase(offers, offer);
  return true;
}

bool CareerData::EndContract(const KeyTree& rules, const SponsorContract* contract, bool commit,
                             int32_t* out_penalty) {
  // The search compares addresses only, so a pointer that is not in the list is refused without
  // being read.
  const auto in_list = std::find_if(contracts.begin(), contracts.end(), [contract](const auto& c) { return c.get() == contract; });
  const KeyTreeNode* multiplier = rules.Find("SponsorEndContractPenaltyMultiplier");
  if (!contract || in_list == contracts.end() || !multiplier) return false;
  const double owed = static_cast<double>(contract->TimeLeftInContract) * contract->Income;
  // The added 0.5 is for rounding: a multiplier of 0.5, 3 left and an income of 1001 give 1501.5,
  // passed on as 1502.
  const int32_t penalty = MoneyFromFloat(static_cast<double>(RuleFloatOf(multiplier)) * owed + 0.5);
  if (out_penalty) *out_penalty = penalty;
  if (!commit) return true;
  // No balance condition: the penalty is charged even when it takes the balance below 0.
  AddMoney(-int64_t{penalty});
  if (std::find(bootedSponsors.begin(), bootedSponsors.end(), contract->Name) == bootedSponsors.end())
    bootedSponsors.push_back(contract->Name);
  // The name has to be in bootedSponsors before this, since removal destroys the contract.
  RemoveContract(contract);
  return true;
}

const char* CareerData::SponsorLocationName(const KeyTree& rules, int32_t n) {
  const KeyTreeNode* c = RuleChild(rules, "SponsorLocations", n);
  return c ? c->GetName() : nullptr;
}

const char* CareerData::SponsorInterestText(const KeyTree& rules, bool happy) {
  const KeyTreeNode* c = RuleChild(rules, "SponsorIntrestLevel", happy ? 1 : 0);
  return c && c->GetName() ? c->GetName() : "";
}

void CareerData::PreviewSponsorDecals(const KeyTree& rules, const char* sponsor) {
  SponsorContract* offer = nullptr;
  for (auto& o : offers)
    if (sponsor && o->Name == sponsor) offer = o.get();
  if (!offer || FreeSponsorSpace(rules) < offer->Income) return;
  // ClaimLocations only adds flags, so Level must start at zero.
  std::memset(offer->Level, 0, sizeof offer->Level);
  if (ClaimLocations(rules, *this, *offer))
    for (int32_t k = 0; k < SponsorContract::kLocations; ++k)
      if (offer->Level[k]) gCreateACar.SetSponsorStamp(SponsorStampFile(rules, offer->Name.c_str(), k).c_str(), k);
  // A preview claims nothing.
  std::memset(offer->Level, 0, sizeof offer->Level);
}

namespace {

void AddNotice(const KeyTree& rules, std::vector<std::string>& out, const char* key, const char* sponsor) {
  char text[kCareerMessageChars];
  if (!CareerMessageText(rules, key, text, sizeof text)) return;
  if (sponsor) ReplaceToken("SPONSOR", sponsor, text, sizeof text);
  out.emplace_back(text);
}

}  // namespace

void CareerData::BuildNotices(const KeyTree& rules) {
  notices.clear();
  if (CurrentType == -1) AddNotice(rules, notices, "NoResearch", nullptr);
  if (FreeSponsorSpace(rules) > 0 && !offers.empty()) AddNotice(rules, notices, "SponsorSpaceAvailable", nullptr);
  for (const auto& c : contracts)
    if (!IsSatisfied(*c)) AddNotice(rules, notices, "SponsorUnhappy", c->Name.c_str());
  // Each offer is tested alone against the locations free now, so two may both show as possible
  // though only one fits.
  for (const auto& o : offers)
    AddNotice(rules, notices, SignSponsor(rules, o.get(), false) ? "SponsorPossible" : "SponsorInterested",
              o->Name.c_str());
}
